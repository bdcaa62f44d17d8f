// Test entry: an offscreen QApplication on the main thread (hand-offs need its event loop),
// the built-in resources, then GoogleTest.
#include "foundation/resources_init.h"

#include <QApplication>
#include <gmock/gmock.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    ::testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    kqInitResources();
    return RUN_ALL_TESTS();
}
