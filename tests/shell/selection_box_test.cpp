// The selection box: choosing an entry from a task answers its key, "*AC_NO_VALUE*" for an entry without
// one, "CANCEL" by button and keys; title, cancel caption, "LOADING" threshold and a list that never
// makes the box smaller.
#include "box_test_support.h"

#include "shell/selection_box.h"

#include <QAbstractItemModel>

using ShellSelectionBox = ShellBoxFixture;

namespace {

const QChar kSep(0x009B);
const QChar kKey(0x009C);

QString liste(const QStringList &entries)
{
    QString s;
    for (const QString &e : entries)
        s += e + kSep;
    return s;
}

void clickRow(CKQAuswahlBox *box, int row)
{
    TListView_Wrapper *lv = box->AuswahlListe()->ListView();
    ASSERT_NE(lv, nullptr);
    const QRect r = lv->visualRect(lv->model()->index(row, 0));
    ASSERT_TRUE(r.isValid());
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, r.center());
}

} // namespace

TEST_F(ShellSelectionBox, ClickAnswersTheEntryKey)
{
    const QString data = liste({"k1" + QString(kKey) + "Eins", "k2" + QString(kKey) + "Zwei"});
    auto a = ask([data] { return KQBox_Auswahl("Wahl", data, "", "", ""); });
    auto *box = waitForBox<CKQAuswahlBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->TitelLabel()->KQ_Text()->Text(), QStringLiteral("Wahl"));
    EXPECT_TRUE(box->SucheImmerSichtbar());
    ASSERT_NE(box->AuswahlListe(), nullptr);
    EXPECT_GT(box->AuswahlListe()->height(), 0);
    clickRow(box, 1);
    ASSERT_TRUE(waitDone(a));
    EXPECT_EQ(*a.answer, QStringLiteral("k2"));
}

TEST_F(ShellSelectionBox, EmptyValueAnswersNoValue)
{
    auto *box = new CKQAuswahlBox("", liste({"a", "b"}), "", "", "");
    box->AL_ItemSelected(nullptr, QString());
    EXPECT_EQ(box->BoxAntwort(), QStringLiteral("*AC_NO_VALUE*"));
    box->AL_ItemSelected(nullptr, QStringLiteral("b"));
    EXPECT_EQ(box->BoxAntwort(), QStringLiteral("b"));
    delete box;
}

TEST_F(ShellSelectionBox, CancelByButtonAndKeys)
{
    for (int key : {0, int(Qt::Key_Escape), int(Qt::Key_F4)}) {
        SCOPED_TRACE(key);
        auto a = ask([] {
            return KQBox_Auswahl("T",
                                 "a\x9b"
                                 "b\x9b",
                                 "", "", "");
        });
        auto *box = waitForBox<CKQAuswahlBox>();
        ASSERT_NE(box, nullptr);
        if (key == 0) {
            CKQButton *bt = box->AbbruchButton();
            QTest::mouseClick(bt, Qt::LeftButton, {}, QPoint(bt->width() / 2, bt->height() / 2));
        } else {
            QTest::keyClick(box->AuswahlListe()->ListView(), Qt::Key(key));
        }
        ASSERT_TRUE(waitDone(a));
        EXPECT_EQ(*a.answer, QStringLiteral("CANCEL"));
        ASSERT_TRUE(pumpUntil([] { return _KQBox_GetSlot() == nullptr; }));
    }
}

TEST_F(ShellSelectionBox, TitleAndCancelCaption)
{
    auto *plain = new CKQAuswahlBox("", "a\x9b", "", "", "");
    EXPECT_EQ(plain->TitelLabel()->KQ_Text()->Text(),
              QStringLiteral("Bitte wählen Sie eine der folgenden Optionen aus:"));
    EXPECT_EQ(plain->CancelText(), QStringLiteral("Abbruch (F4)"));
    EXPECT_EQ(plain->BoxArt, QStringLiteral("Auswahlliste"));

    auto *custom = new CKQAuswahlBox(QString("Zeile1") + QChar(0x008A) + "Zeile2", "a\x9b", "", "",
                                     "CANCEL_TEXT=Zurück;");
    EXPECT_EQ(custom->TitelLabel()->KQ_Text()->Text(), QStringLiteral("Zeile1\nZeile2"));
    EXPECT_EQ(custom->CancelText(), QStringLiteral("Zurück (F4)"));
    // A snap control that does not exist leaves the box centred with its title.
    auto *unknown = new CKQAuswahlBox("T", "a\x9b", "", "", "SNAP_CTRL=FEHLT_xyz;");
    EXPECT_EQ(unknown->SnapToCtrl(), nullptr);
    EXPECT_TRUE(unknown->SucheImmerSichtbar());
    delete plain;
    delete custom;
    delete unknown;
}

TEST_F(ShellSelectionBox, LoadingStatusFromFiveHundredEntries)
{
    QStringList small;
    for (int i = 0; i < 499; ++i)
        small << QString::number(i);
    QStringList big = small;
    big << QStringLiteral("499");
    auto *a = new CKQAuswahlBox("T", liste(small), "", "", "");
    auto *b = new CKQAuswahlBox("T", liste(big), "", "", "");
    EXPECT_FALSE(a->ShowStatus);
    EXPECT_TRUE(b->ShowStatus);
    delete a;
    delete b;
}

TEST_F(ShellSelectionBox, SearchPresetAndBoxNeverShrinks)
{
    QStringList entries;
    for (int i = 0; i < 20; ++i)
        entries << QStringLiteral("Eintrag %1").arg(i);
    auto a = ask([data = liste(entries)] { return KQBox_Auswahl("T", data, "", "Eintrag 1", ""); });
    auto *box = waitForBox<CKQAuswahlBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->AuswahlListe()->KQ_Suche_Text(), QStringLiteral("Eintrag 1"));
    const int before = box->BoxRahmen()->height();
    box->AuswahlListe()->KQ_SetSuche_Text(QStringLiteral("Eintrag 19"));
    box->SetForceResizeCalc();
    box->KQ_Resize(-1, -1);
    EXPECT_GE(box->BoxRahmen()->height(), before);
    qreal h = 1;
    box->ResizeAuswahl(box->BoxInhalt()->width(), h);
    EXPECT_GE(h, box->LastHoehe());
    box->SetBoxAntwort("CANCEL");
    ASSERT_TRUE(waitDone(a));
}
