#include "DataSet.h"

#include "DbConnection.h"
#include "OdbcQuirks.h"
#include "OdbcStatement.h"

#include <QDate>
#include <QDateTime>
#include <QScopeGuard>
#include <QTime>

#include <sql.h>
#include <sqlext.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>

namespace {

constexpr qint64 kMsecsPerDay = 86400000;

// A stored timestamp (Julian day times the msecs of a day, plus the msecs of that day) back
// into its day and msecs of the day.
std::pair<qint64, int> SplitTimestamp(qint64 value)
{
    qint64 day = value / kMsecsPerDay;
    qint64 msecs = value % kMsecsPerDay;
    if (msecs < 0) {
        msecs += kMsecsPerDay;
        --day;
    }
    return {day, int(msecs)};
}

// A stored text as a QString. Texts of one- and two-byte characters (Latin and Cyrillic) are
// decoded here, a good deal quicker than the general decoder, which takes the rest.
QString Utf8Text(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    if (n == 0)
        return QString::fromUtf8(bytes);
    // As many UTF-16 units as bytes at most; the string is cut to what was written.
    QString text(n, Qt::Uninitialized);
    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    char16_t *out = begin;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            *out++ = c;
            continue;
        }
        // A lead byte of a two-byte character (not an overlong one) and its continuation byte.
        if (c < 0xC2 || c > 0xDF || i + 1 == n || (p[i + 1] & 0xC0) != 0x80)
            return QString::fromUtf8(bytes);
        *out++ = char16_t(((c & 0x1F) << 6) | (p[++i] & 0x3F));
    }
    text.truncate(out - begin);
    return text;
}

// The digits of a whole number, written into the string.
QString IntegerText(qint64 value)
{
    quint64 n = value < 0 ? 0 - quint64(value) : quint64(value);
    qsizetype length = value < 0 ? 2 : 1;
    for (quint64 rest = n / 10; rest > 0; rest /= 10)
        ++length;
    QString text(length, Qt::Uninitialized);
    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    char16_t *o = begin + length;
    do {
        *--o = char16_t(u'0' + n % 10);
        n /= 10;
    } while (n > 0);
    if (value < 0)
        *begin = u'-';
    return text;
}

// A stored date (its Julian day) as the field text dd.MM.yyyy. Years 1 to 9999 are worked out
// here (the civil calendar from a day count, in 32 bits), a good deal quicker than through QDate.
QString DateText(qint64 julianDay)
{
    constexpr qint64 kFirst = 1721426, kLast = 5373484; // 01.01.0001 and 31.12.9999
    if (julianDay < kFirst || julianDay > kLast)
        return OdbcQuirks::dateText(QDate::fromJulianDay(julianDay));
    // Days since 01.03.0000, in eras of 400 years.
    const quint32 z = quint32(julianDay - 1721120);
    const quint32 era = z / 146097;
    const quint32 dayOfEra = z - era * 146097;
    const quint32 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const quint32 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const quint32 shiftedMonth = (5 * dayOfYear + 2) / 153;
    const quint32 day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const quint32 month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const quint32 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    QString text(10, Qt::Uninitialized);
    char16_t *const out = reinterpret_cast<char16_t *>(text.data());
    out[0] = char16_t(u'0' + day / 10);
    out[1] = char16_t(u'0' + day % 10);
    out[2] = u'.';
    out[3] = char16_t(u'0' + month / 10);
    out[4] = char16_t(u'0' + month % 10);
    out[5] = u'.';
    out[6] = char16_t(u'0' + year / 1000);
    out[7] = char16_t(u'0' + year / 100 % 10);
    out[8] = char16_t(u'0' + year / 10 % 10);
    out[9] = char16_t(u'0' + year % 10);
    return text;
}

// Maps `size` bytes (a whole number of regions) on a boundary of a huge page, which the
// kernel may then back with huge pages.
char *MapRegion(size_t size, size_t alignment)
{
    // Mapped with an alignment to spare and cut to the boundary.
    char *mapped = static_cast<char *>(
        mmap(nullptr, size + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (mapped == MAP_FAILED)
        return nullptr;
    char *base = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(mapped) + alignment - 1) & ~(alignment - 1));
    if (base > mapped)
        munmap(mapped, size_t(base - mapped));
    if (base + size < mapped + size + alignment)
        munmap(base + size, size_t(mapped + size + alignment - (base + size)));
    madvise(base, size, MADV_HUGEPAGE);
    return base;
}

// Regions of one size mapped, and their pages touched, on a thread of their own a few ahead of
// a read that takes them: the kernel clears a new page when it is first touched, and on some
// virtual machines that cost a read of a million rows a tenth of its time. Made for one read:
// the thread starts once the read has taken a few regions (a read that takes fewer is not
// worth the regions made ahead for nothing) and stops with it; regions left over go back to
// the system.
class RegionMaker {
public:
    static constexpr int kAhead = 2;
    static constexpr int kStartAfter = 4;

