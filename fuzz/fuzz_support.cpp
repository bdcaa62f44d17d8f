#include "fuzz/fuzz_support.h"

#include "foundation/file_ctrl.h"
#include "foundation/file_ops.h"
#include "foundation/ini_settings.h"
#include "foundation/main_hooks.h"
#include "foundation/resources_init.h"
#include "foundation/work_folder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// Older kernel headers lack the right of the third Landlock version.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

namespace {
QTemporaryDir *g_home = nullptr;
// Folders the fuzzer itself writes to (its corpus and its crash inputs), from its command line.
QStringList g_fuzzerFolders;
CFileCtrl *g_files = nullptr;

// Writes, creations and removals outside the temporary HOME (and the fuzzer's own folders) fail for
// the rest of the process, whatever a server command makes of its paths. Reading stays allowed.
int g_cleanupPipe = -1;

void removeAfterExit(const QString &folder)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    const QByteArray path = QFile::encodeName(folder);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[1]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        char c = 0;
        if (::read(fds[0], &c, 1) == 1)
            ::execlp("rm", "rm", "-rf", "--", path.constData(), static_cast<char *>(nullptr));
        ::_exit(0);
    }
    ::close(fds[0]);
    if (pid < 0) {
        ::close(fds[1]);
        return;
    }
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    g_cleanupPipe = fds[1];
    std::atexit([] {
        if (::write(g_cleanupPipe, "x", 1) != 1)
            std::fprintf(stderr, "the temporary HOME stays\n");
        ::close(g_cleanupPipe);
    });
}

bool confineWrites(const QStringList &folders)
{
    const int abi = int(syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION));
    if (abi < 1)
        return false;
    __u64 handled = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR
                    | LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR
                    | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK
                    | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK
                    | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2)
        handled |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        handled |= LANDLOCK_ACCESS_FS_TRUNCATE;
    landlock_ruleset_attr attr{};
    attr.handled_access_fs = handled;
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, sizeof(attr), 0));
    if (ruleset < 0)
        return false;
    auto allow = [ruleset](const QString &path, __u64 access) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
        if (fd < 0)
            return;
        landlock_path_beneath_attr rule{};
        rule.allowed_access = access;
        rule.parent_fd = fd;
        syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
        ::close(fd);
    };
    for (const QString &folder : folders)
        allow(folder, handled);
    allow(QStringLiteral("/dev/null"),
          LANDLOCK_ACCESS_FS_WRITE_FILE | (abi >= 3 ? __u64(LANDLOCK_ACCESS_FS_TRUNCATE) : 0));
    const bool ok
        = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(ruleset);
    return ok;
}
// The folder manager deletes what an earlier start left in a task of its own. The harness never ends
// the manager, so a run (and its exit) waits for that deletion: an input is then played on a settled
// tree, and no task still works while the process ends.
void waitForStartCleanUp()
{
    while (g_files && g_files->CleanUpRunning())
        QThread::msleep(1);
}
} // namespace

void KQFuzz_Setup()
{
    if (g_home)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own warnings would drown the fuzzer's output.
    qputenv("QT_LOGGING_RULES", "*=false");
    g_home = new QTemporaryDir();
    // Removed at a normal exit; a crashing input leaves it for a look at what was written. The confined
    // process cannot remove the folder itself (that is a change of its parent): a helper process made
    // before the confinement does, once told at the exit.
    g_home->setAutoRemove(false);
    removeAfterExit(g_home->path());
    qputenv("HOME", g_home->path().toLocal8Bit());
    qputenv("TMPDIR", g_home->path().toLocal8Bit());
    const QString runtime = g_home->path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    // Before any thread starts: the confinement holds for the threads this one creates.
    const bool confined = confineWrites(QStringList{g_home->path()} + g_fuzzerFolders);
#ifdef VORLAK_FUZZ_BUILD
    if (!confined) {
        // Fuzzed file commands must never reach the user's files: no fuzzing without the confinement.
        std::fprintf(stderr, "cannot confine the harness's writes to its temporary folder (Landlock)\n");
        std::abort();
    }
#else
    if (!confined)
        std::fprintf(stderr,
                     "note: writes are not confined (no Landlock); replaying the saved inputs only\n");
#endif
    static int argc = 1;
    static char name[] = "kq_fuzz";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
    kqInitResources();
    KQMain_Hooks().beenden = [] { return false; };
    // Retries of the file operations (a write test that the confinement refuses, a file in use) do not
    // wait: a run is bounded by its input alone.
    KQFileOpsEnv ops = KQFile_OpsEnv();
    ops.sleep = [](int) {};
    KQFile_SetOpsEnv(ops);
    // The folder manager lays out the work folder tree in the temporary HOME (errorlog included).
    g_files = new CFileCtrl();
    waitForStartCleanUp();
}

void KQFuzz_ResetWorkFolder()
{
    KQFuzz_Setup();
    delete g_files;
    g_files = nullptr;
    QDir(g_home->path() + QStringLiteral("/vorlak")).removeRecursively();
    g_files = new CFileCtrl();
    waitForStartCleanUp();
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

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
#ifdef VORLAK_FUZZ_BUILD
    for (int i = 1; argc && argv && i < *argc; ++i) {
        const QString arg = QString::fromLocal8Bit((*argv)[i]);
        if (arg.startsWith(QLatin1String("-artifact_prefix=")))
            g_fuzzerFolders << QFileInfo(arg.mid(17) + QLatin1Char('x')).absolutePath();
        else if (arg.startsWith(QLatin1String("-exact_artifact_path=")))
            g_fuzzerFolders << QFileInfo(arg.mid(21)).absolutePath();
        else if (!arg.startsWith(QLatin1Char('-')) && QFileInfo(arg).isDir())
            g_fuzzerFolders << QFileInfo(arg).absoluteFilePath();
    }
#else
    (void)argc;
    (void)argv;
#endif
    KQFuzz_Setup();
    return 0;
}

void KQFuzz_PlayIniKeys(const QString &file, const QByteArray &text,
                        const std::function<void(const KQFuzzIniKey &)> &seen)
{
    const QStringList lines = QString::fromLatin1(text).split(QLatin1Char('\n'));
    QString section = QStringLiteral("Installation");
    for (qsizetype i = 0; i < lines.size() && i < 32; ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            section = line.mid(1).section(QLatin1Char(']'), 0, 0);
            continue;
        }
        const QString key = line.section(QLatin1Char('='), 0, 0);
        KQFuzzIniKey k;
        k.line = line;
        k.value = IniFileRead(file, section, key, QStringLiteral("def"), 1);
        if (i % 3 == 0)
            k.written = IniFileWrite(file, section, key, k.value + line, 1);
        if (seen)
            seen(k);
    }
    IniFileRead(file, QStringLiteral("Debug"), QStringLiteral("StartUpOptions"), QString(), 1);
}
