#include "session/function_registry.h"

KQFunctionSlots &KQFunctions_Slots()
{
    static KQFunctionSlots registry;
    return registry;
}

void KQFunctions_Dispatch(QString &result, const QString &name, const QStringList &params)
{
    result.clear();
    const KQFunctionSlots &s = KQFunctions_Slots();
    if (name == QLatin1String("HAUPTMENUE")) {
        if (s.hauptmenue)
            s.hauptmenue(result, name, params);
    } else if (name == QLatin1String("FINGERAUTH")) {
        if (s.fingerAuth)
            s.fingerAuth(result, name, params);
    } else if (name.startsWith(QLatin1String("KQFILE_"))) {
        if (s.kqFile)
            s.kqFile(result, name, params);
    } else if (name.startsWith(QLatin1String("KQOBJCTRL_"))) {
        if (s.kqObjCtrl)
            s.kqObjCtrl(result, name, params);
    }
}

// ---- Names in server commands -----------------------------------------------------------------------

namespace {

constexpr quint32 P0 = 1u << 0;
constexpr quint32 P1 = 1u << 1;
constexpr quint32 P2 = 1u << 2;

// Texts (titles, messages, options, contents, values) are no names: they have bounds of their own
// where they are used, or are the data a command carries (a download's content, a clipboard text).
// A kept session text (login, server program, test markers) is bounded where it is set.
const QList<KQCommandNames> kNameTable = {
    // word, prefix, p0, count, names, descriptionsFrom, descNames, namesFrom
    // A row with p0 lists the positions that sub-word reads after it; the word's own row covers an
    // unknown sub-word, which reads nothing but its first parameter.
    {"AUSWAHL", false, nullptr, 5, 0, -1, 0, -1},
    {"EINGABE", false, nullptr, 5, 0, -1, 0, -1},
    {"MELDUNG", false, nullptr, 5, 0, -1, 0, -1},
    {"RELEASE", false, nullptr, 3, 0, -1, 0, -1},
    {"MELDUNG_RELEASE", false, nullptr, 3, 0, -1, 0, -1},
    {"RELEASE_KILL", false, nullptr, 2, 0, -1, 0, -1},
    {"STATUS", false, nullptr, 1, 0, -1, 0, -1},
    // The object controller: window and object names, the type word of a new object.
    {"FENSTER_ERSTELLEN", false, nullptr, 3, P0, -1, 0, -1},
    {"FENSTER_ANZEIGEN", false, nullptr, 1, P0, -1, 0, -1},
    {"FENSTER_LOESCHEN", false, nullptr, 1, P0, -1, 0, -1},
    {"FENSTER_OBJEKTE_ERSTELLEN", false, nullptr, 2, 0, 0, P0 | P1 | P2, -1},
    {"FENSTER_OBJEKTE_AENDERN", false, nullptr, 2, 0, 0, P0 | P1, -1},
    {"OBJEKT_ERSTELLEN", false, nullptr, 4, P0 | P1 | P2, -1, 0, -1},
    {"OBJEKT_AENDERN", false, nullptr, 3, P0 | P1, -1, 0, -1},
    {"OBJEKT_SET_FOKUS", false, nullptr, 2, P0 | P1, -1, 0, -1},
    {"OBJEKT_GET_INHALT", false, nullptr, 2, P0 | P1, -1, 0, -1},
    {"OBJEKTCTRL_RESETOCQUEUE", false, nullptr, 1, 0, -1, 0, -1},
    // Settings: the setting word; the store key, the language id and the file id are names too. The
    // kept session texts are bounded where they are set.
    {"GET_SETTINGS", false, nullptr, 1, P0, -1, 0, -1},
    {"GET_SETTINGS", false, "AutoLogin", 1, P0, -1, 0, -1},
    {"GET_SETTINGS", false, "FirebaseToken", 1, P0, -1, 0, -1},
    {"GET_SETTINGS", false, "LOCAL_TIME", 1, P0, -1, 0, -1},
    {"GET_SETTINGS", false, "DEVICE_INFOS", 1, P0, -1, 0, -1},
    {"GET_SETTINGS", false, "DB_SYSTEM", 2, P0 | P1, -1, 0, -1},
    {"GET_SETTINGS", false, "RESIZE_INFOS", 1, P0, -1, 0, -1},
    {"SET_SETTINGS", false, nullptr, 1, P0, -1, 0, -1},
    {"SET_SETTINGS", false, "BEREINIGEN", 1, P0, -1, 0, -1},
    {"SET_SETTINGS", false, "DEINSTALL", 1, P0, -1, 0, -1},
    {"SET_SETTINGS", false, "UPDATE", 1, P0, -1, 0, -1},
    {"SET_SETTINGS", false, "AUTOUPDATE", 1, P0, -1, 0, -1},
    {"SET_SETTINGS", false, "KQ_SESSION_TIMEOUT", 2, P0, -1, 0, -1},
    {"SET_SETTINGS", false, "SERVER_WAIT_TIMEOUT", 2, P0, -1, 0, -1},
    {"SET_SETTINGS", false, "KQ_SESSION_ID", 2, P0, -1, 0, -1},
    {"SET_SETTINGS", false, "KQCTRL_TextRKAutoExport", 2, P0, -1, 0, -1},
    {"SET_SETTINGS", false, "KQ_SPRACHE", 2, P0 | P1, -1, 0, -1},
    {"SET_SETTINGS", false, "KQ_TESTUMGEBUNG", 2, P0, -1, 0, -1},
    {"SET_SETTINGS", false, "KQ_TESTMANDANT", 2, P0, -1, 0, -1},
    {"SET_SETTINGS", false, "KQ_UMGEBUNGSINFO", 2, P0, -1, 0, -1},
    {"SET_SETTINGS", false, "SERVER_VERTPRG", 2, P0, -1, 0, -1},
    {"SET_SETTINGS", false, "FID", 2, P0 | P1, -1, 0, -1},
    {"SET_SETTINGS", false, "LOGIN", 2, P0, -1, 0, -1},
    {"SET_SETTINGS", false, "TCP_RECONNECT", 4, P0 | P1, -1, 0, -1},
    {"SET_SETTINGS", false, "DB_SYSTEM", 3, P0 | P1, -1, 0, -1},
    // The clipboard: the function word; the text to write is data.
    {"CLIPBOARD", false, nullptr, 1, P0, -1, 0, -1},
    {"CLIPBOARD", false, "READ", 1, P0, -1, 0, -1},
    {"CLIPBOARD", false, "WRITE", 2, P0, -1, 0, -1},
    {"PRUEF_RESOURCES", false, nullptr, 2, 0, -1, 0, 0},
    // Folders and files.
    {"ORDNER_PRUEFEN", false, nullptr, 2, P0, -1, 0, -1},
    {"ORDNER_LOESCHEN", false, nullptr, 2, P0, -1, 0, -1},
    {"ORDNER_INHALT", false, nullptr, 2, P0, -1, 0, -1},
    {"FILE_UPLOAD", false, nullptr, 1, P0, -1, 0, -1},
    {"FILE_DOWNLOAD", false, nullptr, 2, P0, -1, 0, -1},
    {"FILE_CHOOSE", false, nullptr, 3, P0, -1, 0, -1},
    {"FILE_CHOOSE", false, "WRITE", 3, P0 | P2, -1, 0, -1},
    {"FILE_CHOOSE", false, "DIRECTORY", 3, P0, -1, 0, -1},
    {"FILE_OPEN", false, nullptr, 1, P0, -1, 0, -1},
    {"FILE_CHECK", false, nullptr, 2, P0, -1, 0, -1},
    {"FILE_COPY", false, nullptr, 3, P0 | P1, -1, 0, -1},
    {"FILE_DELETE", false, nullptr, 2, P0, -1, 0, -1},
    // The file functions of the registry; any other word of theirs reads no parameter.
    {"KQFILE_DATEI_PRUEFEN", false, nullptr, 2, P0, -1, 0, -1},
    {"KQFILE_DATEI_HASH", false, nullptr, 1, P0, -1, 0, -1},
    {"KQFILE_DATEI_PRUEFEINVERWENDUNG", false, nullptr, 1, P0, -1, 0, -1},
    {"KQFILE_DATEI_KOPIEREN", false, nullptr, 3, P0 | P1, -1, 0, -1},
    {"KQFILE_DATEI_SCHLIESSEN", false, nullptr, 1, P0, -1, 0, -1},
    {"KQFILE_DATEI_LOESCHEN", false, nullptr, 2, P0, -1, 0, -1},
    // Debug: the function word, the log name and its category names.
    {"DEBUG", false, nullptr, 1, P0, -1, 0, -1},
    {"DEBUG", false, "START", 3, P0 | P1 | P2, -1, 0, -1},
    {"DEBUG", false, "STARTUP", 3, P0 | P1 | P2, -1, 0, -1},
    {"DEBUG", false, "LOESCHEN", 1, P0, -1, 0, -1},
    {"DEBUG", false, "ENDE", 1, P0, -1, 0, -1},
    {"TESTFUNC", false, nullptr, 1, P0, -1, 0, -1},
    {"TESTFUNC", false, "GetConnProt", 1, P0, -1, 0, -1},
    {"TESTFUNC", false, "ABSTURZ", 1, P0, -1, 0, -1},
    {"TESTFUNC", false, "RECONNECT", 1, P0, -1, 0, -1},
    {"TESTFUNC", false, "SENDRCVPINGPONG", 1, P0, -1, 0, -1},
    {"LOCATION", false, nullptr, 1, P0, -1, 0, -1},
    {"LOCATION", false, "GET_LOCATION", 1, P0, -1, 0, -1},
    {"NOTIFICATION", false, nullptr, 1, P0, -1, 0, -1},
    {"NOTIFICATION", false, "PUSH", 2, P0, -1, 0, -1},
    {"NOTIFICATION", false, "SET_SERVICE", 3, P0, -1, 0, -1},
    // Bluetooth: identifiers and the name filter.
    {"BT_INIT", false, nullptr, 0, 0, -1, 0, -1},
    {"BT_DELETE", false, nullptr, 0, 0, -1, 0, -1},
    {"BT_GET_DEVICE_NAME", false, nullptr, 0, 0, -1, 0, -1},
    {"BT_SET_UUID", false, nullptr, 1, P0, -1, 0, -1},
    {"BT_DISCOVER", false, nullptr, 1, P0, -1, 0, -1},
    {"BT_SET_DEVICE", false, nullptr, 1, P0, -1, 0, -1},
    {"BT_DISCONNECT", false, nullptr, 0, 0, -1, 0, -1},
    {"BT_RSSI", false, nullptr, 0, 0, -1, 0, -1},
    {"BT_SERVICES_GET", false, nullptr, 0, 0, -1, 0, -1},
    {"BT_CHARACTERISTICS_GET", false, nullptr, 1, P0, -1, 0, -1},
    {"BT_CHAR_READ", false, nullptr, 2, P0 | P1, -1, 0, -1},
    {"BT_CHAR_WRITE", false, nullptr, 3, P0 | P1, -1, 0, -1},
    {"BT_CHAR_GET_NOTIFY", false, nullptr, 3, P0 | P1, -1, 0, -1},
    {"BT_SEND_CMD", false, nullptr, 1, 0, -1, 0, -1},
    // The registry's own words.
    {"HAUPTMENUE", false, nullptr, 1, P0, -1, 0, -1},
    {"HAUPTMENUE", false, "FAV_VERT_PUNKTE", 2, P0, -1, 0, -1},
    {"HAUPTMENUE", false, "NOT_VERT_PUNKTE", 2, P0, -1, 0, -1},
    {"FINGERAUTH", false, nullptr, 1, 0, -1, 0, -1},
    {"FINGERAUTH", false, "FunctionCheck", 1, 0, -1, 0, -1},
    {"FINGERAUTH", false, "DoAuth", 2, 0, -1, 0, -1},
    {"KQOBJCTRL_USE_NATIVEPICKERS", false, nullptr, 1, 0, -1, 0, -1},
};

bool rowMatches(const KQCommandNames &row, QStringView word, QStringView p0)
{
    const QLatin1StringView w(row.word);
    if (row.prefix ? !word.startsWith(w) : word != w)
        return false;
    return !row.p0 || p0 == QLatin1StringView(row.p0);
}

// The piece of a list text that starts at from and ends before the next sep (or the text's end).
QStringView pieceAt(QStringView text, qsizetype from, QChar sep)
{
    const qsizetype end = text.indexOf(sep, from);
    return text.mid(from, (end < 0 ? text.size() : end) - from);
}

QString head(QStringView name)
{
    qsizetype n = qMin(name.size(), KQ_REFUSED_NAME_HEAD);
    if (n > 0 && n < name.size() && name.at(n - 1).isHighSurrogate())
        --n;
    QString text = name.left(n).toString();
    // Control characters would cut the answer apart on the wire.
    text.removeIf([](QChar c) { return c.unicode() < 0x20; });
    return QLatin1Char('\'') + text + QStringLiteral("...'");
}

QString refusal(const QString &where, QStringView name)
{
    return QStringLiteral("!FEHLER!") + QChar(0x03) + QStringLiteral("Name zu lang (") + where
           + QStringLiteral(", %1 Zeichen, höchstens %2): ").arg(name.size()).arg(KQ_NAME_MAX) + head(name);
}

// The first name of a description list (its own last character separates its fields) that is too long.
QString checkDescription(QStringView desc, quint32 names, int param)
{
    if (desc.size() <= KQ_NAME_MAX || desc.size() < 2)
        return QString();
    const QChar sep = desc.back();
    const QStringView list = desc.chopped(1);
    qsizetype from = 0;
    for (int field = 0; field < 32 && from <= list.size(); ++field) {
        const QStringView f = pieceAt(list, from, sep);
        if ((names & (1u << field)) && f.size() > KQ_NAME_MAX)
            return refusal(QStringLiteral("Feld %1 von Parameter %2").arg(field).arg(param), f);
        from += f.size() + 1;
    }
    return QString();
}

} // namespace

