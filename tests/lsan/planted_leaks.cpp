// Plants one leak where this program's own code runs inside a delivery of Qt or of the web engine, the
// way the client's code does: a script's answer, the page's navigation override, a scheme handler's
// request, a queued lambda, a timer, a task. The address build's test runs it under tests/lsan.supp and
// expects the leak check at its end to report exactly the planted leak: a suppression that names a whole
// library the program's code runs inside would hide it, and one missing for what a library keeps on
// purpose would show that library's memory beside it.
//
//   lsan_planted_leaks CASE     CASE as in kCases below
#include "foundation/tasks.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Holds each planted block for a moment and then forgets it: nothing points at it when the process ends.
char *volatile g_planted = nullptr;

// One function per place with a size of its own, so that the report names where the leak was planted.
#define KQ_PLANTED(name, bytes)                                                                              \
    __attribute__((noinline)) void name()                                                                    \
    {                                                                                                        \
        std::fprintf(stderr, "reached %s\n", #name);                                                         \
        g_planted = new char[bytes];                                                                         \
        g_planted[0] = 1;                                                                                    \
        g_planted = nullptr;                                                                                 \
    }
KQ_PLANTED(PlantedLeak_runJavaScriptCallback, 4101)
KQ_PLANTED(PlantedLeak_acceptNavigationRequest, 4102)
KQ_PLANTED(PlantedLeak_schemeRequestStarted, 4103)
KQ_PLANTED(PlantedLeak_queuedLambda, 4104)
KQ_PLANTED(PlantedLeak_timer, 4105)
KQ_PLANTED(PlantedLeak_task, 4106)
#undef KQ_PLANTED

const QByteArray kScheme = QByteArrayLiteral("kqplanted");

void finish()
{
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

class Page : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;
    bool plantInNavigation = false;

protected:
    bool acceptNavigationRequest(const QUrl &, NavigationType, bool) override
    {
        if (plantInNavigation) {
            plantInNavigation = false;
            PlantedLeak_acceptNavigationRequest();
            finish();
        }
        return true;
    }
};

class SchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        PlantedLeak_schemeRequestStarted();
        auto *buffer = new QBuffer(job);
        buffer->setData("<html><body><p>planted</p></body></html>");
        job->reply("text/html", buffer);
        finish();
    }
};

// The page cases load a small local page, through a profile of their own as the client's views do.
struct WebSetup
{
    QTemporaryDir dir;
    QWebEngineProfile profile;
    SchemeHandler handler;
    Page page{&profile};
    QUrl pageUrl;

    WebSetup()
    {
        profile.installUrlSchemeHandler(kScheme, &handler);
        QFile file(dir.filePath(QStringLiteral("page.html")));
        if (file.open(QIODevice::WriteOnly))
            file.write("<html><body><p>planted</p></body></html>");
        pageUrl = QUrl::fromLocalFile(file.fileName());
    }
};

std::unique_ptr<WebSetup> g_web;
IKQTaskPtr g_task;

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
                 PlantedLeak_runJavaScriptCallback();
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
    {"scheme_request",
     [] {
         WebSetup &w = web();
         w.page.load(QUrl(QString::fromLatin1(kScheme) + QStringLiteral("://host/page.html")));
     }},
    // Nothing planted: what the engine keeps for a page that was shown is all that is reported.
    {"page_only",
     [] {
         WebSetup &w = web();
         QObject::connect(&w.page, &QWebEnginePage::loadFinished, &w.page, [](bool) {
             std::fprintf(stderr, "reached the loaded page\n");
             finish();
         });
         w.page.load(w.pageUrl);
     }},
    {"queued_lambda",
     [] {
         QMetaObject::invokeMethod(
             qApp,
             [] {
                 PlantedLeak_queuedLambda();
                 finish();
             },
             Qt::QueuedConnection);
     }},
    {"timer",
     [] {
         QTimer::singleShot(10, qApp, [] {
             PlantedLeak_timer();
             finish();
         });
     }},
    {"task",
     [] {
         g_task = KQTask_NeuerTask(QStringLiteral("Planted"), [] {
             PlantedLeak_task();
             finish();
         });
     }},
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || !kCases.count(argv[1])) {
        std::fprintf(stderr, "usage: lsan_planted_leaks CASE, one of:");
        for (const auto &[name, run] : kCases)
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    // The engine's sandbox cannot start as root.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Schemes are registered before the application object, as the client's own is.
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);

    int status = 0;
    {
        QApplication app(argc, argv);
        QTimer::singleShot(0, &app, [&] { kCases.at(argv[1])(); });
        // Only a planted place that is never reached ends here.
        QTimer::singleShot(120000, &app, [] {
            std::fprintf(stderr, "the planted place was not reached\n");
            QCoreApplication::exit(3);
        });
        status = app.exec();
        KQTask_Beenden(g_task, 0);
        g_web.reset();
    }
    std::fprintf(stderr, "ended with %d\n", status);
    return status;
}
