// CKQContentBrowser: web content inside a control, on Qt WebEngine (its own module, loaded on first use).
// Mode "EDITOR" hosts the HTML editor page of the BIN folder ("TINYMCE/kqHtmlEditor_Standard.html") and
// exchanges the document with it through scripts only; any other mode is a plain viewer of HTML text. The web
// view is a child placed over the control's visible area at each paint and hidden while a modal box not
// holding it, the status box or the menu drawer covers the program; a 100 ms timer hides it once the control
// is clipped away or invisible.
//
// Safety: a viewer runs none of the document's own scripts (the program's scripts run in an isolated
// world), no view loads anything but data and blob addresses, the editor besides the files of its page's
// folder through its own scheme (web/editor_scheme.h), a viewer its text through the viewers' scheme
// (web/viewer_scheme.h); no view reads a "file:" address or downloads (web/local_file_guard.h), links and
// pop-ups open nothing. A page's dialogs show nothing (alert, confirm and prompt are answered at once,
// no file dialog), and it prints only when the program asks (KQ_Print).
// Main thread only. Script calls that answer something wait in a local event loop for the engine; what
// only puts something into the editor (its content, its focus, the start test) is queued and waits for
// nothing, since it is reached from apply passes and paints.
#pragma once

#include "controls/content_browser_hooks.h"
#include "controls/ctrl_base.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>

class QTimer;
class QWebEngineView;
class QWebEngineProfile;
class KQViewerSchemeHandler;

// The answer markers of the script layer.
inline constexpr const char *KQ_BROWSER_ANSWER_EMPTY = "!*uCEF*!MessageAnswerEmpty!*uCEF*!";
inline constexpr const char *KQ_BROWSER_ANSWER_PREFIX = "!*uCEF*!";

// The script that puts server HTML into the editor page: characters above Latin-1 become numeric
// character references and the text goes in as Base64, so that none of it can end the script's string.
QString KQContentBrowser_EditorContentScript(const QString &html);

// Registers the browser as the text control's HTML viewer and the input control's HTML editor.
void KQContentBrowser_InstallHooks();

// The module's entry: the loader of the program calls it once after loading the module.
extern "C" void kqWebModule_Install();

class CKQContentBrowser : public CKQContent
{
    Q_OBJECT

public:
    CKQContentBrowser(QWidget *AOwner, const QString &art);
    ~CKQContentBrowser() override;

    // Runs the script; a script error raises "Javascript-Runtime-Error (Javascript enabled??):".
    void KQ_JSExecute(const QString &jscmd);
    // Runs the script and answers its result as text (the empty marker for no result, the marker
    // prefix and the error text for a script error).
    QString KQ_JSEval(const QString &jscmd);
    void KQ_Print();

    QString HTML();
    void SetHTML(const QString &value);
    QString HTMLB64();
    void SetHTMLB64(const QString &value);

    QString Art() const { return FArt; }
    QWebEngineView *Browser() const { return FBrowser; }
    bool VisTimerActive() const;
    // True once the current document finished loading (the editor: once the editor is ready). An editor
    // page that loaded and was not ready within the ready limit is given up: false at once.
    bool WaitUntilReady(int timeoutMs = 60000);
    // The ready limit of editor pages, from the end of their load (tests shorten it).
    static void SetEditorReadyLimit(int ms);
    static int EditorReadyLimit();

    void KQ_OnPaint(QObject *Sender, QPainter *Canvas, const QRectF &Rect) override;
    void KQ_DoExit(QObject *Sender) override;
    qreal KQ_DoResize() override;
    void KQ_DoFocus() override;
    void KQ_ApplyChanges() override;

    // The layout height without the frame border, from the available height and the keyboard height.
    static qreal LayoutHeight(qreal available, qreal keyboard);

    // Where focus moving into and out of the web view goes; unset: this control's own focus guards. The
    // input control takes them: the focus of its editor is its own.
    std::function<void(QObject *Sender)> OnEnter;
    std::function<void(QObject *Sender)> OnExit;

signals:
    void pdfPrinted(const QString &filePath, bool success);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void VisTimerTick();
    bool ShownNow() const;
    void PlaceBrowser();
    QRect UnclippedRect() const;
    QString RunScript(const QString &jscmd, bool &failed);
    // Runs a script of the editor without waiting for its answer: at once when the editor is ready,
    // otherwise as soon as it is (in the order given). An error is only logged.
    void RunScriptLater(const QString &jscmd, const QString &source);
    void RunQueued(const QString &jscmd, const QString &source);
    void PollEditorReady();
    // True once the page is past the ready limit without being ready (logged once).
    bool ReadyOverdue();
    void EditorReady();

    QWebEngineView *FBrowser = nullptr;
    QString FArt;
    QTimer *FVisTimer = nullptr;
    bool m_loaded = false;
    bool m_loadOk = false;
    bool m_editorReady = false;
    bool m_readyGaveUp = false;
    bool m_printAsked = false;                     // KQ_Print asked the page to print
    QPointer<KQViewerSchemeHandler> m_viewerTexts; // holds this viewer's text once it has one
    QElapsedTimer m_readyClock;                    // runs from the end of the editor page's load
    // Scripts waiting for the editor to get ready, with the source for the log.
    QList<QPair<QString, QString>> m_queued;
};
