// CDeviceInfo: builds the Name=Value list once, keeps the screen values current, and takes the
// tokens, the object controller's entry and the connection details later.
#include "session/device_info.h"

#include "foundation/coding.h"
#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/jump_history.h"
#include "foundation/language.h"
#include "foundation/number_utils.h"
#include "foundation/task_result.h"
#include "foundation/work_folder.h"
#include "session/biometric.h"
#include "session/tls_check.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QSaveFile>
#include <QScreen>
#include <QSysInfo>
#include <QUuid>
#include <QWidget>

#include <cmath>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace {

struct ProgramTexts
{
    QMutex mutex;
    QString hostName, userName, osText, osVersion, osBuild, osRelease, osServicePack, cpuBits, cpuType;
    QStringList serialFiles{QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")};
    QPointer<QWidget> mainForm;
    CDeviceInfo *instance = nullptr;
};

ProgramTexts &texts()
{
    static ProgramTexts t;
    return t;
}

QString readText(QString ProgramTexts::*member)
{
    QMutexLocker lock(&texts().mutex);
    return texts().*member;
}

void setText(QString ProgramTexts::*member, const QString &value)
{
    QMutexLocker lock(&texts().mutex);
    texts().*member = value;
}

// A value must not break the list: U+0004 ends an entry on the wire.
QString cleanValue(const QString &value)
{
    QString v = value;
    v.remove(KQDEVINFO_LINE_BREAK);
    return v;
}

QString num(float value)
{
    // Singles are widened exactly before they are written, so 2880/220 shows as 13.0909090042114.
    return KQUtils_FloatToStr(double(value), true);
}

QString pair(const KQDevInfoPoint &p)
{
    return num(p.x) + QLatin1Char('x') + num(p.y);
}

// The machine's serial: the first configured file with a non-empty first line, else an id made once
// and kept in the data folder. Empty when none can be had.
QString readDeviceSerial()
{
    for (const QString &file : KQDevInfo_SerialFiles()) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString id = QString::fromLatin1(f.readLine(256)).trimmed();
        if (!id.isEmpty())
            return id;
    }
    QString path;
    try {
        path = KQFile_ResolvePath(KQDEVINFO_SERIAL_FILE);
    } catch (const std::exception &e) {
        KQLogException(QStringLiteral("DEVINFO"), QStringLiteral("CDeviceInfo.Create"), e, false);
        return QString();
    }
    if (KQFile_DataDir().isEmpty())
        return QString(); // no data folder yet: an id kept elsewhere would not be found again
    QFile kept(path);
    if (kept.open(QIODevice::ReadOnly)) {
        const QString id = QString::fromLatin1(kept.readLine(256)).trimmed();
        if (!id.isEmpty())
            return id;
    }
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(id.toLatin1() + '\n') < 0 || !out.commit())
        return QString();
    return id;
}

struct OsVersion
{
    QString version, build, release, servicePack;
};

OsVersion readOsVersion()
{
    OsVersion v;
    const QStringList parts = QSysInfo::productVersion().split(QLatin1Char('.'));
    bool ok = false;
    const int major = parts.value(0).toInt(&ok);
    if (ok) {
        const int minor = parts.value(1).toInt();
        const int patch = parts.value(2).toInt();
        v.version = QString::number(major) + QLatin1Char('.') + QString::number(minor);
        v.servicePack = QString::number(patch) + QStringLiteral(".0");
    }
    v.release = QSysInfo::prettyProductName();
    v.build = QSysInfo::kernelVersion();
    return v;
}

QString rawHostName()
{
    char buf[257] = {};
    if (gethostname(buf, 256) != 0)
        return QString();
    buf[256] = '\0';
    return QString::fromUtf8(buf, qsizetype(qstrnlen(buf, 256)));
}

