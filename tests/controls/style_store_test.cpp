// Style files and lookup: built-in styles, external files, case-insensitive keys, state and default-style
// fallbacks, adding missing keys with deferred, atomic write-back.
#include "controls/ctrl_props.h"
#include "controls/style_store.h"
#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/work_folder.h"
#include "tests/controls/ctrl_test_print.h"
#include "tests/support/temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ControlsStyle : public TempHomeTest
{
protected:
    void SetUp() override
    {
        KQFile_SetResourcesDir(QString());
        LoadStyle("STANDARD");
    }
    void TearDown() override
    {
        KQStyle_FlushWrites();
        KQFile_SetResourcesDir(QString());
        LoadStyle("STANDARD");
    }

    // A resources folder for this test.
    QString useResources()
    {
        KQFile_SetResourcesDir(m_res.path() + "/");
        return m_res.path() + "/";
    }

    static QStringList readLines(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromUtf8(f.readAll());
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text.split('\n', Qt::SkipEmptyParts);
    }

    static void writeFile(const QString &path, const QString &text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xEF\xBB\xBF" + text.toUtf8());
    }

    QString value(const QString &key, bool noAdd = true)
    {
        QString v;
        GetStyleValue(v, key, noAdd);
        return v;
    }

    QTemporaryDir m_res;
};

RKQCtrl_Base control(const QString &styleName, bool focussed = false, bool hovered = false)
{
    RKQCtrl_Base c;
    c.StyleName = styleName;
    if (focussed)
        c.State += tkqbs_focussed;
    if (hovered)
        c.State += tkqbs_hovered;
    return c;
}

} // namespace

TEST_F(ControlsStyle, BuiltInFilesHoldTheirEntriesAndDifferInSevenValues)
{
    auto load = [](const QString &name, QString &stamp) {
        QFile f(":/style/kqstyle_" + name + ".style");
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        EXPECT_TRUE(data.startsWith("\xEF\xBB\xBF"));
        EXPECT_TRUE(data.contains("\r\n"));
        QHash<QString, QString> map;
        int entries = 0;
        for (QString line : QString::fromUtf8(data.mid(3)).split("\r\n", Qt::SkipEmptyParts)) {
            const QString key = line.section('=', 0, 0), val = line.section('=', 1);
            if (key == "*STAND") {
                stamp = val;
                continue;
            }
            ++entries;
            if (!map.contains(key))
                map.insert(key, val);
        }
        return std::make_pair(entries, map);
    };
    QString classicStamp, modernStamp;
    const auto [classicCount, classic] = load("classic", classicStamp);
    const auto [modernCount, modern] = load("modern", modernStamp);
    // Each with the 18 entries that draw the closed selection list as a button.
    EXPECT_EQ(classicCount, 155 + 18);
    EXPECT_EQ(modernCount, 120 + 18);
    EXPECT_EQ(classicStamp, "classic_20200601_0000");
    EXPECT_EQ(modernStamp, "modern_20190404_1223");
    QSet<QString> differing;
    for (auto it = modern.begin(); it != modern.end(); ++it)
        if (classic.contains(it.key()) && classic.value(it.key()) != it.value())
            differing.insert(it.key());
    EXPECT_EQ(
        differing,
        (QSet<QString>{"GruppeBox*..*Frame_RandFarbe", "GruppeBox_Button*..*Frame_FuellFarbe",
                       "GruppeBox_Button*..*Text_Farbe", "Navi*..*Frame_RandFarbe",
                       "Titel*..*Frame_FuellFarbe", "Titel*..*Frame_RandFarbe", "Titel*..*Text_Farbe"}));
    EXPECT_EQ(classic.value("Button*.h*Frame_FuellFarbeVerlauf"), "034 187 170");
    EXPECT_EQ(classic.value("Box_Overlayed*..*Frame_Transparenz"), "70");
    EXPECT_FALSE(modern.contains("Badge*..*Frame_FuellFarbe"));
}

TEST_F(ControlsStyle, StandardAndClassicAreTheSameSingleList)
{
    EXPECT_TRUE(LoadStyle("STANDARD"));
    EXPECT_TRUE(KQStyle_ListsShared());
    EXPECT_EQ(KQStyle_ActiveStyleName(), "classic");
    EXPECT_TRUE(LoadStyle("classic"));
    EXPECT_TRUE(KQStyle_ListsShared());
    EXPECT_TRUE(LoadStyle("modern"));
    EXPECT_FALSE(KQStyle_ListsShared());
    EXPECT_EQ(KQStyle_ActiveStyleName(), "modern");
}