    explicit RegionMaker(size_t size)
        : m_size(size)
    {
    }
    RegionMaker(const RegionMaker &) = delete;
    RegionMaker &operator=(const RegionMaker &) = delete;
    ~RegionMaker()
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard lock(m_mutex);
                m_stop = true;
            }
            m_changed.notify_all();
            m_thread.join();
        }
        for (char *r : m_ready)
            munmap(r, m_size);
    }

    // A region ready, or, when none is, one mapped here; null when nothing could be mapped.
    char *take()
    {
        if (!m_thread.joinable() && !m_failed && ++m_taken >= kStartAfter) {
            try {
                m_thread = std::thread([this] { run(); });
            } catch (const std::system_error &) {
                m_failed = true;
            }
        }
        {
            std::lock_guard lock(m_mutex);
            if (!m_ready.empty()) {
                char *r = m_ready.front();
                m_ready.erase(m_ready.begin());
                m_changed.notify_all();
                return r;
            }
        }
        return MapRegion(m_size, m_size);
    }

private:
    void run()
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stop || m_ready.size() < size_t(kAhead); });
            if (m_stop)
                return;
            lock.unlock();
            char *r = MapRegion(m_size, m_size);
            if (r)
                for (size_t at = 0; at < m_size; at += page)
                    static_cast<volatile char *>(r)[at] = 0;
            lock.lock();
            if (!r)
                return;
            m_ready.push_back(r);
        }
    }

    const size_t m_size;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<char *> m_ready;
    bool m_stop = false;
    bool m_failed = false;
    int m_taken = 0;
    std::thread m_thread;
};

// The region maker of the read running on this thread, if any.
thread_local RegionMaker *t_regionMaker = nullptr;

// Memory for the blocks of a store once it holds more than a few megabytes: regions of whole
// 2 MiB, aligned so that the kernel may back them with huge pages. A large read then takes one
// page fault where it took 512 (on some virtual machines a fault costs 10 us: a million rows
// spent half a second on them). Blocks are taken one after the other; the one taken last may
// grow or shrink in place. The memory goes back to the system with the store.
class Regions {
public:
    static constexpr size_t kRegion = size_t(2) << 20;
    // A store starts taking its blocks here once it holds this many bytes: below, a region's
    // huge page would cost more memory than the store.
    static constexpr size_t kFrom = kRegion;

    Regions() = default;
    Regions(const Regions &) = delete;
    Regions &operator=(const Regions &) = delete;
    ~Regions()
    {
        for (const Region &r : m_regions)
            if (r.size > 0)
                munmap(r.base, r.size);
    }

    // A block of the store made n bytes long, of which `used` bytes are kept: the block taken
    // last from the regions, or one malloc'ed (not in a region); a null block is a new one. A
    // malloc'ed block that cannot shrink stays as it is.
    char *resize(char *block, bool inRegion, size_t used, size_t n)
    {
        if (inRegion)
            return block ? resizeLast(block, used, n) : take(n);
        if (n == 0 && block)
            return block; // realloc would free it
        if (char *resized = static_cast<char *>(std::realloc(block, n)))
            return resized;
        if (block && n <= used)
            return block;
        throw std::bad_alloc();
    }
    // Gives back what the last region holds past the blocks taken.
    void finish()
    {
        if (!m_regions.empty())
            m_end = release(m_top, m_end);
    }

private:
    // n bytes after the block taken before.
    char *take(size_t n)
    {
        if (m_regions.empty() || size_t(m_end - m_top) < n)
            addRegion(n);
        char *p = m_top;
        m_top += n;
        return p;
    }
    // The block taken last, of which `used` bytes are written, made n bytes long; it moves to a
    // new region (with its bytes) when the region it is in has no room.
    char *resizeLast(char *block, size_t used, size_t n)
    {
        if (size_t(m_end - block) >= n) {
            m_top = block + n;
            return block;
        }
        char *const end = m_end;
        char *moved = take(n);
        std::memcpy(moved, block, used);
        // The rest of the region the block leaves stays unused: it goes back now.
        release(block, end);
        return moved;
    }

    struct Region {
        char *base;
        size_t size;
    };
    void addRegion(size_t n)
    {
        const size_t size = (n + kRegion - 1) / kRegion * kRegion;
        char *base = size == kRegion && t_regionMaker ? t_regionMaker->take() : MapRegion(size, kRegion);
        if (!base)
            throw std::bad_alloc();
        if (!m_regions.empty())
            m_regions.back().size = size_t(m_end - m_regions.back().base);
        m_regions.push_back({base, size});
        m_top = base;
        m_end = base + size;
    }
    // Unmaps the whole pages of [from, end); the new end of what stays mapped.
    char *release(char *from, char *end)
    {
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        char *cut = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1));
        if (cut >= end)
            return end;
        munmap(cut, size_t(end - cut));
        for (Region &r : m_regions)
            if (cut >= r.base && cut < r.base + r.size)
                r.size = size_t(cut - r.base);
        return cut;
    }

    std::vector<Region> m_regions;
    char *m_top = nullptr;
    char *m_end = nullptr;
};

// The stores keep their rows in blocks of this many.
constexpr int kBlockShift = 12;
constexpr size_t kBlockRows = size_t(1) << kBlockShift;

// The values of a column of fixed width (its nulls, integers, numbers), in blocks of a fixed
// number of rows: a column grows without moving what it holds, so that a large read copies
// none of it again. The first block grows to its full size as rows come; the last is trimmed
// to its rows when the read ends.
template <typename T>
class ValueStore {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    ValueStore() = default;
    ValueStore(const ValueStore &) = delete;
    ValueStore &operator=(const ValueStore &) = delete;
    ~ValueStore()
    {
        for (size_t i = 0; i < m_mallocBlocks; ++i)
            std::free(m_blocks[i]);
    }

