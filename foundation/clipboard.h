// The user's clipboard for the server's clipboard command and the controls: text in and out through
// Qt's clipboard on the main thread, with the program's euro byte 0x80 turned into "€" and back.
#pragma once

#include <QString>

class QClipboard;

inline const QString KQCLIPBOARD_NICHT_UNTERSTUETZT = QStringLiteral("ClipBoard wird nicht unterstützt");

// status becomes "OK" or the not-supported text; text the clipboard's text (empty when it holds
// none). Any thread; the clipboard itself is touched on the main thread only.
void KQClipBoard_Read(QString &status, QString &text);
// Puts text on the clipboard; answers "OK" or the not-supported text. Any thread.
QString KQClipBoard_Write(const QString &text);
// True when the application offers a clipboard; service is set to it. Main thread only.
bool KQClipBoard_GetService(QClipboard *&service);
