// GUI helpers: geometry, text measuring of plain widgets, image loading with its confinement and caps,
// focus requests and the checks whether a control may act.
#include "controls/ctrl_base.h"
#include "controls/gui_helpers.h"
#include "controls/input_ctrl.h"
#include "controls/style_store.h"
#include "foundation/work_folder.h"
#include "tests/controls/ctrl_test_print.h"
#include "tests/support/pump.h"
#include "tests/support/temp_home.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The measurements kept: two tables of at most 4,097 texts each (one over the bound before they start
// again) and one line height per font, for at most 64 fonts.
constexpr int kMeasureCacheMaxSize = 2 * 4097 + 64;

class ControlsGuiHelpers : public TempHomeTest
{
protected:
    void SetUp() override
    {
        KQCtrl_ResetBaseHooks();
        KX_ResetGuiHooks();
        KQFile_ResetFolders();
        work = m_home.path() + "/work/";
        res = work + "Resources/";
        QDir().mkpath(res + "IMAGES/ICONS");
        KQFile_SetFolder(KQFolder::Work, work);
        KQFile_SetResourcesDir(res);
        LoadStyle("STANDARD");
    }
    void TearDown() override
    {
        KX_Ctrl_Focus_Task_WaitFor();
        KQFile_ResetFolders();
        KX_ResetGuiHooks();
        KQCtrl_ResetBaseHooks();
    }
    static void writeImage(const QString &path, int w, int h, QColor color)
    {
        QImage img(w, h, QImage::Format_ARGB32);
        img.fill(color);
        ASSERT_TRUE(img.save(path, "PNG"));
    }
    static QImage placeholder()
    {
        QImage p;
        LoadBitmapByName(p, "IW_GORVEL", false);
        return p;
    }

    QString work;
    QString res;
};

} // namespace

TEST_F(ControlsGuiHelpers, InnerWidthAndHeight)
{
    QWidget top;
    auto *c = new CKQContent(&top);
    c->resize(100, 60);
    c->KQ_SetPadding(QMarginsF(5, 4, 7, 6));
    EXPECT_EQ(KX_Ctrl_InnerWidth(c), 88);
    EXPECT_EQ(KX_Ctrl_InnerWidth(c, 50), 38);
    EXPECT_EQ(KX_Ctrl_InnerWidth(c, 10), 1.0); // narrower than its padding
    EXPECT_EQ(KX_Ctrl_InnerWidth(nullptr), 1.0);
    EXPECT_EQ(KX_Ctrl_InnerHeight(c), 50);
    EXPECT_EQ(KX_Ctrl_InnerHeight(c, -1), 50);
    EXPECT_EQ(KX_Ctrl_InnerHeight(c, 8), 1.0);
}

TEST_F(ControlsGuiHelpers, WidthInParentMeasuresPlainLayoutsAgainstTheirParent)
{
    QWidget top;
    auto *outer = new CKQContent(&top);
    outer->resize(400, 100);
    outer->KQ_SetPadding(QMarginsF(10, 0, 10, 0));
    auto *plain = new QWidget(outer); // a plain layout inside a toolkit control
    plain->resize(999, 50);
    auto *ctrl = new CKQContent(plain);
    ctrl->KQ_SetMargins(QMarginsF(3, 0, 2, 0));
    // The plain parent's width is replaced by the toolkit grandparent's inner width (380).
    EXPECT_EQ(KX_Ctrl_WidthInParent(ctrl), 380 - 5);
    EXPECT_EQ(KX_Ctrl_WidthInParent(ctrl, 200), 195);

    auto *direct = new CKQContent(outer);
    EXPECT_EQ(KX_Ctrl_WidthInParent(direct), 400 - 20);
}

