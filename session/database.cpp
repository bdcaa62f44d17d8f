// CDatenbank over SQLCipher. Statements always take their values as bound parameters; the table name
// comes from the program, never from outside, and is quoted when it is not a plain identifier.
#include "session/database.h"

#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/file_ops.h"
#include "foundation/file_ops_at.h"
#include "foundation/ini_settings.h"
#include "foundation/main_hooks.h"
#include "foundation/work_folder.h"

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>

#include <openssl/rand.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QThread>

namespace {

const QChar LB(0x8A);
const QString DB_CATEGORY = QStringLiteral("DB");
// The text by which a wrong password or a damaged file is recognised in a connection failure.
const QString DB_CORRUPT_TEXT = QStringLiteral("Invalid password is specified or DB is corrupted");

class EKQDatenbank : public EKQ_Exception
{
public:
    EKQDatenbank(const QString &message, int code)
        : EKQ_Exception(message, QStringLiteral("ESQLiteNativeException"))
        , m_code(code)
    {}
    int code() const { return m_code; }

private:
    int m_code;
};

QString quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

bool isBusy(int rc)
{
    const int primary = rc & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool isCorrupt(int rc)
{
    const int primary = rc & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

QString sqliteMessage(sqlite3 *db, int rc)
{
    const char *msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return QStringLiteral("[SQLite] ERROR: ") + QString::fromUtf8(msg ? msg : sqlite3_errstr(rc));
}

} // namespace

// Debug texts of the store are built only when the category is on: reads are on hot paths.
#define KQ_DB_DEBUG(op, text)                                                                                \
    do {                                                                                                     \
        if (KQDebug_IsOn(DB_CATEGORY))                                                                       \
            debug(op, text);                                                                                 \
    } while (0)

QString KQDatenbank_Passwort()
{
    const QString ini = QStringLiteral("vorlak");
    QString pw = IniFileRead(ini, KQDB_INI_SECTION, KQDB_INI_KEY_PASSWORT, QString(), 0);
    if (!pw.isEmpty()) {
        KQDebug_RegisterSecret(pw);
        // A settings file of an earlier version may still be readable by others.
        const QString path = KQIni_FilePath(ini, 0);
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (!path.isEmpty()
            && (QFile::permissions(path) & ~(ownerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)))
            QFile::setPermissions(path, ownerOnly);
        return pw;
    }
    // Letters and digits only: the INI reader trims values and cuts them at "** ".
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int alphabetSize = int(sizeof(alphabet) - 1); // 62
    pw.reserve(KQDB_PASSWORT_LAENGE);
    while (pw.size() < KQDB_PASSWORT_LAENGE) {
        unsigned char bytes[64];
        if (RAND_bytes(bytes, int(sizeof(bytes))) != 1)
            throw EKQ_Exception(
                QStringLiteral("Zufallsgenerator für den Datenbankschlüssel nicht verfügbar"));
        for (const unsigned char b : bytes) {
            // Bytes from 248 on are dropped so that every character is equally likely.
            if (b < 248 && pw.size() < KQDB_PASSWORT_LAENGE)
                pw.append(QLatin1Char(alphabet[b % alphabetSize]));
        }
    }
    KQDebug_RegisterSecret(pw);
    if (!IniFileWrite(ini, KQDB_INI_SECTION, KQDB_INI_KEY_PASSWORT, pw, 0)
        || IniFileRead(ini, KQDB_INI_SECTION, KQDB_INI_KEY_PASSWORT, QString(), 0) != pw)
        throw EKQ_Exception(QStringLiteral("Datenbankschlüssel konnte nicht in den Einstellungen gespeichert "
                                           "werden"));
    KQDebug_Write(QStringLiteral("DB"), QStringLiteral("CDatenbank.Connect"),
                  QStringLiteral("Neuer Datenbankschlüssel erzeugt und in den Einstellungen gespeichert"),
                  true);
    return pw;
}

CDatenbank::CDatenbank(const QString &storeName, const QString &tableName)
{
    FSperreWartezeit = 60000;
    dbname = storeName;
    dbtable = tableName;
    try {
        dbfile = KQFile_ResolvePath(QStringLiteral("*Daten*") + storeName + QStringLiteral(".sqldb"));
    } catch (const std::exception &e) {
        // Connect reports the missing file name; the store stays closed.
        KQLogException(DB_CATEGORY, QStringLiteral("CDatenbank.Create"), e, false);
        dbfile.clear();
    }
    dbkeylen = 255;
    dbdslen = 1000;
    ResetDatensatz();
    const QString t = tableSql();
    m_sqlRead = QStringLiteral("SELECT Hauptschluessel, Datensatz FROM ") + t
                + QStringLiteral(" WHERE Hauptschluessel = ?1");
    m_sqlInsert = QStringLiteral("INSERT INTO ") + t
                  + QStringLiteral(" (Hauptschluessel, Datensatz) VALUES (?1, ?2)");
    m_sqlUpdate
        = QStringLiteral("UPDATE ") + t + QStringLiteral(" SET Datensatz = ?2 WHERE Hauptschluessel = ?1");
    m_sqlDelete = QStringLiteral("DELETE FROM ") + t + QStringLiteral(" WHERE Hauptschluessel = ?1");
    m_sqlKeysAll
        = QStringLiteral("SELECT Hauptschluessel FROM ") + t + QStringLiteral(" ORDER BY Hauptschluessel");
    m_sqlKeysFrom = QStringLiteral("SELECT Hauptschluessel FROM ") + t
                    + QStringLiteral(" WHERE Hauptschluessel > ?1 ORDER BY Hauptschluessel");
    // The store's files are the program's own while it holds the store: not the server's to replace
    // or delete.
    for (const QString &file : ownFiles())
        KQFile_ProtectOwnFile(file);
}

CDatenbank::~CDatenbank()
{
    closeConnection();
    for (const QString &file : ownFiles())
        KQFile_UnprotectOwnFile(file);
}

QStringList CDatenbank::ownFiles() const
{
    if (dbfile.isEmpty())
        return {};
    return {dbfile, dbfile + QStringLiteral("-wal"), dbfile + QStringLiteral("-shm"),
            dbfile + QStringLiteral("-journal"),
            QFileInfo(dbfile).absolutePath() + QLatin1Char('/') + dbname + QStringLiteral(".dblock")};
}

void CDatenbank::SetSperreWartezeit(int ms)
{
    FSperreWartezeit = qMax(0, ms);
    if (dbconn)
        sqlite3_busy_timeout(dbconn, FSperreWartezeit);
}

void CDatenbank::ResetDatensatz()
{
    FLastFehler.clear();
    FLastKey = QString(qMax(0, dbkeylen), QLatin1Char(' '));
    FLastDatensatz = QString(qMax(0, dbdslen), QLatin1Char(' '));
    FAktDatensatz = FLastDatensatz;
}

QString CDatenbank::padded(const QString &text, int len) const
{
    if (text.size() >= len)
        return text;
    return text + QString(len - text.size(), QLatin1Char(' '));
}

QString CDatenbank::tableSql() const
{
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*")));
    if (plain.match(dbtable).hasMatch())
        return dbtable;
    QString name = dbtable;
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QString CDatenbank::storeAndTable() const
{
    return quoted(dbname + QLatin1Char('\\') + dbtable);
}

void CDatenbank::debug(const QString &op, const QString &text) const
{
    KQDebug_Write(DB_CATEGORY, QStringLiteral("CDatenbank.") + op, text, true);
}

void CDatenbank::closeConnection()
{
    for (sqlite3_stmt *stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    m_statements.clear();
    m_cursorOpen = false;
    if (dbconn) {
        sqlite3_close_v2(dbconn);
        dbconn = nullptr;
    }
}

namespace {

// Opens the file under one key and reads it once. SQLITE_OK with *out set, or the failing code with
// *message; nothing is left open on failure.
int openWithKey(const QByteArray &path, const QByteArray &key, int busyMs, sqlite3 **out, QString *message)
{
    *out = nullptr;
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.constData(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_key(db, key.constData(), int(key.size()));
    if (rc == SQLITE_OK)
        rc = sqlite3_busy_timeout(db, busyMs);
    // Probe read: a wrong password or a damaged file shows here, not at the first user access.
    const char *setup = "PRAGMA encoding = 'UTF-8';"
                        "PRAGMA locking_mode = NORMAL;"
                        // Readers then need no hot-journal check per statement and a commit
                        // syncs one log append; every commit is still flushed (synchronous FULL).
                        "PRAGMA journal_mode = WAL;"
                        "PRAGMA synchronous = FULL;"
                        // Padded keys make even a small store a few MiB; decrypting pages again on
                        // every miss of the default 2 MiB cache would dominate each read.
                        "PRAGMA cache_size = -32768;"
                        "SELECT count(*) FROM sqlite_master;";
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, setup, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        *message = sqliteMessage(db, rc);
        sqlite3_close_v2(db);
        return rc;
    }
    *out = db;
    return SQLITE_OK;
}

// The page key given to the cipher as it stands ("x'<64 hex digits>'"). The store password is random
// (made at the first start), so stretching it in the cipher's own key derivation, tens of milliseconds
// on every start, adds nothing; one SHA-256 turns it into the key.
QByteArray rawPageKey(const QByteArray &password)
{
    return "x'" + QCryptographicHash::hash(password, QCryptographicHash::Sha256).toHex() + "'";
}

} // namespace

void CDatenbank::openConnection()
{
    if (dbfile.isEmpty())
        throw EKQDatenbank(QStringLiteral("Pfad der Datenbankdatei nicht bestimmbar"), SQLITE_CANTOPEN);
    const QByteArray path = QFile::encodeName(dbfile);
    // The password is a setting; it is handed to the cipher only, never to a text or a log.
    QString pw;
    try {
        pw = KQDatenbank_Passwort();
    } catch (const EKQ_Exception &e) {
        throw EKQDatenbank(e.message(), SQLITE_AUTH);
    }
    const QByteArray password = pw.toUtf8();
    // A store made by an earlier version is keyed by the cipher's derivation of the password itself.
    const bool existing = QFileInfo(dbfile).size() > 0;
    sqlite3 *db = nullptr;
    QString msg;
    int rc = openWithKey(path, rawPageKey(password), FSperreWartezeit, &db, &msg);
    if (rc == SQLITE_NOTADB && existing)
        rc = openWithKey(path, password, FSperreWartezeit, &db, &msg);
    if (rc != SQLITE_OK) {
        if (isCorrupt(rc))
            msg = DB_CORRUPT_TEXT + QStringLiteral(" (") + msg + QLatin1Char(')');
        throw EKQDatenbank(msg, rc);
    }
    dbconn = db;
}

// Keeps a file that does not open with our password: it may still hold data the server stored.
bool CDatenbank::moveAside(QString &detail)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString target = dbfile + QStringLiteral(".defekt_") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = dbfile + QStringLiteral(".defekt_") + stamp + QLatin1Char('_') + QString::number(n);
    QFile file(dbfile);
    if (!file.rename(target)) {
        detail = file.errorString();
        return false;
    }
    // A hot journal of the old file must not be rolled into the new store.
    for (const QString &suffix :
         {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(dbfile + suffix))
            QFile::rename(dbfile + suffix, target + suffix);
    }
    m_movedAside = target;
    detail = target;
    return true;
}

bool CDatenbank::Connect()
{
    if (KQMain_Beenden()) {
        FLastFehler = QStringLiteral("App wird beendet!");
        return false;
    }
    FLastFehler.clear();
    if (dbconn) {
        KQ_DB_DEBUG(QStringLiteral("Connect"), QStringLiteral("... bereits verbunden"));
        return dbtable_vorh ? true : PruefeTabelle();
    }

    QString cause = QStringLiteral("Keine Angabe Datenbankname");
    bool corrupt = false;
    bool ok = false;
    // Another process of this program may be opening or recovering the same store right now.
    std::unique_ptr<QLockFile> lock;
    if (!dbname.isEmpty()) {
        cause = QStringLiteral("Unbekannter Fehler beim Verbinden");
        try {
            if (!dbfile.isEmpty()) {
                lock = std::make_unique<QLockFile>(QFileInfo(dbfile).absolutePath() + QLatin1Char('/')
                                                   + dbname + QStringLiteral(".dblock"));
                // Held by another process for longer than a connect takes: report it. Any other
                // lock failure (no data folder, no rights) shows in the open's own error below.
                if (!lock->tryLock(3000) && lock->error() == QLockFile::LockFailedError)
                    throw EKQDatenbank(QStringLiteral("Sperrdatei ")
                                           + quoted(dbname + QStringLiteral(".dblock"))
                                           + QStringLiteral(" ist belegt"),
                                       SQLITE_BUSY);
            }
            openConnection();
        } catch (const EKQDatenbank &e) {
            corrupt = isCorrupt(e.code());
            if (!KQMain_Beenden()) {
                KQLogException(DB_CATEGORY, QStringLiteral("CDatenbank.Connect"), e, false);
                cause = QLatin1Char('[') + e.className() + QLatin1Char(']') + e.message();
            }
        } catch (const std::exception &e) {
            if (!KQMain_Beenden()) {
                KQLogException(DB_CATEGORY, QStringLiteral("CDatenbank.Connect"), e, false);
                cause
                    = QLatin1Char('[') + KQException_ClassName(e) + QLatin1Char(']') + KQException_Message(e);
            }
        }
        ok = dbconn != nullptr;
        if (ok)
            KQ_DB_DEBUG(QStringLiteral("Connect"), QStringLiteral("... Erfolg!"));
    }
    if (KQMain_Beenden())
        return ok;
    if (ok)
        return PruefeTabelle();

    KQ_DB_DEBUG(QStringLiteral("Connect"), QStringLiteral("FEHLER: ") + cause);
    QString aside;
    if (corrupt && !FLastFehlerDBCorrupted) {
        FLastFehlerDBCorrupted = true;
        QString detail;
        if (moveAside(detail)) {
            // Not deleted: the old file may still hold what the server stored. The place is always
            // logged, whatever the categories, so that it can be found again.
            KQDebug_SetForceNext(true);
            KQDebug_Write(DB_CATEGORY, QStringLiteral("CDatenbank.Connect"),
                          QStringLiteral("Datenbank ") + quoted(dbname)
                              + QStringLiteral(" nicht lesbar; Datei beiseitegelegt unter ") + quoted(detail)
                              + QStringLiteral(", sie wird neu angelegt"),
                          true);
            lock.reset();
            return Connect();
        }
        aside = LB + QStringLiteral("Die Datei konnte nicht beiseitegelegt werden: ") + detail;
    }
    cause += QStringLiteral("(FLastFehlerDBCorrupted:")
             + (FLastFehlerDBCorrupted ? QStringLiteral("True") : QStringLiteral("False")) + QLatin1Char(')');
    FLastFehler = QStringLiteral("Es konnte keine Verbindung zur Datenbank ") + quoted(dbname)
                  + QStringLiteral(" hergestellt werden!") + LB + QStringLiteral("Ursache:") + cause + aside;
    return false;
}

bool CDatenbank::PruefeTabelle()
{
    FLastFehler.clear();
    if (dbtable_vorh)
        return true;
    const QString op = QStringLiteral("PruefeTabelle");
    KQ_DB_DEBUG(op,
                QStringLiteral("Prüfe Tabelle ") + quoted(dbtable) + QStringLiteral(" in ") + quoted(dbname));

    bool ok = false;
    QString cause;
    if (dbtable.isEmpty()) {
        cause = QStringLiteral("Keine Angabe Tabellenname");
    } else {
        bool created = false;
        for (;;) {
            QList<QStringList> rows;
            try {
                exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table','view') "
                                    "AND lower(name) = lower(?1)"),
                     {dbtable}, &rows);
            } catch (const std::exception &e) {
                KQLogException(DB_CATEGORY, QStringLiteral("CDatenbank.PruefeTabelle"), e, false);
                cause = KQException_Message(e);
                break;
            }
            if (!rows.isEmpty()) {
                KQ_DB_DEBUG(op, QStringLiteral(".. vorhanden"));
                ok = true;
                break;
            }
            if (created) {
                cause = QStringLiteral("Tabelle trotz Anlage nicht vorhanden?") + LB
                        + QStringLiteral("Fehler bei Anlage?: ") + cause;
                break;
            }
            if (dbkeylen < 1 || dbdslen < 1) {
                cause = QStringLiteral("Keine Angabe Länge Hauptschlüssel o. Datensatz!");
                break;
            }
            const QString sql = QStringLiteral("CREATE TABLE ") + tableSql() + QStringLiteral(" (")
                                + QStringLiteral("Hauptschluessel CHAR(") + QString::number(dbkeylen)
                                + QStringLiteral(") NOT NULL PRIMARY KEY")
                                + QStringLiteral(",Datensatz VARCHAR(") + QString::number(dbdslen)
                                + QStringLiteral(")") + QStringLiteral(");");
            KQ_DB_DEBUG(op, QStringLiteral(".. Lege an mit Befehl:") + sql);
            created = true;
            try {
                exec(sql, {});
            } catch (const std::exception &e) {
                KQLogException(DB_CATEGORY, QStringLiteral("CDatenbank.PruefeTabelle"), e, false);
                cause = KQException_Message(e);
            }
        }
    }
    if (!KQMain_Beenden()) {
        dbtable_vorh = ok;
        if (!ok) {
            KQ_DB_DEBUG(op, QStringLiteral("FEHLER: ") + cause);
            FLastFehler = QStringLiteral("Tabelle ") + quoted(dbtable) + QStringLiteral(" in ")
                          + quoted(dbname)
                          + QStringLiteral(" ist nicht vorhanden und konnte auch nicht angelegt werden!") + LB
                          + cause;
        }
    }
    return ok;
}

void CDatenbank::SetKey(const QString &key)
{
    FAktKey = padded(key.left(qMax(0, dbkeylen)), dbkeylen);
    FQueryKey = FAktKey;
    for (const QChar marker : {QChar(0x01), QChar(0xFF)}) {
        const qsizetype pos = FQueryKey.indexOf(marker);
        if (pos >= 0)
            FQueryKey.truncate(pos);
    }
    m_cursorCreated = true;
    m_cursorOpen = false;
    m_cursorKeys.clear();
    m_cursorPos = 0;
    FQueryNext_Start = true;
    FQueryLastReadKey.clear();
}

bool CDatenbank::CheckConnect()
{
    if (dbconn && dbtable_vorh)
        return true;
    return Connect();
}

sqlite3_stmt *CDatenbank::prepared(const QString &sql)
{
    if (sqlite3_stmt *stmt = m_statements.value(sql))
        return stmt;
    if (!dbconn)
        throw EKQDatenbank(QStringLiteral("[SQLite] ERROR: Datenbank nicht verbunden"), SQLITE_MISUSE);
    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(dbconn, text.constData(), int(text.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw EKQDatenbank(sqliteMessage(dbconn, rc), rc);
    }
    m_statements.insert(sql, stmt);
    return stmt;
}

int CDatenbank::exec(const QString &sql, const QStringList &binds, QList<QStringList> *rows)
{
    QElapsedTimer started;
    started.start();
    for (;;) {
        sqlite3_stmt *stmt = nullptr;
        int rc = SQLITE_OK;
        try {
            stmt = prepared(sql);
        } catch (const EKQDatenbank &e) {
            if (isBusy(e.code()) && started.elapsed() < FSperreWartezeit && !KQMain_Beenden()) {
                QThread::msleep(10);
                continue;
            }
            throw;
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        for (int i = 0; i < binds.size(); ++i) {
            const QByteArray value = binds.at(i).toUtf8();
            sqlite3_bind_text(stmt, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        }
        if (rows)
            rows->clear();
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (!rows)
                continue;
            QStringList row;
            const int n = sqlite3_column_count(stmt);
            for (int c = 0; c < n; ++c) {
                const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                row.append(QString::fromUtf8(data, sqlite3_column_bytes(stmt, c)));
            }
            rows->append(row);
        }
        const int changes = sqlite3_changes(dbconn);
        sqlite3_reset(stmt);
        if (rc == SQLITE_DONE)
            return changes;
        const QString msg = sqliteMessage(dbconn, rc);
        if (isBusy(rc) && started.elapsed() < FSperreWartezeit && !KQMain_Beenden()) {
            QThread::msleep(10);
            continue;
        }
        // A schema change makes a cached statement stale; it is then rebuilt.
        if (rc == SQLITE_SCHEMA) {
            sqlite3_finalize(m_statements.take(sql));
            if (started.elapsed() < FSperreWartezeit)
                continue;
        }
        throw EKQDatenbank(msg, rc);
    }
}

void CDatenbank::failOperation(const QString &op, const std::exception &e)
{
    FLastFehler = KQException_Message(e);
    KQLogException(DB_CATEGORY, QStringLiteral("CDatenbank.") + op, e, false);
    KQ_DB_DEBUG(op, FLastFehler);
}

bool CDatenbank::ReadKey()
{
    const QString op = QStringLiteral("ReadKey");
    ResetDatensatz();
    if (!CheckConnect())
        return false;
    FLastFehler = QStringLiteral("Schlüssel ") + quoted(FAktKey) + QStringLiteral(" nicht vorhanden.");
    KQ_DB_DEBUG(op, QStringLiteral(".. Lese Schluessel ") + quoted(FAktKey) + QStringLiteral(" aus ")
                        + storeAndTable());
    QList<QStringList> rows;
    try {
        exec(m_sqlRead, {FAktKey}, &rows);
    } catch (const std::exception &e) {
        failOperation(op, e);
        return false;
    }
    if (rows.size() == 1) {
        FLastKey = padded(rows.at(0).value(0), dbkeylen);
        FLastDatensatz = padded(rows.at(0).value(1), dbdslen);
        FLastFehler.clear();
        FAktKey = FLastKey;
        FAktDatensatz = FLastDatensatz;
        KQ_DB_DEBUG(op, QStringLiteral(" -> Erfolg"));
        return true;
    }
    if (rows.isEmpty()) {
        KQ_DB_DEBUG(op, QStringLiteral(" !! Datensatz zum Schlüssel ") + quoted(FAktKey)
                            + QStringLiteral(" existiert nicht"));
        return false;
    }
    FLastFehler = QStringLiteral(" !!! Schwerwiegender Fehler! Es existieren mehrere Datensätze zum Key ")
                  + quoted(FAktKey) + QLatin1Char('.');
    KQ_DB_DEBUG(op, FLastFehler);
    return false;
}

bool CDatenbank::ReadKey_Next()
{
    return readNeighbour(Walk::Forward, QStringLiteral("ReadKey_Next"));
}

bool CDatenbank::ReadKey_Prev()
{
    return readNeighbour(Walk::Backward, QStringLiteral("ReadKey_Prev"));
}

bool CDatenbank::readNeighbour(Walk walk, const QString &op)
{
    const bool fwd = walk == Walk::Forward;
    KQ_DB_DEBUG(op, (fwd ? QStringLiteral("Lese nächsten Schlüssel (QKEY: ")
                         : QStringLiteral("Lese vorherigen Schlüssel (QKEY: "))
                        + quoted(FQueryKey) + QStringLiteral(" LQKEY: ") + quoted(FQueryLastReadKey)
                        + QLatin1Char(')'));
    if (!m_cursorCreated) {
        // No key was ever set, so there is no cursor to step.
        FLastFehler = QStringLiteral("Query nicht aktiv???");
        KQ_DB_DEBUG(op, FLastFehler);
        return false;
    }
    if (!m_cursorOpen && !FQueryNext_Start) {
        FQueryNext_Start = true;
        FLastFehler = QStringLiteral("Query nicht aktiv???");
        KQ_DB_DEBUG(op, FLastFehler);
    }
    auto atEnd = [&] { return fwd ? m_cursorPos >= m_cursorKeys.size() : m_cursorPos < 0; };
    auto step = [&] { m_cursorPos += fwd ? 1 : -1; };
    if (FQueryNext_Start) {
        if (!CheckConnect())
            return false;
        QList<QStringList> rows;
        try {
            if (FQueryKey.isEmpty())
                exec(m_sqlKeysAll, {}, &rows);
            else
                exec(m_sqlKeysFrom, {FQueryKey}, &rows);
        } catch (const std::exception &e) {
            failOperation(op, e);
            return false;
        }
        m_cursorKeys.clear();
        for (const QStringList &row : std::as_const(rows))
            m_cursorKeys.append(row.value(0));
        m_cursorOpen = true;
        if (m_cursorKeys.isEmpty()) {
            FLastFehler = QStringLiteral("Keine Datensätze gefunden...");
            KQ_DB_DEBUG(op, FLastFehler);
            return false;
        }
        m_cursorPos = fwd ? 0 : m_cursorKeys.size() - 1;
        FQueryNext_Start = false;
        if (!FQueryLastReadKey.isEmpty()) {
            QString key;
            do {
                key = padded(m_cursorKeys.at(m_cursorPos), dbkeylen);
                step();
            } while (key != FQueryLastReadKey && !atEnd());
        }
    }
    if (atEnd()) {
        FLastFehler = QStringLiteral("Keine weitere Datensätze gefunden...");
        KQ_DB_DEBUG(op, FLastFehler);
        return false;
    }
    FAktKey = padded(m_cursorKeys.at(m_cursorPos), dbkeylen);
    FQueryLastReadKey = FAktKey;
    const bool ok = ReadKey();
    step();
    return ok;
}

bool CDatenbank::WriteKey(DiskReserve reserve)
{
    const QString op = QStringLiteral("WriteKey");
    if (!CheckConnect())
        return false;
    KQ_DB_DEBUG(op, QStringLiteral("Schreibe Datensatz zu Schlüssel ") + quoted(FAktKey)
                        + QStringLiteral(" in ") + storeAndTable());
    if (FAktKey.isEmpty()) {
        FLastFehler = QStringLiteral("Keine Angabe vom Schlüssel beim Schreiben!");
        return false;
    }
    if (FAktDatensatz.size() > KQDB_MAX_DATENSATZ_ZEICHEN) {
        FLastFehler = QStringLiteral("Datensatz zum Schlüssel ") + quoted(FAktKey)
                      + QStringLiteral(" ist mit ") + QString::number(FAktDatensatz.size())
                      + QStringLiteral(" Zeichen zu lang (höchstens ")
                      + QString::number(KQDB_MAX_DATENSATZ_ZEICHEN) + QStringLiteral(").");
        KQ_DB_DEBUG(op, FLastFehler);
        return false;
    }
    // The write-ahead log takes the record once and the store file again at its checkpoint, which may
    // also copy what the log holds from earlier writes.
    const qint64 needed = 2 * (qint64(FAktKey.toUtf8().size()) + FAktDatensatz.toUtf8().size())
                          + QFileInfo(dbfile + QStringLiteral("-wal")).size() + 64 * 1024;
    if (reserve == DiskReserve::Keep && !KQFile_FitsOnDisk(dbfile, needed)) {
        FLastFehler = QStringLiteral("Datensatz zum Schlüssel ") + quoted(FAktKey)
                      + QStringLiteral(" nicht geschrieben: zu wenig freier Speicherplatz (es bleiben ")
                      + QString::number(KQFILE_DISK_RESERVE_BYTES / (1024 * 1024))
                      + QStringLiteral(" MB frei).");
        KQ_DB_DEBUG(op, FLastFehler);
        return false;
    }
    bool isNew = false;
    if (FLastKey != FAktKey) {
        KQ_DB_DEBUG(op, QStringLiteral(" -- Abweichender Schlüssel ") + quoted(FLastKey)
                            + QStringLiteral("<>") + quoted(FAktKey)
                            + QStringLiteral(" -> Prüfe, ob neuer Datensatz"));
        const QString keep = FAktDatensatz;
        const bool found = ReadKey();
        FAktDatensatz = keep;
        if (found) {
            FLastFehler = QStringLiteral("Datensatz zum Schlüssel ") + quoted(FAktKey)
                          + QStringLiteral(" wurde zuvor nicht gelesen!");
            KQ_DB_DEBUG(op, QStringLiteral(" !! Schlüssel vorhanden ... DS wurde zuvor nicht gelesen!"));
            return false;
        }
        if (!dbconn || !dbtable_vorh)
            return false; // the read could not even ask; its text stays
        // A failed statement (not "no row") is no proof that the row is new.
        if (!FLastFehler.startsWith(QStringLiteral("Schlüssel ")))
            return false;
        isNew = true;
    }
    FLastFehler = QStringLiteral("Schlüssel ") + quoted(FAktKey)
                  + QStringLiteral(" konnte nicht geschrieben werden.");
    int changed = 0;
    try {
        if (isNew) {
            KQ_DB_DEBUG(op, QStringLiteral(" -> Neuer Schlüssel"));
            changed = exec(m_sqlInsert, {FAktKey, FAktDatensatz});
        } else {
            changed = exec(m_sqlUpdate, {FAktKey, FAktDatensatz});
        }
    } catch (const std::exception &e) {
        failOperation(op, e);
        return false;
    }
    if (changed > 1) {
        FLastFehler
            = QStringLiteral("  !!! Schwerwiegender Fehler! Es existieren mehrere Datensätze zum Key ")
              + quoted(FAktKey) + QLatin1Char('.');
        KQ_DB_DEBUG(op, FLastFehler);
        return false;
    }
    if (changed < 1)
        return false;
    FLastKey = FAktKey;
    FLastDatensatz = FAktDatensatz;
    FLastFehler.clear();
    KQ_DB_DEBUG(op, QStringLiteral(" -> Erfolg"));
    return true;
}

bool CDatenbank::RemoveKey()
{
    const QString op = QStringLiteral("RemoveKey");
    if (!CheckConnect())
        return false;
    FLastFehler = QStringLiteral("Schlüssel ") + quoted(FAktKey) + QStringLiteral(" nicht vorhanden.");
    KQ_DB_DEBUG(op, QStringLiteral(".. Lösche Schluessel ") + quoted(FAktKey) + QStringLiteral(" aus ")
                        + storeAndTable());
    int changed = 0;
    try {
        changed = exec(m_sqlDelete, {FAktKey});
    } catch (const std::exception &e) {
        failOperation(op, e);
        return false;
    }
    if (changed == 1) {
        ResetDatensatz();
        KQ_DB_DEBUG(op, QStringLiteral(" -> Erfolg"));
        return true;
    }
    if (changed == 0) {
        KQ_DB_DEBUG(op, QStringLiteral(" !! Datensatz zum Schlüssel ") + quoted(FAktKey)
                            + QStringLiteral(" existiert nicht"));
        return false;
    }
    FLastFehler = QStringLiteral(" !!! Schwerwiegender Fehler! Es existieren mehrere Datensätze zum Key ")
                  + quoted(FAktKey) + QLatin1Char('.');
    KQ_DB_DEBUG(op, FLastFehler);
    return false;
}

bool CDatenbank::execControl(const QString &sql, const QString &op)
{
    try {
        exec(sql, {});
    } catch (const std::exception &e) {
        failOperation(op, e);
        return false;
    }
    return true;
}

bool CDatenbank::StartTransaction()
{
    if (!CheckConnect()
        || !execControl(QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("StartTransaction")))
        return false;
    FLastFehler.clear();
    return true;
}

bool CDatenbank::Commit()
{
    if (!execControl(QStringLiteral("COMMIT"), QStringLiteral("Commit")))
        return false;
    FLastFehler.clear();
    return true;
}

bool CDatenbank::Rollback()
{
    if (!execControl(QStringLiteral("ROLLBACK"), QStringLiteral("Rollback")))
        return false;
    // Rows written in the rolled-back batch no longer exist; forget them as "last written".
    ResetDatensatz();
    return true;
}