    size_t size() const { return m_size; }
    T &operator[](size_t row) { return m_blocks[row >> kBlockShift][row & (kBlockRows - 1)]; }
    const T &operator[](size_t row) const { return m_blocks[row >> kBlockShift][row & (kBlockRows - 1)]; }

    // Room for rows up to n; the new rows hold no value until written.
    void resize(size_t n)
    {
        while (m_capacity < n) {
            const size_t before = m_blocks.empty() ? 0 : (m_blocks.size() - 1) * kBlockRows;
            const size_t last = m_capacity - before;
            if (!m_blocks.empty() && last < kBlockRows) {
                // A block short of its full size (the first, or the last once trimmed) grows to it.
                const size_t cap = std::min(kBlockRows, std::max({last * 2, n - before, size_t(16)}));
                resizeLast(last, cap);
                m_capacity = before + cap;
            } else {
                const size_t cap = m_blocks.empty() ? std::min(kBlockRows, std::max<size_t>(n, 16)) : kBlockRows;
                addBlock(cap);
                m_capacity += cap;
            }
        }
        m_size = n;
    }
    void finish()
    {
        const size_t keep = (m_size + kBlockRows - 1) >> kBlockShift;
        if (m_blocks.size() > keep) {
            while (m_blocks.size() > keep) {
                if (!lastInRegion()) {
                    std::free(m_blocks.back());
                    --m_mallocBlocks;
                }
                m_blocks.pop_back();
            }
            m_capacity = keep * kBlockRows;
        }
        if (!m_blocks.empty()) {
            const size_t before = (m_blocks.size() - 1) * kBlockRows;
            resizeLast(m_size - before, m_size - before);
        }
        m_capacity = m_size;
        m_regions.finish();
        m_blocks.shrink_to_fit();
    }

private:
    bool lastInRegion() const { return m_blocks.size() > m_mallocBlocks; }
    void addBlock(size_t rows)
    {
        const bool inRegion = m_blocks.size() * kBlockRows * sizeof(T) >= Regions::kFrom;
        m_blocks.push_back(nullptr);
        if (!inRegion)
            ++m_mallocBlocks;
        resizeLast(0, rows);
    }
    // The last block, of which `rows` rows are kept, made `cap` rows long.
    void resizeLast(size_t rows, size_t cap)
    {
        char *block = reinterpret_cast<char *>(m_blocks.back());
        m_blocks.back() = reinterpret_cast<T *>(m_regions.resize(block, lastInRegion(), rows * sizeof(T), cap * sizeof(T)));
    }

    std::vector<T *> m_blocks; // malloc'ed first, then (in a large column) from the regions
    size_t m_mallocBlocks = 0;
    size_t m_size = 0;
    size_t m_capacity = 0;
    Regions m_regions;
};

// Which rows of a column hold NULL: nothing is kept for a column until its first NULL, so
// that the many columns that have none cost no memory for it.
class NullStore {
public:
    bool operator[](size_t row) const { return row < m_flags.size() && m_flags[row] != 0; }
    // Marks the rows from `from` on, null(i) telling of row from + i.
    template <typename IsNull>
    void fill(size_t from, size_t n, IsNull null)
    {
        if (m_flags.size() == 0) {
            bool any = false;
            for (size_t i = 0; i < n && !any; ++i)
                any = null(i);
            if (!any)
                return;
        }
        extend(from + n);
        for (size_t i = 0; i < n; ++i)
            m_flags[from + i] = null(i) ? 1 : 0;
    }
    void set(size_t row, bool null)
    {
        if (!null && row >= m_flags.size())
            return;
        extend(row + 1);
        m_flags[row] = null ? 1 : 0;
    }
    void finish() { m_flags.finish(); }

private:
    // Rows up to n, those not marked yet not NULL.
    void extend(size_t n)
    {
        const size_t before = m_flags.size();
        if (n <= before)
            return;
        m_flags.resize(n);
        for (size_t r = before; r < n; ++r)
            m_flags[r] = 0;
    }

    ValueStore<quint8> m_flags;
};

// The cells of a text (UTF-8) or binary column, in blocks of a fixed number of rows: a
// full block is trimmed to its bytes and never moves again, so a column costs its bytes
// plus four per cell (where the cell ends in its block). Blocks are malloc'ed (then, in a
// large column, taken from regions) so that growing and trimming them resize in place where
// they can.
class CellStore {
public:
    CellStore() = default;
    CellStore(const CellStore &) = delete;
    CellStore &operator=(const CellStore &) = delete;
    ~CellStore()
    {
        for (Block &b : m_blocks)
            if (!b.inRegion)
                std::free(b.data);
    }

    QByteArrayView at(int row) const
    {
        const size_t r = size_t(row);
        const Block &b = m_blocks[r >> kBlockShift];
        const quint32 from = (r & (kBlockRows - 1)) == 0 ? 0 : m_ends[r - 1];
        return QByteArrayView(b.data + from, m_ends[r] - from);
    }

