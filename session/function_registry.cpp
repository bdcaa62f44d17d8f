#include "session/function_registry.h"

KQFunctionSlots &KQFunctions_Slots()
{
    static KQFunctionSlots registry;
    return registry;
}

void KQFunctions_Dispatch(QString &result, const QString &name, const QStringList &params)
{
    result.clear();
    const KQFunctionSlots &s = KQFunctions_Slots();
    if (name == QLatin1String("HAUPTMENUE")) {
        if (s.hauptmenue)
            s.hauptmenue(result, name, params);
    } else if (name == QLatin1String("FINGERAUTH")) {
        if (s.fingerAuth)
            s.fingerAuth(result, name, params);
    } else if (name.startsWith(QLatin1String("KQFILE_"))) {
        if (s.kqFile)
            s.kqFile(result, name, params);
    } else if (name.startsWith(QLatin1String("KQOBJCTRL_"))) {
        if (s.kqObjCtrl)
            s.kqObjCtrl(result, name, params);
    }
}
