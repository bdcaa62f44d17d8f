/*
 * Answers the server's requests to read or change a setting of the client. KQSettings_Install puts
 * two handlers into the command table; each picks a session client and passes the parameters to
 * its get or set method, where the first parameter is compared with one key after another and the
 * first match answers. Values go on to the program-wide setters, the ping timer, the file control
 * or the system store. Refused values and unknown keys come back as error answers, while a missing
 * parameter leaves the method as an exception. The store pointer and the export switch are shared
 * by the whole module.
 */
#include "session/settings_commands.h"

#include "session/command_dispatch.h"
#include "session/database.h"
#include "session/device_info.h"
#include "session/notification.h"
#include "session/session_client.h"
#include "session/shell_interface.h"
#include "session/wire_format.h"

#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/file_ctrl.h"
#include "foundation/jump_history.h"
#include "foundation/language.h"
#include "foundation/main_hooks.h"
#include "foundation/number_utils.h"
#include "foundation/text_utils.h"

#include <QStringList>
#include <QWidget>

#include <atomic>

namespace {
const QString SrcGet = QStringLiteral("CTCP_vorlak_Client.tcp_Get_Settings");
const QString SrcSet = QStringLiteral("CTCP_vorlak_Client.tcp_Set_Settings");

// Borrowed, not owned: nothing here frees it. While it is null, "DB_SYSTEM" finds no stored value
// and cannot save one.
CDatenbank *g_store = nullptr;
// Atomic because the set command writes it in the transaction's thread while other threads may
// read it.
std::atomic<bool> g_rkAutoExport{false};

QString q(const QString &name)
{
    return KQWire::quoted(name);
}

QString fehler(const QString &text)
{
    return KQWire::Fehler + QChar(KQWire::ParamSep) + text;
}

// A parameter the message does not carry is an error of the command, never a silent empty value.
const QString &param(const QStringList &params, int index)
{
    // With a list of one entry, index 1 throws with "(1)" in the text. The returned reference
    // points into the caller's list, so it must not outlive that list.
    if (index < 0 || index >= params.size())
        throw EKQ_Exception(QStringLiteral("Listenindex außerhalb des gültigen Bereichs (")
                            + QString::number(index) + QLatin1Char(')'));
    return params.at(index);
}

int toIntOrZero(const QString &text)
{
    // Text that is no whole int gives 0: " 30 " becomes 30, but "", "12x" and "3000000000" (too
    // large for an int) all become 0.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Characters up to 0x20 removed at both ends.
QString trimControl(const QString &text)
{
    // [b, e) is the part kept. Testing b < e first keeps both loops inside the text; when
    // everything is cut off they meet and the result is empty. Unlike trimmed(), this also removes
    // control characters such as 0x01.
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 0x20)
        --e;
    return text.mid(b, e - b);
}

QString unknownKey(const QString &source, const QString &key)
{
    // One wording for two uses: the report gets the shortened key, the answer the full one.
    const auto text = [](const QString &name) {
        return QStringLiteral("Einstellung ") + q(name) + QStringLiteral(" unbekannt.");
    };
    // The error report quotes the server's key bounded; the answer gives it back as it came.
    KQFehlerbehandlung(source, QString(), text(KQUtils_QuoteBounded(key)));
    return fehler(text(key));
}

// Empty when the value of a kept session text fits, else the error answer.
QString tooLong(const QString &key, const QString &value)
{
    // The size counts UTF-16 units: 4096 still fits, 4097 is refused. Callers test the result for
    // empty and must do so before they store the value.
    if (value.size() <= KQ_SESSION_TEXT_MAX)
        return QString();
    // The arg() calls apply to the second literal alone, so a "%1" inside the server's key is not
    // taken for a placeholder.
    return fehler(QStringLiteral("Wert zu lang für Einstellung ") + q(key)
                  + QStringLiteral(" (%1 Zeichen, höchstens %2)").arg(value.size()).arg(KQ_SESSION_TEXT_MAX));
}

// A debug line that quotes a setting's value.
void debugValue(const QString &label, const QString &value, const QString &end = QString())
{
    KQDebug_Write(QString(), SrcSet, label + KQUtils_QuoteBounded(value) + end, false);
}

CTCP_vorlak_Client *clientOf(CTCP_vorlak_Client *given)
{
    // Looked up anew for each command, since the program's client can be created or freed after
    // the handlers were installed. The result may be null.
    return given ? given : KQSession_Client();
}
} // namespace

void KQSettings_SetSystemStore(CDatenbank *store)
{
    g_store = store;
}

CDatenbank *KQSettings_SystemStore()
{
    return g_store;
}

std::function<void(bool on)> &KQSettings_TextRKAutoExportHook()
{
    // Created on first use, so it can be filled at any point of the start. Callers assign through
    // the returned reference.
    static std::function<void(bool)> hook;
    return hook;
}

