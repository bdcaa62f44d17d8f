// Web content on Qt WebEngine: the viewer and the host of the HTML editor page.
#include "web/content_browser.h"
#include "web/editor_scheme.h"
#include "web/local_file_guard.h"
#include "web/viewer_scheme.h"

#include "controls/inner_editors.h"
#include "controls/text_ctrl.h"
#include "foundation/coding.h"
#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/file_ops.h"
#include "foundation/jump_history.h"
#include "foundation/text_utils.h"
#include "foundation/work_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cmath>
#include <memory>
#include <utility>

namespace {

const QString kEditorPage = QStringLiteral("*Bin*TINYMCE/kqHtmlEditor_Standard.html");
const QString kNotEditor = QStringLiteral("<Error:no_success#HTML_Get>Function only for HTML-Editor..");
const QString kScriptErrorText = QStringLiteral("Javascript-Runtime-Error (Javascript enabled\?\?):");
constexpr int kScriptTimeoutMs = 30000;
// How long an editor page that has loaded may take to get ready; no real page comes near it.
int s_editorReadyLimitMs = 30000;

// A page that follows no link, submits no form and opens no window.
class SafePage : public QWebEnginePage
{
public:
    SafePage(KQWebView view, QWebEngineProfile *profile, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_view(view)
    {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        Q_UNUSED(isMainFrame);
        if (type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted
            || type == NavigationTypeBackForward)
            return false;
        return KQWeb_RequestAllowed(url, m_view);
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                  const QString &) override
    {}
    // A page's dialogs are answered at once and show nothing: the engine's own would run a nested event
    // loop under the view, which the server may delete meanwhile, and a prompt would ask the user for any
    // text under the program's name. Leaving a page (its unload question comes as a confirm) is answered
    // "stay" as well.
    void javaScriptAlert(const QUrl &, const QString &msg) override { refused(QStringLiteral("alert"), msg); }
    bool javaScriptConfirm(const QUrl &, const QString &msg) override
    {
        refused(QStringLiteral("confirm"), msg);
        return false;
    }
    bool javaScriptPrompt(const QUrl &, const QString &msg, const QString &, QString *) override
    {
        refused(QStringLiteral("prompt"), msg);
        return false;
    }
    // Nor does a page open a file dialog: no view reads a file of the user's.
    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override
    {
        refused(QStringLiteral("chooseFiles"), QString());
        return {};
    }

private:
    static void refused(const QString &what, const QString &msg)
    {
        KQDebug_Write(QString(), QStringLiteral("SafePage.") + what,
                      QStringLiteral("Dialog der Seite nicht gezeigt: ") + KQUtils_QuoteBounded(msg), false);
    }

    const KQWebView m_view;
};

// Characters the byte coding of the content cannot carry become numeric character references, which
// the editor reads as the same characters.
QString referencesAboveLatin1(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        const char16_t c = it->unicode();
        if (c <= 0xFF) {
            out.append(*it);
            continue;
        }
        uint code = c;
        if (QChar::isHighSurrogate(c) && it + 1 != text.cend() && (it + 1)->isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, (it + 1)->unicode());
            ++it;
        }
        out += QStringLiteral("&#") + QString::number(code) + QLatin1Char(';');
    }
    return out;
}

// The script runs through eval so that a thrown error comes back as text; no result is the empty marker.
QString wrappedScript(const QString &jscmd)
{
    const QString source
        = QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{jscmd}).toJson(QJsonDocument::Compact));
    return QStringLiteral("(function(){try{var r=(0,eval)(") + source.mid(1, source.size() - 2)
           + QStringLiteral(");if(r===undefined||r===null||r==='')return '")
           + QLatin1String(KQ_BROWSER_ANSWER_EMPTY) + QStringLiteral("';return String(r);}catch(e){return '")
           + QLatin1String(KQ_BROWSER_ANSWER_PREFIX) + QStringLiteral("'+String(e);}})()");
}

const QString kReadyCheck
    = QStringLiteral("(typeof tinyMCE !== 'undefined' && tinyMCE.activeEditor != null && "
                     "tinyMCE.activeEditor.initialized) ? 'ready' : ''");

