// Biometric confirmation: the server function "FINGERAUTH" ("FunctionCheck", "DoAuth"), the check that
// asks the operating system's user check, and the platform module. This platform has no user check:
// availability answers "<Error:nv_fuer_os>" and "DoAuth" ends with "USE_PASSWORD".
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

inline const QString KQDEVAUTH_NV_FUER_OS = QStringLiteral("<Error:nv_fuer_os>");
inline const QString KQDEVAUTH_USE_PASSWORD = QStringLiteral("USE_PASSWORD");

// The two texts shared with the server that frame its challenge before hashing; settings in the INI
// file "vorlak", section "DevAuth", whose defaults are the values the server expects.
inline const QString KQDEVAUTH_INI_SECTION = QStringLiteral("DevAuth");
inline const QString KQDEVAUTH_INI_KEY_A = QStringLiteral("ChallengeVorsatz");
inline const QString KQDEVAUTH_INI_KEY_B = QStringLiteral("ChallengeNachsatz");
QString KQDevAuth_DefaultTextA();
QString KQDevAuth_DefaultTextB();

// Platform module: "OK", "CANCELED" or error markup. On this platform both answer "<Error:nv_fuer_os>".
QString KQDevAuthOS_Verfuegbar();
QString KQDevAuthOS_Authentifiziere(const QString &reason);

// Replaces the platform module (tests; a platform with a real user check). Empty slots restore the
// built-in answers.
struct KQDevAuthOS_Module
{
    std::function<QString()> verfuegbar;
    std::function<QString(const QString &reason)> authentifiziere;
};
void KQDevAuthOS_SetModule(const KQDevAuthOS_Module &module);

// The availability answer of the platform module, unchanged.
QString KQDevAuth_Verfuegbar();
// Runs the check: "OK" or "USE_PASSWORD". Throws EKQ_Exception on the main thread.
QString KQDevAuth_Authentifiziere(const QString &reason);

// The digest that answers the server's challenge: SHA-256 of A + challenge + B (low byte of each
// character), 64 upper-case hexadecimal digits.
QString KQDevAuth_ChallengeAnswer(const QString &challenge);

// The registry handler for "FINGERAUTH": p0 sub-function, p1 reason text, p2 the challenge.
QString DevAuthFunction(const QString &name, const QStringList &params);
// Fills the registry's "FINGERAUTH" slot; called once when the program starts.
void KQDevAuth_Register();