QString loginName()
{
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

KQDevInfoScreen readScreen(const KQDevInfoScreen &previous, bool withSize)
{
    KQDevInfoScreen s = previous;
    s.screenPixels = {};
    s.screenDPI = 0;
    s.clientSize = {};
    s.formPixels = {};
    if (withSize)
        s.screenSize = {};
    QWidget *form = KQDevInfo_MainForm();
    if (!form)
        return s;
    QScreen *screen = form->screen();
    if (screen) {
        const qreal ratio = screen->devicePixelRatio();
        const QSize logical = screen->geometry().size();
        s.screenPixels = {float(std::nearbyint(logical.width() * ratio)),
                          float(std::nearbyint(logical.height() * ratio))};
        s.screenDPI = float(std::nearbyint(screen->physicalDotsPerInch()));
        if (withSize && s.screenDPI > 0)
            s.screenSize = {s.screenPixels.x / s.screenDPI, s.screenPixels.y / s.screenDPI};
    }
    const QSize outer = form->frameGeometry().size();
    s.clientSize = {float(outer.width()), float(outer.height())};
    const qreal scale = form->devicePixelRatioF();
    s.formPixels = {float(form->width() * scale), float(form->height() * scale)};
    return s;
}

} // namespace

// ---- Program-wide values ---------------------------------------------------------------------------

void KQDevInfo_SetMainForm(QWidget *form)
{
    QMutexLocker lock(&texts().mutex);
    texts().mainForm = form;
}

QWidget *KQDevInfo_MainForm()
{
    QMutexLocker lock(&texts().mutex);
    return texts().mainForm.data();
}

CDeviceInfo *KQDevInfo_Instance()
{
    QMutexLocker lock(&texts().mutex);
    return texts().instance;
}

void KQDevInfo_SetValue(const QString &name, const QString &value)
{
    QMutexLocker lock(&texts().mutex);
    if (texts().instance)
        texts().instance->UpdateValue(name, value);
}

QString KQDevInfo_HostName()
{
    return readText(&ProgramTexts::hostName);
}
QString KQDevInfo_UserName()
{
    return readText(&ProgramTexts::userName);
}
QString KQDevInfo_OSText()
{
    return readText(&ProgramTexts::osText);
}
QString KQDevInfo_OSVersion()
{
    return readText(&ProgramTexts::osVersion);
}
QString KQDevInfo_OSBuild()
{
    return readText(&ProgramTexts::osBuild);
}
QString KQDevInfo_OSReleaseName()
{
    return readText(&ProgramTexts::osRelease);
}
QString KQDevInfo_OSServicePack()
{
    return readText(&ProgramTexts::osServicePack);
}
QString KQDevInfo_CPUBits()
{
    return readText(&ProgramTexts::cpuBits);
}
QString KQDevInfo_CPUType()
{
    return readText(&ProgramTexts::cpuType);
}

QStringList KQDevInfo_SerialFiles()
{
    QMutexLocker lock(&texts().mutex);
    return texts().serialFiles;
}

void KQDevInfo_SetSerialFiles(const QStringList &files)
{
    QMutexLocker lock(&texts().mutex);
    texts().serialFiles = files;
}

// ---- Pieces ---------------------------------------------------------------------------------------

QString KQDevInfo_HashDeviceId(const QString &serial)
{
    return KQUtils_StrToHex(
               KQCrypt_Hash(QStringLiteral("SHA256"), KQDEVINFO_OS_NAME + QLatin1Char('_') + serial))
        .toUpper();
}

QString KQDevInfo_HostFromRaw(const QString &raw)
{
    const qsizetype pos = raw.indexOf(QStringLiteral(".local"));
    return pos >= 0 ? raw.left(pos) : raw;
}

QStringList KQDevInfo_TimeZoneValues(const QTimeZone &zone, const QDateTime &at)
{
    auto clean = [](QString s) { return s.remove(QChar(0)); };
    const int offset = zone.offsetFromUtc(at);
    return {clean(QString::fromUtf8(zone.id())), clean(zone.displayName(at, QTimeZone::LongName)),
            QString::number(offset / 3600), // whole hours, truncated toward zero
            clean(zone.abbreviation(at)),
            zone.isDaylightTime(at) ? QStringLiteral("True") : QStringLiteral("False")};
}

namespace {
std::mutex g_timeZoneLock;
KQTask_Result<QStringList> g_timeZone;

QStringList systemTimeZoneValues()
{
    return KQDevInfo_TimeZoneValues(QTimeZone::systemTimeZone(), QDateTime::currentDateTime());
}
} // namespace

void KQDevInfo_PrepareTimeZone()
{
    std::lock_guard<std::mutex> lk(g_timeZoneLock);
    if (!g_timeZone.valid())
        g_timeZone = KQTask_Result<QStringList>::start(QStringLiteral("TimeZone"), systemTimeZoneValues);
}

