// The real program's start with a settings file that an earlier version left with a line past every
// bound: the start-up log, which starts after the first reads of the file, gets the line about it, and
// a comment at the line bound stays in the file that the start writes back.
#include "foundation/ini_settings.h"
#include "tests/e2e/e2e_program.h"

namespace {

using namespace e2e;
using E2ESettingsFile = ProgramTest;

TEST_F(E2ESettingsFile, ALinePassedOverAtTheStartIsInTheStartUpLog)
{
    KQTestServer server(serverOptions());
    server.script().expect("INIT<02>vorlak_app<02><01>").send("Ign<02><01>");
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    const QString atBound = QLatin1Char(';') + QString(KQINI_MAX_LINE_BYTES - 1, QLatin1Char('k'));
    const QString extra
        = QStringLiteral("[Debug]\nStartUpOptions=TCP,EXCEPTION,\nStartUpFile=settings.kqlog\n;")
          + QString(KQINI_MAX_LINE_BYTES + 1, QLatin1Char('x')) + QLatin1Char('\n') + atBound;
    ASSERT_TRUE(
        KQTestServer_WriteClientIni(m_home.path(), server, KQTestServer_Certificate().sha256Hex, extra));
    const QString ini = m_home.path() + QStringLiteral("/vorlak/vorlak.ini");

    startProgram(QString());
    ASSERT_NO_FATAL_FAILURE(expectScriptDone(server));
    const QString logPath = m_home.path() + QStringLiteral("/vorlak/Debug/settings.kqlog");
    const QString line
        = QStringLiteral("Einstellungsdatei: 1 überlange Zeilen übergangen (mehr als %1 Bytes): ")
              .arg(KQINI_MAX_LINE_BYTES)
          + ini;
    EXPECT_TRUE(waitUntil([&] { return KQTest_ReadUtf16File(logPath).contains(line) || !running(); }))
        << KQTest_ReadUtf16File(logPath).right(3000).toStdString();
    EXPECT_TRUE(running()) << programOutput();

    // The defaults the start asked for are written back after it: without the long line, with the
    // comment at the bound.
    const auto text = [&] {
        QFile f(ini);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return text().contains(QLatin1String("Style=STANDARD")) || !running(); }));
    EXPECT_TRUE(text().contains(atBound + QLatin1Char('\n')));
    EXPECT_FALSE(text().contains(QLatin1String("xxxxxxxxxx")));
}

} // namespace
