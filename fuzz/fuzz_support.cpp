#include "fuzz/fuzz_support.h"

#include "foundation/file_ctrl.h"
#include "foundation/main_hooks.h"
#include "foundation/resources_init.h"
#include "foundation/work_folder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {
QTemporaryDir *g_home = nullptr;
}

void KQFuzz_Setup()
{
    if (g_home)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own warnings would drown the fuzzer's output.
    qputenv("QT_LOGGING_RULES", "*=false");
    g_home = new QTemporaryDir();
    // Removed at a normal exit; a crashing input leaves it for a look at what was written.
    std::atexit([] { delete g_home; });
    qputenv("HOME", g_home->path().toLocal8Bit());
    static int argc = 1;
    static char name[] = "kq_fuzz";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
    kqInitResources();
    KQMain_Hooks().beenden = [] { return false; };
    // The folder manager lays out the work folder tree in the temporary HOME (errorlog included).
    static CFileCtrl *files = new CFileCtrl();
    (void)files;
}

QString KQFuzz_Home()
{
    return g_home ? g_home->path() : QString();
}

QString KQFuzz_Bytes(const uint8_t *data, size_t size)
{
    QString text(qsizetype(size), Qt::Uninitialized);
    for (size_t i = 0; i < size; ++i)
        text[qsizetype(i)] = QChar(char16_t(data[i]));
    return text;
}

QString KQFuzz_Utf8(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

QString KQFuzz_WriteFile(const QString &relativePath, const uint8_t *data, size_t size)
{
    const QString path = KQFuzz_Home() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KQFuzz_Setup();
    return 0;
}