QStringList KQDevInfo_ScreenEntries(const KQDevInfoScreen &s)
{
    const double cmX = 2.54 * double(s.screenSize.x);
    const double cmY = 2.54 * double(s.screenSize.y);
    return {QStringLiteral("ScreenSize=") + pair(s.screenSize),
            QStringLiteral("ScreenSizeCM=") + KQUtils_FloatToStr(cmX, true) + QLatin1Char('x')
                + KQUtils_FloatToStr(cmY, true),
            QStringLiteral("ClientSize=") + pair(s.clientSize),
            QStringLiteral("ClientPixels=") + pair(s.formPixels),
            QStringLiteral("ScreenPixels=") + pair(s.screenPixels),
            QStringLiteral("ScreenDPI=") + num(s.screenDPI)};
}

QStringList KQDevInfo_CpuValues(const QString &architecture)
{
    if (architecture == QLatin1String("x86_64"))
        return {QStringLiteral("64"), QStringLiteral("IntelX64")};
    if (architecture == QLatin1String("i386"))
        return {QStringLiteral("32"), QStringLiteral("IntelX86")};
    if (architecture == QLatin1String("arm64"))
        return {QStringLiteral("64"), QStringLiteral("ARM64")};
    if (architecture == QLatin1String("arm"))
        return {QStringLiteral("32"), QStringLiteral("ARM32")};
    // Other processors report their own name and the word size of this build.
    return {QString::number(QSysInfo::WordSize), architecture};
}

QString KQDevInfo_MakeOSText(const QString &release, const QString &version, const QString &build,
                             const QString &servicePack)
{
    QString text = KQDEVINFO_OS_NAME;
    if (!release.isEmpty())
        text += QLatin1Char(' ') + release;
    if (!version.isEmpty())
        text += QStringLiteral(" -Version(") + version + QLatin1Char(')');
    if (!build.isEmpty())
        text += QStringLiteral(" -Build(") + build + QLatin1Char(')');
    if (!servicePack.isEmpty())
        text += QStringLiteral(" -ServicePack(") + servicePack + QLatin1Char(')');
    return text;
}

// ---- CDeviceInfo ----------------------------------------------------------------------------------

CDeviceInfo::CDeviceInfo()
    : FInfoList(QLatin1Char('='), KQDEVINFO_LINE_BREAK)
{
    KQ_TRACE("CDeviceInfo.Create");
    append(QStringLiteral("Sprache"), KQSprache_CurrentLanguage());
    append(QStringLiteral("Sprache_Dev"), KQSprache_DeviceLanguageSetting());
    append(QStringLiteral("CLIENT_SOFTWARE"), KQDEVINFO_CLIENT_SOFTWARE);
    append(QStringLiteral("CLIENT_SOFTWARE_NAME"), KQDEVINFO_CLIENT_SOFTWARE_NAME);
    append(QStringLiteral("CLIENT_VERSION"), KQDEVINFO_CLIENT_VERSION);
    append(QStringLiteral("CLIENT_BITS"), KQDEVINFO_CLIENT_BITS);
    append(QStringLiteral("EXECUTABLE"), KQFile_ProgramPath());
    append(QStringLiteral("EXE_NAME"), KQFile_ProgramFileName());
    append(QStringLiteral("EXE_PFAD"), KQFile_ProgramDir());
    append(QStringLiteral("EXE_PFAD_SCHREIBRECHT"), KQFile_ProgramDirCheck());
    append(QStringLiteral("WORK_PFAD"), KQFile_WorkDir());
    append(QStringLiteral("WORK_PFAD_ABLAUF"), KQFile_ChoiceLog());
    append(QStringLiteral("OS_Name"), KQDEVINFO_OS_NAME);

    Dev_ID = readDeviceSerial();
    // The raw serial is a secret towards logs: only its hash leaves the program.
    KQDebug_RegisterSecret(Dev_ID);

    const OsVersion os = readOsVersion();
    const QString osText = KQDevInfo_MakeOSText(os.release, os.version, os.build, os.servicePack);
    const QStringList cpu = KQDevInfo_CpuValues(QSysInfo::currentCpuArchitecture());
    {
        QMutexLocker lock(&texts().mutex);
        texts().osText = osText;
        texts().osVersion = os.version;
        texts().osBuild = os.build;
        texts().osRelease = os.release;
        texts().osServicePack = os.servicePack;
        texts().cpuBits = cpu.value(0);
        texts().cpuType = cpu.value(1);
    }
    append(QStringLiteral("OS"), osText);
    append(QStringLiteral("OS_Version"), os.version);
    append(QStringLiteral("OS_Version_Build"), os.build);
    append(QStringLiteral("OS_Version_Name"), os.release);
    append(QStringLiteral("OS_Version_SP"), os.servicePack);
    append(QStringLiteral("OS_CPU_BITS"), cpu.value(0));
    append(QStringLiteral("OS_CPU_ABI"), cpu.value(1));

    if (KQDevInfo_HostName().isEmpty()) {
        QString host = KQDevInfo_HostFromRaw(rawHostName());
        setText(&ProgramTexts::hostName, host.isEmpty() ? QStringLiteral("ERROR-GetHostName") : host);
    }
    append(QStringLiteral("NID"), KQDevInfo_HostName());
    if (KQDevInfo_UserName().isEmpty())
        setText(&ProgramTexts::userName, loginName());
    append(QStringLiteral("WHO"), KQDevInfo_UserName());

    if (Dev_ID.isEmpty())
        throw EKQ_Exception(QStringLiteral("NoDeviceID!"));
    append(QStringLiteral("DEVID"), KQDevInfo_HashDeviceId(Dev_ID));

    KQTask_Result<QStringList> prepared;
    {
        std::lock_guard<std::mutex> lk(g_timeZoneLock);
        prepared = std::move(g_timeZone);
    }
    const QStringList tz = prepared.valid() ? prepared.get() : systemTimeZoneValues();
    append(QStringLiteral("TIME_ID"), tz.value(0));
    append(QStringLiteral("TIME_NAME"), tz.value(1));
    append(QStringLiteral("TIME_UTC_OFFSET"), tz.value(2));
    append(QStringLiteral("TIME_GMT"), tz.value(3));
    append(QStringLiteral("TIME_DAYLIGHT"), tz.value(4));

    GetScreenInfos();
    DbgDeviceInfos(QString());
    if (KQDevAuth_Verfuegbar() == QLatin1String("OK"))
        append(QStringLiteral("FINGERAUTH"), QStringLiteral("YES"));

    QMutexLocker lock(&texts().mutex);
    texts().instance = this;
}