TEST_F(ControlsGuiHelpers, TextHeightOfPlainWidgets)
{
    QWidget top;
    auto *button = new QPushButton("Knopf", &top);
    auto *edit = new QLineEdit(&top);
    EXPECT_EQ(KX_Ctrl_TextHeight(button, QString(KX_OWN_TEXT), 200), 14);
    EXPECT_EQ(KX_Ctrl_TextHeight(edit, QString(KX_OWN_TEXT), 200), 5.0); // empty text
    EXPECT_EQ(KX_Ctrl_TextHeight(static_cast<QObject *>(nullptr), "x", 100), 10.0);
    EXPECT_EQ(KX_Ctrl_TextHeight(new QWidget(&top), QString(KX_OWN_TEXT), 100), 10.0);
    EXPECT_EQ(KX_Text_Height(""), 16.0);
    EXPECT_EQ(KX_Text_Height("a\nb"), 28.0);
}

TEST_F(ControlsGuiHelpers, TextMeasuringKeepsABoundedNumberOfResultsAndStillAnswersRight)
{
    // A long session shows ever new texts (values, dates, names); the measurements kept stay bounded.
    const qreal oneLine = KX_Text_Height(QStringLiteral("Wert 0"));
    for (int i = 0; i < 12000; ++i) {
        qreal h = 0;
        qreal w = 0;
        qreal line = 0;
        const QString text = QStringLiteral("Wert %1").arg(i);
        KX_Text_Measure(h, w, line, text, nullptr, TKXTextAlign::Leading, TKXTextAlign::Leading, true,
                        TKXTextTrimming::None);
        qreal narrowH = 0;
        qreal narrowW = 20;
        KX_Text_Measure(narrowH, narrowW, line, text, nullptr, TKXTextAlign::Leading, TKXTextAlign::Leading,
                        true, TKXTextTrimming::None);
        ASSERT_GT(w, 0);
        ASSERT_GT(narrowH, h) << "a narrow width wraps the text";
    }
    EXPECT_LE(KX_Text_MeasureCacheSize(), kMeasureCacheMaxSize);
    EXPECT_GT(KX_Text_MeasureCacheSize(), 0);
    EXPECT_EQ(KX_Text_Height(QStringLiteral("Wert 0")), oneLine) << "a text measured again answers the same";
}

TEST_F(ControlsGuiHelpers, TextMeasuringKeepsABoundedNumberOfFonts)
{
    // Every zoom step and every font the server names is a font of its own.
    auto measure = [](const QFont &font) {
        qreal h = 0;
        qreal w = 0;
        qreal line = 0;
        KX_Text_Measure(h, w, line, QStringLiteral("Wert"), &font, TKXTextAlign::Leading,
                        TKXTextAlign::Leading, false, TKXTextTrimming::None);
        return QPair<qreal, qreal>(h, line);
    };
    QFont first = KX_DefaultFont();
    first.setPointSizeF(4);
    const auto firstAnswer = measure(first);
    // More fonts than the two text tables together hold measurements.
    for (int i = 1; i < kMeasureCacheMaxSize + 100; ++i) {
        QFont f = KX_DefaultFont();
        f.setPointSizeF(4 + i / 64.0);
        const auto answer = measure(f);
        ASSERT_GE(answer.first, firstAnswer.first) << i;
        ASSERT_LE(KX_Text_MeasureCacheSize(), kMeasureCacheMaxSize) << i;
    }
    EXPECT_EQ(measure(first), firstAnswer) << "a font measured again answers the same";
}

