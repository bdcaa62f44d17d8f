// The settings file as a person may have edited it: reads and writes of keys named in its own lines.
#include "foundation/ini_settings.h"
#include "foundation/work_folder.h"
#include "fuzz/fuzz_support.h"

#include <QFile>
#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KQFuzz_Setup();
    const QString path = KQIni_FilePath(QStringLiteral("fuzz"), 1);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    const QStringList lines
        = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size)).split(QLatin1Char('\n'));
    QString section = QStringLiteral("Installation");
    for (qsizetype i = 0; i < lines.size() && i < 32; ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            section = line.mid(1).section(QLatin1Char(']'), 0, 0);
            continue;
        }
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const QString value = IniFileRead(QStringLiteral("fuzz"), section, key, QStringLiteral("def"), 1);
        if (i % 3 == 0)
            IniFileWrite(QStringLiteral("fuzz"), section, key, value + line, 1);
    }
    IniFileRead(QStringLiteral("fuzz"), QStringLiteral("Debug"), QStringLiteral("StartUpOptions"), QString(),
                1);
    QFile::remove(path);
    return 0;
}
