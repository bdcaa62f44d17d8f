// TListView_Wrapper: the inline list of the selection list (selection_list.h). A QListView over a flat
// model of list rows, drawn by the project's own delegate (text with further lines, an optional picture
// with a count badge, header rows, alternating fills from the style), with a search field beside it.
// Rows are plain model data (no widget per row) and the filter keeps a vector of visible row numbers,
// so lists of 100,000 entries load and filter quickly. Main thread only.
#pragma once

#include "controls/ctrl_props.h"

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QVector>

class QLineEdit;

// Reserved selection keys of list data.
inline constexpr QStringView KQ_AC_HEADER = u"*AC_HEADER*";
inline constexpr QStringView KQ_AC_NO_VALUE = u"*AC_NO_VALUE*";
inline constexpr QStringView KQ_AC_NO_RESULTS = u"*AC_NO_RESULTS*";
// Column separator inside an entry's text.
inline constexpr QChar KQ_LIST_COLUMN_SEP = QChar(0x008B);

// One row as the list shows it, made from one entry of list data.
struct RKQListRow
{
    QString text;  // shown text: columns on lines of their own, a long one cut (KX_Text_Shown)
    QString key;   // the selection key ("KEY"): the entry's key, "*AC_HEADER*", or the whole entry
    QString image; // picture name, empty for none
    int badge = 0; // 0 none, 1..9, 10 shows "9+"
    bool header = false;
    QString lower; // text lower-cased once, for the filter
};

// Builds a row from an entry exactly as sent (key before the first U+009C, header marker, columns,
// "{BADGE:n}" and "{image}" prefixes).
RKQListRow KQListRow_FromEntry(const QString &entry);
// The selection key of an entry: the text before its first U+009C when it has one, else the whole entry.
// Rows and value look-ups both use it, so what a row reports always finds that row again.
QString KQListEntry_Key(const QString &entry);
// The badge text: "" for 0, the number below 10, else "9+".
QString KQListBadge_Text(int badge);

// The rows and the filtered view of them: a row number of the model is a visible row.
class KQListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles { KeyRole = Qt::UserRole + 1, HeaderRole, ImageRole, BadgeRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void clearRows();
    void setRows(QVector<RKQListRow> rows);
    // index -1 appends; another index must name an existing row (all rows, not only visible ones).
    void setRow(int index, RKQListRow row);
    int allRowCount() const { return int(m_rows.size()); }
    const QVector<RKQListRow> &allRows() const { return m_rows; }
    const RKQListRow &rowAt(int visibleRow) const;
    bool filtered() const { return m_filtered; }

    // Keeps the rows for which pass(row) is true; resetFilter shows all again.
    void applyFilter(const std::function<bool(const RKQListRow &row)> &pass);
    void resetFilter();

private:
    int sourceRow(int visibleRow) const { return m_filtered ? m_visible.at(visibleRow) : visibleRow; }

    QVector<RKQListRow> m_rows;
    QVector<int> m_visible;
    bool m_filtered = false;
};

// Colours and fonts of the rows (the style of the owning selection list).
struct RKQListLook
{
    bool alternating = true;
    QColor itemFill = QColor(255, 255, 220);
    QColor itemFill2 = QColor(255, 255, 250);
    QColor text = QColor(0, 0, 0);
    QColor headerText = QColor(31, 187, 166);
    QColor badgeBorder = QColor(0, 0, 0);
    QColor badgeFill = QColor(255, 255, 255);
    QColor badgeText = QColor(0, 0, 0);
    bool badgeBold = false;
    qreal fontSize = 12;
    qreal headerFontSize = 13;
};

// Draws and measures rows; pictures with their badge are made once per (name, count) and cached.
class KQListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit KQListDelegate(QObject *parent = nullptr);

    void setLook(const RKQListLook &look);
    const RKQListLook &look() const { return m_look; }
    void setImageLayout(bool images);
    bool imageLayout() const { return m_images; }
    void clearCache() { m_pictures.clear(); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Height of a row shown at width: the text height (word wrap) + 8, rounded up.
    int rowHeight(const RKQListRow &row, int width) const;
    // The picture of a row (loaded by name, badge painted on); null when the row has none.
    QPixmap rowPicture(const RKQListRow &row) const;

    static constexpr int kPictureSize = 32;
    static constexpr int kSpace = 4;

private:
    QFont rowFont(bool header) const;
    int textWidth(int width, bool hasPicture) const;

    RKQListLook m_look;
    bool m_images = false;
    mutable QHash<QString, QPixmap> m_pictures;
};

class TListView_Wrapper : public QListView
{
    Q_OBJECT

public:
    explicit TListView_Wrapper(QWidget *AOwner = nullptr);
    ~TListView_Wrapper() override;

    // The list's own search field. Created with the view, child of the view's parent; the selection list
    // re-parents it to itself.
    QLineEdit *SearchBox = nullptr;

    KQListModel *Model() const { return m_model; }
    KQListDelegate *Delegate() const { return m_delegate; }

    void LV_EintragSetzen(const QString &entry, int index);
    // Replaces all rows with one row per entry, in order (the fill of the selection list, in one go).
    void LV_EintraegeSetzen(const QStringList &entries);
    void LV_EintragMarkieren(int index);
    void LV_ResetFilter();
    // Filters the rows with OnFilter (search text, row text lower-cased); an empty text resets the filter.
    void LV_ApplyFilter(const QString &search);
    // Key handling; Key 0 swallows the key.
    void LV_OnKeyDown(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift);
    void LV_OnKeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift);
    void LV_OnChange();
    void LV_OnItemClick(int row);
    // Applies colours and fonts; repaints only when something changed.
    void LV_ApplyLook(const RKQListLook &look);
    // "ListItem" or "ImageListItem".
    void LV_SetItemAppearance(const QString &name);
    QString LV_ItemAppearance() const { return m_appearance; }

    SKQScrollBounds GetScrollBounds();
    // Sum of the row heights at width (all rows, filter reset by the caller); stops once the sum passes
    // limit (> 0), as the caller only uses min(sum, limit).
    qreal LV_RowHeightSum(qreal width, qreal limit);

    int ItemIndex() const;
    void SetItemIndex(int index);
    bool IsHeaderRow(int index) const;
    int EintragMarkiert() const { return FEintragMarkiert; }
    bool IgnoreNextItemChange() const { return FIgnoreNextItemChange; }

    PKQCtrl_OnValueChanged OnItemSelected;
    std::function<bool(const QString &search, const QString &rowTextLower)> OnFilter;
    // How the search field is given the focus (defaults to KX_Ctrl_Focus).
    std::function<void(QWidget *target)> FocusSearch;

    // Lists from this size on use uniform row heights (one line each) so that layout stays fast.
    static constexpr int kUniformRows = 1000;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void currentRowChanged();
    void scrollRowIntoView(bool force);
    void updateUniformSizes();

    bool FIgnoreNextItemChange = false;
    int FEintragMarkiert = -1;
    bool m_resetting = false;
    bool m_pressChangedRow = false;
    QString m_appearance;
    KQListModel *m_model = nullptr;
    KQListDelegate *m_delegate = nullptr;
};
