// The Bluetooth LE backend on Qt Bluetooth is a module of its own ("libkq_bt.so" beside the program),
// loaded with the first Bluetooth command: a session that never uses Bluetooth does not load Qt Bluetooth
// and the network libraries it pulls in.
#pragma once

#include "session/bt_interface.h"

#include <QString>

using KQBTManagerFn = KQBTManagerPtr (*)();

// The backend's shared manager ("Current"); null when the module cannot be loaded, which the controller
// answers as a switched-off radio. Any thread; the module is loaded once.
KQBTManagerPtr KQBT_ModuleManager();
// Why the module could not be loaded (empty while it loaded or was not tried).
QString KQBT_ModuleError();
