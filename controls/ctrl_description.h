// An object description from the server (window name, type keyword, object name, then the type's own
// fields) as a small value that answers a clear error for a missing field instead of reading past the
// end. Controls read their fields through it; the object controller runs a creation through
// KQCtrl_RunGuarded so that a short or malformed description becomes a "FEHLER:" result, not a crash.
#pragma once

#include "foundation/error_handler.h"

#include <QString>
#include <QStringList>

#include <functional>

class EKQCtrl_Description : public EKQ_Exception
{
public:
    explicit EKQCtrl_Description(const QString &message)
        : EKQ_Exception(message, QStringLiteral("EKQCtrl_Description"))
    {}
};

class CKQCtrl_Description
{
public:
    CKQCtrl_Description() = default;
    explicit CKQCtrl_Description(const QStringList &fields)
        : m_fields(fields)
    {}
    // Splits a list text at its own last character.
    static CKQCtrl_Description FromText(const QString &text);

    int Count() const { return int(m_fields.size()); }
    const QStringList &Fields() const { return m_fields; }
    // Field i; throws EKQCtrl_Description when the description has no such field.
    QString Field(int i) const;
    // Field i, or def when the description is shorter.
    QString FieldOr(int i, const QString &def = QString()) const;
    // Empty when the description has at least minCount fields, else the error text (without prefix).
    QString CheckMin(int minCount) const;

    QString WindowName() const { return FieldOr(0); }
    QString TypeKeyword() const { return FieldOr(1); }
    QString ObjectName() const { return FieldOr(2); }

private:
    QStringList m_fields;
};

// Runs body and answers "OK", or "FEHLER:" followed by the message of any exception it raised (logged
// under source). Never throws.
QString KQCtrl_RunGuarded(const QString &source, const std::function<void()> &body);
