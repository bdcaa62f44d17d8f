// TMain display: the form's components, the status (start screen or the program-wide status box with
// its action button), the info line at the bottom, the caption, the badge on the navigation bar, the
// forced repaint and the debug panel with its category list.
#include "shell/main_form.h"

#include "controls/gui_helpers.h"
#include "foundation/debug_log.h"
#include "foundation/jump_history.h"
#include "foundation/main_hooks.h"
#include "foundation/text_utils.h"
#include "session/device_info.h"
#include "session/settings_commands.h"
#include "shell/box_front.h"
#include "shell/main_menu.h"
#include "shell/navi_bar.h"
#include "shell/obj_ctrl.h"
#include "shell/status_box.h"

#include "controls/window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <thread>

namespace {

constexpr int kDebugMaxLines = 250;
const QString kProduct = QStringLiteral("vorlak");
const QString kVersion = QStringLiteral(VORLAK_VERSION);
const QString kWebAddress = QStringLiteral("https://vorlak.example");

// Server text uses character 0x8A as a line break. It is turned into a newline here, after the
// general conversion, so labels show "A", 0x8A, "B" as two lines.
QString guiText(const QString &text)
{
    QString t = KQUtils_ServerTextToGUI(text);
    t.replace(QChar(0x8A), QLatin1Char('\n'));
    return t;
}

} // namespace

// Builds the widget tree once. The content area, debug panel and info line share a column layout,
// while the start screen stays outside it as an overlay. Until this has run, RStart is null, which
// several methods below take as the sign that there is no form yet.
void TMain::buildForm()
{
    setObjectName(QStringLiteral("tmain"));
    setWindowTitle(kProduct);
    resize(1024, 768);
    setMinimumSize(200, 200);

    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("MainPanel"));
    auto *column = new QVBoxLayout(m_central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The windows of the object controller live in the content area.
    m_content = new QWidget(m_central);
    m_content->setObjectName(QStringLiteral("MainContent"));
    column->addWidget(m_content, 1);
    // The form watches the content area's events through its own event filter, because the
    // overlays get no geometry from a layout.
    m_content->installEventFilter(this);

    // Debug panel: head buttons, memo, option list, footer.
    LDebug = new QFrame(m_central);
    LDebug->setObjectName(QStringLiteral("LDebug"));
    LDebug->setFrameShape(QFrame::StyledPanel);
    auto *debugColumn = new QVBoxLayout(LDebug);
    debugColumn->setContentsMargins(2, 2, 2, 2);
    auto *head = new QHBoxLayout;
    BDebug_More = new QPushButton(QStringLiteral("+"), LDebug);
    BDebug_Less = new QPushButton(QStringLiteral("-"), LDebug);
    BDebug_Options = new QPushButton(QStringLiteral("Optionen"), LDebug);
    BDebug_Reset = new QPushButton(QStringLiteral("Reset"), LDebug);
    for (QPushButton *b : {BDebug_More, BDebug_Less, BDebug_Options, BDebug_Reset}) {
        // Without a focus policy, a click on a debug button leaves the keyboard focus in the input
        // the user was working in.
        b->setFocusPolicy(Qt::NoFocus);
        head->addWidget(b);
    }
    head->addStretch(1);
    debugColumn->addLayout(head);
    // The memo (debugMemo()) goes here when the panel first shows it.
    LBDebug_Options = new QListWidget(LDebug);
    LBDebug_Options->setObjectName(QStringLiteral("LBDebug_Options"));
    LBDebug_Options->hide();
    debugColumn->addWidget(LBDebug_Options, 1);
    LDebugFooter = new QLabel(QStringLiteral("Debug"), LDebug);
    debugColumn->addWidget(LDebugFooter);
    column->addWidget(LDebug);
    LDebug->hide();
    connect(BDebug_More, &QPushButton::clicked, this, [this] { BDebug_MoreClick(); });
    connect(BDebug_Less, &QPushButton::clicked, this, [this] { BDebug_LessClick(); });
    connect(BDebug_Options, &QPushButton::clicked, this, [this] { BDebug_OptionsClick(); });
    connect(BDebug_Reset, &QPushButton::clicked, this, [this] { BDebug_ResetClick(); });
    // itemChanged fires for changes made by code as well as by the user. Code that touches the
    // items therefore blocks the list's signals first, or it would write the option back through
    // Option_Set.
    connect(LBDebug_Options, &QListWidget::itemChanged, this, [](QListWidgetItem *item) {
        if (std::shared_ptr<CKQDebug> debug = KQDebug_Object())
            debug->Option_Set(item->data(Qt::UserRole).toString(), item->checkState() == Qt::Checked);
    });

    // Info line at the very bottom.
    m_bottomInfo = new QLabel(m_central);
    m_bottomInfo->setObjectName(QStringLiteral("BottomInfo"));
    m_bottomInfo->setAlignment(Qt::AlignCenter);
    // The label has to paint its own background, or the warning colour that UpdateBottomInfo puts
    // into the palette would not show.
    m_bottomInfo->setAutoFillBackground(true);
    QFont small = m_bottomInfo->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    m_bottomInfo->setFont(small);
    column->addWidget(m_bottomInfo);
    m_bottomInfo->hide();

    setCentralWidget(m_central);

    // Start screen over the content area: logo and status text.
    RStart = new QFrame(m_central);
    RStart->setObjectName(QStringLiteral("RStart"));
    RStart->setAutoFillBackground(true);
    auto *startColumn = new QVBoxLayout(RStart);
    startColumn->addStretch(1);
    IStart = new QLabel(kProduct, RStart);
    IStart->setObjectName(QStringLiteral("IStart"));
    IStart->setAlignment(Qt::AlignCenter);
    QFont logo = IStart->font();
    logo.setPointSize(logo.pointSize() * 3);
    logo.setBold(true);
    IStart->setFont(logo);
    startColumn->addWidget(IStart);
    TStart_Status = new QLabel(RStart);
    TStart_Status->setObjectName(QStringLiteral("TStart_Status"));
    TStart_Status->setAlignment(Qt::AlignCenter);
    TStart_Status->setWordWrap(true);
    startColumn->addWidget(TStart_Status);
    // With one part of stretch above and two below, the logo and status sit above the middle: of
    // 300 spare pixels, 100 go above and 200 below.
    startColumn->addStretch(2);

    // The status box, the navigation bar and the main menu are created on demand and by the start
    // sequence.
}

