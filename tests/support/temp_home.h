// A fixture that gives each test its own empty HOME, so the work folder tree, INI file, logs and
// crash reports of a test never touch the user's real files or the build folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_errorDir;
    QByteArray m_oldHome;
    bool m_hadHome = false;
};

class TempHomeTest : public ::testing::Test
{
protected:
    TempHome m_home;
};

// The work folder of an editor test under home: "work/" with its BIN, Debug and BIN/TINYMCE folders set,
// and page written as the editor's standard page. Empty on success, else what failed.
QString KQTest_EditorWorkFolder(const QString &home, const QByteArray &page);
