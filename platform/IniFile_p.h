#pragma once
// The system calls through which a settings file is read and written. Tests replace one of
// them to fail as a full disk, a broken device, a refused rename or a refused change of owner
// would; the programs never do.

#include <sys/types.h>

struct IniFileSystemCalls {
    ssize_t (*read)(int fd, void *buffer, size_t size);
    ssize_t (*write)(int fd, const void *data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char *from, const char *to);
    int (*fchown)(int fd, uid_t owner, gid_t group);
};

// The calls in use: the system's own unless a test has put others in their place.
IniFileSystemCalls &iniFileSystemCalls();
