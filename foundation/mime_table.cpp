// The MIME type table over the system's MIME database, with the types the server relies on added.
#include "foundation/mime_table.h"

#include "foundation/work_folder.h"

#include <QMimeDatabase>

#include <memory>
#include <mutex>

namespace {

const QString kOctetStream = QStringLiteral("application/octet-stream");

// Types the server relies on, whatever the system's database says.
struct Addition
{
    const char *extension;
    const char *type;
};
constexpr Addition kAdditions[] = {
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".tiff", "image/tiff"},
        {".png", "image/png"},
};

std::mutex g_tableLock;
std::unique_ptr<CKQFile_MimeTbl> g_table;

QString extensionOf(const QString &name)
{
    const int slash = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? name.mid(dot).toLower() : QString();
}

} // namespace

CKQFile_MimeTbl::CKQFile_MimeTbl() = default;

QString CKQFile_MimeTbl::GetFileMIMEType(const QString &datei) const
{
    const QString ext = extensionOf(datei);
    if (ext.isEmpty())
        return kOctetStream;
    for (const Addition &a : kAdditions) {
        if (ext == QLatin1String(a.extension))
            return QLatin1String(a.type);
    }
    // Only the name counts: the file need not exist, and its content is never read.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(datei, QMimeDatabase::MatchExtension);
    return type.isValid() ? type.name() : kOctetStream;
}

QString CKQFile_MimeTbl::GetMimeType(const QString &datei) const
{
    if (KQFile_IsLink(datei))
        return QStringLiteral("LINK");
    const QString type = GetFileMIMEType(datei);
    if (type == QLatin1String("image/x-png"))
        return QStringLiteral("image/png");
    if (type == kOctetStream)
        return QString();
    return type;
}

CKQFile_MimeTbl *KQFile_MimeTable()
{
    std::lock_guard lock(g_tableLock);
    return g_table.get();
}

void KQFile_CreateMimeTable()
{
    std::lock_guard lock(g_tableLock);
    if (!g_table)
        g_table = std::make_unique<CKQFile_MimeTbl>();
}

void KQFile_FreeMimeTable()
{
    std::lock_guard lock(g_tableLock);
    g_table.reset();
}

QString KQFile_GetMimeType(const QString &datei)
{
    // The table holds no state of its own, so a temporary one answers the same.
    return CKQFile_MimeTbl().GetMimeType(datei);
}
