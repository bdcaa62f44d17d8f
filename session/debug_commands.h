// The server's smaller device and maintenance commands: "DEBUG" (debug log and its categories),
// "CLIPBOARD" (the user's clipboard, Base64 on the wire), "TESTFUNC" (connection and error-handling
// tests), "LOCATION" (the machine's position) and "NOTIFICATION" (badge and notification service).
// Each handler runs in the transaction's thread and answers a result text.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class CTCP_vorlak_SendeVorgang;

// Fills the five slots of the command table.
void KQDeviceCommands_Install();

QString Befehl_Debug(CTCP_vorlak_SendeVorgang &vorgang, const QStringList &params);
QString Befehl_ClipBoard(CTCP_vorlak_SendeVorgang &vorgang, const QStringList &params);
QString Befehl_Testfunktionen(CTCP_vorlak_SendeVorgang &vorgang, const QStringList &params);
QString Befehl_Location(CTCP_vorlak_SendeVorgang &vorgang, const QStringList &params);
QString Befehl_Notification(CTCP_vorlak_SendeVorgang &vorgang, const QStringList &params);

// The waits of the test functions; tests shorten them. pause null = a plain sleep of the thread.
struct KQTestFuncTiming
{
    int reconnectWaitMs = 3000;
    int pingPongSteps = 300;
    int pingPongStepMs = 10;
    int clipboardPauseMs = 100;
    std::function<void(int ms)> pause;
};
KQTestFuncTiming &KQTestFunc_Timing();
