// The leak check's reports, split into the program's leaks and those a library keeps on purpose until
// the process ends. A leak is a library's own when the frame that called the allocator lies in one of
// the libraries named here. The rule looks at that one frame only: the program's code that a library
// calls (a script's answer, a page's override, a scheme handler) makes its allocations in frames of
// its own and stays reported. LeakSanitizer's suppressions cannot say this, as they match any frame
// of a stack, and the web engine's own frames carry no names that an entry could give.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The libraries whose own allocations are kept until the process ends: the web engine (its browser
// context, its threads' state, its lazily made singletons), the device monitor's udev context,
// fontconfig's configuration, libdbus's shared connection and the software graphics driver's shader
// compiler (its JIT's state, which stays loaded with the web engine's graphics thread on a display).
inline const QStringList &KQLeak_KeepingLibraries()
{
    static const QStringList libraries
        = {QStringLiteral("/libQt6WebEngineCore.so"), QStringLiteral("/libudev.so"),
           QStringLiteral("/libfontconfig.so"), QStringLiteral("/libdbus-1.so"), QStringLiteral("/libLLVM-")};
    return libraries;
}

// The leak reports ("Direct leak of ..." or "Indirect leak of ..." with their stacks) in a process's
// output that are not a library's own, each with its stack.
inline QStringList KQLeak_ProgramLeaks(const QString &output)
{
    static const QRegularExpression head(QStringLiteral("^(Direct|Indirect) leak of [^\\n]*\\n"),
                                         QRegularExpression::MultilineOption);
    static const QRegularExpression frame(QStringLiteral("^\\s+#([0-9]+) [^\\n]*"),
                                          QRegularExpression::MultilineOption);
    QStringList leaks;
    QRegularExpressionMatchIterator it = head.globalMatch(output);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The stack: the frame lines that follow the head.
        qsizetype end = m.capturedEnd();
        QString caller;
        for (;;) {
            const QRegularExpressionMatch f = frame.match(output, end, QRegularExpression::NormalMatch,
                                                          QRegularExpression::AnchorAtOffsetMatchOption);
            if (!f.hasMatch())
                break;
            if (f.captured(1) == QLatin1String("1"))
                caller = f.captured(0);
            end = f.capturedEnd() + 1;
        }
        // A caller in no module lies in a library unloaded before the check (a plug-in, a graphics
        // driver): the program's own code, its modules included (KQModule_Entry), is never unloaded.
        bool libraryOwn = caller.contains(QStringLiteral("(<unknown module>)"));
        for (const QString &library : KQLeak_KeepingLibraries())
            libraryOwn = libraryOwn || caller.contains(library);
        if (!libraryOwn)
            leaks << output.mid(m.capturedStart(), end - m.capturedStart()).trimmed();
    }
    return leaks;
}
