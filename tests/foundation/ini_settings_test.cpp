#include "foundation/ini_settings.h"
#include "foundation/main_hooks.h"
#include "tests/foundation/work_folder_fixture.h"
#include "tests/support/debug_capture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using FoundationIniSettings = WorkTreeTest;

TEST_F(FoundationIniSettings, AMissingKeyIsWrittenBackWithItsDefault)
{
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Design"), QStringLiteral("Style"),
                          QStringLiteral("STANDARD")),
              QStringLiteral("STANDARD"));
    EXPECT_EQ(readFile(m_work + "vorlak.ini"), QByteArray("[Design]\nStyle=STANDARD\n"));

    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Verbindung"), QStringLiteral("DNS"),
                          QStringLiteral("J")),
              QStringLiteral("J"));
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Design"), QStringLiteral("Farbe"),
                          QStringLiteral("rot")),
              QStringLiteral("rot"));
    EXPECT_EQ(readFile(m_work + "vorlak.ini"),
              QByteArray("[Design]\nStyle=STANDARD\nFarbe=rot\n\n[Verbindung]\nDNS=J\n"));
    // Once written, the stored value wins over another default.
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("design"), QStringLiteral("STYLE"),
                          QStringLiteral("other")),
              QStringLiteral("STANDARD"));
}

TEST_F(FoundationIniSettings, TheDebugSectionIsNotWrittenBack)
{
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Debug"), QStringLiteral("StartUpFile"),
                          QStringLiteral("x")),
              QStringLiteral("x"));
    EXPECT_FALSE(QFile::exists(m_work + "vorlak.ini"));
}

TEST_F(FoundationIniSettings, ValuesAreCutAtTheCommentMarkAndTrimmed)
{
    writeFile(m_work + "vorlak.ini", "[Design]\nStyle=  STANDARD ** comment\nLeer=** only a comment\n"
                                     "Stern=a**b\n");
    struct Row
    {
        const char *key, *expected;
    };
    for (const Row &row : {Row{"Style", "STANDARD"}, Row{"Leer", ""}, Row{"Stern", "a**b"}}) {
        EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Design"), QLatin1String(row.key),
                              QStringLiteral("def")),
                  QLatin1String(row.expected))
            << row.key;
    }
    // A default is cut the same way.
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Debug"), QStringLiteral("Neu"),
                          QStringLiteral(" wert ** note")),
              QStringLiteral("wert"));
}

TEST_F(FoundationIniSettings, OtherLinesOfTheFileStayAsTheyWere)
{
    const QByteArray original = "; settings of this machine\r\n"
                                "[Verbindung]\r\n"
                                "# the resolver\r\n"
                                "DNS = N\r\n"
                                "\r\n"
                                "[Fremd]\r\n"
                                "Wert=\\n keeps % \"its\" text\r\n";
    writeFile(m_work + "vorlak.ini", original);
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Verbindung"), QStringLiteral("DNS"),
                          QStringLiteral("J")),
              QStringLiteral("N"));
    EXPECT_EQ(readFile(m_work + "vorlak.ini"), original);

    EXPECT_TRUE(IniFileWrite(QStringLiteral("vorlak"), QStringLiteral("Verbindung"), QStringLiteral("IPv6"),
                             QStringLiteral("N")));
    EXPECT_EQ(readFile(m_work + "vorlak.ini"), QByteArray("; settings of this machine\r\n"
                                                          "[Verbindung]\r\n"
                                                          "# the resolver\r\n"
                                                          "DNS = N\r\n"
                                                          "IPv6=N\r\n"
                                                          "\r\n"
                                                          "[Fremd]\r\n"
                                                          "Wert=\\n keeps % \"its\" text\r\n"));
    EXPECT_TRUE(IniFileWrite(QStringLiteral("vorlak"), QStringLiteral("Verbindung"), QStringLiteral("DNS"),
                             QStringLiteral("J")));
    EXPECT_TRUE(readFile(m_work + "vorlak.ini").contains("\r\nDNS=J\r\n"));
}

// The settings may hold the store key: the file is the owner's alone, also after every rewrite, even
// when someone opened it up in between.
TEST_F(FoundationIniSettings, TheFileIsReadableByItsOwnerOnly)
{
    const QString path = m_work + "vorlak.ini";
    const auto mode = [&] {
        struct stat st
        {
        };
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        return st.st_mode & 07777;
    };
    const mode_t oldMask = ::umask(0);
    EXPECT_TRUE(IniFileWrite(QStringLiteral("vorlak"), QStringLiteral("A"), QStringLiteral("B"),
                             QStringLiteral("1")));
    EXPECT_EQ(mode(), 0600u);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    // A read that documents a missing key rewrites the file as well.
    EXPECT_EQ(
        IniFileRead(QStringLiteral("vorlak"), QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("2")),
        QStringLiteral("2"));
    EXPECT_EQ(mode(), 0600u);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    EXPECT_TRUE(IniFileWrite(QStringLiteral("vorlak"), QStringLiteral("A"), QStringLiteral("B"),
                             QStringLiteral("3")));
    EXPECT_EQ(mode(), 0600u);
    ::umask(oldMask);
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("A"), QStringLiteral("B"), QString()),
              QStringLiteral("3"));
}

