// The inline list of the selection list: rows from list data, the delegate that draws them, marking
// without reporting, keys and reporting of the chosen row.
#include "controls/list_view.h"

#include "controls/gui_helpers.h"
#include "foundation/text_utils.h"

#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <cmath>

// ---- Rows from entries ------------------------------------------------------------------------------------

QString KQListEntry_Key(const QString &entry)
{
    const qsizetype sep = entry.indexOf(KQ_LIST_NAME_VALUE_SEP);
    // A separator at position 0 would give an empty key, so such an entry is its own key;
    // KQListRow_FromEntry falls back to the whole entry in the same case.
    if (sep > 0)
        return entry.left(sep);
    return entry;
}

QString KQListBadge_Text(int badge)
{
    if (badge == 0)
        return QString();
    return badge < 10 ? QString::number(badge) : QStringLiteral("9+");
}

// The order of the cuts matters: key, header marker, further columns, then prefixes. With | for
// the key separator and / for the column separator, "7|{BADGE:12}{pic}Name/Town" gives key "7",
// badge 10, image "pic" and the text "Name", line break, "Town".
RKQListRow KQListRow_FromEntry(const QString &entry)
{
    RKQListRow row;
    QString t = entry;
    QString further;
    const qsizetype sep = t.indexOf(KQ_LIST_NAME_VALUE_SEP);
    if (sep >= 0) {
        row.key = t.left(sep);
        t = t.mid(sep + 1);
    }
    if (t.contains(KQ_AC_HEADER)) {
        row.key = KQ_AC_HEADER.toString();
        row.header = true;
        // The marker "*AC_HEADER*" is 11 characters long; it has already replaced whatever key
        // stood before the separator.
        t = t.mid(11);
    }
    const qsizetype col = t.indexOf(KQ_LIST_COLUMN_SEP);
    if (col >= 0) {
        further = t.mid(col + 1);
        t = t.left(col);
    }
    // Prefixes stand at the start of the first column; a "{" without "}" ends them.
    while (t.startsWith(QLatin1Char('{'))) {
        const qsizetype close = t.indexOf(QLatin1Char('}'));
        // Without this exit, t would stay unchanged and the loop would not end.
        if (close < 0)
            break;
        if (t.startsWith(QLatin1String("{BADGE:"))) {
            bool ok = false;
            // "{BADGE:" takes 7 characters, so in "{BADGE:12}" the brace is at 9 and two digits
            // are read. Counts above 9 collapse to 10, so they share one cached picture; an
            // unreadable number means no badge.
            const int n = t.mid(7, close - 7).toInt(&ok, 10);
            row.badge = !ok ? 0 : (n > 9 ? 10 : n);
        } else {
            row.image = t.mid(1, close - 1);
        }
        t = t.mid(close + 1);
    }
    further.replace(KQ_LIST_COLUMN_SEP, QLatin1Char('\n'));
    if (!further.isEmpty())
        t += QLatin1Char('\n') + further;
    // A row shows what a label shows of a long text (each paint and each measure lays the shown text
    // out); the filter still searches the whole of it.
    const QString whole = KQUtils_TrimLineBreaksRight(t);
    row.lower = whole.toLower();
    row.text = KX_Text_Shown(whole);
    if (row.key.isEmpty())
        row.key = entry;
    return row;
}

// ---- Model ------------------------------------------------------------------------------------------------

int KQListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: Qt asks for the children of a row too, and a row has none.
    if (parent.isValid())
        return 0;
    return m_filtered ? int(m_visible.size()) : int(m_rows.size());
}

QVariant KQListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const RKQListRow &row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.text;
    case KeyRole:
        return row.key;
    case HeaderRole:
        return row.header;
    case ImageRole:
        return row.image;
    case BadgeRole:
        return row.badge;
    default:
        return {};
    }
}

// visibleRow must lie within rowCount(), as nothing checks it here. The reference points into
// m_rows, so it must not be kept across a change of the rows.
const RKQListRow &KQListModel::rowAt(int visibleRow) const
{
    return m_rows.at(sourceRow(visibleRow));
}

void KQListModel::clearRows()
{
    beginResetModel();
    m_rows.clear();
    m_visible.clear();
    m_filtered = false;
    endResetModel();
}

