// The card window's courses, attestations and awards pages on the fixture worker 900,
// offscreen against the local cluster: the period filters, the tree texts, add/copy/delete
// through the context menu, the editors and the user's edits, the pickers through the list
// window, and a category name found twice.

#include "CardFixture.h"
#include "CardPagesFixture.h"
#include "IniFile.h"
#include "Uacademicyear.h"
#include "Uccardchecks.h"
#include "TestLogins.h"
#include "HalfTypedDates.h"
#include "TypedDates.h"
#include "Ueditframe.h"
#include "Ucqualcategories.h"
#include "Ucspacecurses.h"
#include "../workers/WorkersFixture.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <functional>

using namespace Qt::StringLiterals;
using namespace cardpages;

namespace {

enum PageOf { Courses, Attestations, Awards };

class CardRecords : public CardPagesTest {
protected:
    static void SetUpTestSuite()
    {
        DatabaseTest::SetUpTestSuite();
        logins = MakeDistrictLogins(u"wcr"_s, {}, dbName,
                                    QString::fromUtf8(kMoreDirectoryRows)
                                        + u"insert into spacecurses (id, spacecurse) values (902, 'Университет');"
                                          "insert into awards (id, award) values (902, 'Благодарность');"_s);
    }
    static void TearDownTestSuite()
    {
        delete logins;
        logins = nullptr;
        DatabaseTest::TearDownTestSuite();
    }
    static inline testdb::TestLogins *logins = nullptr;

    void SetUp() override
    {
        testdb::exec(dbName, QString::fromUtf8(kCardRows) + QString::fromUtf8(kSecondWorker));
        ASSERT_NO_FATAL_FAILURE(CardPagesTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenWindow(u"select id from vteachers order by id"_s));
        ASSERT_EQ(S(window->CurrentWorkerId()), "900");
    }

    TRecordPage *Page(PageOf page) const
    {
        switch (page) {
        case Courses: return window->pgcrs;
        case Attestations: return window->pgatt;
        default: return window->pgaw;
        }
    }
    Tedttch *Model() const { return window->Model(); }
};

const QStringList kAllCourses = {u"2021 год"_s, u"  11.01.2021-22.01.2021, Институт"_s, u"2022 год"_s,
                                 u"  01.03.2022-05.03.2022, Институт"_s};
const QStringList kAllAwards = {u"2019 год"_s, u"  Грамота"_s, u"2022 год"_s, u"  Грамота"_s};

TEST_F(CardRecords, APeriodListsItsYearsAndIsKeptForTheNextLoad)
{
    const struct {
        PageOf page;
        QString filter;
        QStringList tree;
        QString first, last; // of lf; "<before>" when kept
    } cases[] = {
        {Courses, u""_s, kAllCourses, u"01.01.1900"_s, u"31.12.5000"_s},
        {Courses, u"2021"_s, kAllCourses.mid(0, 2), u"01.01.2021"_s, u"31.12.2021"_s},
        {Courses, u"2020-2021"_s, kAllCourses.mid(0, 2), u"01.01.2020"_s, u"31.12.2021"_s},
        {Courses, u"2022-2023-2021"_s, kAllCourses.mid(2), u"01.01.2022"_s, u"31.12.2023"_s},
        {Courses, u"2009, 2011"_s, {}, u"01.01.2009"_s, u"31.12.2011"_s},
        // A bound that is no day restricts nothing, here as in the card's load.
        {Courses, u"2022-99999"_s, kAllCourses, u"01.01.2022"_s, u"31.12.99999"_s},
        {Attestations, u"2020"_s, {u"2020 год"_s, u"  05.05.2020, первая"_s}, u"01.01.2020"_s, u"31.12.2020"_s},
        {Attestations, u"2021-2022"_s, {}, u"01.01.2021"_s, u"31.12.2022"_s},
        {Awards, u"2011-2012"_s, {}, u"2011"_s, u"2012"_s},
        {Awards, u"2019"_s, kAllAwards.mid(0, 2), u"2019"_s, u"2019"_s},
        {Awards, u""_s, kAllAwards, u"1900"_s, u"5000"_s},
        {Attestations, u""_s, {u"2020 год"_s, u"  05.05.2020, первая"_s}, u"01.01.1900"_s, u"31.12.5000"_s},
        // Ten digits are no whole year.
        {Awards, u"2020-1234567890"_s, kAllAwards, u"2020"_s, u"1234567890"_s},
    };
    const std::pair<QString TCardFilter::*, QString TCardFilter::*> fields[] = {
        {&TCardFilter::crsb, &TCardFilter::crse}, {&TCardFilter::attb, &TCardFilter::atte}, {&TCardFilter::awb, &TCardFilter::awe}};
    for (const auto &c : cases) {
        SCOPED_TRACE(S(c.filter));
        TRecordPage *page = Page(c.page);
        const auto [first, last] = fields[c.page];
        window->lf.*first = window->lf.*last = u"<before>"_s;
        Filter(page, c.filter);
        EXPECT_EQ(TreeLines(page->tree), c.tree);
        EXPECT_EQ(S(window->lf.*first), S(c.first));
        EXPECT_EQ(S(window->lf.*last), S(c.last));
        EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join(u'|'));
        EXPECT_FALSE(Model()->IsModified());
    }

    // A period without a digit: said so, nothing listed, the period kept.
    for (PageOf p : {Courses, Attestations, Awards}) {
        boxes.clear();
        Filter(Page(p), u"2019"_s);
        Filter(Page(p), u"abc"_s);
        EXPECT_EQ(boxes.errors(), QStringList{TRecordPage::kBadPeriod});
        EXPECT_EQ(Page(p)->tree->topLevelItemCount(), 0);
        EXPECT_EQ(S(window->lf.*fields[p].second), p == Awards ? "2019" : "31.12.2019");
    }