TEST_F(FoundationIniSettings, TextIsKeptInTheFilesEncoding)
{
    EXPECT_TRUE(IniFileWrite(QStringLiteral("utf"), QStringLiteral("S"), QStringLiteral("K"),
                             QStringLiteral("Grüße €")));
    EXPECT_EQ(readFile(m_work + "utf.ini"), QByteArray("[S]\nK=Gr\xC3\xBC\xC3\x9F"
                                                       "e \xE2\x82\xAC\n"));
    EXPECT_EQ(IniFileRead(QStringLiteral("utf"), QStringLiteral("S"), QStringLiteral("K"), QString()),
              QStringLiteral("Grüße €"));

    // A file an editor saved in Latin-1 is read as Latin-1 and stays Latin-1.
    writeFile(m_work + "latin.ini", "[S]\nK=Gr\xFC\xDF"
                                    "e\n");
    EXPECT_EQ(IniFileRead(QStringLiteral("latin"), QStringLiteral("S"), QStringLiteral("K"), QString()),
              QStringLiteral("Grüße"));
    EXPECT_TRUE(
        IniFileWrite(QStringLiteral("latin"), QStringLiteral("S"), QStringLiteral("L"), QStringLiteral("ä")));
    EXPECT_EQ(readFile(m_work + "latin.ini"), QByteArray("[S]\nK=Gr\xFC\xDF"
                                                         "e\nL=\xE4\n"));
}

TEST_F(FoundationIniSettings, EmptyValuesInDebugDeleteTheKey)
{
    ASSERT_TRUE(IniFileWrite(QStringLiteral("vorlak"), QStringLiteral("Debug"), QStringLiteral("StartUpFile"),
                             QStringLiteral("log1")));
    ASSERT_TRUE(IniFileWrite(QStringLiteral("vorlak"), QStringLiteral("Design"), QStringLiteral("Style"),
                             QStringLiteral("modern")));
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Debug"), QStringLiteral("StartUpFile"),
                          QString()),
              QStringLiteral("log1"));

    EXPECT_TRUE(IniFileWrite(QStringLiteral("vorlak"), QStringLiteral("Debug"), QStringLiteral("StartUpFile"),
                             QString()));
    EXPECT_TRUE(
        IniFileWrite(QStringLiteral("vorlak"), QStringLiteral("Design"), QStringLiteral("Style"), QString()));
    EXPECT_EQ(readFile(m_work + "vorlak.ini"), QByteArray("[Debug]\n\n[Design]\nStyle=\n"));
}

TEST_F(FoundationIniSettings, MissingArgumentsGiveTheDefaultOrFalse)
{
    struct Row
    {
        const char *file, *section, *key;
    };
    for (const Row &row : {Row{"", "S", "K"}, Row{"vorlak", "", "K"}, Row{"vorlak", "S", ""},
                           Row{"vorlak", "S", "a=b"}, Row{"vorlak", "S]", "K"}}) {
        EXPECT_EQ(IniFileRead(QLatin1String(row.file), QLatin1String(row.section), QLatin1String(row.key),
                              QStringLiteral("def ** x")),
                  QStringLiteral("def"));
        EXPECT_FALSE(IniFileWrite(QLatin1String(row.file), QLatin1String(row.section), QLatin1String(row.key),
                                  QStringLiteral("v")));
    }
    EXPECT_FALSE(QFile::exists(m_work + "vorlak.ini"));
}

