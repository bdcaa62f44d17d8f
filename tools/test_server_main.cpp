// vorlak_test_server: the scripted TLS test server as a program, for the demo and for trying a client
// by hand. Prints its ports and the certificate values for the client's INI, then plays the script.
#include "tests/support/test_server.h"

#include <QFile>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>

namespace {

void usage()
{
    std::fprintf(stderr, "usage: vorlak_test_server [options]\n"
                         "  --script FILE      play this script (format: tests/support/test_server.h)\n"
                         "  --port N           main port (default 0 = any free port)\n"
                         "  --extra-ports N    more listening ports for cluster redirects\n"
                         "  --ipv4-only        listen on 127.0.0.1 only\n"
                         "  --ipv6-only        listen on ::1 only\n"
                         "  --tls-max 1.1|1.2|1.3  highest TLS version offered\n"
                         "  --wait-ms N        how long a step waits for the client (default 600000)\n"
                         "  --exit-when-done   exit when the script has been played (status 0 = no failure)\n"
                         "  --verbose          log every step and message to stderr\n");
}

int tlsVersion(const char *text)
{
    if (!std::strcmp(text, "1.1"))
        return 0x0302;
    if (!std::strcmp(text, "1.2"))
        return 0x0303;
    if (!std::strcmp(text, "1.3"))
        return 0x0304;
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    KQTestServerOptions options;
    options.waitTimeoutMs = 600000;
    QString scriptFile;
    bool exitWhenDone = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(a, "--script") && hasValue) {
            scriptFile = QString::fromLocal8Bit(argv[++i]);
        } else if (!std::strcmp(a, "--port") && hasValue) {
            options.port = quint16(std::atoi(argv[++i]));
        } else if (!std::strcmp(a, "--extra-ports") && hasValue) {
            options.extraPorts = std::atoi(argv[++i]);
        } else if (!std::strcmp(a, "--ipv4-only")) {
            options.ipv6 = false;
        } else if (!std::strcmp(a, "--ipv6-only")) {
            options.ipv4 = false;
        } else if (!std::strcmp(a, "--tls-max") && hasValue) {
            options.tlsMaxVersion = tlsVersion(argv[++i]);
            if (options.tlsMaxVersion < 0) {
                usage();
                return 2;
            }
            if (options.tlsMaxVersion < 0x0303)
                options.tlsMinVersion = options.tlsMaxVersion;
        } else if (!std::strcmp(a, "--wait-ms") && hasValue) {
            options.waitTimeoutMs = std::atoi(argv[++i]);
        } else if (!std::strcmp(a, "--exit-when-done")) {
            exitWhenDone = true;
        } else if (!std::strcmp(a, "--verbose")) {
            options.verbose = true;
        } else {
            usage();
            return 2;
        }
    }

    KQTestServer server(options);
    if (!scriptFile.isEmpty()) {
        QFile f(scriptFile);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(scriptFile));
            return 2;
        }
        QString error;
        if (!KQTestScript::parse(QString::fromUtf8(f.readAll()), server.script(), &error)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(scriptFile), qPrintable(error));
            return 2;
        }
    }

    // SIGINT and SIGTERM are taken by sigwait below, on no other thread.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    if (!server.start()) {
        std::fprintf(stderr, "cannot start: %s\n", qPrintable(server.lastError()));
        return 1;
    }
    const KQTestCertificate &cert = KQTestServer_Certificate();
    std::printf("port=%u\n", unsigned(server.port(0)));
    for (int i = 1; i <= options.extraPorts; ++i)
        std::printf("extra_port_%d=%u\n", i, unsigned(server.port(i)));
    std::printf("# for vorlak.ini, section [Installation]:\n");
    std::printf("CertSerial=%s\nCertMD5=%s\nCertSHA256=%s\n", qPrintable(cert.serialHex),
                qPrintable(cert.md5Hex), qPrintable(cert.sha256Hex));
    std::printf("Ports=%u,%u,%u,%u,%u,%u,%u\n", unsigned(server.port(0)), unsigned(server.port(0)),
                unsigned(server.port(0)), unsigned(server.port(0)), unsigned(server.port(0)),
                unsigned(server.port(0)), unsigned(server.port(0)));
    std::fflush(stdout);

    if (exitWhenDone) {
        // Poll so that a signal still ends the wait.
        const timespec tick{0, 100 * 1000 * 1000};
        while (!server.done()) {
            siginfo_t info;
            if (sigtimedwait(&set, &info, &tick) > 0)
                break;
        }
    } else {
        int sig = 0;
        sigwait(&set, &sig);
    }
    server.stop();
    const QStringList failures = server.failures();
    for (const QString &f : failures)
        std::fprintf(stderr, "FAILURE: %s\n", qPrintable(f));
    return failures.isEmpty() ? 0 : 1;
}
