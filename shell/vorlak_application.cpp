// The application object's guarded event delivery.
#include "shell/vorlak_application.h"

#include "foundation/error_handler.h"
#include "foundation/tasks.h"

#include <QPointer>

#include <cstdio>
#include <cxxabi.h>

namespace {

VorlakApplication::ExceptionEvent &exceptionEvent()
{
    static VorlakApplication::ExceptionEvent handler;
    return handler;
}

QString exceptionText(const std::exception_ptr &e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return KQException_ClassName(ex) + QStringLiteral(": ") + KQException_Message(ex);
    } catch (...) {
    }
    return QStringLiteral("Unbekannte Ausnahme");
}

} // namespace

VorlakApplication::VorlakApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{}

bool VorlakApplication::notify(QObject *receiver, QEvent *event)
{
    std::exception_ptr escaped;
    try {
        return QApplication::notify(receiver, event);
    } catch (abi::__forced_unwind &) {
        // Thread cancellation must go on unwinding.
        throw;
    } catch (...) {
        escaped = std::current_exception();
    }
    // Handled outside the catch: the handler may show a message and wait for the user.
    handleException(receiver, escaped);
    return false;
}

void VorlakApplication::setExceptionEvent(ExceptionEvent handler)
{
    exceptionEvent() = std::move(handler);
}

void VorlakApplication::handleException(QObject *sender, const std::exception_ptr &e)
{
    if (!e)
        return;
    if (!KQTask_IsMainThread()) {
        QPointer<QObject> guard(sender);
        KQTask_QueueToMain(QStringLiteral("VorlakApplication.notify"),
                           [guard, e] { handleException(guard.data(), e); });
        return;
    }
    if (const ExceptionEvent handler = exceptionEvent()) {
        handler(sender, e);
        return;
    }
    std::fprintf(stderr, "vorlak: Unbehandelte Ausnahme: %s\n", exceptionText(e).toLocal8Bit().constData());
}
