#pragma once
// Emptying folders the programs own (the tmp folder at every start, the mail folder), and
// files fetched into them.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Deletes every file and, recursively, every subfolder of `folder` whose name matches the
// mask ("*.*" and "*" match every name). Names starting with "." stay. A symbolic link is
// removed as a link: what it points to is never touched. A subfolder that cannot be removed
// is reported once and the walk goes on; a file that cannot be deleted stays silently.
// When `folder` itself is a symbolic link, the link is replaced by an empty folder.
void DeleteFolderContents(const QString &folder, const QString &mask);

// Makes sure `folder` is a real folder: a symbolic link or a file in its place is removed
// (never what a link points to) and the folder made, one level. False when it cannot be.
bool MakeRealFolder(const QString &folder);

// Writes `bytes` into a new file of our own in the existing `folder`: created exclusively
// under a fresh name, so never through a link someone planted, readable by its owner only.
// Answers its path; empty with `error` set on failure, when nothing is left behind. The
// caller renames it into place.
QString WriteNewFile(const QString &folder, const QByteArray &bytes, QString *error);
// Writes every byte to the open descriptor, again after an interrupted call; false (errno set)
// when the system stopped short.
bool WriteAll(int fd, QByteArrayView bytes);

// Reads a file without following a link in its place; false with `error` set on failure.
bool ReadOwnFile(const QString &path, QByteArray *bytes, QString *error);
