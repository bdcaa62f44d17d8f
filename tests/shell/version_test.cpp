// One version number for the program: the info line shows the version that the session reports to the
// server and the device information sends, all taken from the project's version.
#include "foundation/debug_log.h"
#include "session/device_info.h"
#include "session/wire_format.h"
#include "tests/shell/main_form_fixture.h"

#include <gtest/gtest.h>

using ShellVersion = ShellMainFormFixture;

TEST_F(ShellVersion, InfoLineSessionAndDeviceInformationCarryTheSameVersion)
{
    const QString version = QString::fromUtf16(KQ_CLIENT_VERSION);
    EXPECT_EQ(version, QStringLiteral("1.6.4.18698"));
    EXPECT_EQ(KQWire::ClientVersion, version);
    EXPECT_EQ(KQDEVINFO_CLIENT_VERSION, version);
    TMain &f = make();
    f.UpdateBottomInfo();
    EXPECT_TRUE(f.BottomInfoText().contains(QStringLiteral("vorlak ") + version + QStringLiteral(" (")))
        << f.BottomInfoText().toStdString();
}