CDeviceInfo::~CDeviceInfo()
{
    KQ_TRACE("CDeviceInfo.Destroy");
    QMutexLocker lock(&texts().mutex);
    if (texts().instance == this)
        texts().instance = nullptr;
}

void CDeviceInfo::append(const QString &name, const QString &value)
{
    QMutexLocker lock(&m_mutex);
    FInfoList.append(name + QLatin1Char('=') + cleanValue(value));
}

void CDeviceInfo::GetScreenInfos()
{
    KQ_TRACE("CDeviceInfo.GetScreenInfos");
    const KQDevInfoScreen fresh = readScreen(Screen(), true);
    {
        QMutexLocker lock(&m_mutex);
        m_screen = fresh;
    }
    UpdateScreenInfos();
    const QStringList entries = KQDevInfo_ScreenEntries(Screen());
    QMutexLocker lock(&m_mutex);
    FInfoList.append(entries);
}

void CDeviceInfo::UpdateScreenInfos()
{
    KQ_TRACE("CDeviceInfo.UpdateScreenInfos");
    // The size in inches and the list entries keep their values from creation.
    const KQDevInfoScreen fresh = readScreen(Screen(), false);
    QMutexLocker lock(&m_mutex);
    m_screen = fresh;
}

void CDeviceInfo::DbgDeviceInfos(const QString &note)
{
    KQ_TRACE("CDeviceInfo.DbgDeviceInfos");
    const QString cat = QStringLiteral("DEVINFO");
    const QString src = QStringLiteral("CDeviceInfo.DbgDeviceInfos");
    if (!KQDebug_IsOn(cat))
        return;
    KQStringList list = Liste();
    // Push tokens are secrets too; the dump shows that they are set, not what they are.
    for (const QString &name : {QStringLiteral("DeviceToken"), QStringLiteral("FirebaseToken")}) {
        const qsizetype i = list.indexOfName(name);
        if (i >= 0 && !list.valueAt(i).isEmpty())
            list[i] = name + QLatin1Char('=') + KQDebug_Secret(list.valueAt(i));
    }
    KQDebug_Write(cat, src, QStringLiteral("-------------------------> (") + note + QLatin1Char(')'), true);
    KQDebug_Write(cat, src, QStringLiteral("DEV_ID_Klartext: ") + KQDebug_Secret(Dev_ID), true);
    KQDebug_WriteList(cat, src, list, true);
    KQDebug_Write(cat, src, QStringLiteral("<------------------------"), true);
}

