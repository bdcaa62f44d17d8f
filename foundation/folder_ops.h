// Folder listing and the deletion of a folder's content. Both keep to the folder tree they were
// given: symbolic links are listed or removed as entries, never followed.
#pragma once

#include <QString>
#include <QStringList>

QString KQFile_ScanFolder(QStringList &list, const QString &folder, bool recursive, bool withInfo,
                          double statusTime);
QString KQFile_DeleteFolder(const QString &folder, bool removeFolder, bool recursive, int minAgeDays);
void KQFile_RemoveFolder(const QString &folder);
