// What every benchmark program does around its benchmarks.
#pragma once

#include "controls/gui_helpers.h"
#include "controls/style_store.h"
#include "foundation/allocator.h"
#include "foundation/resources_init.h"
#include "session/name_resolution.h"
#include "session/tcp_connection.h"

#include <QApplication>
#include <QByteArray>
#include <QtGlobal>

#include <benchmark/benchmark.h>

// Widgets are drawn offscreen unless the caller chose a platform; call before the application object.
inline void KQBench_Offscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
}

// Every host name is 127.0.0.1 (no IPv6): the session benchmarks' servers listen on loopback.
class KQBenchLoopbackResolver : public IKQNameResolver
{
public:
    QStringList resolve(const QString &, KQAddressFamily family) override
    {
        return family == KQAddressFamily::IPv6 ? QStringList() : QStringList{QStringLiteral("127.0.0.1")};
    }
};

// The program's look for widget benchmarks: resources, fonts and the standard style. Call after the
// application object exists.
inline void KQBench_WidgetLook()
{
    kqInitResources();
    KX_Font_Init();
    LoadStyle(QStringLiteral("STANDARD"));
}

// Runs the benchmarks the command line selects, with the program's allocator settings; 1 for an
// argument it does not know.
inline int KQBench_Run(int argc, char **argv)
{
    KQAllocator_FixLargeBlocks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The whole main of a widget benchmark program: offscreen, the program's look, then the benchmarks.
inline int KQBench_WidgetMain(int argc, char **argv)
{
    KQBench_Offscreen();
    QApplication app(argc, argv);
    KQBench_WidgetLook();
    return KQBench_Run(argc, argv);
}
