// CDeviceInfo: the description of this machine that the session sends to the server, a Name=Value
// list whose text is every entry followed by U+0004 (language, client, folders, OS, processor, host,
// user, hashed device id, time zone, screen, push tokens, connection details).
#pragma once

#include "foundation/text_utils.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTimeZone>

class QWidget;
struct CTCP_SSL_Info;

// Wire constants: the server relies on them as they are.
inline const QString KQDEVINFO_CLIENT_SOFTWARE = QStringLiteral("vorlak_app");
inline const QString KQDEVINFO_CLIENT_SOFTWARE_NAME = QStringLiteral("vorlak");
inline const QString KQDEVINFO_CLIENT_VERSION = QStringLiteral(VORLAK_VERSION);
inline const QString KQDEVINFO_CLIENT_BITS = QStringLiteral("64");
inline const QString KQDEVINFO_OS_NAME = QStringLiteral("OSX");
inline constexpr QChar KQDEVINFO_LINE_BREAK = QChar(0x0004);

// A point of two Singles, as the screen values are kept.
struct KQDevInfoPoint
{
    float x = 0;
    float y = 0;
};

// The screen values that the entries 29 to 34 are made of.
struct KQDevInfoScreen
{
    KQDevInfoPoint screenSize;   // inches
    KQDevInfoPoint clientSize;   // main form width and height
    KQDevInfoPoint formPixels;   // main form client area in physical pixels
    KQDevInfoPoint screenPixels; // screen in physical pixels
    float screenDPI = 0;
};

class CDeviceInfo
{
public:
    // Builds the list. Throws EKQ_Exception("NoDeviceID!") when no device serial can be had.
    CDeviceInfo();
    ~CDeviceInfo();
    CDeviceInfo(const CDeviceInfo &) = delete;
    CDeviceInfo &operator=(const CDeviceInfo &) = delete;

    void UpdateScreenInfos();
    void DbgDeviceInfos(const QString &note);

    QString DeviceToken() const;
    void SetDeviceToken(const QString &token);
    QString FirebaseToken() const;
    void SetFirebaseToken(const QString &token);

    // A copy of the list and its text as sent (every entry followed by U+0004).
    KQStringList Liste() const;
    QString Text() const;
    QString Value(const QString &name) const;
    KQDevInfoPoint Pixels() const;
    KQDevInfoPoint FormPixels() const;
    KQDevInfoScreen Screen() const;

    // Replaces the entry in place, or appends it (tokens, "Obj_Pro_Zeile").
    void UpdateValue(const QString &name, const QString &value);
    // The list's value assignment: append, replace, or remove the key when the value is empty.
    void AssignValue(const QString &name, const QString &value);
    // The connection details (keys TCP_CONNECT_Protocol ... Proxy_Protocol), set by the session client
    // after connecting and after disconnecting; empty values remove their keys.
    void SetConnectionDetails(const QString &tcpProtocol, const CTCP_SSL_Info &ssl,
                              const QString &proxyProtocol);

private:
    void GetScreenInfos();
    void append(const QString &name, const QString &value);

    mutable QMutex m_mutex;
    KQStringList FInfoList;
    QString Dev_ID;
    QString FDeviceToken;
    QString FFirebaseToken;
    KQDevInfoScreen m_screen;
};

// The form whose screen the screen values describe; every screen value is 0 while it is unset.
void KQDevInfo_SetMainForm(QWidget *form);
QWidget *KQDevInfo_MainForm();

// The program-wide instance (null before creation and after destruction); the constructor registers it.
CDeviceInfo *KQDevInfo_Instance();
// Sets name=value in the instance's list like the tokens; nothing without an instance.
void KQDevInfo_SetValue(const QString &name, const QString &value);

// Program-wide texts kept by the device information (host and user name only set while empty).
QString KQDevInfo_HostName();
QString KQDevInfo_UserName();
QString KQDevInfo_OSText();
QString KQDevInfo_OSVersion();
QString KQDevInfo_OSBuild();
QString KQDevInfo_OSReleaseName();
QString KQDevInfo_OSServicePack();
QString KQDevInfo_CPUBits();
QString KQDevInfo_CPUType();

// Where the device serial comes from: the first readable, non-empty file of the list; when none has
// one, a random id made once and kept in the data folder. Tests replace the list.
QStringList KQDevInfo_SerialFiles();
void KQDevInfo_SetSerialFiles(const QStringList &files);
inline const QString KQDEVINFO_SERIAL_FILE = QStringLiteral("*Daten*device_serial.id");

// Pieces of the list, open for tests.
QString KQDevInfo_HashDeviceId(const QString &serial); // 64 upper-case hex digits
QString KQDevInfo_HostFromRaw(const QString &raw);     // cut before ".local"
// Keys 24 to 28 in list order: id, display name, whole hours from UTC, abbreviation, "True"/"False".
QStringList KQDevInfo_TimeZoneValues(const QTimeZone &zone, const QDateTime &at);
// Works the system time zone's values out on a thread of its own (the first look-up of a zone's name
// loads the locale data); the next device information takes them from there instead.
void KQDevInfo_PrepareTimeZone();
QStringList KQDevInfo_ScreenEntries(const KQDevInfoScreen &screen); // keys 29 to 34
// The processor entries for an architecture name as QSysInfo gives it: bits and ABI.
QStringList KQDevInfo_CpuValues(const QString &architecture);
// The operating-system text: "OSX" + " " + release + " -Version(...)" + " -Build(...)" + "
// -ServicePack(...)".
QString KQDevInfo_MakeOSText(const QString &release, const QString &version, const QString &build,
                             const QString &servicePack);
