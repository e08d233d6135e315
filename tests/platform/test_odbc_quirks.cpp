// The connection string handed to the driver and the text form of numbers: the two
// quirks that need no database to go wrong.

#include "AdoConnectionString.h"
#include "OdbcQuirks.h"
#include "QtPrinters.h"
#include "ServerTrust.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <QRandomGenerator>

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// What each connection names itself to the server: the program and the system's version.
const QString kApplicationName = QStringLiteral(" application_name='") + OdbcQuirks::applicationName() + u'\'';
// The root as the programs name it to libpq, joined by the keepalives and the name in one pqopt.
const QString kRoot = QStringLiteral("/opt/stavrel/stavrel-root.crt");
const QString kTail = QStringLiteral(
    "SSLmode=verify-full;pqopt=sslrootcert=%27%2Fopt%2Fstavrel%2Fstavrel-root.crt%27 keepalives_count=3 tcp_user_timeout=16000")
    + kApplicationName + QStringLiteral(";"
    "ReadOnly=0;Protocol=7.4-1;FakeOidIndex=0;Show OidColumn=0;RowVersioning=1;"
    "ShowSystemTables=0;Fetch=100;Socket=4096;UnknownSizes=0;MaxVarcharSize=100000;"
    "MaxLongVarcharSize=100000;Debug=0;CommLog=0;Optimizer=0;Ksqo=1;UseDeclareFetch=0;"
    "TextAsLongVarchar=0;UnknownsAsLongVarchar=0;BoolsAsChar=0;Parse=0;CancelAsFreeStmt=1;"
    "ExtraSysTablePrefixes=dd_;LFConversion=0;UpdatableCursors=1;DisallowPremature=0;TrueIsMinus1=0;"
    "BI=0;ByteaAsLongVarBinary=1;UseServerSidePrepare=1;LowerCaseIdentifier=0;XaOpt=1"
    ";KeepaliveTime=10;KeepaliveInterval=2");

QString head(const QString &password)
{
    return QStringLiteral("DSN=dbspg;DATABASE=stavrel;SERVER=db.local;PORT=1498;UID=user1;PWD=") + password
        + u';';
}

struct StringCase {
    const char *what;
    QString input;
    QString expected; // empty: refused
};

class ConnectionString : public testing::TestWithParam<StringCase> {};