TEST_F(ControlsStyle, KeysAreFoundRegardlessOfCaseAndFirstLineWins)
{
    EXPECT_EQ(value("button*..*text_farbe"), "000 000 000");
    EXPECT_EQ(value("Tooltip_Text*..*Text_Groesse"), "0.9");
}

struct LookupCase
{
    const char *style; // style in force
    const char *name;
    bool focussed, hovered;
    const char *prop;
    const char *expectedZusatz;
    const char *expected;
};

static void PrintTo(const LookupCase &c, std::ostream *os)
{
    *os << c.style << ' ' << c.name << (c.focussed ? " f" : "") << (c.hovered ? " h" : "") << ' ' << c.prop;
}

class ControlsStyleLookup : public ControlsStyle, public ::testing::WithParamInterface<LookupCase>
{
};

TEST_P(ControlsStyleLookup, StateAndFallbacks)
{
    const LookupCase c = GetParam();
    ASSERT_TRUE(LoadStyle(c.style));
    RKQCtrl_Base ctrl = control(c.name, c.focussed, c.hovered);
    ComputeStyleState(ctrl);
    EXPECT_EQ(ctrl.StyleZusatz, c.expectedZusatz);
    EXPECT_EQ(GetStyleProp(ctrl, c.prop, "DEF", true), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlsStyleLookup,
    ::testing::Values(
        // A focused button takes the focus fill and the normal text colour.
        LookupCase{"classic", "Button", true, false, "Frame_FuellFarbe", "f.", "201 245 241"},
        LookupCase{"classic", "Button", true, false, "Text_Farbe", "f.", "000 000 000"},
        LookupCase{"classic", "Button", true, true, "Frame_FuellFarbeVerlauf", "fh", "034 187 170"},
        LookupCase{"classic", "Button", false, true, "Frame_FuellFarbe", ".h", "255 255 255"},
        LookupCase{"classic", "Button", false, false, "Frame_FuellFarbe", "..", "255 255 255"},
        // Badge switches its other states off: a hovered badge shows its normal section.
        LookupCase{"classic", "Badge", true, true, "Frame_FuellFarbe", "..", "220 020 020"},
        // "Basis" is switched off: no style values at all.
        LookupCase{"classic", "Basis", false, false, "Frame_FuellFarbe", "", "DEF"},
        // A hover-only section without ".StyleAktiv" is not in force.
        LookupCase{"classic", "NaviTop_Button!", false, true, "Frame_FuellFarbe", "", "DEF"},
        // A key only the default style has comes from it.
        LookupCase{"modern", "NaviTop_Titel", false, false, "Text_Farbe", "..", "255 255 255"},
        LookupCase{"modern", "Titel", false, false, "Text_Farbe", "..", "020 110 110"},
        LookupCase{"classic", "Titel", false, false, "Text_Farbe", "..", "255 255 255"},
        LookupCase{"classic", "Eingabe", false, true, "Frame_FuellFarbe", "..", "255 255 255"}));

TEST_F(ControlsStyle, NoStyleNameAnswersDefaultAndEmptyPropThrows)
{
    RKQCtrl_Base none = control("");
    EXPECT_EQ(GetStyleProp(none, "Frame_FuellFarbe", "X", false), "X");
    RKQCtrl_Base button = control("Button");
    EXPECT_THROW(GetStyleProp(button, "", "X", false), EKQ_Exception);
}

TEST_F(ControlsStyle, BoolAndIntReaders)
{
    RKQCtrl_Base overlay = control("Box_Overlayed");
    EXPECT_EQ(GetStyleInt(overlay, "Frame_Transparenz", 0, true), 70);
    EXPECT_EQ(GetStyleInt(overlay, "Frame_FuellFarbe", -5, true), -5);  // no integer
    EXPECT_EQ(GetStyleInt(overlay, "Frame_RandAbstand", -1, true), -1); // absent
    EXPECT_TRUE(GetStyleBool(overlay, ".StyleAktiv", true));
    RKQCtrl_Base basis = control("Basis");
    EXPECT_FALSE(GetStyleBool(basis, ".StyleAktiv", true));
}

TEST_F(ControlsStyle, MissingKeyWithoutResourcesFolderStaysInMemory)
{
    EXPECT_EQ(value("Neu*..*Frame_FuellFarbe", false), "");
    EXPECT_TRUE(KQStyle_ActiveLines().contains("Neu*..*Frame_FuellFarbe="));
    EXPECT_FALSE(KQStyle_HasPendingWrites());
}

TEST_F(ControlsStyle, KeyOnlyInDefaultIsAddedToActiveStyleAndWrittenBackDeferred)
{
    const QString dir = useResources();
    ASSERT_TRUE(LoadStyle("modern"));
    EXPECT_EQ(value("NaviTop_Titel*..*Text_Farbe", false), "255 255 255");
    // Nothing touches the disk inside the lookup.
    EXPECT_FALSE(QFile::exists(dir + "kqstyle_modern.style"));
    EXPECT_TRUE(KQStyle_HasPendingWrites());

    // The event loop writes it.
    for (int i = 0; i < 10 && KQStyle_HasPendingWrites(); ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(QFile::exists(dir + "kqstyle_modern.style"));
    EXPECT_FALSE(QFile::exists(dir + "kqstyle_classic.style"));
    const QStringList lines = readLines(dir + "kqstyle_modern.style");
    EXPECT_TRUE(lines.contains("NaviTop_Titel*..*Text_Farbe=255 255 255"));
    EXPECT_TRUE(lines.contains("*STAND=*NEED_UPDATE*"));
    EXPECT_FALSE(lines.join('\n').contains('\r'));
    QStringList sorted = lines;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(lines, sorted);

    // The next load reads the written file (it is released) and no longer misses the key.
    ASSERT_TRUE(LoadStyle("modern"));
    EXPECT_TRUE(KQStyle_ActiveLines().contains("NaviTop_Titel*..*Text_Farbe=255 255 255"));
}

TEST_F(ControlsStyle, KeyMissingEverywhereIsAddedToBothStyles)
{
    const QString dir = useResources();
    ASSERT_TRUE(LoadStyle("modern"));
    EXPECT_EQ(value("Gibtsnicht*..*Text_Farbe", false), "");
    EXPECT_TRUE(KQStyle_ActiveLines().contains("Gibtsnicht*..*Text_Farbe="));
    EXPECT_TRUE(KQStyle_StandardLines().contains("Gibtsnicht*..*Text_Farbe="));
    ASSERT_TRUE(KQStyle_FlushWrites());
    EXPECT_TRUE(readLines(dir + "kqstyle_modern.style").contains("*STAND=*NEED_UPDATE*"));
    const QStringList classic = readLines(dir + "kqstyle_classic.style");
    EXPECT_TRUE(classic.contains("Gibtsnicht*..*Text_Farbe="));
    EXPECT_TRUE(classic.contains("*STAND=classic_20200601_0000"));
}

TEST_F(ControlsStyle, FrameKeysOfNormalStateAreAddedButStateKeysNever)
{
    const QString dir = useResources();
    writeFile(dir + "kqstyle_classic.style", "*STAND=classic_20240101_0000\nNurAktiv*..*.StyleAktiv=J\n");
    ASSERT_TRUE(LoadStyle("classic"));
    RKQCtrl_Base ctrl = control("NurAktiv", true, true);
    ComputeStyleState(ctrl);
    EXPECT_EQ(ctrl.StyleZusatz, "..");
    EXPECT_FALSE(ctrl.StyleAktiv);
    EXPECT_EQ(GetStyleProp(ctrl, "Frame_FuellFarbe", "", false), "");
    const QStringList lines = KQStyle_ActiveLines();
    EXPECT_TRUE(lines.contains("NurAktiv*..*Frame_FuellFarbe="));
    EXPECT_FALSE(lines.join('\n').contains("NurAktiv*fh*"));
    EXPECT_FALSE(lines.join('\n').contains("NurAktiv*.h*"));
    EXPECT_FALSE(lines.join('\n').contains("NurAktiv*f.*"));
}

TEST_F(ControlsStyle, ExternalFileTakesPrecedenceUnlessUnreleased)
{
    const QString dir = useResources();
    writeFile(dir + "kqstyle_classic.style",
              "*STAND=classic_20240101_0000\nButton*..*Text_Farbe=001 002 003\n");
    ASSERT_TRUE(LoadStyle("classic"));
    EXPECT_EQ(value("Button*..*Text_Farbe"), "001 002 003");

    writeFile(dir + "kqstyle_classic.style",
              "*STAND=classic_*NEW_ID*\r\nButton*..*Text_Farbe=001 002 003\r\n");
    ASSERT_TRUE(LoadStyle("classic"));
    EXPECT_EQ(value("Button*..*Text_Farbe"), "000 000 000");

    writeFile(dir + "kqstyle_classic.style", "*STAND=*UNKNOWN_ID*\nButton*..*Text_Farbe=001 002 003\n");
    ASSERT_TRUE(LoadStyle("classic"));
    EXPECT_EQ(value("Button*..*Text_Farbe"), "000 000 000");
}

TEST_F(ControlsStyle, AFileOverTheLimitIsPassedOverAndLogged)
{
    const QString dir = useResources();
    KQFile_SetFolder(KQFolder::Debug, dir);
    KQDebug_CreateObject();
    KQDebug_Object()->Debug_Start("style.kqlog");
    // Released files with their own colour, each filled up to the size given.
    auto writeSized = [&](const QString &name, qint64 size) {
        QFile f(dir + "kqstyle_" + name + ".style");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray head = "*STAND=" + name.toUtf8() + "_20240101_0000\nButton*..*Text_Farbe=001 002 003\nZZ=";
        f.write(head + QByteArray(size - head.size() - 1, 'x') + '\n');
    };
    auto logged = [&](const QString &name) {
        QFile f(dir + "style.kqlog");
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray b = f.readAll();
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData()), b.size() / 2)
            .contains("Style-Datei ist zu groß (mehr als 2097152 Bytes): " + dir + "kqstyle_" + name + ".style");
    };
    writeSized("classic", KQ_STYLE_FILE_MAX_BYTES);
    ASSERT_TRUE(LoadStyle("classic"));
    EXPECT_EQ(value("Button*..*Text_Farbe"), "001 002 003");
    EXPECT_FALSE(logged("classic"));
    // One byte more: the built-in style is used instead.
    writeSized("classic", KQ_STYLE_FILE_MAX_BYTES + 1);
    ASSERT_TRUE(LoadStyle("classic"));
    EXPECT_EQ(value("Button*..*Text_Farbe"), "000 000 000");
    EXPECT_TRUE(logged("classic"));
    writeSized("modern", 60 * 1024 * 1024);
    ASSERT_TRUE(LoadStyle("modern"));
    EXPECT_EQ(value("Titel*..*Text_Farbe"), "020 110 110");
    EXPECT_TRUE(logged("modern"));
    // A style with nothing built in: the load fails and the style in force stays.
    writeSized("riesig", KQ_STYLE_FILE_MAX_BYTES + 1);
    EXPECT_FALSE(LoadStyle("riesig"));
    EXPECT_EQ(KQStyle_ActiveStyleName(), "modern");
    EXPECT_TRUE(logged("riesig"));
    KQDebug_FreeObject();
    KQFile_ResetFolders();
    QFile::remove(dir + "kqstyle_classic.style");
}

