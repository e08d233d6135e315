#pragma once
// Emptying folders the programs own (the tmp folder at every start, the mail folder).

#include <QString>

// Deletes every file and, recursively, every subfolder of `folder` whose name matches the
// mask ("*.*" and "*" match every name). Names starting with "." stay. A symbolic link is
// removed as a link: what it points to is never touched. A subfolder that cannot be removed
// is reported once and the walk goes on; a file that cannot be deleted stays silently.
void DeleteFolderContents(const QString &folder, const QString &mask);
