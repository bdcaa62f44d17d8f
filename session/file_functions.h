// The server's file functions ("KQFILE_..."): check, hash, in-use test, copy, close and delete a
// file. One handler serves every name with the prefix; it maps the parameters to the file operations
// and answers their result texts unchanged.
#pragma once

#include <QString>
#include <QStringList>

// name is the full function name, params the command's parameters in order. A parameter the message
// leaves out counts as the empty text: options and the copy's time-out take their defaults, a missing
// file name answers the operation's markup; nothing raises, so the session goes on. Runs in the
// calling (task) thread.
QString KQFile_ServerFunction(const QString &name, const QStringList &params);

// Enters the handler into the server-function registry for every name beginning with "KQFILE_".
// Called once by the start code before any task runs.
void KQFile_RegisterServerFunctions();
