// What the web content (CKQContentBrowser, built as a module of its own and loaded on first use) needs of
// the program and keeps in it: the shell's answers about what covers the program, the editor files, the
// engine's start switches.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class CKQContentBrowser;

// What the browser needs of the shell; each slot has a harmless default. Tests set them directly.
struct KQContentBrowserHooks
{
    std::function<QWidget *()> activeBox; // the active modal box, or null
    std::function<bool()> statusBoxShown;
    std::function<bool()> drawerOpen;
    std::function<qreal()> availableHeight; // the main window's available content height
    std::function<qreal()> keyboardHeight;  // the virtual keyboard's height, 0 when hidden
    // A page asked to be printed. Unset: the platform's print dialog. Tests print into a PDF file.
    std::function<void(CKQContentBrowser *browser)> print;
};
KQContentBrowserHooks &KQContentBrowser_Hooks();
void KQContentBrowser_ResetHooks();

// Puts the editor page and its editor files into "<BIN>/TINYMCE/" from the installed copy beside the
// program ("<program dir>/editor/") unless the page is there already. Answers "OK" or an error text.
QString KQContentBrowser_InstallEditorFiles(const QString &sourceDir = QString());

// The engine's switches that must be set before its first use (the sandbox is off only for root; the
// engine's own way to the network and the machine's ports is closed).
void KQContentBrowser_PrepareEngine();
// The engine has started with those switches: programs started later do not inherit them.
void KQContentBrowser_EngineStarted();
// The engine's switches that close its way out, and the switches variable's value with them after the
// given one (so that they win).
QStringList KQContentBrowser_ClosedNetworkSwitches();
QByteArray KQContentBrowser_EngineSwitches(const QByteArray &given);
