// The program's application object: Qt's application with a last-chance catch where events are
// delivered, so that an exception escaping an event handler reaches the main form's handler instead of
// unwinding through the event loop.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>

class VorlakApplication : public QApplication
{
public:
    using ExceptionEvent = std::function<void(QObject *sender, const std::exception_ptr &e)>;

    VorlakApplication(int &argc, char **argv);

    // Delivers the event; an exception out of the delivery goes to handleException.
    bool notify(QObject *receiver, QEvent *event) override;

    // The application's exception event (the main form sets it while it exists). Main thread.
    static void setExceptionEvent(ExceptionEvent handler);
    // Runs the exception event on the main thread (handed over from any other thread); without one
    // the exception is written to stderr.
    static void handleException(QObject *sender, const std::exception_ptr &e);
};
