#include "OdbcStatement.h"

#include "DbConnection.h"

#include <QDate>
#include <QDateTime>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <type_traits>

static_assert(std::is_same_v<SQLLEN, long>, "indicators are kept as long");
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "texts pass as UTF-16");

namespace {

const SQLWCHAR *wide(const QString &s) { return reinterpret_cast<const SQLWCHAR *>(s.utf16()); }

DbError diagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    DbError e;
    QStringList messages;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN r = SQLGetDiagRecW(handleType, handle, i, state, &native, nullptr, 0, &length);
        if (!SQL_SUCCEEDED(r))
            break;
        std::vector<SQLWCHAR> text(size_t(length) + 1);
        r = SQLGetDiagRecW(handleType, handle, i, state, &native, text.data(),
                           SQLSMALLINT(text.size()), &length);
        if (!SQL_SUCCEEDED(r))
            break;
        if (i == 1) {
            e.sqlState = QString::fromUtf16(reinterpret_cast<const char16_t *>(state), 5);
            e.nativeCode = int(native);
        }
        messages << QString::fromUtf16(reinterpret_cast<const char16_t *>(text.data()), length);
    }
    e.text = messages.join(u'\n');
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
    if (m_stmt)
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
}

bool OdbcStatement::setErrorFromDiagnostics()
{
    m_error = diagnostics(SQL_HANDLE_STMT, m_stmt);
    if (!m_error.isValid())
        m_error.text = QStringLiteral("Драйвер ODBC сообщил об ошибке без текста.");
    m_connection.noteStatementError(m_error);
    return false;
}

void OdbcStatement::setError(const QString &text)
{
    m_error = DbError();
    m_error.text = text;
}

bool OdbcStatement::execute(const QString &sql, const QVariantList &parameters)
{
    if (!m_stmt)
        return false;
    m_error.clear();
    SQLRETURN r;
    if (parameters.isEmpty()) {
        r = SQLExecDirectW(m_stmt, const_cast<SQLWCHAR *>(wide(sql)), SQLINTEGER(sql.size()));
    } else {
        r = SQLPrepareW(m_stmt, const_cast<SQLWCHAR *>(wide(sql)), SQLINTEGER(sql.size()));
        if (!SQL_SUCCEEDED(r))
            return setErrorFromDiagnostics();
        m_parameterBuffers.assign(size_t(parameters.size()), {});
        m_parameterIndicators.assign(size_t(parameters.size()), 0);
        for (qsizetype i = 0; i < parameters.size(); ++i) {
            const QVariant &v = parameters.at(i);
            std::vector<char> &buf = m_parameterBuffers[size_t(i)];
            SQLLEN &ind = m_parameterIndicators[size_t(i)];
            // The value's bytes into its buffer, their count into its indicator.
            auto put = [&buf, &ind](const void *p, size_t n) {
                buf.resize(n ? n : 1);
                if (n)
                    std::memcpy(buf.data(), p, n);
                ind = SQLLEN(n);
            };
            SQLSMALLINT cType = SQL_C_CHAR;
            SQLSMALLINT sqlType = SQL_VARCHAR;
            SQLULEN columnSize = 0;
            SQLSMALLINT digits = 0;
            if (v.isNull()) {
                put(nullptr, 0);
                ind = SQL_NULL_DATA;
            } else {
                switch (v.metaType().id()) {
                case QMetaType::QByteArray: {
                    const QByteArray b = v.toByteArray();
                    put(b.constData(), size_t(b.size()));
                    cType = SQL_C_BINARY;
                    sqlType = SQL_LONGVARBINARY;
                    columnSize = SQLULEN(b.size());
                    break;
                }
                case QMetaType::QString: {
                    const QString s = v.toString();
                    put(s.utf16(), size_t(s.size()) * 2);
                    cType = SQL_C_WCHAR;
                    sqlType = SQL_WLONGVARCHAR;
                    columnSize = SQLULEN(s.size());
                    break;
                }
                case QMetaType::Bool: {
                    const unsigned char b = v.toBool() ? 1 : 0;
                    put(&b, 1);
                    cType = SQL_C_BIT;
                    sqlType = SQL_BIT;
                    break;
                }
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::Long:
                case QMetaType::LongLong:
                case QMetaType::Short:
                case QMetaType::UShort: {
                    const qint64 n = v.toLongLong();
                    put(&n, sizeof n);
                    cType = SQL_C_SBIGINT;
                    sqlType = SQL_BIGINT;
                    break;
                }
                case QMetaType::Double:
                case QMetaType::Float: {
                    const double d = v.toDouble();
                    put(&d, sizeof d);
                    cType = SQL_C_DOUBLE;
                    sqlType = SQL_DOUBLE;
                    break;
                }
                case QMetaType::QDate: {
                    const QDate d = v.toDate();
                    SQL_DATE_STRUCT ds{SQLSMALLINT(d.year()), SQLUSMALLINT(d.month()), SQLUSMALLINT(d.day())};
                    put(&ds, sizeof ds);
                    cType = SQL_C_TYPE_DATE;
                    sqlType = SQL_TYPE_DATE;
                    break;
                }
                case QMetaType::QDateTime: {
                    const QDateTime dt = v.toDateTime();
                    const QDate d = dt.date();
                    const QTime t = dt.time();
                    SQL_TIMESTAMP_STRUCT ts{SQLSMALLINT(d.year()), SQLUSMALLINT(d.month()), SQLUSMALLINT(d.day()),
                                            SQLUSMALLINT(t.hour()), SQLUSMALLINT(t.minute()),
                                            SQLUSMALLINT(t.second()), SQLUINTEGER(t.msec()) * 1000000u};
                    put(&ts, sizeof ts);
                    cType = SQL_C_TYPE_TIMESTAMP;
                    sqlType = SQL_TYPE_TIMESTAMP;
                    columnSize = 23;
                    digits = 3;
                    break;
                }
                default:
                    setError(QStringLiteral("Параметр %1 запроса: тип %2 не поддерживается.")
                                 .arg(i + 1)
                                 .arg(QString::fromLatin1(v.typeName())));
                    return false;
                }
            }
            r = SQLBindParameter(m_stmt, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, cType, sqlType, columnSize,
                                 digits, buf.data(), SQLLEN(buf.size()), &ind);
            if (!SQL_SUCCEEDED(r))
                return setErrorFromDiagnostics();
        }
        r = SQLExecute(m_stmt);
    }
    if (r == SQL_NO_DATA || SQL_SUCCEEDED(r))
        return true;
    return setErrorFromDiagnostics();
}

bool OdbcStatement::nextResult()
{
    if (!m_stmt || failed())
        return false;
    const SQLRETURN r = SQLMoreResults(m_stmt);
    if (r == SQL_NO_DATA)
        return false;
    if (SQL_SUCCEEDED(r))
        return true;
    return setErrorFromDiagnostics();
}

int OdbcStatement::columnCount() const
{
    SQLSMALLINT n = 0;
    if (!m_stmt || !SQL_SUCCEEDED(SQLNumResultCols(m_stmt, &n)))
        return 0;
    return n;
}

qint64 OdbcStatement::rowCount() const
{
    SQLLEN n = -1;
    if (!m_stmt || !SQL_SUCCEEDED(SQLRowCount(m_stmt, &n)))
        return -1;
    return n;
}
