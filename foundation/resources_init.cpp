#include "foundation/resources_init.h"

#include <QtCore/qglobal.h>

#include <mutex>

static void initOnce()
{
    Q_INIT_RESOURCE(resources);
}

void kqInitResources()
{
    static std::once_flag once;
    std::call_once(once, initOnce);
}
