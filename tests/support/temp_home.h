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
