// The server's notification, clipboard and crash-test commands reaching the real program: the main form
// runs its start sequence against the scripted TLS test server, the badge appears on the navigation
// bar, the clipboard is the application's, and the crash test writes a crash report, shows the error
// and closes the program through its exit routine.
#include "shell/main_form.h"

#include "controls/button_ctrl.h"
#include "controls/text_ctrl.h"
#include "foundation/box_hooks.h"
#include "foundation/coding.h"
#include "foundation/language.h"
#include "foundation/work_folder.h"
#include "session/location.h"
#include "shell/box_base.h"
#include "shell/box_front.h"
#include "shell/navi_bar.h"
#include "shell/status_box.h"
#include "tests/shell/main_form_server_fixture.h"
#include "tests/support/test_server.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QNmeaPositionInfoSource>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ShellDeviceCommands : public ShellMainFormServerFixture
{
protected:
    // The position source replays a recording in which no fix ever comes.
    void replayWithoutFix()
    {
        const QString path = m_home.path() + QStringLiteral("/nofix.nmea");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("$GPRMC,120000.00,V,,,,,,,151226,,,N*7D\r\n$GPRMC,120001.00,V,,,,,,,151226,,,N*7C\r\n");
        f.close();
        KQLoc_SetSourceFactory([path](QObject *parent) -> QGeoPositionInfoSource * {
            auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
            auto *file = new QFile(path, source);
            file->open(QIODevice::ReadOnly);
            source->setDevice(file);
            return source;
        });
    }
    void TearDown() override
    {
        KQLoc_SetSourceFactory({});
        ShellMainFormServerFixture::TearDown();
    }
};

} // namespace

TEST_F(ShellDeviceCommands, NotificationBadgeAndClipboardReachTheProgram)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("vom Benutzer"));
    const QString fromServer = KQBase64_EncodeText(QStringLiteral("vom Server"));
    server.script()
        .expect("INIT<02>vorlak_app<02><01>")
        .send("FUNK<02>NOTIFICATION<02>PUSH<03>3<03><02><01>")
        .expect("FUNK<02>NOTIFICATION<02>OK<02><01>")
        .send("FUNK<02>CLIPBOARD<02>READ<03><02><01>")
        .expect(QStringLiteral("FUNK<02>CLIPBOARD<02>") + KQBase64_EncodeText(QStringLiteral("vom Benutzer"))
                + QStringLiteral("<02><01>"))
        .send(QStringLiteral("FUNK<02>CLIPBOARD<02>WRITE<03>") + fromServer + QStringLiteral("<03><02><01>"))
        .expect("FUNK<02>CLIPBOARD<02>OK<02><01>")
        .send("Ign<02><01>");
    TMain &f = startAgainstServer();
    ASSERT_TRUE(pumpUntil([&] { return server.done(); })) << server.report().toStdString();
    EXPECT_TRUE(server.failures().isEmpty()) << server.report().toStdString();
    ASSERT_NE(f.NaviTop(), nullptr);
    EXPECT_TRUE(pumpUntil([&] { return badgeText(f.NaviTop()) == QStringLiteral("3"); }))
        << badgeText(f.NaviTop()).toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("vom Server"));
    EXPECT_TRUE(exits.empty());
}

TEST_F(ShellDeviceCommands, CrashTestWritesACrashReportAndClosesTheProgram)
{
    server.script().expect("INIT<02>vorlak_app<02><01>").send("FUNK<02>TESTFUNC<02>ABSTURZ<03><02><01>");
    startAgainstServer();
    ASSERT_TRUE(pumpUntil([&] { return server.done(); })) << server.report().toStdString();
    // The error is shown as the release message; once it is answered the program ends.
    ASSERT_TRUE(pumpUntil([] { return _KQBox_GetActive() != nullptr; }));
    EXPECT_TRUE(KQMain_Beenden());
    KQBox_ReleaseActive();
    ASSERT_TRUE(pumpUntil([&] { return !exits.empty(); })) << "the session end closes the program";
    EXPECT_EQ(exits, std::vector<int>{0});

    const QStringList reports
        = QDir(KQFile_ErrorDir()).entryList({QStringLiteral("appcrash_*.txt")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    QFile file(KQFile_ErrorDir() + reports.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    const QString report = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                              (bytes.size() - 2) / 2);
    EXPECT_TRUE(
        report.contains(QStringLiteral("Dies ist ein gewünschter manueller Test-Absturz auf dem Client.")));
    EXPECT_TRUE(report.contains(QStringLiteral("CTCP_vorlak_Client.Befehl_Testfunktionen")));
    // No answer went to the server after the command.
    EXPECT_FALSE(server.received().last().startsWith("FUNK"));
}

// Once a window shows, the wait appears in the status box with a cancel button that counts down; a
// click on it answers the user's cancel and the status box goes away.
TEST_F(ShellDeviceCommands, LocationCancelButtonOfTheStatusBoxAnswersUserCancel)
{
    replayWithoutFix();
    server.script()
        .expect("INIT<02>vorlak_app<02><01>")
        .send("FUNK<02>FENSTER_ERSTELLEN<02>W<03>Standort<03><03><02><01>")
        .expect("FUNK<02>FENSTER_ERSTELLEN<02>OK<02><01>")
        .send("FUNK<02>FENSTER_ANZEIGEN<02>W<03><02><01>")
        .expect("FUNK<02>FENSTER_ANZEIGEN<02>OK<02><01>")
        .send("FUNK<02>LOCATION<02>GET_LOCATION<03><02><01>")
        .expect("FUNK<02>LOCATION<02>!*F*!USER_CANCEL<02><01>")
        .send("Ign<02><01>");
    TMain &f = startAgainstServer();
    const QString cancel = KQSprache_GetText(QStringLiteral("CANCEL"));
    CKQButton *bt = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        CKQStatusBox *box = f.StatusBox();
        bt = box && !box->isHidden() ? box->AbbruchButton() : nullptr;
        return bt && bt->isVisible() && bt->KQ_Text()->Text().startsWith(cancel + QStringLiteral(" ("));
    })) << server.report().toStdString();
    EXPECT_EQ(f.StatusText(), KQSprache_GetText(QStringLiteral("LOC_WAIT")));
    const QString dir = qEnvironmentVariable("KQ_E2E_SHOTS");
    if (!dir.isEmpty())
        f.grab().save(dir + QStringLiteral("/location_wait.png"));
    QTest::mouseClick(bt, Qt::LeftButton, {}, QPoint(bt->width() / 2, bt->height() / 2));
    ASSERT_TRUE(pumpUntil([&] { return server.done(); })) << server.report().toStdString();
    EXPECT_TRUE(server.failures().isEmpty()) << server.report().toStdString();
    EXPECT_TRUE(pumpUntil([&] { return !f.StatusBox() || f.StatusBox()->isHidden(); }));
}