void KQListModel::setRows(QVector<RKQListRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    // The visible numbers index the old rows, so a filter can't outlive them; the caller has to
    // apply it again.
    m_visible.clear();
    m_filtered = false;
    endResetModel();
}

void KQListModel::setRow(int index, RKQListRow row)
{
    if (index < 0) {
        if (m_filtered) {
            // A new row while filtered is shown once the filter is reset.
            m_rows.append(std::move(row));
            // No insert is signalled because rowCount() stays the same while filtered. Appending
            // leaves the numbers in m_visible valid.
            return;
        }
        const int n = int(m_rows.size());
        beginInsertRows(QModelIndex(), n, n);
        m_rows.append(std::move(row));
        endInsertRows();
        return;
    }
    if (index >= m_rows.size())
        return;
    m_rows[index] = std::move(row);
    // Views know visible rows, so the row number is translated: with m_visible {2, 5}, index 5 is
    // visible row 1. A row that is filtered out gives -1 and nobody is told. The changed row is
    // not tested against the filter again.
    const int visible = m_filtered ? int(m_visible.indexOf(index)) : index;
    if (visible >= 0)
        emit dataChanged(this->index(visible), this->index(visible));
}

// Tests all rows, not just those visible now, so a wider search text can bring rows back.
// m_visible stays in ascending order, which keeps the rows in their original order.
void KQListModel::applyFilter(const std::function<bool(const RKQListRow &row)> &pass)
{
    beginResetModel();
    m_visible.clear();
    m_visible.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        if (pass(m_rows.at(i)))
            m_visible.append(i);
    m_filtered = true;
    endResetModel();
}

void KQListModel::resetFilter()
{
    // A needless model reset would cost the view its current row and selection.
    if (!m_filtered)
        return;
    beginResetModel();
    m_visible.clear();
    m_filtered = false;
    endResetModel();
}

// ---- Delegate
// ------------------------------------------------------------------------------------------------

KQListDelegate::KQListDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

void KQListDelegate::setLook(const RKQListLook &look)
{
    m_look = look;
    // The badge colours and font are painted into the cached pictures, so a new look makes them
    // stale.
    m_pictures.clear();
}

void KQListDelegate::setImageLayout(bool images)
{
    m_images = images;
}

QFont KQListDelegate::rowFont(bool header) const
{
    QFont f = KX_DefaultFont();
    KX_Font_SetSize(f, header ? m_look.headerFontSize : m_look.fontSize);
    f.setBold(header);
    return f;
}

// Must match the text rectangle in paint(), or the wrapped text is measured at another width than
// it is drawn. A row 200 wide leaves 200 - 8 - 1 = 191 for the text, and 191 - 36 = 155 beside a
// picture. The lower bound of 1 keeps the layout rectangle valid in a very narrow list.
int KQListDelegate::textWidth(int width, bool hasPicture) const
{
    int w = width - 2 * kSpace - 1;
    if (hasPicture)
        w -= kPictureSize + kSpace;
    return std::max(w, 1);
}

int KQListDelegate::rowHeight(const RKQListRow &row, int width) const
{
    const QFontMetrics fm(rowFont(row.header));
    const QRect r = fm.boundingRect(QRect(0, 0, textWidth(width, m_images), 65535),
                                    Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, row.text);
    // The 8 is the margin of 4 above and 4 below the text that paint() leaves.
    int h = int(std::ceil(r.height() + 8.0));
    // With pictures on, a normal row is at least 32 + 2 * 4 = 40 high, even with one line of text
    // or no picture of its own.
    if (m_images && !row.header)
        h = std::max(h, kPictureSize + 2 * kSpace);
    return h;
}