    // Room for n more bytes of the open cell, after those already written to it.
    char *room(qsizetype n)
    {
        if (m_blocks.size() * kBlockRows == m_ends.size())
            startBlock();
        Block &b = m_blocks.back();
        if (b.used + n > b.capacity)
            grow(b, b.used + n);
        return b.data + b.used;
    }
    void wrote(qsizetype n) { m_blocks.back().used += n; }
    // Closes the open cell; false when a block would pass the 4 GiB its offsets can count.
    bool endCell()
    {
        if (m_blocks.size() * kBlockRows == m_ends.size())
            startBlock();
        Block &b = m_blocks.back();
        if (b.used > qsizetype(std::numeric_limits<quint32>::max()))
            return false;
        const size_t cell = m_ends.size();
        m_ends.resize(cell + 1);
        m_ends[cell] = quint32(b.used);
        if (m_ends.size() == m_blocks.size() * kBlockRows)
            trim(b);
        return true;
    }
    void append(const char *data, qsizetype n)
    {
        if (n <= 0)
            return;
        std::memcpy(room(n), data, size_t(n));
        wrote(n);
    }
    void finish()
    {
        if (!m_blocks.empty())
            trim(m_blocks.back());
        m_ends.finish();
        m_regions.finish();
        m_blocks.shrink_to_fit();
    }

private:
    struct Block {
        char *data = nullptr;
        qsizetype used = 0;
        qsizetype capacity = 0;
        bool inRegion = false;
    };
    void startBlock()
    {
        // Blocks are about the size of the one before.
        const qsizetype guess = m_blocks.empty() ? 0 : m_blocks.back().used;
        m_bytes += guess;
        m_blocks.emplace_back();
        Block &b = m_blocks.back();
        b.inRegion = m_bytes >= qsizetype(Regions::kFrom);
        if (guess > 0)
            grow(b, guess + guess / 8);
    }
    void grow(Block &b, qsizetype needed)
    {
        qsizetype cap = qMax<qsizetype>(b.capacity, 1024);
        while (cap < needed)
            cap *= 2;
        b.data = m_regions.resize(b.data, b.inRegion, size_t(b.used), size_t(cap));
        b.capacity = cap;
    }
    void trim(Block &b)
    {
        if (b.capacity > b.used) {
            b.data = m_regions.resize(b.data, b.inRegion, size_t(b.used), size_t(b.used));
            b.capacity = b.used;
        }
    }

    std::vector<Block> m_blocks;
    ValueStore<quint32> m_ends; // of every cell, from the start of its block
    qsizetype m_bytes = 0;      // of the blocks before the open one
    Regions m_regions;
};

} // namespace

struct DataSet::Column {
    QString name;
    FieldKind kind = FieldKind::Text;
    NullStore nulls;
    // Integer and Boolean as they are; Date as its Julian day; Time as msecs of the day;
    // Timestamp as Julian day * 86400000 + msecs of the day.
    ValueStore<qint64> ints;
    ValueStore<double> reals;
    // Text as UTF-8, Binary as it is.
    CellStore cells;

    QString textAt(int row) const { return Utf8Text(cells.at(row)); }
    void finish()
    {
        nulls.finish();
        ints.finish();
        reals.finish();
        cells.finish();
    }
};

DataSet::DataSet(QObject *parent)
    : QObject(parent)
{
}

DataSet::~DataSet() = default;

bool DataSet::open(const QString &sql, const QVariantList &parameters)
{
    if (m_connection)
        return open(*m_connection, sql, parameters);
    close();
    m_sql = sql;
    m_error.text = QStringLiteral("Нет подключения к базе данных.");
    return false;
}

bool DataSet::open(DbConnection &connection, const QString &sql, const QVariantList &parameters)
{
    m_connection = &connection;
    emit aboutToReset();
    m_columns.clear();
    m_rowCount = 0;
    m_open = false;
    m_error.clear();
    m_sql = sql;

    bool ok = false;
    {
        // The statement, and with it the driver's rows, ends before the rows are shown.
        OdbcStatement st(connection);
        if (m_largeResult)
            st.readInChunks(OdbcQuirks::kFetchRows);
        ok = !st.failed() && st.execute(sql, parameters);
        while (ok && st.columnCount() == 0 && st.nextResult()) {
        }
        ok = ok && !st.failed();
        if (ok && st.columnCount() > 0 && !fetch(st))
            ok = false;
        // The rest of the text still runs; a failure there fails the whole.
        while (ok && st.nextResult()) {
        }
        ok = ok && !st.failed();
        if (!ok && !m_error.isValid())
            m_error = st.error();
    }
    if (!ok) {
        m_columns.clear();
        m_rowCount = 0;
    }
    m_open = ok;
    m_row = m_rowCount > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_rowCount == 0;
    emit reset();
    emit currentRowChanged(m_row);
    return ok;
}

bool DataSet::openEach(DbConnection &connection, const QString &sql, std::vector<std::unique_ptr<DataSet>> &results,
                       DbError &error)
{
    results.clear();
    error.clear();
    OdbcStatement st(connection);
    bool ok = !st.failed() && st.execute(sql);
    while (ok) {
        auto set = std::make_unique<DataSet>();
        set->m_connection = &connection;
        set->m_sql = sql;
        if (st.columnCount() == 0) {
            set->m_rowsAffected = st.rowCount();
        } else if (!set->fetch(st)) {
            error = set->m_error.isValid() ? set->m_error : st.error();
            break;
        }
        set->m_open = true;
        set->m_row = set->m_rowCount > 0 ? 0 : -1;
        set->m_eof = set->m_rowCount == 0;
        results.push_back(std::move(set));
        ok = st.nextResult();
    }
    if (!error.isValid() && st.failed())
        error = st.error();
    if (error.isValid()) {
        results.clear();
        return false;
    }
    return true;
}