// Fits the widgets that no layout manages. Main_ShowPriority calls it before raising anything, so
// the widget that comes to the front already has its current size.
void TMain::layoutOverlays()
{
    if (!RStart)
        return;
    // Both widgets are children of m_central, so the geometry can be taken over without mapping
    // coordinates.
    RStart->setGeometry(m_content->geometry());
    // The status box covers the whole central area, the navigation bar included.
    if (m_statusBox && !m_statusBox->isHidden() && m_statusBox->geometry() != m_central->rect()) {
        m_statusBox->setGeometry(m_central->rect());
        m_statusBox->KQ_Resize(-1, -1);
    }
    // The welcome box is placed in the start screen's own coordinates, hence rect() and not
    // geometry().
    if (FBoxWillkommen && !FBoxWillkommen->isHidden() && FBoxWillkommen->geometry() != RStart->rect()) {
        FBoxWillkommen->setGeometry(RStart->rect());
        FBoxWillkommen->KQ_Resize(-1, -1);
    }
}

// Splits the text of the status box into status and second line. With the text "Laden", a line
// break and "50%", and a second line of "50%", main becomes "Laden" and second "50%". If the text
// does not end with the second line, main stays whole and second stays empty.
void TMain::statusLines(QString &main, QString &second) const
{
    main = m_statusBox ? m_statusBox->StatusText() : QString();
    second.clear();
    // The second line arrives joined to the status by a line break; report it on its own.
    const QString zusatz = KQMain_Status().zusatz;
    // An empty value and "*" both count as no second line.
    if (zusatz.isEmpty() || zusatz == QStringLiteral("*"))
        return;
    QString shown = zusatz;
    shown.replace(QChar(0x8A), QLatin1Char('\n'));
    if (main.endsWith(shown)) {
        // The second line goes first and then the line break that joined it. The break is checked
        // separately because the second line may be the whole text.
        main.chop(shown.size());
        if (main.endsWith(QLatin1Char('\n')))
            main.chop(1);
        second = shown;
    }
}

