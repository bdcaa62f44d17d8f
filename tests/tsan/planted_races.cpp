// Plants one data race where this program's own code runs inside a delivery of Qt or of the web engine,
// the way the client's code does: a script's answer, the page's overrides, the request guard, a lambda or
// slot that Qt's event queue runs; and in each kind of background work the client runs: a task, a task's
// result, Qt's thread pool, a local static's first use. The thread build's test runs it under
// tests/tsan.supp and expects the race to be reported: a suppression that names a delivery or a whole
// library, or background work the run does not check, would hide it. Each planted write runs on the thread
// the case names whatever the scheduling; the program says which thread it reached.
//
//   tsan_planted_races CASE     CASE as in kCases below
#include "foundation/task_result.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Written by a thread of this program and by the planted code, with nothing that orders the two writes:
// a data race whatever Qt's and the engine's own locks do.
int g_shared = 0;
// Relaxed only, so that they order nothing: the other writer's progress and its end.
std::atomic<bool> g_otherWrote{false};
std::atomic<bool> g_stop{false};
std::thread::id g_mainThread;

void noteReached(const char *where)
{
    std::fprintf(stderr, "reached %s on the %s thread\n", where,
                 std::this_thread::get_id() == g_mainThread ? "main" : "background");
}

// One function per place, so that the report names where the race was planted.
#define KQ_PLANTED(name, value)                                                                              \
    __attribute__((noinline)) void name()                                                                    \
    {                                                                                                        \
        noteReached(#name);                                                                                  \
        g_shared = value;                                                                                    \
    }
KQ_PLANTED(PlantedRace_runJavaScriptCallback, 11)
KQ_PLANTED(PlantedRace_acceptNavigationRequest, 12)
KQ_PLANTED(PlantedRace_javaScriptConsoleMessage, 13)
KQ_PLANTED(PlantedRace_interceptRequest, 14)
KQ_PLANTED(PlantedRace_queuedLambda, 15)
KQ_PLANTED(PlantedRace_queuedLambdaCapture, 16)
KQ_PLANTED(PlantedRace_queuedSlot, 17)
KQ_PLANTED(PlantedRace_directLambda, 18)
KQ_PLANTED(PlantedRace_task, 19)
KQ_PLANTED(PlantedRace_taskResult, 20)
KQ_PLANTED(PlantedRace_threadPool, 21)
KQ_PLANTED(PlantedRace_localStatic, 22)
#undef KQ_PLANTED

void finish()
{
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

class Page : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;
    // Set before the page loads; atomic, as the engine may ask on a thread of its own.
    std::atomic<bool> plantInNavigation{false};
    std::atomic<bool> plantInConsole{false};

protected:
    bool acceptNavigationRequest(const QUrl &, NavigationType, bool) override
    {
        if (plantInNavigation.exchange(false)) {
            PlantedRace_acceptNavigationRequest();
            finish();
        }
        return true;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                  const QString &) override
    {
        if (plantInConsole.exchange(false)) {
            PlantedRace_javaScriptConsoleMessage();
            finish();
        }
    }
};

class Interceptor : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    std::atomic<bool> plant{false};

    void interceptRequest(QWebEngineUrlRequestInfo &) override
    {
        if (!plant.exchange(false))
            return;
        PlantedRace_interceptRequest();
        finish();
    }
};

// Destroyed with the lambda that holds it: when Qt's event that carried the lambda is destroyed.
struct CaptureWithDestructor
{
    bool armed = true;
    CaptureWithDestructor() = default;
    CaptureWithDestructor(CaptureWithDestructor &&other) noexcept
        : armed(std::exchange(other.armed, false))
    {}
    CaptureWithDestructor(const CaptureWithDestructor &) = delete;
    ~CaptureWithDestructor()
    {
        if (armed)
            PlantedRace_queuedLambdaCapture();
    }
};

class Emitter : public QObject
{
    Q_OBJECT
signals:
    void poked();
};

class Receiver : public QObject
{
    Q_OBJECT
public slots:
    void onPoked()
    {
        PlantedRace_queuedSlot();
        finish();
    }
};

// The page cases load a small local page, through a profile with a request guard as the client's views do.
struct WebSetup
{
    QTemporaryDir dir;
    Interceptor interceptor;
    QWebEngineProfile profile;
    Page page{&profile};
    QUrl pageUrl;

    WebSetup()
    {
        profile.setUrlRequestInterceptor(&interceptor);
        QFile file(dir.filePath(QStringLiteral("page.html")));
        if (file.open(QIODevice::WriteOnly))
            file.write("<html><body><p>planted</p></body></html>");
        pageUrl = QUrl::fromLocalFile(file.fileName());
    }
};

std::unique_ptr<WebSetup> g_web;
std::unique_ptr<Emitter> g_emitter;
std::unique_ptr<Receiver> g_receiver;
// Threads of this program that hand work to the main thread, as the client's tasks do.
std::vector<std::thread> g_posters;
IKQTaskPtr g_task;
std::unique_ptr<KQTask_Result<int>> g_taskResult;

bool initLocalStatic()
{
    PlantedRace_localStatic();
    return true;
}

