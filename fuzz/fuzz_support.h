// Shared set-up of the fuzz harnesses: an offscreen application, the built-in resources and a work
// folder tree in a temporary HOME, so that a harness never touches the user's files and its crash
// reports and logs stay in the temporary folder. Where the kernel offers Landlock, every write, creation
// and removal outside that folder (and the fuzzer's corpus and crash folders) fails for the whole
// process; the libFuzzer build refuses to run without it.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Runs once per process; later calls do nothing.
void KQFuzz_Setup();
// Removes the work folder tree (HOME/vorlak) with all a run left in it and lays it out afresh.
void KQFuzz_ResetWorkFolder();
// The temporary HOME of this process.
QString KQFuzz_Home();
// The input as a byte text (one character per byte, as the wire gives it) or as UTF-8.
QString KQFuzz_Bytes(const uint8_t *data, size_t size);
QString KQFuzz_Utf8(const uint8_t *data, size_t size);
// Writes the input to a file in the temporary HOME and answers its path.
QString KQFuzz_WriteFile(const QString &relativePath, const uint8_t *data, size_t size);
