// GUI helpers: liveness, geometry, focus requests, text measuring, image loading.
#include "controls/gui_helpers.h"

#include "controls/ctrl_base.h"
#include "controls/image_cache.h"
#include "controls/style_store.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/jump_history.h"
#include "foundation/number_utils.h"
#include "foundation/task_result.h"
#include "foundation/tasks.h"
#include "foundation/text_utils.h"
#include "foundation/work_folder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResource>
#include <QScreen>
#include <QSvgRenderer>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>

#include <cmath>
#include <mutex>
#include <optional>

namespace {

// The pending delayed focus request (main thread only): its task, its control, and the widget that had
// the focus when it was made.
struct PendingFocus
{
    IKQTaskPtr task;
    QPointer<QWidget> target;
    QPointer<QWidget> focusAtRequest;
};
PendingFocus g_pendingFocus;

KXGuiHooks makeDefaultGuiHooks()
{
    return KXGuiHooks{};
}

QString sampleText()
{
    return QStringLiteral("AXgj");
}

qreal screenDpi()
{
    static qreal dpi = 0;
    if (dpi <= 0) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        if (dpi <= 0)
            dpi = 96.0;
    }
    return dpi;
}

// Lays t (line breaks already as line separators) out line by line at maxWidth; each line goes to
// visit(line). The one layout loop of the measuring and of the label (KX_Text_Layout).
template <typename Visit>
void layoutLines(const QString &t, const QFont &font, bool wordWrap, qreal maxWidth, Visit &&visit)
{
    QTextLayout layout(t, font);
    QTextOption option;
    option.setWrapMode(wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    qreal y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(maxWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        visit(line);
    }
    layout.endLayout();
}

QString withLineSeparators(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return t;
}

// Lays text out as the measuring does; answers height and natural width.
void layoutText(const QString &text, const QFont &font, bool wordWrap, qreal maxWidth, qreal &height,
                qreal &width)
{
    const QString t = withLineSeparators(text);
    height = 0;
    width = 0;
    layoutLines(t, font, wordWrap, maxWidth, [&](const QTextLine &line) {
        height += line.height();
        width = qMax(width, line.naturalTextWidth());
    });
    if (t.isEmpty())
        height = 0;
}

// Measuring is the hot path of every layout pass: results are kept per font, text, wrap mode and width.
// A text without line breaks in a script the bundled font covers is one line high at any width it fits
// in, so its natural width is kept too and answers later widths without a new layout.
struct MeasureCache
{
    QHash<QString, QPair<qreal, qreal>> results; // key: font, wrap, width, text -> height, width
    QHash<QString, qreal> natural;               // key: font, text -> natural width of a simple line
    QHash<QString, qreal> lineHeight;            // key: font -> one line's height
    // The characters the keys of results and natural hold; the memory bound is for both together.
    qsizetype resultChars = 0;
    qsizetype naturalChars = 0;
    // Enough for the texts of a big window at a few widths; each entry holds its font's key and text
    // (some 200 bytes), so the bound keeps the cache near 2 MB while a long session shows new texts.
    // Long texts count by their length: past KX_TEXT_MEASURE_CACHE_CHARS in all, both tables start
    // again. The fonts in use are few, but zoom steps and the server's fonts make new ones.
    static constexpr qsizetype kMaxEntries = 4096;
    static constexpr qsizetype kMaxFonts = 64;
    void limit()
    {
        if (resultChars + naturalChars > KX_TEXT_MEASURE_CACHE_CHARS) {
            results.clear();
            resultChars = 0;
            natural.clear();
            naturalChars = 0;
        }
        if (results.size() > kMaxEntries) {
            results.clear();
            resultChars = 0;
        }
        if (natural.size() > kMaxEntries) {
            natural.clear();
            naturalChars = 0;
        }
        if (lineHeight.size() >= kMaxFonts)
            lineHeight.clear();
    }
};

MeasureCache &measureCache()
{
    static MeasureCache cache;
    return cache;
}

bool simpleLine(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() >= 0x250 || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            return false;
    return true;
}

// QFont::key() writes out the whole description; the captions of a window use a few fonts, whose keys are
// kept (equal fonts have equal keys).
QString fontKeyOf(const QFont &f)
{
    static QList<QPair<QFont, QString>> recent;
    for (const auto &entry : std::as_const(recent))
        if (entry.first == f)
            return entry.second;
    if (recent.size() >= 8)
        recent.removeLast();
    recent.prepend(qMakePair(f, f.key()));
    return recent.first().second;
}

void measureCached(const QString &text, const QFont &font, const QString &fontKey, bool wordWrap,
                   qreal maxWidth, qreal &height, qreal &width)
{
    MeasureCache &cache = measureCache();
    if (!text.isEmpty() && simpleLine(text)) {
        const QString nk = fontKey + QChar(0x1F) + text;
        auto it = cache.natural.constFind(nk);
        qreal natural = 0;
        if (it == cache.natural.constEnd()) {
            qreal h = 0;
            layoutText(text, font, false, 65535.0, h, natural);
            cache.natural.insert(nk, natural);
            cache.naturalChars += nk.size();
            cache.limit();
            cache.lineHeight.insert(fontKey, h);
        } else {
            natural = *it;
        }
        if (natural <= maxWidth && cache.lineHeight.contains(fontKey)) {
            height = cache.lineHeight.value(fontKey);
            width = natural;
            return;
        }
    }
    const QString key = fontKey + QChar(0x1F) + (wordWrap ? QLatin1Char('W') : QLatin1Char('N'))
                        + QString::number(maxWidth) + QChar(0x1F) + text;
    auto it = cache.results.constFind(key);
    if (it != cache.results.constEnd()) {
        height = it->first;
        width = it->second;
        return;
    }
    layoutText(text, font, wordWrap, maxWidth, height, width);
    cache.results.insert(key, qMakePair(height, width));
    cache.resultChars += key.size();
    cache.limit();
}

// The sample line height per font (the sample and the 5.0 spacing are fixed).
qreal sampleLineHeight(const QFont &font, const QString &key)
{
    static QHash<QString, qreal> cache;
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    qreal h = 0;
    qreal w = 0;
    layoutText(sampleText(), font, false, 65535.0, h, w);
    if (cache.size() >= MeasureCache::kMaxFonts)
        cache.clear();
    cache.insert(key, h + 5.0);
    return h + 5.0;
}

QString canonical(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QString() : c;
}

bool insideFolder(const QString &file, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    QString f = QFileInfo(folder).canonicalFilePath();
    if (f.isEmpty())
        return false;
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return file.startsWith(f);
}

// A file candidate as KQFile_CheckFile resolves it, accepted only inside the work folder tree or the
// resources folder (or picked by the user), and only when it exists as a regular file.
QString fileCandidate(const QString &name)
{
    QString n = name;
    if (KQFile_IsLink(n))
        return QString();
    try {
        if (KQFile_CheckFile(n, true, false) != QLatin1String("OK"))
            return QString();
    } catch (...) {
        return QString();
    }
    const QString c = canonical(n);
    if (c.isEmpty() || !QFileInfo(c).isFile())
        return QString();
    if (insideFolder(c, KQFile_WorkDir()) || insideFolder(c, KQFile_ResourcesDir()) || KQFile_IsUserPicked(c))
        return c;
    return QString();
}

// Built-in icons are SVG (or PNG) files under ":/icons/"; SVGs are drawn at the built-in size.
bool readBuiltin(const QString &name, QImage &out)
{
    if (!KQFile_IsSafeNamePart(name))
        return false;
    static QHash<QString, QImage> cache;
    if (auto it = cache.constFind(name); it != cache.constEnd()) {
        out = *it;
        return true;
    }
    const QString svg = QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
    QImage img;
    if (QFile::exists(svg)) {
        QSvgRenderer renderer(svg);
        if (!renderer.isValid())
            return false;
        img = QImage(KX_BUILTIN_ICON_SIZE, KX_BUILTIN_ICON_SIZE, QImage::Format_ARGB32);
        img.fill(0);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p);
    } else {
        const QString png = QStringLiteral(":/icons/") + name + QStringLiteral(".png");
        if (!QFile::exists(png) || !KX_ReadImageFile(png, img))
            return false;
    }
    cache.insert(name, img);
    out = img;
    return true;
}