    // The periods are the card's next load: only the records inside them are read.
    Filter(window->pgcrs, u"2022"_s);
    Filter(window->pgatt, u"2000-2010"_s);
    Filter(window->pgaw, u"2019"_s);
    window.reset();
    ASSERT_NO_FATAL_FAILURE(OpenWindow(u"select id from vteachers order by id"_s));
    EXPECT_EQ(S(window->pgcrs->edtfk->text()), "2022");
    EXPECT_EQ(TreeLines(window->pgcrs->tree), kAllCourses.mid(2));
    EXPECT_EQ(Records(Model(), "curses").size(), 1);
    EXPECT_EQ(Records(Model(), "attestations").size(), 0);
    EXPECT_EQ(Records(Model(), "awards").size(), 1);
    EXPECT_EQ(S(window->lf.awe), "2019");

    // The clear-filter actions empty the filter and list everything again.
    for (QAction *clear : {window->AClearFlCrs, window->AClearFlAtt, window->AClearFlAw})
        clear->trigger();
    for (PageOf p : {Courses, Attestations, Awards})
        EXPECT_EQ(S(Page(p)->edtfk->text()), "");
    EXPECT_EQ(S(window->lf.crsb + u'|' + window->lf.crse), "01.01.1900|31.12.5000");
    EXPECT_EQ(S(window->lf.attb + u'|' + window->lf.atte), "01.01.1900|31.12.5000");
    EXPECT_EQ(S(window->lf.awb + u'|' + window->lf.awe), "1900|5000");
    window->LoadWorker(u"900"_s);
    EXPECT_EQ(TreeLines(window->pgcrs->tree), kAllCourses);
    EXPECT_EQ(TreeLines(window->pgaw->tree), kAllAwards);
}

TEST_F(CardRecords, TreeTextsKeepTheCardsOrderAndLeaveOutWhatCannotBeShown)
{
    // Years in the order the card holds them, not sorted.
    pugi::xml_node course = Model()->AddCourse(Model()->WorkerNode(), {});
    Model()->SetDtbc(course, u"02.02.2015"_s);
    Model()->SetDtec(course, u"03.02.2015"_s);
    Model()->SetSpacecurseid(course, u"902"_s);
    // A fresh award (year 0000) lies outside the default period, and is listed all the same
    // until it is dated.
    Model()->AddAward(Model()->WorkerNode(), {});
    window->LoadCourseTree();
    window->LoadAwardTree();
    const QStringList withNew = kAllCourses + QStringList{u"2015 год"_s, u"  02.02.2015-03.02.2015, Университет"_s};
    EXPECT_EQ(TreeLines(window->pgcrs->tree), withNew);
    EXPECT_EQ(TreeLines(window->pgaw->tree), (kAllAwards + QStringList{u"0000 год"_s, u"  не указано"_s}));
    // The last record listed is the one the editors show.
    EXPECT_EQ(window->pgcrs->RecordNode(), course);
    EXPECT_EQ(S(window->pgcrs->edtsc->text()), "Университет");
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join(u'|'));

    // A course whose place cannot be read is said so and not listed; the others are.
    Model()->SetSpacecurseid(course, u"99999"_s);
    window->LoadCourseTree();
    EXPECT_EQ(boxes.errors(), QStringList{TCoursePage::kPlaceUnread});
    EXPECT_EQ(TreeLines(window->pgcrs->tree), kAllCourses + QStringList{u"2015 год"_s});

    // A date that tells no year ends the build.
    boxes.clear();
    pugi::xml_node attestation = Records(Model(), "attestations").value(0);
    Model()->SetDtatt(attestation, u"05.05"_s);
    window->LoadAttestationTree();
    EXPECT_EQ(boxes.errors(), QStringList{u"Ошибка получения даты аттестации!"_s});
    EXPECT_EQ(window->pgatt->tree->topLevelItemCount(), 0);
}

TEST_F(CardRecords, TheEditorsShowTheChosenRecordWithoutChangingTheCard)
{
    TCoursePage *courses = window->pgcrs;
    ASSERT_TRUE(Click(courses, u"11.01.2021-22.01.2021, Институт"_s));
    EXPECT_EQ(courses->edtdtbc->date(), QDate(2021, 1, 11));
    EXPECT_EQ(courses->edtdtec->date(), QDate(2021, 1, 22));
    EXPECT_EQ(S(courses->edtsc->text()), "Институт");
    EXPECT_EQ(S(courses->edtnmprbm->text()), "Тема");
    EXPECT_FALSE(courses->edtnmprbm->isReadOnly());
    // A year entry leaves the editors as they were.
    ASSERT_TRUE(Click(courses, u"2022 год"_s));
    EXPECT_EQ(S(courses->edtnmprbm->text()), "Тема");

    ASSERT_TRUE(Click(window->pgatt, u"05.05.2020, первая"_s));
    EXPECT_EQ(window->pgatt->edtdtatt->date(), QDate(2020, 5, 5));
    EXPECT_EQ(S(window->pgatt->cmbxattqc->currentText()), "первая");
    ASSERT_TRUE(Click(window->pgaw, u"2019 год"_s));
    window->pgaw->tree->setCurrentItem(window->pgaw->tree->topLevelItem(0)->child(0));
    EXPECT_EQ(S(window->pgaw->edtyaw_->text()), "2019");
    EXPECT_EQ(S(window->pgaw->edtawnm->text()), "Грамота");
    EXPECT_FALSE(Model()->IsModified());
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join(u'|'));

    // A card without any record: the editors are empty, and take no typing until a record is
    // added (ANewRecordTakesTypingOnlyOnceAddedAndIsNotStoredUndated).
    window->ANextWExecute();
    ASSERT_EQ(S(window->CurrentWorkerId()), "901");
    EXPECT_EQ(courses->tree->topLevelItemCount(), 0);
    EXPECT_EQ(courses->edtdtbc->date(), QDate(1900, 1, 1));
    EXPECT_EQ(S(courses->edtsc->text() + courses->edtnmprbm->text()), "");
    EXPECT_TRUE(courses->edtnmprbm->isReadOnly());
    EXPECT_FALSE(courses->gbxedt->isEnabled());
    EXPECT_EQ(window->pgatt->cmbxattqc->currentIndex(), -1);
    EXPECT_EQ(S(window->pgaw->edtyaw_->text() + window->pgaw->edtawnm->text()), "");
}

