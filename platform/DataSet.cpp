#include "DataSet.h"

#include "DbConnection.h"
#include "OdbcQuirks.h"
#include "OdbcStatement.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <limits>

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

// A growing block that is never zero-filled: the driver writes straight into its end.
template <typename T>
class Block {
public:
    qsizetype size() const { return m_size; }
    const T *data() const { return m_data.get(); }
    // Room for at least n more elements after the end; the first `pending` of them,
    // written but not yet added, are kept when the block moves.
    T *reserveTail(qsizetype n, qsizetype pending = 0)
    {
        if (m_size + n > m_capacity) {
            qsizetype cap = qMax<qsizetype>(m_capacity * 2, 4096);
            while (cap < m_size + n)
                cap *= 2;
            std::unique_ptr<T[]> grown(new T[size_t(cap)]);
            if (m_size + pending)
                std::memcpy(grown.get(), m_data.get(), size_t(m_size + pending) * sizeof(T));
            m_data = std::move(grown);
            m_capacity = cap;
        }
        return m_data.get() + m_size;
    }
    void grow(qsizetype n) { m_size += n; }

private:
    std::unique_ptr<T[]> m_data;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};

} // namespace

struct DataSet::Column {
    QString name;
    FieldKind kind = FieldKind::Text;
    std::vector<quint8> nulls;
    // Integer and Boolean as they are; Date as its Julian day; Time as msecs of the day;
    // Timestamp as Julian day * 86400000 + msecs of the day.
    std::vector<qint64> ints;
    std::vector<double> reals;
    // Text and Binary: row r spans [offsets[r], offsets[r + 1]) of its block.
    std::vector<qsizetype> offsets;
    Block<char16_t> chars;
    Block<char> bytes;

    QStringView textAt(int row) const
    {
        return QStringView(chars.data() + offsets[size_t(row)], offsets[size_t(row) + 1] - offsets[size_t(row)]);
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
        OdbcStatement st(connection);
        ok = !st.failed() && st.execute(sql, parameters);
        while (ok && st.columnCount() == 0 && st.nextResult()) {
        }
        ok = ok && !st.failed();
        if (ok && st.columnCount() > 0 && !fetch(st.handle(), st.rowCount())) {
            if (!m_error.isValid())
                st.setErrorFromDiagnostics();
            ok = false;
        }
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

namespace {

// Reads a text or binary value whole from the current row, in pieces straight into the
// column's block. Returns the driver's last result; *null tells a NULL.
SQLRETURN readWhole(SQLHSTMT stmt, SQLUSMALLINT number, Block<char16_t> *chars, Block<char> *bytes, bool *null)
{
    constexpr qsizetype kPiece = 4096;
    qsizetype used = 0;
    qsizetype ask = kPiece;
    SQLLEN ind = 0;
    SQLRETURN r;
    for (;;) {
        // A text piece ends with a terminator, which the next piece overwrites.
        if (chars) {
            char16_t *tail = chars->reserveTail(used + ask + 1, used) + used;
            r = SQLGetData(stmt, number, SQL_C_WCHAR, tail, SQLLEN(ask + 1) * 2, &ind);
        } else {
            char *tail = bytes->reserveTail(used + ask, used) + used;
            r = SQLGetData(stmt, number, SQL_C_BINARY, tail, SQLLEN(ask), &ind);
        }
        const SQLLEN unit = chars ? 2 : 1;
        if (r == SQL_SUCCESS_WITH_INFO && ind != SQL_NULL_DATA && (ind == SQL_NO_TOTAL || ind / unit > ask)) {
            // ind told what there was before this piece.
            used += ask;
            ask = ind == SQL_NO_TOTAL ? ask * 2 : ind / unit - ask;
            continue;
        }
        if (SQL_SUCCEEDED(r) && ind != SQL_NULL_DATA)
            used += ind / unit;
        break;
    }
    *null = SQL_SUCCEEDED(r) && ind == SQL_NULL_DATA;
    if (chars)
        chars->grow(used);
    else
        bytes->grow(used);
    return r;
}

} // namespace

bool DataSet::fetch(void *handle, qint64 rowsExpected)
{
    SQLHSTMT stmt = handle;
    SQLSMALLINT count = 0;
    SQLNumResultCols(stmt, &count);
    for (SQLUSMALLINT c = 1; c <= count; ++c) {
        auto col = std::make_unique<Column>();
        SQLWCHAR name[256];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(stmt, c, name, SQLSMALLINT(std::size(name)), &nameLength, &type, &size,
                                           &digits, &nullable))) {
            m_error.text = QStringLiteral("Не удалось прочитать описание столбца %1.").arg(c);
            return false;
        }
        col->name = QString::fromUtf16(reinterpret_cast<const char16_t *>(name),
                                       qMin<qsizetype>(nameLength, qsizetype(std::size(name)) - 1));
        col->kind = OdbcQuirks::fieldKind(type);
        m_columns.push_back(std::move(col));
    }

