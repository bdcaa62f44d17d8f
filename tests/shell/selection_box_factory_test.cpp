// The selection list's query button opens the selection box through the installed factory: a chosen
// entry becomes the list's value and is reported; cancel and release change and report nothing; a search
// typed in a box of a server-searching list is reported by that list under the name "AUSWBOX_" + name.
#include "box_test_support.h"

#include "shell/selection_box.h"
#include "shell/selection_box_factory.h"

#include "controls/event_sink.h"

#include <QAbstractItemModel>

namespace {

const QChar kSep(0x009B);
const QChar kKey(0x009C);
const QChar kStx(0x0002);

class FakeSink : public IKQCtrl_EventSink
{
public:
    QStringList events;
    void Ctrl_SendOnChangeEvent(QWidget *, const QString &oc_data) override { events << oc_data; }
};

QString liste(const QStringList &entries)
{
    QString s;
    for (const QString &e : entries)
        s += e + kSep;
    return s;
}

class ShellSelectionBoxFactory : public ShellBoxFixture
{
protected:
    void SetUp() override
    {
        ShellBoxFixture::SetUp();
        KQCtrl_SetEventSink(&sink);
        KQAuswahlBox_InstallFactory();
        list = new CKQAuswahl(host.get());
        list->setObjectName(QStringLiteral("wahl"));
        list->KQ_SetData(liste(
            {"k1" + QString(kKey) + "Eins", "k2" + QString(kKey) + "Zwei", "k3" + QString(kKey) + "Drei"}));
        list->KQ_SetValue(QStringLiteral("k1"));
        list->KQ_SetOnValueChanged([this](QObject *, const QString &v) { KQAuswahl_SendValue(list, v); });
        list->setGeometry(10, 10, 300, 40);
        list->KQ_ApplyChanges();
        list->show();
    }

    void TearDown() override
    {
        delete list;
        // Let a box released by the list finish its task before the host goes.
        pumpUntil([] { return _KQBox_GetSlot() == nullptr; }, 2000);
        QTest::qWait(50);
        KQAuswahl_SetBoxFactory({});
        KQCtrl_SetEventSink(nullptr);
        ShellBoxFixture::TearDown();
    }

    CKQAuswahlBox *clickQuery()
    {
        CKQButton *bt = list->QueryButton();
        EXPECT_FALSE(bt->isHidden());
        QTest::mouseClick(bt, Qt::LeftButton, {}, QPoint(bt->width() / 2, bt->height() / 2));
        return waitForBox<CKQAuswahlBox>();
    }

    static void clickRow(CKQAuswahlBox *box, int row)
    {
        TListView_Wrapper *lv = box->AuswahlListe()->ListView();
        ASSERT_NE(lv, nullptr);
        const QRect r = lv->visualRect(lv->model()->index(row, 0));
        ASSERT_TRUE(r.isValid());
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, r.center());
    }

    bool boxGone()
    {
        return pumpUntil([] { return _KQBox_GetSlot() == nullptr; });
    }

    FakeSink sink;
    CKQAuswahl *list = nullptr;
};

} // namespace

TEST_F(ShellSelectionBoxFactory, ClickChoosesEntryAndReportsIt)
{
    ASSERT_EQ(list->AnzeigeCtrl(), list->QueryButton());
    CKQAuswahlBox *box = clickQuery();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(KQAuswahlBox_BoxOf(list->QueryAuswahl()), box);
    ASSERT_NE(box->AuswahlListe(), nullptr);
    EXPECT_EQ(list->QueryAuswahl()->AuswahlListe(), box->AuswahlListe());
    EXPECT_EQ(box->AuswahlListe()->KQ_DataText(), list->KQ_DataText());
    EXPECT_EQ(box->AuswahlListe()->KQ_Value(), QStringLiteral("k1"));
    clickRow(box, 1);
    ASSERT_TRUE(pumpUntil([&] { return !sink.events.isEmpty(); }));
    EXPECT_EQ(sink.events, QStringList{QStringLiteral("wahl") + kStx + "k2" + kStx});
    EXPECT_EQ(list->KQ_Value(), QStringLiteral("k2"));
    EXPECT_EQ(list->QueryButton()->KQ_Text()->Text(), QStringLiteral("Zwei"));
    EXPECT_TRUE(boxGone());

    // The held box opens again for the next click and answers again.
    box = clickQuery();
    ASSERT_NE(box, nullptr);
    clickRow(box, 2);
    ASSERT_TRUE(pumpUntil([&] { return sink.events.size() == 2; }));
    EXPECT_EQ(sink.events.last(), QStringLiteral("wahl") + kStx + "k3" + kStx);
    EXPECT_EQ(list->KQ_Value(), QStringLiteral("k3"));
}

