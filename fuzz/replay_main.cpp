// The plain build of a harness: replays every file named on the command line, or every file inside a
// named folder, through the harness once. A missing folder is skipped (a target may have no saved
// crash inputs yet). Exits non-zero when nothing was replayed; a fault ends the program as it would
// end the fuzzer.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

bool replay(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    const QByteArray data = file.readAll();
    std::fprintf(stderr, "replay %s (%lld bytes)\n", qPrintable(path), static_cast<long long>(data.size()));
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The set-up may change the working folder: take the paths first.
    QStringList paths;
    for (int i = 1; i < argc; ++i)
        paths.append(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath());
    LLVMFuzzerInitialize(&argc, &argv);
    int replayed = 0;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            const QStringList names = QDir(info.filePath()).entryList(QDir::Files, QDir::Name);
            for (const QString &name : names)
                replayed += replay(info.filePath() + QLatin1Char('/') + name) ? 1 : 0;
        } else if (info.exists()) {
            replayed += replay(info.filePath()) ? 1 : 0;
        }
    }
    std::fprintf(stderr, "%d inputs replayed\n", replayed);
    return replayed > 0 ? 0 : 1;
}
