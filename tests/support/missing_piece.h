// Tests that need an outside tool or a built file (Xvfb, xdotool, the program, the editor files) skip
// without it on a developer's machine. ctest counts a skip as a pass, so under CI (CI=true) the same
// missing piece fails the test instead.
#pragma once

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <string>

inline bool KQTest_UnderCI()
{
    const QString ci = qEnvironmentVariable("CI").trimmed();
    return ci.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || ci == QLatin1String("1");
}

// Records the failure under CI; the caller then skips the rest of its test body (a test with a failure
// counts as failed even when it is skipped afterwards). For helpers that answer whether to go on.
inline void KQTest_NoteMissingPiece(const std::string &what)
{
    if (KQTest_UnderCI())
        ADD_FAILURE() << "missing under CI (CI=true): " << what;
}

// Skips the test, or fails it fatally under CI (so a fixture's SetUp keeps the body from running).
// Returns from the calling function, as GTEST_SKIP does.
#define KQ_SKIP_MISSING_PIECE(what)                                                                          \
    do {                                                                                                     \
        const std::string kqMissingPiece_ = (what);                                                          \
        if (KQTest_UnderCI())                                                                                \
            GTEST_FAIL() << "missing under CI (CI=true): " << kqMissingPiece_;                               \
        GTEST_SKIP() << kqMissingPiece_;                                                                     \
    } while (0)