// Every date field of the card, found from its widget tree, takes a date typed every way in and
// in every form people write, and keeps a text that is no date as it is, read as none.
TEST_F(CardRecords, EveryDateOfTheCardTakesADateTypedAnyWay)
{
    window->show();
    // A course and an attestation chosen: their editors are in sight.
    ASSERT_TRUE(Click(window->pgcrs, u"11.01.2021-22.01.2021, Институт"_s));
    ASSERT_TRUE(Click(window->pgatt, u"05.05.2020, первая"_s));
    const typeddates::Result typed = typeddates::Check(window.get());
    QStringList checked = typed.checked;
    checked.sort();
    EXPECT_EQ(checked, (QStringList{u"edtdtatt"_s, u"edtdtbc"_s, u"edtdtborn"_s, u"edtdtec"_s}));
    EXPECT_TRUE(typed.refused.isEmpty()) << S(typed.refused.join(u'\n'));
}

// The course begin typed half-way and the other course clicked in the tree: told once, the tree
// stays on the course, neither course takes 2019; put right, the date goes to the course it was
// typed for. After a save the tree selects the course the editors show; a date shown after a
// wrong text is not marked.
TEST_F(CardRecords, AHalfTypedCourseDateStaysOnItsCourse)
{
    window->show();
    TCoursePage *courses = window->pgcrs;
    typeddates::BringForward(courses->tree);
    QTreeWidgetItem *first = Click(courses, u"11.01.2021-22.01.2021, Институт"_s);
    QTreeWidgetItem *second = courses->tree->findItems(u"01.03.2022-05.03.2022, Институт"_s, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_TRUE(first && second);
    const pugi::xml_node firstNode = courses->RecordNode(), secondNode = courses->EntryNode(second);
    typeddates::Type(courses->edtdtbc, {typeddates::Entry::SelectAll, 0, false}, u"01.02.198"_s);
    QTest::mouseClick(courses->tree->viewport(), Qt::LeftButton, {}, courses->tree->visualItemRect(second).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors().join(u'|'));
    EXPECT_EQ(courses->tree->currentItem(), first);
    EXPECT_EQ(courses->RecordNode(), firstNode);
    EXPECT_EQ(S(courses->edtdtbc->text()), "01.02.198");
    EXPECT_EQ(S(Model()->GetDtbc(firstNode)), "11.01.2021");
    EXPECT_EQ(S(Model()->GetDtbc(secondNode)), "01.03.2022");
    // The whole date, then the other course: the first course has it.
    boxes.clear();
    typeddates::Type(courses->edtdtbc, {typeddates::Entry::SelectAll, 0, true}, u"01.02.1986"_s);
    QTest::mouseClick(courses->tree->viewport(), Qt::LeftButton, {}, courses->tree->visualItemRect(second).center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join(u'|'));
    EXPECT_EQ(courses->RecordNode(), secondNode);
    EXPECT_EQ(S(Model()->GetDtbc(firstNode)), "01.02.1986");
    EXPECT_EQ(S(Model()->GetDtbc(secondNode)), "01.03.2022");
    EXPECT_FALSE(courses->edtdtbc->IsMarked());
    // Saved: stored on the course typed for, and the tree selects what the editors show.
    ASSERT_TRUE(window->AUpdateExecute()) << S(boxes.errors().join(u'|'));
    EXPECT_EQ(S(scalar(u"select to_char(dtbc, 'DD.MM.YYYY') from teachercurses where id=900"_s)), "01.02.1986");
    EXPECT_EQ(S(scalar(u"select to_char(dtbc, 'DD.MM.YYYY') from teachercurses where id=901"_s)), "01.03.2022");
    ASSERT_TRUE(courses->tree->currentItem());
    EXPECT_EQ(courses->EntryNode(courses->tree->currentItem()), courses->RecordNode());
    // A wrong text left marked: the mark goes when the card is read again and shows the date.
    typeddates::Type(courses->edtdtec, {typeddates::Entry::SelectAll, 0, false}, u"19.10.202"_s);
    typeddates::Leave(courses->edtdtec);
    ASSERT_TRUE(courses->edtdtec->IsMarked());
    ASSERT_TRUE(window->LoadWorker(u"900"_s));
    EXPECT_FALSE(courses->edtdtec->text().isEmpty());
    EXPECT_FALSE(courses->edtdtec->IsMarked());
}

// The card's dates typed half-way (01.02.198, whose 01.02.19 reads as 2019) or whole, then left by
// each thing the user may do next: Tab, Enter, another record of the page's tree, another page,
// the next worker, a save, a close, printing, a reload, an added record. What is stored is
// the value the record had (the one message told, the text kept) or the whole date the field
// showed, on the record it was typed for and no other: seeded random trials, the seed printed.
TEST_F(CardRecords, ADateTypedHalfWayIsStoredWholeOrNotAtAllWhateverComesNext)
{
    // Two records on each page; the courses begin early, so that any date typed keeps a course's
    // begin before its end.
    testdb::exec(dbName, u"insert into teacherattestations (id, teacherid, categid, razryadid, dtatt) values "
                         "(901, 900, 901, 7, '2021-06-07');"_s);
    // Each trial starts from these dates.
    const QString dates = u"update teachers set dtb='1980-03-02' where id=900;"
                          "update teachercurses set dtbc='1930-01-11', dtec='2021-01-22' where id=900;"
                          "update teachercurses set dtbc='1931-03-01', dtec='2022-03-05' where id=901;"
                          "update teacherattestations set dtatt='2020-05-05' where id=900;"
                          "update teacherattestations set dtatt='2021-06-07' where id=901;"_s;
    testdb::exec(dbName, dates);
    ASSERT_TRUE(window->LoadWorker(u"900"_s));
    window->show();
    const auto pageOf = [this](TDateEdit *edit) -> TRecordPage * {
        if (edit == window->edtdtborn)
            return nullptr;
        return edit == window->pgatt->edtdtatt ? static_cast<TRecordPage *>(window->pgatt) : window->pgcrs;
    };
    // The other record of the field's page, as the user clicks it; the courses' for the birth date.
    // The birth date's page has no tree: the user leaves it for the next field.
    const auto clickOther = [&](TDateEdit *edit) {
        TRecordPage *page = pageOf(edit);
        if (!page)
            return typeddates::Leave(edit);
        QTreeWidgetItem *other = nullptr;
        for (QTreeWidgetItem *entry : page->tree->findItems(u"*"_s, Qt::MatchWildcard | Qt::MatchRecursive))
            if (page->EntryNode(entry) && page->EntryNode(entry) != page->RecordNode())
                other = entry;
        ASSERT_TRUE(other);
        QTest::mouseClick(page->tree->viewport(), Qt::LeftButton, {}, page->tree->visualItemRect(other).center());
    };
    const auto otherPage = [&](TDateEdit *edit) {
        QTabBar *bar = window->pctbls->tabBar();
        const int to = window->pctbls->currentIndex() == 0 ? 1 : 0;
        Q_UNUSED(edit);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(to).center());
    };
    const auto press = [](QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); };
    halftyped::Road road;
    road.root = [this] { return static_cast<QWidget *>(window.get()); };
    road.leaves = {
        {u"Tab"_s, [](TDateEdit *e) { QTest::keyClick(e, Qt::Key_Tab); }},
        {u"a click elsewhere"_s, [](TDateEdit *e) { typeddates::Leave(e); }},
        {u"Enter"_s, [](TDateEdit *e) { QTest::keyClick(e, Qt::Key_Return); }},
        {u"another record clicked in the tree"_s, clickOther},
        {u"another page"_s, otherPage},
        {u"«Сохранить»"_s, [&](TDateEdit *) { press(window->btnUpdate); }},
        {u"«Сохранить» by its key"_s, [&](TDateEdit *) { window->AUpdate->trigger(); }},
        {u"«>>»"_s, [&](TDateEdit *) { window->ANextW->trigger(); }},
        {u"«<<»"_s, [&](TDateEdit *) { window->APriorW->trigger(); }},
        {u"«Закрыть»"_s, [&](TDateEdit *) { window->ACancel->trigger(); }},
        {u"the window closed"_s, [&](TDateEdit *) { window->close(); }},
        {u"printing"_s, [&](TDateEdit *) {
             // The report's period is asked in a box of its own: closed as it comes.
             QTimer::singleShot(0, [] {
                 if (QWidget *box = QApplication::activeModalWidget())
                     box->close();
             });
             window->AExcel->trigger();
         }},
        {u"«Обновить»"_s, [&](TDateEdit *) { window->AReloadDB->trigger(); }},
        // The birth date's page has no reload: the user reaches the courses' one through a click
        // that leaves the field, and the reload reads no worker's date.
        {u"the page reloaded"_s, [&](TDateEdit *e) {
             if (!pageOf(e))
                 typeddates::Leave(e);
             (pageOf(e) ? pageOf(e) : window->pgcrs)->AReload->trigger();
         }},
    };
    road.reset = [&](const QString &name) {
        TDateEdit *edit = window->findChild<TDateEdit *>(name);
        if (!window->isVisible())
            window->show();
        testdb::exec(dbName, dates);
        window->LoadWorker(u"900"_s);
        typeddates::BringForward(edit);
        // The first record of the page, chosen as the user does.
        if (TRecordPage *page = pageOf(edit)) {
            const auto first = page->tree->findItems(u"*"_s, Qt::MatchWildcard | Qt::MatchRecursive);
            for (QTreeWidgetItem *entry : first)
                if (page->EntryNode(entry)) {
                    page->tree->setCurrentItem(entry);
                    break;
                }
        }
        QCoreApplication::processEvents();
    };
    road.stored = [&] {
        // What an action left in the card is saved, unless a field holds what is no date.
        if (window->Model()->IsModified() && DatesAreReadable(window.get()))
            window->AUpdateExecute();
        return scalar(u"select concat_ws(', ', (select to_char(dtb, 'DD.MM.YYYY') from teachers where id=900), "
                      "(select string_agg(to_char(dtbc, 'DD.MM.YYYY') || ', ' || to_char(dtec, 'DD.MM.YYYY'), ', ' "
                      "order by id) from teachercurses where teacherid=900), "
                      "(select string_agg(to_char(dtatt, 'DD.MM.YYYY'), ', ' order by id) from teacherattestations "
                      "where teacherid=900))"_s)
            .split(u", "_s);
    };
    road.position = [&](TDateEdit *edit) {
        if (edit == window->edtdtborn)
            return 0;
        TRecordPage *page = pageOf(edit);
        const QString id = A(page->RecordNode(), "id");
        if (page == window->pgatt)
            return 5 + scalar(u"select count(*) from teacherattestations where teacherid=900 and id<"_s + id).toInt();
        const int before = scalar(u"select count(*) from teachercurses where teacherid=900 and id<"_s + id).toInt();
        return 1 + 2 * before + (edit == window->pgcrs->edtdtec ? 1 : 0);
    };
    const halftyped::Result result = halftyped::Run(road, boxes, halftyped::Seed(), 60);
    EXPECT_EQ(result.fields, (QStringList{u"edtdtatt"_s, u"edtdtbc"_s, u"edtdtborn"_s, u"edtdtec"_s}));
    EXPECT_TRUE(result.wrong.isEmpty()) << S(result.wrong.join(u'\n'));
}