TEST_P(ConnectionString, BecomesTheAttributeListTheDriverReadsBack)
{
    const StringCase &c = GetParam();
    QString error;
    const QString out = OdbcQuirks::odbcAttributeList(c.input, &error);
    EXPECT_EQ(out, c.expected);
    if (c.expected.isEmpty()) {
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains(QStringLiteral("s3cr3t"))) << error.toStdString();
    } else {
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionString,
    testing::Values(
        StringCase{"ado_template",
                   adoConnectionString("stavrel", "db.local", "1498", "user1", "Ab-9_x", kRoot),
                   head("{Ab-9_x}") + kTail},
        // Only the password is unquoted by the driver; unbraced, '+' and "%41" would be decoded.
        StringCase{"password_with_separators_and_escapes",
                   adoConnectionString("stavrel", "db.local", "1498", "user1", "a;b}c{d+e%41", kRoot),
                   head("{a;b}}c{d+e%41}") + kTail},
        StringCase{"password_holding_an_assignment",
                   adoConnectionString("stavrel", "db.local", "1498", "user1", "x;y=z;", kRoot),
                   head("{x;y=z;}") + kTail},
        StringCase{"empty_password", adoConnectionString("stavrel", "db.local", "1498", "user1", "", kRoot),
                   head("{}") + kTail},
        // libpq reads the root's path in apostrophes, a backslash escaping an apostrophe or itself.
        StringCase{"root_with_blanks_and_quotes",
                   adoConnectionString("stavrel", "db.local", "1498", "user1", "p", QStringLiteral("/a b/o'k\\x.crt")),
                   head("{p}") + QString(kTail).replace(QStringLiteral("%27%2Fopt%2Fstavrel%2Fstavrel-root.crt%27"),
                                                        QStringLiteral("%27%2Fa%20b%2Fo%5C%27k%5C%5Cx.crt%27"))},
        // Options of libpq that a string brings keep theirs; the keepalives join them.
        StringCase{"pqopt_of_the_string_joined",
                   QStringLiteral("DSN=dbspg;pqopt=sslrootcert=/r.crt;UID=u"),
                   QStringLiteral("DSN=dbspg;pqopt=sslrootcert=/r.crt keepalives_count=3 tcp_user_timeout=16000")
                       + kApplicationName
                       + QStringLiteral(";UID=u;LFConversion=0;KeepaliveTime=10;KeepaliveInterval=2")},
        StringCase{"attribute_list_with_braced_password",
                   QStringLiteral("DSN=dbspg;UID=u;PWD={p;}}q};Protocol=7.4-1"),
                   QStringLiteral("DSN=dbspg;UID=u;PWD={p;}}q};Protocol=7.4-1;LFConversion=0;"
                                  "KeepaliveTime=10;KeepaliveInterval=2;pqopt=keepalives_count=3 tcp_user_timeout=16000")
                       + kApplicationName},
        StringCase{"braced_plain_value_is_unquoted", QStringLiteral("DSN={dbspg};DATABASE={x}"),
                   QStringLiteral("DSN=dbspg;DATABASE=x;LFConversion=0;KeepaliveTime=10;KeepaliveInterval=2;"
                                  "pqopt=keepalives_count=3 tcp_user_timeout=16000")
                       + kApplicationName},
        StringCase{"value_the_driver_cannot_take", QStringLiteral("DSN=dbspg;DATABASE={a;b};PWD=s3cr3t"), QString()},
        StringCase{"unclosed_brace", QStringLiteral("DSN=dbspg;PWD={s3cr3t"), QString()},
        StringCase{"unclosed_quote",
                   QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"DSN=dbspg;PWD=s3cr3t"), QString()},
        StringCase{"piece_without_name", QStringLiteral("DSN=dbspg;s3cr3t;UID=u"), QString()},
        StringCase{"empty", QString(), QString()}),
    [](const testing::TestParamInfo<StringCase> &info) { return std::string(info.param.what); });

// A refused login's SQLSTATE and libpq's text, in English and as its Russian catalogue has it
// (the locale decides), tell why the server was not taken; OpenSSL's part is never translated.
TEST(ServerRefusal, IsReadFromLibpqsTextInEitherLanguage)
{
    using servertrust::Refusal;
    const struct {
        const char *state;
        const char *message;
        Refusal refusal;
    } cases[] = {
        {"08001", "connection to server at \"127.0.0.1\", port 5432 failed: SSL error: certificate verify failed",
         Refusal::NotSigned},
        {"08001", "подключиться к серверу \"127.0.0.1\" (порт 5432) не удалось: ошибка SSL: certificate verify failed",
         Refusal::NotSigned},
        {"08001", "server certificate for \"other.example\" does not match host name \"127.0.0.1\"", Refusal::WrongName},
        {"08001", "server certificate for \"a.example\" (and 2 other names) does not match host name \"b\"",
         Refusal::WrongName},
        {"08001", "серверный сертификат для \"other.example\" не соответствует имени сервера \"127.0.0.1\"",
         Refusal::WrongName},
        {"08001", "server does not support SSL, but SSL was required", Refusal::NoTls},
        {"08001", "затребовано подключение через SSL, но сервер не поддерживает SSL", Refusal::NoTls},
        {"08001", "received invalid response to SSL negotiation: R", Refusal::NoTls},
        {"08001", "получен неверный ответ при согласовании SSL: R", Refusal::NoTls},
        {"08001", "could not read root certificate file \"/x.crt\": no certificate or crl found", Refusal::BadRoot},
        {"08001", "не удалось прочитать файл корневых сертификатов \"/x.crt\": no certificate or crl found",
         Refusal::BadRoot},
        // Not the server's proof: a wrong password, a server gone after it proved itself, a
        // statement's error that names a certificate.
        {"08001", "FATAL:  password authentication failed for user \"demo\"", Refusal::None},
        {"08001", "SSL SYSCALL error: EOF detected", Refusal::None},
        {"", "server closed the connection unexpectedly", Refusal::None},
        {"42501", "permission denied: certificate verify failed", Refusal::None},
    };
    for (const auto &c : cases)
        EXPECT_EQ(servertrust::refusal(QString::fromLatin1(c.state), QString::fromUtf8(c.message)), c.refusal)
            << c.message;
}

