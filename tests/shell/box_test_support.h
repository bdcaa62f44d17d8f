// Fixture for the modal box tests: a plain host widget stands in for the main form's central area, the
// ending question answers "no", and helpers run a box procedure in a task and wait for its box and answer
// while the main thread keeps running hand-offs and events.
#pragma once

#include "shell/box_front.h"

#include "foundation/language.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "tests/support/pump.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

struct KQBoxAsk
{
    IKQTaskPtr task;
    std::shared_ptr<QString> answer = std::make_shared<QString>();
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

class ShellBoxFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KQTask_OpenMainQueue();
        host = std::make_unique<QWidget>();
        host->setObjectName(QStringLiteral("host"));
        host->resize(800, 600);
        host->show();
        QApplication::setActiveWindow(host.get());
        KQBox_SetHost(host.get());
        KQMain_Hooks().beenden = [] { return false; };
        KQBox_Env().pollMs = 10;
        KQSprache_Load(QStringLiteral("de"));
    }

    void TearDown() override
    {
        // A test that failed half-way leaves boxes waiting: release them one after the other.
        for (auto &a : asks)
            pumpUntil([&] {
                KQBox_ReleaseActive();
                return a.done->load();
            });
        KQBox_Env() = KQBoxEnv();
        KQMain_Hooks() = KQMainHooks();
        host.reset();
    }

    KQBoxAsk ask(std::function<QString()> fn)
    {
        KQBoxAsk a;
        auto answer = a.answer;
        auto done = a.done;
        a.task = KQTask_NeuerTask(QStringLiteral("BoxTest"), [fn, answer, done] {
            *answer = fn();
            done->store(true);
        });
        asks.push_back(a);
        return a;
    }

    // Pumps events until pred holds or ms pass.
    static bool pumpUntil(const std::function<bool()> &pred, int ms = 5000)
    {
        return KQTest_WaitUntil(pred, ms);
    }

    static bool waitDone(const KQBoxAsk &a, int ms = 5000)
    {
        return pumpUntil([&] { return a.done->load(); }, ms);
    }

    template <typename T> T *waitForBox(int ms = 5000)
    {
        T *box = nullptr;
        pumpUntil(
            [&] {
                IKQBox *b = _KQBox_GetActive();
                box = b ? qobject_cast<T *>(b->GetObject()) : nullptr;
                return box != nullptr;
            },
            ms);
        return box;
    }

    std::unique_ptr<QWidget> host;
    std::vector<KQBoxAsk> asks;
};