QPixmap KQListDelegate::rowPicture(const RKQListRow &row) const
{
    if (row.image.isEmpty() && row.badge == 0)
        return {};
    // The control character keeps name and count apart: without it, image "a1" with badge 2 and
    // image "a" with badge 12 would share a cache entry.
    const QString cacheKey = row.image + QChar(0x0001) + QString::number(row.badge);
    const auto it = m_pictures.constFind(cacheKey);
    if (it != m_pictures.constEnd())
        return it.value();

    QImage img;
    if (!row.image.isEmpty())
        LoadBitmapByName(img, row.image, false);
    // A row with a badge but no picture, or a picture that did not load, gets a white square to
    // paint on. The result is cached too, so a failed load is not tried again until the cache is
    // emptied.
    if (img.width() == 0 || img.height() == 0) {
        img = QImage(kPictureSize, kPictureSize, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
    }
    if (row.badge != 0) {
        // QPainter can't draw on every image format, indexed ones for example, so the picture is
        // converted first.
        img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QString text = KQListBadge_Text(row.badge);
        const qreal h = std::max<qreal>(KX_Text_Height(text), 16);
        // The badge is painted at the picture's own resolution and shrinks with it below. For a 64
        // by 64 picture s is 2: a text height of 16 gives a square of 34, which ends up 17 wide in
        // the 32 pixel picture.
        const qreal s = img.width() / qreal(kPictureSize);
        const QRectF square(0, 0, s * (h + 1), s * (h + 1));
        // The painter lives in this block so that it has finished with img before the image is
        // scaled.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        p.fillPath(path, m_look.badgeFill);
        p.setPen(QPen(m_look.badgeBorder, 1));
        p.drawPath(path);
        QFont f = KX_DefaultFont();
        KX_Font_SetSize(f, KX_Font_Size(f) * s);
        f.setBold(m_look.badgeBold);
        p.setFont(f);
        p.setPen(m_look.badgeText);
        p.drawText(square, Qt::AlignCenter, text);
    }
    const QPixmap pm = QPixmap::fromImage(
        img.scaled(kPictureSize, kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_pictures.insert(cacheKey, pm);
    return pm;
}

void KQListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    const auto *model = qobject_cast<const KQListModel *>(index.model());
    if (!model)
        return;
    const RKQListRow &row = model->rowAt(index.row());
    painter->save();
    // The stripes follow the visible row number, so they keep alternating when a filter leaves
    // rows out.
    QColor fill = (m_look.alternating && index.row() % 2 == 1) ? m_look.itemFill2 : m_look.itemFill;
    painter->fillRect(option.rect, fill);
    if (option.state & QStyle::State_Selected) {
        QColor sel = option.palette.color(QPalette::Highlight);
        // The highlight is translucent and laid over the fill, so the stripe and the row's colours
        // still show through.
        sel.setAlpha(90);
        painter->fillRect(option.rect, sel);
    }
    QRect textRect = option.rect.adjusted(kSpace, 4, -kSpace - 1, -4);
    if (m_images && !row.header) {
        const QPixmap pm = rowPicture(row);
        const QRect picRect(option.rect.left() + kSpace, option.rect.top() + kSpace, kPictureSize,
                            kPictureSize);
        if (!pm.isNull())
            painter->drawPixmap(picRect, pm);
        // The text is indented even when the row has no picture, so that the texts of all normal
        // rows line up.
        textRect.setLeft(picRect.right() + 1 + kSpace);
    }
    painter->setFont(rowFont(row.header));
    painter->setPen(row.header ? m_look.headerText : m_look.text);
    painter->drawText(textRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, row.text);
    painter->restore();
}

QSize KQListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const KQListModel *>(index.model());
    if (!model)
        return {};
    // The wrapped height depends on the width, so the viewport's width is preferred to the
    // option's rectangle when the view is known.
    int width = option.rect.width();
    if (const auto *view = qobject_cast<const QAbstractScrollArea *>(option.widget))
        width = view->viewport()->width();
    return QSize(width, rowHeight(model->rowAt(index.row()), width));
}

// ---- TListView_Wrapper
// ---------------------------------------------------------------------------------------

namespace {

// Switches a search field's clear button on when the field is first shown. The button's icon comes from
// the style's icon lookup, which is slow the first time in a process; a field that is never shown (the
// main menu's, until the drawer opens) never pays for it.
class KQClearButtonOnShow : public QObject
{
public:
    explicit KQClearButtonOnShow(QLineEdit *edit)
        : QObject(edit)
    {
        // The filter object is a child of the field, so it goes with the field if that is never
        // shown.
        edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            static_cast<QLineEdit *>(watched)->setClearButtonEnabled(true);
            // The object is still inside its own event handler here, so it can't be deleted at
            // once. Returning false afterwards lets the field handle the event as usual.
            deleteLater();
        }
        return false;
    }
};

} // namespace