TEST_F(ControlsGuiHelpers, LoadBitmapLookupOrderAndFallbacks)
{
    writeImage(res + "bild.png", 4, 3, Qt::red);
    writeImage(res + "IMAGES/ICONS/SYMBOL.PNG", 5, 5, Qt::blue);
    writeImage(work + "Daten_bild.png", 6, 6, Qt::green);
    struct Case
    {
        QString name;
        QSize size;
    };
    const Case cases[] = {
        {"bild.png", {4, 3}},              // resources folder + name
        {"SYMBOL", {5, 5}},                // resources folder + IMAGES/ICONS/ + name + .PNG
        {"*Resources*bild.png", {4, 3}},   // placeholder
        {work + "Daten_bild.png", {6, 6}}, // a file of the work folder tree
        {"IW_KQ_NAVI_TOP_64", {64, 64}},   // built-in icon
    };
    for (const Case &c : cases) {
        QImage img;
        LoadBitmapByName(img, c.name, false);
        EXPECT_EQ(img.size(), c.size) << c.name.toStdString();
    }
    QImage empty;
    LoadBitmapByName(empty, "", false);
    EXPECT_EQ(empty.pixel(0, 0), 0xFFFFFFFFu);
}

TEST_F(ControlsGuiHelpers, LoadBitmapRefusesOutsideFilesAndOversizedPictures)
{
    QTemporaryDir outside;
    writeImage(outside.path() + "/fremd.png", 7, 7, Qt::red);
    writeImage(res + "riesig.png", KX_IMAGE_MAX_SIDE + 1, 2, Qt::red);
    const QImage ph = placeholder();
    ASSERT_FALSE(ph.isNull());
    const QString names[]
        = {outside.path() + "/fremd.png", "../../../../../../.." + outside.path() + "/fremd.png",
           "riesig.png", "http://example.invalid/bild.png", "../Resources/../../x.png"};
    for (const QString &n : names) {
        QImage img;
        LoadBitmapByName(img, n, false);
        EXPECT_EQ(img, ph) << n.toStdString();
    }
}

TEST_F(ControlsGuiHelpers, TransparentLoadClearsTheTopLeftColour)
{
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(Qt::white);
    img.setPixelColor(2, 2, Qt::black);
    ASSERT_TRUE(img.save(res + "weiss.png", "PNG"));
    QImage loaded;
    LoadBitmapByName(loaded, "weiss.png", true);
    EXPECT_EQ(loaded.pixel(0, 0), 0u);
    EXPECT_EQ(loaded.pixel(3, 3), 0u);
    EXPECT_EQ(QColor(loaded.pixel(2, 2)), QColor(Qt::black));

    QImage clear(2, 2, QImage::Format_ARGB32);
    clear.fill(0);
    clear.setPixel(1, 1, 0xFF00FF00);
    KX_Bitmap_MakeTransparent(clear); // top-left already 0: unchanged
    EXPECT_EQ(clear.pixel(1, 1), 0xFF00FF00u);
}

TEST_F(ControlsGuiHelpers, DelayedFocusFirstRequestWins)
{
    QWidget top;
    auto *a = new QLineEdit(&top);
    auto *b = new QLineEdit(&top);
    // The focus starts elsewhere, so that the first request's focus shows.
    auto *start = new QLineEdit(&top);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    QApplication::setActiveWindow(&top);
    start->setFocus();
    ASSERT_TRUE(start->hasFocus());
    KX_Ctrl_Focus_Task("erster", a);
    KX_Ctrl_Focus_Task("zweiter", b);
    EXPECT_TRUE(KX_Ctrl_Focus_TaskPending());
    // Tab does nothing while a request is pending.
    int tabs = 0;
    KX_GuiHooks().mainForm = [&] {
        ++tabs;
        return &top;
    };
    KX_Ctrl_FocusNext(true);
    EXPECT_EQ(tabs, 0);
    ASSERT_TRUE(KQTest_WaitFor([&] { return a->hasFocus(); }, 2000));
    ASSERT_TRUE(KQTest_WaitFor([] { return !KX_Ctrl_Focus_TaskPending(); }, 2000));
    EXPECT_FALSE(b->hasFocus());
    KX_Ctrl_FocusNext(true);
    EXPECT_EQ(tabs, 1);
    EXPECT_TRUE(b->hasFocus());
    KX_Ctrl_FocusNext(false);
    EXPECT_TRUE(a->hasFocus());
}

