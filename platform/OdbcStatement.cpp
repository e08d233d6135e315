/*
 * Runs SQL on a connection through raw ODBC calls: the constructor allocates a statement handle,
 * execute sends the text and its bound parameters, nextResult steps through a batch, and the
 * destructor frees the handle. Nothing is thrown: a failure is kept in m_error, and one that ODBC
 * itself reports also goes to the connection's noteStatementError. Calls that may wait on the
 * server run while a ServerWait object is alive. readInChunks alters options of the connection,
 * not of the statement, so the destructor puts them back; the connection must therefore outlive
 * the statement.
 */
#include "OdbcStatement.h"

#include "DbConnection.h"
#include "OdbcQuirks.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <type_traits>

// bindParameter binds a SQLLEN reference to an element of m_parameterIndicators and gives its
// address to the driver, which needs exactly the same type.
static_assert(std::is_same_v<SQLLEN, long>, "indicators are kept as long");
// wide() and diagnostics() cast between QString's UTF-16 and SQLWCHAR without converting.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "texts pass as UTF-16");

namespace {

// Borrows the string's own buffer: the pointer holds only while s lives unchanged.
const SQLWCHAR *wide(const QString &s) { return reinterpret_cast<const SQLWCHAR *>(s.utf16()); }

// Must run straight after the failed call, because the next ODBC call on the same handle discards
// its records. Reads records from 1 up until none is left. Callers test isValid() on the result
// and supply a text of their own if nothing was found.
DbError diagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    DbError e;
    QStringList messages;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // With no buffer this call only asks for the length, in characters without the terminator;
        // a text of 40 needs the 41 allocated below.
        SQLRETURN r = SQLGetDiagRecW(handleType, handle, i, state, &native, nullptr, 0, &length);
        if (!SQL_SUCCEEDED(r))
            break;
        std::vector<SQLWCHAR> text(size_t(length) + 1);
        r = SQLGetDiagRecW(handleType, handle, i, state, &native, text.data(),
                           SQLSMALLINT(text.size()), &length);
        if (!SQL_SUCCEEDED(r))
            break;
        // ODBC puts the most important record first, so the codes come from it, while the texts of
        // later ones are still gathered.
        if (i == 1) {
            e.sqlState = QString::fromUtf16(reinterpret_cast<const char16_t *>(state), 5);
            e.nativeCode = int(native);
        }
        messages << QString::fromUtf16(reinterpret_cast<const char16_t *>(text.data()), length);
    }
    e.driverText = messages.join(u'\n');
    e.text = OdbcQuirks::shownMessage(e.driverText);
    return e;
}

} // namespace

OdbcStatement::OdbcStatement(DbConnection &connection)
    : m_connection(connection)
{
    SQLHDBC dbc = connection.nativeHandle();
    if (!dbc) {
        setError(QStringLiteral("Нет подключения к базе данных."));
        return;
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
        // There is no statement handle to ask yet, so the connection's records explain the
        // failure.
        m_error = diagnostics(SQL_HANDLE_DBC, dbc);
        if (!m_error.isValid())
            m_error.text = QStringLiteral("Не удалось создать запрос ODBC.");
        m_connection.noteStatementError(m_error);
        return;
    }
    m_stmt = stmt;
}

OdbcStatement::~OdbcStatement()
{
    if (m_stmt) {
        // A cursor's close goes to the server.
        const DbConnection::ServerWait wait(m_connection);
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
    }
    // Comes after the handle is freed, so the cursor is closed while the options it was opened
    // under still stand.
    restoreConnectionOptions();
}

// The options stay in force for whatever else uses the connection until this statement is
// destroyed. A second call does nothing once values are saved; otherwise it would save our own
// settings as the old ones.
void OdbcStatement::readInChunks(int rows)
{
    SQLHDBC dbc = m_connection.nativeHandle();
    if (!m_stmt || !dbc || !m_savedOptions.empty())
        return;
    const std::pair<int, long> wanted[] = {{OdbcQuirks::kDeclareFetchAttribute, 1},
                                           {OdbcQuirks::kFetchRowsAttribute, rows}};
    for (const auto &[attribute, value] : wanted) {
        SQLINTEGER old = 0;
        // A driver without the option reads whole results, as before.
        if (!SQL_SUCCEEDED(SQLGetConnectAttr(dbc, attribute, &old, 0, nullptr)))
            break;
        // ODBC takes an integer attribute's value in the pointer argument itself, not through an
        // address.
        if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc, attribute, reinterpret_cast<SQLPOINTER>(value), 0)))
            break;
        // Saved only once the change has succeeded, so restoring touches nothing that was left
        // alone.
        m_savedOptions.push_back({attribute, long(old)});
    }
}

