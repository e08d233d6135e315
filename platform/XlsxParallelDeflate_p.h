#pragma once
// The sheet of a new workbook deflated in parts on several cores: the rows its writer finished
// while it writes, the rest at saving.

#include "XlsxCellStore_p.h"

#include <zip.h>
#include <zlib.h>

#include <deque>
#include <future>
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

// Rows of a new sheet that its writer has finished: once enough of them are in the store they
// leave it and are deflated on another core, so a large sheet is not held as cells until it is
// saved. The sheet's head comes before them in the file but is made at saving, when the sheet's
// size is known.
class StreamedRows {
public:
    StreamedRows() = default;
    StreamedRows(const StreamedRows &) = delete;
    StreamedRows &operator=(const StreamedRows &) = delete;
    ~StreamedRows() = default; // the parts in flight are waited for

    // Rows up to this one are finished: their cells can be neither read nor written.
    int finishedThrough() const { return m_finished; }
    void finish(CellStore &store, int row, int level);
    // The deflated rows in order, once the parts in flight are done; false when one failed.
    bool settle();
    const std::vector<DeflatedPart> &parts() const { return m_done; }

private:
    int m_finished = 0;
    std::vector<DeflatedPart> m_done;
    std::deque<std::future<DeflatedPart>> m_pending;
};

// The sheet of a new workbook deflated at saving, in one pass over its rows and in parts on the
// cores at hand, after the rows deflated while it was written. The archive takes the bytes as
// they are, told their sizes and CRC: the sheet is neither measured in a dry pass first nor
// compressed by the archive in one stream.
struct DeflatedSheet {
    std::vector<DeflatedPart> parts;     // made at saving
    std::vector<const DeflatedPart *> order; // every part in the order of the file
    zip_uint64_t size = 0, compressedSize = 0;
    uLong crc = 0;
    size_t part = 0, block = 0, offset = 0; // the reading position
    zip_error_t error;

    DeflatedSheet() { zip_error_init(&error); }
    ~DeflatedSheet() { zip_error_fini(&error); }

    // `streamed` may be null; its parts must outlive this sheet.
    bool make(const CellStore &store, StreamedRows *streamed, int level);
    static zip_int64_t callback(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t cmd);
};

} // namespace xlsx::detail
