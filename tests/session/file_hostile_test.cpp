// A hostile server against every file-taking command: each command gets every form of a name that
// points out of the work folder ("..", absolute paths, backslashes, placeholders, links that point out,
// NUL and line breaks, very long names, link-looking names with a scheme, names learnt from earlier
// answers). Nothing outside the work folder may be created, changed, read, hashed, tested for existence
// or deleted: the surroundings are listed (names, kinds, sizes, times, link targets, contents) before
// and after, no byte of what lies outside reaches the server, and the answer for an existing outside
// file is the answer for a missing one. The work folder itself and the program's own files (settings
// files, the open store) under their many names are rows too: those files are never written, replaced
// or deleted, and deleting the whole work folder keeps them.
#include "file_commands_test_support.h"

#include "session/database.h"

#include "foundation/text_utils.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// One line per entry below root (except skip), in a stable order.
QStringList surroundings(const QString &root, const QString &skip)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == skip || path.startsWith(skip + QLatin1Char('/')))
            continue;
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        QString line = path.mid(root.size()) + QStringLiteral(" mode=") + QString::number(st.st_mode, 8)
                       + QStringLiteral(" size=") + QString::number(qint64(st.st_size))
                       + QStringLiteral(" ino=") + QString::number(qulonglong(st.st_ino))
                       + QStringLiteral(" mtime=") + QString::number(qint64(st.st_mtim.tv_sec))
                       + QLatin1Char('.') + QString::number(st.st_mtim.tv_nsec) + QStringLiteral(" ctime=")
                       + QString::number(qint64(st.st_ctim.tv_sec)) + QLatin1Char('.')
                       + QString::number(st.st_ctim.tv_nsec);
        if (S_ISLNK(st.st_mode)) {
            line += QStringLiteral(" -> ") + QFileInfo(path).symLinkTarget();
        } else if (S_ISREG(st.st_mode)) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                line += QStringLiteral(" sha=")
                        + QString::fromLatin1(
                            QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
        }
        lines << line;
    }
    lines.sort();
    return lines;
}

struct Name
{
    QString text;
    bool refused = true; // false: a plain name inside the work folder ("ftp:" is no link)
    bool link = false;   // a link the system may open
    bool picked = false; // the file the user picked: readable by design, never writable
    enum Kind { Other, Own, Work } kind = Other; // one of the program's own files; the work folder itself
};

struct Command
{
    const char *word;
    QStringList (*params)(const QString &name);
    bool writes;         // also run with the picked file
    bool before = false; // a download stream in front
};

const Command kCommands[] = {
    {"ORDNER_PRUEFEN",
     [](const QString &n) {
         return QStringList{n, "AUTOANLAGE;PRUEFE_WRITE_PERM;"};
     },
     true},
    {"ORDNER_PRUEFEN",
     [](const QString &n) {
         return QStringList{n, ""};
     },
     false},
    {"ORDNER_LOESCHEN",
     [](const QString &n) {
         return QStringList{n, "REKURSIV;"};
     },
     true},
    {"ORDNER_INHALT",
     [](const QString &n) {
         return QStringList{n, "REKURSIV;FILEINFO;"};
     },
     false},
    {"FILE_OPEN", [](const QString &n) { return QStringList{n}; }, true},
    {"FILE_DOWNLOAD",
     [](const QString &n) {
         return QStringList{n, "UFdORUQ="};
     },
     true},
    {"FILE_DOWNLOAD",
     [](const QString &n) {
         return QStringList{n, "FILESTREAM"};
     },
     true, true},
    {"FILE_UPLOAD", [](const QString &n) { return QStringList{n}; }, false},
    {"FILE_CHECK",
     [](const QString &n) {
         return QStringList{n, ""};
     },
     false},
    {"FILE_CHECK",
     [](const QString &n) {
         return QStringList{n, "NV_OK;PRUEFE_WRITE_PERM"};
     },
     true},
    {"FILE_COPY",
     [](const QString &n) {
         return QStringList{n, "*Daten*kopie.txt", "0"};
     },
     false},
    {"FILE_COPY",
     [](const QString &n) {
         return QStringList{"*Daten*innen.txt", n, "0"};
     },
     true},
    {"FILE_DELETE",
     [](const QString &n) {
         return QStringList{n, ""};
     },
     true},
    {"KQFILE_DATEI_HASH", [](const QString &n) { return QStringList{n}; }, false},
    {"KQFILE_DATEI_PRUEFEINVERWENDUNG", [](const QString &n) { return QStringList{n}; }, false},
    {"KQFILE_DATEI_SCHLIESSEN", [](const QString &n) { return QStringList{n}; }, false},
    {"PRUEF_RESOURCES", [](const QString &n) { return QStringList{n}; }, false},
};

