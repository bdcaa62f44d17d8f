// Registers the web content with the toolkit and the shell (called once at the main form's start).
#pragma once

void KQContentBrowser_InstallShellHooks();
