// Fixture of the folder and file command tests: a real folder manager in a temporary HOME, the file
// commands and file functions installed as the program installs them, fakes for the message box, the
// file dialog and the system opener, and a helper that plays one exchange of several commands against
// the scripted TLS test server and hands back the answers the server received.
#pragma once

#include "protocol_test_support.h"

#include "session/file_commands.h"
#include "session/file_functions.h"
#include "session/wire_format.h"

#include "foundation/file_ctrl.h"
#include "foundation/file_dialogs.h"
#include "foundation/file_ops.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <memory>

struct KQFileCmd
{
    QString word;
    QStringList params;
    QByteArray before{}; // bytes the server sends in front of the command (a download stream)
};

class KQFileCommandTest : public KQExchangeTest
{
protected:
    void SetUp() override
    {
        KQExchangeTest::SetUp();
        m_fileCtrl = std::make_unique<CFileCtrl>();
        m_work = KQFile_WorkDir();
        KQFileCommands_Install();
        KQFile_RegisterServerFunctions();
        KQShell_Hooks().ocResetQueue = [this] { ++m_resets; };
        KQBox_Hooks().meldung = [this](const QString &titel, const QString &text, const QString &options, int,
                                       const QString &) {
            std::lock_guard<std::mutex> lock(m_rec.mutex);
            m_boxes.append(titel + QLatin1Char('|') + text + QLatin1Char('|') + options);
            return QStringLiteral("0");
        };
        KQFile_SetOpenUrlRunner([this](const QUrl &url) {
            std::lock_guard<std::mutex> lock(m_rec.mutex);
            m_opened.append(url);
            return true;
        });
    }

    void TearDown() override
    {
        KQFile_SetOpenUrlRunner({});
        KQFileDialog_SetRunner({});
        KQFile_ResetOpsEnv();
        m_fileCtrl.reset();
        KQExchangeTest::TearDown();
    }

    static QByteArray funk(const KQFileCmd &cmd)
    {
        QByteArray out = cmd.before + "FUNK\x02" + KQWire::encode(cmd.word) + '\x02';
        for (const QString &p : cmd.params)
            out += KQWire::encode(p) + '\x03';
        return out + "\x02\x01";
    }

    // A download stream of content in parts of partSize, announcing announced bytes (-1: the size).
    static QByteArray downloadStream(const QByteArray &content, int partSize, qint64 announced = -1)
    {
        QByteArray out = "FILESEND_START\x02" + QByteArray::number(announced < 0 ? content.size() : announced)
                         + '\x02' + QByteArray::number(partSize) + "\x02\x01";
        for (qsizetype pos = 0; pos < content.size(); pos += partSize)
            out += "FILESEND_DATEN\x02" + content.mid(pos, partSize).toBase64() + "\x02\x01";
        return out + "FILESEND_ENDE\x02\x01";
    }

    // Scripts one exchange: the event, then each command with its answer awaited, then the end.
    void scriptCommands(const QList<KQFileCmd> &cmds)
    {
        KQTestScript &s = m_server.script();
        s.expect(QStringLiteral("OC<02>f<02><01>"));
        for (const KQFileCmd &cmd : cmds)
            s.sendBytes(funk(cmd)).expectPrefix(QStringLiteral("FUNK<02>") + cmd.word
                                                + QStringLiteral("<02>"));
        s.send(QStringLiteral("Ign<02><01>"));
    }

    // The answers the server received, in order (the result field of each "FUNK" answer).
    QStringList answers() const
    {
        QStringList out;
        for (const QByteArray &msg : m_server.received()) {
            if (!msg.startsWith("FUNK\x02") && !msg.startsWith("REPEAT\x02"))
                continue;
            const QList<QByteArray> fields = msg.chopped(1).split('\x02');
            const int first = msg.startsWith("REPEAT\x02") ? 3 : 2;
            if (fields.size() > first)
                out.append(KQWire::decode(fields.at(first)));
        }
        return out;
    }

    // Plays cmds in one exchange and answers what the client sent back for each.
    QStringList run(const QList<KQFileCmd> &cmds)
    {
        scriptCommands(cmds);
        if (!connect())
            return {};
        EXPECT_TRUE(exchange(QStringLiteral("OC\x02"
                                            "f\x02"),
                             tstOCDaten));
        EXPECT_TRUE(m_server.waitDone(KQTest_BudgetMs(20000))) << m_server.report().toStdString();
        return answers();
    }

    QStringList boxes()
    {
        std::lock_guard<std::mutex> lock(m_rec.mutex);
        return m_boxes;
    }
    QList<QUrl> opened()
    {
        std::lock_guard<std::mutex> lock(m_rec.mutex);
        return m_opened;
    }

    QString data() const { return m_work + QStringLiteral("Daten/"); }
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
    }
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static QString lb() { return QString(QChar(KQWire::LineBreak)); }
    static QString fehler(const QString &text) { return KQWire::Fehler + QChar(KQWire::ParamSep) + text; }
    // What the temporary folder holds (downloads leave nothing behind).
    QStringList tempFiles() const
    {
        return QDir(KQFile_TempDir()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    std::unique_ptr<CFileCtrl> m_fileCtrl;
    QString m_work;
    std::atomic<int> m_resets{0};
    QStringList m_boxes;
    QList<QUrl> m_opened;
};
