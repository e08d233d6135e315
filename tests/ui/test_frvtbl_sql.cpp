// The list frame's select text from plain data: the filters alone and together, hidden
// columns, the sort clause, and the distinct select.

#include "TestText.h"
#include "Ufrvtblsql.h"

#include <gtest/gtest.h>

namespace {

// Checks the text of a select statement built from plain structures, with no database or frame
// involved. Tests fill a TSelectInput with the columns and a TFilterState with the filters, and
// BuildSelectText joins select list, from clause, conditions and sort order; BuildFilterWhereText
// gives the conditions alone, without the word where. Most comparisons are exact, so blanks count:
// this clause brings its own blank at both ends, and the pieces around it rely on that.
const QString kFrom = QStringLiteral(" from ( select * from pupils)x ");

// Names and captions are parallel lists: the caption at a position belongs to the name at the same
// position. The order holds positions in those lists, and selectList has to spell out the same
// columns in the same order.
TSelectInput Input()
{
    TSelectInput in;
    in.columns.names = QStringList{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("sum")};
    in.columns.captions = QStringList{QStringLiteral("Код"), QStringLiteral("Наименование"), QStringLiteral("Сумма")};
    in.order = {0, 1, 2};
    in.selectList = QStringLiteral(" select id, name, sum");
    in.fromClause = kFrom;
    return in;
}


} // namespace

// The caption chosen for the search leads to the column name, giving a match on any part of the
// text without regard to case. The chosen sort column comes first in its own direction, and the
// remaining column follows ascending to settle ties. The direction carries blanks on both sides,
// hence the gap before the comma.
TEST(FrameSelectText, TheWorkedExample)
{
    TSelectInput in;
    in.columns.names = QStringList{QStringLiteral("id"), QStringLiteral("name")};
    in.columns.captions = QStringList{QStringLiteral("Код"), QStringLiteral("Наименование")};
    in.order = {0, 1};
    in.selectList = QStringLiteral(" select id, name");
    in.fromClause = kFrom;
    TFilterState f;
    f.searchText = QStringLiteral("мат");
    f.searchFieldChosen = true;
    f.searchCaption = QStringLiteral("Наименование");
    const TSelectText r = BuildSelectText(in, f, QStringLiteral("name"), QStringLiteral(" desc "));
    EXPECT_EQ(S(r.sql), S(QStringLiteral(" select id, name") + kFrom
                          + QStringLiteral(" where (name::text ilike '%мат%') order by name desc , id asc ")));
    EXPECT_TRUE(r.wherePresent);
    EXPECT_TRUE(r.valueFilter);
}

