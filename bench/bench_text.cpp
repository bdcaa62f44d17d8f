// Throughput of the text toolkit: property-string lookups and list splitting on 1 MiB inputs, and
// inflate against zlib's own uncompress() on the same data. Sizes are in characters (one wire byte each).
#include "bench/bench_support.h"
#include "foundation/coding.h"
#include "foundation/text_utils.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>

namespace {

// Base size for the generated inputs: the option and list texts come to about one of these, the
// inflate data to about four.
constexpr qsizetype kMiB = 1024 * 1024;

// A property string of about 1 MiB: keyed values, quoted values with ";" inside, and bare flags.
QString propertyString()
{
    QString s;
    s.reserve(kMiB + 64);
    // The counter picks the entry kind and also makes the keys distinct: 0 gives KEY0=0; then 1
    // gives TXT1="a;b c;1"; then 2 gives FLAG2; and 3 starts over with KEY3=21;
    int i = 0;
    // Stops 64 characters short of 1 MiB. An entry is at most some 25 characters long, so the last
    // one and the closing LAST entry still fit into the reserved space without a reallocation.
    while (s.size() < kMiB - 64) {
        switch (i % 3) {
        case 0:
            s += QStringLiteral("KEY%1=%2;").arg(i).arg(i * 7);
            break;
        case 1:
            s += QStringLiteral("TXT%1=\"a;b c;%2\";").arg(i).arg(i);
            break;
        default:
            s += QStringLiteral("FLAG%1;").arg(i);
        }
        ++i;
    }
    // Added after the loop so that the key stands behind all others: a search from the front has
    // to get past every entry, including the quoted semicolons, before it finds it.
    s += QStringLiteral("LAST=12.6;");
    KQUtils_OptionNormalize(s);
    return s;
}

// A list text of about 1 MiB: name U+009C value entries separated by U+009B.
QString listText()
{
    QString s;
    s.reserve(kMiB + 64);
    // The first entry is Name0, U+009C, Value 0, U+009B, which is 14 characters. The text ends
    // with a separator, since each entry brings its own.
    for (int i = 0; s.size() < kMiB; ++i)
        s += QStringLiteral("Name%1").arg(i) + QChar(0x009C) + QStringLiteral("Value %1").arg(i * 3)
             + QChar(0x009B);
    return s;
}

// About 4 MiB of word-like text, so that the compression ratio is that of real list data.
QByteArray inflateInput()
{
    static const char *const words[]
        = {"FENSTER", "OBJEKT",   "Name", "Wert", "RGB:034 187 170", "TEXT=", "Kunde", "Auftrag",
           "12.50",   "20240305", "\x9b", "\x9c"};
    // The fixed seed makes every call return the same bytes, so the inflate benchmarks below work
    // on identical data and their rates can be compared.
    std::mt19937 rng(42);
    QByteArray data;
    data.reserve(4 * kMiB + 32);
    while (data.size() < 4 * kMiB) {
        data += words[rng() % (sizeof words / sizeof *words)];
        data += char('0' + rng() % 10);
        data += ' ';
    }
    return data;
}

QByteArray compressed(const QByteArray &data)
{
    // Worst-case output size, so the buffer is large enough even for data that doesn't shrink. The
    // variable goes in as the capacity and comes back as the length written, to which the array is
    // then cut.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
              uLong(data.size()), Z_DEFAULT_COMPRESSION);
    out.resize(qsizetype(size));
    return out;
}

void BM_OptionValue_LastKey(benchmark::State &state)
{
    QString options = propertyString();
    const QString key = QStringLiteral("LAST");
    for (auto _ : state)
        benchmark::DoNotOptimize(KQUtils_OptionValue(options, key));
    state.SetBytesProcessed(state.iterations() * options.size());
}
BENCHMARK(BM_OptionValue_LastKey);

void BM_OptionFlag_Absent(benchmark::State &state)
{
    QString options = propertyString();
    // No generated entry has this name, so the lookup can't end early on a match.
    const QString key = QStringLiteral("RKLICK");
    for (auto _ : state)
        benchmark::DoNotOptimize(KQUtils_OptionFlag(options, key));
    state.SetBytesProcessed(state.iterations() * options.size());
}
BENCHMARK(BM_OptionFlag_Absent);

