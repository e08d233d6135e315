// Every table class's description, walked: its enum Column matches the columns in count and
// order, the read, identify and update orders, label and extra name its columns, and against
// the schema the table, key, columns and sequence exist and every column the database
// requires (not null, no default) that the class writes has its message.
//
// A new table class: Q_GADGET and Q_ENUM(Column) in its class, one line in TableClasses()
// below, and its library in the test's LIBS.

#include "TestDatabase.h"
#include "Ucawards.h"
#include "Ucauthors.h"
#include "Ucblob.h"
#include "Ucbooks.h"
#include "Uccnss.h"
#include "Uccnfbkau.h"
#include "Ucconsts.h"
#include "Ucdolzhnosts.h"
#include "Uceducations.h"
#include "Uclogconnections.h"
#include "Ucod_dmanage.h"
#include "Ucod_predmet.h"
#include "Ucod_tdiplom.h"
#include "Ucod_tmanage.h"
#include "Ucodlvls.h"
#include "Ucodtps.h"
#include "Ucpredmets.h"
#include "Ucqualcategories.h"
#include "Ucei.h"
#include "Ucformsxml.h"
#include "Uckedinst.h"
#include "Ucregions.h"
#include "Ucshablons.h"
#include "Ucsl.h"
#include "Ucspacecurses.h"
#include "Ucspec.h"
#include "Uctspecs.h"
#include "Ucvcnfngbk.h"
#include "Ucvedinst.h"
#include "Ucvformsxml.h"
#include "Ucvnagruzka.h"
#include "Ucvshablons.h"
#include "Ucvsls.h"
#include "Ucvtacyear.h"
#include "Ucvtatt.h"
#include "Ucvtawards.h"
#include "Ucvtcurses.h"
#include "Ucvteachers.h"
#include "Ucvtspecialyties.h"
#include "Ucvworkers.h"
#include "Ucvws.h"

#include <QMetaEnum>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Holds a list of table descriptions and checks each one twice: DescriptionProblems compares it
// with its enum and with itself and needs no database, while SchemaProblems compares it with the
// live schema. Both collect messages rather than stop at the first finding, and an empty list
// means agreement. TableClasses() feeds both walks. The two counter-tests damage copies of real
// descriptions and expect exact lists of messages, so the wording of the messages and the order of
// the checks are part of what is tested.
struct TableClass {
    QString name;
    const TTableDescription *description;
    QMetaEnum columns;
    // The sequence of new ids, when it is not the table's own (a view's).
    QString sequence = {};
    // Read only: asks for no new ids.
    bool readOnly = false;
};

template <class T>
TableClass Entry(const char *name, const QString &sequence = QString())
{
    // Only the address of the description is kept, so Description() has to return a reference to
    // an object that lives as long as the static list. The member left out here, readOnly, takes
    // its default of false.
    return {QString::fromLatin1(name), &T::Description(), QMetaEnum::fromType<typename T::Column>(), sequence};
}

template <class T>
TableClass ReadOnlyEntry(const char *name)
{
    // Built through Entry, so the description and enum are gathered the same way; the flag only
    // makes SchemaProblems return before it looks for a sequence.
    TableClass t = Entry<T>(name);
    t.readOnly = true;
    return t;
}

// The class name is also turned into the text that failures print. The macro passes no sequence,
// so a class with a kSequence of its own needs Entry written out.
#define TABLE_CLASS(T) Entry<T>(#T)

const QList<TableClass> &TableClasses()
{
    // Built once, at the first call, and shared by both walks; the tests that change a description
    // therefore work on copies.
    static const QList<TableClass> classes = {
        TABLE_CLASS(Tconsts),
        TABLE_CLASS(Tlogconnections),
        TABLE_CLASS(Tblob),
        TABLE_CLASS(Tpredmets),
        TABLE_CLASS(Teducations),
        TABLE_CLASS(Tauthors),
        TABLE_CLASS(Tawards),
        TABLE_CLASS(Tdolzhnosts),
        TABLE_CLASS(Tspacecurses),
        TABLE_CLASS(Tqualcategories),
        TABLE_CLASS(Tspec),
        TABLE_CLASS(Tregions),
        TABLE_CLASS(Tbooks),
        TABLE_CLASS(Tcnfbkau),
        TABLE_CLASS(Tkedinst),
        TABLE_CLASS(Ttedinst),
        TABLE_CLASS(Tei),
        Entry<Tvedinst>("Tvedinst", Tvedinst::kSequence),
        TABLE_CLASS(Tvtacyear),
        TABLE_CLASS(Tvtws_),
        TABLE_CLASS(Tvnagruzka_),
        TABLE_CLASS(Tvcnfngbk_),
        TABLE_CLASS(Tvtspecyalyties_),
        TABLE_CLASS(Tvtcurses_),
        TABLE_CLASS(Tvtatt_),
        TABLE_CLASS(Tvtawards_),
        Entry<Tvteachers>("Tvteachers", Tvteachers::kSequence),
        ReadOnlyEntry<Tvworkers_>("Tvworkers_"),
        TABLE_CLASS(Tshablons),
        Entry<Tvshablons>("Tvshablons", Tvshablons::kSequence),
        TABLE_CLASS(Tformsxml),
        Entry<Tvformsxml>("Tvformsxml", Tvformsxml::kSequence),

        // Gifted pupils.
        TABLE_CLASS(Todtps),
        TABLE_CLASS(Todlvls),
        TABLE_CLASS(Tod_predmet),
        TABLE_CLASS(Tod_tdiplom),
        TABLE_CLASS(Tcnss),
        TABLE_CLASS(Tod_dmanage),
        TABLE_CLASS(Tod_tmanage),
        TABLE_CLASS(Ttspecs),
        TABLE_CLASS(Tsl),
        Entry<Tvsls>("Tvsls", Tvsls::kSequence),
    };
    return classes;
}

