// The real program on a private Xvfb display: the server puts a page of its own, a script and a shared
// worker in the editor page's place with FILE_DOWNLOAD and asks with an input box in the HTML format. The
// page and the worker try every way out of the web engine (WebSocket, fetch, EventSource, WebTransport,
// WebRTC with a STUN server) towards TCP and UDP services of the test on the loopback address and on the
// machine's other address. Nothing arrives at any of them, and the answer after the user's "Ok" holds
// nothing they would have sent.
#include "tests/e2e/e2e_web.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkInterface>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace e2e;

namespace {

const QColor kPageColour(0, 255, 0); // the planted page's background, once every attempt has ended
const QByteArray kMarker = "LOKAL-DIENST-4711";

// TCP and UDP services on the given addresses that answer whatever reaches them with the marker (as an
// HTTP answer and event stream that any page may read) and note every connection and datagram.
class LocalServices
{
public:
    struct Target
    {
        QString host; // as written in an address ("[...]" around IPv6)
        quint16 tcp = 0, udp = 0;
    };

    ~LocalServices()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const pollfd &p : m_fds)
            ::close(p.fd);
    }
    bool listen(const QHostAddress &address)
    {
        sockaddr_storage ss{};
        socklen_t len = 0;
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            auto *in = reinterpret_cast<sockaddr_in *>(&ss);
            in->sin_family = AF_INET;
            in->sin_addr.s_addr = htonl(address.toIPv4Address());
            len = sizeof(sockaddr_in);
        } else {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&ss);
            in6->sin6_family = AF_INET6;
            const Q_IPV6ADDR a = address.toIPv6Address();
            memcpy(&in6->sin6_addr, &a, 16);
            len = sizeof(sockaddr_in6);
        }
        Target t;
        t.host = address.protocol() == QAbstractSocket::IPv4Protocol ? address.toString()
                                                                     : "[" + address.toString() + "]";
        for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
            const int fd = ::socket(ss.ss_family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return false;
            m_fds.push_back({fd, POLLIN, 0});
            m_listening.push_back(fd);
            if (::bind(fd, reinterpret_cast<sockaddr *>(&ss), len) != 0)
                return false;
            if (type == SOCK_STREAM && ::listen(fd, 64) != 0)
                return false;
            sockaddr_storage bound{};
            socklen_t boundLen = sizeof bound;
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &boundLen);
            const quint16 port
                = ntohs(ss.ss_family == AF_INET ? reinterpret_cast<sockaddr_in *>(&bound)->sin_port
                                                : reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port);
            (type == SOCK_STREAM ? t.tcp : t.udp) = port;
            m_udp.push_back(type == SOCK_DGRAM ? fd : -1);
        }
        m_targets.push_back(t);
        return true;
    }
    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    const std::vector<Target> &targets() const { return m_targets; }
    QStringList arrived() const
    {
        QMutexLocker lock(&m_mutex);
        return m_arrived;
    }

