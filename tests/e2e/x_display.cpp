// The end-to-end tests' private X display: Xvfb, xdotool and screenshots.
#include "tests/e2e/x_display.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// Runs one Xvfb server as a child process and works it from outside: input goes through short
// xdotool runs, screenshots through import, and the closing of a window through an XCB connection
// of its own. start() has to succeed first, because it sets the process id and the display name
// that the other methods use. A screenshot from grab() is what E2E_FindColour searches, and the
// rectangle it finds gives the screen positions to click. The destructor ends the server, also
// after a start that failed halfway.
extern char **environ;

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr int kToolTimeoutMs = 30000;

QProcessEnvironment displayEnv(const QString &name)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name);
    return env;
}

// Polls every 20 ms without blocking, so a child that hangs costs at most about timeoutMs. ECHILD
// counts as exited: the child has already been reaped, and waiting on would never report it.
bool waitExited(pid_t pid, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        ::usleep(20 * 1000);
    }
    return false;
}

} // namespace

QStringList E2EXDisplay::missingTools()
{
    QStringList missing;
    for (const char *tool : {"Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    return missing;
}

E2EXDisplay::~E2EXDisplay()
{
    // Without a spawned server the step set by setBeforeStop is not run either.
    if (m_pid <= 0)
        return;
    // The exchange empties the member before the call, so the step cannot run twice. It runs ahead
    // of SIGTERM because it needs the display still up.
    if (std::function<void()> beforeStop = std::exchange(m_beforeStop, {}))
        beforeStop();
    ::kill(m_pid, SIGTERM);
    if (!waitExited(m_pid, 5000)) {
        ::kill(m_pid, SIGKILL);
        waitExited(m_pid, 5000);
    }
}

bool E2EXDisplay::start(QString *why, Reset reset)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        *why = QStringLiteral("Xvfb is not installed");
        return false;
    }
    // Xvfb writes the display number it chose into the pipe and keeps it open.
    int fds[2];
    // Both ends start as close-on-exec, so the read end does not leak into Xvfb; only the write
    // end has the flag cleared below.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *why = QStringLiteral("pipe failed");
        return false;
    }
    ::fcntl(fds[1], F_SETFD, 0); // the write end goes to the child
    // argv keeps bare pointers into path and fdText, so both must be named variables that outlive
    // the spawn call.
    const QByteArray path = xvfb.toLocal8Bit();
    const QByteArray fdText = QByteArray::number(fds[1]);
    // With Reset::WhenLastClientLeaves the conditional entry is itself the null pointer that ends
    // the list, so it has to stay the last option.
    const char *argv[] = {path.constData(), "-displayfd", fdText.constData(),
                          "-screen",        "0",          "1280x900x24",
                          "-nolisten",      "tcp",        reset == Reset::Never ? "-noreset" : nullptr,
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc
        = ::posix_spawn(&pid, path.constData(), &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        *why = QStringLiteral("Xvfb could not be started");
        return false;
    }
    // Stored before the display is known, so that the destructor also stops a server whose start
    // fails further down.
    m_pid = pid;

    QByteArray number;
    // The number may arrive in pieces; the newline marks it complete. Each round counts as 100 ms
    // even if poll returns sooner, which makes 300 rounds the limit.
    for (int waited = 0; waited < kStartTimeoutMs && !number.endsWith('\n');) {
        pollfd p{fds[0], POLLIN, 0};
        const int r = ::poll(&p, 1, 100);
        waited += 100;
        if (r <= 0)
            continue;
        char buf[16];
        // The parent has closed its own copy of the write end, so a server that dies yields end of
        // file here instead of a wait for the full timeout.
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break; // Xvfb ended
        number.append(buf, int(n));
    }
    ::close(fds[0]);
    bool ok = false;
    // "7" and a newline become display 7 and the name ":7"; empty text fails the conversion.
    const int display = number.trimmed().toInt(&ok);
    if (!ok || display < 0) {
        *why = QStringLiteral("Xvfb did not report a display");
        return false;
    }
    m_name = QStringLiteral(":") + QString::number(display);
    // The display must take a client before a program is started on it: under load a program once found
    // no server behind the reported number.
    for (QElapsedTimer t; !t.isValid() || t.elapsed() < kStartTimeoutMs;) {
        if (!t.isValid())
            t.start();
        // The query needs a connection to the display, so its success proves that the server takes
        // clients.
        if (xdotool({QStringLiteral("getdisplaygeometry")}))
            return true;
        ::usleep(100 * 1000);
    }
    *why = QStringLiteral("Xvfb took no client on ") + m_name;
    return false;
}