// Holds the printer of one print: the dialog's while it is open, the browser's while the view prints.
class PrintJob : public QObject
{
public:
    QPrinter printer;
};

// The platform's print dialog, opened without a nested event loop: the server may delete the browser
// while it is open, and the dialog (its child) goes with it. The view prints once the user accepts.
void defaultPrint(CKQContentBrowser *browser)
{
    auto *job = new PrintJob;
    auto *dialog = new QPrintDialog(&job->printer, browser);
    job->setParent(dialog); // freed after the dialog's own destructor
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CKQContentBrowser> guard(browser);
    QObject::connect(dialog, &QDialog::accepted, browser, [guard, job] {
        if (!guard || !guard->Browser())
            return;
        // The printer must outlive the printing: it stays with the browser until the view is done.
        job->setParent(guard);
        QWebEngineView *view = guard->Browser();
        QObject::connect(
            view, &QWebEngineView::printFinished, job, [job](bool) { job->deleteLater(); },
            Qt::SingleShotConnection);
        view->print(&job->printer);
    });
    dialog->open();
}

} // namespace

// ---- Control ------------------------------------------------------------------------------------------

CKQContentBrowser::CKQContentBrowser(QWidget *AOwner, const QString &art)
    : CKQContent(AOwner)
    , FArt(art)
{
    KQ_TRACE("CKQContentBrowser.Create");
    FVisTimer = new QTimer(this);
    FVisTimer->setInterval(100);
    connect(FVisTimer, &QTimer::timeout, this, [this] { VisTimerTick(); });

    setFocusPolicy(Qt::ClickFocus); // can focus, no tab stop
    FKQFrame->setRandFarbe(QStringLiteral("000 000 000"));

    QString page = kEditorPage;
    const bool editor = FArt == QLatin1String("EDITOR");
    if (editor) {
        const QString check = KQFile_CheckFile(page, true, false);
        if (check != QLatin1String("OK"))
            throw EKQ_Exception(QStringLiteral("kqHtmlEditor-Resource nicht vorhanden!") + QChar(0x8A)
                                + check);
    }

    KQContentBrowser_PrepareEngine();
    QWebEngineProfile *profile = editor ? KQWeb_EditorProfile() : KQWeb_ViewerProfile();
    // The editor's page and its files come through the editor's own scheme from the page's folder; without
    // the scheme there is no editor (never a way through "file:").
    if (editor) {
        if (!KQWeb_RegisterEditorScheme())
            throw EKQ_Exception(QStringLiteral("kqHtmlEditor-Resource nicht vorhanden!") + QChar(0x8A)
                                + QStringLiteral("Das Editor-Schema ist der Web-Engine nicht bekannt."));
        KQWeb_SetEditorFolder(QFileInfo(page).absolutePath());
    }
    FBrowser = new QWebEngineView();
    auto *webPage = new SafePage(editor ? KQWebView::Editor : KQWebView::Viewer, profile, FBrowser);
    QWebEngineSettings *s = webPage->settings();
    // A viewer runs no script of the document; the program's own scripts run in an isolated world.
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, editor);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    // No view has a "file:" page, and none may reach one.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    FBrowser->setPage(webPage);
    FBrowser->setFocusPolicy(Qt::ClickFocus);
    FBrowser->setContextMenuPolicy(Qt::NoContextMenu);
    FBrowser->setParent(this);
    KQ_AddChild(FBrowser);
    FBrowser->hide();
    connect(webPage, &QWebEnginePage::loadStarted, this, [this] {
        m_loaded = false;
        m_editorReady = false;
        m_readyGaveUp = false;
        m_readyClock.invalidate();
    });
    connect(webPage, &QWebEnginePage::loadFinished, this, [this, editor](bool ok) {
        m_loaded = true;
        m_loadOk = ok;
        if (!editor)
            return;
        m_readyClock.start();
        if (ok)
            PollEditorReady();
    });
    connect(FBrowser, &QWebEngineView::printRequested, this, [this] {
        // Printing is the program's: a print the page asks for itself is refused.
        if (!std::exchange(m_printAsked, false)) {
            KQDebug_Write(QString(), QStringLiteral("CKQContentBrowser.printRequested"),
                          QStringLiteral("Druck der Seite abgelehnt"), false);
            return;
        }
        if (const auto &print = KQContentBrowser_Hooks().print)
            print(this);
        else
            defaultPrint(this);
    });

    if (editor) {
        FBrowser->setUrl(KQWeb_EditorUrl(QFileInfo(page).fileName()));
        RunScriptLater(
            QStringLiteral("var x = document.getElementById(\"kqHtmlEditorInitTxt\");if(x!=null){x."
                           "innerHTML = x.innerHTML + \"<br/>Javascript-Test: Erfolg\"};"),
            QStringLiteral("CKQContentBrowser.Create"));
    }
}

