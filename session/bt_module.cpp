// Loads the Bluetooth backend module on first use.
#include "session/bt_module.h"

#include "foundation/debug_log.h"

#include <QCoreApplication>
#include <QLibrary>

#include <mutex>

namespace {

std::mutex s_mutex;
bool s_tried = false;
KQBTManagerFn s_manager = nullptr;
QString s_error;

void load()
{
    // Only the file beside the program, by its full path; every symbol bound now.
    QLibrary module(KQBT_ModulePath());
    module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    using Entry = KQBTManagerFn (*)();
    auto entry = module.load() ? reinterpret_cast<Entry>(module.resolve("kqBtModule_Manager")) : nullptr;
    if (entry)
        s_manager = entry();
    if (!s_manager) {
        s_error = module.errorString();
        KQDebug_Write(QStringLiteral("EXCEPTION"), QStringLiteral("KQBT_ModuleManager"),
                      QStringLiteral("The Bluetooth module cannot be loaded: ") + s_error, false);
    }
}

} // namespace

QString KQBT_ModulePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libkq_bt.so");
}

KQBTManagerPtr KQBT_ModuleManager()
{
    KQBTManagerFn manager = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (!s_tried) {
            s_tried = true;
            load();
        }
        manager = s_manager;
    }
    return manager ? manager() : nullptr;
}

QString KQBT_ModuleError()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_error;
}
