// The server's settings commands "GET_SETTINGS" and "SET_SETTINGS" (methods of the session client,
// implemented here), the resize infos, and the slots through which this module reaches the system
// store and the program-wide right-click export switch of the controls.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class CDatenbank;
class CTCP_vorlak_Client;

// The longest text the client keeps for the session from "SET_SETTINGS" (login, session id, server
// program, test environment, test client, environment info, reconnect id). Each is a name or a short
// line; a longer value is refused with an error answer and the kept one stays.
inline constexpr qsizetype KQ_SESSION_TEXT_MAX = 4096;

// Fills the "GET_SETTINGS" and "SET_SETTINGS" slots of the command table with the given client's
// handlers (null: the program's session client at the time of each command).
void KQSettings_Install(CTCP_vorlak_Client *client = nullptr);

// The system store ("system", "settings"); the start sequence sets it and clears it before freeing.
void KQSettings_SetSystemStore(CDatenbank *store);
CDatenbank *KQSettings_SystemStore();

// "KQCTRL_TextRKAutoExport": the controls own the switch; the shell fills this slot with its setter.
// Without a slot the value is only kept here.
std::function<void(bool on)> &KQSettings_TextRKAutoExportHook();
bool KQSettings_TextRKAutoExport();

// The "LOCAL_TIME" answer for a given moment (its own offset from UTC).
QString KQSettings_LocalTimeText(const QDateTime &time);