// The caret of an editor that a box, the status display or the menu gives the focus back to.
struct KXReturnCaret
{
    QPointer<QWidget> editor;
    QString text;
    int position = -1;
    int anchor = -1;
};

KXReturnCaret caretOf(QWidget *w)
{
    KXReturnCaret c;
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        c.editor = e;
        c.text = e->text();
        c.position = e->cursorPosition();
        c.anchor = !e->hasSelectedText()               ? c.position
                   : e->selectionStart() == c.position ? e->selectionEnd()
                                                       : e->selectionStart();
    } else if (auto *m = qobject_cast<QPlainTextEdit *>(w)) {
        c.editor = m;
        c.text = m->toPlainText();
        c.position = m->textCursor().position();
        c.anchor = m->textCursor().anchor();
    } else if (auto *t = qobject_cast<QTextEdit *>(w)) {
        c.editor = t;
        c.text = t->toPlainText();
        c.position = t->textCursor().position();
        c.anchor = t->textCursor().anchor();
    }
    return c;
}

// Puts the caret back unless the text has changed since (then the caret is where the change left it).
void restoreCaret(const KXReturnCaret &c)
{
    QWidget *w = c.editor.data();
    if (!w || c.position < 0 || !w->hasFocus())
        return;
    const auto placed = [&c](QTextCursor cursor) {
        cursor.setPosition(c.anchor);
        cursor.setPosition(c.position, QTextCursor::KeepAnchor);
        return cursor;
    };
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        if (e->text() == c.text)
            e->setSelection(c.anchor, c.position - c.anchor);
    } else if (auto *m = qobject_cast<QPlainTextEdit *>(w)) {
        if (m->toPlainText() == c.text)
            m->setTextCursor(placed(m->textCursor()));
    } else if (auto *t = qobject_cast<QTextEdit *>(w)) {
        if (t->toPlainText() == c.text)
            t->setTextCursor(placed(t->textCursor()));
    }
}

// The toolkit control whose focus handling the widget's focus events reach: the widget itself or the
// nearest enclosing control (an input for its inner editor).
CKQCtrl_Base *focusOwnerOf(QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *ctrl = qobject_cast<CKQCtrl_Base *>(p))
            return ctrl;
    return nullptr;
}

