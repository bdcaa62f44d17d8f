// Object descriptions: bounded field access and guarded creation.
#include "controls/ctrl_description.h"

#include "foundation/text_utils.h"

// Carries an object description from raw text to a guarded result. FromText splits the text into
// fields, Field and FieldOr read them with a bounds check, and CheckMin words the error for a
// short list. Field throws that wording, and KQCtrl_RunGuarded turns what its body throws into a
// logged result string.
CKQCtrl_Description CKQCtrl_Description::FromText(const QString &text)
{
    return CKQCtrl_Description(KQUtils_Split(text));
}

QString CKQCtrl_Description::Field(int i) const
{
    // Index i needs i + 1 fields: with 3 fields, Field(3) reports 4 expected and 3 received.
    if (i < 0 || i >= m_fields.size())
        throw EKQCtrl_Description(CheckMin(i + 1));
    return m_fields.at(i);
}

QString CKQCtrl_Description::FieldOr(int i, const QString &def) const
{
    return i >= 0 && i < m_fields.size() ? m_fields.at(i) : def;
}

QString CKQCtrl_Description::CheckMin(int minCount) const
{
    if (m_fields.size() >= minCount)
        return QString();
    // TypeKeyword and ObjectName go through FieldOr, so building the message for a very short
    // description cannot throw in turn.
    return QStringLiteral(
               "Objektbeschreibung unvollständig (Typ '%1', Objekt '%2'): %3 Angaben erwartet, %4 erhalten")
        .arg(TypeKeyword(), ObjectName())
        .arg(minCount)
        .arg(m_fields.size());
}

QString KQCtrl_RunGuarded(const QString &source, const std::function<void()> &body)
{
    try {
        body();
        return QStringLiteral("OK");
    } catch (const std::exception &e) {
        KQLogException(QStringLiteral("OC"), source, e, false);
        return QStringLiteral("FEHLER:") + KQException_Message(e);
    } catch (...) {
        // Without a std::exception there is no message to read, so the result names source
        // instead.
        KQLogException(QStringLiteral("OC"), source, std::current_exception(), false);
        return QStringLiteral("FEHLER:Unbekannter Fehler in ") + source;
    }
}
