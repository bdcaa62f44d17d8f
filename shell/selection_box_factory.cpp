#include "shell/selection_box_factory.h"

#include "shell/selection_box.h"

#include "foundation/jump_history.h"
#include "foundation/tasks.h"

#include <QCoreApplication>

#include <atomic>

namespace {

// The box widget is shared by the adapter and the task that waits for its answer: the task may still be
// polling when the list frees the adapter, so the widget goes away with the last holder, on the main thread.
std::shared_ptr<CKQAuswahlBox> shareBox(CKQAuswahlBox *box)
{
    QPointer<CKQAuswahlBox> guard(box);
    return std::shared_ptr<CKQAuswahlBox>(box, [guard](CKQAuswahlBox *) {
        KQTask_QueueToMain(QStringLiteral("CKQAuswahlBoxAdapter.Free"), [guard] {
            if (guard) {
                guard->hide();
                guard->deleteLater();
            }
        });
    });
}

// The answer callback of one showing: whoever answers first (the task or a release) answers.
struct Pending
{
    std::function<void(const QString &answer)> answer;
    std::atomic<bool> given{false};
    void give(const QString &antwort)
    {
        if (given.exchange(true))
            return;
        if (answer)
            answer(antwort);
    }
};

class CKQAuswahlBoxAdapter final : public IKQAuswahlBox
{
public:
    explicit CKQAuswahlBoxAdapter(CKQAuswahlBox *box)
        : m_box(shareBox(box))
        , m_guard(box)
    {}

    ~CKQAuswahlBoxAdapter() override
    {
        // Normally released already; an adapter dropped without it must not leave a task waiting.
        if (m_task && !m_task->IsFinished()) {
            if (m_guard)
                m_guard->SetBoxAntwort(QStringLiteral("!RELEASE!"));
            m_task->SetEndFlag();
        }
    }

    CKQAuswahl *AuswahlListe() const override { return m_guard ? m_guard->AuswahlListe() : nullptr; }

    void ShowBox(std::function<void(const QString &answer)> answer) override
    {
        KQ_TRACE("CKQAuswahlBoxAdapter.ShowBox");
        if (!m_guard) {
            if (answer)
                answer(QStringLiteral("!RELEASE!"));
            return;
        }
        // A box still waiting from an earlier click ends first (it answers "!RELEASE!").
        if (m_task) {
            m_task->SetEndFlag();
            KQTask_Beenden(m_task, 10);
        }
        if (std::shared_ptr<Pending> old = m_pending)
            KQTask_QueueToMain(QStringLiteral("CKQAuswahlBoxAdapter.ShowBox|Ende"),
                               [old] { old->give(QStringLiteral("!RELEASE!")); });
        std::shared_ptr<CKQAuswahlBox> box = m_box;
        auto pending = std::make_shared<Pending>();
        pending->answer = std::move(answer);
        m_pending = pending;
        m_task = KQTask_NeuerTask(QStringLiteral("CKQAuswahl.QueryButtonClick"), [box, pending] {
            const QString antwort = box->WarteAufBoxAntwort_Async();
            box->DeleteBox();
            KQTask_SyncToMain(QStringLiteral("CKQAuswahl.QueryButtonClick|Antwort"),
                              [pending, antwort] { pending->give(antwort); });
        });
    }

    void ForceResizeCalc() override
    {
        if (!m_guard)
            return;
        m_guard->SetForceResizeCalc();
        if (m_guard->BoxIsShown())
            m_guard->KQ_Resize(-1, -1);
    }

    void ReleaseBox() override
    {
        KQ_TRACE("CKQAuswahlBoxAdapter.ReleaseBox");
        if (m_guard) {
            m_guard->SetBoxAntwort(QStringLiteral("!RELEASE!"));
            if (m_guard->BoxIsShown())
                m_guard->DeleteBox();
        }
        // The waiting task gives up; a task that never got to run must not leave the caller without its
        // answer, so the release is answered from here (once, from the event loop).
        if (m_task)
            m_task->SetEndFlag();
        if (std::shared_ptr<Pending> pending = m_pending)
            KQTask_QueueToMain(QStringLiteral("CKQAuswahlBoxAdapter.ReleaseBox"),
                               [pending] { pending->give(QStringLiteral("!RELEASE!")); });
    }

    CKQAuswahlBox *box() const { return m_guard; }

private:
    std::shared_ptr<CKQAuswahlBox> m_box;
    QPointer<CKQAuswahlBox> m_guard;
    IKQTaskPtr m_task;
    std::shared_ptr<Pending> m_pending;
};

} // namespace

std::unique_ptr<IKQAuswahlBox> KQAuswahlBox_Create(CKQAuswahl *owner, const RKQAuswahlBoxRequest &request)
{
    KQ_TRACE("KQAuswahlBox_Create");
    Q_UNUSED(owner);
    auto *box = new CKQAuswahlBox(request.Titel, request.Daten, request.Wert, request.Suche, QString());
    if (request.SnapTo)
        box->SetSnapToCtrl(request.SnapTo.data());
    return std::make_unique<CKQAuswahlBoxAdapter>(box);
}

void KQAuswahlBox_InstallFactory()
{
    KQAuswahl_SetBoxFactory(&KQAuswahlBox_Create);
}

CKQAuswahlBox *KQAuswahlBox_BoxOf(IKQAuswahlBox *adapter)
{
    auto *a = dynamic_cast<CKQAuswahlBoxAdapter *>(adapter);
    return a ? a->box() : nullptr;
}
