// Entry of the tests that need the program's own application object: events reach its delivery as in
// the program.
#include "foundation/resources_init.h"
#include "shell/vorlak_application.h"

#include <gmock/gmock.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    ::testing::InitGoogleMock(&argc, argv);
    VorlakApplication app(argc, argv);
    kqInitResources();
    return RUN_ALL_TESTS();
}