TEST(FrameSelectText, EachFilterAloneAndTogether)
{
    // A context filter is a caption in square brackets followed by the value. The flag marks a
    // number, whose decimal comma becomes a point: 1234,5 turns into '1234.5'.
    const TContextFilter byName{QStringLiteral("[Наименование]Мат'ан"), false};
    const TContextFilter byNumber{QStringLiteral("[Сумма]1234,5"), true};
    // The caption ends where a known caption is followed by its bracket, so a later bracket stays
    // in the value: here the value is a]b.
    const TContextFilter closingBracket{QStringLiteral("[Наименование]a]b"), false};
    const TContextFilter brackets{QStringLiteral("[Наименование][x]"), false};
    const TContextFilter ampersand{QStringLiteral("[Наименование]R&D"), false};
    const TContextFilter noBracket{QStringLiteral("Наименование]x"), false};
    const TContextFilter noSuchCaption{QStringLiteral("[Нет]x"), false};
    struct Case {
        const char *what;
        QList<TContextFilter> ticked;
        QString search;
        QString searchCaption;
        bool rowIn, rowNotIn;
        QString where;
        bool valueFilter;
    };
    // Two results are checked separately. The where text is empty when a filter names no known
    // column, yet valueFilter is still true, since a ticked value or a search was asked for. The
    // row lists alone add a condition but leave valueFilter false. In the backslash case the
    // search text holds one backslash and the statement two, because ilike reads a single one as
    // an escape.
    const Case cases[] = {
        {"nothing", {}, {}, {}, false, false, {}, false},
        {"context text value, apostrophe doubled", {byName}, {}, {}, false, false,
         QStringLiteral("(name='Мат''ан')"), true},
        {"context number value with a point", {byNumber}, {}, {}, false, false, QStringLiteral("(sum='1234.5')"),
         true},
        {"context value with a closing bracket", {closingBracket}, {}, {}, false, false,
         QStringLiteral("(name='a]b')"), true},
        {"context value in brackets", {brackets}, {}, {}, false, false, QStringLiteral("(name='[x]')"), true},
        {"context value with an ampersand", {ampersand}, {}, {}, false, false, QStringLiteral("(name='R&D')"), true},
        {"context caption without its bracket", {noBracket}, {}, {}, false, false, {}, true},
        {"context caption of no column", {noSuchCaption}, {}, {}, false, false, {}, true},
        {"search, apostrophe doubled", {}, QStringLiteral("д'Арк"), QStringLiteral("Наименование"), false, false,
         QStringLiteral("(name::text ilike '%д''Арк%')"), true},
        {"search, backslash for itself", {}, QStringLiteral("c:\\d'r"), QStringLiteral("Наименование"), false, false,
         QStringLiteral("(name::text ilike '%c:\\\\d''r%')"), true},
        {"search field of no column", {}, QStringLiteral("x"), QStringLiteral("Нет"), false, false, {}, true},
        {"row in", {}, {}, {}, true, false, QStringLiteral("(id in ('1','2','3'))"), false},
        {"row not in", {}, {}, {}, false, true, QStringLiteral("(id not  in ('7'))"), false},
        {"all four, in their order", {byName, byNumber}, QStringLiteral("а"), QStringLiteral("Код"), true, true,
         QStringLiteral("(name='Мат''ан') and (sum='1234.5') and (id::text ilike '%а%') and (id in ('1','2','3')) "
                        "and (id not  in ('7'))"),
         true},
    };
    for (const Case &c : cases) {
        TFilterState f;
        f.ticked = c.ticked;
        f.searchText = c.search;
        // An empty caption in the table of cases stands for no search field chosen.
        f.searchFieldChosen = !c.searchCaption.isEmpty();
        f.searchCaption = c.searchCaption;
        f.rowIn = c.rowIn;
        f.rowNotIn = c.rowNotIn;
        f.rowKey = QStringLiteral("id");
        // Both lists are filled in every case, so the cases with the flags off also show that a
        // list without its flag adds nothing.
        f.inList = QStringLiteral("'1','2','3'");
        f.notInList = QStringLiteral("'7'");
        const TFilterWhere w = BuildFilterWhereText(Input().columns, f);
        EXPECT_EQ(S(w.text), S(c.where)) << c.what;
        EXPECT_EQ(w.valueFilter, c.valueFilter) << c.what;
        // The same filter goes through the full builder, to check that ' where ' appears just when
        // there are conditions, and that the order clause comes after them.
        const TSelectText r = BuildSelectText(Input(), f, QStringLiteral("id"), QStringLiteral(" asc "));
        const QString where = c.where.isEmpty() ? QString() : QStringLiteral(" where ") + c.where;
        EXPECT_EQ(S(r.sql), S(QStringLiteral(" select id, name, sum") + kFrom + where
                              + QStringLiteral(" order by id asc , name asc , sum asc ")))
            << c.what;
        EXPECT_EQ(r.wherePresent, !c.where.isEmpty()) << c.what;
    }
}

// '[Имя]x]y' fits both captions. The short one would give column a the value 'x]y'; the longer one
// wins and gives column ab the value 'y'. '[Имя]z' fits the short caption alone and goes to column
// a.
TEST(FrameSelectText, TheLongestCaptionThatFitsNamesTheColumn)
{
    TListColumns columns;
    columns.names = QStringList{QStringLiteral("a"), QStringLiteral("ab")};
    columns.captions = QStringList{QStringLiteral("Имя"), QStringLiteral("Имя]x")};
    TFilterState f;
    f.ticked = {TContextFilter{QStringLiteral("[Имя]x]y"), false}, TContextFilter{QStringLiteral("[Имя]z"), false}};
    EXPECT_EQ(S(BuildFilterWhereText(columns, f).text), "(ab='y') and (a='z')");
}

