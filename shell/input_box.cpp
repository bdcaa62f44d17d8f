#include "shell/input_box.h"

#include "controls/gui_helpers.h"
#include "foundation/jump_history.h"
#include "foundation/language.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

PKQEingabeBoxPrint &printHandler()
{
    static PKQEingabeBoxPrint handler;
    return handler;
}

const QString kOwnCaption = QString(QChar(0x00FF));
constexpr int kMaxZeilen = 15;

bool isCancelKey(int key)
{
    return key == Qt::Key_Cancel || key == Qt::Key_Escape || key == Qt::Key_F4 || key == Qt::Key_Back;
}

} // namespace

void KQEingabeBox_SetPrintHandler(PKQEingabeBoxPrint handler)
{
    printHandler() = std::move(handler);
}

CKQEingabeBox::CKQEingabeBox(const QString &c_titel, const QString &c_text, const QString &c_format,
                             const QString &c_eingabe, const QString &c_prompt)
    : CKQBoxOverlayed()
    , m_format(c_format)
{
    KQ_TRACE("CKQEingabeBox.Create");
    SetTitel(c_titel, QString());
    BoxArt = KQSprache_GetText(QStringLiteral("INPUTBOX"));

    if (!c_text.isEmpty()) {
        FEingabeText = new CKQText(FBoxInhalt);
        FEingabeText->setFocusPolicy(Qt::NoFocus);
        if (c_format == QLatin1String("HTMLVIEWER"))
            FEingabeText->SetHtmlAnzeige(true);
        FEingabeText->KQ_Text()->setText(c_text);
        FEingabeText->KQ_SetNeedApplyChanges();
        FEingabeText->show();
    }

    eing_bt[0] = NeuerFooterButton(QStringLiteral("OK"), kOwnCaption);
    if (c_format == QLatin1String("HTMLVIEWER")) {
        // Prints the view and keeps the box open.
        eing_bt[0]->KQ_SetValue(QStringLiteral("Drucken"));
        eing_bt[0]->SetOnButtonClick([this](CKQButton *) {
            if (printHandler() && FEingabeText)
                printHandler()(FEingabeText);
        });
    } else {
        eing_bt[0]->SetOnButtonClick([this](CKQButton *) { Accept(); });
        if (c_format == QLatin1String("MEHRZEILIG") || c_format == QLatin1String("HTML")) {
            m_multi = new QPlainTextEdit(FBoxInhalt);
            m_multi->setPlainText(c_eingabe);
            m_multi->setPlaceholderText(c_prompt);
            m_multi->setTabChangesFocus(true);
            FEingabeInput = m_multi;
        } else {
            m_line = new QLineEdit(FBoxInhalt);
            m_line->setText(c_eingabe);
            m_line->setPlaceholderText(c_prompt);
            if (c_format == QLatin1String("PASSWORD"))
                m_line->setEchoMode(QLineEdit::Password);
            // Enter in the input accepts it (the input's "ENTER" event).
            connect(m_line, &QLineEdit::returnPressed, this, [this] { Accept(); });
            FEingabeInput = m_line;
        }
        FEingabeInput->setObjectName(objectName() + QStringLiteral("_input"));
        FEingabeInput->setFocusPolicy(Qt::StrongFocus);
        FEingabeInput->installEventFilter(this);
        FEingabeInput->show();
        SetFirstFocus(FEingabeInput);
    }

    eing_bt[1] = NeuerFooterButton(QStringLiteral("CANCEL"), kOwnCaption);

    if (c_format.startsWith(QLatin1String("HTML")))
        SetMaxDesktopBreite(1200);

    SetOnResizeInhalt([this](qreal breite, qreal &max_hoehe) {
        qreal th = 0;
        if (FEingabeText)
            th = FEingabeText->KQ_Resize(breite, -1);
        const qreal ih = FEingabeInput ? inputHeight() : 0;
        const qreal gap = (FEingabeText && FEingabeInput) ? 10 : 0;
        if (FEingabeText)
            FEingabeText->setGeometry(0, 0, qRound(breite), qRound(th));
        if (FEingabeInput)
            FEingabeInput->setGeometry(0, qRound(th + gap), qRound(breite), qRound(ih));
        max_hoehe = th + gap + ih;
    });
    SetOnResizeFooter([this](qreal breite, qreal &max_hoehe) {
        max_hoehe = 32;
        const qreal bw = qMax<qreal>(1, qMin<qreal>(breite / 2 - 10, 150));
        for (int n = 0; n < 2; ++n) {
            eing_bt[n]->KQ_Resize(bw, 32);
            eing_bt[n]->setGeometry(n == 0 ? 0 : qRound(breite - bw), 0, qRound(bw), 32);
        }
    });
}

CKQEingabeBox::~CKQEingabeBox() = default;

qreal CKQEingabeBox::inputHeight() const
{
    if (m_multi) {
        // Always at its largest height for several lines.
        const QMargins m = m_multi->contentsMargins();
        return m_multi->fontMetrics().lineSpacing() * kMaxZeilen + 2 * m_multi->document()->documentMargin()
               + m.top() + m.bottom();
    }
    return m_line ? m_line->sizeHint().height() : 0;
}

QString CKQEingabeBox::inputValue() const
{
    if (m_multi)
        return m_multi->toPlainText();
    return m_line ? m_line->text() : QString();
}

void CKQEingabeBox::Accept()
{
    if (!FEingabeInput)
        return;
    const QString value = inputValue();
    SetBoxAntwort(value.isEmpty() ? KQBOX_LEER : value);
}

qreal CKQEingabeBox::KQ_DoResize()
{
    SetForceResizeCalc();
    return CKQBoxOverlayed::KQ_DoResize();
}

void CKQEingabeBox::BoxOnKeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift)
{
    if (isCancelKey(Key)) {
        SetBoxAntwort(QStringLiteral("CANCEL"));
        Key = 0;
        KeyChar = QChar();
    }
    CKQBoxOverlayed::BoxOnKeyUp(Sender, Key, KeyChar, Shift);
}

bool CKQEingabeBox::eventFilter(QObject *watched, QEvent *event)
{
    // The Qt editor keeps its keys; only the cancelling keys reach the box.
    if (watched == FEingabeInput && event->type() == QEvent::KeyRelease) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (isCancelKey(ke->key())) {
            int key = ke->key();
            QChar ch = ke->text().isEmpty() ? QChar() : ke->text().at(0);
            BoxOnKeyUp(watched, key, ch, ke->modifiers());
            return true;
        }
    }
    return CKQBoxOverlayed::eventFilter(watched, event);
}