bool KQSettings_TextRKAutoExport()
{
    return g_rkAutoExport;
}

QString KQSettings_LocalTimeText(const QDateTime &time)
{
    // Whole hours of the offset, truncated toward zero (a half-hour zone drops its minutes).
    const int hours = time.offsetFromUtc() / 3600;
    // An offset of +5:30 is 19800 s and gives "_5"; -3:30 is -12600 s and gives "_-3". A positive
    // offset carries no plus sign.
    return KQUtils_TimeStamp(time, true, true, true) + QLatin1Char('_') + QString::number(hours);
}

void KQSettings_Install(CTCP_vorlak_Client *client)
{
    // The pointer is captured as it is, so a client given here must live as long as the handlers
    // stay in the table.
    KQCommand_Handlers().getSettings = [client](CTCP_vorlak_SendeVorgang &v, const QStringList &p) {
        CTCP_vorlak_Client *c = clientOf(client);
        // Without a client the answer is the bare error mark, with no separator and no text.
        return c ? c->Befehl_Get_Settings(v, p) : KQWire::Fehler;
    };
    KQCommand_Handlers().setSettings = [client](CTCP_vorlak_SendeVorgang &v, const QStringList &p) {
        CTCP_vorlak_Client *c = clientOf(client);
        return c ? c->Befehl_Set_Settings(v, p) : KQWire::Fehler;
    };
}

QString CTCP_vorlak_Client::GetResizeInfos()
{
    QString text;
    // Widgets may be read on the main thread only. The lambda fills the local text by reference,
    // which relies on this call returning only after the lambda has run.
    KQTask_SyncToMain(QStringLiteral("CTCP_vorlak_Client.GetResizeInfos"), [&text] {
        const QChar lb(KQWire::LineBreak);
        int w = 0;
        int h = 0;
        // Without a main form the size line is still sent, as 0x0; the lines further down are left
        // out when their source does not exist.
        if (QWidget *form = KQDevInfo_MainForm()) {
            w = form->width();
            h = form->height();
        }
        text += QStringLiteral("ClientSize=") + QString::number(w) + QLatin1Char('x') + QString::number(h)
                + lb;
        if (CDeviceInfo *info = KQDevInfo_Instance()) {
            // One snapshot serves both lines, so form and screen values belong together. With 15
            // digits 1080 is written as "1080", while a float 1.1 shows its rounding as
            // "1.10000002384186".
            const KQDevInfoScreen s = info->Screen();
            // Numbers on the wire always use "." (QString::number ignores the locale).
            const auto num = [](float v) { return QString::number(double(v), 'g', 15); };
            text += QStringLiteral("ClientPixels=") + num(s.formPixels.x) + QLatin1Char('x')
                    + num(s.formPixels.y) + lb;
            text += QStringLiteral("ScreenPixels=") + num(s.screenPixels.x) + QLatin1Char('x')
                    + num(s.screenPixels.y) + lb;
        }
        if (KQShell_Exists())
            text += QStringLiteral("Obj_Pro_Zeile=") + QString::number(KQShell_CtrlsProZeile()) + lb;
    });
    return text;
}

QString CTCP_vorlak_Client::Befehl_Get_Settings(CTCP_vorlak_SendeVorgang &, const QStringList &params)
{
    KQ_TRACE("CTCP_vorlak_Client.Befehl_Get_Settings");
    // An empty parameter list throws here. Keys are compared exactly, including upper and lower
    // case.
    const QString p0 = param(params, 0);
    KQJumpH_Note(QStringLiteral("Setting:") + KQUtils_QuoteBounded(p0));

    if (p0 == QLatin1String("AutoLogin"))
        return AutoLoginAnswer();
    if (p0 == QLatin1String("FirebaseToken")) {
        // No push module fills a token on this platform.
        return QStringLiteral("<NO_TOKEN>");
    }
    if (p0 == QLatin1String("LOCAL_TIME"))
        return KQSettings_LocalTimeText(QDateTime::currentDateTime());
    if (p0 == QLatin1String("DEVICE_INFOS")) {
        CDeviceInfo *info = KQDevInfo_Instance();
        return info ? info->Text() : QString();
    }
    if (p0 == QLatin1String("DB_SYSTEM")) {
        const QString key = param(params, 1);
        QString value;
        QString dbError;
        // A missing store, a failed read and a record of nothing but blanks all leave the value
        // empty, and the code below treats them alike.
        if (CDatenbank *store = KQSettings_SystemStore()) {
            store->SetKey(key);
            if (store->ReadKey())
                value = trimControl(store->Datensatz());
            // Fetched after a successful read too, but used only when the value ends up empty.
            dbError = store->Y8_ERR_MSG();
        }
        // The prefix test also covers longer keys such as "DEVICE_ID2". Reading such a key has a
        // side effect: the value becomes the program's device id. The placeholder makes the value
        // non-empty, so these keys never reach the error answer below.
        if (key.startsWith(QLatin1String("DEVICE_ID"))) {
            if (value.isEmpty())
                value = QStringLiteral("!NEUE_ID!");
            KQMain_SetDeviceID(value);
        }
        if (value.isEmpty()) {
            value = fehler(QStringLiteral("Keine Daten zur Systemeinstellung ") + q(key)
                           + QStringLiteral(" vorhanden!"));
            if (!dbError.isEmpty())
                value += QStringLiteral(" DB-Fehler:") + dbError;
        }
        KQDebug_Write(QString(), SrcGet,
                      KQUtils_QuoteBounded(key) + QStringLiteral(" = ") + KQUtils_QuoteBounded(value), false);
        return value;
    }
    if (p0 == QLatin1String("RESIZE_INFOS")) {
        if (PingTimer)
            PingTimer->SendResize(false);
        return GetResizeInfos();
    }
    return unknownKey(QStringLiteral("CTCP_vorlak_Client.Befehl_Get_Settings"), p0);
}