QString TMain::StatusText() const
{
    // isHidden() asks whether the box itself was hidden, not whether it is on screen, so the
    // answer is also right while the main window is not shown.
    if (!m_statusBox || m_statusBox->isHidden())
        return TStart_Status->text();
    QString main;
    QString second;
    statusLines(main, second);
    return main;
}

QString TMain::StatusZusatzText() const
{
    if (!m_statusBox || m_statusBox->isHidden())
        return QString();
    QString main;
    QString second;
    statusLines(main, second);
    return second;
}

bool TMain::StatusActionVisible() const
{
    return m_statusBox && !m_statusBox->isHidden() && !m_statusBox->AbbruchButton()->isHidden();
}

CKQNaviTop *TMain::NaviTop() const
{
    return m_naviTop.data();
}

CKQMainMenue *TMain::MainMenue() const
{
    return m_mainMenue.data();
}

CKQStatusBox *TMain::StatusBox() const
{
    return m_statusBox.data();
}

CKQBox_Welcome *TMain::WelcomeBox() const
{
    return FBoxWillkommen.data();
}

bool TMain::StartScreenVisible() const
{
    return RStart && !RStart->isHidden();
}

void TMain::statusDebugLine(const QString &line)
{
    KQDebug_Write(QStringLiteral("STATUS"), QStringLiteral("TMain.SetStatus"), line, true);
}

// Routes a status to one of two displays. An empty text outside startup and session end clears
// both; otherwise the start screen takes the text while it is showing, and the status box takes it
// when the start screen is hidden. The box is created on first need.
void TMain::SetStatus(const QString &fullText, const QString &actionText)
{
    if (!RStart)
        return;
    // What is shown, noted and logged of a status is bounded.
    const QString text = KQStatusBox_BoundedText(fullText);
    KQJumpH_Note(text);
    QString logText = text;
    // Keeps a status of several lines on one log line: "A", a line break and "B" is logged as "A
    // || B".
    logText.replace(QLatin1Char('\n'), QStringLiteral(" || "));
    statusDebugLine(QStringLiteral(" Update-Status-Anzeige (stxt: ") + logText + QStringLiteral(")"));
    KX_VKB_Hide();

    // During startup and after the session end an empty text is not a reason to uncover the
    // content, so it goes on to the display code below.
    if (text.isEmpty() && !FMain_beenden && !m_startup) {
        if (!RStart->isHidden()) {
            statusDebugLine(QStringLiteral(">> BLANKO-Status wird ausgeblendet"));
            RStart->hide();
            TStart_Status->clear();
        }
        if (m_statusBox) {
            statusDebugLine(
                QStringLiteral(">> Statusbox-Text zurücksetzten >> Statusbox.. sollte ausgeblendet werden"));
            m_statusBox->SetStatus(QString(), QString());
        }
        // With both displays cleared, the next in rank has to be raised, which may be a box or the
        // active window.
        Main_ShowPriority();
        return;
    }
    if (FMain_beenden) {
        statusDebugLine(QStringLiteral(">> Fallback auf BLANKO, da Sitzung beendet"));
        // This makes the start screen visible, so the branch below takes the text and returns.
        // After the session end no new status box is created here.
        showStartScreen();
        if (m_statusBox) {
            statusDebugLine(QStringLiteral(">> Lösche Statusbox"));
            CKQStatusBox *box = m_statusBox.data();
            // The member is cleared before the box is taken down, so code that runs during
            // DeleteBox() or the destructor finds no status box instead of one half gone.
            m_statusBox = nullptr;
            box->DeleteBox();
            delete box;
        }
    }
    if (!RStart->isHidden()) {
        TStart_Status->setText(guiText(text));
        statusDebugLine(QStringLiteral("GUI-Update-Status-Anzeige // Blanko (stxt: ") + text
                        + QStringLiteral(")"));
        // The start screen has no button: an action runs at once.
        if (!actionText.isEmpty())
            KQMain_StatusAktion();
        return;
    }
    if (!m_statusBox) {
        statusDebugLine(QStringLiteral(">> Erzeuge Statusbox"));
        m_statusBox = new CKQStatusBox(m_central);
    }
    statusDebugLine(QStringLiteral(">> StatusBox-Text (stxt: ") + text + QStringLiteral(")"));
    m_statusBox->SetStatus(text, actionText);
    statusDebugLine(QStringLiteral(">> Main_ShowPriority"));
    Main_ShowPriority();
    statusDebugLine(QStringLiteral("Status-Änderung -ENDE-"));
}

