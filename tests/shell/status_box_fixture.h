// Fixture for the status box tests: the box on the navigation test host, fed by the main form's status
// hook as the main form feeds it.
#pragma once

#include "shell/status_box.h"

#include "foundation/main_hooks.h"
#include "tests/shell/navi_test_support.h"

#include <QPointer>

class ShellStatusBoxFixture : public ShellNaviFixture
{
protected:
    void SetUp() override
    {
        ShellNaviFixture::SetUp();
        box = new CKQStatusBox(host.get());
        KQMain_Hooks().setStatus = [this](const QString &t, const QString &a) {
            if (box)
                box->SetStatus(t, a);
        };
    }
    void TearDown() override
    {
        KQMain_SetStatus(QStringLiteral("*"));
        delete box.data();
        ShellNaviFixture::TearDown();
    }
    QPointer<CKQStatusBox> box;
};
