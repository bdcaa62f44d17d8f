// Bounds of object creation against a server that sends what it likes: objects per message and per
// window, one clear error that stops the batch, and a main thread that keeps serving its event loop
// while a big message is built.
#include "tests/shell/obj_ctrl_fixture.h"

#include "controls/flow_container.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

using ShellObjCtrlBounds = ObjCtrlFixture;

const QChar kBr(0x8A);

QStringList texts(const QString &win, int from, int count)
{
    QStringList list;
    list.reserve(count);
    const QChar sep(0x03);
    for (int i = from; i < from + count; ++i)
        list << win + sep + QStringLiteral("TEXT") + sep + QStringLiteral("T") + QString::number(i) + sep
                    + QStringLiteral("x") + QString::number(i) + QString(6, sep);
    return list;
}

// Runs the command in a session-like thread while the real main event loop runs; answers the command's
// result, the longest gap between two ticks of a 5 ms timer on the main loop and the number of ticks.
QString runWhileTimingTheMainLoop(const QString &befehl, const QStringList &params, qint64 &longestGap,
                                  int *ticks = nullptr)
{
    int tickCount = 0;
    QString answer;
    QEventLoop loop;
    QElapsedTimer sinceTick;
    longestGap = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = qMax(longestGap, sinceTick.restart());
        ++tickCount;
    });
    std::thread worker([&] {
        answer = KQShell_TCPFunctions(befehl, params);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    sinceTick.start();
    ticker.start();
    loop.exec();
    ticker.stop();
    worker.join();
    if (ticks)
        *ticks = tickCount;
    return answer;
}

} // namespace

// At the message bound everything is made in order; the main loop is never held for long.
TEST_F(ShellObjCtrlBounds, AMessageAtTheBoundIsBuiltInShortHandOffs)
{
    const int n = CKQObjCtrl::kMaxObjekteProNachricht;
    static_assert(CKQObjCtrl::kMaxObjekteProNachricht <= CKQObjCtrl::kMaxObjekteProFenster);
    ASSERT_EQ(cmd(QStringLiteral("FENSTER_ERSTELLEN"), {QStringLiteral("W1"), QStringLiteral("t")}),
              QStringLiteral("OK"));
    qint64 gap = 0;
    int ticks = 0;
    QElapsedTimer total;
    total.start();
    const QString answer = runWhileTimingTheMainLoop(QStringLiteral("FENSTER_OBJEKTE_ERSTELLEN"),
                                                     texts("W1", 1, n), gap, &ticks);
    const qint64 took = total.elapsed();
    EXPECT_EQ(answer, QStringLiteral("OK"));
    ASSERT_NE(find("W1_T1"), nullptr);
    ASSERT_NE(find(QStringLiteral("W1_T%1").arg(n)), nullptr);
    // Order is kept: the flow holds the objects as they were described.
    QWidget *first = find("W1_T1");
    QWidget *second = find("W1_T2");
    ASSERT_EQ(first->parentWidget(), second->parentWidget());
    const QObjectList siblings = first->parentWidget()->children();
    EXPECT_LT(siblings.indexOf(first), siblings.indexOf(second));
    // Built in several hand-offs: the main loop ran between them (its timer ticked again and again) and
    // was never held for half of the build (built in one piece, it would tick once or twice and the gap
    // would be the whole build). Measured against the build itself, so that a loaded machine or a
    // sanitizer build, which slow both alike, change nothing.
    std::printf("built %d objects in %lld ms, longest main-loop gap %lld ms, %d ticks\n", n, took, gap,
                ticks);
    EXPECT_GE(ticks, 4) << "the main loop hardly ran while " << n << " objects were built";
    EXPECT_LT(gap * 2, took) << "main loop held for " << gap << " ms while " << n << " objects were built";
}

TEST_F(ShellObjCtrlBounds, AMessagePastTheBoundIsRefusedWholeWithOneError)
{
    const int n = CKQObjCtrl::kMaxObjekteProNachricht + 1;
    ASSERT_EQ(cmd(QStringLiteral("FENSTER_ERSTELLEN"), {QStringLiteral("W1"), QStringLiteral("t")}),
              QStringLiteral("OK"));
    const QString answer = cmd(QStringLiteral("FENSTER_OBJEKTE_ERSTELLEN"), texts("W1", 1, n));
    EXPECT_EQ(answer,
              QStringLiteral("Beim Erstellen folgender Objekte traten Fehler auf:") + kBr
                  + QStringLiteral("FEHLER:Zu viele Objekte in einer Nachricht (10001, höchstens 10000)!")
                  + kBr);
    EXPECT_EQ(find("W1_T1"), nullptr);
    EXPECT_EQ(sessionEnds, 0);
}

// A window takes objects up to its bound (over several messages); the first one past it ends the
// batch with one error, and nothing after it in the message is made.
TEST_F(ShellObjCtrlBounds, AWindowTakesObjectsUpToItsBoundThenOneErrorStopsTheBatch)
{
    const int max = CKQObjCtrl::kMaxObjekteProFenster;
    ASSERT_EQ(cmd(QStringLiteral("FENSTER_ERSTELLEN"), {QStringLiteral("W1"), QStringLiteral("t")}),
              QStringLiteral("OK"));
    ASSERT_EQ(cmd(QStringLiteral("FENSTER_OBJEKTE_ERSTELLEN"), texts("W1", 1, max - 2)),
              QStringLiteral("OK"));
    // The last two that fit, then three past the bound.
    const QString answer = cmd(QStringLiteral("FENSTER_OBJEKTE_ERSTELLEN"), texts("W1", max - 1, 5));
    EXPECT_NE(find(QStringLiteral("W1_T%1").arg(max)), nullptr);
    EXPECT_EQ(find(QStringLiteral("W1_T%1").arg(max + 1)), nullptr);
    EXPECT_EQ(find(QStringLiteral("W1_T%1").arg(max + 3)), nullptr);
    EXPECT_EQ(answer, QStringLiteral("Beim Erstellen folgender Objekte traten Fehler auf:") + kBr
                          + QStringLiteral("FEHLER:Zu viele Objekte im Fenster 'W1' (höchstens 10000)!")
                          + kBr);
    EXPECT_EQ(answer.count(QStringLiteral("FEHLER:")), 1);
    // A single creation past the bound answers the same error; the next message starts afresh.
    EXPECT_EQ(cmd(QStringLiteral("OBJEKT_ERSTELLEN"), KQUtils_Split(texts("W1", max + 10, 1).first())),
              QStringLiteral("FEHLER:Zu viele Objekte im Fenster 'W1' (höchstens 10000)!"));
    // Another window has a bound of its own.
    ASSERT_EQ(cmd(QStringLiteral("FENSTER_ERSTELLEN"), {QStringLiteral("W2"), QStringLiteral("t")}),
              QStringLiteral("OK"));
    EXPECT_EQ(cmd(QStringLiteral("FENSTER_OBJEKTE_ERSTELLEN"), texts("W2", 1, 2)), QStringLiteral("OK"));
    EXPECT_EQ(sessionEnds, 0);
}