// The course and attestation dates typed every way in (Tab, a click on each part with the focus
// in the field or not, a double click, Home, End, Ctrl+A, a selection, a paste), each in another
// form people write, are the dates saved: each value is saved and read back from the
// database, the record chosen again after each save as the user finds it.
TEST_F(CardRecords, EveryRecordDateTypedEveryWayInIsTheDateSaved)
{
    window->show();
    const struct {
        const char *what;
        PageOf page;
        QString id;
        TDateEdit *(*edit)(Tfvteach &);
        const char *column;
        int year; // of the first value typed: a begin stays before the end, an end after the begin
    } cases[] = {
        {"course begin", Courses, u"900"_s, [](Tfvteach &w) { return w.pgcrs->edtdtbc; }, "teachercurses.dtbc", 2001},
        {"course end", Courses, u"900"_s, [](Tfvteach &w) { return w.pgcrs->edtdtec; }, "teachercurses.dtec", 2021},
        {"attestation", Attestations, u"900"_s, [](Tfvteach &w) { return w.pgatt->edtdtatt; },
         "teacherattestations.dtatt", 2001},
    };
    for (const auto &c : cases) {
        const QString table = QString::fromLatin1(c.column).section(u'.', 0, 0);
        const QString field = QString::fromLatin1(c.column).section(u'.', 1);
        int n = 0;
        for (const typeddates::Entry &how : typeddates::Entries()) {
            SCOPED_TRACE(std::string(c.what) + ", " + typeddates::EntryName(how));
            TRecordPage *page = Page(c.page);
            typeddates::BringForward(page->tree);
            QTreeWidgetItem *entry = nullptr;
            for (QTreeWidgetItemIterator it(page->tree); *it && !entry; ++it)
                if (Attr(page->EntryNode(*it), "id") == c.id)
                    entry = *it;
            ASSERT_TRUE(entry);
            page->tree->setCurrentItem(entry);
            TDateEdit *edit = c.edit(*window);
            // Day, month and year each other than those shown, and than the value saved before,
            // each in the next form people write.
            const QDate date(c.year + n, 1 + (n + 2) % 12, 10 + n % 18);
            const QString typed = date.toString(u"dd.MM.yyyy"_s);
            typeddates::Type(edit, how, date.toString(typeddates::DateForm(n)));
            ++n;
            ASSERT_EQ(S(typeddates::Shown(edit)), S(typed));
            ASSERT_TRUE(window->AUpdateExecute()) << S(boxes.errors().join(u'|'));
            EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join(u'|'));
            EXPECT_EQ(S(scalar(u"select to_char(%1, 'DD.MM.YYYY') from %2 where id=%3"_s.arg(field, table, c.id))),
                      S(typed));
            boxes.clear();
        }
        // A text that is no date: the save is refused and told once; the stored date stays, and
        // so does the text, to be put right.
        SCOPED_TRACE(c.what);
        const QString select = u"select to_char(%1, 'DD.MM.YYYY') from %2 where id=%3"_s.arg(field, table, c.id);
        const QString before = scalar(select);
        TDateEdit *edit = c.edit(*window);
        typeddates::Type(edit, {typeddates::Entry::Click, 1, false}, u"16.13.1986"_s);
        EXPECT_FALSE(window->AUpdateExecute());
        EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors().join(u'|'));
        EXPECT_EQ(S(edit->text()), "16.13.1986");
        EXPECT_EQ(S(scalar(select)), S(before));
        typeddates::Type(edit, {typeddates::Entry::SelectAll, 0, true}, before);
        EXPECT_TRUE(window->AUpdateExecute()) << S(boxes.errors().join(u'|'));
        boxes.clear();
    }
}

