// Loads the Bluetooth backend module on first use.
#include "session/bt_module.h"

#include "foundation/module_loader.h"

#include <mutex>

namespace {

std::mutex s_mutex;
bool s_tried = false;
KQBTManagerFn s_manager = nullptr;
QString s_error;

void load()
{
    using Entry = KQBTManagerFn (*)();
    if (auto entry
        = reinterpret_cast<Entry>(KQModule_Entry(QStringLiteral("libkq_bt.so"), "kqBtModule_Manager",
                                                 QStringLiteral("KQBT_ModuleManager"), &s_error)))
        s_manager = entry();
}

} // namespace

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
