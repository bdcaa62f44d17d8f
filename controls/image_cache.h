// Decoded pictures of files, shared: one decode per file (its path and identity: size, modification
// time, inode; and whether it was made transparent), kept while any control shows it, and bounded in
// total. Large pictures are decoded off the main thread; their size is known from the file's header at
// once, so layout does not wait. Thread-safe unless a routine says "main thread".
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

// The most bytes that decoded file pictures hold together. A picture that does not fit, even after the
// pictures no control shows any more were dropped, is refused like an unreadable one.
inline constexpr qint64 KX_IMAGE_CACHE_MAX_BYTES = 256 * 1024 * 1024;
// Pictures up to this many decoded bytes are decoded at once; larger ones off the main thread.
inline constexpr qint64 KX_IMAGE_SYNC_MAX_BYTES = 1024 * 1024;

// One picture file read and decoded within the file-size and side caps, as ARGB32; no sharing.
bool KX_ReadImageFile(const QString &path, QImage &out);

// The shared picture of a file (a canonical path inside the allowed folders), decoded now when it is
// not held yet. False when the file cannot be read, breaks a size cap or does not fit the total bound.
bool KXImageCache_Load(const QString &path, bool transparent, QImage &out);

enum class KXImageLoad {
    Ready,   // out holds the picture
    Pending, // size holds its dimensions; done follows on the main thread
    Failed,  // unreadable, over a cap or past the total bound
};
// Main thread. As KXImageCache_Load, but a large picture not held yet is decoded on a worker thread:
// the answer is Pending with the picture's size, and done(picture) is called later on the main thread
// while receiver lives (a null picture when the decode failed). Requests for one file share one decode.
KXImageLoad KXImageCache_LoadAsync(const QString &path, bool transparent, QImage &out, QSize &size,
                                   QObject *receiver, std::function<void(const QImage &)> done);

// Figures for tests and benchmarks: file decodes so far, bytes held, pictures held.
int KXImageCache_DecodeCount();
qint64 KXImageCache_Bytes();
int KXImageCache_Count();
// Drops the pictures no one holds (tests).
void KXImageCache_Trim();