// An empty result means the text is accepted. Backslash, percent, underscore and apostrophe pass,
// as does a null string; a character with code 0 gets the message to show.
TEST(FrameSelectText, ANulInTheSearchTextIsRefused)
{
    EXPECT_TRUE(SearchTextRefusal(QStringLiteral("a\\b%_'")).isEmpty());
    EXPECT_TRUE(SearchTextRefusal(QString()).isEmpty());
    EXPECT_EQ(S(SearchTextRefusal(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))),
              "Строка поиска содержит недопустимый символ (код 0)!");
}

// The flag decides, not the text: an unchosen field leaves valueFilter false as well. That differs
// from a chosen field whose caption matches no column, which sets it to true without adding a
// condition.
TEST(FrameSelectText, SearchWithoutChosenFieldAddsNothing)
{
    TFilterState f;
    f.searchText = QStringLiteral("x");
    f.searchFieldChosen = false;
    const TFilterWhere w = BuildFilterWhereText(Input().columns, f);
    EXPECT_TRUE(w.text.isEmpty());
    EXPECT_FALSE(w.valueFilter);
}

// Hidden names are compared whole, so hiding name leaves nameold in the list. Extras are exempt:
// hiding code does not remove x.code. With order {2, 0, 1} and id hidden, the list becomes sum,
// name, x.code. When the sort column itself is hidden, the first remaining item takes over, so
// hiding id sorts by name.
TEST(FrameSelectText, HiddenColumnsAreLeftOutByName)
{
    struct Case {
        const char *what;
        QStringList names;
        QVector<int> order;
        QStringList extras;
        bool trim;
        QStringList hidden;
        QString sort;
        QString head;
        QString sortUsed;
    };
    const QStringList three{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("sum")};
    const QStringList tails{QStringLiteral("id"), QStringLiteral("nameold"), QStringLiteral("name")};
    const Case cases[] = {
        {"trimming off keeps all", three, {0, 1, 2}, {}, false, {QStringLiteral("name")}, QStringLiteral("id"),
         QStringLiteral(" select id, name, sum"), QStringLiteral("id")},
        {"middle column", three, {0, 1, 2}, {}, true, {QStringLiteral("name")}, QStringLiteral("id"),
         QStringLiteral(" select id, sum"), QStringLiteral("id")},
        {"last column", three, {0, 1, 2}, {}, true, {QStringLiteral("sum")}, QStringLiteral("id"),
         QStringLiteral(" select id, name"), QStringLiteral("id")},
        {"a name that is the head of another's", tails, {0, 1, 2}, {}, true, {QStringLiteral("name")},
         QStringLiteral("id"), QStringLiteral(" select id, nameold"), QStringLiteral("id")},
        {"moved order kept, extras kept", three, {2, 0, 1}, {QStringLiteral("x.code")}, true,
         {QStringLiteral("id"), QStringLiteral("code")}, QStringLiteral("sum"), QStringLiteral(" select sum, name, x.code"),
         QStringLiteral("sum")},
        {"hidden sort column falls back to the first item", three, {0, 1, 2}, {}, true, {QStringLiteral("id")},
         QStringLiteral("id"), QStringLiteral(" select name, sum"), QStringLiteral("name")},
        {"names that are no columns change nothing", three, {0, 1, 2}, {}, true, {QStringLiteral("other")},
         QStringLiteral("id"), QStringLiteral(" select id, name, sum"), QStringLiteral("id")},
    };
    for (const Case &c : cases) {
        TSelectInput in;
        in.columns.names = c.names;
        in.columns.captions = QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        in.order = c.order;
        in.extras = c.extras;
        QStringList shown;
        for (int p : c.order)
            shown << c.names.at(p);
        // The list is built from all columns in order, hidden ones included, so leaving them out
        // is the builder's work and not the test's.
        in.selectList = QStringLiteral(" select ") + (shown + c.extras).join(QStringLiteral(", "));
        in.fromClause = kFrom;
        in.trimHidden = c.trim;
        in.hiddenNames = c.hidden;
        const TSelectText r = BuildSelectText(in, {}, c.sort, QStringLiteral(" asc "));
        // The from clause is part of the compared beginning, so a column left over after the
        // expected ones would fail too.
        EXPECT_TRUE(r.sql.startsWith(c.head + kFrom)) << c.what << ": " << S(r.sql);
        EXPECT_EQ(S(r.sortColumn), S(c.sortUsed)) << c.what;
        EXPECT_TRUE(r.sql.contains(QStringLiteral(" order by ") + c.sortUsed + QStringLiteral(" asc ")))
            << c.what << ": " << S(r.sql);
    }
}