const QList<KQCommandNames> &KQCommand_NameTable()
{
    return kNameTable;
}

QString KQCommand_CheckNames(QStringView word, QStringView paramField)
{
    if (word.size() > KQ_NAME_MAX)
        return refusal(QStringLiteral("Befehlswort"), word);
    // A field of fewer than two characters holds no parameter (KQUtils_Split).
    if (paramField.size() < 2 || paramField.size() <= KQ_NAME_MAX)
        return QString();
    const QChar sep = paramField.back();
    const QStringView p0 = pieceAt(paramField, 0, sep);
    quint32 names = 0;
    int namesFrom = -1;
    int descriptionsFrom = -1;
    quint32 descNames = 0;
    for (const KQCommandNames &row : kNameTable) {
        if (!rowMatches(row, word, p0))
            continue;
        names |= row.names;
        if (row.namesFrom >= 0)
            namesFrom = namesFrom < 0 ? row.namesFrom : qMin(namesFrom, row.namesFrom);
        if (row.descriptionsFrom >= 0) {
            descriptionsFrom = row.descriptionsFrom;
            descNames |= row.descNames;
        }
    }
    if (names == 0 && namesFrom < 0 && descriptionsFrom < 0)
        return QString();
    // The pieces end with the separator; the last character of the field is the last one's end.
    const QStringView list = paramField.chopped(1);
    qsizetype from = 0;
    for (int i = 0; from <= list.size(); ++i) {
        const QStringView p = pieceAt(list, from, sep);
        const bool name = (i < 32 && (names & (1u << i))) || (namesFrom >= 0 && i >= namesFrom);
        if (name && p.size() > KQ_NAME_MAX)
            return refusal(QStringLiteral("Parameter %1").arg(i), p);
        if (descriptionsFrom >= 0 && i >= descriptionsFrom) {
            const QString r = checkDescription(p, descNames, i);
            if (!r.isEmpty())
                return r;
        }
        from += p.size() + 1;
    }
    return QString();
}
