// List view: rows from entries (keys, header rows, columns, picture and badge prefixes), the badge
// picture, row measuring, uniform rows for long lists, marking and scrolling a row into view, keys and
// reporting of the chosen row.
#include "controls/gui_helpers.h"
#include "controls/list_view.h"
#include "controls/style_store.h"
#include "foundation/work_folder.h"
#include "tests/controls/ctrl_test_print.h"
#include "tests/support/temp_home.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

const QChar kSep(0x009C);
const QChar kCol(0x008B);

struct RowCase
{
    const char *name;
    QString entry;
    QString key;
    QString text;
    QString image;
    int badge;
    bool header;
};

class ControlsListRow : public ::testing::TestWithParam<RowCase>
{
};

TEST_P(ControlsListRow, BuildsRowFromEntry)
{
    const RowCase &c = GetParam();
    const RKQListRow row = KQListRow_FromEntry(c.entry);
    EXPECT_EQ(row.key, c.key);
    EXPECT_EQ(row.text, c.text);
    EXPECT_EQ(row.image, c.image);
    EXPECT_EQ(row.badge, c.badge);
    EXPECT_EQ(row.header, c.header);
    EXPECT_EQ(row.lower, c.text.toLower());
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ControlsListRow,
    ::testing::Values(
        RowCase{"keyed", "k1" + QString(kSep) + "Text", "k1", "Text", "", 0, false},
        RowCase{"unkeyed", "Nur Text", "Nur Text", "Nur Text", "", 0, false},
        RowCase{"emptyKeyReportsWholeEntry", QString(kSep) + "Text", QString(kSep) + "Text", "Text", "", 0,
                false},
        RowCase{"headerWhateverKey", "k9" + QString(kSep) + "*AC_HEADER*Titel", "*AC_HEADER*", "Titel", "", 0,
                true},
        RowCase{"headerUnkeyed", "*AC_HEADER*Gruppe", "*AC_HEADER*", "Gruppe", "", 0, true},
        RowCase{"threeLines", "a" + QString(kCol) + "b" + QString(kCol) + "c",
                "a" + QString(kCol) + "b" + QString(kCol) + "c", "a\nb\nc", "", 0, false},
        RowCase{"badgeAboveNineAndImage", "k" + QString(kSep) + "{BADGE:25}{IP_32_LIST}Rest", "k", "Rest",
                "IP_32_LIST", 10, false},
        RowCase{"imageThenBadge", "{img}{BADGE:3}Rest", "{img}{BADGE:3}Rest", "Rest", "img", 3, false},
        RowCase{"badgeNoNumber", "{BADGE:x}Rest", "{BADGE:x}Rest", "Rest", "", 0, false},
        RowCase{"lastImageWins", "{a}{b}Rest", "{a}{b}Rest", "Rest", "b", 0, false},
        RowCase{"openBraceEndsPrefixes", "{offen Rest", "{offen Rest", "{offen Rest", "", 0, false},
        RowCase{"prefixOnlyInFirstColumn", "Haupt" + QString(kCol) + "{x}zweite",
                "Haupt" + QString(kCol) + "{x}zweite", "Haupt\n{x}zweite", "", 0, false},
        RowCase{"emptyFurtherColumnTrimmed", "k" + QString(kSep) + "T" + QString(kCol), "k", "T", "", 0,
                false}),
    [](const ::testing::TestParamInfo<RowCase> &info) { return std::string(info.param.name); });

TEST(ControlsListBadge, TextShowsNinePlusFromTen)
{
    EXPECT_EQ(KQListBadge_Text(0), "");
    EXPECT_EQ(KQListBadge_Text(7), "7");
    EXPECT_EQ(KQListBadge_Text(10), "9+");
}

TEST(ControlsListEntryKey, KeyBeforeSeparatorElseWholeEntry)
{
    EXPECT_EQ(KQListEntry_Key("a" + QString(kSep) + "b" + QString(kSep) + "c"), "a");
    EXPECT_EQ(KQListEntry_Key("plain"), "plain");
    EXPECT_EQ(KQListEntry_Key(QString(kSep) + "x"), QString(kSep) + "x");
}

class ControlsListView : public TempHomeTest
{
protected:
    void SetUp() override
    {
        KQFile_SetResourcesDir(QString());
        LoadStyle("STANDARD");
        window.resize(300, 200);
        view = new TListView_Wrapper(&window);
        view->setGeometry(0, 30, 300, 170);
        view->SearchBox->setGeometry(0, 0, 300, 30);
        view->OnItemSelected = [this](QObject *, const QString &k) { reported << k; };
    }
    void fill(int n, int headerAt = -1)
    {
        QStringList entries;
        for (int i = 0; i < n; ++i)
            entries << (i == headerAt ? QString("*AC_HEADER*Kopf")
                                      : QString("k%1").arg(i) + kSep + QString("Zeile %1").arg(i));
        view->LV_EintraegeSetzen(entries);
    }
    void showWindow()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    TListView_Wrapper *view = nullptr;
    QStringList reported;
};

