// Registers the web content with the toolkit and the shell (called once at the main form's start).
#pragma once

#include <QString>

// The web content's registration: the module's entry, or the web code's own when it is linked in.
using KQWebInstallFn = void (*)();

// Without install, the web module beside the program ("libkq_web.so") is loaded when the first HTML text
// or HTML input is created: starting the engine costs a fraction of a second, which a session that shows
// no web content never pays.
void KQContentBrowser_InstallShellHooks(KQWebInstallFn install = nullptr);

// Loads the web module now, once; false (and the reason) when it cannot be loaded. HTML texts then have no
// viewer and HTML inputs edit as multi-line text.
bool KQContentBrowser_LoadModule(QString *error = nullptr);