TEST_F(FoundationIniSettings, FolderRule)
{
    EXPECT_EQ(KQIni_FilePath(QStringLiteral("vorlak"), 0), m_work + "vorlak.ini");
    EXPECT_EQ(KQIni_FilePath(QStringLiteral("vorlak"), 1), m_work + "vorlak.ini");
    EXPECT_EQ(KQIni_FilePath(QStringLiteral("vorlak"), 2), KQFile_ProgramDir() + "vorlak.ini");
    EXPECT_EQ(KQIni_FilePath(QStringLiteral("client.INI"), 0), m_work + "client.INI");

    // A file name with a folder uses that folder, also in the central mode.
    const QString folder = m_work + QStringLiteral("Daten/");
    EXPECT_EQ(
        IniFileRead(folder + "TCPClient", QStringLiteral("Srv"), QStringLiteral("LastCluster"), QString(), 2),
        QString());
    EXPECT_EQ(readFile(folder + "TCPClient.ini"), QByteArray("[Srv]\nLastCluster=\n"));

    // With neither the work folder nor the program folder known there is no INI file.
    KQFile_ResetFolders();
    EXPECT_TRUE(KQIni_FilePath(QStringLiteral("vorlak"), 0).isEmpty());
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Design"), QStringLiteral("Style"),
                          QStringLiteral("STANDARD")),
              QStringLiteral("STANDARD"));
    EXPECT_FALSE(IniFileWrite(QStringLiteral("vorlak"), QStringLiteral("Design"), QStringLiteral("Style"),
                              QStringLiteral("x")));
}

TEST_F(FoundationIniSettings, ServerValuesLoseTheirLineBreaks)
{
    const QString value
        = QStringLiteral("J\n[Evil]\r\nx=1") + QChar(0x8A) + QStringLiteral("y") + QChar(0x2028);
    EXPECT_TRUE(
        IniFileWrite(QStringLiteral("vorlak"), QStringLiteral("Verbindung"), QStringLiteral("DNS"), value));
    EXPECT_EQ(readFile(m_work + "vorlak.ini"), QByteArray("[Verbindung]\nDNS=J[Evil]x=1y\n"));
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Evil"), QStringLiteral("x"),
                          QStringLiteral("0")),
              QStringLiteral("0"));
    EXPECT_EQ(
        IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Verbindung"), QStringLiteral("DNS"), QString()),
        QStringLiteral("J[Evil]x=1y"));
}

TEST_F(FoundationIniSettings, ConcurrentReadersAndWritersLoseNothing)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 20; ++i) {
                const QString key = QStringLiteral("K%1_%2").arg(t).arg(i);
                if (i % 2)
                    IniFileWrite(QStringLiteral("vorlak"), QStringLiteral("Last"), key, QString::number(i));
                else
                    IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Last"), key, QString::number(i));
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t) {
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Last"),
                                  QStringLiteral("K%1_%2").arg(t).arg(i), QStringLiteral("missing"), 0),
                      QString::number(i));
        }
    }
}

// Replaces the file the way an editor saving a copy does (a new file renamed over the old one).
void replaceFile(const QString &path, const QByteArray &data)
{
    QFile f(path + QStringLiteral(".new"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    ASSERT_EQ(::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()), 0);
}

TEST_F(FoundationIniSettings, ReadOnceWhileUnchangedAndWrittenOnlyWhenAValueChanges)
{
    writeFile(m_work + "vorlak.ini", "[Verbindung]\nDNS=J\n\n[Design]\nStyle=STANDARD\n");
    KQIni_ResetIoCounts();
    const auto read = [](const char *section, const char *key, const char *def) {
        return IniFileRead(QStringLiteral("vorlak"), QString::fromLatin1(section), QString::fromLatin1(key),
                           QString::fromLatin1(def));
    };
    const auto write = [](const char *section, const char *key, const QString &value) {
        return IniFileWrite(QStringLiteral("vorlak"), QString::fromLatin1(section), QString::fromLatin1(key),
                            value);
    };
    // A start-up's worth of settings: the same keys asked for again and again, two of them missing.
    for (int round = 0; round < 10; ++round) {
        EXPECT_EQ(read("Verbindung", "DNS", "J"), QStringLiteral("J"));
        EXPECT_EQ(read("Design", "Style", "X"), QStringLiteral("STANDARD"));
        EXPECT_EQ(read("Verbindung", "IPv6", "N"), QStringLiteral("N"));
        EXPECT_EQ(read("Design", "Farbe", "rot"), QStringLiteral("rot"));
        EXPECT_EQ(read("Debug", "Trace", "0"), QStringLiteral("0")); // never written back
    }
    EXPECT_EQ(KQIni_IoCounts().reads, 1);
    EXPECT_EQ(KQIni_IoCounts().writes, 2); // the two missing keys, once each

    // The same value again writes nothing; a changed value writes once and is read back from memory.
    EXPECT_TRUE(write("Verbindung", "DNS", QStringLiteral("J")));
    EXPECT_TRUE(write("Design", "Farbe", QStringLiteral("rot")));
    EXPECT_TRUE(write("Debug", "Trace", QString())); // removing a key that is not there
    EXPECT_EQ(KQIni_IoCounts().writes, 2);
    EXPECT_TRUE(write("Design", "Farbe", QStringLiteral("blau")));
    EXPECT_TRUE(write("Design", "Farbe", QStringLiteral("blau")));
    EXPECT_EQ(KQIni_IoCounts().writes, 3);
    EXPECT_EQ(read("Design", "Farbe", "rot"), QStringLiteral("blau"));
    EXPECT_EQ(KQIni_IoCounts().reads, 1);
    EXPECT_EQ(readFile(m_work + "vorlak.ini"),
              QByteArray("[Verbindung]\nDNS=J\nIPv6=N\n\n[Design]\nStyle=STANDARD\nFarbe=blau\n"));
}

TEST_F(FoundationIniSettings, AnOutsideChangeToTheFileIsSeen)
{
    const QString path = m_work + "vorlak.ini";
    const auto dns = [] {
        return IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Verbindung"), QStringLiteral("DNS"),
                           QStringLiteral("J"));
    };
    writeFile(path, "[Verbindung]\nDNS=J\n");
    EXPECT_EQ(dns(), QStringLiteral("J"));
    KQIni_ResetIoCounts();

    // Edited in place, and saved as a copy of the same size.
    writeFile(path, "[Verbindung]\nDNS=NEIN\n");
    EXPECT_EQ(dns(), QStringLiteral("NEIN"));
    replaceFile(path, "[Verbindung]\nDNS=JEIN\n");
    EXPECT_EQ(dns(), QStringLiteral("JEIN"));
    EXPECT_EQ(dns(), QStringLiteral("JEIN"));
    EXPECT_EQ(KQIni_IoCounts().reads, 2);

    // An outside edit after the program's own write wins over what the program remembers.
    EXPECT_TRUE(IniFileWrite(QStringLiteral("vorlak"), QStringLiteral("Verbindung"), QStringLiteral("DNS"),
                             QStringLiteral("N")));
    replaceFile(path, "[Verbindung]\nDNS=J\nIPv6=J\n");
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Verbindung"), QStringLiteral("IPv6"),
                          QStringLiteral("N")),
              QStringLiteral("J"));
    EXPECT_EQ(dns(), QStringLiteral("J"));

    // A deleted file is created anew with the asked-for default.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(dns(), QStringLiteral("J"));
    EXPECT_EQ(readFile(path), QByteArray("[Verbindung]\nDNS=J\n"));
}

