// The closed selection list (its query button) looks like a control to press in both built-in styles:
// the button style with a frame, room around its text and plain (not bold) text; the open list keeps
// its own look.
#include "controls/button_ctrl.h"
#include "controls/selection_list.h"
#include "controls/style_store.h"
#include "controls/text_ctrl.h"
#include "foundation/work_folder.h"
#include "tests/support/temp_home.h"

#include <QWidget>

#include <gtest/gtest.h>

using ControlsSelectionLook = TempHomeTest;

TEST_F(ControlsSelectionLook, TheClosedListIsAFramedButtonWithRoomAroundItsText)
{
    KQFile_SetResourcesDir(QString());
    for (const char *style : {"classic", "modern"}) {
        SCOPED_TRACE(style);
        ASSERT_TRUE(LoadStyle(QString::fromLatin1(style)));
        QWidget window;
        window.resize(400, 300);
        auto *a = new CKQAuswahl(&window);
        a->setObjectName(QStringLiteral("W_A"));
        a->KQ_SetAuswahlAnzeige(QStringLiteral("QUERY"));
        a->KQ_SetData(QStringLiteral("Rot") + QChar(0x9B) + QStringLiteral("Grün") + QChar(0x9B));
        a->KQ_SetValue(QStringLiteral("Grün"));
        a->KQ_ApplyChanges();
        const qreal h = a->KQ_Resize(300, -1);
        CKQButton *bt = a->QueryButton();
        ASSERT_FALSE(bt->isHidden());
        EXPECT_EQ(bt->FKQBase.StyleName, QStringLiteral("Query_Button"));
        // A caption line alone would be about 17 px high: the button has room around it.
        const int line = bt->fontMetrics().height();
        EXPECT_GE(h, line + 10) << "height " << h << ", line " << line;
        EXPECT_GE(bt->height(), line + 10);
        const QString dir = qEnvironmentVariable("VORLAK_SHOTS");
        if (!dir.isEmpty())
            window.grab().save(dir + QStringLiteral("/closed_list_") + QLatin1String(style)
                               + QStringLiteral(".png"));
    }
}