struct NumberCase {
    double value;
    const char *text;
};

class NumberText : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberText, ShortestFormWithFifteenDigitsAndDecimalComma)
{
    EXPECT_EQ(OdbcQuirks::numberText(GetParam().value), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NumberText,
    testing::Values(NumberCase{0.0, "0"}, NumberCase{-0.0, "0"}, NumberCase{1234.5, "1234,5"},
                    NumberCase{0.1 + 0.2, "0,3"}, NumberCase{1.0 / 3.0, "0,333333333333333"},
                    NumberCase{2.0 / 3.0, "0,666666666666667"}, NumberCase{-0.5, "-0,5"}, NumberCase{100.0, "100"},
                    NumberCase{999999999999999.0, "999999999999999"}, NumberCase{1e15, "1E15"},
                    NumberCase{123456789012345678.0, "1,23456789012346E17"}, NumberCase{0.00001, "0,00001"},
                    NumberCase{0.0000015, "1,5E-6"}, NumberCase{-1e-20, "-1E-20"},
                    NumberCase{9.9999999999999999e14, "1E15"}, NumberCase{1.005, "1,005"},
                    // Below the normal range the shortest exact form has fewer digits than the
                    // value rounded to fifteen: the rounding is what the text shows.
                    NumberCase{5e-324, "4,94065645841247E-324"}, NumberCase{2.5e-310, "2,50000000000002E-310"},
                    NumberCase{0.1 + 0.7, "0,8"}, NumberCase{1e22, "1E22"}, NumberCase{4.35, "4,35"},
                    NumberCase{std::numeric_limits<double>::quiet_NaN(), "NAN"},
                    NumberCase{-std::numeric_limits<double>::infinity(), "-INF"}));

TEST(NumberTexts, AmountsOfHundredthsReadAsTheirShortestForm)
{
    // Against the shortest fixed form that reads back as the same double, over every size an
    // amount of hundredths may have below 10^13 and at its edges.
    std::vector<long long> hundredths = {1, 5, 10, 99, 100, 101, 110, 12345, 999999999999999, 999999999999990,
                                         100000000000000};
    QRandomGenerator random(20261215);
    for (int digits = 1; digits <= 15; ++digits)
        for (int i = 0; i < 2000; ++i)
            hundredths.push_back(qint64(random.bounded(std::pow(10.0, digits))));
    for (long long k : hundredths)
        for (long long signedK : {k, -k}) {
            const double value = double(signedK) / 100;
            char buf[64];
            const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr;
            const QString expected = value == 0 ? QStringLiteral("0") : QString::fromLatin1(buf, end - buf).replace(u'.', u',');
            ASSERT_EQ(OdbcQuirks::numberText(value), expected) << signedK;
        }
}

TEST(ColumnTypes, DatesAndTimesAreToldApartByTheirLength)
{
    const struct {
        int descType;
        qint64 length;
        int concise;
    } cases[] = {
        {SQL_INTEGER, 4, SQL_INTEGER},       {SQL_BIGINT, 20, SQL_BIGINT},
        {SQL_WVARCHAR, 100000, SQL_WVARCHAR}, {SQL_NUMERIC, 14, SQL_NUMERIC},
        {SQL_BIT, 1, SQL_BIT},               {SQL_LONGVARBINARY, -4, SQL_LONGVARBINARY},
        {SQL_DATETIME, 10, SQL_TYPE_DATE},   {SQL_DATETIME, 8, SQL_TYPE_TIME},
        {SQL_DATETIME, 19, SQL_TYPE_TIMESTAMP}, {SQL_DATETIME, 26, SQL_TYPE_TIMESTAMP},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OdbcQuirks::columnType(c.descType, c.length), c.concise) << c.descType << " " << c.length;
}

TEST(FieldTexts, DatesAndTimesReadDayFirstWithFourDigitYears)
{
    EXPECT_EQ(OdbcQuirks::dateText(QDate(2009, 3, 5)), QStringLiteral("05.03.2009"));
    EXPECT_EQ(OdbcQuirks::dateText(QDate(99, 12, 31)), QStringLiteral("31.12.0099"));
    EXPECT_EQ(OdbcQuirks::dateText(QDate()), QString());
    EXPECT_EQ(OdbcQuirks::timestampText(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5, 999))),
              QStringLiteral("02.01.2020 03:04:05"));
    EXPECT_EQ(OdbcQuirks::timeText(QTime(23, 59, 59)), QStringLiteral("23:59:59"));
}