TEST_F(FoundationIniSettings, CollectedDefaultsAreWrittenInOneGo)
{
    const QString path = m_work + "vorlak.ini";
    writeFile(path, "[Verbindung]\nDNS=J\n");
    const auto read = [](const char *section, const char *key, const char *def) {
        return IniFileRead(QStringLiteral("vorlak"), QString::fromLatin1(section), QString::fromLatin1(key),
                           QString::fromLatin1(def));
    };
    KQIni_ResetIoCounts();
    KQIni_CollectDefaults(true);
    EXPECT_EQ(read("Design", "Style", "STANDARD"), QStringLiteral("STANDARD"));
    EXPECT_EQ(read("Verbindung", "IPv6", "J"), QStringLiteral("J"));
    EXPECT_EQ(read("Debug", "StartUpFile", "x"), QStringLiteral("x")); // never written back
    // Reads see a collected default at once, and a later default does not replace it.
    EXPECT_EQ(read("Design", "Style", "OTHER"), QStringLiteral("STANDARD"));
    EXPECT_EQ(KQIni_IoCounts().writes, 0);
    EXPECT_EQ(readFile(path), QByteArray("[Verbindung]\nDNS=J\n"));

    KQIni_CollectDefaults(false);
    EXPECT_EQ(KQIni_IoCounts().writes, 1);
    EXPECT_EQ(KQIni_IoCounts().reads, 1);
    EXPECT_EQ(readFile(path), QByteArray("[Verbindung]\nDNS=J\nIPv6=J\n\n[Design]\nStyle=STANDARD\n"));
    // Nothing left to write: ending again writes nothing.
    KQIni_CollectDefaults(false);
    EXPECT_EQ(KQIni_IoCounts().writes, 1);
}

TEST_F(FoundationIniSettings, AValueWrittenWhileCollectingTakesTheDefaultsAlong)
{
    const QString path = m_work + "vorlak.ini";
    KQIni_ResetIoCounts();
    KQIni_CollectDefaults(true);
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Design"), QStringLiteral("Style"),
                          QStringLiteral("STANDARD")),
              QStringLiteral("STANDARD"));
    // A real value (the store key, say) is written at once, and with it what was collected so far.
    EXPECT_TRUE(IniFileWrite(QStringLiteral("vorlak"), QStringLiteral("Datenbank"), QStringLiteral("Key"),
                             QStringLiteral("abc")));
    EXPECT_EQ(KQIni_IoCounts().writes, 1);
    EXPECT_EQ(readFile(path), QByteArray("[Design]\nStyle=STANDARD\n\n[Datenbank]\nKey=abc\n"));
    KQIni_CollectDefaults(false);
    EXPECT_EQ(KQIni_IoCounts().writes, 1);
}

