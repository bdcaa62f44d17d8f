// CDatenbank: the local key-value store in an encrypted SQLite file (SQLCipher, AES-256 pages).
// One object serves one store: "<store>.sqldb" in the data folder with one table of blank-padded
// keys and text records. Operations answer true/false and leave the reason in Y8_ERR_MSG().
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

struct sqlite3;
struct sqlite3_stmt;

// INI location of the store password (file "vorlak"). There is no shared default: when the setting
// is empty, a random key of KQDB_PASSWORT_LAENGE printable characters is made once and written there
// (the INI file is readable by its owner only). A store written under one password opens only with it.
inline const QString KQDB_INI_SECTION = QStringLiteral("Datenbank");
inline const QString KQDB_INI_KEY_PASSWORT = QStringLiteral("Passwort");
inline constexpr int KQDB_PASSWORT_LAENGE = 32;
// The store password of the settings, made and kept there first when none is set. Registered as a
// secret before it is answered. Throws EKQ_Exception when a new key cannot be kept in the settings
// (a key that is not kept would lock the store away at the next start).
QString KQDatenbank_Passwort();

// The longest record a write takes, in characters: far above any real setting (ids, tokens, short
// texts), so that one value cannot fill the store's disk.
inline constexpr qsizetype KQDB_MAX_DATENSATZ_ZEICHEN = 64 * 1024;

class CDatenbank
{
public:
    CDatenbank(const QString &storeName, const QString &tableName);
    ~CDatenbank();
    CDatenbank(const CDatenbank &) = delete;
    CDatenbank &operator=(const CDatenbank &) = delete;

    bool Connect();
    bool PruefeTabelle();

    void SetKey(const QString &key);
    QString Key() const { return FAktKey; }
    void SetDatensatz(const QString &datensatz) { FAktDatensatz = datensatz; }
    QString Datensatz() const { return FAktDatensatz; }
    int KeyLaenge() const { return dbkeylen; }
    void SetKeyLaenge(int len) { dbkeylen = len; }
    int DSLaenge() const { return dbdslen; }
    void SetDSLaenge(int len) { dbdslen = len; }
    QString Y8_ERR_MSG() const { return FLastFehler; }

    // Whether a write must leave the disk reserve of downloads (KQFILE_DISK_RESERVE_BYTES) free.
    // Only the program's own start-up self-test of a few digits is let through without it, so that
    // a nearly full disk does not stop the start.
    enum class DiskReserve { Keep, Ignore };

    bool ReadKey();
    bool ReadKey_Next();
    bool ReadKey_Prev();
    // Refuses, with the reason in Y8_ERR_MSG(), a record past KQDB_MAX_DATENSATZ_ZEICHEN and a write
    // that would cut into the disk reserve; the store stays as it was.
    bool WriteKey(DiskReserve reserve = DiskReserve::Keep);
    bool RemoveKey();

    // Several writes in one commit (each WriteKey is otherwise its own, fully synced commit).
    bool StartTransaction();
    bool Commit();
    bool Rollback();

    QString FileName() const { return dbfile; }
    bool IsConnected() const { return dbconn != nullptr; }
    // The wait limit for a busy database (60000 ms); also SQLite's own busy timeout.
    int SperreWartezeit() const { return FSperreWartezeit; }
    void SetSperreWartezeit(int ms);
    // Where Connect put a damaged or foreign-password file aside (empty when it never did).
    QString MovedAsideFile() const { return m_movedAside; }

private:
    enum class Walk { Forward, Backward };

    void ResetDatensatz();
    bool CheckConnect();
    void openConnection();
    void closeConnection();
    bool moveAside(QString &detail);
    bool readNeighbour(Walk walk, const QString &op);
    QString padded(const QString &text, int len) const;
    QString tableSql() const;
    QString storeAndTable() const;
    void debug(const QString &op, const QString &text) const;
    // The store file, its journals and its lock file.
    QStringList ownFiles() const;

    // Runs one statement with bound texts under the busy rule; rows collects every row's columns.
    // Raises EKQDatenbank on failure.
    int exec(const QString &sql, const QStringList &binds, QList<QStringList> *rows = nullptr);
    sqlite3_stmt *prepared(const QString &sql);
    void failOperation(const QString &op, const std::exception &e);
    // Runs a statement without values (transaction control); a failure is recorded as op's error.
    bool execControl(const QString &sql, const QString &op);

    sqlite3 *dbconn = nullptr;
    QString dbname;
    QString dbfile;
    QString dbtable;
    bool dbtable_vorh = false;
    int dbkeylen = 255;
    int dbdslen = 1000;
    QString FLastKey;
    QString FLastDatensatz;
    QString FLastFehler;
    bool FLastFehlerDBCorrupted = false;
    QString FAktKey;
    QString FAktDatensatz;
    QString FQueryKey;
    QString FQueryLastReadKey;
    bool FQueryNext_Start = true;
    int FSperreWartezeit = 60000;

    // The key cursor: created by SetKey, filled when first stepped.
    bool m_cursorCreated = false;
    bool m_cursorOpen = false;
    QStringList m_cursorKeys;
    qsizetype m_cursorPos = 0;

    // Statement texts, built once from the table name.
    QString m_sqlRead, m_sqlInsert, m_sqlUpdate, m_sqlDelete, m_sqlKeysAll, m_sqlKeysFrom;
    QHash<QString, sqlite3_stmt *> m_statements;
    QString m_movedAside;
};
