// Language texts: loading with fallbacks, lookups with parameters, and the write-back of missing IDs.
#include "foundation/language.h"

#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/text_utils.h"
#include "foundation/work_folder.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>

#include <memory>

namespace {

constexpr int kIdWidth = 15;
const QString kDefaultLanguage = QStringLiteral("de");
const QString kStandKey = QStringLiteral("*STAND");

struct LanguageState
{
    QMutex mutex;
    QString current;
    QString device;
    bool deviceSet = false;
    std::unique_ptr<KQStringList> list; // lines "ID             =text"
    QHash<QString, qsizetype> index;    // upper-case name -> first line with that name
    bool fallbackFailed = false;
};

LanguageState &state()
{
    static LanguageState s;
    return s;
}

// A language id becomes part of a file name: keep it to a plain name.
bool isSafeLanguageId(const QString &id)
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.-]{1,64}")));
    return id != QLatin1String(".") && id != QLatin1String("..") && re.match(id).hasMatch();
}

QString externalFile(const QString &resourcesDir, const QString &language)
{
    QString dir = resourcesDir;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + QStringLiteral("kqsprache_") + language + QStringLiteral(".lang");
}

// Reads a UTF-8 language file (byte-order mark optional) into a new list. Null on a read error and for a
// file over the size limit (the reason then goes to refusal).
std::unique_ptr<KQStringList> readLanguageFile(const QString &path, QString *refusal = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // Never more than the limit is read, even from a file that grows meanwhile.
    QByteArray data = file.read(KQ_LANGUAGE_FILE_MAX_BYTES + 1);
    if (file.error() != QFileDevice::NoError)
        return nullptr;
    if (data.size() > KQ_LANGUAGE_FILE_MAX_BYTES) {
        if (refusal)
            *refusal = QStringLiteral("Sprachdatei ist zu groß (mehr als %1 Bytes): ")
                           .arg(KQ_LANGUAGE_FILE_MAX_BYTES)
                       + path;
        return nullptr;
    }
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    auto list = std::make_unique<KQStringList>(QLatin1Char('='), QLatin1Char('\n'));
    list->setText(QString::fromUtf8(data));
    return list;
}

void useList(LanguageState &s, std::unique_ptr<KQStringList> list)
{
    s.list = std::move(list);
    s.index.clear();
    // Backwards, so that the first line of a name wins.
    for (qsizetype i = s.list->size() - 1; i >= 0; --i) {
        const QString name = s.list->nameAt(i);
        if (!name.isEmpty())
            s.index.insert(name.toUpper(), i);
    }
}

bool isUnreleased(const QString &stand)
{
    return stand.contains(QLatin1String("*UNKNOWN_ID*")) || stand.contains(QLatin1String("*NEW_ID*"));
}

// Loads the current language into the list: the external file when a resources folder is known and the
// file is released, else the built-in file. False when neither could be read. Why an external file was
// passed over for its size is added to refusals.
bool loadCurrent(LanguageState &s, const QString &resourcesDir, QStringList &refusals)
{
    if (!isSafeLanguageId(s.current))
        return false;
    if (!resourcesDir.isEmpty()) {
        const QString path = externalFile(resourcesDir, s.current);
        if (QFile::exists(path)) {
            QString refusal;
            auto list = readLanguageFile(path, &refusal);
            if (!refusal.isEmpty())
                refusals.append(refusal);
            // An unreadable or unreleased external file is passed over in favour of the built-in one.
            if (list && !isUnreleased(list->value(kStandKey))) {
                useList(s, std::move(list));
                return true;
            }
        }
    }
    // Built-in resource names are lower case, as the platform's resource lookup ignored case.
    auto list = readLanguageFile(QStringLiteral(":/lang/kqsprache_") + s.current.toLower()
                                 + QStringLiteral(".lang"));
    if (!list)
        return false;
    useList(s, std::move(list));
    return true;
}

QString deviceLanguage(LanguageState &s)
{
    if (!s.deviceSet) {
        s.device = KQSprache_DeviceLanguage();
        s.deviceSet = true;
    }
    return s.device;
}

// Adds the missing ID's placeholder line to the external file of the current language, marking the file
// as changed by the program. A failed save is ignored: a lookup must never fail its caller (it runs inside
// the error handler too).
void saveMissing(LanguageState &s, const QString &resourcesDir)
{
    if (resourcesDir.isEmpty() || !isSafeLanguageId(s.current))
        return;
    try {
        QString stand = s.list->value(kStandKey);
        if (!stand.startsWith(s.current.toUpper()))
            stand = QStringLiteral("*NEW_ID*");
        if (!stand.contains(QLatin1String("*NEED_UPDATE*")))
            stand += QStringLiteral("*NEED_UPDATE*");
        const qsizetype standLine = s.list->indexOfName(kStandKey);
        if (standLine >= 0)
            s.list->replace(standLine, kStandKey + QLatin1Char('=') + stand);
        else {
            s.list->prepend(kStandKey + QLatin1Char('=') + stand);
            useList(s, std::move(s.list));
        }
        QDir().mkpath(resourcesDir);
        QSaveFile file(externalFile(resourcesDir, s.current));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("\xEF\xBB\xBF");
        file.write(s.list->text().toUtf8());
        file.commit();
    } catch (...) {
    }
}

