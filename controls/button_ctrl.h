// CKQButton: the toolkit's push button: an icon (CKQIcon), a caption (CKQText) and a badge (KQ_Badge)
// with a small count in the top-left corner. The caption value may start with prefixes: "{name}" sets
// the icon, "{BADGE:n}" is removed. A click is raised on release inside the button after a press on it,
// and ignored when the button moved more than 10 units meanwhile (the user dragged its scroll box);
// Enter and Space raise it from the keyboard. Used by the server's buttons, the scroll-to-top button,
// fold-box headers, box footers and the navigation bar. Main thread only.
#pragma once

#include "controls/image_ctrl.h"
#include "controls/text_ctrl.h"

#include <functional>
#include <memory>

class CKQButton;

// The click callback (the server-typed button sends its event from it).
using PKQButton_Click = std::function<void(CKQButton *kqbt)>;
// Key callbacks; set Key to 0 to swallow the key.
using PKQButton_Key
    = std::function<void(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift)>;

// The badge: a square text showing 1..9 or "9+", hidden for 0. Style name "Badge".
class KQ_Badge : public CKQText
{
    Q_OBJECT

public:
    // Placed at (0, 0) of its owner, which is also its parent.
    explicit KQ_Badge(QWidget *AOwner);
    void SetBadge(int count);
    // A decimal integer; any other text counts as 0.
    void SetBadge(const QString &count);
    qreal KQ_DoResize() override;
};

class CKQButton : public CKQCtrl_Base, public IKQCtrl_BildAligned, public IKQCtrl_Text, public IKQCtrl_Value
{
    Q_OBJECT

public:
    explicit CKQButton(QWidget *AOwner = nullptr);
    ~CKQButton() override;

    // IKQCtrl_Text: the caption's record (applied to the text part; the line limit defaults to the
    // style's "Text_ZeilenBegrenzung", else 2).
    CKQCtrl_Text_Props *KQ_Text() const override { return FKQText.get(); }
    void KQ_SetText(const CKQCtrl_Text_Props *text) override; // copies with Assign
    void KQ_Text_ApplyChanges() override;

    // IKQCtrl_BildAligned: Bild, Transparent and Ausrichtung ("R": icon right of the caption).
    CKQCtrl_BildAligned_Props *KQ_BildAligned() const override { return FKQBild.get(); }
    void KQ_SetBildAligned(const CKQCtrl_BildAligned_Props *bild) override;
    void KQ_Bild_ApplyChanges() override;

    // IKQCtrl_Value: the caption value with its prefixes; read gives "{" + Bild + "}" + Text.
    void KQ_ValueApplyChanges() override {}
    void KQ_SetValue(const QString &value) override;
    QString KQ_Value() const override;

    // The badge count ("" or a non-number hides it).
    void SetBadge(const QString &value);
    KQ_Badge *Badge() const { return FObjBadge; }

    bool IgnoreMinHoehe() const { return FIgnoreMinHoehe; }
    void SetIgnoreMinHoehe(bool v) { FIgnoreMinHoehe = v; }
    bool NurBildAnzeige() const { return FBildAlleine; }
    void SetOnButtonClick(PKQButton_Click cb) { FOnButtonClick = std::move(cb); }
    void SetOnButtonKeyDown(PKQButton_Key cb) { FOnButtonKeyDown = std::move(cb); }
    void SetOnButtonKeyUp(PKQButton_Key cb) { FOnButtonKeyUp = std::move(cb); }

    // The icon part (created on first use: buttons without a picture have none).
    CKQIcon *IconPart();
    CKQText *TextPart() const { return FObjText; }

    qreal KQ_DoResize() override;
    // Skips a pass that would change nothing, here or in its parts (KX_ApplyUnchanged).
    void KQ_ApplyChanges() override;
    void KQ_SetStyleName(const QString &style) override;
    void KQ_OnMouseDown(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, qreal X,
                        qreal Y) override;
    void KQ_OnMouseUp(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, qreal X,
                      qreal Y) override;
    void KQ_OnKeyDown(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift) override;
    void KQ_OnKeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift) override;

protected:
    void renameParts();
    // A click from the pointer (checks focus and drag) or from a key (raises directly).
    void BTOnClick(bool fromKey);

    CKQIcon *FObjIcon = nullptr;
    CKQText *FObjText = nullptr;
    KQ_Badge *FObjBadge = nullptr; // created on the first count that is not 0
    bool FBildRechts = false;
    bool FBildAlleine = false;
    bool FIgnoreMinHoehe = false;
    PKQButton_Click FOnButtonClick;
    PKQButton_Key FOnButtonKeyDown;
    PKQButton_Key FOnButtonKeyUp;
    std::unique_ptr<CKQCtrl_Text_Props> FKQText;
    std::unique_ptr<CKQCtrl_BildAligned_Props> FKQBild;

private:
    RKXApplyStamp m_applyStamp;
    bool m_pressed = false;
};
