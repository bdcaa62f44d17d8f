#include "tests/support/temp_home.h"

#include "foundation/work_folder.h"

#include <QDir>

TempHome::TempHome()
    : m_oldHome(qgetenv("HOME"))
    , m_hadHome(qEnvironmentVariableIsSet("HOME"))
{
    qputenv("HOME", m_dir.path().toLocal8Bit());
    // Without a folder manager a crash report falls back to the program's folder (the build folder);
    // a test's reports belong to its temporary HOME. Beside the work folder, which some tests expect
    // the program to create.
    m_errorDir = m_dir.path() + QStringLiteral("/test-errorlog/");
    QDir().mkpath(m_errorDir);
    KQFile_SetFolder(KQFolder::Error, m_errorDir);
}

TempHome::~TempHome()
{
    if (KQFile_ErrorDir() == m_errorDir)
        KQFile_SetFolder(KQFolder::Error, QString());
    if (m_hadHome)
        qputenv("HOME", m_oldHome);
    else
        qunsetenv("HOME");
}
