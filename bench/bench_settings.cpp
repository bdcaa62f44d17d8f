// The first read of a settings file at its size bound (its kept lines come to 1 MiB: long comments a
// person wrote, or what an earlier version stored), against the floor measured in the same run: the same
// bytes read whole from the file, decoded and split into lines. The argument is the length of the
// comment lines; the file is replaced before every read, as at a new start. On a shared machine single
// runs vary: the ratio is that of the quickest read to the quickest floor.
#include "bench/bench_support.h"
#include "foundation/ini_settings.h"
#include "foundation/main_hooks.h"
#include "foundation/work_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

struct SettingsHome
{
    QTemporaryDir dir;
    SettingsHome()
    {
        qputenv("HOME", dir.path().toLocal8Bit());
        const QString work = dir.path() + QStringLiteral("/vorlak/");
        QDir().mkpath(work);
        KQFile_SetFolder(KQFolder::Work, work);
        KQMain_Hooks().beenden = [] { return false; };
    }
};

// A host and then comment lines of the given length up to exactly the size bound.
QByteArray fileAtTheBound(qint64 lineBytes)
{
    QByteArray data("[Installation]\nHost=server\n");
    data.reserve(KQINI_MAX_FILE_BYTES);
    while (data.size() < KQINI_MAX_FILE_BYTES) {
        const qint64 room = KQINI_MAX_FILE_BYTES - data.size();
        const qint64 line = room >= 2 * lineBytes ? lineBytes : room;
        data += room == 1 ? QByteArray("\n") : ';' + QByteArray(qsizetype(line - 2), 'p') + '\n';
    }
    return data;
}

// Written as a new file renamed over the old one: the reader sees a new version.
void replace(const QString &path, const QByteArray &data)
{
    QFile f(path + QStringLiteral(".new"));
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
    f.close();
    QFile::remove(path);
    QFile::rename(f.fileName(), path);
}

double floorSeconds(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QStringList lines = QString(utf8.decode(f.readAll())).split(QLatin1Char('\n'));
    benchmark::DoNotOptimize(lines.size());
    return double(timer.nsecsElapsed()) / 1e9;
}

void BM_SettingsFirstReadAtTheBound(benchmark::State &state)
{
    const QByteArray data = fileAtTheBound(state.range(0));
    const QString name = QStringLiteral("bench");
    const QString path = KQIni_FilePath(name, 1);
    double read = 1e9;
    double floor = 1e9;
    for (auto _ : state) {
        replace(path, data);
        QElapsedTimer timer;
        timer.start();
        const QString host = IniFileRead(name, QStringLiteral("Installation"), QStringLiteral("Host"),
                                         QStringLiteral("def"), 1);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        if (host != QLatin1String("server")) {
            state.SkipWithError("the file was not read");
            return;
        }
        read = std::min(read, seconds);
        replace(path, data);
        floor = std::min(floor, floorSeconds(path));
    }
    state.counters["read_ms"] = read * 1000;
    state.counters["floor_ms"] = floor * 1000;
    state.counters["ratio"] = floor > 0 ? read / floor : 0;
}
BENCHMARK(BM_SettingsFirstReadAtTheBound)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(60000)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    static SettingsHome home;
    return KQBench_Run(argc, argv);
}
