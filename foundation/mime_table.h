// The MIME type table: the system's MIME database plus a few types the server relies on.
#pragma once

#include <QString>

class CKQFile_MimeTbl
{
public:
    CKQFile_MimeTbl();
    // The table's type for a file name; "application/octet-stream" for an unknown extension.
    QString GetFileMIMEType(const QString &datei) const;
    // "LINK" for a link, "" for an unknown extension, "image/png" for "image/x-png".
    QString GetMimeType(const QString &datei) const;
};

// The program-wide table: created by KQFile_ChooseWorkFolder, freed by the folder manager. Null
// before. Callers that only need a type may use KQFile_GetMimeType, which works without the table.
CKQFile_MimeTbl *KQFile_MimeTable();
void KQFile_CreateMimeTable();
void KQFile_FreeMimeTable();
QString KQFile_GetMimeType(const QString &datei);
