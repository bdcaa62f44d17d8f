// Loading the program's modules.
#include "foundation/module_loader.h"

#include "foundation/debug_log.h"

#include <QCoreApplication>
#include <QLibrary>

QString KQModule_Path(const QString &fileName)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName;
}

void (*KQModule_Entry(const QString &fileName, const char *entry, const QString &source, QString *error))()
{
    QLibrary module(KQModule_Path(fileName));
    module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    QFunctionPointer function = module.load() ? module.resolve(entry) : nullptr;
    if (!function) {
        const QString reason = module.errorString();
        if (error)
            *error = reason;
        KQDebug_Write(QStringLiteral("EXCEPTION"), source,
                      QStringLiteral("The module cannot be loaded: ") + reason, false);
    }
    return function;
}
