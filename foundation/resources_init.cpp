#include "foundation/resources_init.h"

#include <QtCore/qglobal.h>

static bool initOnce()
{
    Q_INIT_RESOURCE(resources);
    return true;
}

void kqInitResources()
{
    // A local static rather than std::call_once, whose body the thread sanitizer's run leaves unchecked.
    static const bool initialised = initOnce();
    (void)initialised;
}
