// The jump history: the program's always-on call trace. Per thread a stack of open routines and a
// short history, plus one global history; read only when a crash report is written.
#pragma once

#include <QString>
#include <QStringList>

class QObject;
class IKQTask;

void KQJumpH_Enter(const QString &name, bool noHistory = false);
void KQJumpH_Leave(const QString &name, bool noHistory = false);
void KQJumpH_Note(const QString &text);
void KQJumpH_NoteObj(const QString &label, const void *obj);
void KQJumpH_NoteTask(const QString &label, const IKQTask *task);
QString KQJumpH_Dump(const QString &id, bool withStack, bool withHistory);
void KQJumpH_ActiveThreadIDs(QStringList &list);
QString KQJumpH_DumpAll();
// The calling thread's current depth (0 at its base).
int KQJumpH_Depth();
// The number of threads whose stacks are kept: the living threads that traced (and the main thread).
int KQJumpH_StackCount();
// Clears every history, every stack above its base and the jump counter (tests only).
void KQJumpH_Reset();

// Brackets a traced body. While an exception unwinds through it the level stays open, so a crash
// report still names the routine that failed; the next leave of a routine below closes it.
class KQJumpGuard
{
public:
    explicit KQJumpGuard(QString name, bool noHistory = false);
    ~KQJumpGuard();
    KQJumpGuard(const KQJumpGuard &) = delete;
    KQJumpGuard &operator=(const KQJumpGuard &) = delete;

private:
    QString m_name;
    bool m_noHistory;
    int m_uncaught;
};

#define KQ_TRACE_CONCAT2(a, b) a##b
#define KQ_TRACE_CONCAT(a, b) KQ_TRACE_CONCAT2(a, b)
// Usage: KQ_TRACE("CKQDebug.Debug_Start");
#define KQ_TRACE(name) KQJumpGuard KQ_TRACE_CONCAT(kqTraceGuard_, __LINE__)(QStringLiteral(name))