void BM_OptionInt_LastKey(benchmark::State &state)
{
    QString options = propertyString();
    // The stored value is 12.6, so the integer read also has to deal with a fraction.
    const QString key = QStringLiteral("LAST");
    for (auto _ : state)
        benchmark::DoNotOptimize(KQUtils_OptionInt(options, key));
    state.SetBytesProcessed(state.iterations() * options.size());
}
BENCHMARK(BM_OptionInt_LastKey);

// Reading every entry of a 1 MiB description: split at ";" and read each key's value.
void BM_Option_AllEntries(benchmark::State &state)
{
    const QString options = propertyString();
    for (auto _ : state) {
        const QStringList entries = KQUtils_Split(options);
        // The sum only gives the searches a used result; an entry without an equals sign adds -1.
        qsizetype n = 0;
        for (const QString &e : entries)
            n += e.indexOf(QLatin1Char('='));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * options.size());
}
BENCHMARK(BM_Option_AllEntries);

void BM_Split_List(benchmark::State &state)
{
    const QString text = listText();
    // Declared outside the loop: from the second iteration on, the call is handed the list that
    // holds the previous result.
    QStringList list;
    for (auto _ : state) {
        KQUtils_Split(list, text);
        benchmark::DoNotOptimize(list.size());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_Split_List);

void BM_KQListe_SetText(benchmark::State &state)
{
    const QString text = listText();
    KQStringList list = Create_KQListe();
    for (auto _ : state) {
        list.setText(text);
        benchmark::DoNotOptimize(list.size());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_KQListe_SetText);

void BM_Inflate_ZlibUncompress(benchmark::State &state)
{
    const QByteArray data = inflateInput();
    const QByteArray packed = compressed(data);
    // Allocated once, outside the timed loop, so the zlib figure contains no allocation of the
    // output.
    QByteArray out(data.size(), Qt::Uninitialized);
    for (auto _ : state) {
        // Set anew in each iteration because uncompress() overwrites it with the length it
        // produced. The capacity is exactly the original size, which is enough for Z_OK.
        uLongf size = uLongf(out.size());
        const int ret = uncompress(reinterpret_cast<Bytef *>(out.data()), &size,
                                   reinterpret_cast<const Bytef *>(packed.constData()), uLong(packed.size()));
        if (ret != Z_OK || qsizetype(size) != data.size())
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Counted in inflated bytes, as in the other decoding benchmarks, so the rates compare
    // directly.
    state.SetBytesProcessed(state.iterations() * data.size());
    state.counters["compression_ratio"] = double(data.size()) / double(packed.size());
}
BENCHMARK(BM_Inflate_ZlibUncompress);

void BM_Inflate_KQ(benchmark::State &state)
{
    const QByteArray data = inflateInput();
    const QByteArray packed = compressed(data);
    for (auto _ : state) {
        // Gets only the packed bytes, not the expected size, and returns a new array each time;
        // both are part of the measured cost, unlike in the zlib benchmark.
        const QByteArray out = KQ_Inflate(packed);
        if (out.size() != data.size())
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Inflate_KQ);

// The whole "*KQCOMP*" path a server parameter takes: Base64, inflate, byte text.
void BM_DecodeKQComp(benchmark::State &state)
{
    const QByteArray data = inflateInput();
    // Compressing, encoding and prefixing happen before the loop, so only decoding is timed.
    // Base64 makes four characters of every three packed bytes.
    const QString packed = QStringLiteral("*KQCOMP*") + KQBase64_EncodeBytes(compressed(data));
    for (auto _ : state)
        benchmark::DoNotOptimize(KQ_DecodeKQComp(packed));
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_DecodeKQComp);

} // namespace

int main(int argc, char **argv)
{
    // The benchmarks here work on data in memory, so no Qt application object is created first.
    return KQBench_Run(argc, argv);
}
