// The server's folder and file commands ("ORDNER_PRUEFEN", "ORDNER_LOESCHEN", "ORDNER_INHALT",
// "FILE_OPEN", "FILE_DOWNLOAD", "FILE_UPLOAD", "FILE_CHOOSE") and the resource check
// ("PRUEF_RESOURCES"). They choose the options, compose the answers and show a message box when
// opening or storing a file fails; the work on files is the foundation's file operations and the
// folder manager's, so every name from the server passes the path confinement there.
#pragma once

#include <QString>
#include <QStringList>

class CTCP_vorlak_SendeVorgang;

// Each runs in the transaction's thread and answers a result text. A parameter that the command
// reads and the message does not carry raises EKQ_Exception (class "EListError") for the dispatch.
QString Befehl_Ordner_Pruefen(CTCP_vorlak_SendeVorgang &vorgang, const QStringList &params);
QString Befehl_Ordner_Loeschen(CTCP_vorlak_SendeVorgang &vorgang, const QStringList &params);
QString Befehl_Ordner_Inhalt(CTCP_vorlak_SendeVorgang &vorgang, const QStringList &params);
QString Befehl_File_Open(CTCP_vorlak_SendeVorgang &vorgang, const QStringList &params);
QString Befehl_File_Download(CTCP_vorlak_SendeVorgang &vorgang, const QStringList &params);
// params holds p0 alone (the dispatch passes nothing else).
QString Befehl_File_Upload(CTCP_vorlak_SendeVorgang &vorgang, const QStringList &params);
QString Befehl_File_Auswahl(CTCP_vorlak_SendeVorgang &vorgang, const QStringList &params);
// "PRUEF_RESOURCES": the folder manager's resource check; the preset "!FEHLER!" without one.
QString Befehl_Pruef_Resources(CTCP_vorlak_SendeVorgang &vorgang, const QStringList &params);

// Fills the folder, file and resource slots of the command table. Called once by the start sequence.
void KQFileCommands_Install();

// Answers of the commands.
inline const QString KQFILECMD_EMPTY = QStringLiteral("*EMPTY*");
inline const QString KQFILECMD_NO_DOWNLOAD = QStringLiteral("TCP-STREAM-FEHLER(1-NoFileDownload)");
inline const QString KQFILECMD_NO_STREAM_FILE = QStringLiteral("TCP-STREAM-FEHLER(2-NoStreamFile)");
inline const QString KQFILECMD_SESSION_ENDS = QStringLiteral("Session wird beendet!");
inline const QString KQFILECMD_UPLOAD_FAILED
    = QStringLiteral("FEHLER:Datei konnte nicht hochgeladen werden!");
inline const QString KQFILECMD_NO_FILE_GIVEN = QStringLiteral("Keine Datei angegeben.");