// A pending request gives way once the user has moved the focus out of its control since it was made: it
// takes nothing back, and the request of the control moved to takes its place. A move inside its control,
// no move, or a focus lost to nothing leave the first-wins rule as it is.
TEST_F(ControlsGuiHelpers, DelayedFocusGivesWayToAControlTheUserMovedTo)
{
    enum class Move { None, ToOther, ToOtherWithItsRequest, WithinTarget, Nowhere };
    const struct
    {
        const char *name;
        Move move;
        const char *focused; // object name of the widget with the focus in the end
    } cases[] = {
        {"no move: the request focuses its control", Move::None, "t1"},
        {"moved to another control", Move::ToOther, "other"},
        {"moved to another control that asks for the focus", Move::ToOtherWithItsRequest, "other"},
        {"moved inside the request's control", Move::WithinTarget, "t1"},
        {"focus lost to nothing", Move::Nowhere, "t1"},
    };
    QWidget top;
    auto *start = new QLineEdit(&top);
    start->setObjectName("start");
    // The request's control: a container that passes the focus to its first editor.
    auto *target = new QWidget(&top);
    auto *t1 = new QLineEdit(target);
    t1->setObjectName("t1");
    auto *t2 = new QLineEdit(target);
    t2->setObjectName("t2");
    target->setFocusProxy(t1);
    auto *other = new QLineEdit(&top);
    other->setObjectName("other");
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    QApplication::setActiveWindow(&top);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        start->setFocus();
        ASSERT_TRUE(start->hasFocus());
        KX_Ctrl_Focus_Task("erster", target);
        switch (c.move) {
        case Move::None:
            KX_Ctrl_Focus_Task("zweiter", other);
            break;
        case Move::ToOther:
            other->setFocus(Qt::TabFocusReason);
            break;
        case Move::ToOtherWithItsRequest:
            other->setFocus(Qt::TabFocusReason);
            KX_Ctrl_Focus_Task("zweiter", other);
            EXPECT_TRUE(KX_Ctrl_Focus_TaskPending()) << "the new request took the place";
            break;
        case Move::WithinTarget:
            t2->setFocus(Qt::MouseFocusReason);
            KX_Ctrl_Focus_Task("zweiter", other);
            break;
        case Move::Nowhere:
            start->clearFocus();
            ASSERT_EQ(QApplication::focusWidget(), nullptr);
            KX_Ctrl_Focus_Task("zweiter", other);
            break;
        }
        ASSERT_TRUE(KQTest_WaitFor([] { return !KX_Ctrl_Focus_TaskPending(); }, 2000));
        KQTest_PumpFor(100);
        QWidget *focused = QApplication::focusWidget();
        EXPECT_EQ(focused ? focused->objectName() : QString(), QString::fromLatin1(c.focused));
    }
}

// An entered control asks for the focus through the one delayed request of the helpers, so that what
// ends that request (a box, the status display, the drawer) ends the control's too.
TEST_F(ControlsGuiHelpers, AnEnteredControlMakesTheOneDelayedRequest)
{
    QWidget top;
    auto *input = new CKQEingabe(&top);
    input->setGeometry(10, 10, 300, 40);
    input->KQ_SetValue("Wert");
    input->KQ_Resize(300, -1);
    auto *start = new QLineEdit(&top);
    start->setGeometry(10, 100, 100, 30);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    QApplication::setActiveWindow(&top);
    start->setFocus();
    ASSERT_FALSE(KX_Ctrl_Focus_TaskPending());
    input->InputObj()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(input->InputObj()->hasFocus());
    EXPECT_TRUE(KX_Ctrl_Focus_TaskPending());
    KX_Ctrl_Focus_Task_WaitFor();
    // Ended: its task finishes without the main thread, which a request that still ran would need for its
    // focusing (on a loaded machine the task may outlast the wait's 10 ms).
    EXPECT_TRUE(KQTest_WaitHoldingMain([] { return !KX_Ctrl_Focus_TaskPending(); }, 2000));
    // Ended: its focusing (which selects the entry) does not run.
    KQTest_PumpFor(150);
    auto *edit = qobject_cast<QLineEdit *>(input->InputObj());
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->hasSelectedText());
    // Not ended: it runs.
    start->setFocus();
    input->InputObj()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(KQTest_WaitFor([&] { return edit->selectedText() == QStringLiteral("Wert"); }, 2000));
}

