#include "session/notification.h"

#include "foundation/jump_history.h"
#include "foundation/main_hooks.h"

namespace {
void call(const std::function<void()> &slot)
{
    if (slot)
        slot();
}
} // namespace

KQNotificationBackend &KQNotification_Backend()
{
    static KQNotificationBackend backend;
    return backend;
}

void KQNotification_Init()
{
    KQ_TRACE("KQNotification_Init");
    call(KQNotification_Backend().init);
}

void KQNotification_Push(const QString &count)
{
    KQ_TRACE("KQNotification_Push");
    KQMain_SetNotificationBadge(count);
    bool ok = false;
    const int n = count.trimmed().toInt(&ok);
    if (ok && n != 0)
        call(KQNotification_Backend().showBadge);
    else
        call(KQNotification_Backend().removeBadge);
}

void KQNotification_SetService(const QString &p1, const QString &p2)
{
    KQ_TRACE("KQNotification_SetService");
    if (const auto &slot = KQNotification_Backend().setService)
        slot(p1, p2);
}

void KQNotification_Done()
{
    KQ_TRACE("KQNotification_Done");
    call(KQNotification_Backend().done);
}

QString AutoLoginAnswer()
{
    const QString user;
    const QString password;
    return user + QChar(0x8A) + password;
}
