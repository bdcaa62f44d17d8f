// Fixture for the status box, navigation bar and main menu tests: a plain host widget stands in for the
// main form, a fake event sink records the navigation events, and every program-wide slot these
// modules touch is reset before and after each test.
#pragma once

#include "shell/box_base.h"
#include "shell/main_menu.h"
#include "shell/navi_bar.h"

#include "controls/event_sink.h"
#include "foundation/box_hooks.h"
#include "foundation/language.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "session/function_registry.h"
#include "tests/support/pump.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

struct FakeNaviSink : IKQCtrl_EventSink
{
    struct Event
    {
        QPointer<QWidget> ctrl;
        QString text;
    };
    std::mutex lock;
    std::vector<Event> events;

    void Ctrl_SendOnChangeEvent(QWidget *oc_ctrl, const QString &oc_data) override
    {
        std::lock_guard<std::mutex> g(lock);
        events.push_back({oc_ctrl, oc_data});
    }
};

class ShellNaviFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KQTask_OpenMainQueue();
        KQSprache_Load(QStringLiteral("de"));
        resetGlobals();
        host = std::make_unique<QWidget>();
        host->setObjectName(QStringLiteral("host"));
        host->resize(800, 600);
        host->show();
        QApplication::setActiveWindow(host.get());
        KQBox_SetHost(host.get());
        KQMain_Hooks().beenden = [] { return false; };
        window = new QWidget(host.get());
        window->setObjectName(QStringLiteral("W"));
        KQCtrl_SetEventSink(&sink);
        KQNavi_Env().activeWindow = [this]() -> QWidget * { return window.data(); };
    }

    void TearDown() override
    {
        KQNavi_BeendenFrageEnde(5000);
        resetGlobals();
        host.reset();
    }

    static void resetGlobals()
    {
        KQMainMenue_SetActive(nullptr);
        KQMainMenue_ResetSettings();
        KQMainMenue_SetAction({});
        KQMainMenue_SetMenueButton(nullptr);
        KQCtrl_SetEventSink(nullptr);
        KQNavi_Env() = KQNaviEnv();
        KQBox_Hooks() = KQBoxHooks();
        KQBox_Env() = KQBoxEnv();
        KQMain_Hooks() = KQMainHooks();
        KQFunctions_Slots().hauptmenue = {};
    }

    // Pumps events until pred holds or ms pass.
    static bool pumpUntil(const std::function<bool()> &pred, int ms = 5000)
    {
        return KQTest_WaitUntil(pred, ms);
    }

    std::vector<QString> eventTexts()
    {
        std::lock_guard<std::mutex> g(sink.lock);
        std::vector<QString> out;
        for (const auto &e : sink.events)
            out.push_back(e.text);
        return out;
    }

    std::unique_ptr<QWidget> host;
    QPointer<QWidget> window;
    FakeNaviSink sink;
};