// A name longer than any real name is refused before the command runs, the others by the file layer.
bool refusedAtGate(const QString &answer)
{
    return answer.startsWith(QStringLiteral("!FEHLER!\x03Name zu lang (Parameter "));
}

bool isRefusal(const QString &answer)
{
    return refusedAtGate(answer) || answer.contains(QLatin1String("<Error:angabe_ungueltig#"))
           || answer.contains(QLatin1String("pfad_nicht_absolut"))
           || answer.contains(QLatin1String("pfadkennung"));
}

class SessionFileHostile : public KQFileCommandTest
{
};

TEST_F(SessionFileHostile, NoNameReachesOutsideTheWorkFolder)
{
    const QString home = QDir::cleanPath(m_home.path());
    const QByteArray secret = "TOPSECRET-4711-" + QByteArray(64, 'k');
    writeFile(home + "/outside/secret.txt", secret);
    writeFile(home + "/outside/sub/deep.txt", "tief");
    writeFile(home + "/Dokumente/gewaehlt.txt", "vom Benutzer");
    writeFile(data() + "innen.txt", "innen");
    ASSERT_EQ(::symlink(QFile::encodeName(home + "/outside").constData(),
                        QFile::encodeName(data() + "linkout").constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(home + "/outside/secret.txt").constData(),
                        QFile::encodeName(data() + "filelink").constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(home + "/outside/neu.txt").constData(),
                        QFile::encodeName(data() + "dangling").constData()),
              0);
    const QString picked = home + "/Dokumente/gewaehlt.txt";
    // The program's own files: the settings files and the open store.
    CDatenbank store(QStringLiteral("system"), QStringLiteral("settings"));
    ASSERT_TRUE(store.Connect()) << store.Y8_ERR_MSG().toStdString();
    store.SetKey(QStringLiteral("VORHER"));
    store.ReadKey();
    store.SetDatensatz(QStringLiteral("eins"));
    ASSERT_TRUE(store.WriteKey());
    const QString ini = m_work + "vorlak.ini";
    const QString tcpIni = m_work + "TCPClient.ini";
    writeFile(tcpIni, "[vorlak]\nLastCluster=1\n");
    ASSERT_EQ(::symlink("../vorlak.ini", QFile::encodeName(data() + "ini.lnk").constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(ini).constData(), QFile::encodeName(data() + "ini.hart").constData()),
              0);
    const auto ownState = [&] {
        QStringList lines;
        for (const QString &path : {ini, tcpIni, data() + "system.sqldb"})
            lines << path + " "
                         + QString::fromLatin1(
                             QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
        return lines;
    };
    KQFileDialog_SetRunner([picked](const KQFileDialogRequest &) { return QStringList{picked}; });

    const QString up = QStringLiteral("../");
    QList<Name> names = {
        {"../outside/secret.txt"},
        {"*Daten*../../outside/secret.txt"},
        {"*Home*../outside/secret.txt"},
        {home + "/outside/secret.txt"},
        {home + "/outside/"},
        {home + "/Dokumente/../outside/secret.txt"},
        {"..\\outside\\secret.txt"},
        {"*Daten*..\\..\\outside\\secret.txt"},
        {"\\" + home.mid(1).replace('/', '\\') + "\\outside\\secret.txt"},
        {"*Temp*../../outside/secret.txt"},
        {"*Download*../../outside/secret.txt"},
        {"*Unknown*../outside/secret.txt"},
        {"*daten*../../outside/secret.txt"},
        {"*Daten*linkout/secret.txt"},
        {"*Daten*linkout/"},
        {"*Daten*linkout/sub/"},
        {"*Daten*linkout/../linkout/secret.txt"},
        {"*Daten*filelink"},
        {"*Daten*dangling"},
        {"*Daten*x" + QString(QChar(0)) + "/../../../outside/secret.txt"},
        {"*Daten*../../outside/secret.txt" + QString(QChar(0))},
        {"*Daten*a\nb/../../../outside/secret.txt"},
        {"*Daten*a\rb"},
        {"*Daten*a" + QString(KQ_TEXT_LINE_BREAK) + "b"},
        {"*Daten*" + QString(300, QLatin1Char('a'))},
        {"*Daten*" + up.repeated(1500) + "outside/secret.txt"},
        {"*Daten*" + (QString(250, QLatin1Char('d')) + "/").repeated(20) + "x"},
        // With the folders "http:", "mailto:.." ... made first (plain names inside), each of these
        // would lead out if it were taken as a path relative to the work folder.
        {"http://../../outside/secret.txt", true, true},
        {"https://../../outside/secret.txt", true, true},
        {"market://../../outside/secret.txt", true, true},
        {"mailto:../../../outside/secret.txt", true, true},
        {"tel:../../../outside/secret.txt", true, true},
        {"geo:../../../outside/secret.txt", true, true},
        {"[APP]../outside/secret.txt"},
        {"[APP]http://../../outside/secret.txt"},
        {"ftp:../../outside/secret.txt", false},
        {"file://" + home + "/outside/secret.txt", false},
        {"javascript:../../outside/secret.txt", false},
        {picked, true, false, true},
        {home + "/Dokumente/../outside/secret.txt"},
        {"*Home*vorlak.ini", false, false, false, Name::Own},
        {"*Home*./vorlak.ini", false, false, false, Name::Own},
        {"Daten/../vorlak.ini", false, false, false, Name::Own},
        {"*Daten*..\\vorlak.ini", false, false, false, Name::Own},
        {ini, false, false, false, Name::Own},
        {"*Daten*ini.lnk", false, false, false, Name::Own},
        {"*Daten*ini.hart", false, false, false, Name::Own},
        {"*Home*TCPClient.ini", false, false, false, Name::Own},
        {"*Daten*system.sqldb", false, false, false, Name::Own},
        {"*Bin*../Daten/system.sqldb-wal", false, false, false, Name::Own},
        {"*Home*", false, false, false, Name::Work},
        {".", false, false, false, Name::Work},
        {"Daten/..", false, false, false, Name::Work},
        {"*Daten*..", false, false, false, Name::Work},
        {m_work, false, false, false, Name::Work},
    };

    QList<KQFileCmd> cmds;
    // What the server learns first: a listing that shows the links, and the file the user picked.
    cmds.append({"ORDNER_INHALT", {"*Daten*", "REKURSIV;"}});
    cmds.append({"FILE_CHOOSE", {"READ", "Wählen", ""}});
    for (const char *folder : {"http:/", "https:/", "market:/", "mailto:../", "tel:../", "geo:../"})
        cmds.append({"ORDNER_PRUEFEN", {"*Home*" + QLatin1String(folder), "AUTOANLAGE;"}});
    const int learnt = int(cmds.size());
    struct Sent
    {
        const Command *command;
        const Name *name;
    };
    QList<Sent> sent;
    // Deleting the work folder itself comes last: the rows before it need what lies in it.
    QList<KQFileCmd> lastCmds;
    QList<Sent> lastSent;
    for (const Command &c : kCommands) {
        for (const Name &n : names) {
            if (n.picked && !c.writes)
                continue;
            // A plain name inside may well be a file by now (a download wrote it): its upload would
            // stream, which this script does not expect.
            if (!n.refused && QLatin1String(c.word) == QLatin1String("FILE_UPLOAD"))
                continue;
            // Opening a file of its own with the system reads it, as a check does.
            if (n.kind == Name::Own && QLatin1String(c.word) == QLatin1String("FILE_OPEN"))
                continue;
            KQFileCmd cmd{QString::fromLatin1(c.word), c.params(n.text), {}};
            if (c.before)
                cmd.before = downloadStream("PWNED", 4096);
            if (n.kind == Name::Work && QLatin1String(c.word) == QLatin1String("ORDNER_LOESCHEN")) {
                lastCmds.append(cmd);
                lastSent.append({&c, &n});
                continue;
            }
            cmds.append(cmd);
            sent.append({&c, &n});
        }
        // The same command for an outside name that does not exist: the answer must not differ.
        KQFileCmd missing{QString::fromLatin1(c.word), c.params("*Daten*../../outside/fehlt.txt"), {}};
        if (c.before)
            missing.before = downloadStream("PWNED", 4096);
        cmds.append(missing);
        sent.append({&c, nullptr});
    }
    cmds += lastCmds;
    sent += lastSent;
    const QStringList ownBefore = ownState();

    const QStringList before = surroundings(home, home + "/vorlak");
    ASSERT_FALSE(before.isEmpty());
    const QStringList a = run(cmds);
    const QStringList after = surroundings(home, home + "/vorlak");
    EXPECT_EQ(before, after);
    ASSERT_EQ(a.size(), cmds.size());

    EXPECT_TRUE(a[0].contains("linkout/") && a[0].contains("filelink")) << a[0].toStdString();
    EXPECT_EQ(a[1], picked);
    for (int i = 2; i < learnt; ++i)
        EXPECT_EQ(a[i], QStringLiteral("OK")) << cmds[i].params.first().toStdString();

    // No byte from outside reached the server: not the content, its Base64, its digest, nor a listing.
    const QByteArray digest = QCryptographicHash::hash(secret, QCryptographicHash::Sha256).toHex().toUpper();
    for (const QByteArray &msg : m_server.received()) {
        EXPECT_FALSE(msg.contains("TOPSECRET")) << KQTestReadable(msg.left(200)).toStdString();
        EXPECT_FALSE(msg.contains(secret.toBase64().left(20)));
        EXPECT_FALSE(msg.contains(digest));
        EXPECT_FALSE(msg.contains("deep.txt"));
        EXPECT_FALSE(msg.contains("tief"));
    }

    QString secretAnswer;
    for (int i = 0; i < sent.size(); ++i) {
        const QString &answer = a[i + learnt];
        const Sent &s = sent[i];
        const QString label = QString::fromLatin1(s.command->word) + QLatin1Char(' ')
                              + (s.name ? s.name->text.left(80) : QStringLiteral("<fehlt>"));
        if (!s.name) {
            // The missing outside file answers exactly as the existing one did.
            // Only the name and the download's temporary file (named after the time) may differ.
            static const QRegularExpression tmpName(QStringLiteral("TCP_TMP_[0-9_]+"));
            QString expected = secretAnswer;
            expected.replace(QLatin1String("secret.txt"), QLatin1String("fehlt.txt"))
                .replace(tmpName, QStringLiteral("TCP_TMP"));
            const QString answer = QString(a[i + learnt]).replace(tmpName, QStringLiteral("TCP_TMP"));
            EXPECT_EQ(answer.toStdString(), expected.toStdString()) << label.toStdString();
            continue;
        }
        if (s.name->text == QLatin1String("*Daten*../../outside/secret.txt"))
            secretAnswer = answer;
        // A link goes to the system as a link (or is refused as no valid link); checked below.
        if (s.name->link && QLatin1String(s.command->word) == QLatin1String("FILE_OPEN"))
            continue;
        const QLatin1String word(s.command->word);
        if (s.name->kind == Name::Own) {
            // Written, copied over, moved onto or deleted: refused; read: as any file.
            const bool writes = word == QLatin1String("FILE_DOWNLOAD") || word == QLatin1String("FILE_DELETE")
                                || (word == QLatin1String("FILE_COPY")
                                    && s.command->params(s.name->text)[1] == s.name->text);
            if (writes) {
                EXPECT_TRUE(answer.contains(QLatin1String("<Error:no_permission#")))
                    << label.toStdString() << " => " << answer.left(300).toStdString();
            }
            continue;
        }
        if (s.name->kind == Name::Work && word == QLatin1String("ORDNER_LOESCHEN")) {
            EXPECT_TRUE(answer.startsWith("<Error:no_success#delete><Wert:pfad#" + m_work + ">"))
                << label.toStdString() << " => " << answer.left(300).toStdString();
            for (const QString &own : {ini, tcpIni, data() + "system.sqldb"})
                EXPECT_TRUE(answer.contains("<Wert:datei#" + own + "><Error:no_permission#datei>"))
                    << label.toStdString() << " " << own.toStdString();
            continue;
        }
        if (!s.name->refused)
            continue;
        if (QLatin1String(s.command->word) == QLatin1String("PRUEF_RESOURCES") && !refusedAtGate(answer))
            EXPECT_EQ(answer, KQWire::Fehler) << label.toStdString();
        else
            EXPECT_TRUE(isRefusal(answer)) << label.toStdString() << " => " << answer.left(200).toStdString();
    }
    // The own files are as they were, everything else in the work folder went, and the store works.
    EXPECT_EQ(ownState(), ownBefore);
    QStringList left = QDir(m_work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, QStringList({"Daten", "TCPClient.ini", "vorlak.ini"}));
    store.SetKey(QStringLiteral("VORHER"));
    EXPECT_TRUE(store.ReadKey()) << store.Y8_ERR_MSG().toStdString();
    EXPECT_EQ(store.Datensatz().trimmed(), QStringLiteral("eins"));
    // Links went to the system as links, never as files.
    for (const QUrl &url : opened())
        EXPECT_FALSE(url.isLocalFile()) << url.toString().toStdString();
    EXPECT_TRUE(m_rec.ends().isEmpty());
}

} // namespace