// The enumerator of a column: its name with the first letter in capitals ("namebook":
// Namebook), as the accessors are named.
QString EnumeratorOf(const QString &column) { return column.left(1).toUpper() + column.mid(1); }

// What is wrong with a description on its own and against the enum; empty when nothing.
QStringList DescriptionProblems(const TTableDescription &d, const QMetaEnum &e)
{
    QStringList problems;
    const std::pair<const char *, QString> names[] = {
        {"table", d.table}, {"key", d.key}, {"caption", d.caption}, {"key caption", d.keyCaption}};
    for (const auto &[what, text] : names)
        if (text.isEmpty())
            problems << QStringLiteral("empty %1").arg(QString::fromLatin1(what));
    QStringList columns;
    // The names are collected as they are checked, so a repeated name is reported at its second
    // appearance. The key must stay out of the column list: a column with the key's name is
    // reported as "twice" too.
    for (const TColumn &c : d.columns) {
        if (c.name.isEmpty() || c.caption.isEmpty())
            problems << QStringLiteral("a column without name or caption ('%1')").arg(c.name);
        if (columns.contains(c.name) || c.name == d.key)
            problems << QStringLiteral("column '%1' twice").arg(c.name);
        columns << c.name;
    }
    if (e.keyCount() != columns.size())
        problems << QStringLiteral("enum Column has %1 names, the description %2 columns").arg(e.keyCount()).arg(columns.size());
    for (int i = 0; i < e.keyCount(); ++i) {
        const QString enumerator = QString::fromLatin1(e.key(i));
        // Each enumerator must equal its position, because the enum is used as an index into the
        // columns, as in columns[Tbooks::Izdvo] below.
        if (e.value(i) != i)
            problems << QStringLiteral("%1 is %2, not %3").arg(enumerator).arg(e.value(i)).arg(i);
        // The bound matters when the counts differ: with 7 enumerators and 6 columns, number 6 has
        // no column to compare with, and only the count is reported.
        if (i < columns.size() && enumerator != EnumeratorOf(columns[i]))
            problems << QStringLiteral("column %1 is '%2', the enum calls it %3").arg(i).arg(columns[i], enumerator);
    }
    // Reads the finished column list by reference, so it can be used only after the loop above. An
    // empty list passes, and a name listed twice in an order is not reported.
    const auto named = [&](const char *what, const QStringList &list) {
        for (const QString &n : list)
            if (!columns.contains(n))
                problems << QStringLiteral("%1 names '%2', no column of the table").arg(QString::fromLatin1(what), n);
    };
    named("the read order", d.readOrder);
    named("the identification", d.identify);
    named("the update order", d.updateOrder);
    named("the insert order", d.insertOrder);
    named("the required order", d.requiredOrder);
    // Takes the text between each pair of braces: "{idtacyear} {school}" gives idtacyear and
    // school. Text outside braces is ignored, and a pattern without braces gives an empty list.
    const auto patternColumns = [](const QString &pattern) {
        QStringList out;
        for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("\\{([^}]*)\\}")).globalMatch(pattern))
            out << m.captured(1);
        return out;
    };
    named("the label pattern", patternColumns(d.labelPattern));
    named("the extra pattern", patternColumns(d.extraPattern));
    // A required order that leaves out a column with a message would never test it.
    for (const TColumn &c : d.columns)
        if (!d.requiredOrder.isEmpty() && !c.required.isEmpty() && !d.requiredOrder.contains(c.name))
            problems << QStringLiteral("column '%1' has a message the required order never tests").arg(c.name);
    // A label is optional. An empty one becomes an empty list, since a list holding an empty
    // string would be reported as a name that is no column.
    named("the label", d.label.isEmpty() ? QStringList() : QStringList{d.label});
    named("the extra", d.extra.isEmpty() ? QStringList() : QStringList{d.extra});
    return problems;
}

