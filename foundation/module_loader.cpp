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
    // Kept loaded until the process ends, also through Qt's clean-up at exit: the checks of the end
    // (the address build's leak check) still name its frames.
    module.setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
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