QString CDeviceInfo::DeviceToken() const
{
    QMutexLocker lock(&m_mutex);
    return FDeviceToken;
}

void CDeviceInfo::SetDeviceToken(const QString &token)
{
    KQDebug_RegisterSecret(token);
    {
        QMutexLocker lock(&m_mutex);
        FDeviceToken = token;
    }
    UpdateValue(QStringLiteral("DeviceToken"), token);
}

QString CDeviceInfo::FirebaseToken() const
{
    QMutexLocker lock(&m_mutex);
    return FFirebaseToken;
}

void CDeviceInfo::SetFirebaseToken(const QString &token)
{
    KQDebug_RegisterSecret(token);
    {
        QMutexLocker lock(&m_mutex);
        FFirebaseToken = token;
    }
    UpdateValue(QStringLiteral("FirebaseToken"), token);
}

KQStringList CDeviceInfo::Liste() const
{
    QMutexLocker lock(&m_mutex);
    return FInfoList;
}

QString CDeviceInfo::Text() const
{
    QMutexLocker lock(&m_mutex);
    return FInfoList.text();
}

QString CDeviceInfo::Value(const QString &name) const
{
    QMutexLocker lock(&m_mutex);
    return FInfoList.value(name);
}

KQDevInfoPoint CDeviceInfo::Pixels() const
{
    QMutexLocker lock(&m_mutex);
    return m_screen.screenPixels;
}

KQDevInfoPoint CDeviceInfo::FormPixels() const
{
    QMutexLocker lock(&m_mutex);
    return m_screen.formPixels;
}

KQDevInfoScreen CDeviceInfo::Screen() const
{
    QMutexLocker lock(&m_mutex);
    return m_screen;
}

void CDeviceInfo::UpdateValue(const QString &name, const QString &value)
{
    QMutexLocker lock(&m_mutex);
    const QString line = name + QLatin1Char('=') + cleanValue(value);
    const qsizetype i = FInfoList.indexOfName(name);
    if (i >= 0)
        FInfoList[i] = line;
    else
        FInfoList.append(line);
}

void CDeviceInfo::AssignValue(const QString &name, const QString &value)
{
    QMutexLocker lock(&m_mutex);
    const qsizetype i = FInfoList.indexOfName(name);
    const QString v = cleanValue(value);
    if (v.isEmpty()) {
        if (i >= 0)
            FInfoList.removeAt(i);
        return;
    }
    const QString line = name + QLatin1Char('=') + v;
    if (i >= 0)
        FInfoList[i] = line;
    else
        FInfoList.append(line);
}

void CDeviceInfo::SetConnectionDetails(const QString &tcpProtocol, const CTCP_SSL_Info &ssl,
                                       const QString &proxyProtocol)
{
    AssignValue(QStringLiteral("TCP_CONNECT_Protocol"), tcpProtocol);
    AssignValue(QStringLiteral("SSL_Active"), ssl.active);
    AssignValue(QStringLiteral("SSL_Protocol"), ssl.protocol);
    AssignValue(QStringLiteral("SSL_Cipher"), ssl.cipher);
    AssignValue(QStringLiteral("SSL_SessionID"), ssl.session_id);
    AssignValue(QStringLiteral("SSL_X509_Serial"), ssl.x509_serial);
    AssignValue(QStringLiteral("SSL_X509_Subject"), ssl.x509_subject);
    AssignValue(QStringLiteral("SSL_X509_Issuer"), ssl.x509_issuer);
    AssignValue(QStringLiteral("SSL_X509_GueltigAb"), ssl.x509_gueltig_ab);
    AssignValue(QStringLiteral("SSL_X509_GueltigBis"), ssl.x509_gueltig_bis);
    AssignValue(QStringLiteral("SSL_X509_KeyType"), ssl.x509_keytype);
    AssignValue(QStringLiteral("SSL_X509_Fingerprint"), ssl.x509_fingerprint);
    AssignValue(QStringLiteral("SSL_X509_PublicKeyHash"), ssl.x509_publickeyhash);
    AssignValue(QStringLiteral("Proxy_Protocol"), proxyProtocol);
}
