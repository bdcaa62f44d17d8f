// "CLIPBOARD": the clipboard text, Base64-coded in both directions. The clipboard is the user's data:
// logs carry its length, never its text.
#include "session/debug_commands.h"
#include "session/debug_commands_support.h"

#include "foundation/clipboard.h"
#include "foundation/coding.h"
#include "foundation/debug_log.h"
#include "foundation/jump_history.h"

#include <chrono>
#include <thread>

using namespace KQDevCmd;

namespace {
const QString Src = QStringLiteral("CTCP_vorlak_Client.Befehl_ClipBoard");

void logLength(const QString &what, const QString &text)
{
    KQDebug_Write(QStringLiteral("TCP"), Src,
                  what + QString::number(text.size()) + QStringLiteral(" Zeichen"), false);
}
} // namespace

QString Befehl_ClipBoard(CTCP_vorlak_SendeVorgang &, const QStringList &params)
{
    KQ_TRACE("CTCP_vorlak_Client.Befehl_ClipBoard");
    const QString &func = param(params, 0);
    QString answer = QStringLiteral("ClipBoard-Funktion ") + q(func) + QStringLiteral(" unbekannt.");

    if (func == QLatin1String("READ")) {
        QString status;
        QString text;
        KQClipBoard_Read(status, text);
        if (status == QLatin1String("OK")) {
            logLength(QStringLiteral("Zwischenablage gelesen: "), text);
            answer = KQCrypt_Base64(true, text);
        } else {
            answer = fehler(status);
        }
        if (answer.isEmpty())
            answer = QStringLiteral("<leer>");
    } else if (func == QLatin1String("WRITE")) {
        const QString &coded = param(params, 1);
        QString text;
        try {
            text = coded.isEmpty() ? QString() : KQCrypt_Base64(false, coded);
        } catch (const EKQ_Exception &e) {
            // Answered here: the dispatch would copy the message, clipboard text and all, into a report.
            return fehler(e.message());
        }
        logLength(QStringLiteral("Zwischenablage schreiben: "), text);
        const QString status = KQClipBoard_Write(text);
        const int pauseMs = KQTestFunc_Timing().clipboardPauseMs;
        if (pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        answer = status == QLatin1String("OK") ? status : fehler(status);
    }
    return answer;
}
