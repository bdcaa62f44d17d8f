// Boxes with long texts: a standing box lays nothing out again and repaints nothing while nothing changes
// (no part of it keeps a layout mark that would ask for the next pass at its next paint), and a message
// with a million characters shows its head and tail while its text field keeps the whole text.
#include "box_test_support.h"

#include "shell/input_box.h"
#include "shell/message_box.h"
#include "shell/selection_box.h"
#include "shell/status_box.h"

#include "controls/text_ctrl.h"

#include <QPointer>

namespace {

QString longText(qsizetype n)
{
    QString s;
    s.reserve(n + 16);
    for (int i = 0; s.size() < n; ++i)
        s += QStringLiteral("Wort%1 ").arg(i);
    s.truncate(n);
    return s;
}

// Counts the paints of the watched widgets.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct BoxKind
{
    const char *name;
    std::function<CKQBox *()> show;
    // Something in it moves and repaints what lies over it: the status box's activity indicator, the
    // input box's caret under the character counter.
    bool animated = false;
};

class ShellBoxTextLayout : public ShellBoxFixture
{
protected:
    void TearDown() override
    {
        for (const QPointer<CKQBox> &b : boxes)
            if (b) {
                b->DeleteBox();
                delete b.data();
            }
        ShellBoxFixture::TearDown();
    }
    template <typename T> T *keep(T *box)
    {
        boxes.push_back(box);
        return box;
    }
    static int layoutPasses(CKQBox *box)
    {
        int n = 0;
        for (const CKQText *t : box->findChildren<CKQText *>())
            n += t->GetLabelCtrl()->LayoutPasses();
        return n;
    }
    // The visible controls of the box that still ask for a layout pass.
    static QStringList marked(CKQBox *box)
    {
        QStringList names;
        QList<CKQCtrl_Base *> ctrls = box->findChildren<CKQCtrl_Base *>();
        ctrls.prepend(box);
        for (const CKQCtrl_Base *c : ctrls)
            if (c->isVisible() && c->FKQBase.State.contains(tkqbs_needResize))
                names << QString::fromLatin1(c->metaObject()->className()) + " " + c->objectName();
        return names;
    }
    std::vector<QPointer<CKQBox>> boxes;
};

} // namespace

TEST_F(ShellBoxTextLayout, AStandingBoxLaysNothingOutAndPaintsNothingAgain)
{
    const QString huge = longText(1000000);
    const BoxKind kinds[] = {
        {"message",
         [&] {
             auto *b = keep(new CKQMessageBox("Titel", "Kurz", "OK", 0, "I"));
             b->ShowBox();
             return b;
         }},
        {"message with a million characters",
         [&] {
             auto *b = keep(new CKQMessageBox("Titel", huge, "YESNO", 1, "?"));
             b->ShowBox();
             return b;
         }},
        {"input",
         [&] {
             auto *b = keep(new CKQEingabeBox("Titel", "Bitte eingeben", "", "", "Name"));
             b->ShowBox();
             return b;
         },
         true},
        {"selection",
         [&] {
             auto *b = keep(
                 new CKQAuswahlBox("Wahl", QString("a") + QChar(0x9B) + "b" + QChar(0x9B), "", "", ""));
             b->ShowBox();
             return b;
         }},
        {"status",
         [&] {
             auto *b = keep(new CKQStatusBox(host.get()));
             b->SetStatus("Verbinde ...", "Abbruch");
             return b;
         },
         true},
    };
    for (const BoxKind &k : kinds) {
        SCOPED_TRACE(k.name);
        CKQBox *box = k.show();
        ASSERT_TRUE(box->isVisible());
        KQTest_PumpFor(300); // the box's first delayed layout and paints
        EXPECT_TRUE(marked(box).isEmpty()) << marked(box).join(", ").toStdString();

        PaintCounter counter;
        QList<CKQText *> texts = box->findChildren<CKQText *>();
        for (CKQText *t : texts)
            t->installEventFilter(&counter);
        const int passes = layoutPasses(box);
        KQTest_PumpFor(500);
        EXPECT_EQ(layoutPasses(box), passes);
        if (!k.animated) {
            EXPECT_EQ(counter.paints, 0);
        }
        for (CKQText *t : texts)
            t->removeEventFilter(&counter);

        box->DeleteBox();
        KQTest_PumpFor(50);
    }
}

TEST_F(ShellBoxTextLayout, AMillionCharacterMessageShowsItsHeadAndTailAndAnswersOk)
{
    const QString huge = longText(1000000);
    auto a = ask([huge] { return KQBox_Meldung("Lang", huge, "OK", 0, "I"); });
    auto *box = waitForBox<CKQMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->MessageObj()->KQ_Text()->Text(), huge);
    const QString shown = box->MessageObj()->TextPart()->GetLabelCtrl()->Text();
    EXPECT_EQ(shown,
              huge.left(KX_TEXT_SHOWN_HEAD) + QStringLiteral(" \u2026 ") + huge.right(KX_TEXT_SHOWN_TAIL));
    EXPECT_TRUE(box->MessageObj()->Scrolling());
    EXPECT_LE(box->height(), host->height());
    CKQButton *ok = box->Slot(2).Button;
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton, {}, QPoint(ok->width() / 2, ok->height() / 2));
    ASSERT_TRUE(waitDone(a));
    EXPECT_EQ(*a.answer, QStringLiteral("OK"));
}
