// Fixture of the Bluetooth controller tests: a temporary HOME, main-form hooks that record every status
// (text and action text) and can run a status action at once as the start screen does, a scripted LE
// world on a virtual clock, and the controller over it.
#pragma once

#include "tests/session/bt_scripted_peripheral.h"

#include "foundation/main_hooks.h"
#include "foundation/work_folder.h"
#include "session/bt_ctrl.h"
#include "session/device_info.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

inline const QString KQBT_SVC_A = QStringLiteral("{0000180F-0000-1000-8000-00805F9B34FB}");
inline const QString KQBT_SVC_B = QStringLiteral("{A1B2C3D4-0000-4000-8000-0000000000B0}");
inline const QString KQBT_SVC_INC = QStringLiteral("{A1B2C3D4-0000-4000-8000-0000000000C0}");
inline const QString KQBT_CHR_VALUE = QStringLiteral("{A1B2C3D4-0000-4000-8000-0000000000B1}");
inline const QString KQBT_CHR_LEVEL = QStringLiteral("{00002A19-0000-1000-8000-00805F9B34FB}");

class KQBTTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        KQMain_Hooks() = {};
        KQMain_Hooks().beenden = [this] { return m_ending.load(); };
        KQMain_Hooks().setStatus = [this](const QString &text, const QString &action) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_statuses << (action.isEmpty() ? text
                                                : text + QStringLiteral(" [") + action + QLatin1Char(']'));
            }
            // The start screen has no button: a status that carries an action runs it at once.
            if (m_startScreen && !action.isEmpty())
                KQMain_StatusAktion();
        };
        ensureHostName();
        m_mgr = std::make_shared<KQBTFakeManager>(m_clock);
        m_bt = std::make_unique<CBT_Ctrl>(KQBT_FakeEnv(m_clock, m_mgr));
    }
    void TearDown() override
    {
        m_bt.reset();
        KQMain_SetStatus(QStringLiteral("*"));
        KQMain_Hooks() = {};
    }

    // The device information keeps the host name, which "BT_INIT" answers when the adapter has no name.
    void ensureHostName()
    {
        if (!KQDevInfo_HostName().isEmpty())
            return;
        const QString work = m_home.path() + QStringLiteral("/vorlak/");
        QDir().mkpath(work + QStringLiteral("Daten"));
        KQFile_SetFolder(KQFolder::Work, work);
        KQFile_SetFolder(KQFolder::Data, work + QStringLiteral("Daten/"));
        const QString serial = m_home.path() + QStringLiteral("/machine-id");
        QFile f(serial);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0123456789abcdef0123456789abcdef\n");
        f.close();
        const QStringList old = KQDevInfo_SerialFiles();
        KQDevInfo_SetSerialFiles({serial});
        {
            CDeviceInfo info;
        }
        KQDevInfo_SetSerialFiles(old);
        KQFile_ResetFolders();
    }

    QString run(const QString &cmd, const QStringList &params = {QString()})
    {
        return m_bt->TCPFunctions(cmd, params.isEmpty() ? QStringList{QString()} : params);
    }
    QStringList takeStatuses()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QStringList s = m_statuses;
        m_statuses.clear();
        return s;
    }

    // A device with two services (the second includes a third), a readable/writable/notifying
    // characteristic and a standard one, advertised once at -60 dBm.
    KQBTFakeDevicePtr addThermometer(const QString &id = QStringLiteral("AA:00:00:00:00:01"))
    {
        auto dev = std::make_shared<KQBTFakeDevice>(m_clock, id, QStringLiteral("Thermo"));
        auto battery = std::make_shared<KQBTFakeService>(KQBT_SVC_A, QStringLiteral("Battery Service"));
        battery->chars << std::make_shared<KQBTFakeCharacteristic>(KQBT_CHR_LEVEL,
                                                                   QStringLiteral("Battery Level"));
        auto own = std::make_shared<KQBTFakeService>(KQBT_SVC_B);
        m_value = std::make_shared<KQBTFakeCharacteristic>(KQBT_CHR_VALUE);
        own->chars << m_value;
        auto inc = std::make_shared<KQBTFakeService>(KQBT_SVC_INC);
        own->included << inc;
        dev->svcs << battery << own;
        m_mgr->advertise(100, dev, -60);
        return dev;
    }
    // "BT_INIT", a discovery, and the device selected.
    void initAndSelect(const KQBTFakeDevicePtr &dev)
    {
        ASSERT_EQ(run(QStringLiteral("BT_INIT")), QStringLiteral("bt-adapter"));
        run(QStringLiteral("BT_DISCOVER"));
        ASSERT_EQ(run(QStringLiteral("BT_SET_DEVICE"), {dev->identifier()}), QStringLiteral("OK"));
        takeStatuses();
        m_clock.takePauses();
    }

    KQBTClock m_clock;
    KQBTFakeManagerPtr m_mgr;
    std::unique_ptr<CBT_Ctrl> m_bt;
    KQBTFakeCharPtr m_value;
    std::atomic<bool> m_ending{false};
    std::atomic<bool> m_startScreen{false};
    std::mutex m_mutex;
    QStringList m_statuses;
};
