// The fold box (CKQKlappbox): a header button over a content area; the header opens and closes the
// content, the state is the value "1" (open) or "0" (closed). The vertical container
// (CKQContentVertical) stacks its children top to bottom with a fixed space below each. Both are the
// bases of the server's group boxes (typed_containers.h). Main thread only.
#pragma once

#include "controls/button_ctrl.h"

#include <functional>

class CKQKlappbox;

// Called after the user opened or closed the box (and after a focus opened it).
using PKQKlappChanged = std::function<void()>;

// The frame distance of a fold box is the space under the header and at the sides of the content.
class _CKQKlappbox_Frame_Props : public CKQCtrl_Frame_Props
{
public:
    using CKQCtrl_Frame_Props::CKQCtrl_Frame_Props;
    CKQKlappbox *ParentKlappBox = nullptr;
    void RandAbstand_Set(int v) override;
};

// The height of a fold box for its parts (pure arithmetic of the layout pass).
// headerH < 0: no visible header. passH 0: the content has no limit. contentH(avail) lays the content
// out with the height limit avail and answers its height.
qreal KQKlappbox_Hoehe(qreal headerH, qreal headerBottomMargin, bool open, qreal passH,
                       const std::function<qreal(qreal avail)> &contentH);

class CKQKlappbox : public CKQCtrl_Base, public IKQCtrl_Value, public IKQCtrl_Text
{
    Q_OBJECT

public:
    // Builds the header button and the content (from makeContent, else a plain CKQContent).
    explicit CKQKlappbox(QWidget *AOwner = nullptr,
                         const std::function<CKQCtrl_Base *(CKQKlappbox *)> &makeContent = nullptr);

    // IKQCtrl_Value: "1" open, "0" closed; the empty text and any value while the header is hidden
    // become "1".
    void KQ_SetValue(const QString &value) override;
    QString KQ_Value() const override { return FKlappZustand; }
    void KQ_ValueApplyChanges() override;
    bool IsOpen() const { return FKlappZustand == QLatin1String("1"); }

    // IKQCtrl_Text: the header button's caption record.
    CKQCtrl_Text_Props *KQ_Text() const override;
    void KQ_SetText(const CKQCtrl_Text_Props *text) override;
    void KQ_Text_ApplyChanges() override;

    CKQButton *KlappButton() const { return FObjKlappButton; }
    CKQCtrl_Base *Content() const { return FObjContent; }
    void SetOnKlappChanged(PKQKlappChanged cb) { FOnKlappChanged = std::move(cb); }
    // Hides or shows the header button (a hidden header keeps the box open).
    void SetHeaderSichtbar(bool v);

    // The header click: toggles, lays out at once, shows the opened box, then the handler.
    void KlappClick();

    qreal KQ_DoResize() override;
    void KQ_DoFocus() override;
    void KQ_AddChild(QObject *child) override;
    void KQ_ApplyChanges() override;
    void KQ_SetStyleName(const QString &style) override;
    // A closed box opens when a child inside it is to be shown (focus by Tab or by the server); the
    // handler then runs too, so the server learns the new state.
    void KQ_CheckIfChildIsInView(QWidget *child_ctrl) override;

protected:
    QString FKlappZustand;
    PKQKlappChanged FOnKlappChanged;
    CKQButton *FObjKlappButton = nullptr;
    CKQCtrl_Base *FObjContent = nullptr;

private:
    void renameParts();
};

class CKQContentVertical : public CKQContent
{
    Q_OBJECT

public:
    explicit CKQContentVertical(QWidget *AOwner = nullptr);

    qreal last_added_h = 0;
    qreal VerticalCap = 3.0;

    // Stacks a control below all earlier ones (Align Top, VerticalCap below it).
    void KQ_AddChild(QObject *child) override;
};
