// A fixture that gives each test its own empty HOME, so the work folder tree, INI file and logs
// of a test never touch the user's real files.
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
    QByteArray m_oldHome;
    bool m_hadHome = false;
};

class TempHomeTest : public ::testing::Test
{
protected:
    TempHome m_home;
};