// Rows come a rowset at a time into bound arrays: one call per rowset rather than one per
// cell made reading three times faster.
struct DataSet::Rowset {
    // Most statements fetch a row or a few: they get a small rowset. A result that fills it
    // goes on in large ones. Buffers of the large size made and cleared for every statement
    // cost more than a statement of one row.
    static constexpr SQLULEN kFirstRows = 16;
    static constexpr SQLULEN kRows = 512;
    // The first small rowset is followed by the rest of a large one, so that the large ones end
    // where the driver's chunks of a cursor end: a rowset across that end takes an exchange of its
    // own for the rows it lacks.
    static constexpr SQLULEN nextSize(SQLULEN size) { return size == kFirstRows ? kRows - kFirstRows : kRows; }
    static_assert(OdbcQuirks::kFetchRows % kRows == 0);
    static constexpr qsizetype kWidth = 255; // bytes bound per text or binary cell

    struct Binding {
        SQLSMALLINT cType = SQL_C_CHAR;
        SQLLEN width = 0;
        std::vector<char> data;
        std::vector<SQLLEN> ind;
        const char *cell(SQLULEN row) const { return data.data() + size_t(width) * row; }
    };
    std::vector<Binding> bindings;
    std::vector<SQLUSMALLINT> status;
    SQLULEN size = 0; // rows per fetch as bound
    SQLULEN fetched = 0;
    // Texts as UTF-8 straight from the driver where it hands them over unchanged; as UTF-16
    // otherwise, turned into UTF-8 here.
    bool narrowText = OdbcQuirks::narrowTextIsUtf8();
};

namespace {

// These buffers die with the fetch: nothing may stay bound to them.
struct Unbind {
    SQLHSTMT stmt;
    ~Unbind()
    {
        SQLFreeStmt(stmt, SQL_UNBIND);
        SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
    }
};

// Appends UTF-16 text as UTF-8.
void appendUtf16(CellStore &cells, const char16_t *text, qsizetype length)
{
    const QByteArray utf8 = QStringView(text, length).toUtf8();
    cells.append(utf8.constData(), utf8.size());
}

// Reads a long text or binary value of the current row whole, in pieces. Returns the
// driver's last result.
SQLRETURN readWhole(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT cType, CellStore &cells, bool *null)
{
    constexpr qsizetype kPiece = 65536;
    const bool wide = cType == SQL_C_WCHAR;
    const qsizetype terminator = cType == SQL_C_BINARY ? 0 : wide ? 2 : 1;
    std::vector<char> piece(size_t(kPiece + terminator));
    QString text; // UTF-16 pieces are joined first: a piece may end inside a surrogate pair
    SQLLEN ind = 0;
    SQLRETURN r;
    *null = false;
    for (;;) {
        r = SQLGetData(stmt, number, cType, piece.data(), SQLLEN(piece.size()), &ind);
        if (!SQL_SUCCEEDED(r))
            return r;
        if (ind == SQL_NULL_DATA) {
            *null = true;
            return r;
        }
        const bool more = r == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind > kPiece);
        const qsizetype got = more ? kPiece : qsizetype(ind);
        if (wide)
            text.append(QStringView(reinterpret_cast<const char16_t *>(piece.data()), got / 2));
        else
            cells.append(piece.data(), got);
        if (!more)
            break;
    }
    if (wide)
        appendUtf16(cells, reinterpret_cast<const char16_t *>(text.utf16()), text.size());
    return r;
}

} // namespace

bool DataSet::fetch(OdbcStatement &st)
{
    SQLHSTMT stmt = st.handle();
    if (!describeColumns(stmt))
        return false;
    Rowset rowset;
    // A large result's columns take their regions ready from a thread of their own.
    RegionMaker regionMaker(Regions::kRegion);
    t_regionMaker = &regionMaker;
    const auto noMaker = qScopeGuard([] { t_regionMaker = nullptr; });
    // The driver's diagnostics are read at once: unbinding clears them.
    const auto failed = [&] {
        if (!m_error.isValid())
            st.setErrorFromDiagnostics();
        return false;
    };
    Unbind unbind{stmt};
    if (!bindColumns(stmt, rowset, Rowset::kFirstRows))
        return failed();
    for (;;) {
        SQLRETURN r;
        {
            // Through a cursor, the next rows come from the server; otherwise they are here.
            const DbConnection::ServerWait wait(*st.connection(), st.readsFromServer());
            r = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0);
        }
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r))
            return failed();
        if (qint64(m_rowCount) + qint64(rowset.fetched) > std::numeric_limits<int>::max()) {
            m_error.text = QStringLiteral("Слишком много строк в результате запроса.");
            return false;
        }
        for (SQLULEN i = 0; i < rowset.fetched; ++i)
            if (rowset.status[i] == SQL_ROW_ERROR)
                return failed();
        const int from = m_rowCount;
        m_rowCount += int(rowset.fetched);
        for (size_t c = 0; c < m_columns.size(); ++c)
            if (!appendColumn(stmt, rowset, c, from))
                return failed();
        if (rowset.size < Rowset::kRows && rowset.fetched == rowset.size
            && !bindColumns(stmt, rowset, Rowset::nextSize(rowset.size)))
            return failed();
    }
    for (auto &col : m_columns)
        col->finish();
    return true;
}

