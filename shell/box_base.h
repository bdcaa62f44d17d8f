// CKQBox, the base of every modal box: an overlay control laid over the main form's central area with a
// centred frame (title line, content, footer with answer buttons, time-out line). Boxes are built and
// shown on the main thread; the code that asked for a box waits for its answer in its own task
// (WarteAufBoxAntwort_Async). No dialog and no nested event loop. CKQBoxOverlayed adds the dimming layer.
#pragma once

#include "controls/button_ctrl.h"
#include "controls/ctrl_base.h"
#include "controls/image_ctrl.h"
#include "controls/text_ctrl.h"

#include <QMutex>
#include <QPointer>

#include <functional>

class QLabel;

// The interface through which the front end holds and compares the active box.
class IKQBox
{
public:
    virtual ~IKQBox() = default;
    virtual void ShowBox() = 0;
    virtual bool BoxIsVisible() const = 0;
    virtual void BringToFront() = 0;
    virtual void LogoutUpdate(const QString &timeleft) = 0;
    virtual QString WarteAufBoxAntwort_Async() = 0;
    virtual void BoxOnKeyDown(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift) = 0;
    virtual void BoxOnKeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift) = 0;
    virtual void DeleteBox() = 0;
    virtual void CheckFokus() = 0;
    virtual void SetBoxAntwort(const QString &antw) = 0;
    virtual QString BoxAntwort() const = 0;
    virtual CKQCtrl_Base *GetObject() = 0;
};

// What the boxes need of the main form and the object controller until those exist: the widget the boxes
// cover (the main form's central area) and the virtual keyboard's state. Tests set them directly.
struct KQBoxEnv
{
    QPointer<QWidget> host;
    std::function<bool()> vkbShown;
    std::function<qreal()> vkbHeight;
    // Seconds on a monotonic clock; the time-out counts with it (tests inject a fake clock).
    std::function<double()> clock;
    // The poll interval of the waits in milliseconds (100).
    int pollMs = 100;
};
KQBoxEnv &KQBox_Env();
void KQBox_SetHost(QWidget *host);
QWidget *KQBox_Host();

// The frame height available while the virtual keyboard is shown: the client height less the keyboard
// and the frame's vertical margins.
qreal KQBox_HeightWithKeyboard(qreal clientHeight, qreal keyboardHeight, qreal marginTop, qreal marginBottom);

using PKQBoxResize = std::function<void(qreal breite, qreal &max_hoehe)>;
using PKQBoxLogoutUpdate = std::function<void(const QString &time_left)>;
using PKQBoxShow = std::function<void()>;

class CKQBox;

// The content area: hands its keys to the box.
class _CKQBoxInhalt : public CKQFrame
{
    Q_OBJECT
public:
    _CKQBoxInhalt(CKQBox *box, QWidget *parent);
    void KQ_OnKeyDown(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift) override;
    void KQ_OnKeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift) override;

private:
    CKQBox *m_box;
};

class CKQBox : public CKQCtrl_Base, public IKQBox
{
    Q_OBJECT

public:
    explicit CKQBox(const QString &b_titel, const QString &name = QString());
    ~CKQBox() override;

    void SetTitel(const QString &titel, const QString &bild);
    CKQButton *NeuerFooterButton(const QString &kennung, const QString &text);