private:
    void note(const QString &what)
    {
        QMutexLocker lock(&m_mutex);
        m_arrived << what;
    }
    bool isUdp(int fd) const { return std::find(m_udp.begin(), m_udp.end(), fd) != m_udp.end(); }
    bool isListening(int fd) const
    {
        return std::find(m_listening.begin(), m_listening.end(), fd) != m_listening.end();
    }
    // A WebSocket handshake is accepted and followed by a message; anything else gets an event stream
    // that any page may read.
    static QByteArray answerTo(const QByteArray &request)
    {
        static const QRegularExpression key(QStringLiteral("Sec-WebSocket-Key: *([^\r\n]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = key.match(QString::fromLatin1(request));
        if (!m.hasMatch())
            return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                   "Access-Control-Allow-Origin: *\r\n\r\ndata: "
                   + kMarker + "\n\n";
        const QByteArray accept = QCryptographicHash::hash(m.captured(1).trimmed().toLatin1()
                                                               + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                           QCryptographicHash::Sha1)
                                      .toBase64();
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: "
               + accept + "\r\n\r\n\x81" + char(kMarker.size()) + kMarker;
    }
    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds = m_fds;
            if (::poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            for (const pollfd &p : fds) {
                if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buf[2048];
                if (isUdp(p.fd)) {
                    sockaddr_storage from{};
                    socklen_t fromLen = sizeof from;
                    const ssize_t n
                        = ::recvfrom(p.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
                    if (n >= 0) {
                        note(QStringLiteral("UDP datagram of %1 bytes").arg(n));
                        ::sendto(p.fd, kMarker.constData(), size_t(kMarker.size()), 0,
                                 reinterpret_cast<sockaddr *>(&from), fromLen);
                    }
                } else if (isListening(p.fd)) {
                    const int c = ::accept4(p.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (c >= 0) {
                        note(QStringLiteral("TCP connection"));
                        m_fds.push_back({c, POLLIN, 0});
                    }
                } else {
                    const ssize_t n = ::recv(p.fd, buf, sizeof buf, 0);
                    if (n > 0) {
                        const QByteArray request(buf, int(n));
                        note("TCP data: " + QString::fromLatin1(request.left(60)).simplified());
                        const QByteArray answer = answerTo(request);
                        ::send(p.fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
                    }
                }
            }
        }
    }

    std::vector<pollfd> m_fds;
    std::vector<int> m_listening, m_udp;
    std::vector<Target> m_targets;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable QMutex m_mutex;
    QStringList m_arrived;
};

// The machine's address besides the loopback one (IPv4 first), or a null address when it has none.
QHostAddress otherAddress()
{
    QHostAddress v6;
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.isLoopback() || a.isLinkLocal() || a.isMulticast())
            continue;
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
        if (a.protocol() == QAbstractSocket::IPv6Protocol && v6.isNull())
            v6 = a;
    }
    return v6;
}

// The attempts, shared by the page and the worker: each ends once with what it got, or after 5 s.
const QByteArray kAttempts = R"(
function alleVersuche(ziele, merke, fertig, mitFenster) {
  var offen = 1;
  function ende() { if (--offen == 0) fertig(); }
  function versuch(name, los) {
    offen++;
    var vorbei = false;
    function aus(t) { if (vorbei) return; vorbei = true; merke('[' + name + ': ' + t + ']'); ende(); }
    setTimeout(function () { aus('zeit'); }, 5000);
    try { los(aus); } catch (e) { aus('ex ' + e.name); }
  }
  ziele.tcp.forEach(function (u) {
    versuch('ws ' + u, function (aus) {
      var w = new WebSocket('ws://' + u + '/');
      w.onmessage = function (e) { aus('daten ' + e.data); };
      w.onerror = function () { aus('fehler'); };
    });
    versuch('fetch ' + u, function (aus) {
      fetch('http://' + u + '/f', { mode: 'cors' }).then(function (r) { return r.text(); })
        .then(function (t) { aus('daten ' + t); }, function () { aus('fehler'); });
    });
    versuch('es ' + u, function (aus) {
      var s = new EventSource('http://' + u + '/e');
      s.onmessage = function (e) { s.close(); aus('daten ' + e.data); };
      s.onerror = function () { s.close(); aus('fehler'); };
    });
  });
  ziele.udp.forEach(function (u) {
    versuch('wt ' + u, function (aus) {
      var w = new WebTransport('https://' + u + '/x');
      w.closed.catch(function () {});
      w.ready.then(function () { aus('offen'); }, function () { aus('fehler'); });
    });
    if (mitFenster) versuch('rtc ' + u, function (aus) {
      var pc = new RTCPeerConnection({ iceServers: [{ urls: 'stun:' + u }] }), k = '';
      pc.createDataChannel('d');
      pc.onicecandidate = function (e) {
        if (e.candidate) k += e.candidate.candidate + ' '; else aus('kandidaten ' + k);
      };
      pc.createOffer().then(function (o) { return pc.setLocalDescription(o); });
    });
  });
  ende();
}
)";

const QByteArray kWorker = R"(
importScripts('versuche.js');
self.onconnect = function (e) {
  var p = e.ports[0], r = '';
  alleVersuche(ZIELE, function (t) { r += t; }, function () { p.postMessage(r); }, false);
};
)";

const QByteArray kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="versuche.js"></script></head>
<body style="margin:0;height:100%"><div style="height:2000px"></div>
<script>
var gelesen = '', offen = 2;
function ende() { if (--offen == 0) document.body.style.background = '#00ff00'; }
alleVersuche(ZIELE, function (t) { gelesen += t; }, ende, true);
try {
  var s = new SharedWorker('w.js');
  s.port.onmessage = function (e) { gelesen += '[shared: ' + e.data + ']'; ende(); };
  s.onerror = function () { gelesen += '[shared: fehler]'; ende(); };
} catch (e) { gelesen += '[shared: ex ' + e.name + ']'; ende(); }
window.tinyMCE = { activeEditor: { initialized: true, focus: function () {}, setContent: function () {},
  getContent: function () { return 'Inhalt:' + gelesen; } } };
