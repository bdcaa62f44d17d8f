// Connects the web content to the shell: what covers it (modal boxes, the status box, the menu drawer),
// the object controller's heights, and the input box's print button; loads the web module on first use.
#include "shell/content_browser_shell.h"
#include "controls/content_browser_hooks.h"
#include "controls/inner_editors.h"
#include "controls/text_ctrl.h"
#include "foundation/module_loader.h"
#include "shell/box_base.h"
#include "shell/box_front.h"
#include "shell/input_box.h"
#include "shell/main_menu.h"
#include "shell/obj_ctrl.h"
#include "shell/status_box.h"

#include <QCoreApplication>
#include <QOpenGLContext>

// Qt's global share context is set only while the application object starts, and only when asked for
// before. The engine needs one to draw with the GPU; a late load sets it here instead (Qt's own setter).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

KQWebInstallFn s_install = nullptr;
bool s_loadTried = false;
QString s_loadError;

void ensureShareContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    auto *context = new QOpenGLContext(qApp);
    if (!context->create()) {
        // No OpenGL here: the engine draws in software, as it would without a context.
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
}

// The module's registration plus what the shell adds to it.
void installWeb(KQWebInstallFn install)
{
    install();
    // The editor files come beside the program; the first editor puts them into the BIN folder.
    KQEingabeHtmlEditorHooks &e = KQEingabe_HtmlEditorHooks();
    auto create = e.create;
    e.create = [create](QWidget *owner) -> CKQCtrl_Base * {
        KQContentBrowser_InstallEditorFiles();
        return create(owner);
    };
}

// Until the module is loaded, only the creators are set: every other slot needs a control they made.
void installLoaders()
{
    KQText_HtmlViewerHooks().create = [](QWidget *owner) -> CKQCtrl_Base * {
        if (!KQContentBrowser_LoadModule())
            return nullptr;
        return KQText_HtmlViewerHooks().create(owner);
    };
    KQEingabe_HtmlEditorHooks().create = [](QWidget *owner) -> CKQCtrl_Base * {
        if (!KQContentBrowser_LoadModule())
            return nullptr;
        return KQEingabe_HtmlEditorHooks().create(owner);
    };
}

} // namespace

bool KQContentBrowser_LoadModule(QString *error)
{
    if (!s_loadTried) {
        s_loadTried = true;
        KQContentBrowser_PrepareEngine();
        ensureShareContext();
        s_install = reinterpret_cast<KQWebInstallFn>(
            KQModule_Entry(QStringLiteral("libkq_web.so"), "kqWebModule_Install",
                           QStringLiteral("KQContentBrowser_LoadModule"), &s_loadError));
        if (s_install)
            installWeb(s_install);
    }
    if (!s_install) {
        // No web content: no HTML viewer, and HTML inputs edit as multi-line text.
        KQText_HtmlViewerHooks() = KQTextHtmlViewerHooks();
        KQEingabe_HtmlEditorHooks() = KQEingabeHtmlEditorHooks();
    }
    if (error)
        *error = s_loadError;
    return s_install != nullptr;
}

void KQContentBrowser_InstallShellHooks(KQWebInstallFn install)
{
    KQContentBrowserHooks &h = KQContentBrowser_Hooks();
    h.activeBox = []() -> QWidget * {
        IKQBox *box = _KQBox_GetActive();
        return box ? box->GetObject() : nullptr;
    };
    h.statusBoxShown = [] { return KQStatusBox_IsShown(); };
    h.drawerOpen = [] { return KQMainMenue_IsShown(); };
    h.availableHeight = [] { return KQObjCtrl_Dims().usableHeight; };
    h.keyboardHeight = [] { return KQObjCtrl_VKBShown() ? KQObjCtrl_VKBHeight() : qreal(0); };

    if (install)
        installWeb(install);
    else if (s_install)
        installWeb(s_install);
    else
        installLoaders();

    KQEingabeBox_SetPrintHandler([](CKQText *htmlText) {
        CKQCtrl_Base *viewer = htmlText ? htmlText->HtmlViewerBrowser() : nullptr;
        if (const auto &print = KQText_HtmlViewerHooks().print; viewer && print)
            print(viewer);
    });
}