bool DataSet::describeColumns(void *handle)
{
    SQLHSTMT stmt = handle;
    SQLSMALLINT count = 0;
    SQLNumResultCols(stmt, &count);
    for (SQLUSMALLINT c = 1; c <= count; ++c) {
        auto col = std::make_unique<Column>();
        SQLWCHAR name[256];
        SQLSMALLINT nameLength = 0;
        SQLLEN type = 0, length = 0;
        // The name, then the type as OdbcQuirks::columnType says: asked for the concise type or
        // the nullability, the driver first asks the server's catalog about the column's table.
        const bool described = SQL_SUCCEEDED(SQLDescribeColW(stmt, c, name, SQLSMALLINT(std::size(name)), &nameLength,
                                                             nullptr, nullptr, nullptr, nullptr))
            && SQL_SUCCEEDED(SQLColAttributeW(stmt, c, SQL_DESC_TYPE, nullptr, 0, nullptr, &type))
            && (type != SQL_DATETIME
                || SQL_SUCCEEDED(SQLColAttributeW(stmt, c, SQL_DESC_LENGTH, nullptr, 0, nullptr, &length)));
        if (!described) {
            m_error.text = QStringLiteral("Не удалось прочитать описание столбца %1.").arg(c);
            return false;
        }
        col->name = QString::fromUtf16(reinterpret_cast<const char16_t *>(name),
                                       qMin<qsizetype>(nameLength, qsizetype(std::size(name)) - 1));
        col->kind = OdbcQuirks::fieldKind(OdbcQuirks::columnType(int(type), qint64(length)));
        m_columns.push_back(std::move(col));
    }
    return true;
}

bool DataSet::bindColumns(void *handle, Rowset &rowset, size_t rows)
{
    SQLHSTMT stmt = handle;
    rowset.size = rows;
    rowset.status.resize(rows);
    rowset.bindings.resize(m_columns.size());
    for (size_t c = 0; c < m_columns.size(); ++c) {
        Rowset::Binding &b = rowset.bindings[c];
        switch (m_columns[c]->kind) {
        case FieldKind::Integer:
            b.cType = SQL_C_SBIGINT;
            b.width = sizeof(qint64);
            break;
        case FieldKind::Boolean:
            b.cType = SQL_C_BIT;
            b.width = 1;
            break;
        case FieldKind::Number:
            b.cType = SQL_C_DOUBLE;
            b.width = sizeof(double);
            break;
        case FieldKind::Date:
            b.cType = SQL_C_TYPE_DATE;
            b.width = sizeof(SQL_DATE_STRUCT);
            break;
        case FieldKind::Time:
            b.cType = SQL_C_TYPE_TIME;
            b.width = sizeof(SQL_TIME_STRUCT);
            break;
        case FieldKind::Timestamp:
            b.cType = SQL_C_TYPE_TIMESTAMP;
            b.width = sizeof(SQL_TIMESTAMP_STRUCT);
            break;
        case FieldKind::Text:
            b.cType = rowset.narrowText ? SQL_C_CHAR : SQL_C_WCHAR;
            b.width = (Rowset::kWidth + 1) * (rowset.narrowText ? 1 : 2);
            break;
        case FieldKind::Binary:
            b.cType = SQL_C_BINARY;
            b.width = Rowset::kWidth;
            break;
        }
        b.data.resize(size_t(b.width) * rows);
        b.ind.resize(rows);
        if (!SQL_SUCCEEDED(SQLBindCol(stmt, SQLUSMALLINT(c + 1), b.cType, b.data.data(), b.width, b.ind.data())))
            return false;
    }
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &rowset.fetched, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, rowset.status.data(), 0);
    return true;
}

