#pragma once
// The zip container of a package.

#include <QByteArray>

#include <zip.h>

namespace xlsx::detail {

// The package as it came: its bytes and the archive read from them.
struct ZipInput {
    QByteArray bytes;
    zip_t *archive = nullptr;
    ~ZipInput()
    {
        if (archive)
            zip_discard(archive);
    }
};

// Adds an entry from a source; a source the archive did not take is freed.
bool addEntry(zip_t *out, const char *name, zip_source_t *source);

} // namespace xlsx::detail
