// Texts and bytes travel through the data source unchanged, both ways.

#include "TestDatabase.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Sends values to the server through a QSqlQuery on db() and compares what is read back with the
// Qt value that went in. Text travels as a quoted literal, bytes once as a hex literal and once as
// a bound parameter. The last test checks the session itself: encryption, date order and how
// backslashes in literals are read.
class OdbcRoundTrip : public testdb::DatabaseTest {};

QByteArray allBytes()
{
    QByteArray b(256, '\0');
    for (int i = 0; i < 256; ++i)
        b[i] = char(i);
    return b;
}

// Doubles apostrophes only, so it's becomes 'it''s'; backslashes stay single, which holds only
// while standard_conforming_strings is on.
QString textLiteral(QString v) { return u'\'' + v.replace(u'\'', QStringLiteral("''")) + u'\''; }

TEST_F(OdbcRoundTrip, TextsComeBackAsWritten)
{
    const QString texts[] = {
        QStringLiteral("Ёжик в тумане: ёлка, Щука, «кавычки»"),
        QStringLiteral("it's C:\\path\\to\\file ? :name"),
        QStringLiteral("ё"),
    };
    QSqlQuery q(db());
    for (const QString &t : texts) {
        ASSERT_TRUE(q.exec(QStringLiteral("insert into consts(constname, typeconst) values (%1, 'test');")
                               .arg(textLiteral(t))))
            << q.lastError().text().toStdString();
        // The server compares the stored text with the literal, so a row is found only if both
        // arrived alike.
        ASSERT_TRUE(q.exec(QStringLiteral("select constname from consts where constname=%1;").arg(textLiteral(t))));
        ASSERT_TRUE(q.next()) << t.toStdString();
        EXPECT_EQ(q.value(0).toString(), t);
    }
}

TEST_F(OdbcRoundTrip, EveryByteValueSurvivesAsEscapedLiteralAndAsParameter)
{
    const QByteArray bytes = allBytes();
    QSqlQuery q(db());
    // Two hex digits a byte: the literal carries 512 digits for 256 bytes.
    ASSERT_TRUE(q.exec(QStringLiteral("insert into blobcontents(content, fname, type) values ('\\x%1'::bytea, 'all.bin', 'doc');")
                           .arg(QString::fromLatin1(bytes.toHex()))))
        << q.lastError().text().toStdString();

    ASSERT_TRUE(q.prepare(QStringLiteral("insert into blobcontents(content, fname, type) values (?, 'param.bin', 'doc')")));
    q.addBindValue(bytes);
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();

    ASSERT_TRUE(q.exec(QStringLiteral("select fname, content, length(content) from blobcontents order by fname;")));
    int rows = 0;
    while (q.next()) {
        ++rows;
        // Counted by the server, so a value cut short in storing is told from one cut in reading.
        EXPECT_EQ(q.value(2).toInt(), 256) << q.value(0).toString().toStdString();
        EXPECT_EQ(q.value(1).toByteArray(), bytes) << q.value(0).toString().toStdString();
    }
    // Without this count an empty result would skip the loop and pass.
    EXPECT_EQ(rows, 2);
}

TEST_F(OdbcRoundTrip, TheConnectionIsEncryptedAndDatesReadDayFirst)
{
    QSqlQuery q(db());
    ASSERT_TRUE(q.exec(QStringLiteral("select ssl from pg_stat_ssl where pid = pg_backend_pid();")));
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(q.value(0).toBool());
    ASSERT_TRUE(q.exec(QStringLiteral("select '05.03.2009'::date, current_setting('standard_conforming_strings');")));
    ASSERT_TRUE(q.next());
    // Read month first, the same text would be 3 May.
    EXPECT_EQ(q.value(0).toDate(), QDate(2009, 3, 5));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("on"));
}

} // namespace