bool DataSet::appendColumn(void *handle, const Rowset &rowset, size_t c, int firstRow)
{
    Column &col = *m_columns[c];
    const Rowset::Binding &b = rowset.bindings[c];
    const size_t n = rowset.fetched;
    const size_t from = size_t(firstRow);
    const auto nullAt = [&](size_t i) { return b.ind[i] == SQL_NULL_DATA; };
    col.nulls.fill(from, n, nullAt);
    // Each kind fills the rows of the rowset in place: n values per column, resized once.
    const auto fillInts = [&](auto value) {
        col.ints.resize(from + n);
        for (size_t i = 0; i < n; ++i)
            col.ints[from + i] = nullAt(i) ? 0 : value(b.cell(i));
    };
    switch (col.kind) {
    case FieldKind::Integer:
        fillInts([](const char *cell) {
            qint64 v;
            std::memcpy(&v, cell, sizeof v);
            return v;
        });
        return true;
    case FieldKind::Boolean:
        fillInts([](const char *cell) { return qint64(*cell ? 1 : 0); });
        return true;
    case FieldKind::Number:
        col.reals.resize(from + n);
        for (size_t i = 0; i < n; ++i) {
            double v = 0;
            if (!nullAt(i))
                std::memcpy(&v, b.cell(i), sizeof v);
            col.reals[from + i] = v;
        }
        return true;
    case FieldKind::Date:
        fillInts([](const char *cell) {
            SQL_DATE_STRUCT v;
            std::memcpy(&v, cell, sizeof v);
            return QDate(v.year, v.month, v.day).toJulianDay();
        });
        return true;
    case FieldKind::Time:
        fillInts([](const char *cell) {
            SQL_TIME_STRUCT v;
            std::memcpy(&v, cell, sizeof v);
            return qint64((v.hour * 3600 + v.minute * 60 + v.second) * 1000);
        });
        return true;
    case FieldKind::Timestamp:
        fillInts([](const char *cell) {
            SQL_TIMESTAMP_STRUCT v;
            std::memcpy(&v, cell, sizeof v);
            const qint64 msecs = (v.hour * 3600 + v.minute * 60 + v.second) * 1000 + v.fraction / 1000000;
            return QDate(v.year, v.month, v.day).toJulianDay() * kMsecsPerDay + msecs;
        });
        return true;
    case FieldKind::Text:
    case FieldKind::Binary:
        return appendTexts(handle, rowset, c, firstRow);
    }
    return true;
}

bool DataSet::appendTexts(void *handle, const Rowset &rowset, size_t c, int firstRow)
{
    Column &col = *m_columns[c];
    const Rowset::Binding &b = rowset.bindings[c];
    // Bytes as they came fit their bound cell; UTF-16 and longer values take the way of one cell.
    const bool asBytes = b.cType != SQL_C_WCHAR;
    for (size_t i = 0; i < rowset.fetched; ++i) {
        const SQLLEN ind = b.ind[i];
        if (asBytes && ind >= 0 && ind <= Rowset::kWidth) {
            col.cells.append(b.cell(i), ind);
            if (!col.cells.endCell())
                return tooMuchData(col);
        } else if (!appendCell(handle, rowset, c, i, firstRow)) {
            return false;
        }
    }
    return true;
}

bool DataSet::tooMuchData(const Column &col)
{
    m_error.text = QStringLiteral("Слишком много данных в столбце %1 результата запроса.").arg(col.name);
    return false;
}

