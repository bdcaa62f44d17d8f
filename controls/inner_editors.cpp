// Inner editors, counter, Caps Lock hint and the hooks of the HTML editor.
#include "controls/inner_editors.h"

#include "controls/ctrl_props.h"
#include "controls/gui_helpers.h"
#include "foundation/number_utils.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetricsF>
#include <QTextDocument>

#include <cmath>

namespace {

// No border and no background of its own: the control around the editor draws both. A transparent base
// does this without a style sheet, which would give every editor a style sheet style of its own (slow
// to create, polish, measure and paint).
// The input control's apply pass gives its editors an explicit text colour (the application's when the
// style names none); set here at once, the first pass finds it in place instead of setting a palette.
enum class TextColour { Keep, Application };

void transparentBase(QWidget *editor, TextColour text)
{
    QPalette pal = editor->palette();
    pal.setBrush(QPalette::Base, Qt::transparent);
    if (text == TextColour::Application)
        pal.setColor(QPalette::Text, QApplication::palette().color(QPalette::Text));
    editor->setPalette(pal);
    editor->setAutoFillBackground(false);
}

} // namespace

_CKQEdit::_CKQEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setFont(KX_DefaultFont());
    setAttribute(Qt::WA_MacShowFocusRect, false);
    transparentBase(this, TextColour::Application);
}

qreal _CKQEdit::LineHeight() const
{
    return std::ceil(QFontMetricsF(font()).height()) + 6;
}

_CKQMemo::_CKQMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFont(KX_DefaultFont());
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    transparentBase(this, TextColour::Application);
    transparentBase(viewport(), TextColour::Keep);
}

qreal _CKQMemo::LineHeight() const
{
    return 1 + QFontMetricsF(font()).lineSpacing();
}

qreal _CKQMemo::TextHeight(const QString &text, qreal width) const
{
    const qreal margin = document()->documentMargin();
    const qreal inner = qMax<qreal>(1, width - 2 * margin);
    const QRectF r = QFontMetricsF(font()).boundingRect(QRectF(0, 0, inner, 1e6),
                                                        Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
    return r.height() + 2 * margin;
}

_CKQEdit_AnzeigeTxt::_CKQEdit_AnzeigeTxt(QWidget *AOwner)
    : CKQText(AOwner)
{}

void _CKQEdit_AnzeigeTxt::KQ_SetNeedResize()
{
    // A changed count only resizes the counter itself.
    FKQBase.State += tkqbs_needResize;
    update();
}

// ---- Caps Lock hint
// -----------------------------------------------------------------------------------------

namespace {
std::function<bool()> &capsProbe()
{
    static std::function<bool()> probe;
    return probe;
}
} // namespace

bool KQEingabe_CapsLockOn()
{
    return capsProbe() ? capsProbe()() : KQUtils_IsCapsLockOn();
}

void KQEingabe_SetCapsLockProbe(std::function<bool()> probe)
{
    capsProbe() = std::move(probe);
}

void KQEingabe_UpdateHintTooltip(CKQCtrl_Tooltip_Props &tooltip, QString &savedText, QString &savedHinweis,
                                 bool password, bool number, bool capsLockOn)
{
    if (!savedText.isEmpty()) {
        tooltip.setText(savedText.mid(1));
        tooltip.setHinweis(savedHinweis);
        savedText.clear();
        savedHinweis.clear();
    }
    if (!(password || number) || !capsLockOn)
        return;
    if (savedText.isEmpty()) {
        // The dot marks a saved empty text.
        savedText = QLatin1Char('.') + tooltip.Text();
        savedHinweis = tooltip.Hinweis();
    }
    tooltip.setText(QString::fromUtf8(KQ_CAPSLOCK_TEXT));
    if (password)
        tooltip.setHinweis(
            QStringLiteral(
                "Das Kennwort wird eventuell falsch eingegeben, wenn die Feststelltaste aktiviert ist.")
            + QChar(0x8A) + QChar(0x8A)
            + QStringLiteral(
                "Sie sollten die Feststelltaste deaktivieren, bevor Sie ein Kennwort eingeben."));
    else
        tooltip.setHinweis(QStringLiteral("Deaktivieren Sie die Feststelltaste, falls Sie Probleme bei der "
                                          "Zifferneingabe haben und/oder die "
                                          "Ziffern nicht über den Ziffernblock eingeben."));
}

KQEingabeHtmlEditorHooks &KQEingabe_HtmlEditorHooks()
{
    static KQEingabeHtmlEditorHooks hooks;
    return hooks;
}

bool KQEingabe_CreateNativePicker(int mode)
{
    Q_UNUSED(mode);
    return false;
}