// Picks a category as the user does: the item, then the combo's user signal.
void Choose(QComboBox *combo, const QString &text)
{
    combo->setCurrentIndex(combo->findText(text));
    emit combo->activated(combo->currentIndex());
}

TEST_F(CardRecords, EachUserEditReachesItsRecordAndMarksTheCard)
{
    const struct {
        const char *what;
        PageOf page;
        QString entry;
        std::function<void(Tfvteach &)> edit;
        QString (Tedttch::*get)(pugi::xml_node) const;
        QString value;
    } cases[] = {
        {"course start", Courses, u"11.01.2021-22.01.2021, Институт"_s,
         [](Tfvteach &w) { TypedDate(w.pgcrs->edtdtbc, QDate(2021, 2, 1)); }, &Tedttch::GetDtbc, u"01.02.2021"_s},
        {"course end", Courses, u"01.03.2022-05.03.2022, Институт"_s,
         [](Tfvteach &w) { TypedDate(w.pgcrs->edtdtec, QDate(2022, 3, 9)); }, &Tedttch::GetDtec, u"09.03.2022"_s},
        {"problem", Courses, u"11.01.2021-22.01.2021, Институт"_s,
         [](Tfvteach &w) { Typed(w.pgcrs->edtnmprbm, u"Новая тема"_s); }, &Tedttch::GetNmproblem, u"Новая тема"_s},
        {"attestation date", Attestations, u"05.05.2020, первая"_s,
         [](Tfvteach &w) { TypedDate(w.pgatt->edtdtatt, QDate(2020, 6, 30)); }, &Tedttch::GetDtatt, u"30.06.2020"_s},
        {"category", Attestations, u"05.05.2020, первая"_s, [](Tfvteach &w) { Choose(w.pgatt->cmbxattqc, u"высшая"_s); },
         &Tedttch::GetCategid, u"905"_s},
        {"award year", Awards, u"2019 год"_s, [](Tfvteach &w) { Typed(w.pgaw->edtyaw_, u"2018"_s); }, &Tedttch::GetYearaw,
         u"2018"_s},
        {"year up", Awards, u"2019 год"_s, [](Tfvteach &w) { w.pgaw->UpDown2Up->click(); }, &Tedttch::GetYearaw, u"2020"_s},
        {"year down", Awards, u"2019 год"_s, [](Tfvteach &w) { w.pgaw->UpDown2Down->click(); }, &Tedttch::GetYearaw,
         u"2018"_s},
        {"empty year up", Awards, u"2019 год"_s,
         [](Tfvteach &w) {
             Typed(w.pgaw->edtyaw_, u""_s);
             w.pgaw->UpDown2Up->click();
         },
         &Tedttch::GetYearaw, u"2026"_s},
        {"empty year down", Awards, u"2019 год"_s,
         [](Tfvteach &w) {
             Typed(w.pgaw->edtyaw_, u""_s);
             w.pgaw->UpDown2Down->click();
         },
         &Tedttch::GetYearaw, u"2024"_s},
    };
    // An empty award year steps from last year.
    const TFixedToday today(QDate(2026, 3, 1));
    testdb::exec(dbName, u"insert into qualcategories (id, qualcategory) values (905, 'высшая');"_s);
    window.reset();
    ASSERT_NO_FATAL_FAILURE(OpenWindow(u"select id from vteachers order by id"_s));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        window->LoadWorker(u"900"_s);
        TRecordPage *page = Page(c.page);
        QTreeWidgetItem *entry = Click(page, c.entry);
        ASSERT_TRUE(entry);
        // A year entry: its first record.
        if (!entry->parent())
            page->tree->setCurrentItem(entry->child(0));
        const pugi::xml_node record = page->RecordNode();
        ASSERT_TRUE(record);
        ASSERT_FALSE(Model()->IsModified());
        c.edit(*window);
        EXPECT_TRUE(Model()->IsModified());
        EXPECT_EQ(S((Model()->*c.get)(record)), S(c.value));
        EXPECT_EQ(S(Attr(record, "operation")), "update");
    }
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join(u'|'));
}

