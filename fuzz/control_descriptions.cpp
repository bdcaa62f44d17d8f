// Window and object commands through the object controller on an offscreen application: the input is
// a sequence of commands, each "WORD" 0x02 parameter list and ended by 0x01, as the session hands them
// over. Each input starts from an empty controller. After the layout every scroll bar's thumb must lie
// inside its bar (a drawing fault that no sanitizer sees, so the harness checks it itself).
#include "controls/scroll_box.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "foundation/text_utils.h"
#include "fuzz/fuzz_support.h"
#include "shell/obj_ctrl.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void checkScrollBars()
{
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *w : widgets) {
        const auto *view = qobject_cast<_CKQScrollBox_Presented *>(w);
        if (view && !view->ThumbsInsideBars()) {
            std::fprintf(stderr, "scroll bar thumb outside its bar (view %dx%d)\n", view->width(),
                         view->height());
            std::abort();
        }
    }
}

} // namespace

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
    checkScrollBars();
    ctrl->Reset();
    QCoreApplication::processEvents();
    return 0;
}