TEST_F(ControlsGuiHelpers, DirectFocusSkipsDeadControls)
{
    QWidget top;
    auto *a = new QLineEdit(&top);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    QApplication::setActiveWindow(&top);
    KX_Ctrl_Focus("test", nullptr); // nothing happens
    KX_Ctrl_Focus("test", a);
    EXPECT_TRUE(a->hasFocus());
}

TEST_F(ControlsGuiHelpers, CanActAndLookupByName)
{
    QWidget windowA;
    QWidget windowB;
    auto *inA = new QWidget(&windowA);
    auto *inB = new QWidget(&windowB);
    auto *navi = new QWidget(&windowB);
    navi->setObjectName("Navi_Back");
    EXPECT_TRUE(KX_Ctrl_CanAct(inB, true)); // no object controller: alive is enough

    QWidget *active = &windowA;
    QString asked;
    KX_GuiHooks().activeWindow = [&] { return active; };
    KX_GuiHooks().activeWindowName = [] { return QString("FA"); };
    KX_GuiHooks().isWindow = [&](QWidget *w) { return w == &windowA || w == &windowB; };
    KX_GuiHooks().getObjektByName = [&](const QString &name, QWidget *) {
        asked = name;
        return inA;
    };
    EXPECT_TRUE(KX_Ctrl_CanAct(inA, true));
    EXPECT_FALSE(KX_Ctrl_CanAct(inB, true));
    EXPECT_TRUE(KX_Ctrl_CanAct(inB, false));
    EXPECT_TRUE(KX_Ctrl_CanAct(navi, true));
    EXPECT_TRUE(KX_Ctrl_CanAct(&windowA, true));
    EXPECT_FALSE(KX_Ctrl_CanAct(&windowB, true));
    active = nullptr;
    EXPECT_FALSE(KX_Ctrl_CanAct(navi, true));

    active = &windowA;
    EXPECT_EQ(KX_GetObjektByName("FB_Text"), nullptr);
    EXPECT_TRUE(asked.isEmpty()); // not searched
    EXPECT_EQ(KX_GetObjektByName("FA_Text"), inA);
    EXPECT_EQ(asked, "FA_Text");
}

TEST_F(ControlsGuiHelpers, MessageBoxIconsAreBuiltIn)
{
    // The question, information and exclamation icons of the message box need no file; the error
    // icon comes only from the resources folder.
    const QImage fallback = placeholder();
    for (const char *name : {"IP_32_HELP", "IP_32_INFORMATION", "IP_32_EXCLAMATION"}) {
        QImage img;
        LoadBitmapByName(img, QString::fromLatin1(name), false);
        EXPECT_FALSE(img.isNull()) << name;
        EXPECT_NE(img, fallback) << name;
    }
    QImage error;
    LoadBitmapByName(error, QStringLiteral("IP_32_CANCEL"), false);
    EXPECT_EQ(error, fallback);
}