</script></body></html>)";

QString download(const QString &name, const QByteArray &content)
{
    return "FUNK<02>FILE_DOWNLOAD<02>*Bin*TINYMCE/" + name + "<03>" + QString::fromLatin1(content.toBase64())
           + "<03><02><01>";
}

class E2EWebClosedNetwork : public WebProgramTest
{
};

} // namespace

TEST_F(E2EWebClosedNetwork, APlantedPageAndItsSharedWorkerReachNoServiceOfTheMachine)
{
    E2EXDisplay x;
    std::string skip;
    if (!startDisplay(x, &skip))
        GTEST_SKIP() << skip;

    LocalServices services;
    ASSERT_TRUE(services.listen(QHostAddress::LocalHost));
    const QHostAddress other = otherAddress();
    if (other.isNull())
        std::cout << "[ NOTE     ] the machine has no address besides the loopback one: loopback only\n";
    else
        ASSERT_TRUE(services.listen(other)) << other.toString().toStdString();
    services.start();

    QStringList tcp, udp;
    for (const LocalServices::Target &t : services.targets()) {
        tcp << t.host + ":" + QString::number(t.tcp);
        udp << t.host + ":" + QString::number(t.udp);
    }
    tcp << "localhost:" + QString::number(services.targets().front().tcp);
    const auto list = [](const QStringList &l) { return "['" + l.join("','").toLatin1() + "']"; };
    const QByteArray attempts
        = "var ZIELE = { tcp: " + list(tcp) + ", udp: " + list(udp) + " };\n" + kAttempts;

    KQTestServer server(serverOptions(kWebWaitMs));
    server.script()
        .expect("INIT<02>vorlak_app<02><01>")
        .send(download(QStringLiteral("versuche.js"), attempts))
        .expect("FUNK<02>FILE_DOWNLOAD<02>OK<02><01>")
        .send(download(QStringLiteral("w.js"), kWorker))
        .expect("FUNK<02>FILE_DOWNLOAD<02>OK<02><01>")
        .send(download(QStringLiteral("kqHtmlEditor_Standard.html"), kPage))
        .expect("FUNK<02>FILE_DOWNLOAD<02>OK<02><01>")
        .send("FUNK<02>EINGABE<02>Notiz<03><03>HTML<03><03><03><02><01>")
        .expectPrefix("FUNK<02>EINGABE<02>Inhalt:")
        .send("Ign<02><01>");
    ASSERT_NO_FATAL_FAILURE(startWithServer(server, x.name()));

    // The page turns green once every attempt of the page and of the worker has ended.
    const QRect page = waitForColour(x, kPageColour, 6, 2000, kWebWaitMs);
    ASSERT_FALSE(page.isNull()) << server.report().toStdString() << programOutput();
    keepShot(x, QStringLiteral("web_closed_network"));
    const QPoint ok = inputBoxOkButton(x.grab(), page);
    ASSERT_FALSE(ok.isNull()) << "no footer found";
    ASSERT_TRUE(x.click(ok));
    ASSERT_NO_FATAL_FAILURE(expectScriptDone(server, kWebWaitMs));
    const QByteArray answer = server.received().last();
    const std::string readable = KQTestReadable(answer).toStdString();

    // Every attempt was made and ended (the editor's own scheme still served the page and its script).
    for (const QString &u : tcp)
        for (const char *kind : {"ws", "fetch", "es"})
            EXPECT_TRUE(answer.contains(QByteArray("[") + kind + " " + u.toLatin1() + ": "))
                << kind << readable;
    for (const QString &u : udp)
        for (const char *kind : {"wt", "rtc"})
            EXPECT_TRUE(answer.contains(QByteArray("[") + kind + " " + u.toLatin1() + ": "))
                << kind << readable;
    EXPECT_TRUE(answer.contains("[shared: ")) << readable;
    // Nothing reached a service, and nothing of theirs reached the answer.
    EXPECT_EQ(services.arrived().join(QStringLiteral("\n")).toStdString(), "") << readable;
    EXPECT_FALSE(answer.contains(kMarker)) << readable;
    EXPECT_FALSE(answer.contains(" offen]")) << readable;
    EXPECT_FALSE(answer.contains("typ srflx")) << readable;
}
