// The program's debug object run for a test with its console lines kept, so that a test can check all a
// run logged: on the console and in the log file.
#pragma once

#include "foundation/debug_log.h"

#include <QFile>
#include <QStringList>

#include <memory>
#include <mutex>

class KQDebugCapture
{
public:
    // Creates the debug object and starts it with its console lines kept here; null when there is none.
    std::shared_ptr<CKQDebug> start()
    {
        KQDebug_CreateObject();
        auto dbg = KQDebug_Object();
        if (!dbg)
            return dbg;
        dbg->setConsoleSink([this](const QString &, const QString &line) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_console << line;
        });
        dbg->Debug_Start(QString());
        return dbg;
    }
    // Ends and frees the debug object; all is its console lines, then the text of its log file. False
    // when the log file cannot be read.
    bool finish(QString *all)
    {
        const auto dbg = KQDebug_Object();
        const QString logFile = dbg->GetLogFile();
        dbg->Debug_Ende();
        KQDebug_FreeObject();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            *all = m_console.join(QLatin1Char('\n'));
        }
        QFile f(logFile);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray raw = f.readAll();
        *all += QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData()), raw.size() / 2);
        return true;
    }

private:
    std::mutex m_lock;
    QStringList m_console;
};
