// Decoded pictures are shared per file, decoded off the main thread when large, and bounded in total.
#include "controls/gui_helpers.h"
#include "controls/image_cache.h"
#include "controls/image_ctrl.h"
#include "controls/style_store.h"
#include "foundation/work_folder.h"
#include "tests/support/pump.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class ControlsImageCache : public TempHomeTest
{
protected:
    void SetUp() override
    {
        KQCtrl_ResetBaseHooks();
        KQCtrl_BaseHooks().usableClientHeight = [] { return qreal(100000); };
        KQFile_ResetFolders();
        work = m_home.path() + "/work/";
        QDir().mkpath(work + "Resources");
        KQFile_SetFolder(KQFolder::Work, work);
        KQFile_SetResourcesDir(work + "Resources/");
        LoadStyle("STANDARD");
        KXImageCache_Trim();
    }
    void TearDown() override
    {
        KXImageCache_Trim();
        KQFile_ResetFolders();
        KQCtrl_ResetBaseHooks();
    }
    QString writeImage(const QString &name, int w, int h, QColor color, const char *format = "PNG")
    {
        QImage img(w, h, format == QByteArray("PNG") ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        img.fill(color);
        const QString path = work + name;
        EXPECT_TRUE(img.save(path, format, 10));
        return path;
    }

    QString work;
    QWidget top;
};

} // namespace

// A few dozen controls naming one large picture: laid out at once from the file's header, decoded once
// off the main thread, all showing the same pixels.
TEST_F(ControlsImageCache, ControlsNamingOneLargePictureShareOneDecode)
{
    const int w = 1600, h = 1200;
    static_assert(qint64(1600) * 1200 * 4 > KX_IMAGE_SYNC_MAX_BYTES);
    writeImage("gross.png", w, h, Qt::darkGreen);
    const int decodesBefore = KXImageCache_DecodeCount();
    const qint64 bytesBefore = KXImageCache_Bytes();

    std::vector<std::unique_ptr<CKQBild>> controls;
    for (int i = 0; i < 40; ++i) {
        auto b = std::make_unique<CKQBild>(&top);
        b->KQ_Bild()->setBild(work + "gross.png");
        b->KQ_ApplyChanges();
        controls.push_back(std::move(b));
    }
    // Nothing was decoded on the main thread: every control waits, yet knows the size for its layout.
    for (const auto &b : controls) {
        EXPECT_TRUE(b->ImageVisible());
        EXPECT_EQ(b->ImageSize(), QSize(w, h));
        EXPECT_EQ(b->KQ_Resize(400, -1), 300);
    }
    EXPECT_TRUE(controls.front()->DecodePending());
    ASSERT_TRUE(KQTest_PumpUntil([&] {
        for (const auto &b : controls)
            if (b->DecodePending())
                return false;
        return true;
    }));
    EXPECT_EQ(KXImageCache_DecodeCount() - decodesBefore, 1);
    const uchar *pixels = controls.front()->Bitmap().constBits();
    for (const auto &b : controls) {
        ASSERT_EQ(b->Bitmap().size(), QSize(w, h));
        EXPECT_EQ(b->Bitmap().constBits(), pixels);
    }
    EXPECT_EQ(controls.back()->Bitmap().pixel(10, 10), QColor(Qt::darkGreen).rgba());
    EXPECT_EQ(KXImageCache_Bytes() - bytesBefore, qint64(w) * h * 4);

    // Another control later finds the picture at hand.
    CKQBild late(&top);
    late.KQ_Bild()->setBild(work + "gross.png");
    late.KQ_ApplyChanges();
    EXPECT_FALSE(late.DecodePending());
    EXPECT_EQ(late.Bitmap().constBits(), pixels);
    EXPECT_EQ(KXImageCache_DecodeCount() - decodesBefore, 1);
}

// Small pictures are decoded at once, shared too; a changed file is another picture.
TEST_F(ControlsImageCache, SmallPicturesAreSharedAndAChangedFileIsDecodedAnew)
{
    writeImage("klein.png", 40, 20, Qt::red);
    const int before = KXImageCache_DecodeCount();
    QImage a, b, transparent;
    LoadBitmapByName(a, "klein.png", false);
    LoadBitmapByName(b, work + "klein.png", false);
    EXPECT_EQ(a.size(), QSize(40, 20));
    EXPECT_EQ(a.constBits(), b.constBits());
    EXPECT_EQ(KXImageCache_DecodeCount() - before, 1);
    // The transparent form is a picture of its own, also decoded once.
    LoadBitmapByName(transparent, "klein.png", true);
    EXPECT_EQ(qAlpha(transparent.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(a.pixel(0, 0)), 255);
    EXPECT_EQ(KXImageCache_DecodeCount() - before, 2);

    writeImage("klein.png", 30, 30, Qt::blue);
    QImage changed;
    LoadBitmapByName(changed, "klein.png", false);
    EXPECT_EQ(changed.size(), QSize(30, 30));
    EXPECT_EQ(KXImageCache_DecodeCount() - before, 3);
}

// The total bound: pictures held by controls up to exactly KX_IMAGE_CACHE_MAX_BYTES all fit; one more is
// refused (the placeholder shows) until a picture no one shows any more makes room.
TEST_F(ControlsImageCache, DecodedPicturesAreBoundedInTotal)
{
    const int side = 4096; // 64 MiB decoded
    const qint64 each = qint64(side) * side * 4;
    static_assert(KX_IMAGE_CACHE_MAX_BYTES % (qint64(4096) * 4096 * 4) == 0);
    const int fit = int(KX_IMAGE_CACHE_MAX_BYTES / each);
    ASSERT_EQ(KXImageCache_Bytes(), 0);
    std::vector<QImage> held;
    for (int i = 0; i <= fit; ++i)
        writeImage(QStringLiteral("b%1.jpg").arg(i), side, side, QColor(i * 40, 0, 0), "JPG");
    for (int i = 0; i < fit; ++i) {
        QImage img;
        ASSERT_TRUE(KXImageCache_Load(work + QStringLiteral("b%1.jpg").arg(i), false, img)) << i;
        held.push_back(img);
    }
    EXPECT_EQ(KXImageCache_Bytes(), KX_IMAGE_CACHE_MAX_BYTES);

    // One past the bound: refused; by name it shows the placeholder.
    const QString past = work + QStringLiteral("b%1.jpg").arg(fit);
    QImage img;
    EXPECT_FALSE(KXImageCache_Load(past, false, img));
    LoadBitmapByName(img, past, false);
    EXPECT_EQ(img.size(), QSize(KX_BUILTIN_ICON_SIZE, KX_BUILTIN_ICON_SIZE));
    EXPECT_EQ(KXImageCache_Bytes(), KX_IMAGE_CACHE_MAX_BYTES);

    // A picture no control holds any more gives way.
    held.erase(held.begin());
    ASSERT_TRUE(KXImageCache_Load(past, false, img));
    EXPECT_EQ(img.size(), QSize(side, side));
    EXPECT_EQ(KXImageCache_Bytes(), KX_IMAGE_CACHE_MAX_BYTES);
    EXPECT_EQ(KXImageCache_Count(), fit);
}
