// Speed of the local encrypted store with 10,000 keys: committed writes in one transaction batch and
// one commit per write, key reads, and a walk over all keys with the key cursor.
#include "bench/bench_support.h"
#include "foundation/main_hooks.h"
#include "foundation/work_folder.h"
#include "session/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

constexpr int kKeys = 10000;

// A private work folder tree for the whole run; the store file is replaced per benchmark.
struct StoreHome
{
    QTemporaryDir dir;
    StoreHome()
    {
        qputenv("HOME", dir.path().toLocal8Bit());
        const QString work = dir.path() + QStringLiteral("/vorlak/");
        QDir().mkpath(work + QStringLiteral("Daten"));
        KQFile_SetFolder(KQFolder::Work, work);
        KQFile_SetFolder(KQFolder::Data, work + QStringLiteral("Daten/"));
        KQMain_Hooks().beenden = [] { return false; };
    }
    void wipe(const QString &store) const
    {
        QFile::remove(KQFile_DataDir() + store + QStringLiteral(".sqldb"));
    }
};

StoreHome &home()
{
    static StoreHome h;
    return h;
}

QString keyOf(int i)
{
    return QStringLiteral("KEY_%1").arg(i, 6, 10, QLatin1Char('0'));
}

bool put(CDatenbank &db, const QString &key, const QString &value)
{
    db.SetKey(key);
    db.ReadKey();
    db.SetDatensatz(value);
    return db.WriteKey();
}

std::unique_ptr<CDatenbank> filledStore(const QString &name)
{
    home().wipe(name);
    auto db = std::make_unique<CDatenbank>(name, QStringLiteral("settings"));
    if (!db->Connect() || !db->StartTransaction())
        return nullptr;
    for (int i = 0; i < kKeys; ++i)
        if (!put(*db, keyOf(i), QStringLiteral("Wert %1").arg(i)))
            return nullptr;
    if (!db->Commit())
        return nullptr;
    return db;
}

// 10,000 new keys inserted and committed as one batch.
void BM_StoreWriteBatch(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        home().wipe(QStringLiteral("bench_batch"));
        CDatenbank db(QStringLiteral("bench_batch"), QStringLiteral("settings"));
        if (!db.Connect()) {
            state.SkipWithError(db.Y8_ERR_MSG().toStdString().c_str());
            return;
        }
        state.ResumeTiming();
        db.StartTransaction();
        for (int i = 0; i < kKeys; ++i)
            if (!put(db, keyOf(i), QStringLiteral("Wert %1").arg(i))) {
                state.SkipWithError(db.Y8_ERR_MSG().toStdString().c_str());
                return;
            }
        if (!db.Commit())
            state.SkipWithError(db.Y8_ERR_MSG().toStdString().c_str());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StoreWriteBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10,000 existing keys read and overwritten, committed as one batch.
void BM_StoreUpdateBatch(benchmark::State &state)
{
    auto db = filledStore(QStringLiteral("bench_update"));
    if (!db) {
        state.SkipWithError("fill failed");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        ++round;
        db->StartTransaction();
        for (int i = 0; i < kKeys; ++i)
            put(*db, keyOf(i), QStringLiteral("Runde %1 Wert %2").arg(round).arg(i));
        db->Commit();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StoreUpdateBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// One commit per write, as the server's settings command writes (full sync of every commit).
void BM_StoreWriteEachCommitted(benchmark::State &state)
{
    home().wipe(QStringLiteral("bench_single"));
    CDatenbank db(QStringLiteral("bench_single"), QStringLiteral("settings"));
    if (!db.Connect()) {
        state.SkipWithError(db.Y8_ERR_MSG().toStdString().c_str());
        return;
    }
    int i = 0;
    for (auto _ : state)
        put(db, keyOf(i++ % kKeys), QStringLiteral("Wert"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreWriteEachCommitted)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Reads of the 10,000 keys in random order.
void BM_StoreRead(benchmark::State &state)
{
    auto db = filledStore(QStringLiteral("bench_read"));
    if (!db) {
        state.SkipWithError("fill failed");
        return;
    }
    std::vector<QString> keys;
    for (int i = 0; i < kKeys; ++i)
        keys.push_back(keyOf(i));
    std::shuffle(keys.begin(), keys.end(), std::mt19937(4711));
    for (auto _ : state) {
        for (const QString &k : keys) {
            db->SetKey(k);
            if (!db->ReadKey()) {
                state.SkipWithError(db->Y8_ERR_MSG().toStdString().c_str());
                return;
            }
            benchmark::DoNotOptimize(db->Datensatz());
        }
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StoreRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// All 10,000 keys walked in order with the key cursor (each step also reads the record).
void BM_StoreWalkNext(benchmark::State &state)
{
    auto db = filledStore(QStringLiteral("bench_walk"));
    if (!db) {
        state.SkipWithError("fill failed");
        return;
    }
    for (auto _ : state) {
        db->SetKey(QString(QChar(0x01)));
        int n = 0;
        while (db->ReadKey_Next())
            ++n;
        if (n != kKeys)
            state.SkipWithError("walk incomplete");
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StoreWalkNext)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    home();
    return KQBench_Run(argc, argv);
}
