// The shared, bounded store of decoded file pictures and their decode off the main thread.
#include "controls/image_cache.h"

#include "controls/gui_helpers.h"
#include "foundation/tasks.h"

#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace {

// Turns a file path into a shared picture in fixed steps: a key from stat, a lookup, a look at the
// header, a reservation, the decode, then the store. The mutex guards the cache but is not held
// while a file is read or decoded. Each successful reserve must be followed by one store, also
// after a failed decode, or its bytes would stay counted for good. A picture is in use as long as
// someone holds a copy of its QImage; there is no separate release call. Requests waiting for a
// worker are kept apart from the cache, without a lock, on the main thread.
struct Entry
{
    QImage image;
    qint64 bytes = 0;
    quint64 lastUse = 0;
};

struct Cache
{
    std::mutex mutex;
    QHash<QString, Entry> entries;
    qint64 bytes = 0;    // held by entries
    qint64 reserved = 0; // promised to decodes under way
    quint64 clock = 0;
};

Cache &cache()
{
    static Cache c;
    return c;
}

// Atomic because pool threads count their decodes here without holding the mutex.
std::atomic<int> g_decodes{0};

// Main thread: the requests waiting for a decode under way, by key.
struct Waiter
{
    QPointer<QObject> receiver;
    std::function<void(const QImage &)> done;
};
QHash<QString, std::vector<Waiter>> &pending()
{
    static QHash<QString, std::vector<Waiter>> p;
    return p;
}

// Path and identity of the file: another file under the same name (or the same file changed) is
// another picture.
QString keyOf(const QString &path, bool transparent)
{
    struct stat st
    {
    };
    // Without stat there is no identity; the empty key makes both load routines give up before the
    // lookup.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    // A changed file gets a new key, so its old picture is not found again and stays until
    // makeRoomLocked or KXImageCache_Trim drops it. The last letter gives the plain and the
    // transparent form of one file an entry each.
    return path + QLatin1Char('\n') + QString::number(qint64(st.st_size)) + QLatin1Char('\n')
           + QString::number(qint64(st.st_mtim.tv_sec)) + QLatin1Char('.')
           + QString::number(qint64(st.st_mtim.tv_nsec)) + QLatin1Char('\n')
           + QString::number(quint64(st.st_ino)) + QLatin1Char('\n')
           + (transparent ? QLatin1Char('T') : QLatin1Char('-'));
}

// Four bytes a pixel match the ARGB32 that KX_ReadImageFile produces. 8192 x 8192 gives
// 268,435,456, exactly KX_IMAGE_CACHE_MAX_BYTES, so a picture of that size fits just when nothing
// else is held or reserved.
qint64 decodedBytes(const QSize &size)
{
    return qint64(size.width()) * size.height() * 4;
}

// The dimensions from the file's header, within the caps; an invalid size when the header does not
// tell. False when the file breaks a cap.
bool probe(const QString &path, QSize &size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > KX_IMAGE_MAX_FILE_BYTES)
        return false;
    QImageReader reader(&file);
    size = reader.size();
    // An unknown size passes here; KX_ReadImageFile checks the sides again on the decoded picture.
    return !size.isValid() || (size.width() <= KX_IMAGE_MAX_SIDE && size.height() <= KX_IMAGE_MAX_SIDE);
}

bool decode(const QString &path, bool transparent, QImage &out)
{
    if (!KX_ReadImageFile(path, out))
        return false;
    ++g_decodes;
    if (transparent)
        KX_Bitmap_MakeTransparent(out);
    return true;
}

// The caller holds c.mutex. The copy in out shares the pixels, and while it lives isDetached is
// false for the entry, which keeps it from being dropped.
bool findLocked(Cache &c, const QString &key, QImage &out)
{
    const auto it = c.entries.find(key);
    if (it == c.entries.end())
        return false;
    it->lastUse = ++c.clock;
    out = it->image;
    return true;
}

// Makes room for bytes more, dropping the least recently used pictures that no one else holds.
bool makeRoomLocked(Cache &c, qint64 bytes)
{
    // In MiB: 200 held, 30 reserved and 40 wanted make 270, over 256; dropping an idle picture of
    // 20 leaves 250, which fits. Reservations cannot be dropped, and pictures dropped before a
    // false answer stay dropped.
    while (c.bytes + c.reserved + bytes > KX_IMAGE_CACHE_MAX_BYTES) {
        auto victim = c.entries.end();
        for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
            if (it->image.isDetached() && (victim == c.entries.end() || it->lastUse < victim->lastUse))
                victim = it;
        }
        if (victim == c.entries.end())
            return false;
        c.bytes -= victim->bytes;
        c.entries.erase(victim);
    }
    return true;
}

// Reserves room for the picture of the given header size (none when the header does not tell).
bool reserve(const QSize &size, qint64 &reservation)
{
    reservation = size.isValid() ? decodedBytes(size) : 0;
    Cache &c = cache();
    std::lock_guard lock(c.mutex);
    if (!makeRoomLocked(c, reservation))
        return false;
    c.reserved += reservation;
    return true;
}

