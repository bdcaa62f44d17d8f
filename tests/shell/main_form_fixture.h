// Fixture for the main form tests: a temporary HOME, the program exit caught in a list instead of ending
// the test program, and a pump that serves the main queue and Qt events while a test waits.
#pragma once

#include "shell/main_form.h"

#include "foundation/app_exit.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "tests/support/pump.h"
#include "tests/support/temp_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

class ShellMainFormFixture : public TempHomeTest
{
protected:
    void SetUp() override
    {
        m_oldExit = KQApp_SetExitRoutine([this](int code) { exits.push_back(code); });
    }
    void TearDown() override
    {
        form.reset();
        KQApp_SetExitRoutine(m_oldExit);
        KQMain_SetLogin(QString());
        KQMain_SetTestUmgebung(QString());
        KQMain_SetTestMandant(QString());
    }

    TMain &make(TMainFactories factories = {})
    {
        form = std::make_unique<TMain>(std::move(factories));
        form->destroySleepMs = 0;
        return *form;
    }

    // Serves hand-offs and events until cond holds or ms pass.
    static bool pumpUntil(const std::function<bool()> &cond, int ms = 10000)
    {
        return KQTest_PumpUntil(cond, ms);
    }
    static void pumpFor(int ms) { KQTest_PumpFor(ms); }

    std::unique_ptr<TMain> form;
    std::vector<int> exits;

private:
    KQExitRoutine m_oldExit;
};