TEST_F(FoundationIniSettings, AnOutsideEditWhileCollectingIsKeptAndTheDefaultsAdded)
{
    const QString path = m_work + "vorlak.ini";
    writeFile(path, "[Verbindung]\nDNS=J\n");
    KQIni_CollectDefaults(true);
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Design"), QStringLiteral("Style"),
                          QStringLiteral("STANDARD")),
              QStringLiteral("STANDARD"));
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Verbindung"), QStringLiteral("IPv6"),
                          QStringLiteral("J")),
              QStringLiteral("J"));
    // A person sets one of the collected keys meanwhile: that value stays, the other default is added.
    replaceFile(path, "[Verbindung]\nDNS=N\nIPv6=N\n");
    KQIni_CollectDefaults(false);
    EXPECT_EQ(readFile(path), QByteArray("[Verbindung]\nDNS=N\nIPv6=N\n\n[Design]\nStyle=STANDARD\n"));
}

// The bounds of the settings file, with their refusals seen in the debug log.
class FoundationIniBounds : public WorkTreeTest
{
protected:
    void SetUp() override
    {
        WorkTreeTest::SetUp();
        KQMain_Hooks().beenden = [] { return false; };
        ASSERT_TRUE(m_log.start());
    }
    void TearDown() override
    {
        if (KQDebug_Object()) {
            QString ignored;
            m_log.finish(&ignored);
        }
        KQMain_Hooks().beenden = {};
        WorkTreeTest::TearDown();
    }
    QString logText()
    {
        QString all;
        EXPECT_TRUE(m_log.finish(&all));
        return all;
    }
    static QString read(const char *section, const char *key, const QString &def = QStringLiteral("def"))
    {
        return IniFileRead(QStringLiteral("vorlak"), QLatin1String(section), QLatin1String(key), def);
    }
    static bool write(const char *section, const char *key, const QString &value)
    {
        return IniFileWrite(QStringLiteral("vorlak"), QLatin1String(section), QLatin1String(key), value);
    }
    // A settings file of exactly size bytes: a host, then comment lines of a real length that fill it up.
    static QByteArray fileOfSize(qint64 size)
    {
        QByteArray data("[Installation]\nHost=server\n");
        while (data.size() < size) {
            const qint64 room = size - data.size();
            const qint64 line = room > 1100 ? 1000 : room;
            data += room == 1 ? QByteArray("\n") : ';' + QByteArray(line - 2, 'p') + '\n';
        }
        return data;
    }

    KQDebugCapture m_log;
};

TEST_F(FoundationIniBounds, AValuePastTheBoundIsNeitherReadNorWritten)
{
    const QString path = m_work + "vorlak.ini";
    const QByteArray atBound(KQINI_MAX_VALUE_CHARS, 'y');
    const QByteArray file = "[Debug]\nStartUpOptions=" + QByteArray(KQINI_MAX_VALUE_CHARS + 1, 'x')
                            + "\nStartUpFile=keep.kqlog\n\n[Design]\nStyle=" + atBound + "\n";
    writeFile(path, file);

    // Read: the value past the bound gives the default and the file stays; the rest reads as stored.
    EXPECT_EQ(read("Debug", "StartUpOptions"), QStringLiteral("def"));
    EXPECT_EQ(read("Debug", "StartUpFile"), QStringLiteral("keep.kqlog"));
    EXPECT_EQ(read("Design", "Style"), QString::fromLatin1(atBound));
    EXPECT_EQ(readFile(path), file);

    // Write: one character past the bound is refused (line breaks do not count), the bound is taken.
    const QString tooLong = QString(KQINI_MAX_VALUE_CHARS, QLatin1Char('z')) + QStringLiteral("z\n");
    EXPECT_FALSE(write("Design", "Farbe", tooLong));
    EXPECT_EQ(readFile(path), file);
    EXPECT_TRUE(write("Design", "Farbe", tooLong.left(int(KQINI_MAX_VALUE_CHARS)) + QStringLiteral("\n")));
    EXPECT_EQ(read("Design", "Farbe"), QString(KQINI_MAX_VALUE_CHARS, QLatin1Char('z')));
    // A value past the bound may be replaced by one within it.
    EXPECT_TRUE(write("Debug", "StartUpOptions", QStringLiteral("TCP;")));
    EXPECT_EQ(read("Debug", "StartUpOptions"), QStringLiteral("TCP;"));
    EXPECT_FALSE(readFile(path).contains("xxx"));

    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("Einstellungswert ist zu lang (mehr als %1 Zeichen): [Debug] "
                                            "StartUpOptions")
                                 .arg(KQINI_MAX_VALUE_CHARS)))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[Design] Farbe")));
}

