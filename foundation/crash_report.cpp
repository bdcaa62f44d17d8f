// Crash reports in the error folder: error, session and device data, windows and the jump history.
#include "foundation/crash_report.h"

#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/jump_history.h"
#include "foundation/main_hooks.h"
#include "foundation/number_utils.h"
#include "foundation/text_utils.h"
#include "foundation/work_folder.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_providerMutex;
KQCrashReport_DeviceInfoProvider g_provider;

KQCrashReport_DeviceInfo defaultDeviceInfo()
{
    return {QSysInfo::prettyProductName(), QSysInfo::machineHostName(), qEnvironmentVariable("USER")};
}

KQCrashReport_DeviceInfo deviceInfo()
{
    KQCrashReport_DeviceInfoProvider provider;
    {
        std::lock_guard lock(g_providerMutex);
        provider = g_provider;
    }
    try {
        if (provider)
            return provider();
    } catch (...) {
    }
    return defaultDeviceInfo();
}

// Each character as one little-endian UTF-16 code unit; U+008A becomes LF, secrets become "***".
QByteArray reportBytes(const QString &piece)
{
    QString text = KQDebug_ScrubSecrets(piece);
    text.replace(KQDEBUG_SEP, QChar(u'\n'));
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

void writeAll(QFile &file, const QByteArray &bytes)
{
    if (file.write(bytes) != bytes.size())
        throw EKQ_Exception(file.errorString());
}

// The object controller records the previous and the current window; "-" stands for none.
QString windowName(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("-") : KQUtils_QuoteBounded(name);
}

} // namespace

void KQCrashReport_SetDeviceInfoProvider(KQCrashReport_DeviceInfoProvider provider)
{
    std::lock_guard lock(g_providerMutex);
    g_provider = std::move(provider);
}

QString KQCrashReport_Write(const QString &kind, const QString &source, const QString &title,
                            const QString &text)
{
    try {
        if (!KQFile_IsSafeNamePart(kind))
            throw EKQ_Exception(QStringLiteral("Ungültige Art des Absturz-Protokolls: ") + kind);
        // The error folder; before it is known the program's folder, which an installed program cannot
        // write, then the system's temporary folder. Without any the report goes to the error stream.
        QStringList folders;
        for (const QString &folder : {KQFile_ErrorDir(), KQFile_ProgramDir(), QDir::tempPath()}) {
            if (!folder.isEmpty())
                folders << (folder.endsWith(QChar(u'/')) ? folder : folder + QChar(u'/'));
        }
        const QString name = kind + QChar(u'_') + KQUtils_TimeStamp() + QStringLiteral(".txt");

        const QString lf(QChar(u'\n'));
        // Every field may hold what the server sent (a kept session text, a window name, an error text
        // that quotes a message): each is bounded, so a report stays small whatever the server sent.
        const auto q = [](const QString &field) { return KQUtils_QuoteBounded(field); };
        const QString vertProg = q(KQMain_VertProg());
        const KQCrashReport_DeviceInfo device = deviceInfo();
        const QString current = windowName(KQMain_ActiveWindowName());
        const QString previous = windowName(KQMain_PreviousWindowName());

        const QString error = QStringLiteral("----- ") + KQUtils_ReportTextBounded(title)
                              + QStringLiteral(" -----") + lf
                              + QStringLiteral("Server-User/-Verteileraktion: ") + vertProg + lf
                              + QStringLiteral("Aufruf/Funktion: ") + q(source) + lf
                              + QStringLiteral("Fehler:") + lf + KQUtils_ReportTextBounded(text);
        // The session id is a secret: the report only says whether it was set. The login is none.
        const QString devicePiece
            = lf + lf + QStringLiteral("----- Device-Infos -----") + lf + QStringLiteral("Software: ")
              + QString::fromUtf16(KQ_SOFTWARE_NAME) + lf + QStringLiteral("OS: ") + q(device.os) + lf
              + QStringLiteral("Client-Version: ") + QString::fromUtf16(KQ_CLIENT_VERSION) + lf
              + QStringLiteral("UserLoggedIn: ") + q(KQMain_Login()) + lf + QStringLiteral("DeviceID: ")
              + q(KQMain_DeviceID()) + lf + QStringLiteral("SessionID: ") + KQDebug_Secret(KQMain_SessionID())
              + lf + QStringLiteral("NID: ") + q(device.nid) + lf + QStringLiteral("Who: ") + q(device.who)
              + lf + QStringLiteral("Testumg.: ") + q(KQMain_TestUmgebung());
        const QString controller = lf + lf + QStringLiteral("----- Object-Controller -----") + lf
                                   + QStringLiteral("Verteilerprogramm: ") + vertProg + lf
                                   + QStringLiteral("Aktives Fenster/Programm(?): ") + current + lf
                                   + QStringLiteral("Zuvor aktives Fenster: ") + previous;
        const QString threads
            = lf + lf + QStringLiteral("----- Programmstack / Threads -----") + lf + KQJumpH_DumpAll();
        const QString pieces[] = {error, devicePiece, controller, threads};

        for (const QString &folder : folders) {
            const QString path = folder + name;
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                continue;
            try {
                writeAll(file, QByteArray("\xFF\xFE", 2));
                for (const QString &piece : pieces)
                    writeAll(file, reportBytes(piece));
                file.close();
                return path;
            } catch (const std::exception &) {
                // A full disk: the half report goes, the next folder may take the whole one.
                file.close();
                file.remove();
            }
        }
        QString all;
        for (const QString &piece : pieces)
            all += piece;
        all = KQDebug_ScrubSecrets(all);
        all.replace(KQDEBUG_SEP, QChar(u'\n'));
        const QByteArray bytes = all.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
        return QString();
    } catch (...) {
        return QString();
    }
}