// Stores a decoded picture in place of its reservation; answers the shared picture (an equal one that
// another decode stored first wins). False when it does not fit.
bool store(const QString &key, qint64 reservation, QImage &img)
{
    Cache &c = cache();
    std::lock_guard lock(c.mutex);
    // Given back first, whatever follows: makeRoomLocked below would otherwise count this picture
    // twice, as reserved and by its real size.
    c.reserved -= reservation;
    if (img.isNull())
        return false;
    // The mutex was free during the decode, so another thread may have stored this key; img then
    // becomes the held picture and the one just decoded is let go.
    if (findLocked(c, key, img))
        return true;
    const qint64 bytes = img.sizeInBytes();
    // Checked again with the real size, since the reservation was 0 when the header gave no
    // dimensions.
    if (!makeRoomLocked(c, bytes)) {
        img = QImage();
        return false;
    }
    c.entries.insert(key, Entry{img, bytes, ++c.clock});
    c.bytes += bytes;
    return true;
}

bool loadNow(const QString &key, const QString &path, bool transparent, const QSize &size, QImage &out)
{
    qint64 reservation = 0;
    if (!reserve(size, reservation))
        return false;
    QImage img;
    if (!decode(path, transparent, img))
        img = QImage();
    // Called with a null picture too, because store is what gives the reservation back.
    if (!store(key, reservation, img))
        return false;
    out = img;
    return true;
}

} // namespace

bool KXImageCache_Load(const QString &path, bool transparent, QImage &out)
{
    const QString key = keyOf(path, transparent);
    if (key.isEmpty())
        return false;
    {
        Cache &c = cache();
        std::lock_guard lock(c.mutex);
        if (findLocked(c, key, out))
            return true;
    }
    QSize size;
    if (!probe(path, size))
        return false;
    return loadNow(key, path, transparent, size, out);
}

KXImageLoad KXImageCache_LoadAsync(const QString &path, bool transparent, QImage &out, QSize &size,
                                   QObject *receiver, std::function<void(const QImage &)> done)
{
    const QString key = keyOf(path, transparent);
    if (key.isEmpty())
        return KXImageLoad::Failed;
    {
        Cache &c = cache();
        std::lock_guard lock(c.mutex);
        if (findLocked(c, key, out))
            return KXImageLoad::Ready;
    }
    if (!probe(path, size))
        return KXImageLoad::Failed;
    // 512 x 512 is 1,048,576 bytes and still decoded at once; 513 x 512 goes to a worker. An
    // unknown size is decoded here as well, since Pending has to answer with dimensions.
    const bool small = !size.isValid() || decodedBytes(size) <= KX_IMAGE_SYNC_MAX_BYTES;
    if (small || !KQTask_IsMainThread())
        return loadNow(key, path, transparent, size, out) ? KXImageLoad::Ready : KXImageLoad::Failed;

    auto &waiting = pending();
    const bool underWay = waiting.contains(key);
    // A request that joins a decode under way adds only its waiter; the first one has made the
    // reservation and started the worker.
    waiting[key].push_back(Waiter{receiver, std::move(done)});
    if (underWay)
        return KXImageLoad::Pending;
    qint64 reservation = 0;
    if (!reserve(size, reservation)) {
        // The list holds just this request, as underWay was false. The caller learns of the
        // failure from the answer, and done is not called.
        waiting.remove(key);
        return KXImageLoad::Failed;
    }
    QThreadPool::globalInstance()->start([key, path, transparent, reservation] {
        QImage img;
        if (!decode(path, transparent, img))
            img = QImage();
        if (!store(key, reservation, img))
            img = QImage();
        // The worker leaves pending() to this task. The img captured here also keeps the stored
        // picture referenced until the waiters have been served.
        KQTask_QueueToMain(QStringLiteral("KXImageCache.Decoded"), [key, img] {
            // take removes the list before the calls, so a done that asks for the same file again
            // does not alter the list being walked.
            const std::vector<Waiter> waiters = pending().take(key);
            for (const Waiter &w : waiters) {
                if (w.receiver && w.done)
                    w.done(img);
            }
        });
    });
    return KXImageLoad::Pending;
}

int KXImageCache_DecodeCount()
{
    return g_decodes.load();
}

qint64 KXImageCache_Bytes()
{
    Cache &c = cache();
    std::lock_guard lock(c.mutex);
    // Room reserved for decodes under way is not in this figure.
    return c.bytes;
}

int KXImageCache_Count()
{
    Cache &c = cache();
    std::lock_guard lock(c.mutex);
    return int(c.entries.size());
}

void KXImageCache_Trim()
{
    Cache &c = cache();
    std::lock_guard lock(c.mutex);
    for (auto it = c.entries.begin(); it != c.entries.end();) {
        if (it->image.isDetached()) {
            c.bytes -= it->bytes;
            it = c.entries.erase(it);
        } else {
            ++it;
        }
    }
}

bool KX_ReadImageFile(const QString &path, QImage &out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > KX_IMAGE_MAX_FILE_BYTES)
        return false;
    QImageReader reader(&file);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > KX_IMAGE_MAX_SIDE || size.height() > KX_IMAGE_MAX_SIDE))
        return false;
    QImage img;
    if (!reader.read(&img) || img.isNull())
        return false;
    // Catches pictures whose header gave no size.
    if (img.width() > KX_IMAGE_MAX_SIDE || img.height() > KX_IMAGE_MAX_SIDE)
        return false;
    out = img.convertToFormat(QImage::Format_ARGB32);
    return true;
}
