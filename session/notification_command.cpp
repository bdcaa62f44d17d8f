// "NOTIFICATION": the server's notification count (the main form's badge) and the notification
// service parameters, handed to the notification service.
#include "session/debug_commands.h"
#include "session/debug_commands_support.h"
#include "session/notification.h"

#include "foundation/jump_history.h"

using namespace KQDevCmd;

QString Befehl_Notification(CTCP_vorlak_SendeVorgang &, const QStringList &params)
{
    KQ_TRACE("CTCP_vorlak_Client.Befehl_Notification");
    const QString &func = param(params, 0);
    QString answer = QStringLiteral("Funktion ") + q(func) + QStringLiteral(" unbekannt.");
    if (func == QLatin1String("PUSH")) {
        KQNotification_Push(param(params, 1));
        answer = QStringLiteral("OK");
    } else if (func == QLatin1String("SET_SERVICE")) {
        KQNotification_SetService(param(params, 1), param(params, 2));
        answer = QStringLiteral("OK");
    }
    return answer;
}