TEST_F(CardRecords, ACategoryNameFoundTwiceGivesTheFirstRowFound)
{
    testdb::exec(dbName, u"insert into qualcategories (id, qualcategory) values (903, 'вторая'), (904, 'вторая');"_s);
    window.reset();
    ASSERT_NO_FATAL_FAILURE(OpenWindow(u"select id from vteachers order by id"_s));
    TAttestationPage *page = window->pgatt;
    ASSERT_TRUE(Click(page, u"05.05.2020, первая"_s));
    Choose(page->cmbxattqc, u"вторая"_s);
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join(u'|'));
    const QString id = Model()->GetCategid(page->RecordNode());
    EXPECT_TRUE(id == u"903"_s || id == u"904"_s) << S(id);
    EXPECT_EQ(S(page->cmbxattqc->currentText()), "вторая");
    EXPECT_TRUE(Model()->IsModified());
}

TEST_F(CardRecords, AddCopyAndDeleteThroughTheContextMenu)
{
    const struct {
        PageOf page;
        const char *element;
        QString year;   // an entry of a year with one record
        QString record; // that record's entry
        QStringList fresh; // attributes of a fresh record: name, value, name, value...
    } cases[] = {
        {Courses, "curses", u"2021 год"_s, u"11.01.2021-22.01.2021, Институт"_s,
         {u"spacecurseid"_s, u"1"_s, u"dtbc"_s, u"01.01.1900"_s}},
        {Attestations, "attestations", u"2020 год"_s, u"05.05.2020, первая"_s, {u"categid"_s, u"-1"_s}},
        {Awards, "awards", u"2019 год"_s, u"Грамота"_s, {u"awardid"_s, u"1"_s, u"yearaw"_s, u"0000"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.element);
        window->LoadWorker(u"900"_s);
        TRecordPage *page = Page(c.page);
        const int stored = Records(Model(), c.element).size();

        // On a year entry only "Добавить": a fresh record under that year.
        QTreeWidgetItem *year = Click(page, c.year);
        ASSERT_TRUE(year);
        page->ContextPopup();
        EXPECT_TRUE(page->AAdd->isEnabled());
        EXPECT_FALSE(page->AAddCopy->isEnabled());
        EXPECT_FALSE(page->ADel->isEnabled());
        Menu(page, page->AAdd);
        ASSERT_EQ(year->childCount(), 2);
        EXPECT_EQ(S(year->child(1)->text(0)), S(TRecordPage::kNewRecord));
        EXPECT_EQ(page->CurrentEntry(), year->child(1));
        const pugi::xml_node fresh = page->RecordNode();
        EXPECT_EQ(page->EntryNode(year->child(1)), fresh);
        EXPECT_EQ(S(Attr(fresh, "operation")), "insert");
        for (int i = 0; i + 1 < c.fresh.size(); i += 2)
            EXPECT_EQ(S(Attr(fresh, c.fresh[i].toUtf8().constData())), S(c.fresh[i + 1])) << S(c.fresh[i]);
        EXPECT_TRUE(Model()->IsModified());
        // The working copy's file has it.
        pugi::xml_document file;
        ASSERT_TRUE(file.load_file(Model()->WorkingCopyPath().toUtf8().constData()));
        EXPECT_EQ(int(std::distance(file.document_element().child("worker").children(c.element).begin(),
                                    file.document_element().child("worker").children(c.element).end())),
                  stored + 1);

        // On a record: copy and delete, no add. The copy is listed under the same year.
        Model()->SetModified(false);
        window->LoadWorker(u"900"_s);
        QTreeWidgetItem *record = Click(page, c.record);
        ASSERT_TRUE(record);
        const QString yearText = record->parent()->text(0);
        page->ContextPopup();
        EXPECT_FALSE(page->AAdd->isEnabled());
        EXPECT_TRUE(page->AAddCopy->isEnabled());
        EXPECT_TRUE(page->ADel->isEnabled());
        const pugi::xml_node source = page->EntryNode(record);
        Menu(page, page->AAddCopy);
        const QList<pugi::xml_node> now = Records(Model(), c.element);
        ASSERT_EQ(now.size(), stored + 1);
        const pugi::xml_node copy = now.last();
        EXPECT_EQ(S(Attr(copy, "operation")), "insert");
        EXPECT_EQ(S(Attr(copy, "id")), "");
        EXPECT_EQ(S(Attr(copy, c.fresh[0].toUtf8().constData())), S(Attr(source, c.fresh[0].toUtf8().constData())));
        const auto under = page->tree->findItems(yearText, Qt::MatchExactly);
        ASSERT_EQ(under.size(), 1);
        EXPECT_EQ(under.first()->childCount(), 2);
        EXPECT_TRUE(Model()->IsModified());

        // Deleting marks the record and the card, and the entry is gone.
        window->LoadWorker(u"900"_s);
        ASSERT_FALSE(Model()->IsModified());
        record = Click(page, c.record);
        ASSERT_TRUE(record);
        const pugi::xml_node doomed = page->EntryNode(record);
        Menu(page, page->ADel);
        EXPECT_EQ(S(Attr(doomed, "operation")), "delete");
        EXPECT_TRUE(Model()->IsModified());
        EXPECT_TRUE(page->tree->findItems(c.year, Qt::MatchExactly).isEmpty());
        EXPECT_EQ(Records(Model(), c.element).size(), stored - 1);
    }
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join(u'|'));

    // With no entry at all (a card without records) a new entry holds the fresh record.
    window->ANextWExecute();
    ASSERT_EQ(S(window->CurrentWorkerId()), "901");
    TRecordPage *page = window->pgatt;
    Menu(page, page->AAdd);
    EXPECT_EQ(TreeLines(page->tree), (QStringList{TRecordPage::kNewRecord, u"  "_s + TRecordPage::kNewRecord}));
    EXPECT_TRUE(page->RecordNode());
    EXPECT_EQ(Records(Model(), "attestations").size(), 1);
}

