// The notification service (a facade over a platform backend that this platform leaves empty: the only
// visible effect is the main form's badge) and the auto-login answer of the settings query.
#pragma once

#include <QString>

#include <functional>

// The platform backend. No push service exists here, so every slot stays empty; a platform with push
// notifications fills them.
struct KQNotificationBackend
{
    std::function<void()> init;
    std::function<void()> showBadge;
    std::function<void(const QString &p1, const QString &p2)> setService;
    std::function<void()> removeBadge;
    std::function<void()> done;
};
KQNotificationBackend &KQNotification_Backend();

void KQNotification_Init();
// Shows the count as the main form's badge, then the backend's badge display (a count other than 0)
// or its removal (0 or no number).
void KQNotification_Push(const QString &count);
void KQNotification_SetService(const QString &p1, const QString &p2);
void KQNotification_Done();

// Stored login data for an automatic login: two parts joined by 0x8A; this platform stores none.
QString AutoLoginAnswer();
