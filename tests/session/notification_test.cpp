// The notification facade: the main form's badge always takes the count, the backend's badge display
// or removal follows the count, and the auto-login answer is the bare separator.
#include "session/notification.h"

#include "foundation/main_hooks.h"

#include <QStringList>

#include <gtest/gtest.h>

class SessionNotification : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KQMain_Hooks() = {};
        KQMain_Hooks().notifBadge = [this](const QString &b) { badges << b; };
        KQNotification_Backend() = {};
        KQNotification_Backend().showBadge = [this] { calls << QStringLiteral("show"); };
        KQNotification_Backend().removeBadge = [this] { calls << QStringLiteral("remove"); };
        KQNotification_Backend().setService = [this](const QString &a, const QString &b) {
            calls << QStringLiteral("service:") + a + QLatin1Char(',') + b;
        };
    }
    void TearDown() override
    {
        KQNotification_Backend() = {};
        KQMain_Hooks() = {};
    }
    QStringList badges;
    QStringList calls;
};

TEST_F(SessionNotification, PushSetsTheBadgeAndPicksTheBackendCall)
{
    const struct
    {
        const char *count;
        const char *call;
    } rows[] = {{"3", "show"}, {"0", "remove"}, {"viele", "remove"}, {"", "remove"}, {"-2", "show"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.count);
        badges.clear();
        calls.clear();
        KQNotification_Push(QString::fromLatin1(row.count));
        EXPECT_EQ(badges, QStringList{QString::fromLatin1(row.count)});
        EXPECT_EQ(calls, QStringList{QString::fromLatin1(row.call)});
    }
}

TEST_F(SessionNotification, ServiceParametersGoToTheBackend)
{
    KQNotification_SetService(QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("service:a,b")});
}

TEST_F(SessionNotification, EmptyBackendStaysSilent)
{
    KQNotification_Backend() = {};
    KQNotification_Init();
    KQNotification_Push(QStringLiteral("5"));
    KQNotification_SetService(QStringLiteral("x"), QStringLiteral("y"));
    KQNotification_Done();
    EXPECT_EQ(badges, QStringList{QStringLiteral("5")});
}

TEST_F(SessionNotification, AutoLoginAnswerIsOneSeparator)
{
    EXPECT_EQ(AutoLoginAnswer(), QString(QChar(0x8A)));
}
