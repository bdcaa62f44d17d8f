// Biometric confirmation over the platform module; the message box and the second status line hand
// themselves to the main thread, so everything here runs in the transaction's thread.
#include "session/biometric.h"

#include "foundation/box_hooks.h"
#include "foundation/coding.h"
#include "foundation/error_handler.h"
#include "foundation/ini_settings.h"
#include "foundation/language.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "foundation/text_utils.h"
#include "session/function_registry.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex g_moduleMutex;
KQDevAuthOS_Module g_module;

KQDevAuthOS_Module module()
{
    QMutexLocker lock(&g_moduleMutex);
    return g_module;
}

QString missingParameter(int index, const QString &what)
{
    return QStringLiteral("FEHLER:Parameter ") + QString::number(index) + QStringLiteral(" (") + what +
           QStringLiteral(") fehlt!");
}

} // namespace

QString KQDevAuth_DefaultTextA()
{
    return QStringLiteral("vKQ#DevAuth:7f3a9c21-Vorsatz!2016/A+x");
}

QString KQDevAuth_DefaultTextB()
{
    return QStringLiteral("nKQ#DevAuth:e84b0d57-Nachsatz2016/B+y");
}

QString KQDevAuthOS_Verfuegbar()
{
    return KQDEVAUTH_NV_FUER_OS;
}

QString KQDevAuthOS_Authentifiziere(const QString &)
{
    return KQDEVAUTH_NV_FUER_OS;
}

void KQDevAuthOS_SetModule(const KQDevAuthOS_Module &m)
{
    QMutexLocker lock(&g_moduleMutex);
    g_module = m;
}

QString KQDevAuth_Verfuegbar()
{
    const KQDevAuthOS_Module m = module();
    return m.verfuegbar ? m.verfuegbar() : KQDevAuthOS_Verfuegbar();
}

QString KQDevAuth_Authentifiziere(const QString &reason)
{
    if (KQTask_IsMainThread())
        throw EKQ_Exception(
            QStringLiteral("KQDevAuth_Authentifiziere darf nicht im Hauptthread ausgeführt werden!"));
    KQMain_SetStatusZusatz(KQSprache_GetText(QStringLiteral("STARTING"), QStringLiteral("DEVAUTH")));
    QString r = KQDevAuth_Verfuegbar();
    if (r == QLatin1String("OK")) {
        const KQDevAuthOS_Module m = module();
        r = m.authentifiziere ? m.authentifiziere(reason) : KQDevAuthOS_Authentifiziere(reason);
    }
    if (r != QLatin1String("OK")) {
        if (r != QLatin1String("CANCELED"))
            KQBoxHook_Meldung(QStringLiteral("<Error:no_success#devauth>"), r, QStringLiteral("OK"), 0,
                              QString());
        r = KQDEVAUTH_USE_PASSWORD;
    }
    KQMain_SetStatusZusatz(QString());
    return r;
}

QString KQDevAuth_ChallengeAnswer(const QString &challenge)
{
    const QString a = IniFileRead(QStringLiteral("vorlak"), KQDEVAUTH_INI_SECTION, KQDEVAUTH_INI_KEY_A,
                                  KQDevAuth_DefaultTextA(), 0);
    const QString b = IniFileRead(QStringLiteral("vorlak"), KQDEVAUTH_INI_SECTION, KQDEVAUTH_INI_KEY_B,
                                  KQDevAuth_DefaultTextB(), 0);
    return KQUtils_StrToHex(KQCrypt_Hash(QStringLiteral("SHA256"), a + challenge + b)).toUpper();
}

QString DevAuthFunction(const QString &, const QStringList &params)
{
    // A call without its parameters is the server's mistake: it gets an error text, the session goes on.
    if (params.isEmpty())
        return missingParameter(0, QStringLiteral("Unterfunktion"));
    const QString &sub = params.at(0);
    if (sub == QLatin1String("FunctionCheck"))
        return KQDevAuth_Verfuegbar();
    if (sub == QLatin1String("DoAuth")) {
        if (params.size() < 2)
            return missingParameter(1, QStringLiteral("Begründungstext"));
        const QString r = KQDevAuth_Authentifiziere(params.at(1));
        if (r != QLatin1String("OK"))
            return r;
        if (params.size() < 3)
            return missingParameter(2, QStringLiteral("Challenge"));
        return KQDevAuth_ChallengeAnswer(params.at(2));
    }
    return QStringLiteral("Funktion '") + sub + QStringLiteral("' nicht definiert!");
}

void KQDevAuth_Register()
{
    KQFunctions_Slots().fingerAuth = [](QString &result, const QString &name, const QStringList &params) {
        result = DevAuthFunction(name, params);
    };
}
