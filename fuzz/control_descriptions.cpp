// Window and object commands through the object controller on an offscreen application: the input is
// a sequence of commands, each "WORD" 0x02 parameter list and ended by 0x01, as the session hands them
// over. Each input starts from an empty controller.
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "foundation/text_utils.h"
#include "fuzz/fuzz_support.h"
#include "shell/obj_ctrl.h"

#include <QApplication>

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KQFuzz_Setup();
    static CKQObjCtrl *ctrl = [] {
        KQTask_OpenMainQueue();
        KQObjCtrl_ResetEnv();
        KQObjCtrlEnv &env = KQObjCtrl_Env();
        env.clientSize = [] { return QSizeF(1000, 700); };
        env.sendEvent = [](const QString &) {};
        return new CKQObjCtrl();
    }();
    ctrl->Reset();
    const QStringList commands = KQFuzz_Bytes(data, size).split(QChar(0x01));
    for (qsizetype i = 0; i < commands.size() && i < 32; ++i) {
        const QString &command = commands.at(i);
        const qsizetype sep = command.indexOf(QChar(0x02));
        QStringList params;
        if (sep >= 0)
            KQUtils_Split(params, command.mid(sep + 1));
        if (params.isEmpty())
            params.append(QString());
        ctrl->TCPFunctions(sep < 0 ? command : command.left(sep), params);
    }
    // Deferred layout and repaint requests run as the event loop would run them.
    KQTask_ProcessMainQueue();
    QCoreApplication::processEvents();
    ctrl->Reset();
    QCoreApplication::processEvents();
    return 0;
}