// A page with no record shown takes no typing (it would reach no record); "Добавить" opens its
// editors. A new record is stored only once the user has dated it: the save names what is
// missing, and the record stays listed whatever the period, so that it can be found.
TEST_F(CardRecords, ANewRecordTakesTypingOnlyOnceAddedAndIsNotStoredUndated)
{
    const struct {
        PageOf page;
        const char *element;
        QString refusal;                       // the save of the fresh record, as added
        std::function<void(Tfvteach &)> partly; // some of what it needs; nothing when empty
        QString refusalAfter;                  // then
        std::function<void(Tfvteach &)> dated;  // the rest
        const char *stored;                    // its row after the save
    } cases[] = {
        {Courses, "curses", TCardRules::kNewCourseBegin.arg(QString()),
         [](Tfvteach &w) {
             TypedDate(w.pgcrs->edtdtbc, QDate(2024, 2, 5));
             Typed(w.pgcrs->edtnmprbm, u"Тема"_s);
         },
         TCardRules::kNewCourseEnd.arg(u" «Тема»"_s), [](Tfvteach &w) { TypedDate(w.pgcrs->edtdtec, QDate(2024, 2, 9)); },
         "2024-02-05 2024-02-09"},
        {Attestations, "attestations", TCardRules::kNewAttestationDate, nullptr, QString(),
         [](Tfvteach &w) {
             TypedDate(w.pgatt->edtdtatt, QDate(2023, 4, 7));
             Choose(w.pgatt->cmbxattqc, u"первая"_s);
         },
         "2023-04-07"},
        {Awards, "awards", TCardRules::kNewAwardYear, nullptr, QString(),
         [](Tfvteach &w) { Typed(w.pgaw->edtyaw_, u"2021"_s); }, "2021"},
    };
    const auto storedOf = [&](PageOf page) {
        switch (page) {
        case Courses: return scalar(u"select string_agg(dtbc || ' ' || dtec, ',') from teachercurses where teacherid=901"_s);
        case Attestations: return scalar(u"select string_agg(dtatt::text, ',') from teacherattestations where teacherid=901"_s);
        default: return scalar(u"select string_agg(yearaw::text, ',') from teacherawards where teacherid=901"_s);
        }
    };
    // Worker 901 has a place of work (a card is saved only with one), and no records.
    testdb::exec(dbName, u"insert into tacyear (id, idteacher, acyear, acyb, acye, exped, retstazh, retage) values "
                         "(910, 901, '2022-2023', 2022, 2023, 1, false, false);"
                         "insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, razryadid, exedinst, "
                         "exdolzhn, stavka) values (910, 910, 9001, 901, 901, 3, 1, 1, 1);"_s);
    window->ANextWExecute();
    ASSERT_EQ(S(window->CurrentWorkerId()), "901");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.element);
        TRecordPage *page = Page(c.page);
        // No record: nothing of the editors takes a key.
        EXPECT_EQ(page->tree->topLevelItemCount(), 0);
        EXPECT_FALSE(page->gbxedt->isEnabled());
        for (QWidget *editor : page->gbxedt->findChildren<QWidget *>()) {
            if (!editor->isWindow())
                EXPECT_FALSE(editor->isEnabled()) << editor->objectName().toStdString();
        }

        Menu(page, page->AAdd);
        EXPECT_TRUE(page->gbxedt->isEnabled());
        ASSERT_TRUE(page->RecordNode());
        // Rebuilt with the empty period, the undated record stays listed (an award's "0000").
        Filter(page, QString());
        ASSERT_TRUE(page->RecordNode());
        EXPECT_EQ(page->tree->topLevelItemCount(), 1) << S(TreeText(page->tree));
        EXPECT_TRUE(page->gbxedt->isEnabled());

        const auto saveRefused = [&](const QString &refusal) {
            boxes.clear();
            window->btnUpdate->click();
            EXPECT_EQ(boxes.errors(), QStringList{refusal + TCardRules::kNotSaved});
            EXPECT_TRUE(Model()->IsModified());
            EXPECT_EQ(S(storedOf(c.page)), "");
        };
        saveRefused(c.refusal);
        if (c.partly) {
            c.partly(*window);
            saveRefused(c.refusalAfter);
        }
        c.dated(*window);
        boxes.clear();
        window->btnUpdate->click();
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join(u'|'));
        EXPECT_EQ(S(storedOf(c.page)), c.stored);
        EXPECT_FALSE(Model()->IsModified());
    }

    // A worker's page with records, filtered to a period without any, or to a period that is
    // none (no digit: the tree is emptied, the message told): no typing either.
    window->APriorWExecute();
    ASSERT_EQ(S(window->CurrentWorkerId()), "900");
    for (const QString &period : {u"1995"_s, u"abc"_s}) {
        for (PageOf p : {Courses, Attestations, Awards}) {
            SCOPED_TRACE(S(period) + " " + std::to_string(int(p)));
            TRecordPage *page = Page(p);
            Filter(page, QString());
            EXPECT_TRUE(page->gbxedt->isEnabled());
            boxes.clear();
            Filter(page, period);
            EXPECT_EQ(boxes.errors(), period == u"abc"_s ? QStringList{TRecordPage::kBadPeriod} : QStringList());
            EXPECT_EQ(page->tree->topLevelItemCount(), 0);
            EXPECT_FALSE(page->RecordNode());
            EXPECT_FALSE(page->gbxedt->isEnabled());
        }
    }
    EXPECT_FALSE(Model()->IsModified());
}

