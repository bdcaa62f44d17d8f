// A language file in the resources folder (the program's external file wins over the built-in one),
// then lookups of its ids with parameters.
#include "foundation/error_handler.h"
#include "foundation/language.h"
#include "foundation/work_folder.h"
#include "fuzz/fuzz_support.h"

#include <QFile>
#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KQFuzz_Setup();
    const QString path = KQFile_ResourcesDir() + QStringLiteral("kqsprache_en.lang");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    KQSprache_Load(QStringLiteral("en"));
    // Ids of the file itself, then texts that are ids nowhere.
    const QStringList lines
        = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size() && i < 32; ++i) {
        const QString id = lines.at(i).section(QLatin1Char('='), 0, 0).trimmed();
        KQSprache_GetText(id, QStringLiteral("ERROR_MSG"), lines.at(i), QStringLiteral("%1%2"));
    }
    KQSprache_GetText(QStringLiteral("NO_SUCH_ID"));
    // Lookups of missing ids append to the file: start the next input from the input alone.
    QFile::remove(path);
    return 0;
}