void OdbcStatement::restoreConnectionOptions()
{
    SQLHDBC dbc = m_connection.nativeHandle();
    if (dbc)
        for (auto it = m_savedOptions.rbegin(); it != m_savedOptions.rend(); ++it)
            SQLSetConnectAttr(dbc, it->attribute, reinterpret_cast<SQLPOINTER>(it->value), 0);
    m_savedOptions.clear();
}

// The result is false in every case, so that a caller can record the failure and return in one
// statement.
bool OdbcStatement::setErrorFromDiagnostics()
{
    m_error = diagnostics(SQL_HANDLE_STMT, m_stmt);
    if (!m_error.isValid())
        m_error.text = QStringLiteral("Драйвер ODBC сообщил об ошибке без текста.");
    m_connection.noteStatementError(m_error);
    return false;
}

// Starts from a fresh DbError, so codes of an earlier failure cannot stand beside the new text.
// The connection is not told: these failures arise here, not in the driver.
void OdbcStatement::setError(const QString &text)
{
    m_error = DbError();
    m_error.text = text;
}

namespace {

// A parameter as the driver takes it: its C and SQL types and its bytes.
struct ParameterValue {
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    // In characters for text, in bytes for binary; left at 0 for types of fixed size.
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;
    std::vector<char> bytes;
    SQLLEN indicator = 0;
    bool supported = true;
};

// Keeps at least one byte, so that the driver gets a real address even for an empty value; the
// indicator holds the true length in bytes. "ab" in UTF-16 gives 4 bytes and indicator 4, an empty
// text 1 byte and indicator 0, which keeps it distinct from NULL.
template <typename T>
void putBytes(ParameterValue &p, const T *data, size_t count)
{
    const size_t n = count * sizeof(T);
    p.bytes.resize(n ? n : 1);
    if (n)
        std::memcpy(p.bytes.data(), data, n);
    p.indicator = SQLLEN(n);
}

ParameterValue parameterValue(const QVariant &v)
{
    ParameterValue p;
    // Tested before the type, so a null variant of an otherwise unsupported type still goes as
    // NULL. In Qt 6 a variant holding a null QString is not itself null and goes as an empty text.
    if (v.isNull()) {
        p.bytes.resize(1);
        p.indicator = SQL_NULL_DATA;
        return p;
    }
    switch (v.metaType().id()) {
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        putBytes(p, b.constData(), size_t(b.size()));
        p.cType = SQL_C_BINARY;
        p.sqlType = SQL_LONGVARBINARY;
        p.columnSize = SQLULEN(b.size());
        break;
    }
    case QMetaType::QString: {
        const QString s = v.toString();
        putBytes(p, s.utf16(), size_t(s.size()));
        p.cType = SQL_C_WCHAR;
        p.sqlType = SQL_WLONGVARCHAR;
        p.columnSize = SQLULEN(s.size());
        break;
    }
    case QMetaType::Bool: {
        const unsigned char b = v.toBool() ? 1 : 0;
        putBytes(p, &b, 1);
        p.cType = SQL_C_BIT;
        p.sqlType = SQL_BIT;
        break;
    }
    // Each of these fits a signed 64-bit integer; ULongLong may not, and falls to the default as
    // unsupported.
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort: {
        const qint64 n = v.toLongLong();
        putBytes(p, &n, 1);
        p.cType = SQL_C_SBIGINT;
        p.sqlType = SQL_BIGINT;
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        putBytes(p, &d, 1);
        p.cType = SQL_C_DOUBLE;
        p.sqlType = SQL_DOUBLE;
        break;
    }
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        const SQL_DATE_STRUCT ds{SQLSMALLINT(d.year()), SQLUSMALLINT(d.month()), SQLUSMALLINT(d.day())};
        putBytes(p, &ds, 1);
        p.cType = SQL_C_TYPE_DATE;
        p.sqlType = SQL_TYPE_DATE;
        break;
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        const QDate d = dt.date();
        const QTime t = dt.time();
        // The fraction is in nanoseconds: 250 ms becomes 250000000. Date and time go as the
        // QDateTime shows them, without its time zone.
        const SQL_TIMESTAMP_STRUCT ts{SQLSMALLINT(d.year()), SQLUSMALLINT(d.month()), SQLUSMALLINT(d.day()),
                                      SQLUSMALLINT(t.hour()), SQLUSMALLINT(t.minute()), SQLUSMALLINT(t.second()),
                                      SQLUINTEGER(t.msec()) * 1000000u};
        putBytes(p, &ts, 1);
        p.cType = SQL_C_TYPE_TIMESTAMP;
        p.sqlType = SQL_TYPE_TIMESTAMP;
        // The length of "yyyy-mm-dd hh:mm:ss.fff", three of its digits being the fraction.
        p.columnSize = 23;
        p.digits = 3;
        break;
    }
    default:
        p.supported = false;
        break;
    }
    return p;
}

} // namespace