// The order matters: raising the start screen puts it above its siblings, so the boxes have to be
// brought forward after it.
void TMain::showStartScreen()
{
    RStart->show();
    RStart->raise();
    // The release message (or any other box) shown during the session end stays answerable.
    KQBox_BringToFront();
}

// Decides what lies on top, in falling rank: an open box, the status box, the start screen, the
// active window of the object controller. The first one found wins and the rest keep their place.
// Call it after showing or hiding one of them.
void TMain::Main_ShowPriority()
{
    layoutOverlays();
    if (KQBox_BringToFront())
        return;
    if (m_statusBox && !m_statusBox->isHidden())
        m_statusBox->raise();
    else if (RStart && !RStart->isHidden())
        RStart->raise();
    else if (CKQObjCtrl *oc = KQObjCtrl())
        if (QWidget *w = oc->Window_Aktiv_Ptr())
            w->raise();
}

// Builds the info line from the optional test environment, test client and environment info,
// followed by the product line. The whole text is rebuilt each time, so a value that has become
// empty disappears on the next call.
void TMain::UpdateBottomInfo()
{
    QString lines;
    QString colour;
    const QString marker(QChar(0x8A));
    if (!KQMain_TestUmgebung().isEmpty()) {
        lines += marker + QStringLiteral("Testumgebung: ") + KQMain_TestUmgebung();
        colour = QStringLiteral("RGB:220 020 020");
    }
    if (!KQMain_TestMandant().isEmpty()) {
        lines += marker + KQMain_TestMandant();
        // Assigned after the environment colour, so the client's colour wins when both are set.
        colour = QStringLiteral("RGB:220 020 060");
    }
    if (!KQMain_Umgebungsinfo().isEmpty())
        lines += marker + KQMain_Umgebungsinfo();
    // WordSize is the pointer size this program was built with, not that of the operating system:
    // a 64-bit build shows "(64Bit)".
    lines += marker + kProduct + QLatin1Char(' ') + kVersion + QStringLiteral(" (")
             + QString::number(QSysInfo::WordSize) + QStringLiteral("Bit) (") + kWebAddress
             + QStringLiteral(")");
    // Each part starts with the marker, so exactly one leading marker has to go. The product line
    // is always present, so the text is never empty here.
    lines.remove(0, 1);
    m_bottomColor = colour;
    m_bottomInfo->setText(guiText(lines));
    QPalette pal = m_bottomInfo->palette();
    if (colour.isEmpty()) {
        // Taking the form's own colour undoes a warning colour left by an earlier call.
        pal.setColor(QPalette::Window, palette().color(QPalette::Window));
    } else {
        // mid(4) skips "RGB:", so "RGB:220 020 060" gives "220", "020" and "060". toInt() reads
        // them as decimal despite the leading zero, which makes 220, 20 and 60.
        const QStringList rgb = colour.mid(4).split(QLatin1Char(' '));
        pal.setColor(QPalette::Window,
                     QColor(rgb.value(0).toInt(), rgb.value(1).toInt(), rgb.value(2).toInt()));
    }
    m_bottomInfo->setPalette(pal);
    m_bottomInfo->show();
    m_bottomInfo->setTextInteractionFlags(KQSettings_TextRKAutoExport() ? Qt::TextSelectableByMouse
                                                                        : Qt::NoTextInteraction);
}

QString TMain::BottomInfoText() const
{
    return m_bottomInfo->text();
}