// libpq's words for a login that took too long, as the driver passes them on (its code of a
// server not reached, SQLSTATE 08001, as for a wrong password), in English or under a Russian
// locale; the words alone, under another code, are no time-out.
TEST(LoginTimeOut, IsToldByTheDriversCodeAndLibpqsWordsInEitherLanguage)
{
    const int notReached = OdbcQuirks::kServerNotReached;
    const struct {
        int native;
        const char *message;
        bool timedOut;
    } cases[] = {
        {notReached, "connection to server at \"127.0.0.1\", port 40001 failed: timeout expired\n", true},
        {notReached, "подключиться к серверу \"127.0.0.1\", порту 40001 не удалось: тайм-аут\n", true},
        {notReached, "connection to server at \"127.0.0.1\", port 40001 failed: FATAL:  password authentication "
                     "failed for user \"u\"", false},
        {notReached, "подключиться к серверу \"127.0.0.1\", порту 40001 не удалось: ВАЖНО:  пользователь \"u\" не "
                     "прошёл проверку подлинности (по паролю)", false},
        {notReached, "connection to server at \"127.0.0.1\", port 40001 failed: Connection refused", false},
        {1, "ERROR: canceling statement due to statement timeout expired", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OdbcQuirks::isLoginTimeout(c.native, QString::fromUtf8(c.message)), c.timedOut) << c.message;
    EXPECT_EQ(OdbcQuirks::effectiveLoginTimeout(1), 2);
    EXPECT_EQ(OdbcQuirks::effectiveLoginTimeout(15), 15);
    EXPECT_EQ(OdbcQuirks::effectiveLoginTimeout(0), 0);
}

// A login refused for the number of sessions, by the server's words in either of its languages
// (the driver gives such a refusal no code of its own): the login's limit, or the server's.
TEST(SessionsRefusal, IsToldByTheServersWordsInEitherLanguage)
{
    using R = OdbcQuirks::SessionsRefusal;
    const char *frame = "connection to server at \"127.0.0.1\", port 40001 failed: ";
    const struct {
        const char *message;
        R refusal;
    } cases[] = {
        {"FATAL:  too many connections for role \"teacher1\"", R::SessionsOfLogin},
        {"ВАЖНО:  слишком много подключений для роли \"teacher1\"", R::SessionsOfLogin},
        {"FATAL:  sorry, too many clients already", R::ServerFull},
        {"ВАЖНО:  извините, уже слишком много клиентов", R::ServerFull},
        {"FATAL:  remaining connection slots are reserved for non-replication superuser connections", R::ServerFull},
        {"ВАЖНО:  оставшиеся слоты подключений зарезервированы для подключений суперпользователя (не для "
         "репликации)",
         R::ServerFull},
        {"FATAL:  password authentication failed for user \"teacher1\"", R::None},
        {"ВАЖНО:  пользователь \"teacher1\" не прошёл проверку подлинности (по паролю)", R::None},
        {"FATAL:  too many connections for database \"stavrel\"", R::None},
        {"timeout expired", R::None},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OdbcQuirks::sessionsRefusal(QString::fromUtf8(frame) + QString::fromUtf8(c.message)), c.refusal)
            << c.message;
}

// A lost connection by the driver's and the server's codes alone: its words come in the server's
// language, or the program's.
TEST(LostConnection, IsToldByTheDriversAndTheServersCodes)
{
    const struct {
        const char *state;
        int native;
        bool lost;
    } cases[] = {
        {"57P01", OdbcQuirks::kConnectionLost, true}, // pg_terminate_backend: the server's notice, then the driver's
        {"", OdbcQuirks::kConnectionLost, true},
        {"08S01", 0, true},                           // a broken link
        {"08001", 0, true},
        {"57P01", 1, true},                           // the server's shutdown
        {"57P02", 1, true},
        {"57P03", 1, true},
        {"25P03", 1, true},                           // its time-outs of idle sessions
        {"57P05", 1, true},
        {"42P01", 1, false},                          // a statement's own errors
        {"25P02", 1, false},
        {"55P03", 1, false},                          // a lock time-out
        {"40P01", 1, false},                          // a deadlock
        {"23505", 1, false},
        {"", 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OdbcQuirks::isConnectionLost(QString::fromLatin1(c.state), c.native), c.lost)
            << c.state << " " << c.native;
}

// What the user is shown of the driver's message: the server's text in its language, without the
// driver's English around it; libpq's own text as it comes.
TEST(ShownMessage, KeepsTheServersTextAndDropsOrTranslatesTheDriversWords)
{
    const QString lost = OdbcQuirks::kConnectionLostShown;
    const struct {
        const char *driver;
        QString shown;
    } cases[] = {
        {"ОШИБКА: UPDATE или DELETE в таблице \"predmets\" нарушает ограничение внешнего ключа \"books_predmetid_fkey\" "
         "таблицы \"books\";\nError while executing the query",
         QStringLiteral("UPDATE или DELETE в таблице \"predmets\" нарушает ограничение внешнего ключа "
                        "\"books_predmetid_fkey\" таблицы \"books\"")},
        {"ОШИБКА: повторяющееся значение ключа нарушает ограничение уникальности \"test_names_pkey\"\n"
         "DETAIL: Ключ \"(id)=(2)\" уже существует.\nHINT: x;\nError while executing the query",
         QStringLiteral("повторяющееся значение ключа нарушает ограничение уникальности \"test_names_pkey\"\n"
                        "ПОДРОБНОСТИ: Ключ \"(id)=(2)\" уже существует.\nПОДСКАЗКА: x")},
        {"ERROR: relation \"x\" does not exist;\nError while executing the query",
         QStringLiteral("relation \"x\" does not exist")},
        {"ВАЖНО: завершение подключения по команде администратора;\nThe connection has been lost",
         QStringLiteral("завершение подключения по команде администратора\n") + lost},
        {"The connection has been lost", lost},
        {"Could not send Query(connection dead)", lost},
        {"Error while executing the query", OdbcQuirks::kStatementFailedShown},
        // libpq's text, lines and indents kept; a severity inside a line is the server's text.
        {"server closed the connection unexpectedly\n\tThis probably means the server terminated abnormally",
         QStringLiteral("server closed the connection unexpectedly\n\tThis probably means the server terminated "
                        "abnormally")},
        {"подключиться к серверу не удалось: ВАЖНО:  пользователь \"u\" не прошёл проверку подлинности",
         QStringLiteral("подключиться к серверу не удалось: ВАЖНО:  пользователь \"u\" не прошёл проверку "
                        "подлинности")},
        {"ОШИБКА:  нет доступа к таблице teachers", QStringLiteral("нет доступа к таблице teachers")},
        {"", QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OdbcQuirks::shownMessage(QString::fromUtf8(c.driver)).toStdString(), c.shown.toStdString()) << c.driver;
}

} // namespace

namespace {

// Leaves digits on the stack where the next call's buffers will lie.
__attribute__((noinline)) void DirtyStack()
{
    volatile char junk[512];
    for (char &c : const_cast<char(&)[512]>(junk))
        c = '9';
}

} // namespace

TEST(OdbcQuirksNumbers, TheExponentIsReadOnlyAsFarAsItWasWritten)
{
    const struct {
        double value;
        const char *text;
    } cases[] = {{2, "2"}, {15, "15"}, {1234.5, "1234,5"}, {0.001, "0,001"}, {1e20, "1E20"}};
    for (const auto &c : cases) {
        DirtyStack();
        EXPECT_EQ(OdbcQuirks::numberText(c.value), QString::fromLatin1(c.text)) << c.text;
    }
}
