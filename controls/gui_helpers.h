// Small routines every control and the shell use: liveness, geometry, focus requests (direct and 50 ms
// delayed), text measuring with the program's bundled font, image loading by name (files confined to the
// work folder and the resources folder, with size caps; built-in icons; a placeholder) and the checks
// whether a control may act now; style lookups cached for the many controls that share a style. Main thread
// only unless a routine says otherwise.
#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "controls/image_cache.h"

#include <functional>

class QObject;

// ---- Constants ---------------------------------------------------------------------------------------

inline constexpr int KX_FOCUS_DELAY_MS = 50;
inline constexpr QChar KX_OWN_TEXT = QChar(0x00FF);  // a text equal to it: measure the control's own text
inline constexpr qreal KX_TEXT_NOTEXT_HEIGHT = 10.0; // nothing measurable
inline constexpr qreal KX_TEXT_EMPTY_HEIGHT = 5.0;   // measured height 0
inline constexpr qreal KX_TEXT_MIN_SINGLELINE = 16.0;
inline constexpr qreal KX_DEFAULT_FONT_SIZE = 12.0; // the label's default font size (device-independent px)
// A label shows at most this many characters of a text: its head and its tail, joined by " \u2026 " (the
// whole text stays in the control's record). Laying out 40,000 characters takes some 20 ms; a server
// text of megabytes would hold the main thread for seconds at every layout.
inline constexpr qsizetype KX_TEXT_SHOWN_HEAD = 30000;
inline constexpr qsizetype KX_TEXT_SHOWN_TAIL = 10000;
// Limits for pictures named from outside (files and resources).
inline constexpr qint64 KX_IMAGE_MAX_FILE_BYTES = 32 * 1024 * 1024;
inline constexpr int KX_IMAGE_MAX_SIDE = 8192;

// ---- Hooks into the object controller and the main form (the shell fills them) -----------------------

struct KXGuiHooks
{
    // The active window, null when there is none; an unset slot means "no object controller".
    std::function<QWidget *()> activeWindow;
    std::function<QString()> activeWindowName;
    // The control of that full name in the given window, or null.
    std::function<QWidget *(const QString &name, QWidget *window)> getObjektByName;
    // True when the widget is a window of the object controller.
    std::function<bool(QWidget *)> isWindow;
    // The main form (the tooltip's host, the target of Tab for KX_Ctrl_FocusNext).
    std::function<QWidget *()> mainForm;
};
KXGuiHooks &KX_GuiHooks();
void KX_ResetGuiHooks();

// ---- Liveness, lookup and geometry -------------------------------------------------------------------

// Assigned and not being destroyed.
bool KX_Ctrl_IsAlive(const QObject *obj);
// Detaches and deletes the control, clearing the reference.
void KX_Ctrl_Free(QWidget *&ctrl);

// The first T among obj and its parent widgets (a widget's "tagObject" property may name the T it
// stands for); null when none or not alive.
template <typename T> T *KX_GetCtrlOfObject(QObject *obj)
{
    auto *c = qobject_cast<QWidget *>(obj);
    while (c && KX_Ctrl_IsAlive(c)) {
        if (auto *t = dynamic_cast<T *>(c))
            return t;
        if (auto *tag = c->property("tagObject").value<QObject *>())
            if (auto *t = dynamic_cast<T *>(tag))
                return KX_Ctrl_IsAlive(tag) ? t : nullptr;
        c = c->parentWidget();
    }
    return nullptr;
}
QWidget *KX_GetTControlOfObject(QObject *obj);

// ctrl when focused, else the first focused descendant (depth first), else null.
QWidget *KX_Ctrl_FindFocused(QWidget *ctrl);
// width (0 = the control's width) less the left and right padding; a dead control or a result <= 0 gives 1.
qreal KX_Ctrl_InnerWidth(const QWidget *ctrl, qreal width = 0);
// height (0 or -1 = the control's height) less top and bottom padding; <= 0 gives 1.
qreal KX_Ctrl_InnerHeight(const QWidget *ctrl, qreal height = 0);
// The width ctrl may take in its parent (parent padding and ctrl margins removed).
qreal KX_Ctrl_WidthInParent(const QWidget *ctrl, qreal width = 0);
// Padding of a toolkit control, the contents margins of any other widget.
QMarginsF KX_Ctrl_Padding(const QWidget *ctrl);

// "Absolute" coordinates are those of the control's top-level window.
QPointF KX_Ctrl_AbsPos(const QWidget *ctrl);
QPointF KX_Ctrl_LocalToAbs(const QWidget *ctrl, const QPointF &p);
QPointF KX_Ctrl_AbsToLocal(const QWidget *ctrl, const QPointF &p);
// As above for a widget; any other object gives the point unchanged.
QPointF KX_Obj_LocalToAbs(const QObject *obj, const QPointF &p);
QPointF KX_Obj_AbsToLocal(const QObject *obj, const QPointF &p);
// All four sides v (margins, paddings).
QMarginsF KX_Bounds_Set(qreal v);

