#pragma once
// The sheet of a new workbook deflated at saving, in parts on several cores.

#include "XlsxCellStore_p.h"

#include <zip.h>
#include <zlib.h>

#include <memory>
#include <utility>
#include <vector>

namespace xlsx::detail {

// A part of a new sheet's XML deflated on its own: a range of rows, the first part with the
// sheet's head and the last with its tail. A part ends at a byte boundary (the last ends the
// stream), so the parts joined in order are one deflate stream; their CRCs combine.
struct DeflatedPart {
    // Deflated bytes in blocks of a fixed size: no block moves or stands half empty while the
    // part grows.
    static constexpr size_t kBlock = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t lastUsed = kBlock;
    uLong crc = 0;
    zip_uint64_t size = 0, compressedSize = 0;
    bool ok = false;

    // Room for more bytes: the free end of the last block, a new one when it is full.
    std::pair<char *, size_t> room()
    {
        if (lastUsed == kBlock) {
            blocks.push_back(std::make_unique<char[]>(kBlock));
            lastUsed = 0;
        }
        return {blocks.back().get() + lastUsed, kBlock - lastUsed};
    }
    void wrote(size_t n)
    {
        lastUsed += n;
        compressedSize += n;
    }
    size_t blockBytes(size_t i) const { return i + 1 == blocks.size() ? lastUsed : kBlock; }
};

// The sheet of a new workbook deflated at saving, in one pass over its rows and in parts on the
// cores at hand. The archive takes the bytes as they are, told their sizes and CRC: the sheet is
// neither measured in a dry pass first nor compressed by the archive in one stream.
struct DeflatedSheet {
    std::vector<DeflatedPart> parts;
    zip_uint64_t size = 0, compressedSize = 0;
    uLong crc = 0;
    size_t part = 0, block = 0, offset = 0; // the reading position
    zip_error_t error;

    DeflatedSheet() { zip_error_init(&error); }
    ~DeflatedSheet() { zip_error_fini(&error); }

    bool make(const CellStore &store, int level);
    static zip_int64_t callback(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t cmd);
};

} // namespace xlsx::detail