TListView_Wrapper::TListView_Wrapper(QWidget *AOwner)
    : QListView(AOwner)
{
    m_model = new KQListModel(this);
    m_delegate = new KQListDelegate(this);
    // setModel creates the selection model that the connection below listens to, so it has to come
    // first. Setting another model later would lose that connection.
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setWordWrap(true);
    setFrameShape(QFrame::NoFrame);
    // Rows are laid out 200 at a time, so a long list does not block on its first layout. Code
    // that needs a row's position must run the layout first, as scrollRowIntoView does.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);

    SearchBox = new QLineEdit(AOwner);
    new KQClearButtonOnShow(SearchBox);

    // Two signals lead to a report: a change of the current row, by mouse, keys or code, and a
    // click, which covers a press on the marked row that changes nothing.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &, const QModelIndex &) { currentRowChanged(); });
    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex &idx) { LV_OnItemClick(idx.row()); });
}

TListView_Wrapper::~TListView_Wrapper() = default;

int TListView_Wrapper::ItemIndex() const
{
    const QModelIndex cur = currentIndex();
    return cur.isValid() ? cur.row() : -1;
}

// index counts visible rows. Moving the current row ends in LV_OnChange, so it is reported like a
// user's choice unless FIgnoreNextItemChange or m_resetting is set. An index out of range leaves
// no current row.
void TListView_Wrapper::SetItemIndex(int index)
{
    if (index < 0 || index >= m_model->rowCount()) {
        selectionModel()->clearSelection();
        setCurrentIndex(QModelIndex());
        return;
    }
    setCurrentIndex(m_model->index(index));
}

bool TListView_Wrapper::IsHeaderRow(int index) const
{
    return index >= 0 && index < m_model->rowCount() && m_model->rowAt(index).key == KQ_AC_HEADER;
}

void TListView_Wrapper::updateUniformSizes()
{
    // Counts all rows, not the filtered ones, so typing a search does not switch the layout mode.
    setUniformItemSizes(m_model->allRowCount() >= kUniformRows);
}

void TListView_Wrapper::LV_EintragSetzen(const QString &entry, int index)
{
    m_model->setRow(index, KQListRow_FromEntry(entry));
    // Testing for equality switches the mode once, when appending reaches row 1000, instead of on
    // each further append.
    if (index < 0 && m_model->allRowCount() == kUniformRows)
        updateUniformSizes();
}

void TListView_Wrapper::LV_EintraegeSetzen(const QStringList &entries)
{
    QVector<RKQListRow> rows;
    rows.reserve(entries.size());
    for (const QString &e : entries)
        rows.append(KQListRow_FromEntry(e));
    // While m_resetting is set, currentRowChanged drops changes of the current row, so a refill is
    // not reported as a choice.
    m_resetting = true;
    m_model->setRows(std::move(rows));
    m_resetting = false;
    updateUniformSizes();
}

// Marks a visible row without reporting it. An invalid index removes the mark, as FEintragMarkiert
// takes what ItemIndex() says afterwards, which is then -1.
void TListView_Wrapper::LV_EintragMarkieren(int index)
{
    verticalScrollBar()->setValue(0);
    FIgnoreNextItemChange = true;
    SetItemIndex(index);
    FEintragMarkiert = ItemIndex();
    // If the row was current already, no change came to use up the flag; left set, it would
    // swallow the user's next choice.
    FIgnoreNextItemChange = false;
    scrollRowIntoView(true);
}

void TListView_Wrapper::LV_ResetFilter()
{
    if (!m_model->filtered())
        return;
    // The flag is put back, not cleared, because a key press may have set it for a change still to
    // come.
    const bool old = FIgnoreNextItemChange;
    FIgnoreNextItemChange = true;
    m_resetting = true;
    m_model->resetFilter();
    m_resetting = false;
    FIgnoreNextItemChange = old;
}

void TListView_Wrapper::LV_ApplyFilter(const QString &search)
{
    if (search.isEmpty()) {
        LV_ResetFilter();
        return;
    }
    // Without a filter function the rows stay as they are, including an earlier filter.
    if (!OnFilter)
        return;
    m_resetting = true;
    m_model->applyFilter([&](const RKQListRow &row) { return OnFilter(search, row.lower); });
    m_resetting = false;
}

void TListView_Wrapper::currentRowChanged()
{
    if (m_resetting)
        return;
    LV_OnChange();
}

