#pragma once
// The system calls through which a settings file is read and written. Tests replace one of
// them to fail as a full disk, a broken device, a refused rename or a refused change of owner
// would, to hold the folder as another program would, or to move the clock; the programs never do.

#include <sys/types.h>
#include <time.h>

struct IniFileSystemCalls {
    ssize_t (*read)(int fd, void *buffer, size_t size);
    ssize_t (*write)(int fd, const void *data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char *from, const char *to);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*flock)(int fd, int operation);
    int (*clock_gettime)(clockid_t clock, struct timespec *time);
};

// The calls in use: the system's own unless a test has put others in their place.
IniFileSystemCalls &iniFileSystemCalls();

// Writes the changes kept in memory because another program held a settings file's folder,
// waiting for each folder the whole IniFile::kFolderWaitMs; the end of the process does it too.
void writeKeptSettings();
// After a wait for the folder in vain, how long writes only try it once before one waits again.
constexpr int kFolderRetryMs = 60000;
