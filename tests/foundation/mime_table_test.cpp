/*
 * Checks how file names map to MIME types, first on a table of the test's own and then on the
 * program-wide one, which is freed, created and freed again.
 */
#include "foundation/mime_table.h"

#include <gtest/gtest.h>

namespace {

TEST(FoundationMimeTable, TypesByExtension)
{
    const CKQFile_MimeTbl table;
    struct Row
    {
        const char *name, *type;
    };
    // The ending counts in either case and only behind the last slash, so "ordner.png/datei" has
    // none. A web or mail address gives LINK even when it ends in ".png".
    const Row rows[] = {
            {"bild.PNG", "image/png"},
            {"/a/b/bild.png", "image/png"},
            {"liste.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
            {"brief.DOCX", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
            {"scan.tiff", "image/tiff"},
            {"text.txt", "text/plain"},
            {"seite.pdf", "application/pdf"},
            {"foto.jpg", "image/jpeg"},
            {"datei.zzqqxx", ""},
            {"ohne_endung", ""},
            {"ordner.png/datei", ""},
            {"https://host/bild.png", "LINK"},
            {"mailto:a@b", "LINK"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(table.GetMimeType(QLatin1String(row.name)), QLatin1String(row.type)) << row.name;
    // The same unknown ending gives an empty text from GetMimeType.
    EXPECT_EQ(table.GetFileMIMEType(QStringLiteral("datei.zzqqxx")),
              QStringLiteral("application/octet-stream"));
    EXPECT_EQ(KQFile_GetMimeType(QStringLiteral("x.png")), QStringLiteral("image/png"));
}

TEST(FoundationMimeTable, ProgramWideTableLifecycle)
{
    // Freeing first gives a known start, whatever ran before.
    KQFile_FreeMimeTable();
    EXPECT_EQ(KQFile_MimeTable(), nullptr);
    KQFile_CreateMimeTable();
    ASSERT_NE(KQFile_MimeTable(), nullptr);
    EXPECT_EQ(KQFile_MimeTable()->GetMimeType(QStringLiteral("a.tiff")), QStringLiteral("image/tiff"));
    KQFile_FreeMimeTable();
    EXPECT_EQ(KQFile_MimeTable(), nullptr);
}

} // namespace