// Whether the user has moved the focus away from a delayed request's control since the request was
// made: the focus is on another widget than then, and outside that control. No focus at all (the window
// lost it) is no move.
bool focusLeftSince(const QPointer<QWidget> &target, const QPointer<QWidget> &focusAtRequest)
{
    QWidget *now = QApplication::focusWidget();
    if (!now || !target || now == focusAtRequest.data())
        return false;
    return now != target.data() && !target->isAncestorOf(now);
}

// What a delayed request (KX_Ctrl_Focus_Task) knows when its focusing runs.
struct DelayedFocus
{
    IKQTaskPtr task;
    QPointer<QWidget> focusAtRequest;
};

// delayed: the request of KX_Ctrl_Focus_Task. It focuses nothing once it was ended (a box, the status
// display or the drawer took the focus meanwhile), when its control was hidden since it was made, or when
// the user has moved the focus to another control since: keys go where the user put the focus.
void focusOnMain(const QString &reason, const QPointer<QWidget> &target,
                 const std::optional<DelayedFocus> &delayed = std::nullopt)
{
    KQTask_SyncToMain(
        QStringLiteral("KX_Ctrl_Focus") + reason,
        [reason, target, delayed] {
            if (!KX_Ctrl_IsAlive(target))
                return;
            if (delayed) {
                if ((delayed->task && delayed->task->GetEndFlag()) || KQCtrl_HiddenInShownWindow(target))
                    return;
                if (focusLeftSince(target, delayed->focusAtRequest)) {
                    KQDebug_Write(QStringLiteral("FOC_SET"), QStringLiteral("KX_Ctrl_Focus_Task"),
                                  reason + QStringLiteral(" gives way to ")
                                      + KQDebug_ObjInfo(QStringLiteral("focus"), QApplication::focusWidget()),
                                  false);
                    return;
                }
            }
            if (auto *focus = dynamic_cast<IKQCtrl_Focus *>(target.data()))
                focus->KQ_Focus_Set();
            else
                target->setFocus(Qt::OtherFocusReason);
        },
        {}, true);
}

} // namespace

// ---- Hooks -------------------------------------------------------------------------------------------

KXGuiHooks &KX_GuiHooks()
{
    static KXGuiHooks hooks = makeDefaultGuiHooks();
    return hooks;
}

void KX_ResetGuiHooks()
{
    KX_GuiHooks() = makeDefaultGuiHooks();
}

// ---- Liveness and geometry ---------------------------------------------------------------------------

bool KX_Ctrl_IsAlive(const QObject *obj)
{
    return CKQCtrl_Base::KQ_IsAlive(obj);
}

void KX_Ctrl_Free(QWidget *&ctrl)
{
    if (!ctrl)
        return;
    QWidget *c = ctrl;
    ctrl = nullptr;
    c->setParent(nullptr);
    delete c;
}

QWidget *KX_GetTControlOfObject(QObject *obj)
{
    auto *w = qobject_cast<QWidget *>(obj);
    return KX_Ctrl_IsAlive(w) ? w : nullptr;
}

QWidget *KX_Ctrl_FindFocused(QWidget *ctrl)
{
    if (!ctrl)
        return nullptr;
    if (ctrl->hasFocus())
        return ctrl;
    for (QObject *child : ctrl->children())
        if (auto *w = qobject_cast<QWidget *>(child))
            if (QWidget *f = KX_Ctrl_FindFocused(w))
                return f;
    return nullptr;
}

QMarginsF KX_Ctrl_Padding(const QWidget *ctrl)
{
    if (const auto *base = qobject_cast<const CKQCtrl_Base *>(ctrl))
        return base->KQ_Padding();
    return ctrl ? QMarginsF(ctrl->contentsMargins()) : QMarginsF();
}

static QMarginsF ctrlMargins(const QWidget *ctrl)
{
    if (const auto *base = qobject_cast<const CKQCtrl_Base *>(ctrl))
        return base->KQ_Margins();
    return QMarginsF();
}

qreal KX_Ctrl_InnerWidth(const QWidget *ctrl, qreal width)
{
    if (!KX_Ctrl_IsAlive(ctrl))
        return 1.0;
    if (width == 0)
        width = ctrl->width();
    const QMarginsF p = KX_Ctrl_Padding(ctrl);
    const qreal r = width - p.left() - p.right();
    return r <= 0 ? 1.0 : r;
}

qreal KX_Ctrl_InnerHeight(const QWidget *ctrl, qreal height)
{
    if (!KX_Ctrl_IsAlive(ctrl))
        return 1.0;
    if (height == -1)
        height = 0;
    if (height == 0)
        height = ctrl->height();
    const QMarginsF p = KX_Ctrl_Padding(ctrl);
    const qreal r = height - p.top() - p.bottom();
    return r <= 0 ? 1.0 : r;
}

