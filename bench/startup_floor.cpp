// The floor of the start-up benchmark: a bare Qt widgets program that shows one window and, once it
// has been painted, opens a TLS connection to 127.0.0.1:<port>, sends the given script bytes
// ("<02>" notation) and reads the answer up to its end byte. Qt widgets and OpenSSL only, so its start
// is what any widgets program with a TLS connection pays on the same display.
//   startup_floor <port> <bytes>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// "<XX>" to the byte XX; everything else stands for itself.
QByteArray scriptBytes(const QString &readable)
{
    QByteArray out;
    for (int i = 0; i < readable.size(); ++i) {
        if (readable.at(i) == QLatin1Char('<') && i + 3 < readable.size()
            && readable.at(i + 3) == QLatin1Char('>')) {
            out.append(char(readable.mid(i + 1, 2).toInt(nullptr, 16)));
            i += 3;
        } else {
            out.append(char(readable.at(i).unicode()));
        }
    }
    return out;
}

bool tlsExchange(quint16 port, const QByteArray &bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL *ssl = ctx ? SSL_new(ctx) : nullptr;
    ok = ok && ssl && SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1
         && SSL_write(ssl, bytes.constData(), int(bytes.size())) == int(bytes.size());
    for (char c = 0; ok && c != '\x01';)
        ok = SSL_read(ssl, &c, 1) == 1;
    if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    if (ctx)
        SSL_CTX_free(ctx);
    ::close(fd);
    return ok;
}

class Window : public QMainWindow
{
public:
    Window(quint16 port, QByteArray bytes)
        : m_port(port)
        , m_bytes(std::move(bytes))
    {
        setWindowTitle(QStringLiteral("vorlak"));
        setCentralWidget(new QLabel(QStringLiteral("Anmeldung"), this));
        resize(800, 600);
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QMainWindow::paintEvent(e);
        if (m_painted)
            return;
        m_painted = true;
        // After the frame has gone out.
        QTimer::singleShot(0, this, [this] { qApp->exit(tlsExchange(m_port, m_bytes) ? 0 : 1); });
    }

private:
    quint16 m_port;
    QByteArray m_bytes;
    bool m_painted = false;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const quint16 port = quint16(QByteArray(argv[1]).toUInt());
    const QByteArray bytes = scriptBytes(QString::fromLatin1(argv[2]));
    QApplication app(argc, argv);
    Window window(port, bytes);
    window.show();
    return app.exec();
}
