// Program entry of the vorlak client: the application object, the single main form and the event loop.
#include "foundation/allocator.h"
#include "foundation/error_handler.h"
#include "foundation/resources_init.h"
#include "shell/main_form.h"
#include "shell/vorlak_application.h"

#include <memory>

int main(int argc, char **argv)
{
    KQAllocator_FixLargeBlocks();
    VorlakApplication app(argc, argv);
    kqInitResources();
    int rc = 0;
    {
        auto form = std::make_unique<TMain>();
        form->show();
        rc = app.exec();
    }
    // A start that failed on a critical error (no usable work folder, no TLS library) is no success.
    return rc == 0 && KQFehler_CriticalReported() ? TMain::kExitFailure : rc;
}