qreal KX_Ctrl_WidthInParent(const QWidget *ctrl, qreal width)
{
    if (!KX_Ctrl_IsAlive(ctrl))
        return width;
    const QWidget *parent = ctrl->parentWidget();
    if (!KX_Ctrl_IsAlive(parent))
        return width;
    if (width == 0) {
        width = parent->width();
        if (!dynamic_cast<const IKQCtrl_Base *>(parent) && parent->parentWidget())
            width = KX_Ctrl_InnerWidth(parent->parentWidget());
    }
    if (width == 0)
        return 0;
    const QMarginsF pp = KX_Ctrl_Padding(parent);
    const QMarginsF m = ctrlMargins(ctrl);
    return width - pp.left() - pp.right() - m.left() - m.right();
}

QPointF KX_Ctrl_AbsPos(const QWidget *ctrl)
{
    if (!ctrl)
        return {};
    const QWidget *parent = ctrl->parentWidget();
    return parent ? KX_Ctrl_LocalToAbs(parent, QPointF(ctrl->pos())) : QPointF(0, 0);
}

QPointF KX_Ctrl_LocalToAbs(const QWidget *ctrl, const QPointF &p)
{
    if (!ctrl)
        return p;
    const QPoint off = ctrl->mapTo(ctrl->window(), QPoint(0, 0));
    return p + QPointF(off);
}

QPointF KX_Ctrl_AbsToLocal(const QWidget *ctrl, const QPointF &p)
{
    if (!ctrl)
        return p;
    const QPoint off = ctrl->mapTo(ctrl->window(), QPoint(0, 0));
    return p - QPointF(off);
}

QPointF KX_Obj_LocalToAbs(const QObject *obj, const QPointF &p)
{
    const auto *w = qobject_cast<const QWidget *>(obj);
    return w ? KX_Ctrl_LocalToAbs(w, p) : p;
}

QPointF KX_Obj_AbsToLocal(const QObject *obj, const QPointF &p)
{
    const auto *w = qobject_cast<const QWidget *>(obj);
    return w ? KX_Ctrl_AbsToLocal(w, p) : p;
}

QMarginsF KX_Bounds_Set(qreal v)
{
    return QMarginsF(v, v, v, v);
}

void KX_VKB_Show(QWidget *ctrl)
{
    QInputMethod *im = QGuiApplication::inputMethod();
    if (!im || !ctrl)
        return;
    if (im->isVisible())
        im->hide();
    im->show();
}

bool KX_VKB_Hide()
{
    QInputMethod *im = QGuiApplication::inputMethod();
    if (!im || !im->isVisible())
        return false;
    im->hide();
    return true;
}

bool KX_Ctrl_CanAct(QWidget *ctrl, bool onlyActiveWindow)
{
    bool result = KX_Ctrl_IsAlive(ctrl);
    const KXGuiHooks &hooks = KX_GuiHooks();
    if (!result || !onlyActiveWindow || !hooks.activeWindow)
        return result;
    QWidget *w = hooks.activeWindow();
    if (!KX_Ctrl_IsAlive(w))
        return false;
    if (hooks.isWindow && hooks.isWindow(ctrl))
        return ctrl == w;
    if (ctrl->objectName() == QLatin1String("Navi_Back") || ctrl->objectName() == QLatin1String("Navi_Menu"))
        return true;
    return w->isAncestorOf(ctrl);
}

QWidget *KX_GetObjektByName(const QString &name)
{
    const KXGuiHooks &hooks = KX_GuiHooks();
    if (name.isEmpty() || !hooks.activeWindow || !hooks.activeWindowName || !hooks.getObjektByName)
        return nullptr;
    const QString active = hooks.activeWindowName();
    if (active.isEmpty() || !name.startsWith(active))
        return nullptr;
    return hooks.getObjektByName(name, hooks.activeWindow());
}

// ---- Apply stamps ------------------------------------------------------------------------------------

static quint8 styleStateBits(const CKQCtrl_Base &ctrl)
{
    return quint8((ctrl.FKQBase.State.contains(tkqbs_focussed) ? 1 : 0)
                  | (ctrl.FKQBase.State.contains(tkqbs_hovered) ? 2 : 0));
}

bool KX_ApplyUnchanged(const CKQCtrl_Base &ctrl, const RKXApplyStamp &stamp, bool recordsChanged)
{
    return stamp.valid && !recordsChanged && !ctrl.FKQBase.State.contains(tkqbs_NeedApplyChanges)
           && !ctrl.FKQBase.State.contains(tkqbs_ApplyChanges) && !ctrl.KQ_Frame()->Changed()
           && stamp.stateBits == styleStateBits(ctrl) && stamp.styleName == ctrl.FKQBase.StyleName
           && stamp.activeStyle == KQStyle_ActiveStyleName();
}

void KX_ApplyStampTake(const CKQCtrl_Base &ctrl, RKXApplyStamp &stamp)
{
    stamp.valid = true;
    stamp.styleName = ctrl.FKQBase.StyleName;
    stamp.activeStyle = KQStyle_ActiveStyleName();
    stamp.stateBits = styleStateBits(ctrl);
}

// ---- Cached style lookups ----------------------------------------------------------------------------

namespace {

struct StylePropKey
{
    QString name;
    QString zusatz;
    QString prop;
    quint8 flags = 0; // 1: StyleAktiv, 2: NoAdd
    bool operator==(const StylePropKey &o) const
    {
        return flags == o.flags && prop == o.prop && zusatz == o.zusatz && name == o.name;
    }
};
size_t qHash(const StylePropKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.name, k.zusatz, k.prop, k.flags);
}