// The columns of a relation, and those the database requires (not null, no default).
bool RelationColumns(const QSqlDatabase &db, const QString &relation, QSet<QString> &columns, QStringList &required,
                     QString &error)
{
    QSqlQuery q(db);
    // The name is bound as a value and compared as text, so it must be spelled exactly as the
    // catalogue stores it. The search is limited to the current schema, and information_schema
    // shows only columns the connected role has some right to.
    q.prepare(QStringLiteral("select column_name, is_nullable = 'NO' and column_default is null"
                             " from information_schema.columns where table_schema = current_schema() and table_name = ?"));
    q.addBindValue(relation);
    // Only a failed query returns false. An unknown relation is a successful query without rows,
    // so callers must test for an empty column set themselves.
    if (!q.exec()) {
        error = QStringLiteral("the schema cannot be read: ") + q.lastError().text();
        return false;
    }
    // The query sets no order, so the results may only be asked whether they contain a name;
    // messages must not follow the order of these rows.
    while (q.next()) {
        columns << q.value(0).toString();
        if (q.value(1).toBool())
            required << q.value(0).toString();
    }
    return true;
}

// What the schema says against a description; empty when nothing. A number column needs no
// message of its own: an empty number is refused with the number routine's message.
QStringList SchemaProblems(const QSqlDatabase &db, const TTableDescription &d, QString sequence = QString(),
                           bool readOnly = false)
{
    // PostgreSQL's own naming for a serial column: table t with key k gives t_k_seq. A view has no
    // such sequence, which is why its entry passes a name.
    if (sequence.isEmpty())
        sequence = d.table + u'_' + d.key + QStringLiteral("_seq");
    QStringList problems;
    QSet<QString> columns;
    QStringList required;
    QString error;
    if (!RelationColumns(db, d.table, columns, required, error))
        return {error};
    // Without the relation every later check would fail as well, so this single message replaces
    // one for each column.
    if (columns.isEmpty())
        return {QStringLiteral("no relation '%1'").arg(d.table)};
    // A description may name a second relation. Only columns with a literal are looked up in it,
    // the others being left to the check of the table itself. Its list of required columns is not
    // used, and if it is missing the checks of the main table still go on.
    if (!d.relation.isEmpty()) {
        QSet<QString> written;
        QStringList unused;
        if (!RelationColumns(db, d.relation, written, unused, error))
            return {error};
        if (written.isEmpty())
            problems << QStringLiteral("no relation '%1'").arg(d.relation);
        else
            for (const TColumn &c : d.columns)
                if (c.literal != TLiteral::None && !written.contains(c.name))
                    problems << QStringLiteral("relation '%1' has no column '%2'").arg(d.relation, c.name);
    }
    if (!columns.contains(d.key))
        problems << QStringLiteral("no key column '%1'").arg(d.key);
    for (const TColumn &c : d.columns) {
        // A column declared by name only, which no statement reads or writes, need not exist.
        const bool nameOnly = c.literal == TLiteral::None && c.change == TChange::None && !c.compared
            && !d.readOrder.isEmpty() && !d.readOrder.contains(c.name) && !d.identify.contains(c.name);
        // With an empty read order the exemption cannot apply, so every column of such a
        // description must exist.
        if (nameOnly)
            continue;
        // A missing column gets just this message. The second branch concerns existing columns
        // that the database requires; those without a literal are passed over.
        if (!columns.contains(c.name))
            problems << QStringLiteral("no column '%1'").arg(c.name);
        else if (required.contains(c.name) && c.literal != TLiteral::None && c.literal != TLiteral::Number
                 && c.literal != TLiteral::Integer && c.required.isEmpty())
            problems << QStringLiteral("column '%1' is required by the database and has no message").arg(c.name);
    }
    // The checks of columns and key above apply to read-only classes too; only the sequence is
    // skipped.
    if (readOnly)
        return problems;
    QSqlQuery q(db);
    // to_regclass gives null for an unknown name instead of raising an error, so a missing
    // sequence arrives as false and not as a failed query.
    q.prepare(QStringLiteral("select to_regclass(?) is not null"));
    q.addBindValue(sequence);
    if (!q.exec() || !q.next() || !q.value(0).toBool())
        problems << QStringLiteral("no sequence '%1'").arg(sequence);
    return problems;
}

std::string Joined(const QStringList &problems) { return problems.join(QStringLiteral("; ")).toStdString(); }

TEST(TableDescriptions, EachAgreesWithItsEnumAndItself)
{
    // EXPECT rather than ASSERT, so one bad description does not hide those after it. The problems
    // are worked out a second time only when the expectation fails.
    for (const TableClass &t : TableClasses())
        EXPECT_TRUE(DescriptionProblems(*t.description, t.columns).isEmpty())
            << t.name.toStdString() << ": " << Joined(DescriptionProblems(*t.description, t.columns));
}

