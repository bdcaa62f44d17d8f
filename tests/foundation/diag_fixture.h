// Shared fixture of the diagnostics tests: a temporary work folder with debug and error folders,
// main-form hooks that say "not ending", and a reader for the UTF-16 log and report files.
#pragma once

#include "foundation/debug_log.h"
#include "foundation/main_hooks.h"
#include "foundation/work_folder.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

class DiagTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        // Logs and reports quote the program-wide texts; an earlier test of the process may have left
        // its own.
        clearProgramTexts();
        m_savedHooks = KQMain_Hooks();
        KQMain_Hooks() = KQMainHooks();
        KQMain_Hooks().beenden = [] { return false; };
        KQFile_ResetFolders();
        const QString work = m_home.path() + QStringLiteral("/vorlak/");
        m_debugDir = work + QStringLiteral("Debug/");
        m_errorDir = work + QStringLiteral("errorlog/");
        QDir().mkpath(m_debugDir);
        QDir().mkpath(m_errorDir);
        KQFile_SetFolder(KQFolder::Work, work);
        KQFile_SetFolder(KQFolder::Debug, m_debugDir);
        KQFile_SetFolder(KQFolder::Error, m_errorDir);
    }

    void TearDown() override
    {
        KQDebug_FreeObject();
        KQDebug_SetForceNext(false);
        clearProgramTexts();
        KQMain_Hooks() = m_savedHooks;
        KQFile_ResetFolders();
    }

    static void clearProgramTexts()
    {
        KQMain_SetSessionID(QString());
        KQMain_SetLogin(QString());
        KQMain_SetDeviceID(QString());
        KQMain_SetTestUmgebung(QString());
        KQMain_SetVertProg(QString());
        KQMain_SetActiveWindows(QString(), QString());
    }

    // The text of a UTF-16LE file; fails the test when the byte-order mark is missing.
    static QString readUtf16(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot open " << path.toStdString();
            return QString();
        }
        const QByteArray bytes = file.readAll();
        if (bytes.size() < 2 || quint8(bytes[0]) != 0xFF || quint8(bytes[1]) != 0xFE) {
            ADD_FAILURE() << "no UTF-16LE byte-order mark in " << path.toStdString();
            return QString();
        }
        EXPECT_EQ(bytes.size() % 2, 0);
        QString text;
        for (int i = 2; i + 1 < bytes.size(); i += 2)
            text += QChar(char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8)));
        return text;
    }

    QStringList filesIn(const QString &dir) const { return QDir(dir).entryList(QDir::Files, QDir::Name); }

    QString m_debugDir;
    QString m_errorDir;
    KQMainHooks m_savedHooks;
};