struct StyleStateKey
{
    QString name;
    quint8 flags = 0; // 1: focussed, 2: hovered
    bool operator==(const StyleStateKey &o) const { return flags == o.flags && name == o.name; }
};
size_t qHash(const StyleStateKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.name, k.flags);
}

struct StyleCache
{
    // Copies of the style lists the entries were read from. Holding them keeps their storage alive, so a
    // reloaded or extended list never shows the same data pointer.
    QStringList active;
    QStringList standard;
    bool valid = false;
    QHash<StylePropKey, QString> props; // the raw value, before the default
    QHash<StyleStateKey, QPair<QString, bool>> states;
};

StyleCache &styleCache()
{
    static StyleCache cache;
    return cache;
}

bool sameList(const QStringList &a, const QStringList &b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

// Empties the cache when a style list changed since the entries were read.
StyleCache &syncedStyleCache()
{
    StyleCache &c = styleCache();
    QStringList active = KQStyle_ActiveLines();
    QStringList standard = KQStyle_StandardLines();
    if (c.valid && sameList(active, c.active) && sameList(standard, c.standard))
        return c;
    c.props.clear();
    c.states.clear();
    c.active = std::move(active);
    c.standard = std::move(standard);
    c.valid = true;
    return c;
}

constexpr qsizetype kStyleCacheMax = 8192;

} // namespace

void KX_ComputeStyleState(RKQCtrl_Base &ctrl)
{
    const StyleStateKey key{ctrl.StyleName, quint8((ctrl.State.contains(tkqbs_focussed) ? 1 : 0)
                                                   | (ctrl.State.contains(tkqbs_hovered) ? 2 : 0))};
    {
        StyleCache &c = syncedStyleCache();
        const auto it = c.states.constFind(key);
        if (it != c.states.constEnd()) {
            ctrl.StyleZusatz = it->first;
            ctrl.StyleAktiv = it->second;
            return;
        }
    }
    ComputeStyleState(ctrl);
    // The lookup may have added keys to the lists: the entry belongs to the lists as they are now.
    StyleCache &c = syncedStyleCache();
    if (c.states.size() >= kStyleCacheMax)
        c.states.clear();
    c.states.insert(key, qMakePair(ctrl.StyleZusatz, ctrl.StyleAktiv));
}

QString KX_StyleProp(RKQCtrl_Base &ctrl, const QString &prop, const QString &def, bool NoAdd)
{
    if (ctrl.StyleName.isEmpty() || prop.isEmpty())
        return GetStyleProp(ctrl, prop, def, NoAdd);
    // Without a state part the lookup computes it first, as GetStyleProp does; a style that is not
    // active in any state (".StyleAktiv" "N") keeps it empty and gives every property its default.
    if (ctrl.StyleZusatz.isEmpty()) {
        KX_ComputeStyleState(ctrl);
        if (ctrl.StyleZusatz.isEmpty())
            return def;
    }
    const StylePropKey key{ctrl.StyleName, ctrl.StyleZusatz, prop,
                           quint8((ctrl.StyleAktiv ? 1 : 0) | (NoAdd ? 2 : 0))};
    QString raw;
    StyleCache &c = syncedStyleCache();
    const auto it = c.props.constFind(key);
    if (it != c.props.constEnd()) {
        raw = *it;
    } else {
        raw = GetStyleProp(ctrl, prop, QString(), NoAdd);
        StyleCache &now = syncedStyleCache();
        if (now.props.size() >= kStyleCacheMax)
            now.props.clear();
        now.props.insert(key, raw);
    }
    return raw.isEmpty() ? def : raw;
}

bool KX_StyleBool(RKQCtrl_Base &ctrl, const QString &prop, bool NoAdd)
{
    const QString v = KX_StyleProp(ctrl, prop, QString(), NoAdd);
    return !v.isEmpty() && v != QLatin1String("N");
}

int KX_StyleInt(RKQCtrl_Base &ctrl, const QString &prop, int def, bool NoAdd)
{
    const QString v = KX_StyleProp(ctrl, prop, QString(), NoAdd);
    if (v.isEmpty())
        return def;
    bool ok = false;
    const int n = v.trimmed().toInt(&ok);
    return ok ? n : def;
}

QRgb KX_StrToColor(const QString &text)
{
    static QHash<QString, QRgb> known;
    const auto it = known.constFind(text);
    if (it != known.constEnd())
        return *it;
    const QRgb rgb = KQUtils_StrToColor(text, false);
    if (known.size() >= 1024)
        known.clear();
    known.insert(text, rgb);
    return rgb;
}

// ---- Focus -------------------------------------------------------------------------------------------

void KX_Ctrl_Focus(const QString &reason, QWidget *ctrl)
{
    if (!KX_Ctrl_IsAlive(ctrl))
        return;
    KQDebug_Write(QStringLiteral("FOC_SET"), QStringLiteral("KX_Ctrl_Focus"),
                  reason + QStringLiteral(" >> ") + KQDebug_ObjInfo(QStringLiteral("ctrl"), ctrl), true);
    focusOnMain(reason, QPointer<QWidget>(ctrl));
}

