// The server's file functions ("KQFILE_..."): check, hash, in-use test, copy, close and delete a
// file. One handler serves every name with the prefix; it maps the parameters to the file operations
// and answers their result texts unchanged.
#pragma once

#include <QString>
#include <QStringList>

// name is the full function name, params the command's parameters in order. A parameter that the
// function reads and that is missing raises EKQ_Exception (class "EListError"); the options of
// "KQFILE_DATEI_PRUEFEN" may be left out. Runs in the calling (task) thread.
QString KQFile_ServerFunction(const QString &name, const QStringList &params);

// Enters the handler into the server-function registry for every name beginning with "KQFILE_".
// Called once by the start code before any task runs.
void KQFile_RegisterServerFunctions();
