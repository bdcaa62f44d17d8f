// Runs a test program of the address build and passes its output through. Its leak check reports but
// does not decide the exit code: the program's own exit code is passed on, unless the check reported a
// leak that is not a library's own (tests/lsan/leak_reports.h), which fails the run.
//
//   lsan_leak_launcher PROGRAM [ARGS...]
#include "tests/lsan/leak_reports.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// LeakSanitizer's own exit code for leaks, used for a leak of the program.
constexpr int kLeakExitCode = 23;

bool writeAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: lsan_leak_launcher PROGRAM [ARGS...]\n");
        return 2;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        std::perror("pipe");
        return 2;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        // The program's exit code stays its own: this launcher judges the leaks.
        const char *options = std::getenv("LSAN_OPTIONS");
        const std::string lsan = std::string(options ? options : "") + " exitcode=0";
        ::setenv("LSAN_OPTIONS", lsan.c_str(), 1);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execv(argv[1], argv + 1);
        std::perror("exec");
        _exit(127);
    }
    ::close(fds[1]);
    // The child's error output, passed on as it comes and kept for the leak reports.
    QByteArray errors;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        writeAll(STDERR_FILENO, buffer, n);
        errors.append(buffer, n);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    const int code = WEXITSTATUS(status);
    const QString output = QString::fromLocal8Bit(errors);
    if (!output.contains(QStringLiteral("ERROR: LeakSanitizer: detected memory leaks")))
        return code;
    const QStringList leaks = KQLeak_ProgramLeaks(output);
    if (!leaks.isEmpty()) {
        std::fprintf(stderr, "lsan_leak_launcher: %d leak(s) of the program\n", int(leaks.size()));
        return code != 0 ? code : kLeakExitCode;
    }
    std::fprintf(stderr, "lsan_leak_launcher: only what the libraries keep until the end was reported\n");
    return code;
}