    // IKQBox
    void ShowBox() override;
    bool BoxIsVisible() const override;
    void BringToFront() override;
    void LogoutUpdate(const QString &timeleft) override;
    QString WarteAufBoxAntwort_Async() override;
    void BoxOnKeyDown(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift) override;
    void BoxOnKeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift) override;
    // The key's receiver is the box or a control inside it.
    bool KeyFromInside(QObject *Sender) const;
    void DeleteBox() override;
    void CheckFokus() override;
    void SetBoxAntwort(const QString &antw) override;
    QString BoxAntwort() const override;
    CKQCtrl_Base *GetObject() override { return this; }

    virtual void SetSnapToCtrl(QWidget *ctrl);
    QWidget *SnapToCtrl() const { return FSnapToCtrl; }

    // Overrides of the control base.
    void KQ_PreResize() override;
    qreal KQ_DoResize() override;
    void KQ_SetStyleName(const QString &style) override;
    // Names the frame parts after the box.
    virtual void SetBoxName(const QString &name);

    // Runs the time-out check once (the waiting task calls it every poll).
    void Timeout_Check();

    // Properties.
    qreal MaxDesktopBreite() const { return FMaxDesktopBreite; }
    void SetMaxDesktopBreite(qreal v) { FMaxDesktopBreite = v; }
    int BoxTimeout() const { return FTimeout; }
    void SetBoxTimeout(int seconds) { FTimeout = seconds; }
    bool SystemBox() const { return FIsSystemBox; }
    void SetSystemBox(bool v) { FIsSystemBox = v; }
    CKQCtrl_Base *BoxInhalt() const { return FBoxInhalt; }
    // Where the content callbacks place their controls: inside the content area's padding.
    QPoint InhaltPos() const;
    QWidget *BoxFooter() const { return FFooterLayout; }
    CKQCtrl_Base *BoxRahmen() const { return FBoxRahmen; }
    CKQText *TitelLabel() const { return FTitelLabel; }
    CKQIcon *TitelIcon() const { return FTitelIcon; }
    QLabel *TimeoutLabel() const { return FTimeoutLabel; }
    QWidget *TitelLayout() const { return FTitelLayout; }
    void SetForceResizeCalc() { FForceResize = true; }
    void SetOnResizeInhalt(PKQBoxResize cb) { FResizeInhalt = std::move(cb); }
    void SetOnResizeFooter(PKQBoxResize cb) { FResizeFooter = std::move(cb); }
    void SetOnLogoutUpdate(PKQBoxLogoutUpdate cb) { FLogoutUpdate = std::move(cb); }
    void SetOnFirstShow(PKQBoxShow cb) { FFirstShow = std::move(cb); }
    void SetOnBoxShown(PKQBoxShow cb) { FAfterShow = std::move(cb); }
    QWidget *FirstFocus() const { return FFirstFocusCtrl; }
    void SetFirstFocus(QWidget *ctrl) { FFirstFocusCtrl = ctrl; }
    bool BoxIsShown() const { return FBoxIsShown; }
    bool BoxDeleting() const { return FBoxDeleting; }
    TKQAlign BoxAlign() const { return FBoxAlign; }
    bool BoxAlignKeepCenter() const { return FBoxAlignKeepCenter; }
    void SetBoxAlignKeepCenter(bool v) { FBoxAlignKeepCenter = v; }
    bool BoxRestoreLastFocus() const { return FBoxRestoreLastFocus; }
    void SetBoxRestoreLastFocus(bool v) { FBoxRestoreLastFocus = v; }
    qreal LastInhaltHoehe() const { return FLastInhaltHoehe; }

    QString BoxArt = QStringLiteral("KQBox");
    bool ShowStatus = false;

    // The control that boxes give the focus back to (saved when the first box was shown).
    static QWidget *SavedFocus();
    // Forgets the saved control: the server has put the focus somewhere itself, and a box closing later
    // must leave it there.
    static void DropSavedFocus();
    static void SetSavedFocus(QWidget *ctrl);

protected:
    void BoxOnAntwortButtonClick(CKQButton *bt);
    // The main form's client size (the host's).
    QSizeF HostSize() const;

    bool FBoxIsShown = false;
    bool FBoxDeleting = false;
    bool FDoFirstShow = true;
    CKQIcon *FTitelIcon = nullptr;
    qreal FMaxDesktopBreite = 650.0;
    QLabel *FTimeoutLabel = nullptr;
    int FTimeout = 0;
    double FTimeout_Start = 0;
    int FTimeout_LastCheck = -1;
    bool FIsSystemBox = false;
    _CKQBoxInhalt *FBoxInhalt = nullptr;
    QWidget *FFooterLayout = nullptr;
    bool FForceResize = true;
    qreal FLastBreite = 0;
    qreal FLastInhaltHoehe = 0;
    PKQBoxResize FResizeInhalt;
    PKQBoxResize FResizeFooter;
    PKQBoxLogoutUpdate FLogoutUpdate;
    PKQBoxShow FFirstShow;
    PKQBoxShow FAfterShow;
    QPointer<QWidget> FFirstFocusCtrl;
    QPointer<QWidget> FSnapToCtrl;
    QWidget *FTitelLayout = nullptr;
    CKQText *FTitelLabel = nullptr;
    CKQFrame *FBoxRahmen = nullptr;
    TKQAlign FBoxAlign = TKQAlign::Client; // Client stands for "centred"
    bool FBoxAlignKeepCenter = false;
    bool FBoxRestoreLastFocus = true;

    // Target frame size of the running layout pass.
    qreal m_W = 0;
    qreal m_H = 0;
    QRectF m_snapRect;
    qreal m_titelHoehe = 0;
    qreal m_footerHoehe = 0;

private:
    void layoutFrame(qreal T);
    // The answer is written by the main thread and the waiting task.
    mutable QMutex m_antwortLock;
    QString FBoxAntwort;
};

// CKQBoxOverlayed: the box with a layer that covers the main form behind the frame.
class CKQBoxOverlayed : public CKQBox
{
    Q_OBJECT

public:
    explicit CKQBoxOverlayed(const QString &name = QString());
    CKQFrame *BoxBlend() const { return FBoxBlend; }

    qreal KQ_DoResize() override;
    void KQ_SetStyleName(const QString &style) override;
    void SetBoxName(const QString &name) override;

protected:
    CKQFrame *FBoxBlend = nullptr;
};
