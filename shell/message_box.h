// CKQMessageBox: the modal message box: a title with an optional icon, a scrollable text and up to three
// answer buttons chosen by an options text (presets, custom captions, "SYSTEM," and a time-out). It answers
// with the identifier of the chosen button; keys choose buttons by letter or number.
#pragma once

#include "shell/box_base.h"

#include "controls/text_field.h"

struct CKQMessageBox_BT
{
    QString Kennung;
    QPointer<CKQButton> Button;
    QString CustomText = QString(QChar(0x00FF));
    void Reset()
    {
        Kennung.clear();
        Button = nullptr;
        CustomText = QString(QChar(0x00FF));
    }
};

// The image name of an image letter ("X", "?", "I", "!"); any other text is the image name itself.
QString KQMessageBox_BildName(const QString &c_bild);

// The button slots, default button, system flag and time-out that an options text asks for.
struct RKQMessageBoxOptions
{
    CKQMessageBox_BT bt[3]; // slots 1 to 3
    int defBtn = 0;
    bool system = false;
    int timeout = 0;
};
RKQMessageBoxOptions KQMessageBox_ParseOptions(const QString &c_options, int c_def_btn);

class CKQMessageBox : public CKQBoxOverlayed
{
    Q_OBJECT

public:
    CKQMessageBox(const QString &c_titel, const QString &c_text, const QString &c_options, int c_def_btn,
                  const QString &c_bild);
    ~CKQMessageBox() override;

    void BoxOnKeyDown(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift) override;
    void BoxOnKeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift) override;
    void SetBoxName(const QString &name) override;

    CKQTextFeld *MessageObj() const { return FMessageObj; }
    // Slot 1 to 3.
    const CKQMessageBox_BT &Slot(int n) const { return msg_bt[n - 1]; }
    int DefButton() const { return msg_def_btn; }
    int CurButton() const { return msg_cur_btn; }
    int ButtonCount() const { return msg_bt_anz; }

private:
    void FirstShow();
    void AfterShow();
    bool answerIf(const QString &kennung, int &Key, QChar &KeyChar);
    void moveFocus(int step);

    CKQTextFeld *FMessageObj = nullptr;
    int msg_def_btn = 0;
    int msg_cur_btn = 0;
    CKQMessageBox_BT msg_bt[3];
    int msg_bt_anz = 0;
};