// May be called from any thread. Widgets belong to the main thread, so another thread only queues
// the change and does not wait for it.
void TMain::SetCaption(const QString &text)
{
    const QString caption = kProduct + QStringLiteral(" | ") + text;
    if (KQTask_IsMainThread())
        setWindowTitle(caption);
    else
        KQTask_QueueToMain(QStringLiteral("TMain.SetCaption"), [self = QPointer<TMain>(this), caption] {
            // The form may be destroyed between queueing and running, so the guarded pointer is
            // tested when the task runs.
            if (self)
                self->setWindowTitle(caption);
        });
}

void TMain::SetNotifBadge(const QString &text)
{
    // A badge that arrives before the navigation bar exists is dropped; nothing is kept here to
    // apply later.
    if (m_naviTop)
        m_naviTop->SetBadge(text);
}

// Handles pending events from within the caller, so other handlers can run and change the form
// before this returns. Each pass takes up to about 50 ms and no new one starts after 1000 ms, so a
// steady flow of tasks cannot hold the caller for good.
void TMain::RefreshScreen()
{
    QElapsedTimer timer;
    timer.start();
    // One pass handles what is pending now; repeat while time is left and something new arrived.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    } while (timer.elapsed() < 1000 && KQTask_MainQueuePending() > 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Returns null only while the panel itself does not exist. From the first successful call on,
// DebugLine writes to the memo and no longer to m_debugPending.
QPlainTextEdit *TMain::debugMemo()
{
    if (MDebug || !LDebug)
        return MDebug;
    // A text editor is costly to build, and the panel is hidden unless debugging is on: it is made
    // when first shown or asked for, with the lines written so far.
    MDebug = new QPlainTextEdit(LDebug);
    MDebug->setObjectName(QStringLiteral("MDebug"));
    MDebug->setReadOnly(true);
    // Index 0 is the row of head buttons, so index 1 puts the memo between it and the option list.
    // The cast holds because buildForm gives the panel a QVBoxLayout.
    static_cast<QBoxLayout *>(LDebug->layout())->insertWidget(1, MDebug, 1);
    for (const QString &line : std::as_const(m_debugPending))
        MDebug->appendPlainText(line);
    m_debugPending.clear();
    return MDebug;
}

// Can be called from any thread: the line is queued and written on the main thread, either to the
// memo or, while there is none, to the pending list.
void TMain::DebugLine(const QString &category, const QString &line)
{
    QPointer<TMain> self(this);
    KQTask_QueueToMain(
        QStringLiteral("DebugLogWrite"),
        [self, line] {
            if (!self || !self->LDebug)
                return;
            if (!self->MDebug) {
                // As the memo would: more than the limit clears what was there.
                if (self->m_debugPending.size() > kDebugMaxLines)
                    self->m_debugPending.clear();
                self->m_debugPending.append(line);
                return;
            }
            QPlainTextEdit *memo = self->MDebug;
            // Painting is off while the memo is cleared and extended, so both appear as one
            // change.
            memo->setUpdatesEnabled(false);
            if (memo->blockCount() > kDebugMaxLines)
                memo->clear();
            memo->appendPlainText(line);
            memo->setUpdatesEnabled(true);
            memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
        },
        {}, true);
}

// Adds or updates one entry of the option list and returns when the main thread has done it. The
// identifier is kept in UserRole because the visible text later gets the description added.
void TMain::DebugOptionsUpdate(const QString &kennung, bool on)
{
    QPointer<TMain> self(this);
    KQTask_SyncToMain(QStringLiteral("TMain.DebugOptionsUpdate"), [self, kennung, on] {
        if (!self)
            return;
        QListWidget *list = self->LBDebug_Options;
        QListWidgetItem *found = nullptr;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toString() == kennung)
                found = list->item(i);
        // Without the blocker, setCheckState() would emit itemChanged and call Option_Set on the
        // debug object that is just reporting this change.
        const QSignalBlocker block(list);
        if (!found) {
            // The debug object calls this hook while it holds its option list: asking it for the
            // description here would wait for itself. The description is filled in later.
            found = new QListWidgetItem(kennung, list);
            found->setData(Qt::UserRole, kennung);
            found->setFlags(found->flags() | Qt::ItemIsUserCheckable);
        }
        found->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        if (kennung == QStringLiteral("DEVINFO") && on)
            if (CDeviceInfo *info = KQDevInfo_Instance())
                info->DbgDeviceInfos(QString());
    });
}