// The walk is only worth having if it sees drift: a description whose columns were
// reordered, shortened or renamed against the enum, or whose orders name a lost column.
TEST(TableDescriptions, TheWalkSeesAnEnumThatDisagrees)
{
    const QMetaEnum books = QMetaEnum::fromType<Tbooks::Column>();
    const TTableDescription &original = Tbooks::Description();
    // The exact lists below hold only if the undamaged description has no problems, so the test
    // stops here otherwise.
    ASSERT_TRUE(DescriptionProblems(original, books).isEmpty());

    TTableDescription swapped = original;
    // Swaps positions 1 and 2. Both disagree with the enum, but no name is lost, so the orders add
    // no messages.
    swapped.columns.swapItemsAt(Tbooks::Predmetid, Tbooks::Authorsbk);
    EXPECT_EQ(DescriptionProblems(swapped, books),
              (QStringList{QStringLiteral("column 1 is 'authorsbk', the enum calls it Predmetid"),
                           QStringLiteral("column 2 is 'predmetid', the enum calls it Authorsbk")}));

    TTableDescription shorter = original;
    shorter.columns.removeLast();
    EXPECT_EQ(DescriptionProblems(shorter, books),
              QStringList{QStringLiteral("enum Column has 7 names, the description 6 columns")});

    // The orders and patterns of the worker tables name their columns too.
    const QMetaEnum places = QMetaEnum::fromType<Tvtws_::Column>();
    TTableDescription place = Tvtws_::Description();
    // Each change sets off a different check, and the messages come in the order of the checks,
    // not of these lines. stavka remains a column with a message, and idtacyear is a real column,
    // so of the pattern only school is reported.
    place.requiredOrder.removeAll(QStringLiteral("stavka"));
    place.labelPattern = QStringLiteral("{idtacyear} {school}");
    place.insertOrder.append(QStringLiteral("rate"));
    EXPECT_EQ(DescriptionProblems(place, places),
              (QStringList{QStringLiteral("the insert order names 'rate', no column of the table"),
                           QStringLiteral("the label pattern names 'school', no column of the table"),
                           QStringLiteral("column 'stavka' has a message the required order never tests")}));

    TTableDescription renamed = original;
    // One rename gives two messages: position 3 no longer fits its enumerator, and the
    // identification still uses the old name.
    renamed.columns[Tbooks::Izdvo].name = QStringLiteral("publisher");
    EXPECT_EQ(DescriptionProblems(renamed, books),
              (QStringList{QStringLiteral("column 3 is 'publisher', the enum calls it Izdvo"),
                           QStringLiteral("the identification names 'izdvo', no column of the table")}));
}

class TableSchemas : public testdb::DatabaseTest {};

TEST_F(TableSchemas, EachNamesWhatTheSchemaHas)
{
    for (const TableClass &t : TableClasses())
        EXPECT_TRUE(SchemaProblems(db(), *t.description, t.sequence, t.readOnly).isEmpty())
            << t.name.toStdString() << ": " << Joined(SchemaProblems(db(), *t.description, t.sequence, t.readOnly));
}

TEST_F(TableSchemas, TheWalkSeesWhatTheSchemaLacks)
{
    TTableDescription d = Tbooks::Description();
    d.columns[Tbooks::Izdvo].name = QStringLiteral("publisher");
    d.columns[Tbooks::Namebook].required.clear();
    // Messages follow the order of the columns, so namebook comes before the renamed one although
    // it was changed second.
    EXPECT_EQ(SchemaProblems(db(), d),
              (QStringList{QStringLiteral("column 'namebook' is required by the database and has no message"),
                           QStringLiteral("no column 'publisher'")}));
    TTableDescription attestations = Tvtatt_::Description();
    // Points the description at a relation that exists but lacks three of the columns with a
    // literal, so each is named separately.
    attestations.relation = QStringLiteral("vteacherawards");
    EXPECT_EQ(SchemaProblems(db(), attestations),
              (QStringList{QStringLiteral("relation 'vteacherawards' has no column 'categid'"),
                           QStringLiteral("relation 'vteacherawards' has no column 'razryadid'"),
                           QStringLiteral("relation 'vteacherawards' has no column 'dtatt'")}));
    attestations.relation = QStringLiteral("no_such_view");
    EXPECT_EQ(SchemaProblems(db(), attestations), QStringList{QStringLiteral("no relation 'no_such_view'")});
    // d still carries the two changes made above, yet one message is expected, because a missing
    // table ends the check at once.
    d.table = QStringLiteral("no_such_books");
    EXPECT_EQ(SchemaProblems(db(), d), QStringList{QStringLiteral("no relation 'no_such_books'")});
}

} // namespace
