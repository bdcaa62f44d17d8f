// Image and icon: visibility, proportional height, the resources-folder lookup order, the icon size.
#include "controls/gui_helpers.h"
#include "controls/image_ctrl.h"
#include "controls/style_store.h"
#include "foundation/work_folder.h"
#include "tests/controls/ctrl_test_print.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// Each test gets its own resources folder in a temporary home and the standard style. A test
// writes pictures there, names one through setBild, and then KQ_Resize or KQ_ApplyChanges makes
// the control load it.
class ControlsBild : public TempHomeTest
{
protected:
    void SetUp() override
    {
        // Resetting comes first, since a later reset would drop the height hook set next.
        KQCtrl_ResetBaseHooks();
        // The layout's height limit is 0.3 of the usable client height.
        KQCtrl_BaseHooks().usableClientHeight = [] { return qreal(1000); };
        KQFile_ResetFolders();
        res = m_home.path() + "/work/Resources/";
        // Creates the parent folders too; QImage::save makes no directories itself.
        QDir().mkpath(res + "IMAGES/ICONS");
        KQFile_SetFolder(KQFolder::Work, m_home.path() + "/work/");
        KQFile_SetResourcesDir(res);
        LoadStyle("STANDARD");
    }
    void TearDown() override
    {
        KQFile_ResetFolders();
        KQCtrl_ResetBaseHooks();
    }
    // The explicit format lets a file without an extension, such as LOGO, be saved. A failed
    // ASSERT leaves only this helper, so the calling test runs on, marked as failed.
    static void writeImage(const QString &path, int w, int h, QColor color)
    {
        QImage img(w, h, QImage::Format_ARGB32);
        img.fill(color);
        ASSERT_TRUE(img.save(path, "PNG"));
    }

    QString res;
    // Parent of the controls. They are locals of the test body and so are destroyed before it,
    // which keeps it from deleting them.
    QWidget top;
};

} // namespace

TEST_F(ControlsBild, EmptyNameHidesImageAndIs16High)
{
    CKQBild b(&top);
    b.KQ_ApplyChanges();
    EXPECT_FALSE(b.ImageVisible());
    EXPECT_EQ(b.KQ_Resize(200, -1), 16);
}

TEST_F(ControlsBild, ProportionalHeightNeverEnlarged)
{
    writeImage(res + "breit.png", 100, 50, Qt::red);
    struct Case
    {
        qreal width;
        qreal height;
    };
    // For the 100x50 picture, width 400 keeps height 50, while width 50 halves it to 25. The
    // layout's limit of 300 (0.3 * 1000) stays out of play.
    const Case cases[] = {{400, 50}, {100, 50}, {50, 25}};
    for (const Case &c : cases) {
        CKQBild b(&top);
        b.KQ_Bild()->setBild("breit.png");
        EXPECT_EQ(b.KQ_Resize(c.width, -1), c.height) << c.width;
        EXPECT_TRUE(b.ImageVisible());
        // Only the layout scales; the bitmap keeps the file's size.
        EXPECT_EQ(b.Bitmap().size(), QSize(100, 50));
    }
    CKQBild single(&top);
    single.SetSingleLine(true);
    single.KQ_Bild()->setBild("breit.png");
    EXPECT_EQ(single.KQ_Resize(400, -1), 16);

    // A caller's height limit caps the proportional height.
    CKQBild capped(&top);
    capped.KQ_Bild()->setBild("breit.png");
    EXPECT_EQ(capped.KQ_Resize(100, 20), 20);
}

TEST_F(ControlsBild, IconsSubfolderWinsOverResourcesFolder)
{
    // Both files match the name LOGO, so their different sizes tell which one was loaded.
    writeImage(res + "IMAGES/ICONS/LOGO.PNG", 10, 10, Qt::green);
    writeImage(res + "LOGO", 20, 20, Qt::blue);
    CKQBild b(&top);
    b.KQ_Bild()->setBild("LOGO");
    b.KQ_ApplyChanges();
    EXPECT_EQ(b.Bitmap().size(), QSize(10, 10));
    EXPECT_EQ(b.Bitmap().pixelColor(5, 5), QColor(Qt::green));
}

TEST_F(ControlsBild, UnknownNameShowsPlaceholder)
{
    CKQBild b(&top);
    b.KQ_Bild()->setBild("GIBT_ES_NICHT");
    b.KQ_ApplyChanges();
    EXPECT_TRUE(b.ImageVisible());
    QImage placeholder;
    LoadBitmapByName(placeholder, "IW_GORVEL", false);
    EXPECT_EQ(b.Bitmap(), placeholder);
}

TEST_F(ControlsBild, IconIsLaidOut32WideAndTransparent)
{
    CKQIcon icon(&top);
    EXPECT_TRUE(icon.SingleLine());
    EXPECT_TRUE(icon.KQ_Bild()->Transparent());
    EXPECT_FALSE(icon.Interpolation());
    icon.KQ_Bild()->setBild("IW_KQ_NAVI_TOP_64");
    icon.KQ_Resize(500, -1);
    EXPECT_EQ(icon.width(), 32);
    // The 64x64 picture is kept whole and only its drawn rectangle shrinks to the 32 wide control.
    EXPECT_EQ(icon.Bitmap().size(), QSize(64, 64));
    EXPECT_LE(icon.ImageRect().width(), 32);
}