TEST_F(FoundationIniBounds, AFilePastTheBoundIsNeitherReadNorRewritten)
{
    const QString path = m_work + "vorlak.ini";
    struct Row
    {
        qint64 size;
        bool readable;
    };
    for (const Row &row : {Row{KQINI_MAX_FILE_BYTES + 1, false}, Row{KQINI_MAX_FILE_BYTES, true}}) {
        SCOPED_TRACE(row.size);
        const QByteArray file = fileOfSize(row.size);
        ASSERT_EQ(file.size(), row.size);
        writeFile(path, file);
        KQIni_ResetIoCounts();
        EXPECT_EQ(read("Installation", "Host"),
                  row.readable ? QStringLiteral("server") : QStringLiteral("def"));
        if (!row.readable) {
            // Read once up to the bound, then not again; no default written back, no value written: the
            // file stays as it is.
            EXPECT_EQ(KQIni_IoCounts().reads, 1);
            EXPECT_EQ(read("Design", "Style", QStringLiteral("STANDARD")), QStringLiteral("STANDARD"));
            EXPECT_FALSE(write("Installation", "Host", QStringLiteral("other")));
            EXPECT_EQ(readFile(path), file);
            EXPECT_EQ(KQIni_IoCounts().reads, 1);
        }
    }
    const QString log = logText();
    EXPECT_TRUE(log.contains(
        QStringLiteral("Einstellungsdatei ist zu groß (mehr als %1 Bytes): ").arg(KQINI_MAX_FILE_BYTES)
        + path))
        << log.right(2000).toStdString();
}

// A file that an earlier version filled with a server text past every bound still gives its other
// settings at once, and is written back without that line, so the next start reads a small file.
TEST_F(FoundationIniBounds, ALinePastEveryBoundIsPassedOverAndTheFileWrittenBackWithoutIt)
{
    const QString path = m_work + "vorlak.ini";
    const QByteArray withinLine(KQINI_MAX_LINE_BYTES - 40, 'w');
    const QByteArray file = "[Installation]\nHost=server\n\n[Debug]\nStartUpOptions="
                            + QByteArray(3 * KQINI_MAX_FILE_BYTES, 'x') + "\nStartUpFile=keep.kqlog\n;"
                            + QByteArray(KQINI_MAX_LINE_BYTES, ';') + "\nNote=" + withinLine
                            + "\n\n[Datenbank]\nPasswort=key";
    writeFile(path, file);

    EXPECT_EQ(read("Installation", "Host"), QStringLiteral("server"));
    EXPECT_EQ(read("Debug", "StartUpFile"), QStringLiteral("keep.kqlog"));
    EXPECT_EQ(read("Datenbank", "Passwort"), QStringLiteral("key"));
    // The long line is gone, not read as empty; a line within the line bound stays, its value refused.
    EXPECT_EQ(read("Debug", "StartUpOptions"), QStringLiteral("def"));
    EXPECT_EQ(read("Debug", "Note"), QStringLiteral("def"));
    EXPECT_EQ(readFile(path), "[Installation]\nHost=server\n\n[Debug]\nStartUpFile=keep.kqlog\nNote="
                                  + withinLine + "\n\n[Datenbank]\nPasswort=key\n");
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_TRUE(logText().contains(QStringLiteral("Einstellungsdatei: 2 überlange Zeilen übergangen "
                                                  "(mehr als %1 Bytes): ")
                                       .arg(KQINI_MAX_LINE_BYTES)
                                   + path));
}

// A write that would take the file past the bound is refused: the next start would not read it.
TEST_F(FoundationIniBounds, AWriteThatWouldTakeTheFilePastTheBoundIsRefused)
{
    const QString path = m_work + "vorlak.ini";
    const QByteArray file = fileOfSize(KQINI_MAX_FILE_BYTES - 10);
    writeFile(path, file);
    EXPECT_EQ(read("Installation", "Host"), QStringLiteral("server"));
    EXPECT_FALSE(write("Installation", "Cluster1", QString(20, QLatin1Char('c'))));
    EXPECT_EQ(readFile(path), file);
    // A missing key's default is not written back either, and the read still answers it.
    EXPECT_EQ(read("Design", "Style", QStringLiteral("STANDARD")), QStringLiteral("STANDARD"));
    EXPECT_EQ(readFile(path), file);
    EXPECT_TRUE(write("Installation", "Host", QStringLiteral("s2")));
    EXPECT_EQ(read("Installation", "Host"), QStringLiteral("s2"));
    EXPECT_TRUE(logText().contains(QStringLiteral("Einstellungsdatei ist zu groß")));
}

