// scripts/demo leaves the user's HOME as it was: the client's settings (the server's address, ports,
// certificate pins and the local store's key), its store and everything else of the user's stay byte
// for byte, also where the user's environment names folders of its own inside HOME. The demo runs the
// client in a temporary HOME that it removes at its end. The real script, with the real program and
// test server of the build, under Xvfb.
#include "tests/e2e/e2e_program.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

using namespace e2e;

// The user's settings before the demo: the store's key, a server of their own with its pins, a style.
const QStringList kUserIni = {
    QStringLiteral("; settings of the user"),
    QStringLiteral("[Datenbank]"),
    QStringLiteral("Passwort=DemoKeepsThisStoreKey0123456789ab"),
    QString(),
    QStringLiteral("[Installation]"),
    QStringLiteral("Host=server.example"),
    QStringLiteral("HostIP=192.0.2.7"),
    QStringLiteral("Ports=4711,4712,4713,4714,4715,4716,4717"),
    QStringLiteral("CertSerial=0A1B2C"),
    QStringLiteral("CertMD5=00112233445566778899AABBCCDDEEFF"),
    QString(),
    QStringLiteral("[Design]"),
    QStringLiteral("Style=modern"),
};

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every entry below root, by its path: its kind, permissions, size, time of change and content (the
// hash of a file, the target of a link).
QMap<QString, QString> snapshot(const QString &root)
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString what = QStringLiteral("%1 perm=%2 size=%3 mtime=%4")
                           .arg(info.isSymLink() ? QStringLiteral("link")
                                : info.isDir()   ? QStringLiteral("dir")
                                                 : QStringLiteral("file"))
                           .arg(int(info.permissions()), 0, 16)
                           .arg(info.size())
                           .arg(info.lastModified().toMSecsSinceEpoch());
        if (info.isSymLink()) {
            what += QStringLiteral(" -> ") + info.symLinkTarget();
        } else if (info.isFile()) {
            QFile f(info.filePath());
            what += f.open(QIODevice::ReadOnly)
                        ? QStringLiteral(" sha256=")
                              + QString::fromLatin1(
                                  QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex())
                        : QStringLiteral(" unreadable");
        }
        entries.insert(QDir(root).relativeFilePath(info.filePath()), what);
    }
    return entries;
}

std::string differences(const QMap<QString, QString> &before, const QMap<QString, QString> &after)
{
    std::string out;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (after.value(it.key()) != it.value())
            out += "changed or gone: " + it.key().toStdString() + " (" + it.value().toStdString() + " -> "
                   + after.value(it.key(), QStringLiteral("none")).toStdString() + ")\n";
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()))
            out += "new: " + it.key().toStdString() + "\n";
    return out;
}

QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

using E2EDemoHome = ProgramTest;

} // namespace