TEST_F(ShellSelectionBoxFactory, CancelKeysAndButtonChangeNothing)
{
    // 0 stands for the cancel button.
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_F4), 0}) {
        SCOPED_TRACE(key);
        CKQAuswahlBox *box = clickQuery();
        ASSERT_NE(box, nullptr);
        if (key == 0) {
            CKQButton *bt = box->AbbruchButton();
            QTest::mouseClick(bt, Qt::LeftButton, {}, QPoint(bt->width() / 2, bt->height() / 2));
        } else {
            int k = key;
            QChar ch;
            EXPECT_TRUE(KQBox_KeyUp(nullptr, k, ch, {}));
        }
        ASSERT_TRUE(boxGone());
        QTest::qWait(150);
        EXPECT_TRUE(sink.events.isEmpty());
        EXPECT_EQ(list->KQ_Value(), QStringLiteral("k1"));
    }
}

TEST_F(ShellSelectionBoxFactory, ReleaseAnswersReleaseAndSendsNothing)
{
    RKQAuswahlBoxRequest req;
    req.Titel = QStringLiteral("T");
    req.Daten = list->KQ_DataText();
    std::unique_ptr<IKQAuswahlBox> adapter = KQAuswahlBox_Create(list, req);
    auto answers = std::make_shared<QStringList>();
    adapter->ShowBox([answers](const QString &a) { *answers << a; });
    ASSERT_NE(waitForBox<CKQAuswahlBox>(), nullptr);
    ASSERT_NE(adapter->AuswahlListe(), nullptr);
    adapter->ReleaseBox();
    ASSERT_TRUE(pumpUntil([&] { return !answers->isEmpty(); }));
    EXPECT_TRUE(boxGone());
    QTest::qWait(50);
    EXPECT_EQ(*answers, QStringList{QStringLiteral("!RELEASE!")});
    EXPECT_TRUE(sink.events.isEmpty());
    adapter.reset();

    // A box released before its task took the slot answers "!RELEASE!" as well.
    adapter = KQAuswahlBox_Create(list, req);
    answers->clear();
    adapter->ShowBox([answers](const QString &a) { *answers << a; });
    adapter->ReleaseBox();
    ASSERT_TRUE(pumpUntil([&] { return !answers->isEmpty(); }));
    EXPECT_EQ(answers->first(), QStringLiteral("!RELEASE!"));
    adapter.reset();
}

TEST_F(ShellSelectionBoxFactory, NewDataReleaseTheOpenBoxWithoutReport)
{
    ASSERT_NE(clickQuery(), nullptr);
    list->KQ_SetData(liste({"x" + QString(kKey) + "X"}));
    EXPECT_EQ(list->QueryAuswahl(), nullptr);
    EXPECT_TRUE(boxGone());
    QTest::qWait(150);
    EXPECT_TRUE(sink.events.isEmpty());
    EXPECT_EQ(list->KQ_Value(), QStringLiteral("k1"));
}

TEST_F(ShellSelectionBoxFactory, SearchInBoxGoesThroughTheListsHandler)
{
    QStringList names;
    list->KQ_SetOnSearchChanged([this, &names](QObject *sender, const QString &text) {
        names << sender->objectName();
        KQAuswahl_SendSearch(list, text);
    });
    CKQAuswahlBox *box = clickQuery();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->AuswSnap(), list);
    box->AL_OnSearchChanged(box->AuswahlListe(), QStringLiteral("zw"));
    EXPECT_EQ(names, QStringList{QStringLiteral("AUSWBOX_wahl")});
    EXPECT_EQ(sink.events, QStringList{QStringLiteral("**ACSEARCH**") + kStx + "AUSWBOX_wahl" + QChar(0x0003)
                                       + "zw" + kStx});
    EXPECT_EQ(list->objectName(), QStringLiteral("wahl"));
    EXPECT_EQ(box->SuchVorgabe(), QStringLiteral("zw"));
    int k = Qt::Key_Escape;
    QChar ch;
    KQBox_KeyUp(nullptr, k, ch, {});
    EXPECT_TRUE(boxGone());
}

TEST_F(ShellSelectionBoxFactory, KeysChooseEntry)
{
    CKQAuswahlBox *box = clickQuery();
    ASSERT_NE(box, nullptr);
    TListView_Wrapper *lv = box->AuswahlListe()->ListView();
    ASSERT_NE(lv, nullptr);
    lv->setFocus();
    QTest::keyClick(lv, Qt::Key_Down);
    QTest::keyClick(lv, Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return !sink.events.isEmpty(); }));
    EXPECT_EQ(sink.events, QStringList{QStringLiteral("wahl") + kStx + "k2" + kStx});
    EXPECT_EQ(list->KQ_Value(), QStringLiteral("k2"));
    EXPECT_TRUE(boxGone());
}