// An empty name, a number and an unknown name all fall back to the first column, so '1' is not
// taken as a column position. The requested direction is kept for the fallback: 'gone' with desc
// sorts by id desc. The other columns follow ascending, and the sort column is not repeated among
// them.
TEST(FrameSelectText, SortClause)
{
    struct Case {
        QString sort;
        QString direction;
        QString order;
        QString used;
    };
    const Case cases[] = {
        {QStringLiteral("sum"), QStringLiteral(" desc "), QStringLiteral(" order by sum desc , id asc , name asc "),
         QStringLiteral("sum")},
        {QString(), QStringLiteral(" asc "), QStringLiteral(" order by id asc , name asc , sum asc "),
         QStringLiteral("id")},
        {QStringLiteral("1"), QStringLiteral(" asc "), QStringLiteral(" order by id asc , name asc , sum asc "),
         QStringLiteral("id")},
        {QStringLiteral("gone"), QStringLiteral(" desc "), QStringLiteral(" order by id desc , name asc , sum asc "),
         QStringLiteral("id")},
    };
    for (const Case &c : cases) {
        const TSelectText r = BuildSelectText(Input(), {}, c.sort, c.direction);
        EXPECT_EQ(S(r.sql), S(QStringLiteral(" select id, name, sum") + kFrom + c.order)) << S(c.sort);
        EXPECT_EQ(S(r.sortColumn), S(c.used));
    }
}

TEST(FrameSelectText, DistinctSelectHasNoOrder)
{
    TSelectInput in = Input();
    // A filled distinctList replaces the whole select list and drops the order clause, while the
    // filter conditions still apply.
    in.distinctList = QStringLiteral("id");
    TFilterState f;
    f.searchText = QStringLiteral("а");
    f.searchFieldChosen = true;
    f.searchCaption = QStringLiteral("Наименование");
    const TSelectText r = BuildSelectText(in, f, QStringLiteral("name"), QStringLiteral(" desc "));
    EXPECT_EQ(S(r.sql), S(QStringLiteral(" select distinct id") + kFrom
                          + QStringLiteral(" where (name::text ilike '%а%')")));
    EXPECT_EQ(S(r.sortColumn), "name"); // the frame's sort state is not touched
}

// Translation works both ways: a name gives its caption and a caption gives its name. The text b
// is the caption of column a and also the name of the second column; the name is tried first, so
// the result is 'Бэ'. Case matters, so a capital B matches nothing and gives an empty string.
TEST(FrameSelectText, TranslateColumnByNameThenCaption)
{
    TListColumns c;
    c.names = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    c.captions = QStringList{QStringLiteral("b"), QStringLiteral("Бэ")};
    EXPECT_EQ(S(c.Translate(QStringLiteral("a"))), "b");
    EXPECT_EQ(S(c.Translate(QStringLiteral("b"))), S(QStringLiteral("Бэ"))); // a name wins over a caption
    EXPECT_EQ(S(c.Translate(QStringLiteral("Бэ"))), "b");
    EXPECT_EQ(S(c.Translate(QStringLiteral("B"))), "");
}