void KX_Ctrl_FocusBack(const QString &reason, QWidget *ctrl)
{
    if (!KX_Ctrl_IsAlive(ctrl))
        return;
    KQDebug_Write(QStringLiteral("FOC_SET"), QStringLiteral("KX_Ctrl_FocusBack"),
                  reason + QStringLiteral(" >> ") + KQDebug_ObjInfo(QStringLiteral("ctrl"), ctrl), true);
    const QPointer<QWidget> target(ctrl);
    KQTask_SyncToMain(
        QStringLiteral("KX_Ctrl_FocusBack") + reason,
        [target] {
            if (!KX_Ctrl_IsAlive(target))
                return;
            const KXReturnCaret caret = caretOf(target.data());
            const QPointer<CKQCtrl_Base> owner = focusOwnerOf(target.data());
            if (!owner || owner->FKQFocus.DoingInternFocus) {
                target->setFocus(Qt::OtherFocusReason);
                restoreCaret(caret);
                return;
            }
            // The focus arriving starts no delayed focus request of its own (that would select the whole
            // text 50 ms later); the control is entered here, at once, and the caret put back after it.
            owner->FKQFocus.DoingInternFocus = true;
            target->setFocus(Qt::OtherFocusReason);
            if (!owner)
                return;
            owner->FKQFocus.DoingInternFocus = false;
            if (target && target->hasFocus())
                owner->KQ_Focus_Set();
            restoreCaret(caret);
        },
        {}, true);
}

bool KX_Ctrl_Focus_TaskPending()
{
    return g_pendingFocus.task && KQTask_IsRunning(g_pendingFocus.task);
}

void KX_Ctrl_Focus_Task(const QString &reason, QWidget *ctrl)
{
    if (!ctrl)
        return;
    if (KX_Ctrl_Focus_TaskPending()) {
        // The earlier request wins, unless the user has left its control since it was made (a fast Tab
        // and Shift+Tab): then it gives way, and would otherwise take the focus back from where the user
        // types.
        if (!focusLeftSince(g_pendingFocus.target, g_pendingFocus.focusAtRequest))
            return;
        KQDebug_Write(QStringLiteral("FOC_SET"), QStringLiteral("KX_Ctrl_Focus_Task"),
                      KQDebug_ObjInfo(QStringLiteral("left"), g_pendingFocus.target.data())
                          + QStringLiteral(" gives way"),
                      false);
        g_pendingFocus.task->SetEndFlag();
        g_pendingFocus = {};
    }
    KQDebug_Write(QStringLiteral("FOC_SET"), QStringLiteral("KX_Ctrl_Focus_Task"),
                  reason + QStringLiteral(" > ") + KQDebug_ObjInfo(QStringLiteral("ctrl"), ctrl), false);
    QPointer<QWidget> target(ctrl);
    QPointer<QWidget> focusAtRequest(QApplication::focusWidget());
    g_pendingFocus.task = KQTask_NeuerTask(
        QStringLiteral("KX_Ctrl_Focus_Task|") + reason,
        [reason, target, focusAtRequest] {
            IKQTaskPtr self = TKQTask::CurrentTask();
            if (self && self->GetEndFlag())
                return;
            focusOnMain(reason, target, DelayedFocus{self, focusAtRequest});
            KQTask_SyncToMain(
                QStringLiteral("KX_Ctrl_Focus_Task|RELEASE|") + reason,
                [self] {
                    if (g_pendingFocus.task && g_pendingFocus.task == self) {
                        g_pendingFocus.task->SetEndFlag();
                        g_pendingFocus = {};
                    }
                },
                {}, true);
        },
        {}, true, KX_FOCUS_DELAY_MS);
    g_pendingFocus.target = target;
    g_pendingFocus.focusAtRequest = focusAtRequest;
}

void KX_Ctrl_Focus_Task_WaitFor()
{
    if (!g_pendingFocus.task)
        return;
    KQTask_Beenden(g_pendingFocus.task, 10);
    if (g_pendingFocus.task) {
        if (g_pendingFocus.task->IsFinished())
            g_pendingFocus = {};
        else
            KQJumpH_Note(QStringLiteral("Task-timed-out"));
    } else {
        g_pendingFocus = {};
    }
}

void KX_Ctrl_FocusNext(bool forward)
{
    if (KX_Ctrl_Focus_TaskPending())
        return;
    const KXGuiHooks &hooks = KX_GuiHooks();
    QWidget *form = hooks.mainForm ? hooks.mainForm() : QApplication::activeWindow();
    if (!form)
        return;
    QWidget *current = QApplication::focusWidget();
    KQDebug_Write(QStringLiteral("FOC_SET"), QStringLiteral("KX_Ctrl_FocusNext"),
                  current ? KQDebug_ObjInfo(QStringLiteral("CurrFocus"), current)
                          : QStringLiteral("!! NO Current Fokus !!!"),
                  false);
    QWidget *target = (current && form->isAncestorOf(current)) ? current : form;
    QKeyEvent key(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                  forward ? Qt::NoModifier : Qt::ShiftModifier);
    QApplication::sendEvent(target, &key);
}

// ---- Font and text measuring -------------------------------------------------------------------------

