// KQ_Switch: the server's "SWITCH": an on/off switch ("1" / "0") with a caption (KQ_Text) on its left.
// A changed state is reported at once (and at the latest when the focus leaves); Return reports the
// current state even when it did not change. A glow marks the focus. Main thread only.
#pragma once

#include "controls/typed_controls.h"

#include <QAbstractButton>

class QGraphicsDropShadowEffect;

// The platform switch: a checkable button drawn as a track with a knob.
class _CKQSwitchButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit _CKQSwitchButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(50, 28); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Name, 0x02, "1" or "0", 0x02.
QString KQ_SwitchEventText(const QString &name, const QString &value);

class KQ_Switch : public CKQCtrl_Base
{
    Q_OBJECT
public:
    // Fields 1 to 8 required: 3 caption, 4 quick format, 5 colour, 6 fill colour, 7 size, 8 initial value
    // (also the caption's option string), 9 the caption's tooltip when present.
    KQ_Switch(KQ_Fenster *window, const CKQCtrl_Description &desc);
    ~KQ_Switch() override;

    QString last_value;
    QPointer<KQ_Fenster> Fenster;
    QWidget *switchlayout = nullptr;
    _CKQSwitchButton *switch_ = nullptr;
    KQ_Text *kqtxt = nullptr;
    QGraphicsDropShadowEffect *GlowEffect = nullptr;

    // "J" (any case) or "1" is on, anything else off; nothing is sent.
    void SetValue(const QString &value);
    QString Value() const { return last_value; }
    // Lays the switch out and answers its height.
    qreal CheckResize();

    void CheckClickAndExit(QObject *Sender);
    void SW_OnEnter(QObject *Sender);
    void SW_OnExit(QObject *Sender);
    void SW_OnKeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift);

    qreal KQ_DoResize() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeParts();
    bool m_captionShown = true;
};
