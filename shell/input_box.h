// CKQEingabeBox: the modal input box: an optional explanatory text above one input and the buttons "OK" and
// "CANCEL". It answers the value entered ("<leer>" when empty) or "CANCEL". With the format "HTMLVIEWER" it
// shows the text as HTML with a print button instead of an input.
// The value is edited in the toolkit's input control with the box's format, up to 15 lines high; with "HTML"
// the editor is read once on "OK", and an error report from it is never answered as the user's text.
#pragma once

#include "shell/box_base.h"

#include "controls/input_ctrl.h"

#include <functional>

// Prints the HTML view of the viewer format (the web-content module installs it; unset: nothing happens).
using PKQEingabeBoxPrint = std::function<void(CKQText *htmlText)>;
void KQEingabeBox_SetPrintHandler(PKQEingabeBoxPrint handler);

inline const QString KQBOX_LEER = QStringLiteral("<leer>");

class CKQEingabeBox : public CKQBoxOverlayed
{
    Q_OBJECT

public:
    CKQEingabeBox(const QString &c_titel, const QString &c_text, const QString &c_format,
                  const QString &c_eingabe, const QString &c_prompt);
    ~CKQEingabeBox() override;

    qreal KQ_DoResize() override;
    void BoxOnKeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift) override;

    CKQText *EingabeText() const { return FEingabeText; }
    // The input control; null in the viewer format.
    CKQEingabe *EingabeInput() const { return FEingabeInput; }
    CKQButton *Button(int n) const { return eing_bt[n - 1]; }
    QString Format() const { return m_format; }
    // Takes the editor's value as the answer; an HTML editor whose page gives no content (an error report)
    // gives no answer.
    void Accept();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void InputValueChanged(QObject *Sender, const QString &event);

    CKQText *FEingabeText = nullptr;
    CKQEingabe *FEingabeInput = nullptr;
    CKQButton *eing_bt[2] = {nullptr, nullptr};
    QString m_format;
};