namespace {

QString registerBundledFonts()
{
    const QStringList files{QStringLiteral(":/fonts/DejaVuSans.ttf"),
                            QStringLiteral(":/fonts/DejaVuSans-Bold.ttf"),
                            QStringLiteral(":/fonts/DejaVuSans-Oblique.ttf"),
                            QStringLiteral(":/fonts/DejaVuSans-BoldOblique.ttf")};
    QString family;
    for (const QString &f : files) {
        // The faces lie uncompressed in the program's image: registered from there, without a copy (reading
        // and inflating them cost twice what registering does).
        const QResource resource(f);
        if (!resource.isValid())
            continue;
        const QByteArray data
            = resource.compressionAlgorithm() == QResource::NoCompression
                  ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), resource.size())
                  : resource.uncompressedData();
        const int id = QFontDatabase::addApplicationFontFromData(data);
        if (id >= 0 && family.isEmpty()) {
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty())
                family = families.first();
        }
    }
    if (family.isEmpty())
        family = QStringLiteral("DejaVu Sans");
    return family;
}

// Set once, under the lock.
std::mutex g_fontLoadLock;
KQTask_Result<QString> g_fontFamily;

void startFontLoad(bool inBackground)
{
    std::lock_guard<std::mutex> lock(g_fontLoadLock);
    if (g_fontFamily.valid())
        return;
    g_fontFamily = inBackground
                       ? KQTask_Result<QString>::start(QStringLiteral("FontLoad"), registerBundledFonts)
                       : KQTask_Result<QString>::ready(registerBundledFonts());
}

} // namespace

void KX_Font_Preload()
{
    startFontLoad(true);
}

QString KX_Font_Init()
{
    startFontLoad(false);
    return g_fontFamily.get();
}

void KX_Font_SetSize(QFont &font, qreal size)
{
    if (size > 0)
        font.setPointSizeF(size * 72.0 / screenDpi());
}

qreal KX_Font_Size(const QFont &font)
{
    if (font.pointSizeF() > 0)
        return font.pointSizeF() * screenDpi() / 72.0;
    return font.pixelSize();
}

QFont KX_DefaultFont()
{
    static QFont font = [] {
        QFont f(KX_Font_Init());
        f.setStyleStrategy(QFont::PreferDefault);
        KX_Font_SetSize(f, KX_DEFAULT_FONT_SIZE);
        return f;
    }();
    return font;
}

void KX_Text_Measure(qreal &height, qreal &width, qreal &lineHeight, const QString &text, const QFont *font,
                     TKXTextAlign vertAlign, TKXTextAlign horzAlign, bool wordWrap, TKXTextTrimming trimming)
{
    Q_UNUSED(vertAlign);
    Q_UNUSED(horzAlign);
    Q_UNUSED(trimming); // trimming shortens what is drawn, never the measured extent
    const QFont f = font ? *font : KX_DefaultFont();
    const QString fontKey = fontKeyOf(f);
    lineHeight = sampleLineHeight(f, fontKey);
    qreal maxWidth = 65535.0;
    if (height == 0 && width != 0)
        maxWidth = width;
    const bool wantHeight = height == 0;
    const bool wantWidth = width == 0;
    qreal h = 0;
    qreal w = 0;
    measureCached(KQUtils_ServerTextToGUI(text, false), f, fontKey, wordWrap, maxWidth, h, w);
    if (wantHeight)
        height = h;
    if (wantWidth)
        width = w;
}

int KX_Text_MeasureCacheSize()
{
    const MeasureCache &c = measureCache();
    return int(c.results.size() + c.natural.size() + c.lineHeight.size());
}

qsizetype KX_Text_MeasureCacheChars()
{
    const MeasureCache &c = measureCache();
    return c.resultChars + c.naturalChars;
}

RKXTextLayout KX_Text_Layout(const QString &text, const QFont &font, bool wordWrap, qreal width)
{
    RKXTextLayout r;
    r.text = withLineSeparators(KQUtils_ServerTextToGUI(text, false));
    r.wordWrap = wordWrap;
    r.width = width;
    const qreal maxWidth = width == 0 ? 65535.0 : width;
    layoutLines(r.text, font, wordWrap, maxWidth, [&](const QTextLine &line) {
        r.lines.append({line.textStart(), line.textLength(), line.height(), line.naturalTextWidth()});
        r.height += line.height();
        r.naturalWidth = qMax(r.naturalWidth, line.naturalTextWidth());
    });
    if (r.text.isEmpty())
        r.height = 0;
    return r;
}

QString KX_Text_Shown(const QString &text)
{
    return KQUtils_CutMiddle(text, KX_TEXT_SHOWN_HEAD, KX_TEXT_SHOWN_TAIL);
}

qreal KX_Ctrl_TextHeight(const IKXTextSettings *settings, const QString &text, qreal width)
{
    if (!settings)
        return KX_TEXT_NOTEXT_HEIGHT;
    if (width == -1)
        width = settings->KX_TextWidth();
    const bool own = text == QString(KX_OWN_TEXT);
    if (qreal kept = 0; own && settings->KX_OwnTextHeight(width, kept))
        return kept == 0 ? KX_TEXT_EMPTY_HEIGHT : kept;
    const QString t = own ? settings->KX_OwnText() : text;
    const RKXTextSettings s = settings->KX_TextSettings();
    qreal h = 0;
    qreal w = width;
    qreal line = 0;
    KX_Text_Measure(h, w, line, t, &s.font, s.vertAlign, s.horzAlign, s.wordWrap, s.trimming);
    return h == 0 ? KX_TEXT_EMPTY_HEIGHT : h;
}

