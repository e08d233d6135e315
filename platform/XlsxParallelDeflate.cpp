/*
 * Turns stored rows into deflated sheet XML on several threads and gives the result to libzip as
 * data already compressed. While the writer works, StreamedRows::finish takes completed rows out
 * of the store and deflates them in batches. At saving, DeflatedSheet::make waits for those
 * batches, deflates the head and the remaining rows, and puts the parts in sheet order; callback
 * then serves their blocks one after another. The parts join into one stream because all but the
 * last end in a sync flush, and the last one finishes the stream.
 */
#include "XlsxParallelDeflate_p.h"

#include "XlsxNewWorkbook_p.h"
#include "XlsxPackage.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>

namespace xlsx {
namespace detail {
namespace {

DeflatedPart deflatePart(const SheetXml &xml, size_t firstRow, size_t endRow, bool first, bool last, int level)
{
    constexpr size_t kPiece = 64 * 1024;
    DeflatedPart part;
    part.crc = crc32(0, nullptr, 0);
    z_stream zs{};
    // Negative window bits give raw deflate without a zlib header, which is what a zip entry
    // holds. A fresh state per part means that no part refers back to data of another.
    if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return part;
    std::string piece;
    piece.reserve(kPiece + 4096);
    // Deflates the collected XML and empties the piece. The checksum and size are those of the XML
    // before compression.
    const auto feed = [&](int flush) {
        part.crc = crc32(part.crc, reinterpret_cast<const Bytef *>(piece.data()), uInt(piece.size()));
        part.size += piece.size();
        zs.next_in = reinterpret_cast<Bytef *>(piece.data());
        zs.avail_in = uInt(piece.size());
        int rc;
        do {
            const auto [to, free] = part.room();
            zs.next_out = reinterpret_cast<Bytef *>(to);
            zs.avail_out = uInt(free);
            rc = deflate(&zs, flush);
            // The loop goes on while the output room was used up, input is left or the stream is
            // being finished. If the output ended exactly with the room, the next round has
            // nothing to do and returns Z_BUF_ERROR, which is no failure here.
            part.wrote(free - zs.avail_out);
        } while (rc == Z_OK && (zs.avail_out == 0 || zs.avail_in > 0 || flush == Z_FINISH));
        piece.clear();
        return flush == Z_FINISH ? rc == Z_STREAM_END : rc == Z_OK || rc == Z_BUF_ERROR;
    };
    bool ok = true;
    if (first)
        xml.head(piece);
    for (size_t r = firstRow; ok && r < endRow; ++r) {
        xml.row(piece, r);
        if (piece.size() >= kPiece)
            ok = feed(Z_NO_FLUSH);
    }
    if (ok && last)
        xml.tail(piece);
    // A sync flush ends the part on a byte boundary without marking the end of the stream, so
    // another part can follow directly.
    part.ok = ok && feed(last ? Z_FINISH : Z_SYNC_FLUSH);
    deflateEnd(&zs);
    return part;
}

} // namespace

// This is both the least number of rows that finish hands over as a batch and the measure by which
// make splits the rest.
constexpr size_t kRowsPerPart = 16384;
constexpr size_t kMostParts = 4; // each part in the making has its deflate state and buffers

bool DeflatedSheet::make(const CellStore &store, StreamedRows *streamed, int level)
{
    if (streamed && !streamed->settle())
        return false;
    // With rows deflated already, the head is a part of its own before them.
    const bool headApart = streamed && !streamed->parts().empty();
    const SheetXml xml(store);
    const size_t rows = xml.rowCount();
    // hardware_concurrency may return 0 when it does not know; the clamp makes that 1.
    const size_t cores = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMostParts);
    // With 40000 rows and four cores this gives 2 parts, rows 0 to 20000 and 20000 to 40000, the
    // end being exclusive. Without rows there is still one part, which carries the tail.
    const size_t count = std::clamp<size_t>(rows / kRowsPerPart, 1, cores);
    const size_t first = headApart ? 1 : 0;
    parts.clear();
    // Sized before any thread starts: each worker writes to its own element, and the vector must
    // not move while they run.
    parts.resize(first + count);
    std::vector<std::thread> workers;
    const auto deflateOne = [&](size_t i) {
        if (i < first) {
            parts[i] = deflatePart(xml, 0, 0, true, false, level);
            return;
        }
        const size_t k = i - first;
        parts[i] = deflatePart(xml, rows * k / count, rows * (k + 1) / count, !headApart && k == 0, k + 1 == count,
                               level);
    };
    for (size_t i = 1; i < parts.size(); ++i)
        workers.emplace_back(deflateOne, i);
    deflateOne(0);
    for (std::thread &w : workers)
        w.join();
    // The order holds pointers into both lists of parts, so these must stay unchanged until libzip
    // has read the entry.
    order.clear();
    if (headApart) {
        order.push_back(&parts[0]);
        for (const DeflatedPart &p : streamed->parts())
            order.push_back(&p);
    }
    for (size_t i = first; i < parts.size(); ++i)
        order.push_back(&parts[i]);
    crc = crc32(0, nullptr, 0);
    size = compressedSize = 0;
    for (const DeflatedPart *p : order) {
        if (!p->ok)
            return false;
        // Combines the checksums without going over the data again; this needs the parts in sheet
        // order and the uncompressed length of each.
        crc = crc32_combine(crc, p->crc, z_off_t(p->size));
        size += p->size;
        compressedSize += p->compressedSize;
    }
    return true;
}

void StreamedRows::finish(CellStore &store, int row, int level)
{
    m_finished = std::max(m_finished, row);
    // The search relies on rows being sorted by number. With rows 1, 2 and 5 stored and 3
    // finished, it stops at row 5 and the count is 2.
    const auto end = std::upper_bound(store.rows.begin(), store.rows.end(), m_finished,
                                      [](int n, const StoredRow &r) { return n < r.row; });
    const size_t count = size_t(end - store.rows.begin());
    // Too few rows stay in the store until a later call, or until make writes them with the rest.
    if (count < kRowsPerPart)
        return;
    // The finished rows take the store's texts with them; the rows still open get theirs anew.
    auto batch = std::make_shared<CellStore>();
    // The batch gets no maxRow or maxColumn, which is fine as it is deflated without the head. The
    // store keeps its own, so the dimension still covers the rows that leave.
    batch->rows.assign(std::make_move_iterator(store.rows.begin()), std::make_move_iterator(end));
    store.rows.erase(store.rows.begin(), end);
    batch->texts = std::move(store.texts);
    store.texts = std::string();
    for (StoredRow &open : store.rows)
        for (StoredCell &cell : open.cells) {
            // The offsets pointed into the old buffer and must be set anew. This happens before
            // the batch goes to another thread.
            const size_t offset = store.texts.size();
            store.texts.append(batch->texts, cell.offset, cell.length);
            cell.offset = offset;
        }
    // The shared pointer keeps the batch alive for the task and spares copying its rows.
    const auto deflateBatch = [batch, count, level] {
        return deflatePart(SheetXml(*batch), 0, count, false, false, level);
    };
    try {
        m_pending.push_back(std::async(std::launch::async, deflateBatch));
    } catch (const std::system_error &) {
        // No thread to be had: the rows are deflated here, after those in flight.
        settle();
        std::promise<DeflatedPart> now;
        now.set_value(deflateBatch());
        m_pending.push_back(now.get_future());
    }
    // Parts in flight hold their rows: a writer faster than the cores waits here.
    while (m_pending.size() > kMostParts) {
        m_done.push_back(m_pending.front().get());
        m_pending.pop_front();
    }
}

// Waits for all batches in flight. A batch that failed shows up here, and make then gives up.
bool StreamedRows::settle()
{
    while (!m_pending.empty()) {
        m_done.push_back(m_pending.front().get());
        m_pending.pop_front();
    }
    return std::all_of(m_done.begin(), m_done.end(), [](const DeflatedPart &p) { return p.ok; });
}

zip_int64_t DeflatedSheet::callback(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t cmd)
{
    auto *self = static_cast<DeflatedSheet *>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        // Starting over at each open lets the entry be read more than once.
        self->part = self->block = self->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        auto *out = static_cast<char *>(data);
        zip_uint64_t done = 0;
        while (done < length && self->part < self->order.size()) {
            const DeflatedPart &p = *self->order[self->part];
            // Past the last block of a part, reading moves on to the next part within the same
            // call; returning 0 bytes later tells libzip that the data has ended.
            if (self->block == p.blocks.size()) {
                ++self->part;
                self->block = self->offset = 0;
                continue;
            }
            const size_t bytes = p.blockBytes(self->block);
            const size_t n = std::min<size_t>(length - done, bytes - self->offset);
            std::memcpy(out + done, p.blocks[self->block].get() + self->offset, n);
            done += n;
            self->offset += n;
            if (self->offset == bytes) {
                ++self->block;
                self->offset = 0;
            }
        }
        return static_cast<zip_int64_t>(done);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = static_cast<zip_stat_t *>(data);
        zip_stat_init(st);
        // With the method, both sizes and the checksum declared valid, libzip can store the data
        // as it is instead of compressing it again.
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD
            | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
        st->size = self->size;
        st->comp_size = self->compressedSize;
        st->crc = zip_uint32_t(self->crc);
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_NONE;
        st->mtime = time(nullptr);
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error, data, length);
    // Nothing is released here, so the sheet stays with its owner and must outlive the source.
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace detail

namespace {
// zlib's default, as the spreadsheet programs write their files.
std::atomic<int> g_newSheetDeflateLevel{6};
} // namespace

void SetNewSheetDeflateLevel(int level)
{
    // Values outside the range move to its nearest end: 12 becomes 9. zlib's own -1 for the
    // default becomes 0, which stores without compression.
    g_newSheetDeflateLevel = std::clamp(level, 0, 9);
}

int NewSheetDeflateLevel()
{
    return g_newSheetDeflateLevel;
}

} // namespace xlsx