bool E2EXDisplay::xdotool(const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(displayEnv(m_name));
    p.start(QStringLiteral("xdotool"), args);
    // A tool that cannot be started, runs past the timeout, crashes or returns a non-zero code
    // counts as failure.
    return p.waitForFinished(kToolTimeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool E2EXDisplay::click(const QPoint &pos)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(pos.x()), QString::number(pos.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

bool E2EXDisplay::move(const QPoint &pos)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(pos.x()), QString::number(pos.y())});
}

bool E2EXDisplay::type(const QString &text)
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

bool E2EXDisplay::key(const QString &keyName)
{
    return xdotool({QStringLiteral("key"), keyName});
}

QImage E2EXDisplay::grab() const
{
    QProcess p;
    p.setProcessEnvironment(displayEnv(m_name));
    p.start(QStringLiteral("import"), {QStringLiteral("-display"), m_name, QStringLiteral("-window"),
                                       QStringLiteral("root"), QStringLiteral("png:-")});
    if (!p.waitForFinished(kToolTimeoutMs) || p.exitCode() != 0)
        return {};
    return QImage::fromData(p.readAllStandardOutput(), "PNG");
}

QRect E2E_FindColour(const QImage &image, const QColor &colour, int tolerance, int minPixels)
{
    if (image.isNull())
        return {};
    // One known format of 32 bits per pixel lets each scan line be read as an array of QRgb.
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    // The box starts inside out, so the first match sets all four edges.
    int left = img.width(), top = img.height(), right = -1, bottom = -1, count = 0;
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = line[x];
            if (std::abs(qRed(px) - colour.red()) > tolerance
                || std::abs(qGreen(px) - colour.green()) > tolerance
                || std::abs(qBlue(px) - colour.blue()) > tolerance)
                continue;
            ++count;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // Matches are counted over the whole image and need not touch, so a stray pixel of the colour
    // widens the box.
    if (count < minPixels)
        return {};
    // Both corners belong to the rectangle: matches from x 10 to 19 give a width of 10.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// True means that the request was sent, not that the window has closed; the program may still ask
// its user or refuse.
bool E2EXDisplay::closeTopWindow(qint64 pid) const
{
    if (m_pid <= 0)
        return false;
    xcb_connection_t *c = xcb_connect(m_name.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        // XCB returns a connection object even on failure, and it must be released too.
        xcb_disconnect(c);
        return false;
    }
    auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *r
            = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
    const xcb_atom_t wmPid = atom("_NET_WM_PID");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    // Without a window manager the program's top-level windows are the root's children, lowest first.
    xcb_window_t target = XCB_NONE;
    if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        // Walks from the end of the list, the top of the stack, and stops at the first window that
        // fits.
        for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && target == XCB_NONE; --i) {
            // The reply is null if the window vanished since the tree was read; it is then
            // skipped.
            xcb_get_window_attributes_reply_t *attrs
                = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            // Pop-ups and tool tips are no windows a user closes.
            const bool shown
                = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE && !attrs->override_redirect;
            std::free(attrs);
            if (!shown)
                continue;
            xcb_get_property_reply_t *prop = xcb_get_property_reply(
                c, xcb_get_property(c, 0, children[i], wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            // A window without the property gives length 0, so the value is read only when its
            // four bytes are there.
            if (prop && xcb_get_property_value_length(prop) == 4
                && *static_cast<const uint32_t *>(xcb_get_property_value(prop)) == uint32_t(pid))
                target = children[i];
            std::free(prop);
        }
        std::free(tree);
    }
    if (target != XCB_NONE) {
        xcb_client_message_event_t ev;
        std::memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = target;
        ev.type = protocols;
        ev.data.data32[0] = deleteWindow;
        ev.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        xcb_send_event(c, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
        // The event may still sit in the output buffer, and disconnecting does not send it.
        xcb_flush(c);
    }
    xcb_disconnect(c);
    return target != XCB_NONE;
}
