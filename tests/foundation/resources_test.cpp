/*
 * Checks that a file built into the Qt resources is found.
 */
#include <QFile>
#include <gtest/gtest.h>

TEST(FoundationResources, BuiltInResourcesAreRegistered)
{
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/README.txt")));
}
