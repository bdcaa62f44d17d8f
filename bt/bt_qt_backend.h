// The Qt Bluetooth backend of the Bluetooth LE interface (a module of its own, loaded with the first
// Bluetooth command: session/bt_module.h): the LE manager over the local adapter and
// QBluetoothDeviceDiscoveryAgent, devices over QLowEnergyController and QLowEnergyService. Every Qt call
// runs on the main thread (KQTask_SyncToMain); the calling thread waits where the interface blocks.
#pragma once

#include "session/bt_module.h"

// Limits of the waits that the interface blocks for (milliseconds); tests shorten them.
struct KQBTQtLimits
{
    int serviceDiscoveryMs = 10000;
    int writeMs = 2000;
    int disconnectMs = 1000;
};
KQBTQtLimits &KQBT_QtLimits();

// The program's shared manager ("Current"): made on first use, kept while someone holds it.
KQBTManagerPtr KQBT_QtCurrentManager();

// The module's entry: the shared manager's function.
extern "C" KQBTManagerFn kqBtModule_Manager();