TEST_F(CardRecords, PickersReturnThroughTheListWindow)
{
    TCoursePage *courses = window->pgcrs;
    ASSERT_TRUE(Click(courses, u"11.01.2021-22.01.2021, Институт"_s));
    // Row 1 ("не указано") is not offered.
    const QStringList offered = Offered(courses->ASelidSc);
    EXPECT_TRUE(offered.contains(u"902"_s)) << S(offered.join(u' '));
    EXPECT_FALSE(offered.contains(u"1"_s)) << S(offered.join(u' '));
    EXPECT_FALSE(Model()->IsModified());

    ASSERT_TRUE(Pick(courses->ASelidSc, u"902"_s));
    EXPECT_EQ(S(courses->edtsc->text()), "Университет");
    EXPECT_EQ(S(Model()->GetSpacecurseid(courses->RecordNode())), "902");
    EXPECT_TRUE(Model()->IsModified());

    // A cancelled pick changes nothing.
    window->LoadWorker(u"900"_s);
    ASSERT_TRUE(Click(courses, u"11.01.2021-22.01.2021, Институт"_s));
    ASSERT_TRUE(Pick(courses->ASelidSc, QString()));
    EXPECT_EQ(S(courses->edtsc->text()), "Институт");
    EXPECT_EQ(S(Model()->GetSpacecurseid(courses->RecordNode())), "901");
    EXPECT_FALSE(Model()->IsModified());

    // A new course has no place (row 1): its problem name can be typed once one is picked.
    ASSERT_TRUE(Click(courses, u"2021 год"_s));
    Menu(courses, courses->AAdd);
    EXPECT_TRUE(courses->edtnmprbm->isReadOnly());
    ASSERT_TRUE(Pick(courses->ASelidSc, u"902"_s));
    EXPECT_FALSE(courses->edtnmprbm->isReadOnly());
    EXPECT_EQ(S(Model()->GetSpacecurseid(courses->RecordNode())), "902");

    TAwardPage *awards = window->pgaw;
    ASSERT_TRUE(Click(awards, u"2019 год"_s));
    awards->tree->setCurrentItem(awards->tree->topLevelItem(0)->child(0));
    ASSERT_TRUE(Pick(awards->ASelidAw, u"902"_s));
    EXPECT_EQ(S(awards->edtawnm->text()), "Благодарность");
    EXPECT_EQ(S(Model()->GetAwardid(awards->RecordNode())), "902");
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join(u'|'));

    // Once the list library is unloaded (as on reconnecting), the card is read and freed as
    // before: the library's copy of the shared code leaves the program's XML memory alone.
    db->UnloadPlugins();
    ASSERT_TRUE(window->LoadWorker(u"900"_s));
    EXPECT_EQ(TreeLines(courses->tree), kAllCourses);
    window.reset();
}

} // namespace