bool DataSet::appendCell(void *handle, const Rowset &rowset, size_t c, size_t i, int firstRow)
{
    Column &col = *m_columns[c];
    const Rowset::Binding &b = rowset.bindings[c];
    const SQLLEN ind = b.ind[i];
    const qsizetype unit = b.cType == SQL_C_WCHAR ? 2 : 1;
    const qsizetype room = b.cType == SQL_C_BINARY ? Rowset::kWidth : Rowset::kWidth * unit;
    if (ind == SQL_NO_TOTAL || (ind != SQL_NULL_DATA && ind > room)) {
        // Longer than its bound cell: read again whole from this row.
        SQLHSTMT stmt = handle;
        if (!SQL_SUCCEEDED(SQLSetPos(stmt, SQLSETPOSIROW(i + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE)))
            return false;
        bool null = false;
        if (!SQL_SUCCEEDED(readWhole(stmt, SQLUSMALLINT(c + 1), b.cType, col.cells, &null)))
            return false;
        col.nulls.set(size_t(firstRow) + i, null);
    } else if (ind > 0) {
        if (b.cType == SQL_C_WCHAR)
            appendUtf16(col.cells, reinterpret_cast<const char16_t *>(b.cell(i)), ind / 2);
        else
            col.cells.append(b.cell(i), ind);
    }
    return col.cells.endCell() || tooMuchData(col);
}

void DataSet::close()
{
    emit aboutToReset();
    m_columns.clear();
    m_rowCount = 0;
    m_open = false;
    m_error.clear();
    const bool moved = m_row != -1;
    m_row = -1;
    m_bof = m_eof = true;
    emit reset();
    if (moved)
        emit currentRowChanged(-1);
}

int DataSet::fieldCount() const
{
    return int(m_columns.size());
}

QString DataSet::fieldName(int column) const
{
    if (column < 0 || column >= fieldCount())
        return {};
    return m_columns[size_t(column)]->name;
}

int DataSet::fieldIndex(const QString &name) const
{
    for (size_t c = 0; c < m_columns.size(); ++c)
        if (m_columns[c]->name.compare(name, Qt::CaseInsensitive) == 0)
            return int(c);
    return -1;
}

FieldKind DataSet::fieldKind(int column) const
{
    if (column < 0 || column >= fieldCount())
        return FieldKind::Text;
    return m_columns[size_t(column)]->kind;
}

void DataSet::moveTo(int row)
{
    if (row == m_row)
        return;
    m_row = row;
    emit currentRowChanged(row);
}

void DataSet::first()
{
    m_bof = true;
    m_eof = m_rowCount == 0;
    if (m_rowCount > 0)
        moveTo(0);
}

void DataSet::last()
{
    m_eof = true;
    m_bof = m_rowCount == 0;
    if (m_rowCount > 0)
        moveTo(m_rowCount - 1);
}

void DataSet::next()
{
    if (m_row + 1 < m_rowCount) {
        m_bof = m_eof = false;
        moveTo(m_row + 1);
    } else {
        m_eof = true;
    }
}

void DataSet::prior()
{
    if (m_row > 0) {
        m_bof = m_eof = false;
        moveTo(m_row - 1);
    } else {
        m_bof = true;
    }
}

bool DataSet::setCurrentRow(int row)
{
    if (row < 0 || row >= m_rowCount)
        return false;
    m_bof = m_eof = false;
    moveTo(row);
    return true;
}

bool DataSet::locate(const QString &field, const QString &value, LocateOptions options)
{
    const int c = fieldIndex(field);
    if (c < 0)
        return false;
    const Column &col = *m_columns[size_t(c)];
    const Qt::CaseSensitivity cs = options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    int found = -1;
    if (col.kind == FieldKind::Text && cs == Qt::CaseSensitive) {
        // Whole characters of valid UTF-8 match exactly when their bytes do.
        const QByteArray key = value.toUtf8();
        for (int r = 0; r < m_rowCount && found < 0; ++r) {
            if (col.nulls[size_t(r)])
                continue;
            const QByteArrayView t = col.cells.at(r);
            if (options.partialKey ? t.startsWith(key) : t == key)
                found = r;
        }
    } else if (col.kind == FieldKind::Text) {
        for (int r = 0; r < m_rowCount && found < 0; ++r) {
            if (col.nulls[size_t(r)])
                continue;
            const QString t = col.textAt(r);
            if (options.partialKey ? t.startsWith(value, cs) : t.compare(value, cs) == 0)
                found = r;
        }
    } else if (col.kind == FieldKind::Integer) {
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        // Only the canonical digits of a number can equal a field's text.
        if (ok && QString::number(n) == value) {
            for (int r = 0; r < m_rowCount && found < 0; ++r)
                if (!col.nulls[size_t(r)] && col.ints[size_t(r)] == n)
                    found = r;
        }
    } else {
        for (int r = 0; r < m_rowCount && found < 0; ++r)
            if (!col.nulls[size_t(r)] && text(r, c).compare(value, cs) == 0)
                found = r;
    }
    if (found < 0)
        return false;
    setCurrentRow(found);
    return true;
}

const DataSet::Column *DataSet::column(int row, int column) const
{
    if (row < 0 || row >= m_rowCount || column < 0 || column >= fieldCount())
        return nullptr;
    return m_columns[size_t(column)].get();
}

bool DataSet::isNull(int row, int column) const
{
    const Column *col = this->column(row, column);
    return !col || col->nulls[size_t(row)];
}

QString DataSet::text(int row, int column) const
{
    const Column *col = this->column(row, column);
    if (!col || col->nulls[size_t(row)])
        return {};
    const size_t r = size_t(row);
    switch (col->kind) {
    case FieldKind::Text:
        return col->textAt(row);
    case FieldKind::Integer:
        return IntegerText(col->ints[r]);
    case FieldKind::Boolean:
        return OdbcQuirks::booleanText(col->ints[r] != 0);
    case FieldKind::Number:
        return OdbcQuirks::numberText(col->reals[r]);
    case FieldKind::Date:
        return DateText(col->ints[r]);
    case FieldKind::Time:
        return OdbcQuirks::timeText(QTime::fromMSecsSinceStartOfDay(int(col->ints[r])));
    case FieldKind::Timestamp: {
        const auto [day, msecs] = SplitTimestamp(col->ints[r]);
        return OdbcQuirks::timestampText(QDate::fromJulianDay(day), msecs);
    }
    case FieldKind::Binary:
        return {};
    }
    return {};
}

QByteArray DataSet::bytes(int row, int column) const
{
    const Column *col = this->column(row, column);
    if (!col || col->nulls[size_t(row)])
        return {};
    if (col->kind == FieldKind::Binary || col->kind == FieldKind::Text)
        return col->cells.at(row).toByteArray();
    return text(row, column).toUtf8();
}

QVariant DataSet::rawValue(int row, int column) const
{
    const Column *col = this->column(row, column);
    if (!col)
        return {};
    const size_t r = size_t(row);
    const bool null = col->nulls[r];
    switch (col->kind) {
    case FieldKind::Text:
        return null ? QVariant(QMetaType::fromType<QString>()) : QVariant(col->textAt(row));
    case FieldKind::Integer:
        return null ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(qlonglong(col->ints[r]));
    case FieldKind::Boolean:
        return null ? QVariant(QMetaType::fromType<bool>()) : QVariant(col->ints[r] != 0);
    case FieldKind::Number:
        return null ? QVariant(QMetaType::fromType<double>()) : QVariant(col->reals[r]);
    case FieldKind::Date:
        return null ? QVariant(QMetaType::fromType<QDate>()) : QVariant(QDate::fromJulianDay(col->ints[r]));
    case FieldKind::Time:
        return null ? QVariant(QMetaType::fromType<QTime>())
                    : QVariant(QTime::fromMSecsSinceStartOfDay(int(col->ints[r])));
    case FieldKind::Timestamp: {
        if (null)
            return QVariant(QMetaType::fromType<QDateTime>());
        const auto [day, msecs] = SplitTimestamp(col->ints[r]);
        return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(msecs));
    }
    case FieldKind::Binary:
        return null ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(bytes(row, column));
    }
    return {};
}
