// Text field: the inner text, moved into an inner scroll box while it is too tall.
#include "controls/text_field.h"

#include "controls/gui_helpers.h"

#include <cmath>

CKQTextFeld::CKQTextFeld(QWidget *AOwner)
    : CKQContent(AOwner)
{
    if (!FKQText)
        FKQText = std::make_unique<CKQCtrl_Text_Props>(this);
    FObjText = new CKQText(this);
    KQ_AddChild(FObjText);
    FObjText->KQ_SetAlign(TKQAlign::Top);

    FObjScroll = new _CKQTextScroll(this);
    FObjScroll->KQ_SetStyleName(QStringLiteral("TextFeld"));
    FObjScroll->KQ_Frame()->setRandAbstand(0);
    FObjScroll->KQ_Frame()->setRandFarbe(QString());
    FObjScroll->KQ_Frame()->setFuellFarbe(QString());
    FObjScroll->hide();
    KQ_AddChild(FObjScroll);
    FObjScroll->KQ_SetAlign(TKQAlign::Client);

    KQ_SetStyleName(QStringLiteral("Text"));
}

CKQTextFeld::~CKQTextFeld() = default;

void CKQTextFeld::KQ_SetStyleName(const QString &style)
{
    CKQContent::KQ_SetStyleName(style);
    if (FObjText)
        FObjText->KQ_SetStyleName(style);
}

void CKQTextFeld::KQ_SetText(const CKQCtrl_Text_Props *text)
{
    FKQText->Assign(text);
}

void CKQTextFeld::KQ_Text_ApplyChanges()
{
    if (FKQText->ZeilenBegrenzung() < 1)
        FKQText->setZeilenBegrenzung(5);
    CKQCtrl_Text_Props *inner = FObjText->KQ_Text();
    inner->Assign(FKQText.get());
    inner->setZeilenBegrenzung(-1);
    inner->setChanged(FKQText->Changed());
    FObjText->KQ_ApplyChanges();
}

void CKQTextFeld::KQ_ApplyChanges()
{
    const QString fill = KQ_Frame()->FuellFarbe();
    FObjScroll->KQ_Frame()->setFuellFarbe(fill);
    FObjText->KQ_Frame()->setFuellFarbe(fill);
    FObjText->FKQBase.SendRKlickToServer = FKQBase.SendRKlickToServer;
    CKQContent::KQ_ApplyChanges();
}

void CKQTextFeld::KQ_PreResize()
{
    if (FKQBase.ResizeHoehe != 0)
        return;
    int n = FKQText->ZeilenBegrenzung();
    if (n < 1)
        n = 5;
    QStringList lines;
    for (int i = 1; i <= n; ++i)
        lines << QStringLiteral("Beispielzeile ") + QString::number(i) + QStringLiteral(": Ajgh");
    FKQBase.ResizeHoehe
        = std::ceil(KX_Ctrl_TextHeight(FObjText->GetLabelCtrl(), lines.join(QLatin1Char('\n')), 1000));
}

qreal CKQTextFeld::KQ_DoResize()
{
    const qreal W = KX_Ctrl_InnerWidth(this, FKQBase.ResizeBreite);
    const qreal T = FObjText->KQ_Resize(W, -1);
    const qreal H = T + KQ_Frame_Rand();
    if (H < FKQBase.ResizeHoehe) {
        if (FObjText->parentWidget() != this) {
            FObjText->setParent(this);
            KQ_AddChild(FObjText);
            FObjText->show();
        }
        FObjScroll->hide();
        return H;
    }
    if (FObjText->parentWidget() == this) {
        FObjText->setParent(nullptr);
        FObjScroll->KQ_AddChild(FObjText);
        FObjText->show();
    }
    FObjScroll->show();
    FObjScroll->KQ_SetNeedResize();
    FObjScroll->KQ_Resize(W, FKQBase.ResizeHoehe - KQ_Frame_Rand());
    return FKQBase.ResizeHoehe;
}
