// A process's memory figures from /proc, for the tests and benchmarks that measure what a piece of work
// costs: its resident size and resident peak in kB, and a new start of that peak.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// pid 0 is this process.
inline QString KQTest_ProcFile(qint64 pid, const char *name)
{
    return pid == 0 ? QStringLiteral("/proc/self/%1").arg(QLatin1String(name))
                    : QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name));
}

// A value of the process's status in kB ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline qint64 KQTest_StatusKb(const char *key, qint64 pid = 0)
{
    QFile f(KQTest_ProcFile(pid, "status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The resident peak (VmHWM) starts again from the resident size now; false when it cannot be reset.
inline bool KQTest_ResetPeak(qint64 pid = 0)
{
    QFile f(KQTest_ProcFile(pid, "clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}
