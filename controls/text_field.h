// CKQTextFeld: a multi-line text whose height is limited to a number of lines (ZeilenBegrenzung of its
// record, 5 when none is given); a longer text scrolls inside the field. The text is drawn by an inner
// CKQText that has no limit of its own; while the text is too tall it is moved into an inner scroll box
// (_CKQTextScroll, style "TextFeld") that fills the field. Used by the server's text-field objects and
// the message box. Main thread only.
#pragma once

#include "controls/scroll_box.h"

#include <memory>

class _CKQTextScroll : public CKQScrollbox
{
    Q_OBJECT
public:
    using CKQScrollbox::CKQScrollbox;
};

class CKQTextFeld : public CKQContent, public IKQCtrl_Text
{
    Q_OBJECT

public:
    explicit CKQTextFeld(QWidget *AOwner = nullptr);
    ~CKQTextFeld() override;

    // IKQCtrl_Text: the field's record; its line limit sets the field's maximum height.
    CKQCtrl_Text_Props *KQ_Text() const override { return FKQText.get(); }
    void KQ_SetText(const CKQCtrl_Text_Props *text) override; // copies with Assign
    void KQ_Text_ApplyChanges() override;

    void KQ_ApplyChanges() override;
    void KQ_PreResize() override;
    qreal KQ_DoResize() override;
    // The field's style name and the inner text's; the scroll box keeps "TextFeld".
    void KQ_SetStyleName(const QString &style) override;

    CKQText *TextPart() const { return FObjText; }
    _CKQTextScroll *ScrollPart() const { return FObjScroll; }
    // True while the text lies in the scroll box.
    bool Scrolling() const { return FObjText && FObjText->parentWidget() != this; }

protected:
    CKQText *FObjText = nullptr;
    _CKQTextScroll *FObjScroll = nullptr;
    std::unique_ptr<CKQCtrl_Text_Props> FKQText;
};