    // Rows come a rowset at a time into bound arrays: one call per rowset rather than one
    // per cell made reading three times faster. Texts and bytes longer than their bound
    // cell are read again whole.
    constexpr SQLULEN kRowset = 256;
    constexpr qsizetype kWidth = 255; // characters or bytes bound per cell
    struct Binding {
        std::vector<char> data;
        std::vector<SQLLEN> ind;
        SQLLEN width = 0;
    };
    std::vector<Binding> bindings(m_columns.size());
    SQLULEN fetched = 0;
    std::vector<SQLUSMALLINT> status(kRowset);
    // These buffers die with this call: nothing may stay bound to them.
    struct Unbind {
        SQLHSTMT stmt;
        ~Unbind()
        {
            SQLFreeStmt(stmt, SQL_UNBIND);
            SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
            SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
            SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
        }
    } unbind{stmt};
    const qint64 expected = qBound(qint64(0), rowsExpected, qint64(std::numeric_limits<int>::max()));
    for (size_t c = 0; c < m_columns.size(); ++c) {
        Column &col = *m_columns[c];
        Binding &b = bindings[c];
        SQLSMALLINT cType = SQL_C_WCHAR;
        switch (col.kind) {
        case FieldKind::Integer:
            cType = SQL_C_SBIGINT;
            b.width = sizeof(qint64);
            break;
        case FieldKind::Boolean:
            cType = SQL_C_BIT;
            b.width = 1;
            break;
        case FieldKind::Number:
            cType = SQL_C_DOUBLE;
            b.width = sizeof(double);
            break;
        case FieldKind::Date:
            cType = SQL_C_TYPE_DATE;
            b.width = sizeof(SQL_DATE_STRUCT);
            break;
        case FieldKind::Time:
            cType = SQL_C_TYPE_TIME;
            b.width = sizeof(SQL_TIME_STRUCT);
            break;
        case FieldKind::Timestamp:
            cType = SQL_C_TYPE_TIMESTAMP;
            b.width = sizeof(SQL_TIMESTAMP_STRUCT);
            break;
        case FieldKind::Text:
            cType = SQL_C_WCHAR;
            b.width = (kWidth + 1) * 2;
            break;
        case FieldKind::Binary:
            cType = SQL_C_BINARY;
            b.width = kWidth;
            break;
        }
        b.data.resize(size_t(b.width) * kRowset);
        b.ind.resize(kRowset);
        if (!SQL_SUCCEEDED(SQLBindCol(stmt, SQLUSMALLINT(c + 1), cType, b.data.data(), b.width, b.ind.data())))
            return false;
        col.nulls.reserve(size_t(expected));
        if (col.kind == FieldKind::Number)
            col.reals.reserve(size_t(expected));
        else if (col.kind == FieldKind::Text || col.kind == FieldKind::Binary) {
            col.offsets.reserve(size_t(expected) + 1);
            col.offsets.push_back(0);
        } else
            col.ints.reserve(size_t(expected));
    }
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0);

    bool sized = false;
    for (;;) {
        SQLRETURN r = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0);
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r))
            return false; // the caller reads the statement's diagnostics
        if (qint64(m_rowCount) + qint64(fetched) > std::numeric_limits<int>::max()) {
            m_error.text = QStringLiteral("Слишком много строк в результате запроса.");
            return false;
        }
        for (SQLULEN i = 0; i < fetched; ++i) {
            if (status[i] == SQL_ROW_ERROR)
                return false;
            for (size_t c = 0; c < m_columns.size(); ++c) {
                Column &col = *m_columns[c];
                const Binding &b = bindings[c];
                const SQLLEN ind = b.ind[i];
                const char *cell = b.data.data() + size_t(b.width) * i;
                bool null = ind == SQL_NULL_DATA;
                switch (col.kind) {
                case FieldKind::Integer: {
                    qint64 v = 0;
                    std::memcpy(&v, cell, sizeof v);
                    col.ints.push_back(null ? 0 : v);
                    break;
                }
                case FieldKind::Boolean:
                    col.ints.push_back(!null && *cell ? 1 : 0);
                    break;
                case FieldKind::Number: {
                    double v = 0;
                    std::memcpy(&v, cell, sizeof v);
                    col.reals.push_back(null ? 0 : v);
                    break;
                }
                case FieldKind::Date: {
                    SQL_DATE_STRUCT v;
                    std::memcpy(&v, cell, sizeof v);
                    col.ints.push_back(null ? 0 : QDate(v.year, v.month, v.day).toJulianDay());
                    break;
                }
                case FieldKind::Time: {
                    SQL_TIME_STRUCT v;
                    std::memcpy(&v, cell, sizeof v);
                    col.ints.push_back(null ? 0 : (v.hour * 3600 + v.minute * 60 + v.second) * 1000);
                    break;
                }
                case FieldKind::Timestamp: {
                    SQL_TIMESTAMP_STRUCT v;
                    std::memcpy(&v, cell, sizeof v);
                    const qint64 msecs = (v.hour * 3600 + v.minute * 60 + v.second) * 1000 + v.fraction / 1000000;
                    col.ints.push_back(null ? 0 : QDate(v.year, v.month, v.day).toJulianDay() * kMsecsPerDay + msecs);
                    break;
                }
                case FieldKind::Text:
                case FieldKind::Binary: {
                    const bool text = col.kind == FieldKind::Text;
                    const SQLLEN unit = text ? 2 : 1;
                    if (!null && (ind == SQL_NO_TOTAL || ind / unit > kWidth)) {
                        if (!SQL_SUCCEEDED(SQLSetPos(stmt, SQLSETPOSIROW(i + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE)))
                            return false;
                        const SQLRETURN rr = readWhole(stmt, SQLUSMALLINT(c + 1), text ? &col.chars : nullptr,
                                                       text ? nullptr : &col.bytes, &null);
                        if (!SQL_SUCCEEDED(rr))
                            return false;
                    } else if (!null && text && ind > 0) {
                        const qsizetype n = ind / 2;
                        std::memcpy(col.chars.reserveTail(n), cell, size_t(n) * 2);
                        col.chars.grow(n);
                    } else if (!null && !text && ind > 0) {
                        std::memcpy(col.bytes.reserveTail(ind), cell, size_t(ind));
                        col.bytes.grow(ind);
                    }
                    col.offsets.push_back(text ? col.chars.size() : col.bytes.size());
                    break;
                }
                }
                col.nulls.push_back(null ? 1 : 0);
            }
        }
        m_rowCount += int(fetched);
        if (!sized && expected > m_rowCount && m_rowCount > 0) {
            // Room for the whole result at the size of the first rows, so that the blocks
            // seldom move.
            sized = true;
            for (auto &col : m_columns) {
                if (col->kind == FieldKind::Text)
                    col->chars.reserveTail(col->chars.size() * (expected - m_rowCount) / m_rowCount * 9 / 8);
                else if (col->kind == FieldKind::Binary)
                    col->bytes.reserveTail(col->bytes.size() * (expected - m_rowCount) / m_rowCount * 9 / 8);
            }
        }
    }
    return true;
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
    if (col.kind == FieldKind::Text) {
        for (int r = 0; r < m_rowCount && found < 0; ++r) {
            if (col.nulls[size_t(r)])
                continue;
            const QStringView t = col.textAt(r);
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
        return col->textAt(row).toString();
    case FieldKind::Integer:
        return QString::number(col->ints[r]);
    case FieldKind::Boolean:
        return OdbcQuirks::booleanText(col->ints[r] != 0);
    case FieldKind::Number:
        return OdbcQuirks::numberText(col->reals[r]);
    case FieldKind::Date:
        return OdbcQuirks::dateText(QDate::fromJulianDay(col->ints[r]));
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
    if (col->kind == FieldKind::Binary) {
        const qsizetype from = col->offsets[size_t(row)];
        return QByteArray(col->bytes.data() + from, col->offsets[size_t(row) + 1] - from);
    }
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
        return null ? QVariant(QMetaType::fromType<QString>()) : QVariant(col->textAt(row).toString());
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