TEST_F(ControlsStyle, UnknownOrUnsafeStyleNameKeepsPreviousStyle)
{
    const QString dir = useResources();
    ASSERT_TRUE(LoadStyle("modern"));
    EXPECT_FALSE(LoadStyle("gibtsnicht"));
    EXPECT_EQ(KQStyle_ActiveStyleName(), "modern");
    QDir(dir).mkpath("sub");
    writeFile(dir + "sub/kqstyle_x.style", "*STAND=x_1\nButton*..*Text_Farbe=9 9 9\n");
    EXPECT_FALSE(LoadStyle("../sub/kqstyle_x"));
    EXPECT_FALSE(LoadStyle("a/b"));
    EXPECT_EQ(KQStyle_ActiveStyleName(), "modern");
    EXPECT_EQ(value("Titel*..*Text_Farbe"), "020 110 110");
}

TEST_F(ControlsStyle, FailedWriteKeepsTheAnswer)
{
    KQFile_SetResourcesDir(m_res.path() + "/fehlt/");
    EXPECT_EQ(value("NaviTop_Titel*..*Text_Farbe", false), "255 255 255");
    ASSERT_TRUE(LoadStyle("modern"));
    EXPECT_EQ(value("NaviTop_Titel*..*Text_Farbe", false), "255 255 255");
    EXPECT_FALSE(KQStyle_FlushWrites());
    EXPECT_EQ(value("NaviTop_Titel*..*Text_Farbe"), "255 255 255");
}

TEST_F(ControlsStyle, FreeStylesEmptiesBothLists)
{
    FreeStyles();
    EXPECT_TRUE(KQStyle_ActiveLines().isEmpty());
    EXPECT_EQ(value("Button*..*Text_Farbe"), "");
    ASSERT_TRUE(LoadStyle("STANDARD"));
    EXPECT_EQ(value("Button*..*Text_Farbe"), "000 000 000");
}