qreal KX_Ctrl_TextHeight(const QObject *ctrl, const QString &text, qreal width)
{
    if (!KX_Ctrl_IsAlive(ctrl))
        return KX_TEXT_NOTEXT_HEIGHT;
    if (const auto *settings = dynamic_cast<const IKXTextSettings *>(ctrl))
        return KX_Ctrl_TextHeight(settings, text, width);
    const auto *w = qobject_cast<const QWidget *>(ctrl);
    if (!w)
        return KX_TEXT_NOTEXT_HEIGHT;
    if (width == -1)
        width = w->width();
    QString t = text;
    const bool own = text == QString(KX_OWN_TEXT);
    bool wrap = false;
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        if (own)
            t = label->text();
        wrap = label->wordWrap();
    } else if (const auto *memo = qobject_cast<const QPlainTextEdit *>(w)) {
        if (own)
            t = memo->toPlainText();
        wrap = true;
    } else if (const auto *rich = qobject_cast<const QTextEdit *>(w)) {
        if (own)
            t = rich->toPlainText();
        wrap = true;
    } else if (const auto *edit = qobject_cast<const QLineEdit *>(w)) {
        if (own)
            t = edit->text();
    } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
        if (own)
            t = button->text();
    } else if (own) {
        return KX_TEXT_NOTEXT_HEIGHT;
    }
    const QFont font = w->font();
    qreal h = 0;
    qreal ww = width;
    qreal line = 0;
    KX_Text_Measure(h, ww, line, t, &font, TKXTextAlign::Leading, TKXTextAlign::Leading, wrap,
                    TKXTextTrimming::None);
    return h == 0 ? KX_TEXT_EMPTY_HEIGHT : h;
}

qreal KX_Text_Height(const QString &text)
{
    qreal h = 0;
    qreal w = 0;
    qreal line = 0;
    KX_Text_Measure(h, w, line, text, nullptr, TKXTextAlign::Leading, TKXTextAlign::Leading, false,
                    TKXTextTrimming::None);
    return qMax(h, KX_TEXT_MIN_SINGLELINE);
}

// ---- Images ------------------------------------------------------------------------------------------

void KX_Bitmap_MakeTransparent(QImage &bmp)
{
    if (bmp.isNull())
        return;
    if (bmp.format() != QImage::Format_ARGB32)
        bmp = bmp.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = bmp.pixel(0, 0);
    if (key == 0)
        return;
    for (int y = 0; y < bmp.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(bmp.scanLine(y));
        for (int x = 0; x < bmp.width(); ++x)
            if (line[x] == key)
                line[x] = 0;
    }
}

namespace {

// The file that a picture name stands for, in the lookup order of LoadBitmapByName; empty when none.
QString pictureFile(const QString &name)
{
    const QString res = KQFile_ResourcesDir();
    QString candidate = fileCandidate(name);
    if (candidate.isEmpty() && !res.isEmpty())
        candidate = fileCandidate(res + name);
    if (candidate.isEmpty() && !res.isEmpty())
        candidate = fileCandidate(res + QStringLiteral("IMAGES/ICONS/") + name + QStringLiteral(".PNG"));
    return candidate;
}

void clearWhite(QImage &bmp)
{
    if (bmp.isNull())
        bmp = QImage(1, 1, QImage::Format_ARGB32);
    bmp.fill(0xFFFFFFFF);
}

// The built-in icon of that name, else the placeholder.
void builtinOrPlaceholder(QImage &bmp, const QString &name, bool transparent)
{
    QImage img;
    bool ok = false;
    try {
        ok = readBuiltin(name, img) || readBuiltin(QStringLiteral("IW_GORVEL"), img);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        clearWhite(bmp);
        return;
    }
    bmp = img;
    if (transparent)
        KX_Bitmap_MakeTransparent(bmp);
}

} // namespace

void LoadBitmapByName(QImage &bmp, const QString &name, bool transparent)
{
    if (name.isEmpty()) {
        clearWhite(bmp);
        return;
    }
    try {
        const QString file = pictureFile(name);
        // Decoded file pictures are shared and already made transparent when asked.
        if (!file.isEmpty() && KXImageCache_Load(file, transparent, bmp))
            return;
    } catch (...) {
    }
    builtinOrPlaceholder(bmp, name, transparent);
}

KXImageLoad LoadBitmapByNameAsync(QImage &bmp, QSize &size, const QString &name, bool transparent,
                                  QObject *receiver, std::function<void(const QImage &)> done)
{
    if (name.isEmpty()) {
        clearWhite(bmp);
        return KXImageLoad::Ready;
    }
    try {
        const QString file = pictureFile(name);
        if (!file.isEmpty()) {
            const KXImageLoad state
                = KXImageCache_LoadAsync(file, transparent, bmp, size, receiver, std::move(done));
            if (state != KXImageLoad::Failed)
                return state;
        }
    } catch (...) {
    }
    builtinOrPlaceholder(bmp, name, transparent);
    return KXImageLoad::Ready;
}

void KX_Bitmap_Placeholder(QImage &bmp, const QString &name, bool transparent)
{
    builtinOrPlaceholder(bmp, name, transparent);
}
