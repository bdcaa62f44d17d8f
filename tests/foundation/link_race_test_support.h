// A local process's race against the file operations: a thread that keeps swapping one folder entry
// between a real folder (with files in it) and a link to an outside folder, and a snapshot of the
// outside folder (names, kinds, sizes, contents, and the folders' change times) to compare before and
// after.
#pragma once

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <thread>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

inline void KQLinkRace_Write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// The outside folder with files whose names the tests look for.
inline void KQLinkRace_FillOutside(const QString &outside)
{
    QDir().mkpath(outside + QStringLiteral("/versteckt"));
    KQLinkRace_Write(outside + QStringLiteral("/geheim.txt"), "geheim");
    KQLinkRace_Write(outside + QStringLiteral("/innen.txt"), "aussen");
    KQLinkRace_Write(outside + QStringLiteral("/versteckt/tief.txt"), "tief");
}

inline QStringList KQLinkRace_Snapshot(const QString &root)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList paths = {root};
    while (it.hasNext())
        paths << it.next();
    for (const QString &path : std::as_const(paths)) {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        QString line = path.mid(root.size()) + QStringLiteral(" mode=") + QString::number(st.st_mode, 8)
                       + QStringLiteral(" size=") + QString::number(qint64(st.st_size));
        if (S_ISDIR(st.st_mode)) {
            // A file made and removed again changes the folder's times.
            line += QStringLiteral(" mtime=") + QString::number(qint64(st.st_mtim.tv_sec)) + QLatin1Char('.')
                    + QString::number(st.st_mtim.tv_nsec);
        } else if (S_ISREG(st.st_mode)) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                line += QStringLiteral(" sha=")
                        + QString::fromLatin1(
                            QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
        }
        lines << line;
    }
    lines.sort();
    return lines;
}

// Swaps parent/name between a fresh real folder and a link to outside until stopped. The folders it
// takes away and the links it makes wait in stash.
class KQLinkFlipper
{
public:
    KQLinkFlipper(const QString &parent, const QString &name, const QString &stash, const QString &outside)
        : m_parent(parent)
        , m_entry(parent + QLatin1Char('/') + name)
        , m_stash(stash)
        , m_outside(outside)
    {
        QDir().mkpath(m_stash);
        m_thread = std::thread([this] { run(); });
    }
    ~KQLinkFlipper() { stop(); }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int flips() const { return m_flips.load(); }
    // Waits (generously) until the entry was swapped count more times.
    void waitForFlips(int count)
    {
        const int target = m_flips.load() + count;
        QDeadlineTimer deadline(10000);
        while (m_flips.load() < target && !deadline.hasExpired())
            std::this_thread::yield();
    }

private:
    QByteArray enc(const QString &path) const { return QFile::encodeName(path); }
    QString stashName(const char *kind) { return m_stash + QLatin1Char('/') + kind + QString::number(m_n++); }

    // Takes whatever is at the entry away: a link is removed, a folder moved into the stash.
    void clearEntry()
    {
        struct stat st;
        if (::lstat(enc(m_entry).constData(), &st) != 0)
            return;
        if (S_ISLNK(st.st_mode))
            ::unlink(enc(m_entry).constData());
        else
            ::rename(enc(m_entry).constData(), enc(stashName("alt")).constData());
    }

    // Both states are prepared first and then swapped in one after the other, each staying for a
    // while that varies from swap to swap, so that neither state is much likelier than the other.
    void run()
    {
        while (!m_stop) {
            QDir().mkpath(m_parent);
            const QString real = stashName("echt");
            QDir().mkpath(real + QStringLiteral("/unten"));
            KQLinkRace_Write(real + QStringLiteral("/innen.txt"), "innen");
            KQLinkRace_Write(real + QStringLiteral("/unten/x.txt"), "x");
            const QString link = stashName("link");
            const bool linked = ::symlink(enc(m_outside).constData(), enc(link).constData()) == 0;

            clearEntry();
            ::rename(enc(real).constData(), enc(m_entry).constData());
            ++m_flips;
            dwell();
            if (linked) {
                clearEntry();
                ::rename(enc(link).constData(), enc(m_entry).constData());
            }
            ++m_flips;
            dwell();
        }
        clearEntry();
    }
    void dwell() { std::this_thread::sleep_for(std::chrono::microseconds(50 + (m_n * 37) % 600)); }

    QString m_parent;
    QString m_entry;
    QString m_stash;
    QString m_outside;
    int m_n = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_flips{0};
    std::thread m_thread;
};
