// A work folder tree in a temporary HOME, laid out as the folder manager lays it out, with the file
// operations' waits recorded instead of slept and the program never ending.
#pragma once

#include "foundation/file_ops.h"
#include "foundation/mime_table.h"
#include "foundation/text_utils.h"
#include "foundation/work_folder.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <atomic>
#include <memory>

class WorkTreeTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        m_oldCurrent = QDir::currentPath();
        KQFile_ResetFolders();
        KQFile_ClearUserPicked();
        m_sleeps = std::make_shared<QList<int>>();
        KQFileOpsEnv env;
        auto sleeps = m_sleeps;
        env.sleep = [sleeps](int ms) { sleeps->append(ms); };
        env.ending = [] { return false; };
        KQFile_SetOpsEnv(env);
        KQFile_ChooseWorkFolder();
        m_work = KQFile_WorkDir();
        const std::pair<KQFolder, const char *> tree[] = {
                {KQFolder::Error, "errorlog"},
                {KQFolder::Data, "Daten"},
                {KQFolder::ProgramData, "BIN"},
                {KQFolder::Resources, "Resources"},
                {KQFolder::Debug, "Debug"},
                {KQFolder::TempBase, "tmp"},
                {KQFolder::DownloadBase, "Downloads"},
        };
        for (const auto &[which, name] : tree) {
            QDir().mkpath(m_work + QLatin1String(name));
            KQFile_SetFolder(which, m_work + QLatin1String(name));
        }
    }

    void TearDown() override
    {
        QDir::setCurrent(m_oldCurrent);
        KQFile_ResetOpsEnv();
        KQFile_ClearUserPicked();
        KQFile_ResetFolders();
        KQFile_FreeMimeTable();
    }

    // Replaces the failure seam, keeping the recorded waits.
    void setFault(std::function<QString(KQFileStep, const QString &)> fault)
    {
        KQFileOpsEnv env = KQFile_OpsEnv();
        env.fault = std::move(fault);
        KQFile_SetOpsEnv(env);
    }

    static void writeFile(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(data);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    static QString lb() { return QString(KQ_TEXT_LINE_BREAK); }

    QString data() const { return m_work + QStringLiteral("Daten/"); }

    QString m_work;
    QString m_oldCurrent;
    std::shared_ptr<QList<int>> m_sleeps;
};