TEST_F(ControlsListView, BadgePaintedOnWhiteSquareWhenRowHasNoPicture)
{
    RKQListRow row;
    row.badge = 10;
    const QImage img = view->Delegate()->rowPicture(row).toImage();
    ASSERT_EQ(img.size(), QSize(32, 32));
    EXPECT_EQ(QColor(img.pixel(31, 31)), QColor(Qt::white));
    // The badge square's border runs down its left edge.
    EXPECT_LT(qRed(img.pixel(0, 8)), 160);
    RKQListRow none;
    EXPECT_TRUE(view->Delegate()->rowPicture(none).isNull());
}

TEST_F(ControlsListView, RowHeightsSumAndFurtherLinesMakeRowsTaller)
{
    view->LV_EintraegeSetzen({"a", "b" + QString(kCol) + "c" + QString(kCol) + "d"});
    const int one = view->Delegate()->rowHeight(view->Model()->rowAt(0), 300);
    const int three = view->Delegate()->rowHeight(view->Model()->rowAt(1), 300);
    EXPECT_GT(three, 2 * one - 8);
    EXPECT_EQ(view->LV_RowHeightSum(300, 0), one + three);
    // Measuring stops once the limit is passed.
    EXPECT_LE(view->LV_RowHeightSum(300, 1), one);
}

TEST_F(ControlsListView, LongListsUseUniformRows)
{
    fill(10);
    EXPECT_FALSE(view->uniformItemSizes());
    fill(TListView_Wrapper::kUniformRows);
    EXPECT_TRUE(view->uniformItemSizes());
    const int one = view->Delegate()->rowHeight(view->Model()->rowAt(0), 300);
    EXPECT_EQ(view->LV_RowHeightSum(300, 0), qreal(one) * TListView_Wrapper::kUniformRows);
}

TEST_F(ControlsListView, MarkingReportsNothingAndScrollsHeaderToTop)
{
    fill(60, 30);
    showWindow();
    view->LV_EintragMarkieren(31);
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_EQ(view->ItemIndex(), 31);
    EXPECT_EQ(view->EintragMarkiert(), 31);
    EXPECT_EQ(view->visualRect(view->Model()->index(30)).top(), 0);
    EXPECT_FALSE(view->GetScrollBounds().contains(tkqsb_top));
    view->LV_EintragMarkieren(-1);
    EXPECT_EQ(view->ItemIndex(), -1);
    EXPECT_TRUE(view->GetScrollBounds().contains(tkqsb_top));
    EXPECT_FALSE(view->GetScrollBounds().contains(tkqsb_bottom));
}

TEST_F(ControlsListView, KeysMoveSilentlyAndEnterOrSpaceReport)
{
    fill(5);
    showWindow();
    view->LV_EintragMarkieren(0);
    // The selection list hands keys to the view like this; an unswallowed key reaches the view.
    auto press = [this](int key, QChar ch = QChar()) {
        int k = key;
        view->LV_OnKeyDown(view, k, ch, Qt::NoModifier);
        if (k != 0)
            QTest::keyPress(view, Qt::Key(k));
        int ku = key;
        QChar chu = ch;
        view->LV_OnKeyUp(view, ku, chu, Qt::NoModifier);
    };
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(view->ItemIndex(), 2);
    EXPECT_TRUE(reported.isEmpty());
    press(Qt::Key_Return);
    EXPECT_EQ(reported, QStringList{"k2"});
    press(Qt::Key_Space);
    EXPECT_EQ(reported, (QStringList{"k2", "k2"}));
    // Down on the last row moves nothing, so nothing is left ignored.
    view->LV_EintragMarkieren(4);
    press(Qt::Key_Down);
    EXPECT_FALSE(view->IgnoreNextItemChange());
}

