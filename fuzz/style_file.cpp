// A style file in the resources folder, loaded as the active style, then lookups of its keys (missing
// keys are added and written back, as the program does).
#include "controls/style_store.h"
#include "foundation/work_folder.h"
#include "fuzz/fuzz_support.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KQFuzz_Setup();
    const QString path = KQFile_ResourcesDir() + QStringLiteral("kqstyle_fuzz.style");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    if (LoadStyle(QStringLiteral("fuzz"))) {
        const QStringList lines = KQStyle_ActiveLines();
        for (qsizetype i = 0; i < lines.size() && i < 32; ++i) {
            QString value;
            GetStyleValue(value, lines.at(i).section(QLatin1Char('='), 0, 0), i % 2 == 0);
        }
        QString value;
        GetStyleValue(value, QStringLiteral("Button*..*Frame_FuellFarbe"), false);
        KQStyle_FlushWrites();
    }
    LoadStyle(QStringLiteral("STANDARD"));
    QFile::remove(path);
    return 0;
}