WebSetup &web()
{
    if (!g_web)
        g_web = std::make_unique<WebSetup>();
    return *g_web;
}

const std::map<std::string, std::function<void()>> kCases = {
    {"run_javascript_callback",
     [] {
         WebSetup &w = web();
         QObject::connect(&w.page, &QWebEnginePage::loadFinished, &w.page, [&w](bool) {
             w.page.runJavaScript(QStringLiteral("1 + 1"), [](const QVariant &) {
                 PlantedRace_runJavaScriptCallback();
                 finish();
             });
         });
         w.page.load(w.pageUrl);
     }},
    {"navigation_request",
     [] {
         WebSetup &w = web();
         w.page.plantInNavigation = true;
         w.page.load(w.pageUrl);
     }},
    {"console_message",
     [] {
         WebSetup &w = web();
         w.page.plantInConsole = true;
         QObject::connect(&w.page, &QWebEnginePage::loadFinished, &w.page,
                          [&w](bool) { w.page.runJavaScript(QStringLiteral("console.log('planted')")); });
         w.page.load(w.pageUrl);
     }},
    {"request_interceptor",
     [] {
         WebSetup &w = web();
         w.interceptor.plant = true;
         w.page.load(w.pageUrl);
     }},
    {"queued_lambda",
     [] {
         g_posters.emplace_back([] {
             QMetaObject::invokeMethod(
                 qApp,
                 [] {
                     PlantedRace_queuedLambda();
                     finish();
                 },
                 Qt::QueuedConnection);
         });
     }},
    {"queued_lambda_capture",
     [] {
         // Qt's queued call and its event each hold the lambda: whichever lets go last destroys the
         // capture. The main thread delivers the event only after the posting thread has let go, so the
         // capture always goes with the event, on the main thread.
         std::atomic<bool> posted{false};
         g_posters.emplace_back([&posted] {
             auto lambda = [capture = CaptureWithDestructor()] { finish(); };
             QMetaObject::invokeMethod(qApp, std::move(lambda), Qt::QueuedConnection);
             posted.store(true, std::memory_order_relaxed);
         });
         while (!posted.load(std::memory_order_relaxed))
             std::this_thread::sleep_for(std::chrono::milliseconds(1));
     }},
    {"queued_slot",
     [] {
         g_emitter = std::make_unique<Emitter>();
         g_receiver = std::make_unique<Receiver>();
         QObject::connect(g_emitter.get(), &Emitter::poked, g_receiver.get(), &Receiver::onPoked,
                          Qt::QueuedConnection);
         g_posters.emplace_back([] { emit g_emitter->poked(); });
     }},
    {"task",
     [] {
         g_task = KQTask_NeuerTask(QStringLiteral("Planted"), [] {
             PlantedRace_task();
             finish();
         });
     }},
    {"task_result",
     [] {
         g_taskResult
             = std::make_unique<KQTask_Result<int>>(KQTask_Result<int>::start(QStringLiteral("Planted"), [] {
                   PlantedRace_taskResult();
                   finish();
                   return 0;
               }));
     }},
    {"thread_pool",
     [] {
         QThreadPool::globalInstance()->start([] {
             PlantedRace_threadPool();
             finish();
         });
     }},
    {"local_static",
     [] {
         g_posters.emplace_back([] {
             static const bool initialised = initLocalStatic();
             (void)initialised;
             finish();
         });
     }},
    {"direct_lambda",
     [] {
         QMetaObject::invokeMethod(
             qApp,
             [] {
                 PlantedRace_directLambda();
                 finish();
             },
             Qt::DirectConnection);
     }},
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || !kCases.count(argv[1])) {
        std::fprintf(stderr, "usage: tsan_planted_races CASE, one of:");
        for (const auto &[name, run] : kCases)
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    // The engine's sandbox cannot start as root.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    g_mainThread = std::this_thread::get_id();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The other side of every race: writes first and keeps running, so that nothing (not even its end)
    // orders its write before the planted one.
    std::thread other([] {
        g_shared = 1;
        g_otherWrote.store(true, std::memory_order_relaxed);
        while (!g_stop.load(std::memory_order_relaxed))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    while (!g_otherWrote.load(std::memory_order_relaxed))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    int status = 0;
    QTimer::singleShot(0, &app, [&] { kCases.at(argv[1])(); });
    // Only a planted place that is never reached ends here.
    QTimer::singleShot(120000, &app, [] {
        std::fprintf(stderr, "the planted place was not reached\n");
        QCoreApplication::exit(3);
    });
    status = app.exec();

    g_stop.store(true, std::memory_order_relaxed);
    other.join();
    for (std::thread &poster : g_posters)
        poster.join();
    KQTask_Beenden(g_task, 0);
    g_taskResult.reset();
    QThreadPool::globalInstance()->waitForDone();
    g_web.reset();
    g_receiver.reset();
    g_emitter.reset();
    // Read once all writers are done, so that the compiler keeps every write.
    std::fprintf(stderr, "last write %d\n", g_shared);
    return status;
}

#include "planted_races.moc"