CKQContentBrowser::~CKQContentBrowser()
{
    if (m_viewerTexts)
        m_viewerTexts->Remove(quintptr(this));
    if (FBrowser) {
        FBrowser->setParent(nullptr);
        delete FBrowser;
        FBrowser = nullptr;
    }
}

bool CKQContentBrowser::WaitUntilReady(int timeoutMs)
{
    QPointer<CKQContentBrowser> self(this);
    QElapsedTimer clock;
    clock.start();
    auto remaining = [&] { return int(qMax<qint64>(0, timeoutMs - clock.elapsed())); };
    if (!m_loaded) {
        QEventLoop loop;
        connect(FBrowser->page(), &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(remaining(), &loop, &QEventLoop::quit);
        loop.exec();
        if (!self || !m_loaded)
            return false;
    }
    if (FArt != QLatin1String("EDITOR") || m_editorReady)
        return true;
    // The editor starts after the page has loaded; ask until it says it is ready.
    while (remaining() > 0 && !ReadyOverdue()) {
        auto state = std::make_shared<QVariant>();
        QEventLoop loop;
        QPointer<QEventLoop> guard(&loop);
        FBrowser->page()->runJavaScript(kReadyCheck, QWebEngineScript::MainWorld,
                                        [state, guard](const QVariant &v) {
                                            *state = v.isValid() ? v : QVariant(QString());
                                            if (guard)
                                                guard->quit();
                                        });
        QTimer::singleShot(qMin(remaining(), 2000), &loop, &QEventLoop::quit);
        loop.exec();
        if (!self)
            return false;
        if (m_editorReady)
            return true;
        if (state->toString() == QLatin1String("ready")) {
            EditorReady();
            return true;
        }
        QEventLoop pause;
        QTimer::singleShot(50, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return false;
}

QString CKQContentBrowser::RunScript(const QString &jscmd, bool &failed)
{
    failed = true;
    if (!FBrowser)
        return QStringLiteral("no web view");
    if (!WaitUntilReady())
        return QStringLiteral("the page did not get ready");
    const QString wrapped = wrappedScript(jscmd);
    const quint32 world
        = FArt == QLatin1String("EDITOR") ? QWebEngineScript::MainWorld : QWebEngineScript::ApplicationWorld;
    auto answer = std::make_shared<std::optional<QString>>();
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    FBrowser->page()->runJavaScript(wrapped, world, [answer, guard](const QVariant &v) {
        *answer = v.toString();
        if (guard)
            guard->quit();
    });
    if (!answer->has_value()) {
        QTimer::singleShot(kScriptTimeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!answer->has_value())
        return QStringLiteral("no answer from the page");
    const QString a = **answer;
    if (a.startsWith(QLatin1String(KQ_BROWSER_ANSWER_PREFIX)) && a != QLatin1String(KQ_BROWSER_ANSWER_EMPTY))
        return a.mid(int(qstrlen(KQ_BROWSER_ANSWER_PREFIX)));
    failed = false;
    return a;
}

void CKQContentBrowser::RunScriptLater(const QString &jscmd, const QString &source)
{
    if (!FBrowser)
        return;
    if (FArt == QLatin1String("EDITOR") && !m_editorReady) {
        if (m_readyGaveUp)
            KQDebug_Write(QStringLiteral("WEB"), source,
                          QStringLiteral("Editor-Seite nicht bereit, Skript verworfen"), false);
        else
            m_queued.append({jscmd, source});
        return;
    }
    RunQueued(jscmd, source);
}

void CKQContentBrowser::RunQueued(const QString &jscmd, const QString &source)
{
    // The engine runs the scripts of a page in the order they were given: a later read sees this one.
    const quint32 world
        = FArt == QLatin1String("EDITOR") ? QWebEngineScript::MainWorld : QWebEngineScript::ApplicationWorld;
    FBrowser->page()->runJavaScript(wrappedScript(jscmd), world, [source](const QVariant &v) {
        const QString a = v.toString();
        if (a.startsWith(QLatin1String(KQ_BROWSER_ANSWER_PREFIX))
            && a != QLatin1String(KQ_BROWSER_ANSWER_EMPTY))
            KQDebug_Write(QStringLiteral("WEB"), source,
                          kScriptErrorText + QChar(0x8A) + a.mid(int(qstrlen(KQ_BROWSER_ANSWER_PREFIX))),
                          false);
    });
}

bool CKQContentBrowser::ReadyOverdue()
{
    if (m_readyGaveUp)
        return true;
    if (m_editorReady || !m_readyClock.isValid() || m_readyClock.elapsed() <= s_editorReadyLimitMs)
        return false;
    // A page that loaded but never gets ready is asked no longer, and what waits for it is dropped.
    m_readyGaveUp = true;
    m_queued.clear();
    KQDebug_Write(QString(), QStringLiteral("CKQContentBrowser.PollEditorReady"),
                  QStringLiteral("Editor-Seite nach %1 ms nicht bereit, keine weitere Abfrage")
                      .arg(m_readyClock.elapsed()),
                  false);
    return true;
}

void CKQContentBrowser::SetEditorReadyLimit(int ms)
{
    s_editorReadyLimitMs = ms;
}

int CKQContentBrowser::EditorReadyLimit()
{
    return s_editorReadyLimitMs;
}

void CKQContentBrowser::PollEditorReady()
{
    if (m_editorReady || !FBrowser || ReadyOverdue())
        return;
    QPointer<CKQContentBrowser> self(this);
    FBrowser->page()->runJavaScript(kReadyCheck, QWebEngineScript::MainWorld, [self](const QVariant &v) {
        if (!self || self->m_editorReady || !self->m_loaded)
            return;
        if (v.toString() == QLatin1String("ready"))
            self->EditorReady();
        else
            QTimer::singleShot(50, self, [self] {
                if (self)
                    self->PollEditorReady();
            });
    });
}

void CKQContentBrowser::EditorReady()
{
    if (m_editorReady)
        return;
    m_editorReady = true;
    const auto queued = std::exchange(m_queued, {});
    for (const auto &[jscmd, source] : queued)
        RunQueued(jscmd, source);
}

void CKQContentBrowser::KQ_JSExecute(const QString &jscmd)
{
    try {
        bool failed = false;
        const QString text = RunScript(jscmd, failed);
        if (failed)
            throw EKQ_Exception(text, QStringLiteral("EJavaScriptError"));
    } catch (const std::exception &e) {
        throw EKQ_Exception(kScriptErrorText + QChar(0x8A) + KQDebug_ExceptionText(e));
    }
}

QString CKQContentBrowser::KQ_JSEval(const QString &jscmd)
{
    bool failed = false;
    const QString text = RunScript(jscmd, failed);
    return failed ? QLatin1String(KQ_BROWSER_ANSWER_PREFIX) + text : text;
}

void CKQContentBrowser::KQ_Print()
{
    // The print the script asks for is the program's own (see printRequested).
    m_printAsked = true;
    try {
        KQ_JSExecute(QStringLiteral("print();"));
    } catch (...) {
        m_printAsked = false;
        throw;
    }
}

QString CKQContentBrowser::HTML()
{
    if (FArt == QLatin1String("EDITOR"))
        return KQCrypt_Base64(false, HTMLB64());
    return kNotEditor;
}

QString KQContentBrowser_EditorContentScript(const QString &html)
{
    return QStringLiteral("tinyMCE.activeEditor.setContent(window.atob('")
           + KQCrypt_Base64(true, referencesAboveLatin1(html)) + QStringLiteral("'));");
}

void CKQContentBrowser::SetHTML(const QString &value)
{
    if (FArt == QLatin1String("EDITOR")) {
        RunScriptLater(KQContentBrowser_EditorContentScript(value), QStringLiteral("CKQContentBrowser.HTML"));
        return;
    }
    // Through the viewers' own scheme, not a data address: the engine shows none over 2 MB.
    m_loaded = false;
    m_viewerTexts = KQWeb_ViewerTexts();
    FBrowser->setUrl(m_viewerTexts->SetText(quintptr(this), value));
}

QString CKQContentBrowser::HTMLB64()
{
    if (FArt != QLatin1String("EDITOR"))
        return KQCrypt_Base64(true, HTML());
    const QString e
        = QStringLiteral("tinyMCE.activeEditor.getContent()")
          + QStringLiteral(".replace(/[\\u0080-\\u2666]/g, function (c) {return '&#'+c.charCodeAt(0)+';';})");
    const QString answer = KQ_JSEval(QStringLiteral("window.btoa(") + e + QStringLiteral(");"));
    if (answer == QLatin1String(KQ_BROWSER_ANSWER_EMPTY))
        return QString();
    if (answer.size() > 7 && answer.startsWith(QLatin1String(KQ_BROWSER_ANSWER_PREFIX)))
        return KQCrypt_Base64(true, answer);
    return answer;
}

void CKQContentBrowser::SetHTMLB64(const QString &value)
{
    if (FArt != QLatin1String("EDITOR")) {
        SetHTML(KQCrypt_Base64(false, value));
        return;
    }
    RunScriptLater(QStringLiteral("tinyMCE.activeEditor.setContent(window.atob('") + value
                       + QStringLiteral("'));"),
                   QStringLiteral("CKQContentBrowser.HTMLB64"));
}

// ---- Placement and visibility -------------------------------------------------------------------------

bool CKQContentBrowser::ShownNow() const
{
    const KQContentBrowserHooks &h = KQContentBrowser_Hooks();
    bool shown = true;
    if (h.activeBox) {
        if (QWidget *box = h.activeBox())
            shown = box == this || box->isAncestorOf(this);
    }
    if ((h.statusBoxShown && h.statusBoxShown()) || (h.drawerOpen && h.drawerOpen()))
        shown = false;
    return shown;
}

QRect CKQContentBrowser::UnclippedRect() const
{
    // The control's rectangle cut by every parent up to the window (the web view itself does not count).
    QRect r = rect();
    QPoint offset;
    const QWidget *w = this;
    while (w && !w->isWindow()) {
        offset += w->pos();
        w = w->parentWidget();
        if (w)
            r &= w->rect().translated(-offset);
    }
    return r.isValid() ? r : QRect();
}

void CKQContentBrowser::PlaceBrowser()
{
    const QRectF r = UnclippedRect();
    FBrowser->setGeometry(int(std::ceil(r.left())), int(std::ceil(r.top())), int(r.width()), int(r.height()));
}

void CKQContentBrowser::KQ_OnPaint(QObject *Sender, QPainter *Canvas, const QRectF &Rect)
{
    if (FBrowser) {
        const bool shown = ShownNow();
        FBrowser->setVisible(shown);
        if (shown)
            PlaceBrowser();
        FVisTimer->start();
    }
    CKQContent::KQ_OnPaint(Sender, Canvas, Rect);
}

void CKQContentBrowser::VisTimerTick()
{
    if (!FBrowser)
        return;
    if (!isVisible() || UnclippedRect().isEmpty() || !ShownNow()) {
        FBrowser->hide();
        FVisTimer->stop();
    } else if (FBrowser->isVisible()) {
        // A view covering the control keeps it from being painted: follow moves and clipping here.
        PlaceBrowser();
    }
}

bool CKQContentBrowser::VisTimerActive() const
{
    return FVisTimer->isActive();
}

void CKQContentBrowser::KQ_DoExit(QObject *Sender)
{
    Q_UNUSED(Sender);
}

qreal CKQContentBrowser::LayoutHeight(qreal available, qreal keyboard)
{
    if (available == 0)
        return 500;
    qreal h = qMax<qreal>(500, 0.7 * available);
    if (keyboard != 0)
        h = qMin(h, available - keyboard - 50);
    return h;
}

qreal CKQContentBrowser::KQ_DoResize()
{
    const KQContentBrowserHooks &hk = KQContentBrowser_Hooks();
    const qreal a = hk.availableHeight ? hk.availableHeight() : 0;
    const qreal k = hk.keyboardHeight ? hk.keyboardHeight() : 0;
    return LayoutHeight(a, k) + KQ_Frame_Rand();
}

void CKQContentBrowser::KQ_DoFocus()
{
    setFocus(Qt::OtherFocusReason);
    if (!FBrowser)
        return;
    if (FBrowser->isHidden()) {
        FBrowser->show();
        FVisTimer->start();
    }
    FBrowser->setFocus(Qt::OtherFocusReason);
    if (FArt == QLatin1String("EDITOR"))
        RunScriptLater(QStringLiteral("tinyMCE.activeEditor.focus();"),
                       QStringLiteral("CKQContentBrowser.KQ_DoFocus"));
}

void CKQContentBrowser::KQ_ApplyChanges()
{
    if (FBrowser) {
        // Focus moving into and out of the web view reaches the base's focus guards.
        FBrowser->removeEventFilter(this);
        FBrowser->installEventFilter(this);
        if (FBrowser->focusProxy()) {
            FBrowser->focusProxy()->removeEventFilter(this);
            FBrowser->focusProxy()->installEventFilter(this);
        }
    }
    CKQContent::KQ_ApplyChanges();
}

bool CKQContentBrowser::eventFilter(QObject *watched, QEvent *event)
{
    if (FBrowser && (watched == FBrowser || watched == FBrowser->focusProxy())) {
        if (event->type() == QEvent::FocusIn) {
            if (OnEnter)
                OnEnter(watched);
            else
                KQ_OnEnter(this);
        } else if (event->type() == QEvent::FocusOut) {
            if (OnExit)
                OnExit(watched);
            else
                KQ_OnExit(this);
        }
        return false;
    }
    return CKQContent::eventFilter(watched, event);
}

// ---- Registration -------------------------------------------------------------------------------------

void KQContentBrowser_InstallHooks()
{
    KQTextHtmlViewerHooks &t = KQText_HtmlViewerHooks();
    t.create = [](QWidget *owner) -> CKQCtrl_Base * {
        return new CKQContentBrowser(owner, QStringLiteral("VIEWER"));
    };
    t.setHtml = [](CKQCtrl_Base *viewer, const QString &html) {
        if (auto *b = qobject_cast<CKQContentBrowser *>(viewer))
            b->SetHTML(html);
    };
    KQEingabeHtmlEditorHooks &e = KQEingabe_HtmlEditorHooks();
    e.create = [](QWidget *owner) -> CKQCtrl_Base * {
        return new CKQContentBrowser(owner, QStringLiteral("EDITOR"));
    };
    e.setHtml = [](CKQCtrl_Base *browser, const QString &html) {
        if (auto *b = qobject_cast<CKQContentBrowser *>(browser))
            b->SetHTML(html);
    };
    e.html = [](CKQCtrl_Base *browser) -> QString {
        auto *b = qobject_cast<CKQContentBrowser *>(browser);
        return b ? b->HTML() : QString();
    };
    e.doExit = [](CKQCtrl_Base *browser) {
        if (auto *b = qobject_cast<CKQContentBrowser *>(browser))
            b->KQ_DoExit(b);
    };
    e.routeFocus = [](CKQCtrl_Base *browser, std::function<void(QObject *)> onEnter,
                      std::function<void(QObject *)> onExit) {
        if (auto *b = qobject_cast<CKQContentBrowser *>(browser)) {
            b->OnEnter = std::move(onEnter);
            b->OnExit = std::move(onExit);
        }
    };
    t.print = [](CKQCtrl_Base *viewer) {
        if (auto *b = qobject_cast<CKQContentBrowser *>(viewer))
            b->KQ_Print();
    };
}

extern "C" void kqWebModule_Install()
{
    KQContentBrowser_InstallHooks();
}
