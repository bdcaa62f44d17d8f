#include "tests/support/temp_home.h"

#include "foundation/work_folder.h"

#include <QDir>
#include <QFile>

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

QString KQTest_EditorWorkFolder(const QString &home, const QByteArray &page)
{
    const QString work = home + QStringLiteral("/work/");
    if (!QDir().mkpath(work + QStringLiteral("BIN/TINYMCE"))
        || !QDir().mkpath(work + QStringLiteral("Debug")))
        return QStringLiteral("cannot make the folders under ") + work;
    KQFile_SetFolder(KQFolder::Work, work);
    KQFile_SetFolder(KQFolder::ProgramData, work + QStringLiteral("BIN/"));
    KQFile_SetFolder(KQFolder::Debug, work + QStringLiteral("Debug/"));
    QFile file(work + QStringLiteral("BIN/TINYMCE/kqHtmlEditor_Standard.html"));
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size())
        return QStringLiteral("cannot write ") + file.fileName();
    return QString();
}
