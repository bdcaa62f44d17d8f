// A private X display for the end-to-end tests: starts Xvfb on a free display number (-displayfd),
// sends real input events to it with xdotool and takes screenshots of it, so that a test drives the
// real program through the window system the way a user does.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/types.h>

class E2EXDisplay
{
public:
    E2EXDisplay() = default;
    ~E2EXDisplay(); // runs the step set by setBeforeStop, then stops the server
    E2EXDisplay(const E2EXDisplay &) = delete;
    E2EXDisplay &operator=(const E2EXDisplay &) = delete;

    // Names the programs that are missing ("Xvfb", "xdotool", "import"); empty when all are there.
    static QStringList missingTools();

    // What Xvfb does when its last client leaves. On its own it resets itself: it frees and builds
    // again its screen and extensions, so the next program meets a server that has to fault in a new
    // frame buffer. A desktop's server never resets while its session runs, and neither does the tests'
    // (a client that checks the display would otherwise start a reset under the program).
    enum class Reset { WhenLastClientLeaves, Never };

    // Starts Xvfb with one 1280x900 screen. False with *why when it does not come up.
    bool start(QString *why, Reset reset = Reset::Never);
    QString name() const { return m_name; } // ":N"

    // Real input through the XTEST extension.
    bool click(const QPoint &pos);
    bool move(const QPoint &pos); // the pointer only (a hovered control draws differently)
    bool type(const QString &text);
    bool key(const QString &keyName); // xdotool key names: "Tab", "Escape", "y"

    // The whole screen; a null image when the shot failed.
    QImage grab() const;

    // Asks the top-most shown window of the process to close, as a window manager's close button does
    // (WM_DELETE_WINDOW). False when the process shows no window on this display.
    bool closeTopWindow(qint64 pid) const;
    // A step run once before the display stops, while a program on it can still be closed through its
    // windows (a test's program is ended there the way its user ends it).
    void setBeforeStop(std::function<void()> beforeStop) { m_beforeStop = std::move(beforeStop); }

private:
    bool xdotool(const QStringList &args);

    pid_t m_pid = -1;
    QString m_name;
    std::function<void()> m_beforeStop;
};

// The bounding box of the pixels within tolerance of colour (per channel), or a null rectangle when
// fewer than minPixels match. Controls are found on screen by a fill colour the test server gives them.
QRect E2E_FindColour(const QImage &image, const QColor &colour, int tolerance = 6, int minPixels = 40);
