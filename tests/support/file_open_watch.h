// Watches one file for being opened or read by any process (the web engine reads files in helper
// processes of its own), so a test can tell that a file was never opened.
#pragma once

#include <QFile>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

class KQFileOpenWatch
{
public:
    explicit KQFileOpenWatch(const QString &file)
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0
            && ::inotify_add_watch(m_fd, QFile::encodeName(file).constData(), IN_OPEN | IN_ACCESS) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~KQFileOpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    KQFileOpenWatch(const KQFileOpenWatch &) = delete;
    KQFileOpenWatch &operator=(const KQFileOpenWatch &) = delete;

    bool ok() const { return m_fd >= 0; }
    // True once the file was opened or read since the watch began.
    bool opened()
    {
        alignas(inotify_event) char buf[4096];
        while (m_fd >= 0) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
                if (e->mask & (IN_OPEN | IN_ACCESS))
                    m_opened = true;
                at += ssize_t(sizeof(inotify_event)) + e->len;
            }
        }
        return m_opened;
    }

private:
    int m_fd = -1;
    bool m_opened = false;
};