TEST_F(E2EDemoHome, TheDemoLeavesTheUsersHomeAndSettingsAsTheyWere)
{
    for (const char *tool : {"xvfb-run", "Xvfb", "import"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            KQ_SKIP_MISSING_PIECE(std::string("the demo needs ") + tool
                                  + " (scripts/install-deps installs it)");
    const QString buildDir = QFileInfo(programPath()).absolutePath();
    if (!QFile::exists(buildDir + QStringLiteral("/vorlak_test_server")))
        KQ_SKIP_MISSING_PIECE("the test server program is not built");

    // The user's HOME: the client's settings (owner-only, as the client keeps them), its store and the
    // folders a desktop session names for settings, caches and data.
    const QString home = m_home.path();
    const QString ini = home + QStringLiteral("/vorlak/vorlak.ini");
    ASSERT_TRUE(writeFile(ini, kUserIni.join(QLatin1Char('\n')).toUtf8() + '\n'));
    ASSERT_TRUE(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(writeFile(home + QStringLiteral("/vorlak/Daten/system.sqldb"), QByteArray(4096, '\x5a')));
    for (const char *dir : {"/.config", "/.cache", "/.local/share", "/.local/state"})
        ASSERT_TRUE(writeFile(home + QLatin1String(dir) + QStringLiteral("/other/kept"), "of the user\n"));

    // The programs come from the build through links in a folder of their own, where the screenshot of
    // the demo lands; the demo's temporary HOME goes into a temporary folder of this test. Neither lies
    // in the user's HOME.
    QTemporaryDir bin;
    QTemporaryDir tmp;
    ASSERT_TRUE(bin.isValid() && tmp.isValid());
    for (const char *name : {"vorlak", "vorlak_test_server"})
        ASSERT_TRUE(QFile::link(buildDir + QLatin1Char('/') + QLatin1String(name),
                                bin.path() + QLatin1Char('/') + QLatin1String(name)))
            << name;

    const QMap<QString, QString> before = snapshot(home);
    ASSERT_GE(before.size(), 10);

    const struct
    {
        const char *name;
        QStringList env; // NAME=VALUE added to the demo's environment
        bool keep;       // DEMO_KEEP: look into the demo's own HOME afterwards
    } cases[] = {
        {"the demo, its HOME kept", {QStringLiteral("DEMO_KEEP=1")}, true},
        // What once ran the demo in the user's own HOME is no mode of it any more.
        {"the demo asked for the user's HOME", {QStringLiteral("DEMO_HOME=user")}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(bin.path() + QStringLiteral("/demo.png"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        env.insert(QStringLiteral("DEMO_NO_BUILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("BUILD_DIR"), bin.path());
        env.insert(QStringLiteral("DEMO_SECONDS"), QStringLiteral("6"));
        env.remove(QStringLiteral("DEMO_KEEP"));
        env.remove(QStringLiteral("DEMO_HOME"));
        for (const QString &pair : c.env)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        // Under no display the demo runs the client in its own Xvfb.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
        QProcess demo;
        demo.setProcessEnvironment(env);
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(QStringLiteral("bash"), {QStringLiteral(VORLAK_SOURCE_DIR "/scripts/demo")});
        ASSERT_TRUE(demo.waitForFinished(kWaitMs * 2)) << demo.readAll().toStdString();
        const std::string output = demo.readAll().toStdString();
        ASSERT_EQ(demo.exitStatus(), QProcess::NormalExit) << output;
        ASSERT_EQ(demo.exitCode(), 0) << output;
        // The client ran: its screenshot is there.
        EXPECT_GT(QFileInfo(bin.path() + QStringLiteral("/demo.png")).size(), 0) << output;

        // Not one entry of the user's HOME changed, none came or went.
        EXPECT_EQ(differences(before, snapshot(home)), "") << output;

        // The demo's own HOME (Qt may leave its runtime folder beside it when the session names none).
        const QStringList left
            = QDir(tmp.path())
                  .entryList({QStringLiteral("vorlak-demo.*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
        if (!c.keep) {
            // The demo's own HOME is gone at its end.
            EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
            continue;
        }
        // The client ran in the demo's own HOME, pointed at the demo's server and pinned to its
        // certificate.
        ASSERT_EQ(left.size(), 1) << left.join(QLatin1Char(' ')).toStdString() << "\n" << output;
        const QString demoHome = tmp.path() + QLatin1Char('/') + left.first();
        EXPECT_TRUE(QFileInfo::exists(demoHome + QStringLiteral("/vorlak/Daten/system.sqldb"))) << output;
        const QStringList serverOut = readLines(demoHome + QStringLiteral("/test_server.out"));
        const QStringList demoIni = readLines(demoHome + QStringLiteral("/vorlak/vorlak.ini"));
        for (const char *key : {"Ports=", "CertSerial=", "CertMD5=", "CertSHA256="}) {
            QString line;
            for (const QString &l : serverOut)
                if (l.startsWith(QLatin1String(key)) && line.isEmpty())
                    line = l;
            ASSERT_GT(line.size(), int(strlen(key))) << key << "\n" << output;
            EXPECT_TRUE(demoIni.contains(line)) << line.toStdString() << "\n"
                                                << demoIni.join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_TRUE(demoIni.contains(QStringLiteral("HostIP=127.0.0.1")));
        EXPECT_EQ(QFile::permissions(demoHome + QStringLiteral("/vorlak/vorlak.ini")),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                      | QFileDevice::WriteUser);
        QDir(demoHome).removeRecursively();
    }
}