QString placeholder(const LanguageState &s, const QString &id, bool closingStar)
{
    return QLatin1Char('[') + s.current + QLatin1Char('*') + id
           + QStringLiteral("*%1*%2*%3*%4*%5*%6*%7*%8*%9")
           + (closingStar ? QStringLiteral("*]") : QStringLiteral("]"));
}

// The text of an ID (mutex held). A main ID that is missing gets a placeholder, which is added to the list
// and the external file; a missing parameter stays as it is.
QString lookup(LanguageState &s, const QString &text, bool asParameter, const QString &resourcesDir)
{
    if (!KQSprache_IsLanguageID(text))
        return text;
    const QString key = text.leftJustified(kIdWidth, QLatin1Char(' '));
    QString value;
    bool found = false;
    if (s.list) {
        const auto it = s.index.constFind(key.toUpper());
        if (it != s.index.constEnd()) {
            value = s.list->valueAt(it.value());
            found = true;
        } else if (!asParameter) {
            value = placeholder(s, text, true);
            s.list->append(key + QLatin1Char('=') + value);
            s.index.insert(key.toUpper(), s.list->size() - 1);
            saveMissing(s, resourcesDir);
            found = true;
        }
    }
    if (found) {
        value.replace(QChar(0x008A), QLatin1Char('\n'));
        value.replace(QLatin1Char('|'), QLatin1Char('\n'));
        return value;
    }
    if (asParameter)
        return text;
    return placeholder(s, text, false);
}

} // namespace

QString KQSprache_DeviceLanguage()
{
    const QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return QStringLiteral("--");
    const QString code = QLocale::languageToCode(locale.language());
    return code.isEmpty() ? QStringLiteral("--") : code;
}

bool KQSprache_IsLanguageID(const QString &text)
{
    return !text.isEmpty() && text.size() <= kIdWidth && text == text.toUpper() && text != text.toLower();
}

void KQSprache_Load(const QString &language, bool /*flag*/)
{
    // Read before the lock: the folder module keeps its own lock.
    const QString resourcesDir = KQFile_ResourcesDir();
    LanguageState &s = state();
    QMutexLocker lock(&s.mutex);
    if (s.fallbackFailed)
        return;
    QString lang = language;
    if (lang.isEmpty() || lang == QLatin1String("--") || lang == QLatin1String("  "))
        lang = kDefaultLanguage;
    s.current = lang;
    QStringList refusals;
    bool ok = loadCurrent(s, resourcesDir, refusals);
    const QString device = deviceLanguage(s);
    if (!ok && lang != device && device != QLatin1String("--")) {
        s.current = device;
        ok = loadCurrent(s, resourcesDir, refusals);
    }
    if (!ok && s.current != kDefaultLanguage) {
        s.current = kDefaultLanguage;
        ok = loadCurrent(s, resourcesDir, refusals);
    }
    if (!ok)
        s.fallbackFailed = true;
    // A file passed over for its size is named in the debug log (outside the lock: a lookup may log too).
    lock.unlock();
    for (const QString &refusal : std::as_const(refusals))
        KQDebug_Write(QString(), QStringLiteral("KQSprache_Load"), refusal, false);
    if (!ok)
        throw EKQ_Exception(QStringLiteral("Fallback beim Laden der Sprachdateien ist fehlgeschlagen!"));
}

QString KQSprache_GetText(const QString &id, const QString &p1, const QString &p2, const QString &p3,
                          const QString &p4, const QString &p5, const QString &p6, const QString &p7,
                          const QString &p8, const QString &p9)
{
    try {
        // Read before the lock: the folder module keeps its own lock.
        const QString resourcesDir = KQFile_ResourcesDir();
        LanguageState &s = state();
        QMutexLocker lock(&s.mutex);
        QString result = lookup(s, id, false, resourcesDir);
        const QString *params[] = {&p1, &p2, &p3, &p4, &p5, &p6, &p7, &p8, &p9};
        for (int n = 0; n < 9; ++n) {
            const QString marker = QLatin1Char('%') + QChar(u'1' + n);
            if (result.contains(marker))
                result.replace(marker, lookup(s, *params[n], true, resourcesDir));
        }
        while (result.contains(QLatin1String("**]")))
            result.replace(QLatin1String("**]"), QLatin1String("*]"));
        return result;
    } catch (...) {
        return id;
    }
}

QString KQSprache_CurrentLanguage()
{
    LanguageState &s = state();
    QMutexLocker lock(&s.mutex);
    return s.current;
}

QString KQSprache_DeviceLanguageSetting()
{
    LanguageState &s = state();
    QMutexLocker lock(&s.mutex);
    return deviceLanguage(s);
}

void KQSprache_SetDeviceLanguage(const QString &language)
{
    LanguageState &s = state();
    QMutexLocker lock(&s.mutex);
    s.device = language;
    s.deviceSet = true;
}

void KQSprache_Free()
{
    LanguageState &s = state();
    QMutexLocker lock(&s.mutex);
    s.list.reset();
    s.index.clear();
}
