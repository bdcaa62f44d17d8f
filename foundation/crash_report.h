// Crash reports: "<kind>_<time stamp>.txt" in the error folder (UTF-16LE with byte-order mark) with
// the error, the session and device data, the object controller's windows and every thread's jump
// history. Best effort: without a writable error folder the report goes to the program's folder or the
// system's temporary folder, and when none takes it, as text to the standard error stream.
#pragma once

#include <QString>

#include <functional>

// Device data printed in a report; the device information module may install a better provider.
struct KQCrashReport_DeviceInfo
{
    QString os;  // operating-system text
    QString nid; // host name
    QString who; // user name
};
using KQCrashReport_DeviceInfoProvider = std::function<KQCrashReport_DeviceInfo()>;
// Empty restores the default (Qt's system information and the USER environment variable).
void KQCrashReport_SetDeviceInfoProvider(KQCrashReport_DeviceInfoProvider provider);

// Writes the report; answers the file's path, empty when no folder took it. Never throws.
// Secrets (see KQDebug_ScrubSecrets) are masked; the session id line shows "***".
QString KQCrashReport_Write(const QString &kind, const QString &source, const QString &title,
                            const QString &text);
