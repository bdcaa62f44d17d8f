// Fixture for the main form tests that run its real start sequence against the scripted TLS test server.
#pragma once

#include "controls/button_ctrl.h"
#include "controls/text_ctrl.h"
#include "shell/navi_bar.h"
#include "tests/shell/main_form_fixture.h"
#include "tests/support/test_server.h"

#include <gtest/gtest.h>

class ShellMainFormServerFixture : public ShellMainFormFixture
{
protected:
    // Shows the form, which runs its real start sequence and logs in at the test server.
    TMain &startAgainstServer()
    {
        EXPECT_TRUE(server.start()) << server.lastError().toStdString();
        EXPECT_TRUE(KQTestServer_WriteClientIni(m_home.path(), server));
        TMain &f = make();
        f.resize(900, 700);
        f.show();
        EXPECT_TRUE(pumpUntil([&] { return f.NaviTop() && !f.StartupInProgress(); }));
        return f;
    }

    // The badge's text on the bar's menu button, empty while it is hidden.
    static QString badgeText(CKQNaviTop *bar)
    {
        KQ_Badge *b = bar->MenueButton()->Badge();
        return b && b->KQ_Sichtbar() ? b->KQ_Text()->Text() : QString();
    }

    KQTestServer server;
};
