// The web module as the shell loads it. The test program has no module beside it: its load fails, and
// HTML inputs edit as multi-line text instead of waiting for an editor that never comes.
#include "controls/content_browser_hooks.h"
#include "controls/inner_editors.h"
#include "controls/input_ctrl.h"
#include "controls/text_ctrl.h"
#include "shell/content_browser_shell.h"
#include "shell/input_box.h"

#include <QWidget>
#include <gtest/gtest.h>

TEST(ShellWebModule, WithoutTheModuleHtmlInputsEditAsMultiLineText)
{
    KQContentBrowser_InstallShellHooks();
    // Only the loaders are set until something needs the engine.
    ASSERT_TRUE(bool(KQEingabe_HtmlEditorHooks().create));
    EXPECT_FALSE(bool(KQEingabe_HtmlEditorHooks().setHtml));
    {
        QWidget host;
        auto *input = new CKQEingabe(&host);
        input->KQ_SetFormat(QStringLiteral("HTML"));
        input->KQ_SetValue(QStringLiteral("<p>Text</p>"));
        input->KQ_Resize(300, -1);
        input->KQ_ApplyChanges();
        EXPECT_EQ(input->HtmlEditorBrowser(), nullptr);
        ASSERT_NE(input->MemoPart(), nullptr);
        EXPECT_EQ(input->KQ_Value(), QStringLiteral("<p>Text</p>"));
    }
    QString error;
    EXPECT_FALSE(KQContentBrowser_LoadModule(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("libkq_web.so"))) << error.toStdString();
    EXPECT_FALSE(bool(KQEingabe_HtmlEditorHooks().create));
    EXPECT_FALSE(bool(KQText_HtmlViewerHooks().create));
    KQContentBrowser_ResetHooks();
    KQEingabeBox_SetPrintHandler({});
}