// The on-screen keyboard through the input method (desktop platforms mostly have none).
void KX_VKB_Show(QWidget *ctrl);
bool KX_VKB_Hide();

// Whether the control may act now: alive, and with onlyActiveWindow and an object controller, inside the
// active window (the window itself, or "Navi_Back" / "Navi_Menu" always).
bool KX_Ctrl_CanAct(QWidget *ctrl, bool onlyActiveWindow);
// The control of a full name in the active window; null unless the name begins with its name.
QWidget *KX_GetObjektByName(const QString &name);

// ---- Apply passes that change nothing ----------------------------------------------------------------

// The control base runs a control's apply pass again for every enclosing pass. A leaf control may skip a
// pass when nothing it depends on changed: no pending mark, no changed record, the same style name, focus
// and hover state and the same active style as at its last complete pass.
class CKQCtrl_Base;
struct RKXApplyStamp
{
    bool valid = false;
    QString styleName;
    QString activeStyle;
    quint8 stateBits = 0;
};
bool KX_ApplyUnchanged(const CKQCtrl_Base &ctrl, const RKXApplyStamp &stamp, bool recordsChanged);
void KX_ApplyStampTake(const CKQCtrl_Base &ctrl, RKXApplyStamp &stamp);

// ---- Cached style lookups ----------------------------------------------------------------------------

// The answers of ComputeStyleState, GetStyleProp, GetStyleBool and GetStyleInt (style_store.h), kept per
// style name, state part and property while the style lists stay unchanged (a load or an added key empties
// the cache). The controls of a large window share a handful of styles and ask for the same keys.
struct RKQCtrl_Base;
void KX_ComputeStyleState(RKQCtrl_Base &ctrl);
QString KX_StyleProp(RKQCtrl_Base &ctrl, const QString &prop, const QString &def, bool NoAdd);
bool KX_StyleBool(RKQCtrl_Base &ctrl, const QString &prop, bool NoAdd);
int KX_StyleInt(RKQCtrl_Base &ctrl, const QString &prop, int def, bool NoAdd);
// KQUtils_StrToColor (black default) for the colour texts of styles and records, remembered per text.
QRgb KX_StrToColor(const QString &text);

// ---- Focus requests ----------------------------------------------------------------------------------

// Gives ctrl the focus on the main thread and waits for it; callable from any thread.
void KX_Ctrl_Focus(const QString &reason, QWidget *ctrl);
// Gives the focus back to a control that had it before a box, the status display or the menu took it
// (main thread; callable from any thread). The control is entered as with KX_Ctrl_Focus, but an editor
// keeps its caret instead of having its whole text selected: what the user types on is appended.
void KX_Ctrl_FocusBack(const QString &reason, QWidget *ctrl);
// The same 50 ms later in a task; the control base's request when a control is entered. While one
// request is pending, further requests are dropped, unless the user has moved the focus out of the
// pending request's control since it was made: that request then gives way (it focuses nothing) and the
// new one takes its place. Keys typed at machine speed stay where the user put the focus.
void KX_Ctrl_Focus_Task(const QString &reason, QWidget *ctrl);
// Ends the pending delayed request (waits at most about 10 ms); an ended request focuses nothing.
void KX_Ctrl_Focus_Task_WaitFor();
bool KX_Ctrl_Focus_TaskPending();
// Moves the focus like Tab (forward) or Shift+Tab; nothing while a delayed request is pending.
void KX_Ctrl_FocusNext(bool forward);

// ---- Font and text measuring -------------------------------------------------------------------------

// Registers the bundled font (":/fonts/") once; answers its family ("DejaVu Sans"). After
// KX_Font_Preload it waits for the background load instead of loading again.
QString KX_Font_Init();
// Starts registering the bundled font on a thread of its own (once; the font database is thread-safe), so
// that the start does not wait for it; the first KX_Font_Init waits for the load to end. Whoever starts it
// calls KX_Font_Init before the application object goes.
void KX_Font_Preload();
// The program's default font: the bundled family at KX_DEFAULT_FONT_SIZE.
QFont KX_DefaultFont();
// Font sizes are device-independent pixels, as the style files and the server give them.
void KX_Font_SetSize(QFont &font, qreal size);
qreal KX_Font_Size(const QFont &font);

enum class TKXTextAlign { Leading, Center, Trailing };
enum class TKXTextTrimming { None, Character };

// The text settings a text-showing control offers for measuring.
struct RKXTextSettings
{
    QFont font;
    TKXTextAlign vertAlign = TKXTextAlign::Leading;
    TKXTextAlign horzAlign = TKXTextAlign::Leading;
    bool wordWrap = false;
    TKXTextTrimming trimming = TKXTextTrimming::None;
};

