#include "DbConnection.h"

#include "OdbcQuirks.h"
#include "OdbcStatement.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sql.h>
#include <sqlext.h>

namespace {

QAtomicInt connectionCounter;

} // namespace

DbConnection::DbConnection()
    : m_name(QStringLiteral("stavrel_db_%1").arg(connectionCounter.fetchAndAddRelaxed(1) + 1))
{
}

DbConnection::~DbConnection()
{
    close();
    if (m_db.isValid()) {
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
}

bool DbConnection::open(const QString &connectionString)
{
    close();
    m_error.clear();
    m_connectionString = connectionString;

    QString problem;
    const QString attributes = OdbcQuirks::odbcAttributeList(connectionString, &problem);
    if (attributes.isEmpty()) {
        fail(problem);
        return false;
    }
    if (!m_db.isValid()) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
        if (!m_db.isValid()) {
            fail(QStringLiteral("Драйвер QODBC не найден."));
            return false;
        }
    }
    m_db.setDatabaseName(attributes);
    m_db.setConnectOptions(OdbcQuirks::connectOptions(m_loginTimeout));
    if (!m_db.open()) {
        const QSqlError e = m_db.lastError();
        fail(e.databaseText().isEmpty() ? e.driverText() : e.databaseText(),
             e.nativeErrorCode().section(u';', 0, 0).toInt());
        return false;
    }
    if (!setUpSession()) {
        const DbError e = m_error;
        close();
        m_error = e;
        return false;
    }
    return true;
}

bool DbConnection::setUpSession()
{
    for (const QString &sql : OdbcQuirks::sessionSetupStatements()) {
        OdbcStatement st(*this);
        if (!st.execute(sql)) {
            m_error = st.error();
            m_error.text = QStringLiteral("Не удалось установить параметры сеанса: ") + m_error.text;
            return false;
        }
    }
    QSqlQuery check(m_db);
    check.setForwardOnly(true);
    if (!check.exec(OdbcQuirks::sessionCheckStatement()) || !check.next()) {
        fail(QStringLiteral("Не удалось проверить параметры сеанса: ") + check.lastError().databaseText());
        return false;
    }
    const QString conforming = check.value(0).toString();
    const QString dateStyle = check.value(1).toString();
    if (!OdbcQuirks::sessionSettingsHold(conforming, dateStyle)) {
        fail(QStringLiteral("Сервер не принял параметры сеанса (standard_conforming_strings=%1, DateStyle=%2).")
                 .arg(conforming, dateStyle));
        return false;
    }
    return true;
}

bool DbConnection::reopen()
{
    if (m_connectionString.isEmpty()) {
        fail(QStringLiteral("Подключение ещё не открывалось."));
        return false;
    }
    const QString s = m_connectionString;
    return open(s);
}

void DbConnection::close()
{
    if (m_db.isValid() && m_db.isOpen())
        m_db.close();
    m_lost = false;
}

bool DbConnection::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

void *DbConnection::nativeHandle() const
{
    if (!isOpen() || !m_db.driver())
        return nullptr;
    return m_db.driver()->handle().value<void *>();
}

void DbConnection::noteStatementError(DbError &error)
{
    bool lost = OdbcQuirks::isConnectionLost(error.sqlState, error.nativeCode, error.text);
    if (!lost) {
        if (SQLHDBC dbc = nativeHandle()) {
            SQLUINTEGER dead = SQL_CD_FALSE;
            if (SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
                lost = dead == SQL_CD_TRUE;
        }
    }
    error.connectionLost = lost;
    if (lost)
        m_lost = true;
    m_error = error;
}

void DbConnection::fail(const QString &text, int nativeCode)
{
    m_error = DbError();
    m_error.text = text;
    m_error.nativeCode = nativeCode;
}
