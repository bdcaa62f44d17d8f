// Connects the web content to the shell: what covers it (modal boxes, the status box, the menu drawer),
// the object controller's heights, and the input box's print button.
#include "shell/content_browser_shell.h"
#include "controls/content_browser.h"
#include "controls/inner_editors.h"
#include "controls/text_ctrl.h"
#include "shell/box_base.h"
#include "shell/box_front.h"
#include "shell/input_box.h"
#include "shell/main_menu.h"
#include "shell/obj_ctrl.h"
#include "shell/status_box.h"

void KQContentBrowser_InstallShellHooks()
{
    KQContentBrowser_InstallHooks();
    KQContentBrowserHooks &h = KQContentBrowser_Hooks();
    h.activeBox = []() -> QWidget * {
        IKQBox *box = _KQBox_GetActive();
        return box ? box->GetObject() : nullptr;
    };
    h.statusBoxShown = [] { return KQStatusBox_IsShown(); };
    h.drawerOpen = [] { return KQMainMenue_IsShown(); };
    h.availableHeight = [] { return KQObjCtrl_Dims().usableHeight; };
    h.keyboardHeight = [] { return KQObjCtrl_VKBShown() ? KQObjCtrl_VKBHeight() : qreal(0); };

    // The editor files come beside the program; the first editor puts them into the BIN folder.
    KQEingabeHtmlEditorHooks &e = KQEingabe_HtmlEditorHooks();
    auto create = e.create;
    e.create = [create](QWidget *owner) -> CKQCtrl_Base * {
        KQContentBrowser_InstallEditorFiles();
        return create(owner);
    };

    KQEingabeBox_SetPrintHandler([](CKQText *htmlText) {
        if (auto *b = qobject_cast<CKQContentBrowser *>(htmlText ? htmlText->HtmlViewerBrowser() : nullptr))
            b->KQ_Print();
    });
}
