// Image and icon controls.
#include "controls/image_ctrl.h"

#include "controls/gui_helpers.h"
#include "foundation/file_ops.h"
#include "foundation/work_folder.h"

#include <QFileInfo>
#include <QPainter>

// Shows one picture, scaled down to fit but not enlarged. KQ_Bild_ApplyChanges resolves the name
// and starts the load, KQ_DoResize derives the height, and ImageRect and paintEvent place and draw
// the result. m_imageSize is kept apart from m_bitmap so that layout can work from the header's
// dimensions while the pixels are still being decoded. The icon control reuses all this with fixed
// settings.
CKQBild::CKQBild(QWidget *AOwner)
    : CKQCtrl_Base(AOwner)
{
    if (!FKQBild)
        FKQBild = std::make_unique<CKQCtrl_Bild_Props>(this);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

CKQBild::~CKQBild() = default;

void CKQBild::KQ_SetBild(const CKQCtrl_Bild_Props *bild)
{
    FKQBild->Assign(bild);
}

void CKQBild::SetInterpolation(bool on)
{
    if (m_interpolation == on)
        return;
    m_interpolation = on;
    update();
}

void CKQBild::KQ_Bild_ApplyChanges()
{
    QString bild = FKQBild->Bild();
    if (!bild.isEmpty()) {
        // The check gets a copy, so bild keeps the name as given whatever happens to the argument.
        // A throw counts as "not a file", and the search goes on in the resources folder.
        QString probe = bild;
        bool isFile = false;
        try {
            isFile = KQFile_CheckFile(probe, true, false) == QLatin1String("OK");
        } catch (...) {
            isFile = false;
        }
        const QString res = KQFile_ResourcesDir();
        if (!isFile && !res.isEmpty()) {
            // The icon folder comes first: a name found in both places shows the icon. When
            // neither has it, bild stays unchanged and the loader does its own search, down to the
            // placeholder.
            const QString icon = res + QStringLiteral("IMAGES/ICONS/") + bild + QStringLiteral(".PNG");
            if (QFileInfo(icon).isFile())
                bild = icon;
            else if (QFileInfo(res + bild).isFile())
                bild = res + bild;
        }
    }
    // A large picture is decoded off the main thread; its size (from the file's header) lays the
    // control out meanwhile. Controls that show one file share its one decoded picture.
    const quint64 generation = ++m_loadGeneration;
    const bool transparent = FKQBild->Transparent();
    QSize size;
    const KXImageLoad state = LoadBitmapByNameAsync(
        m_bitmap, size, bild, transparent, this, [this, generation, bild, transparent](const QImage &img) {
            // If picture A was asked for as generation 4 and B as 5, A's late answer finds 4
            // against 5 and must not overwrite B.
            if (generation != m_loadGeneration)
                return; // another picture was asked for since
            if (img.isNull())
                KX_Bitmap_Placeholder(m_bitmap, bild, transparent);
            else
                m_bitmap = img;
            m_pending = false;
            // m_imageSize still holds the header's size here. A placeholder usually differs from
            // it and needs a new layout; a picture of the expected size needs only a repaint.
            const bool resized = m_bitmap.size() != m_imageSize;
            m_imageSize = m_bitmap.size();
            if (resized)
                KQ_SetNeedResize();
            update();
        });
    m_pending = state == KXImageLoad::Pending;
    if (m_pending) {
        // The previous picture goes at once, so paintEvent draws none until done delivers the new
        // one.
        m_bitmap = QImage();
        m_imageSize = size;
    } else {
        m_imageSize = m_bitmap.size();
    }
    // An empty name loads as opaque white; this flag keeps that white from being painted.
    m_imageVisible = !bild.isEmpty();
    update();
}

void CKQBild::KQ_ApplyChanges()
{
    if (KX_ApplyUnchanged(*this, m_applyStamp, FKQBild->Changed()))
        return;
    CKQCtrl_Base::KQ_ApplyChanges();
    // Taken after the base pass, so the stamp describes a completed one.
    KX_ApplyStampTake(*this, m_applyStamp);
}

qreal CKQBild::KQ_DoResize()
{
    qreal h = 16;
    if (!FKQBild->Bild().isEmpty() && !FSingleLine) {
        const qreal limit = FKQBase.ResizeHoehe;
        if (m_imageSize.width() <= 0) {
            // A picture without width has no proportion: the height limit (or 16) applies.
            h = limit > 0 ? limit : 16;
        } else {
            // A 200 x 100 picture in an inner width of 150 gives 150 * 100 / 200 = 75; a height
            // limit of 50 cuts that to 50.
            const qreal w = qMin<qreal>(KX_Ctrl_InnerWidth(this, FKQBase.ResizeBreite), m_imageSize.width());
            h = w * m_imageSize.height() / m_imageSize.width();
            if (limit > 0)
                h = qMin(h, limit);
        }
    }
    return h;
}

QRectF CKQBild::ImageRect() const
{
    const QRectF area = KQ_LogicalRect().marginsRemoved(KQ_Padding());
    if (m_imageSize.isEmpty() || area.isEmpty())
        return {};
    // A 400 x 200 picture in a 100 x 100 area becomes 100 x 50, centred with 25 free above and
    // below.
    QSizeF size = m_imageSize;
    if (size.width() > area.width() || size.height() > area.height())
        size.scale(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void CKQBild::paintEvent(QPaintEvent *event)
{
    CKQCtrl_Base::paintEvent(event);
    if (!m_imageVisible || m_bitmap.isNull())
        return;
    QPainter painter(this);
    KQ_ScalePainter(painter);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_interpolation);
    painter.drawImage(ImageRect(), m_bitmap);
}

CKQIcon::CKQIcon(QWidget *AOwner)
    : CKQBild(AOwner)
{
    SetInterpolation(false);
    // Makes CKQBild::KQ_DoResize answer 16 whatever the picture's proportions.
    FSingleLine = true;
    FKQBild->setTransparent(true);
}

void CKQIcon::KQ_PreResize()
{
    FKQBase.ResizeBreite = 32;
    FKQBase.ResizeHoehe = 32;
}