// Implemented by the toolkit's label (text_ctrl.h) and anything else that shows text.
class IKXTextSettings
{
public:
    virtual ~IKXTextSettings() = default;
    virtual RKXTextSettings KX_TextSettings() const = 0;
    virtual QString KX_OwnText() const = 0;
    virtual qreal KX_TextWidth() const = 0; // the current width the text is shown in
    // The own text's height at width (0: unbounded) from a layout the implementer keeps, as
    // KX_Text_Measure would give it; false when it keeps none (the text is then measured).
    virtual bool KX_OwnTextHeight(qreal width, qreal &height) const
    {
        Q_UNUSED(width);
        Q_UNUSED(height);
        return false;
    }
};

// What a label shows of a text: its first KX_TEXT_SHOWN_HEAD and last KX_TEXT_SHOWN_TAIL characters
// around " \u2026 " (KQUtils_CutMiddle).
QString KX_Text_Shown(const QString &text);

// A text laid out at a width, line by line, exactly as KX_Text_Measure lays it out.
struct RKXTextLine
{
    int start = 0; // in RKXTextLayout::text
    int length = 0;
    qreal height = 0;
    qreal width = 0; // natural width
};
struct RKXTextLayout
{
    QString text; // the text as laid out: converted for display, line breaks as line separators
    bool wordWrap = false;
    qreal width = 0; // the width asked for (0: unbounded)
    QList<RKXTextLine> lines;
    qreal height = 0; // of all lines; 0 for an empty text
    qreal naturalWidth = 0;
};
// Lays text out once (width 0: unbounded); its height is what KX_Text_Measure answers for the same text,
// font, wrap mode and width.
RKXTextLayout KX_Text_Layout(const QString &text, const QFont &font, bool wordWrap, qreal width);

// height and width are in and out: 0 asks for the value, another value is given. lineHeight is the
// sample "AXgj" height plus 5. The text is converted for display first (line-break marks).
void KX_Text_Measure(qreal &height, qreal &width, qreal &lineHeight, const QString &text, const QFont *font,
                     TKXTextAlign vertAlign, TKXTextAlign horzAlign, bool wordWrap, TKXTextTrimming trimming);
// The number of measurements the text measuring keeps, in all its tables (bounded; for tests).
int KX_Text_MeasureCacheSize();
// The characters of text those tables hold in all (bounded by KX_TEXT_MEASURE_CACHE_CHARS; for tests).
qsizetype KX_Text_MeasureCacheChars();
inline constexpr qsizetype KX_TEXT_MEASURE_CACHE_CHARS = 2 * 1024 * 1024;
// Height of text as ctrl would show it at width (-1: its current width); KX_OWN_TEXT measures its own text.
qreal KX_Ctrl_TextHeight(const QObject *ctrl, const QString &text, qreal width = -1);
qreal KX_Ctrl_TextHeight(const IKXTextSettings *settings, const QString &text, qreal width = -1);
// Single-line height in the default font, at least 16.
qreal KX_Text_Height(const QString &text);

// ---- Images ------------------------------------------------------------------------------------------

// Loads a picture by name: a file (placeholders resolved, confined to the work folder and the resources
// folder), the resources folder + name, the resources folder + "IMAGES/ICONS/" + name + ".PNG", then the
// built-in icon of that name, then the placeholder "IW_GORVEL". An empty name clears to opaque white.
// Files over KX_IMAGE_MAX_FILE_BYTES or KX_IMAGE_MAX_SIDE, or past the total bound of decoded pictures
// (image_cache.h), are refused like missing ones. Decoded file pictures are shared. Never throws.
void LoadBitmapByName(QImage &bmp, const QString &name, bool transparent);
// Main thread. As LoadBitmapByName, but a large file picture not decoded yet is decoded off the main
// thread: the answer is then Pending, size holds the picture's dimensions and done(picture) follows on
// the main thread while receiver lives (a null picture when it could not be read: show
// KX_Bitmap_Placeholder then). Otherwise bmp is set and the answer is Ready. Never throws.
KXImageLoad LoadBitmapByNameAsync(QImage &bmp, QSize &size, const QString &name, bool transparent,
                                  QObject *receiver, std::function<void(const QImage &)> done);
// The built-in icon of that name, else the placeholder picture.
void KX_Bitmap_Placeholder(QImage &bmp, const QString &name, bool transparent);
// Every pixel equal to the top-left one becomes fully transparent (unless that one already is 0).
void KX_Bitmap_MakeTransparent(QImage &bmp);
// Built-in icons are drawn at this size.
inline constexpr int KX_BUILTIN_ICON_SIZE = 64;