QString CTCP_vorlak_Client::Befehl_Set_Settings(CTCP_vorlak_SendeVorgang &, const QStringList &params)
{
    KQ_TRACE("CTCP_vorlak_Client.Befehl_Set_Settings");
    const QString p0 = param(params, 0);
    const QString ok = QStringLiteral("OK");

    if (p0 == QLatin1String("BEREINIGEN") || p0 == QLatin1String("DEINSTALL") || p0 == QLatin1String("UPDATE")
        || p0 == QLatin1String("AUTOUPDATE")) {
        CFileCtrl *files = KQFile_Ctrl();
        const QString answer = files ? files->SET_DEINSTALL_BEREINIGEN(p0)
                                     : QStringLiteral("Keine Dateiverwaltung vorhanden!");
        // The file control reports success as exactly "OK"; any other text, including the one for
        // a missing file control, is wrapped as an error.
        return answer == ok ? answer : fehler(answer);
    }
    if (p0 == QLatin1String("KQ_SESSION_TIMEOUT")) {
        // The parameter is read before the timer is checked, so its absence throws even without a
        // timer. Text that is no number reaches the timer as 0.
        const int seconds = toIntOrZero(param(params, 1));
        if (PingTimer)
            PingTimer->SetTimeout(seconds);
        return ok;
    }
    if (p0 == QLatin1String("SERVER_WAIT_TIMEOUT")) {
        const int seconds = toIntOrZero(param(params, 1));
        if (PingTimer)
            PingTimer->SetServerTimeout(seconds);
        return ok;
    }
    if (p0 == QLatin1String("KQ_SESSION_ID")) {
        const QString id = param(params, 1);
        // Checked before anything changes: a refused id leaves the kept one and its registration
        // as a secret untouched.
        if (const QString error = tooLong(p0, id); !error.isEmpty())
            return error;
        // The session id is a secret: it never reaches a log in clear.
        const QString old = KQMain_SessionID();
        // When the same id is sent again it stays registered throughout, with no gap in which a
        // log could show it.
        if (!old.isEmpty() && old != id)
            KQDebug_UnregisterSecret(old);
        // An empty id ends the old registration and adds none. Registering comes before the id is
        // stored, so other code cannot fetch an id that is not yet registered.
        if (!id.isEmpty())
            KQDebug_RegisterSecret(id);
        KQMain_SetSessionID(id);
        KQDebug_Write(QString(), SrcSet, QStringLiteral("Session_ID: ") + KQDebug_Secret(id), false);
        return ok;
    }
    if (p0 == QLatin1String("KQCTRL_TextRKAutoExport")) {
        // Exactly "J" switches on; "j", "1" or an empty text switch off.
        const bool on = param(params, 1) == QLatin1String("J");
        // Stored before the hook is called, so a hook that asks for the switch sees the new value.
        // The hook runs in the thread of this command.
        g_rkAutoExport = on;
        if (const auto &hook = KQSettings_TextRKAutoExportHook())
            hook(on);
        return ok;
    }
    if (p0 == QLatin1String("KQ_SPRACHE")) {
        // The language module refuses ids that are no safe file-name part and falls back.
        KQSprache_Load(param(params, 1), false);
        // Logs the language in effect after loading, which can differ from the one requested.
        KQDebug_Write(QString(), SrcSet, QStringLiteral("Sprache: ") + KQSprache_CurrentLanguage(), false);
        return ok;
    }
    if (p0 == QLatin1String("KQ_TESTUMGEBUNG")) {
        // A reference into the parameter list, which outlives this call, so no copy is needed.
        const QString &value = param(params, 1);
        if (const QString error = tooLong(p0, value); !error.isEmpty())
            return error;
        KQMain_SetTestUmgebung(value);
        debugValue(QStringLiteral("-- Test-Umgebung: "), value, QStringLiteral(" --"));
        return ok;
    }
    if (p0 == QLatin1String("KQ_TESTMANDANT")) {
        const QString &value = param(params, 1);
        if (const QString error = tooLong(p0, value); !error.isEmpty())
            return error;
        KQMain_SetTestMandant(value);
        debugValue(QStringLiteral("-- Test-Mandant: "), value, QStringLiteral(" --"));
        return ok;
    }
    if (p0 == QLatin1String("KQ_UMGEBUNGSINFO")) {
        const QString &value = param(params, 1);
        if (const QString error = tooLong(p0, value); !error.isEmpty())
            return error;
        KQMain_SetUmgebungsinfo(value);
        debugValue(QStringLiteral("-- Umgebunginfo: "), value, QStringLiteral(" --"));
        return ok;
    }
    if (p0 == QLatin1String("SERVER_VERTPRG")) {
        const QString &value = param(params, 1);
        if (const QString error = tooLong(p0, value); !error.isEmpty())
            return error;
        KQMain_SetVertProg(value);
        debugValue(QStringLiteral("-- Server-Verteilerprog: "), value, QStringLiteral(" --"));
        return ok;
    }
    if (p0 == QLatin1String("FID")) {
        const QString fid = param(params, 1);
        // The file id becomes part of folder names.
        if (!fid.isEmpty() && !KQFile_IsSafeNamePart(fid))
            return fehler(QStringLiteral("Ungültige Datei-ID ") + q(fid) + QLatin1Char('!'));
        // An empty id skips the name check and is handed on to the file control like a valid one.
        CFileCtrl *files = KQFile_Ctrl();
        if (!files)
            return fehler(QStringLiteral("Keine Dateiverwaltung vorhanden!"));
        // A failure while setting the id becomes an error answer with its message instead of
        // leaving the method like a missing parameter does.
        try {
            files->SetFID(fid);
        } catch (const std::exception &e) {
            KQLogException(QString(), QStringLiteral("CTCP_vorlak_Client.Befehl_Set_Settings"), e, false);
            return fehler(KQException_Message(e));
        }
        return ok;
    }
    if (p0 == QLatin1String("LOGIN")) {
        // The login is no secret: it is shown in logs and reports as it is.
        const QString &value = param(params, 1);
        if (const QString error = tooLong(p0, value); !error.isEmpty())
            return error;
        KQMain_SetLogin(value);
        return ok;
    }
    if (p0 == QLatin1String("TCP_RECONNECT")) {
        const QString mode = param(params, 1);
        // An empty id is passed for "INAKTIV". A mode that is neither of the two changes nothing
        // and is still answered with "OK".
        if (mode == QLatin1String("INAKTIV"))
            SetReconnect(QString());
        else if (mode == QLatin1String("AKTIV")) {
            // The id is the fourth entry; the third is not looked at, but it must be present for
            // the index to fit.
            const QString &id = param(params, 3);
            if (const QString error = tooLong(p0, id); !error.isEmpty())
                return error;
            SetReconnect(id);
        }
        return ok;
    }
    if (p0 == QLatin1String("DB_SYSTEM")) {
        const QString key = param(params, 1);
        const QString value = param(params, 2);
        // Takes effect at once and does not depend on whether the store accepts the value below.
        if (key.startsWith(QLatin1String("DEVICE_ID")))
            KQMain_SetDeviceID(value);
        bool written = false;
        if (CDatenbank *store = KQSettings_SystemStore()) {
            store->SetKey(key);
            // The read must come before SetDatensatz, because reading fills the same record that
            // is then written. Its result is ignored, so a key without a record can be written
            // too.
            store->ReadKey();
            store->SetDatensatz(value);
            written = store->WriteKey();
        }
        // Without a store nothing was written, so the answer is the same error as for a failed
        // write.
        const QString answer = written ? ok
                                       : fehler(QStringLiteral("Wert zur Systemeinstellung ") + q(key)
                                                + QStringLiteral(" konnte nicht gespeichert werden!"));
        KQDebug_Write(QString(), SrcSet,
                      KQUtils_QuoteBounded(key) + QStringLiteral(" = ") + KQUtils_QuoteBounded(value)
                          + QStringLiteral(" -> ") + KQUtils_QuoteBounded(answer),
                      false);
        return answer;
    }
    return unknownKey(QStringLiteral("CTCP_vorlak_Client.Befehl_Set_Settings"), p0);
}
