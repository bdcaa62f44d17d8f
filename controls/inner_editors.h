// The inner parts of the input control: the native one-line and multi-line editors without a frame of
// their own (the control draws the box), the character counter whose changes never re-lay the control
// out, the Caps Lock hint in the tooltip, the HTML editor reached through hooks of the web-content module,
// and the native date/time picker, which this platform does not have.
#pragma once

#include "controls/text_ctrl.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <functional>

class CKQCtrl_Tooltip_Props;

// One-line editor: no frame and no background of its own.
class _CKQEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit _CKQEdit(QWidget *parent = nullptr);
    // The height of one text line as the editor shows it.
    qreal LineHeight() const;
};

// Multi-line editor: no frame, no background, word wrap.
class _CKQMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit _CKQMemo(QWidget *parent = nullptr);
    // 1 + the height of one line.
    qreal LineHeight() const;
    // Height of text laid out at width (the editor's margins included).
    qreal TextHeight(const QString &text, qreal width) const;
};

// The remaining-characters counter: a text whose re-layout request stays with itself.
class _CKQEdit_AnzeigeTxt : public CKQText
{
    Q_OBJECT
public:
    explicit _CKQEdit_AnzeigeTxt(QWidget *AOwner = nullptr);
    void KQ_SetNeedResize() override;
};

// ---- Caps Lock hint
// -----------------------------------------------------------------------------------------

// The Caps Lock state; KQUtils_IsCapsLockOn unless a test replaced it (null restores).
bool KQEingabe_CapsLockOn();
void KQEingabe_SetCapsLockProbe(std::function<bool()> probe);

inline const char *const KQ_CAPSLOCK_TEXT = "Feststelltaste (Capslock) ist aktiviert";

// The tooltip part of KQ_UpdateInputHint: restores a saved tooltip, and for password and number fields
// with Caps Lock on saves it and puts the warning in. savedText / savedHinweis are the control's fields.
void KQEingabe_UpdateHintTooltip(CKQCtrl_Tooltip_Props &tooltip, QString &savedText, QString &savedHinweis,
                                 bool password, bool number, bool capsLockOn);

// ---- HTML editor ------------------------------------------------------------------------------------------

// The web-content module registers how its editor is created and used. Without a registration an HTML
// field is edited as multi-line text.
struct KQEingabeHtmlEditorHooks
{
    std::function<CKQCtrl_Base *(QWidget *owner)> create; // the web content in mode "EDITOR"
    std::function<void(CKQCtrl_Base *browser, const QString &html)> setHtml;
    std::function<QString(CKQCtrl_Base *browser)> html;
    std::function<void(CKQCtrl_Base *browser)> doExit;
    // Focus moving into and out of the editor's web view goes to these handlers instead of the editor's own.
    std::function<void(CKQCtrl_Base *browser, std::function<void(QObject *Sender)> onEnter,
                       std::function<void(QObject *Sender)> onExit)>
        routeFocus;
};
KQEingabeHtmlEditorHooks &KQEingabe_HtmlEditorHooks();

// ---- Native picker
// ------------------------------------------------------------------------------------------

// The desktop target has no native date/time picker: always false.
bool KQEingabe_CreateNativePicker(int mode);