bool OdbcStatement::execute(const QString &sql, const QVariantList &parameters)
{
    // m_error is left as it is, so the constructor's reason for having no handle survives.
    if (!m_stmt)
        return false;
    m_error.clear();
    // A bound parameter goes as text: a binary one as two hexadecimal digits a byte.
    qint64 requestBytes = OdbcQuirks::utf8Bytes(sql);
    for (const QVariant &p : parameters)
        requestBytes += p.typeId() == QMetaType::QByteArray ? 2 * p.toByteArray().size()
                                                            : OdbcQuirks::utf8Bytes(p.toString());
    // Lives to the end of the function, so preparing, binding and executing all fall under it.
    const DbConnection::ServerWait wait(m_connection, true, requestBytes);
    SQLRETURN r;
    if (parameters.isEmpty()) {
        // Lengths are in UTF-16 units, not bytes.
        r = SQLExecDirectW(m_stmt, const_cast<SQLWCHAR *>(wide(sql)), SQLINTEGER(sql.size()));
    } else {
        r = SQLPrepareW(m_stmt, const_cast<SQLWCHAR *>(wide(sql)), SQLINTEGER(sql.size()));
        if (!SQL_SUCCEEDED(r))
            return setErrorFromDiagnostics();
        if (!bindParameters(parameters))
            return false;
        r = SQLExecute(m_stmt);
    }
    // SQL_NO_DATA is success here: ODBC 3 answers it when an update or delete matched no rows.
    if (r == SQL_NO_DATA || SQL_SUCCEEDED(r))
        return true;
    return setErrorFromDiagnostics();
}

bool OdbcStatement::bindParameters(const QVariantList &parameters)
{
    // Both vectors get their full size before the first bind. ODBC keeps the addresses until
    // SQLExecute reads them, and growing a vector in between would move its elements.
    m_parameterBuffers.assign(size_t(parameters.size()), {});
    m_parameterIndicators.assign(size_t(parameters.size()), 0);
    for (qsizetype i = 0; i < parameters.size(); ++i)
        if (!bindParameter(int(i), parameters.at(i)))
            return false;
    return true;
}

bool OdbcStatement::bindParameter(int index, const QVariant &value)
{
    ParameterValue p = parameterValue(value);
    if (!p.supported) {
        setError(QStringLiteral("Параметр %1 запроса: тип %2 не поддерживается.")
                     .arg(index + 1)
                     .arg(QString::fromLatin1(value.typeName())));
        return false;
    }
    std::vector<char> &buf = m_parameterBuffers[size_t(index)];
    SQLLEN &ind = m_parameterIndicators[size_t(index)];
    // The bytes move into the member because p ends with this function, while the driver reads
    // them later.
    buf = std::move(p.bytes);
    ind = p.indicator;
    const SQLRETURN r = SQLBindParameter(m_stmt, SQLUSMALLINT(index + 1), SQL_PARAM_INPUT, p.cType, p.sqlType,
                                         p.columnSize, p.digits, buf.data(), SQLLEN(buf.size()), &ind);
    return SQL_SUCCEEDED(r) || setErrorFromDiagnostics();
}

// False means either the end of the results or a failure; failed() tells which. After a failure it
// goes no further.
bool OdbcStatement::nextResult()
{
    if (!m_stmt || failed())
        return false;
    SQLRETURN r;
    {
        // The watch is armed only for what may wait on the server: a batch of many results
        // otherwise pays for looking at the socket once a result.
        const DbConnection::ServerWait wait(m_connection, readsFromServer());
        r = SQLMoreResults(m_stmt);
    }
    if (r == SQL_NO_DATA)
        return false;
    if (SQL_SUCCEEDED(r))
        return true;
    return setErrorFromDiagnostics();
}

// 0 stands for a statement without a result set as well as for a failed call, which is not
// recorded in m_error.
int OdbcStatement::columnCount() const
{
    SQLSMALLINT n = 0;
    if (!m_stmt || !SQL_SUCCEEDED(SQLNumResultCols(m_stmt, &n)))
        return 0;
    return n;
}

// -1 means the count is not known, whether the call failed or the driver itself answers so.
qint64 OdbcStatement::rowCount() const
{
    SQLLEN n = -1;
    if (!m_stmt || !SQL_SUCCEEDED(SQLRowCount(m_stmt, &n)))
        return -1;
    return n;
}