// Reports the current row's key, or uses up FIgnoreNextItemChange and merely scrolls the row into
// view. LV_OnKeyUp calls it directly for Return, which is how a row reached by the arrow keys gets
// reported.
void TListView_Wrapper::LV_OnChange()
{
    if (FIgnoreNextItemChange) {
        FIgnoreNextItemChange = false;
        scrollRowIntoView(false);
        return;
    }
    const int i = ItemIndex();
    const QString key = i < 0 ? QString() : m_model->rowAt(i).key;
    if (!key.isEmpty() && OnItemSelected)
        OnItemSelected(this, key);
}

// Reports a click on the row LV_EintragMarkieren marked, which would otherwise go unnoticed
// because the current row stays the same. Clicks on other rows are left to the change of the
// current row.
void TListView_Wrapper::LV_OnItemClick(int row)
{
    // A press that moved the current row has already reported it through the change.
    if (row < 0 || row != FEintragMarkiert || m_pressChangedRow)
        return;
    const QString key = m_model->rowAt(row).key;
    if (!key.isEmpty() && OnItemSelected)
        OnItemSelected(this, key);
}

void TListView_Wrapper::mousePressEvent(QMouseEvent *event)
{
    // The click signal comes with the release, after this handler, so the comparison is stored for
    // LV_OnItemClick.
    const int before = ItemIndex();
    QListView::mousePressEvent(event);
    m_pressChangedRow = ItemIndex() != before;
}

void TListView_Wrapper::focusInEvent(QFocusEvent *event)
{
    // Qt makes the first row current when an item view without a current row gets the focus; here only
    // the selection list marks rows, so that silent choice is undone.
    const bool hadCurrent = currentIndex().isValid();
    // Stays set until Qt's choice has been undone, so neither of the two changes is reported.
    m_resetting = true;
    QListView::focusInEvent(event);
    if (!hadCurrent && currentIndex().isValid())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    m_resetting = false;
}

void TListView_Wrapper::scrollRowIntoView(bool force)
{
    int i = ItemIndex();
    if (i < 0) {
        selectionModel()->clearSelection();
        return;
    }
    // A header directly above the row is scrolled into view with it.
    if (i > 0 && IsHeaderRow(i - 1))
        i = i - 1;
    // visualRect reads positions from the layout, so pending layout work has to run first.
    executeDelayedItemsLayout();
    doItemsLayout();
    QScrollBar *bar = verticalScrollBar();
    const QRect r = visualRect(m_model->index(i));
    // visualRect is relative to the viewport; adding the scroll value gives the position in the
    // whole list. With value 100 and a viewport 200 high, a row at top -30 gives p = 70 and
    // scrolls to 70. A row at top 190 with height 40 ends at 330, past 300, and scrolls to 290 +
    // 40 - 200 = 130. A fully visible row does not move the list unless force is set.
    qreal p = bar->value() + r.top();
    if (p < bar->value())
        force = true;
    if (!force && p + r.height() > bar->value() + viewport()->height()) {
        p = p + r.height() - viewport()->height();
        force = true;
    }
    if (force)
        bar->setValue(int(p));
}

void TListView_Wrapper::LV_OnKeyDown(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift)
{
    Q_UNUSED(Sender);
    Q_UNUSED(Shift);
    // Space acts as Return. It is swallowed at the end of this method, and the choice is reported
    // on key up.
    if (Key == Qt::Key_Space || (Key == 0 && KeyChar == QLatin1Char(' '))) {
        Key = Qt::Key_Return;
        KeyChar = QChar();
    }
    const int idx = ItemIndex();
    // A header in row 0 counts as part of the top, so moving up from row 1 goes to the search
    // field instead of onto the header.
    const bool atTop = idx == 0 || (idx == 1 && IsHeaderRow(0));
    const bool upwards = Key == Qt::Key_PageUp || Key == Qt::Key_Home || Key == Qt::Key_Up;
    const bool downwards = Key == Qt::Key_PageDown || Key == Qt::Key_End || Key == Qt::Key_Down;
    const bool searchShown = SearchBox && !SearchBox->isHidden();
    if (((upwards && atTop) || Key == Qt::Key_F1) && searchShown) {
        if (FocusSearch)
            FocusSearch(SearchBox);
        else
            KX_Ctrl_Focus(QStringLiteral("TListView_Wrapper.LV_OnKeyDown"), SearchBox);
        // Leaving the list for the search field drops the current row. No key is reported for
        // this, since LV_OnChange skips an empty one.
        SetItemIndex(-1);
        Key = 0;
        return;
    }
    // The view moves the current row after this method, and that move should scroll but not
    // report. At the first row, or the last one below, no move is expected, and a flag set there
    // would remain and swallow a later choice.
    if (upwards && idx != 0)
        FIgnoreNextItemChange = true;
    if (downwards && idx != m_model->rowCount() - 1)
        FIgnoreNextItemChange = true;
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter || Key == Qt::Key_Left || Key == Qt::Key_Right)
        Key = 0;
}

