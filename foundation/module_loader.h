// Parts of the program built as modules of their own (web content, Bluetooth) are loaded on first use from
// the program's folder.
#pragma once

#include <QString>

// Loads "<program dir>/<fileName>" by its full path, with every symbol bound now (a module of another build
// fails here, not later), and answers its function entry; null when either fails, with the reason in
// *error and in the debug log under source.
void (*KQModule_Entry(const QString &fileName, const char *entry, const QString &source, QString *error))();
// The full path a module is loaded from.
QString KQModule_Path(const QString &fileName);
