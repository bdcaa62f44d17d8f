// The server's settings commands ("GET_SETTINGS", "SET_SETTINGS") of a session client through one real
// exchange (see command_support.h), with the system store and the settings file in a work folder laid
// out afresh for every input. The client never connects: its ports lead nowhere and nothing starts it.
#include "fuzz/command_support.h"
#include "fuzz/fuzz_support.h"

#include "foundation/debug_log.h"
#include "foundation/main_hooks.h"
#include "session/database.h"
#include "session/session_client.h"
#include "session/settings_commands.h"

#include <cstdlib>
#include <memory>

namespace {

const QStringList kWords = {QStringLiteral("GET_SETTINGS"), QStringLiteral("SET_SETTINGS")};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KQFuzz_Setup();
    KQSettings_SetSystemStore(nullptr);
    KQDebug_FreeObject();
    KQFuzz_ResetWorkFolder();
    KQDebug_CreateObject();
    // Ended before the program's statics go, as the program itself ends it.
    static const int freedAtExit = std::atexit(KQDebug_FreeObject);
    (void)freedAtExit;
    KQMain_SetSessionID(QString());

    KQTcpClientEnv env;
    env.pause = [](int) {};
    env.hostName = [] { return QStringLiteral("fuzzhost"); };
    env.userName = [] { return QStringLiteral("fuzzer"); };
    // The client and the store live for this input only: kept in statics they would be freed at exit
    // after the language texts and the other module state they use.
    auto client = std::make_unique<CTCP_vorlak_Client>(QList<int>(7, 1), env);
    KQSettings_Install(client.get());
    auto store = std::make_unique<CDatenbank>(QStringLiteral("system"), QStringLiteral("settings"));
    if (store->Connect())
        KQSettings_SetSystemStore(store.get());

    KQFuzz_PlayCommands(kWords, data, size);
    KQSettings_SetSystemStore(nullptr);
    KQSettings_Install(nullptr);
    client.reset();
    store.reset();
    return 0;
}