// A start in one process: the file is read again as at the next start (an editor's save of the same
// bytes) and a missing key's default makes the client write it back.
QByteArray startOnce(const QString &path, const char *missingKey)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    const QByteArray before = f.readAll();
    f.close();
    replaceFile(path, before);
    IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Installation"), QLatin1String(missingKey),
                QStringLiteral("d"));
    QFile after(path);
    return after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray("<missing>");
}

// The line bound counts a line's bytes without its line end, as the rewrite keeps them: a line kept
// at the first start is still there after the second; one past the bound is gone after the first.
TEST_F(FoundationIniBounds, ALineKeptOnceStaysKeptAcrossRewrites)
{
    const QString path = m_work + "vorlak.ini";
    const QByteArray atBound = ';' + QByteArray(KQINI_MAX_LINE_BYTES - 1, 'c');
    const QByteArray pastBound = atBound + 'c';
    struct Row
    {
        const char *name;
        QByteArray file;
        QByteArray line;
        bool kept;
    } rows[] = {
        {"last line without a line end", "[Installation]\nHost=server\n" + atBound, atBound, true},
        {"LF line in a CRLF file", "[Installation]\r\nHost=server\r\n" + atBound + "\n", atBound, true},
        {"CRLF line in a CRLF file", "[Installation]\r\nHost=server\r\n" + atBound + "\r\n", atBound, true},
        {"first line after a byte order mark",
         "\xEF\xBB\xBF" + atBound.mid(3) + "\n[Installation]\nHost=server", atBound.mid(3), true},
        {"one past, last line", "[Installation]\nHost=server\n" + pastBound, pastBound, false},
        {"one past, CRLF line", "[Installation]\r\nHost=server\r\n" + pastBound + "\r\n", pastBound, false},
        {"one past, LF line with its CR", "[Installation]\nHost=server\n" + pastBound + "\r\n", pastBound,
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(path, row.file);
        const QByteArray first = startOnce(path, "First");
        EXPECT_EQ(first.contains(row.line), row.kept);
        EXPECT_TRUE(first.contains("First=d"));
        const QByteArray second = startOnce(path, "Second");
        EXPECT_EQ(second.contains(row.line), row.kept);
        EXPECT_TRUE(second.contains("First=d\nSecond=d") || second.contains("First=d\r\nSecond=d"));
        EXPECT_EQ(read("Installation", "Host"), QStringLiteral("server"));
        QFile::remove(path);
    }
}

// The file bound counts the kept lines as the rewrite writes them (each with the file's line end): a
// file that is read can always be written back without its long lines, and is read again after that.
TEST_F(FoundationIniBounds, TheFileBoundCountsTheKeptLinesAsTheRewriteWritesThem)
{
    const QString path = m_work + "vorlak.ini";
    const QByteArray longLine = ';' + QByteArray(KQINI_MAX_LINE_BYTES + 100, 'L') + '\n';
    struct Row
    {
        const char *name;
        QByteArray kept; // the lines that are not past the line bound
        bool longFirst;  // the long line before them, else after them
        bool readable;
    } rows[] = {
        // The rewrite adds the last line's line end.
        {"1 MiB without a final line end", fileOfSize(KQINI_MAX_FILE_BYTES - 1) + ';', true, false},
        {"1 MiB less one without a final line end", fileOfSize(KQINI_MAX_FILE_BYTES - 2) + ';', true, true},
        {"1 MiB with a final line end", fileOfSize(KQINI_MAX_FILE_BYTES), false, true},
        {"1 MiB and one with a final line end", fileOfSize(KQINI_MAX_FILE_BYTES + 1), false, false},
        // LF lines in a file that has a CRLF line are written back with CRLF.
        {"LF lines that CRLF takes past the bound",
         "[Installation]\r\nHost=server\r\n" + fileOfSize(KQINI_MAX_FILE_BYTES - 500).mid(27), false, false},
        {"LF lines that CRLF keeps within the bound",
         "[Installation]\r\nHost=server\r\n"
             + fileOfSize(KQINI_MAX_FILE_BYTES - 500).mid(27).left(900 * 1000),
         false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray file = row.longFirst ? longLine + row.kept : row.kept + longLine;
        writeFile(path, file);
        EXPECT_EQ(read("Installation", "Host"),
                  row.readable ? QStringLiteral("server") : QStringLiteral("def"));
        const QByteArray after = readFile(path);
        if (!row.readable) {
            EXPECT_EQ(after, file);
        } else {
            // Written back without the long line, within the bound, and read as it is at the next start.
            EXPECT_FALSE(after.contains(longLine.left(1000)));
            EXPECT_LE(after.size(), KQINI_MAX_FILE_BYTES);
            EXPECT_EQ(startOnce(path, "Host"), after);
            EXPECT_EQ(read("Installation", "Host"), QStringLiteral("server"));
        }
        QFile::remove(path);
    }
    EXPECT_TRUE(logText().contains(QStringLiteral("Einstellungsdatei ist zu groß")));
}

// A default written back for a missing key is held to the bound of a value; the read still answers it.
TEST_F(FoundationIniBounds, ADefaultPastTheValueBoundIsNotWrittenBack)
{
    const QString path = m_work + "vorlak.ini";
    writeFile(path, "[Installation]\nHost=server\n");
    const QString atBound(KQINI_MAX_VALUE_CHARS, QLatin1Char('a'));
    const QString pastBound = atBound + QLatin1Char('a');
    EXPECT_EQ(read("Design", "Past", pastBound), pastBound);
    EXPECT_EQ(readFile(path), "[Installation]\nHost=server\n");
    KQIni_CollectDefaults(true);
    EXPECT_EQ(read("Design", "Collected", pastBound), pastBound);
    KQIni_CollectDefaults(false);
    EXPECT_EQ(readFile(path), "[Installation]\nHost=server\n");
    EXPECT_EQ(read("Design", "At", atBound), atBound);
    EXPECT_EQ(readFile(path), "[Installation]\nHost=server\n\n[Design]\nAt=" + atBound.toLatin1() + "\n");
    const QString log = logText();
    EXPECT_TRUE(
        log.contains(QStringLiteral("(mehr als %1 Zeichen): [Design] Past").arg(KQINI_MAX_VALUE_CHARS)));
    EXPECT_TRUE(
        log.contains(QStringLiteral("(mehr als %1 Zeichen): [Design] Collected").arg(KQINI_MAX_VALUE_CHARS)));
}

// A write that would make a line past the line bound is refused: the next start would pass it over.
TEST_F(FoundationIniBounds, AWriteThatWouldMakeALinePastTheLineBoundIsRefused)
{
    const QString path = m_work + "vorlak.ini";
    const QByteArray key(KQINI_MAX_LINE_BYTES - 100, 'k');
    const QByteArray file = "[Installation]\nHost=server\n" + key + "=1\n";
    writeFile(path, file);
    const QString keyText = QString::fromLatin1(key);
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Installation"), keyText, QString()),
              QStringLiteral("1"));
    EXPECT_FALSE(IniFileWrite(QStringLiteral("vorlak"), QStringLiteral("Installation"), keyText,
                              QString(100, QLatin1Char('v'))));
    EXPECT_EQ(readFile(path), file);
    EXPECT_TRUE(IniFileWrite(QStringLiteral("vorlak"), QStringLiteral("Installation"), keyText,
                             QString(97, QLatin1Char('v'))));
    EXPECT_EQ(readFile(path), "[Installation]\nHost=server\n" + key + '=' + QByteArray(97, 'v') + '\n');
    EXPECT_TRUE(logText().contains(
        QStringLiteral("Einstellungszeile wäre zu lang (mehr als %1 Bytes): ").arg(KQINI_MAX_LINE_BYTES)
        + path));
}

// The first reads of a start come before any debug log runs: what they pass over is written to the log
// by the first settings read once it runs, and only once.
TEST_F(FoundationIniBounds, ALinePassedOverBeforeTheLogRunsIsLoggedOnceTheLogRuns)
{
    QString ignored;
    ASSERT_TRUE(m_log.finish(&ignored));
    const QString path = m_work + "vorlak.ini";
    writeFile(path, "[Debug]\nStartUpFile=x.kqlog\n;" + QByteArray(KQINI_MAX_LINE_BYTES + 1, 'x')
                        + "\n[Installation]\nHost=server\n");
    EXPECT_EQ(read("Debug", "StartUpFile"), QStringLiteral("x.kqlog"));
    EXPECT_EQ(readFile(path), "[Debug]\nStartUpFile=x.kqlog\n[Installation]\nHost=server\n");

    const auto debug = m_log.start();
    ASSERT_TRUE(debug);
    const QString logFile = debug->GetLogFile();
    EXPECT_EQ(read("Installation", "Host"), QStringLiteral("server"));
    EXPECT_EQ(read("Installation", "Host"), QStringLiteral("server"));
    ASSERT_TRUE(m_log.finish(&ignored));
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    const QString log
        = QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData()), raw.size() / 2);
    const QString line
        = QStringLiteral("Einstellungsdatei: 1 überlange Zeilen übergangen (mehr als %1 Bytes): ")
              .arg(KQINI_MAX_LINE_BYTES)
          + path;
    EXPECT_EQ(log.count(line), 1) << log.toStdString();
}

} // namespace
