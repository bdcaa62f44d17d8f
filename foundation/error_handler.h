// Exception logging and the central error handler: the project's exception base class, logging of an
// exception with its inner exceptions, the handler that writes a crash report and ends the session
// through the main form, and the conversion of error markup into language texts.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The project's exception base. Inner exceptions use the standard nesting: throw a new exception with
//   std::throw_with_nested(EKQ_Exception("outer text"));
// inside a catch block; KQDebug_ExceptionText and KQLogException walk the chain.
// className() names the exception in logs ("EKQ_Exception" unless a subclass or the constructor says
// otherwise).
class EKQ_Exception : public std::exception
{
public:
    explicit EKQ_Exception(const QString &message,
                           const QString &className = QStringLiteral("EKQ_Exception"));
    const char *what() const noexcept override;
    QString message() const { return m_message; }
    virtual QString className() const { return m_className; }

private:
    QString m_message;
    QString m_className;
    QByteArray m_what;
};

// Class name and message of any exception as logs show them.
QString KQException_ClassName(const std::exception &e);
QString KQException_Message(const std::exception &e);

// Logs an exception under "EXCEPTION" (when category and "EXCEPTION" are on) and, with report, hands
// it with its inner exceptions to KQFehlerbehandlung. Nothing while the program is ending. Never throws.
void KQLogException(const QString &category, const QString &source, const std::exception &e, bool report);
// The same for a caught exception of any type (catch (...) { KQLogException(c, s, std::current_exception(),
// true); }).
void KQLogException(const QString &category, const QString &source, const std::exception_ptr &e, bool report);

// The central error handler: jump-history note, crash report "appcrash_<time stamp>.txt", and the
// session end through KQMain_Hooks().errorReport. Nothing while the program is ending. Never throws.
void KQFehlerbehandlung(const QString &source, const QString &title, const QString &text);
// True for the sources whose errors tell the user to restart the program.
bool KQFehler_IsCritical(const QString &source);
// Whether a critical error has been reported in this run; the program then ends with a failure status.
bool KQFehler_CriticalReported();

// Replaces "<Error:CODE#subject>" and "<Wert:name#value>" elements with language texts, each followed
// by U+008A. Always terminates; an element without its ">" stops the conversion of its kind.
void KQError_ToText(QString &text);