TEST_F(ControlsListView, UpAtTopOrF1GoesToVisibleSearchBox)
{
    fill(5, 0);
    showWindow();
    QWidget *focusTarget = nullptr;
    view->FocusSearch = [&](QWidget *w) { focusTarget = w; };
    view->LV_EintragMarkieren(1); // first row below the header
    int key = Qt::Key_Up;
    QChar ch;
    view->LV_OnKeyDown(view, key, ch, Qt::NoModifier);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(focusTarget, view->SearchBox);
    EXPECT_EQ(view->ItemIndex(), -1);

    focusTarget = nullptr;
    view->LV_EintragMarkieren(3);
    key = Qt::Key_F1;
    view->LV_OnKeyDown(view, key, ch, Qt::NoModifier);
    EXPECT_EQ(focusTarget, view->SearchBox);

    // Without a visible search box Up is an ordinary move.
    view->SearchBox->hide();
    focusTarget = nullptr;
    view->LV_EintragMarkieren(1);
    key = Qt::Key_Up;
    view->LV_OnKeyDown(view, key, ch, Qt::NoModifier);
    EXPECT_EQ(key, int(Qt::Key_Up));
    EXPECT_EQ(focusTarget, nullptr);
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(ControlsListView, SearchBoxGetsItsClearButtonWhenFirstShown)
{
    // The clear button is set up when the field shows, not when the list is built.
    view->SearchBox->hide();
    showWindow();
    EXPECT_FALSE(view->SearchBox->isClearButtonEnabled());
    view->SearchBox->show();
    EXPECT_TRUE(view->SearchBox->isClearButtonEnabled());
    // Hiding and showing again keeps it, and typing shows it as usual.
    view->SearchBox->hide();
    view->SearchBox->show();
    EXPECT_TRUE(view->SearchBox->isClearButtonEnabled());
    QTest::keyClicks(view->SearchBox, QStringLiteral("ab"));
    // The button carries the style's icon and shows beside the typed text.
    auto *clear = view->SearchBox->findChild<QAction *>();
    ASSERT_NE(clear, nullptr);
    EXPECT_FALSE(clear->icon().isNull());
    auto *button = view->SearchBox->findChild<QToolButton *>();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
}

TEST_F(ControlsListView, ClickReportsNewRowOnceAndMarkedRowAgain)
{
    fill(5);
    showWindow();
    view->LV_EintragMarkieren(1);
    auto click = [this](int row) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->Model()->index(row)).center());
    };
    click(1);
    EXPECT_EQ(reported, QStringList{"k1"});
    click(3);
    EXPECT_EQ(reported, (QStringList{"k1", "k3"}));
}

TEST_F(ControlsListView, FilterKeepsRowsAndResetShowsAll)
{
    fill(20);
    view->OnFilter = [](const QString &s, const QString &row) { return row.contains(s); };
    view->LV_ApplyFilter("zeile 1");
    EXPECT_EQ(view->Model()->rowCount(), 11); // 1 and 10..19
    EXPECT_EQ(view->Model()->rowAt(1).key, "k10");
    view->LV_ApplyFilter("");
    EXPECT_EQ(view->Model()->rowCount(), 20);
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(ControlsListView, LookChangesFillsAndImageLayout)
{
    RKQListLook look;
    look.itemFill = QColor(1, 2, 3);
    view->LV_ApplyLook(look);
    EXPECT_EQ(view->Delegate()->look().itemFill, QColor(1, 2, 3));
    view->LV_SetItemAppearance("ImageListItem");
    EXPECT_TRUE(view->Delegate()->imageLayout());
    view->LV_SetItemAppearance("ListItem");
    EXPECT_FALSE(view->Delegate()->imageLayout());
}

TEST_F(ControlsListView, PaintsAlternatingFillsFromLook)
{
    RKQListLook look;
    look.itemFill = QColor(200, 0, 0);
    look.itemFill2 = QColor(0, 0, 200);
    view->LV_ApplyLook(look);
    fill(4);
    showWindow();
    const QImage shot = view->viewport()->grab().toImage();
    const QRect r0 = view->visualRect(view->Model()->index(0));
    const QRect r1 = view->visualRect(view->Model()->index(1));
    EXPECT_EQ(QColor(shot.pixel(r0.right() - 2, r0.top() + 1)), QColor(200, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(r1.right() - 2, r1.top() + 1)), QColor(0, 0, 200));
}

} // namespace

TEST_F(ControlsListView, AHugeEntryShowsHeadAndTailAndIsFoundAndReportedWhole)
{
    // A megabyte entry: laid out whole it held the main thread some 300 ms at every paint of its row.
    QString words;
    for (int i = 0; words.size() < 1000000; ++i)
        words += QStringLiteral("Wort%1 ").arg(i);
    const qsizetype middle = words.size() / 2;
    words.insert(middle, QStringLiteral("Mittelstueck "));
    const QString entry = QStringLiteral("k") + kSep + words;

    const RKQListRow row = KQListRow_FromEntry(entry);
    EXPECT_EQ(row.key, QStringLiteral("k"));
    EXPECT_EQ(row.text.size(), KX_TEXT_SHOWN_HEAD + 3 + KX_TEXT_SHOWN_TAIL);
    EXPECT_TRUE(row.text.startsWith(words.left(KX_TEXT_SHOWN_HEAD)));
    EXPECT_TRUE(row.text.endsWith(words.right(KX_TEXT_SHOWN_TAIL)));
    EXPECT_FALSE(row.text.contains(QStringLiteral("Mittelstueck")));

    view->LV_EintraegeSetzen({QStringLiteral("a"), entry, QStringLiteral("b")});
    view->OnFilter = [](const QString &s, const QString &lower) { return lower.contains(s); };
    view->LV_ApplyFilter(QStringLiteral("mittelstueck"));
    ASSERT_EQ(view->Model()->rowCount(), 1);
    EXPECT_EQ(view->Model()->rowAt(0).key, QStringLiteral("k"));
    showWindow();
    // The row is far taller than the list: a click near its top.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->Model()->index(0)).topLeft() + QPoint(20, 10));
    EXPECT_EQ(reported, QStringList{QStringLiteral("k")});
}