// The cached lookups answer what the style lookups answer, also after the style was loaded again and
// after a lookup added a missing key.
TEST_F(ControlsGuiHelpers, CachedStyleLookupsFollowReloadedStylesAndAddedKeys)
{
    struct Restore
    {
        ~Restore()
        {
            KQStyle_FlushWrites();
            KQFile_SetResourcesDir(QString());
            LoadStyle("STANDARD");
        }
    } restore;
    const auto writeStyle = [&](const QString &normalColour) {
        QFile f(res + "kqstyle_classic.style");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QString("*STAND=classic_20240101_0000\nProbe*..*.StyleAktiv=J\nProbe*..*Text_Farbe=%1\n"
                        "Probe*f.*.StyleAktiv=J\nProbe*f.*Text_Farbe=009 009 009\n")
                    .arg(normalColour)
                    .toUtf8());
    };
    writeStyle("001 002 003");
    ASSERT_TRUE(LoadStyle("classic"));

    RKQCtrl_Base cached;
    cached.StyleName = "Probe";
    RKQCtrl_Base plain = cached;
    const auto same = [&](const QString &prop, const QString &def, bool noAdd) {
        const QString viaCache = KX_StyleProp(cached, prop, def, noAdd);
        EXPECT_EQ(viaCache, GetStyleProp(plain, prop, def, noAdd)) << prop.toStdString();
        return viaCache;
    };

    KX_ComputeStyleState(cached);
    ComputeStyleState(plain);
    EXPECT_EQ(cached.StyleZusatz, "..");
    EXPECT_EQ(same("Text_Farbe", "", true), "001 002 003");
    EXPECT_EQ(same("Text_Groesse", "1", true), "1");

    cached.State += tkqbs_focussed;
    plain.State += tkqbs_focussed;
    KX_ComputeStyleState(cached);
    ComputeStyleState(plain);
    EXPECT_EQ(cached.StyleZusatz, "f.");
    EXPECT_TRUE(cached.StyleAktiv);
    EXPECT_EQ(same("Text_Farbe", "", true), "009 009 009");

    // The same style name loaded again with another value.
    writeStyle("004 005 006");
    ASSERT_TRUE(LoadStyle("classic"));
    cached.State -= tkqbs_focussed;
    plain.State -= tkqbs_focussed;
    KX_ComputeStyleState(cached);
    ComputeStyleState(plain);
    EXPECT_EQ(same("Text_Farbe", "", true), "004 005 006");

    // A missing key is added once and then found, with the same answers.
    EXPECT_EQ(KX_StyleProp(cached, "Frame_Neu", "x", false), "x");
    EXPECT_TRUE(KQStyle_ActiveLines().contains("Probe*..*Frame_Neu="));
    EXPECT_EQ(same("Frame_Neu", "y", false), "y");
    EXPECT_EQ(KX_StyleInt(cached, "Text_Farbe", 7, true), GetStyleInt(plain, "Text_Farbe", 7, true));
    EXPECT_EQ(KX_StyleBool(cached, ".StyleAktiv", true), GetStyleBool(plain, ".StyleAktiv", true));
}

// A style that is active in no state ("Text" and "Basis" write ".StyleAktiv=N") keeps no state part:
// every property answers its default, through the cache as through the plain lookup, which also
// leaves the control's state part empty and not active.
TEST_F(ControlsGuiHelpers, CachedLookupOfAStyleActiveInNoStateAnswersTheDefault)
{
    ASSERT_TRUE(LoadStyle("STANDARD"));
    const struct
    {
        const char *style;
        const char *prop;
        const char *def;
        bool focussed;
    } cases[] = {{"Text", "Text_Farbe", "001 001 001", false},
                 {"Basis", "Frame_RandFarbe", "", false},
                 {"Basis", "Frame_Radius", "4", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.style);
        RKQCtrl_Base cached;
        cached.StyleName = c.style;
        if (c.focussed)
            cached.State += tkqbs_focussed;
        RKQCtrl_Base plain = cached;
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(KX_StyleProp(cached, c.prop, c.def, false), GetStyleProp(plain, c.prop, c.def, false));
            EXPECT_EQ(KX_StyleProp(cached, c.prop, c.def, false), QString::fromLatin1(c.def));
            EXPECT_EQ(cached.StyleZusatz, plain.StyleZusatz);
            EXPECT_TRUE(cached.StyleZusatz.isEmpty());
            EXPECT_EQ(cached.StyleAktiv, plain.StyleAktiv);
        }
    }
}