void TListView_Wrapper::LV_OnKeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift)
{
    Q_UNUSED(Sender);
    // Tab arrives on key up and is handed back through Key as Down, or as Up with Shift; the
    // caller sees the changed value.
    if (Key == Qt::Key_Tab)
        Key = (Shift & Qt::ShiftModifier) ? Qt::Key_Up : Qt::Key_Down;
    else if (Key == Qt::Key_Backtab)
        Key = Qt::Key_Up;
    if (Key == Qt::Key_Space || (Key == 0 && KeyChar == QLatin1Char(' '))) {
        Key = Qt::Key_Return;
        KeyChar = QChar();
    }
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter)
        LV_OnChange();
}

void TListView_Wrapper::LV_ApplyLook(const RKQListLook &look)
{
    // old refers to the delegate's own look, so the comparison must be done before setLook
    // overwrites it. A field added to RKQListLook has to be compared here as well, or a change to
    // it alone is ignored.
    const RKQListLook &old = m_delegate->look();
    const bool changed = old.alternating != look.alternating || old.itemFill != look.itemFill
                         || old.itemFill2 != look.itemFill2 || old.text != look.text
                         || old.headerText != look.headerText || old.badgeBorder != look.badgeBorder
                         || old.badgeFill != look.badgeFill || old.badgeText != look.badgeText
                         || old.badgeBold != look.badgeBold || old.fontSize != look.fontSize
                         || old.headerFontSize != look.headerFontSize;
    if (!changed)
        return;
    m_delegate->setLook(look);
    viewport()->update();
}

void TListView_Wrapper::LV_SetItemAppearance(const QString &name)
{
    if (name == m_appearance)
        return;
    m_appearance = name;
    // Any name other than "ImageListItem" turns the pictures off. Row heights depend on this,
    // hence the new layout.
    m_delegate->setImageLayout(name == QLatin1String("ImageListItem"));
    scheduleDelayedItemsLayout();
}

SKQScrollBounds TListView_Wrapper::GetScrollBounds()
{
    // Left and right are fixed members because the list has no horizontal scrolling.
    SKQScrollBounds b{tkqsb_left, tkqsb_right};
    if (verticalScrollBar()->value() <= 0)
        b += tkqsb_top;
    const int n = m_model->rowCount();
    if (n == 0) {
        // An empty list has no last row to measure, so it counts as being at its end.
        b += tkqsb_bottom;
        return b;
    }
    const QRect r = visualRect(m_model->index(n - 1));
    if (int(r.y() + r.height()) <= int(std::ceil(qreal(viewport()->height()))))
        b += tkqsb_bottom;
    return b;
}

qreal TListView_Wrapper::LV_RowHeightSum(qreal width, qreal limit)
{
    // Measured over all rows, whatever the filter keeps.
    const int w = int(width);
    const QVector<RKQListRow> &rows = m_model->allRows();
    if (rows.isEmpty())
        return 0;
    if (uniformItemSizes()) {
        // With uniform sizes one measured row stands for all, which avoids laying out thousands of
        // texts. The result is capped just above the limit so the caller can still see that it was
        // passed: 1000 rows of 30 with limit 400 give 401.
        const qreal sum = qreal(m_delegate->rowHeight(rows.first(), w)) * rows.size();
        return limit > 0 ? std::min(sum, limit + 1) : sum;
    }
    qreal sum = 0;
    for (const RKQListRow &row : rows) {
        sum += m_delegate->rowHeight(row, w);
        // Stops at the first row that passes the limit: heights of 30 with limit 100 return 120
        // after four rows. A limit of 0 or less measures every row.
        if (limit > 0 && sum > limit)
            break;
    }
    return sum;
}
