#include "OdbcQuirks.h"

#include "ServerTrust.h"
#include "StavrelVersion.h"

#include <QRegularExpression>

#include <cerrno>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <langinfo.h>
#include <limits>

namespace {

const QString kExtendedProperties = QStringLiteral("Extended Properties=");

// Attribute names that end a raw password running on past a ';': the driver manager's and
// the PostgreSQL driver's keywords.
bool isKnownAttributeName(const QString &name)
{
    static const QStringList names = {
        QStringLiteral("DSN"), QStringLiteral("DRIVER"), QStringLiteral("FILEDSN"),
        QStringLiteral("SAVEFILE"), QStringLiteral("UID"), QStringLiteral("PWD"),
        QStringLiteral("DATABASE"), QStringLiteral("SERVER"), QStringLiteral("Servername"),
        QStringLiteral("PORT"), QStringLiteral("Username"), QStringLiteral("Password"),
        QStringLiteral("Description"), QStringLiteral("SSLmode"), QStringLiteral("ReadOnly"),
        QStringLiteral("Protocol"), QStringLiteral("FakeOidIndex"), QStringLiteral("ShowOidColumn"),
        QStringLiteral("Show OidColumn"), QStringLiteral("RowVersioning"),
        QStringLiteral("ShowSystemTables"), QStringLiteral("ConnSettings"), QStringLiteral("pqopt"),
        QStringLiteral("Fetch"), QStringLiteral("Socket"), QStringLiteral("UnknownSizes"),
        QStringLiteral("MaxVarcharSize"), QStringLiteral("MaxLongVarcharSize"), QStringLiteral("Debug"),
        QStringLiteral("CommLog"), QStringLiteral("Optimizer"), QStringLiteral("Ksqo"),
        QStringLiteral("UseDeclareFetch"), QStringLiteral("TextAsLongVarchar"),
        QStringLiteral("UnknownsAsLongVarchar"), QStringLiteral("BoolsAsChar"), QStringLiteral("Parse"),
        QStringLiteral("CancelAsFreeStmt"), QStringLiteral("ExtraSysTablePrefixes"),
        QStringLiteral("LFConversion"), QStringLiteral("UpdatableCursors"),
        QStringLiteral("DisallowPremature"), QStringLiteral("TrueIsMinus1"), QStringLiteral("BI"),
        QStringLiteral("ByteaAsLongVarBinary"), QStringLiteral("UseServerSidePrepare"),
        QStringLiteral("LowerCaseIdentifier"), QStringLiteral("XaOpt"), QStringLiteral("KeepaliveTime"),
        QStringLiteral("KeepaliveInterval"), QStringLiteral("BatchSize"), QStringLiteral("IgnoreTimeout"),
    };
    const QString n = name.trimmed();
    for (const QString &k : names)
        if (n.compare(k, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isPasswordName(const QString &name)
{
    const QString n = name.trimmed();
    return n.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0
        || n.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0;
}

// Whether the piece starting at `from` reads "<known name>=".
bool startsKnownAttribute(const QString &list, qsizetype from)
{
    const qsizetype eq = list.indexOf(u'=', from);
    if (eq < 0)
        return false;
    const qsizetype semi = list.indexOf(u';', from);
    if (semi >= 0 && semi < eq)
        return false;
    return isKnownAttributeName(list.mid(from, eq - from));
}

QString pieceEnd(const QString &list, qsizetype from, qsizetype *end)
{
    qsizetype e = list.indexOf(u';', from);
    if (e < 0)
        e = list.size();
    *end = e;
    return list.mid(from, e - from);
}

void fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Writes `value` with at least `width` digits.
void putDigits(char16_t *&out, unsigned long long value, int width)
{
    char16_t tmp[20];
    int n = 0;
    do {
        tmp[n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i)
        *out++ = u'0';
    while (n > 0)
        *out++ = tmp[--n];
}

} // namespace

QString OdbcQuirks::connectOptions(int loginTimeoutSeconds)
{
    QString options = QStringLiteral("SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3");
    if (loginTimeoutSeconds > 0)
        options += QStringLiteral(";SQL_ATTR_LOGIN_TIMEOUT=%1").arg(loginTimeoutSeconds);
    return options;
}

bool OdbcQuirks::isLoginTimeout(int nativeCode, const QString &message)
{
    // libpq's "timeout expired\n" and its Russian catalogue's "тайм-аут\n", each a line of its own
    // after "connection to server at … failed: ".
    return nativeCode == kServerNotReached
        && (message.contains(QLatin1String("timeout expired")) || message.contains(QStringLiteral("тайм-аут")));
}

OdbcQuirks::SessionsRefusal OdbcQuirks::sessionsRefusal(const QString &message)
{
    // PostgreSQL 15: "too many connections for role", "sorry, too many clients already" and
    // "remaining connection slots are reserved for non-replication superuser connections".
    static const QString login[] = {QStringLiteral("too many connections for role"),
                                    QStringLiteral("слишком много подключений для роли")};
    static const QString server[] = {QStringLiteral("too many clients already"),
                                     QStringLiteral("уже слишком много клиентов"),
                                     QStringLiteral("remaining connection slots are reserved"),
                                     QStringLiteral("оставшиеся слоты подключений зарезервированы")};
    const auto any = [&message](const auto &texts) {
        return std::any_of(std::begin(texts), std::end(texts), [&](const QString &t) { return message.contains(t); });
    };
    if (any(login))
        return SessionsRefusal::SessionsOfLogin;
    return any(server) ? SessionsRefusal::ServerFull : SessionsRefusal::None;
}

QString OdbcQuirks::adoConnectionTemplate(const QString &sslMode, const QString &rootCertificate)
{
    const QString root = rootCertificate.isEmpty()
        ? QString()
        : QStringLiteral(";pqopt=sslrootcert=") + servertrust::driverOption(rootCertificate);
    return QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"")
        + QStringLiteral("DSN=dbspg;DATABASE=;SERVER=;PORT=;UID=;PWD=;")
        + QStringLiteral("SSLmode=") + sslMode + root
        + QStringLiteral(";ReadOnly=0;Protocol=7.4-1;FakeOidIndex=0;Show OidColumn=0;")
        + QStringLiteral("RowVersioning=1;ShowSystemTables=0;Fetch=100;Socket=4096;")
        + QStringLiteral("UnknownSizes=0;MaxVarcharSize=100000;MaxLongVarcharSize=100000;Debug=0;CommLog=0;")
        + QStringLiteral("Optimizer=0;Ksqo=1;UseDeclareFetch=0;TextAsLongVarchar=0;UnknownsAsLongVarchar=0;")
        + QStringLiteral("BoolsAsChar=0;Parse=0;CancelAsFreeStmt=1;ExtraSysTablePrefixes=dd_;;LFConversion=1;")
        + QStringLiteral("UpdatableCursors=1;DisallowPremature=0;TrueIsMinus1=0;BI=0;ByteaAsLongVarBinary=1;")
        + QStringLiteral("UseServerSidePrepare=1;LowerCaseIdentifier=0;XaOpt=1\"");
}

const QStringList &OdbcQuirks::sslModes()
{
    static const QStringList modes = {kVerifiedSslMode, QStringLiteral("require")};
    return modes;
}

QList<OdbcQuirks::Attribute> OdbcQuirks::parseConnectionString(const QString &connectionString,
                                                               QString *error)
{
    QString list = connectionString;
    const qsizetype ep = connectionString.indexOf(kExtendedProperties, 0, Qt::CaseInsensitive);
    if (ep >= 0) {
        list = connectionString.mid(ep + kExtendedProperties.size());
        if (list.startsWith(u'"')) {
            // The last quote closes: a value may hold quotes of its own.
            if (list.size() < 2 || !list.endsWith(u'"')) {
                fail(error, QStringLiteral("Строка подключения: не закрыты кавычки Extended Properties."));
                return {};
            }
            list = list.mid(1, list.size() - 2);
        }
    }

    QList<Attribute> out;
    const qsizetype n = list.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype end = 0;
        const QString piece = pieceEnd(list, i, &end);
        const qsizetype eq = piece.indexOf(u'=');
        if (eq < 0) {
            if (!piece.trimmed().isEmpty()) {
                fail(error, QStringLiteral("Строка подключения: часть без имени параметра."));
                return {};
            }
            i = end + 1;
            continue;
        }
        Attribute a;
        a.name = piece.left(eq).trimmed();
        if (a.name.isEmpty()) {
            fail(error, QStringLiteral("Строка подключения: параметр без имени."));
            return {};
        }
        const qsizetype valueStart = i + eq + 1;
        if (valueStart < n && list.at(valueStart) == u'{') {
            qsizetype j = valueStart + 1;
            bool closed = false;
            while (j < n) {
                const QChar c = list.at(j);
                if (c == u'}') {
                    if (j + 1 < n && list.at(j + 1) == u'}') {
                        a.value += u'}';
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                a.value += c;
                ++j;
            }
            if (!closed || (j < n && list.at(j) != u';')) {
                fail(error, QStringLiteral("Строка подключения: не закрыта фигурная скобка в значении %1.")
                                .arg(a.name));
                return {};
            }
            i = j + 1;
        } else {
            a.value = list.mid(valueStart, end - valueStart);
            i = end + 1;
            if (isPasswordName(a.name)) {
                while (i < n && !startsKnownAttribute(list, i)) {
                    a.value += u';' + pieceEnd(list, i, &end);
                    i = end + 1;
                }
            }
        }
        out.append(a);
    }
    if (out.isEmpty())
        fail(error, QStringLiteral("Строка подключения пуста."));
    return out;
}

QString OdbcQuirks::buildAttributeList(const QList<Attribute> &attributes, QString *error)
{
    QStringList parts;
    for (const Attribute &a : attributes) {
        if (a.name.isEmpty() || a.name.contains(u';') || a.name.contains(u'=') || a.name.contains(u'{')) {
            fail(error, QStringLiteral("Строка подключения: недопустимое имя параметра."));
            return {};
        }
        if (a.value.contains(QChar(0))) {
            fail(error, QStringLiteral("Строка подключения: значение %1 содержит нулевой символ.").arg(a.name));
            return {};
        }
        if (isPasswordName(a.name)) {
            QString v = a.value;
            v.replace(u'}', QStringLiteral("}}"));
            parts << a.name + QStringLiteral("={") + v + u'}';
            continue;
        }
        if (a.value.contains(u';') || a.value.startsWith(u'{')) {
            fail(error, QStringLiteral("Строка подключения: значение %1 не может содержать «;» "
                                       "или начинаться с «{».")
                            .arg(a.name));
            return {};
        }
        parts << a.name + u'=' + a.value;
    }
    return parts.join(u';');
}

QList<OdbcQuirks::Attribute> OdbcQuirks::driverOverrides()
{
    return {{QStringLiteral("LFConversion"), QStringLiteral("0")},
            {QStringLiteral("KeepaliveTime"), QString::number(kKeepaliveIdleSeconds)},
            {QStringLiteral("KeepaliveInterval"), QString::number(kKeepaliveIntervalSeconds)},
            {QStringLiteral("pqopt"),
             QStringLiteral("keepalives_count=%1 tcp_user_timeout=%2").arg(kKeepaliveProbes).arg(kSilentPeerSeconds * 1000)
                 + QStringLiteral(" application_name='") + applicationName() + u'\''}};
}

QString OdbcQuirks::applicationName()
{
    // Only letters, digits and ".-_" of the program's file name: the value goes inside libpq's
    // quotes within the driver's attribute list, which takes no ';', brace, quote or backslash.
    QString program;
    // The name the program was started by (glibc's, known before any application object).
    for (const QChar c : QString::fromLocal8Bit(program_invocation_short_name))
        program += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'.' || c == u'-' || c == u'_' ? c : QChar(u'_');
    if (program.isEmpty())
        program = QStringLiteral("stavrel");
    return program + u' ' + QStringLiteral(STAVREL_VERSION);
}

QString OdbcQuirks::odbcAttributeList(const QString &connectionString, QString *error)
{
    QList<Attribute> attributes = parseConnectionString(connectionString, error);
    if (attributes.isEmpty())
        return {};
    for (const Attribute &o : driverOverrides()) {
        bool found = false;
        for (Attribute &a : attributes) {
            if (a.name.compare(o.name, Qt::CaseInsensitive) == 0) {
                const bool joins = o.name == QLatin1String("pqopt") && !a.value.trimmed().isEmpty();
                a.value = joins ? a.value.trimmed() + u' ' + o.value : o.value;
                found = true;
            }
        }
        if (!found)
            attributes.append(o);
    }
    return buildAttributeList(attributes, error);
}

QString OdbcQuirks::sessionSetupStatement()
{
    // A data set reads a select through a cursor, and always to its end: planned for the first
    // tenth of its rows (the server's default for cursors), a list of institutions' workers
    // took minutes instead of seconds. The programs' transactions are written for read
    // committed, and the database takes a change of rights or districts at no other level: a
    // server or database whose default is another does not reach them. The programs' statements
    // are compiled by no JIT: it compiles a statement anew each time it runs, for a fixed
    // hundreds of milliseconds that a list of a few thousand rows does not win back, and only
    // where the plan's estimate passes a bound, which a district's list crosses as the region
    // grows while its rows stay the same. One statement, one round trip: each set_config answers
    // the setting as it now stands, which is what is checked.
    return QStringLiteral("select set_config('standard_conforming_strings', 'on', false), "
                          "set_config('DateStyle', 'ISO, DMY', false), "
                          "set_config('cursor_tuple_fraction', '1', false), "
                          "set_config('lock_timeout', '%1s', false), "
                          "set_config('idle_in_transaction_session_timeout', '%2s', false), "
                          "set_config('default_transaction_isolation', 'read committed', false), "
                          "set_config('jit', 'off', false), "
                          "pg_backend_pid()")
        .arg(kLockWaitSeconds)
        .arg(kIdleInReadSeconds);
}

qint64 OdbcQuirks::slowestLineMs(qint64 bytes)
{
    // A TLS record of at most 16 KB carries 29 bytes of its own; each message of the protocol 5.
    const qint64 onTheLine = bytes + bytes / 256 + 64;
    return (onTheLine * 1000 + kSlowestLineBytesPerSecond - 1) / kSlowestLineBytesPerSecond;
}

qint64 OdbcQuirks::utf8Bytes(QStringView text)
{
    qint64 bytes = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A surrogate pair is four bytes, two for each half.
        bytes += u < 0x80 ? 1 : u < 0x800 || c.isSurrogate() ? 2 : 3;
    }
    return bytes;
}

QString OdbcQuirks::transactionIdleBound()
{
    return QStringLiteral(" set local idle_in_transaction_session_timeout = '%1s';").arg(kIdleInTransactionSeconds);
}

bool OdbcQuirks::sessionSettingsHold(const QString &standardConformingStrings, const QString &dateStyle)
{
    return standardConformingStrings == QLatin1String("on") && dateStyle == QLatin1String("ISO, DMY");
}

bool OdbcQuirks::isConnectionLost(const QString &sqlState, int nativeCode)
{
    if (nativeCode == kConnectionLost)
        return true;
    return sqlState.startsWith(QLatin1String("08")) || sqlState == QLatin1String("57P01")
        || sqlState == QLatin1String("57P02") || sqlState == QLatin1String("57P03")
        || sqlState == QLatin1String("25P03") || sqlState == QLatin1String("57P05");
}

namespace {

// psqlODBC's own lines (it has no translations): what it says of a failed statement, which the
// caption above says already, and of a lost connection.
struct DriverLine {
    QLatin1StringView english;
    const QString *shown; // null: dropped
};

const DriverLine kDriverLines[] = {
    {QLatin1StringView("Error while executing the query"), nullptr},
    {QLatin1StringView("Error while executing the query (non-fatal)"), nullptr},
    {QLatin1StringView("The connection has been lost"), &OdbcQuirks::kConnectionLostShown},
    {QLatin1StringView("Could not send Query(connection dead)"), &OdbcQuirks::kConnectionLostShown},
    {QLatin1StringView("Could not send query to backend"), &OdbcQuirks::kConnectionLostShown},
    {QLatin1StringView("Connection broken."), &OdbcQuirks::kConnectionLostShown},
    {QLatin1StringView("connection dead"), &OdbcQuirks::kConnectionLostShown},
    {QLatin1StringView("No response from the backend, so the query was abandoned."), &OdbcQuirks::kConnectionLostShown},
};

// The labels psqlODBC writes before the server's other fields, each on a line of its own, as
// libpq's Russian catalogue has them where it has them.
struct DriverLabel {
    QLatin1StringView english;
    const char16_t *shown;
};

const DriverLabel kDriverLabels[] = {
    {QLatin1StringView("DETAIL: "), u"ПОДРОБНОСТИ: "},
    {QLatin1StringView("HINT: "), u"ПОДСКАЗКА: "},
    {QLatin1StringView("CONTEXT: "), u"КОНТЕКСТ: "},
    {QLatin1StringView("INTERNAL_QUERY: "), u"ЗАПРОС: "},
    {QLatin1StringView("STATEMENT_POSITION: "), u"ПОЗИЦИЯ В ЗАПРОСЕ: "},
    {QLatin1StringView("SCHEMA_NAME: "), u"СХЕМА: "},
    {QLatin1StringView("TABLE_NAME: "), u"ТАБЛИЦА: "},
    {QLatin1StringView("COLUMN_NAME: "), u"СТОЛБЕЦ: "},
    {QLatin1StringView("DATATYPE_NAME :"), u"ТИП ДАННЫХ: "},
};

// The severity psqlODBC writes before the server's message: the server's word, in the server's
// language (its Russian catalogue's for ERROR, FATAL and PANIC).
const QRegularExpression &severityPrefix()
{
    static const QRegularExpression re(QStringLiteral("^(ERROR|FATAL|PANIC|ОШИБКА|ВАЖНО|ПАНИКА): +"));
    return re;
}

} // namespace

QString OdbcQuirks::shownMessage(const QString &driverMessage)
{
    QStringList out;
    bool dropped = false;
    for (QString line : driverMessage.split(u'\n')) {
        QString key = line.trimmed();
        if (key.endsWith(u';'))
            key.chop(1);
        const DriverLine *own = nullptr;
        for (const DriverLine &d : kDriverLines)
            if (key == d.english)
                own = &d;
        if (own) {
            // It was joined to the line before by "; ".
            if (!out.isEmpty() && out.last().endsWith(u';'))
                out.last().chop(1);
            if (own->shown && !out.contains(*own->shown))
                out << *own->shown;
            dropped = true;
            continue;
        }
        line.remove(severityPrefix());
        for (const DriverLabel &l : kDriverLabels)
            if (line.startsWith(l.english)) {
                line = QString::fromUtf16(l.shown) + line.mid(l.english.size());
                break;
            }
        out << line;
    }
    while (!out.isEmpty() && out.last().trimmed().isEmpty())
        out.removeLast();
    if (out.isEmpty())
        return dropped ? kStatementFailedShown : QString();
    return out.join(u'\n');
}

bool OdbcQuirks::narrowTextIsUtf8()
{
    const char *codeset = nl_langinfo(CODESET);
    return codeset && (qstricmp(codeset, "UTF-8") == 0 || qstricmp(codeset, "utf8") == 0);
}

int OdbcQuirks::columnType(int descType, qint64 descLength)
{
    if (descType != SQL_DATETIME)
        return descType;
    if (descLength == 10)
        return SQL_TYPE_DATE;
    return descLength < 10 ? SQL_TYPE_TIME : SQL_TYPE_TIMESTAMP;
}

FieldKind OdbcQuirks::fieldKind(int odbcSqlType)
{
    switch (odbcSqlType) {
    case SQL_BIT:
        return FieldKind::Boolean;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        return FieldKind::Integer;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return FieldKind::Number;
    case SQL_TYPE_DATE:
    case SQL_DATE:
        return FieldKind::Date;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        return FieldKind::Time;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        return FieldKind::Timestamp;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return FieldKind::Binary;
    default:
        return FieldKind::Text;
    }
}

QString OdbcQuirks::numberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0");

    // Most numbers are amounts of at most two decimals (rates, hours, sums). A value that is the
    // double nearest to a whole number of hundredths below 10^13 has those hundredths as its
    // shortest form (two decimals of at most 15 digits never share a double): written directly,
    // several times quicker than the general way below.
    if (std::fabs(value) < 1e13) {
        const long long hundredths = std::llround(value * 100);
        if (double(hundredths) / 100 == value) {
            char16_t out[24];
            char16_t *o = out;
            unsigned long long n = hundredths < 0 ? 0ULL - (unsigned long long)hundredths : (unsigned long long)hundredths;
            if (hundredths < 0)
                *o++ = u'-';
            const unsigned fraction = unsigned(n % 100);
            putDigits(o, n / 100, 1);
            if (fraction != 0) {
                *o++ = u',';
                *o++ = char16_t(u'0' + fraction / 10);
                if (fraction % 10 != 0)
                    *o++ = char16_t(u'0' + fraction % 10);
            }
            return QStringView(out, o - out).toString();
        }
    }

    // d.dddddddddddddde±x: the value rounded to 15 significant digits. A normal double whose
    // shortest exact form has no more digits is that rounding already (any 15 digits survive a
    // double), and the shortest form is several times quicker to make than a rounding.
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    int shortestDigits = 0;
    for (const char *q = buf; q < res.ptr && *q != 'e'; ++q)
        shortestDigits += *q >= '0' && *q <= '9';
    if (shortestDigits > kNumberDigits || std::fabs(value) < std::numeric_limits<double>::min())
        res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, kNumberDigits - 1);
    const char *p = buf;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[kNumberDigits + 1];
    int nd = 0;
    for (; p < res.ptr && *p != 'e'; ++p)
        if (*p != '.')
            digits[nd++] = *p;
    // The exponent runs to res.ptr: to_chars writes no terminating zero.
    int exponent = 0;
    if (p + 1 < res.ptr) {
        const char *e = p + 1;
        if (*e == '+')
            ++e;
        std::from_chars(e, res.ptr, exponent);
    }
    while (nd > 1 && digits[nd - 1] == '0')
        --nd;

    char16_t out[48];
    char16_t *o = out;
    if (negative)
        *o++ = u'-';
    if (exponent >= kNumberDigits || exponent < -5) {
        *o++ = char16_t(digits[0]);
        if (nd > 1) {
            *o++ = u',';
            for (int i = 1; i < nd; ++i)
                *o++ = char16_t(digits[i]);
        }
        *o++ = u'E';
        if (exponent < 0) {
            *o++ = u'-';
            exponent = -exponent;
        }
        putDigits(o, exponent, 1);
    } else if (exponent < 0) {
        *o++ = u'0';
        *o++ = u',';
        for (int i = 0; i < -exponent - 1; ++i)
            *o++ = u'0';
        for (int i = 0; i < nd; ++i)
            *o++ = char16_t(digits[i]);
    } else {
        for (int i = 0; i <= exponent; ++i)
            *o++ = i < nd ? char16_t(digits[i]) : u'0';
        if (nd > exponent + 1) {
            *o++ = u',';
            for (int i = exponent + 1; i < nd; ++i)
                *o++ = char16_t(digits[i]);
        }
    }
    return QStringView(out, o - out).toString();
}

QString OdbcQuirks::dateText(const QDate &date)
{
    if (!date.isValid())
        return {};
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    if (y < 1)
        return date.toString(QStringLiteral("dd.MM.yyyy"));
    char16_t out[16];
    char16_t *o = out;
    putDigits(o, d, 2);
    *o++ = u'.';
    putDigits(o, m, 2);
    *o++ = u'.';
    putDigits(o, y, 4);
    return QStringView(out, o - out).toString();
}

QString OdbcQuirks::timeText(const QTime &time)
{
    if (!time.isValid())
        return {};
    char16_t out[8];
    char16_t *o = out;
    putDigits(o, time.hour(), 2);
    *o++ = u':';
    putDigits(o, time.minute(), 2);
    *o++ = u':';
    putDigits(o, time.second(), 2);
    return QStringView(out, o - out).toString();
}

QString OdbcQuirks::timestampText(const QDateTime &timestamp)
{
    if (!timestamp.isValid())
        return {};
    return timestampText(timestamp.date(), timestamp.time().msecsSinceStartOfDay());
}

QString OdbcQuirks::timestampText(const QDate &date, int msecsOfDay)
{
    const QString d = dateText(date);
    if (d.isEmpty())
        return {};
    return d + u' ' + timeText(QTime::fromMSecsSinceStartOfDay(msecsOfDay));
}

QString OdbcQuirks::booleanText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}
