// The server's file functions.
#include "session/file_functions.h"

#include "foundation/error_handler.h"
#include "foundation/file_ops.h"
#include "foundation/text_utils.h"
#include "session/function_registry.h"

#include <algorithm>
#include <climits>

namespace {

// A parameter the message may leave out: the empty text then. Options and the time-out take their
// defaults, an empty file name answers the file operation's markup, and the session goes on.
QString optional(const QStringList &params, int i)
{
    return i >= 0 && i < params.size() ? params.at(i) : QString();
}

bool hasFlag(const QString &options, const char *flag)
{
    QString normalized = options;
    return KQUtils_OptionFlag(normalized, QLatin1String(flag));
}

} // namespace

QString KQFile_ServerFunction(const QString &name, const QStringList &params)
{
    QString result = QStringLiteral("Funktion '") + name + QStringLiteral("' nicht definiert!");
    if (name == QLatin1String("KQFILE_DATEI_PRUEFEN")) {
        QString file = optional(params, 0);
        // "FILE_CHECK" may come with the file name alone: no options then.
        const QString options = optional(params, 1);
        result = KQFile_CheckFile(file, !hasFlag(options, "NV_OK"), hasFlag(options, "PRUEFE_WRITE_PERM"));
    } else if (name == QLatin1String("KQFILE_DATEI_HASH")) {
        result = KQFile_HashFile(optional(params, 0));
    } else if (name == QLatin1String("KQFILE_DATEI_PRUEFEINVERWENDUNG")) {
        result = KQFile_InUse(optional(params, 0));
    } else if (name == QLatin1String("KQFILE_DATEI_KOPIEREN")) {
        const QString source = optional(params, 0);
        const QString target = optional(params, 1);
        bool ok = false;
        qint64 seconds = optional(params, 2).trimmed().toInt(&ok);
        if (!ok)
            seconds = 3;
        // A huge time-out must not overflow the milliseconds.
        result = KQFile_CopyFile(source, target, int(std::clamp<qint64>(seconds * 1000, INT_MIN, INT_MAX)));
    } else if (name == QLatin1String("KQFILE_DATEI_SCHLIESSEN")) {
        result = KQFile_CloseFile(optional(params, 0));
    } else if (name == QLatin1String("KQFILE_DATEI_LOESCHEN")) {
        result = KQFile_DeleteFile(optional(params, 0), !hasFlag(optional(params, 1), "NV_OK"), 3000);
    }
    return result;
}

void KQFile_RegisterServerFunctions()
{
    KQFunctions_Slots().kqFile = [](QString &result, const QString &name, const QStringList &params) {
        result = KQFile_ServerFunction(name, params);
    };
}