// Brings the panel in line with FDebugAnzeigeSize: below 0 it is hidden, at 0 only the head and
// footer remain, and above that each step is a tenth of the form's height. Every change of the
// size or the options mode has to end here.
void TMain::DebugResize()
{
    std::shared_ptr<CKQDebug> debug = KQDebug_Object();
    if (debug) {
        const QVector<CKQDebug_Option> options = debug->Options();
        // setText() also emits itemChanged, which would set the option again just because its
        // description was filled in.
        const QSignalBlocker block(LBDebug_Options);
        for (int i = 0; i < LBDebug_Options->count(); ++i) {
            QListWidgetItem *item = LBDebug_Options->item(i);
            for (const CKQDebug_Option &o : options)
                if (o.Kennung == item->data(Qt::UserRole).toString())
                    item->setText(o.Kennung + QStringLiteral(": ") + o.Beschreibung);
        }
    }
    const bool show = FDebugAnzeigeSize >= 0 && debug && debug->Aktiv;
    LDebug->setVisible(show);
    if (!show)
        return;
    // Asked for only after the visibility check, so a panel that stays hidden does not cause the
    // memo to be built.
    QPlainTextEdit *memo = debugMemo();
    const int headAndFooter = BDebug_More->sizeHint().height() + LDebugFooter->sizeHint().height() + 8;
    if (FDebugAnzeigeSize == 0) {
        LBDebug_Options->hide();
        memo->hide();
        BDebug_Options->hide();
        BDebug_Reset->hide();
        LDebug->setFixedHeight(headAndFooter);
    } else {
        BDebug_Options->show();
        BDebug_Reset->setVisible(!FDebugOptionsSichtbar);
        if (memo->isHidden() && !FDebugOptionsSichtbar)
            memo->show();
        const int level = qMin(FDebugAnzeigeSize, 8);
        // At size 3 and a form height of 768 this gives int(230.4) = 230 pixels. On a low form the
        // height of head and footer is the lower bound, so the buttons stay reachable.
        LDebug->setFixedHeight(qMax(headAndFooter, int(0.1 * level * height())));
    }
    memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
}

void TMain::BDebug_MoreClick()
{
    // The button stops at 5, half the form's height. Larger values come from the options mode,
    // which sets 8.
    FDebugAnzeigeSize = qMin(FDebugAnzeigeSize + 1, 5);
    DebugResize();
}

void TMain::BDebug_LessClick()
{
    // The lower bound is 0, not -1, so this button can shrink the panel to its head and footer but
    // not hide it together with the button that enlarges it.
    FDebugAnzeigeSize = qMax(FDebugAnzeigeSize - 1, 0);
    DebugResize();
}

// Switches between the memo and the option list. The size is saved on entering and restored on
// leaving, and the flag is changed before DebugResize() because that method uses it to decide
// whether the memo and the reset button may show.
void TMain::BDebug_OptionsClick()
{
    if (!FDebugOptionsSichtbar) {
        FDebugOptionsSichtbar = true;
        FDebugMerkeSize = FDebugAnzeigeSize;
        debugMemo()->hide();
        // More and Less are hidden while the options are open: a click on More would cut the size
        // from 8 to 5.
        BDebug_More->hide();
        BDebug_Less->hide();
        LBDebug_Options->show();
        BDebug_Options->setText(QStringLiteral("Fertig"));
        FDebugAnzeigeSize = 8;
        DebugResize();
        BDebug_Reset->hide();
    } else {
        FDebugOptionsSichtbar = false;
        LBDebug_Options->hide();
        BDebug_Options->setText(QStringLiteral("Optionen"));
        debugMemo()->show();
        BDebug_More->show();
        BDebug_Less->show();
        FDebugAnzeigeSize = FDebugMerkeSize;
        DebugResize();
    }
}

void TMain::BDebug_ResetClick()
{
    m_debugPending.clear();
    if (MDebug)
        MDebug->clear();
}
