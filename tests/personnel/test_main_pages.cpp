// The five pages of the main window against the suite's database: each login sees only its
// own rows on every page, a worker's records show once per record, the filters follow the
// current institution and worker, the pages' edits open the worker card, deletes are withheld
// where the key is the worker's, and the filter controls come back as they were left.

#include "MainWindowFixture.h"
#include "TestText.h"
#include "DateWindows.h"
#include "HalfTypedDates.h"
#include "Ucbooks.h"
#include "Ucei.h"
#include "Ucformsxml.h"
#include "Ucshablons.h"
#include "Ucvedinst.h"
#include "Ucvformsxml.h"
#include "Ucvshablons.h"
#include "TypedDates.h"
#include "Uacademicyear.h"
#include "WorkersFixture.h"

#include "DataSet.h"
#include "EnterKeys.h"
#include "Ucardreport.h"
#include "Ufres.h"
#include "Updexcel.h"
#include "Ucworkercard.h"
#include "Ufrvtbl.h"
#include "Umainlists.h"
#include "Utvsql.h"
#include "Uyearrange.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QRegularExpression>
#include <QTest>

namespace {

// Worker 1 works at school A (district A) in two years, the second in two positions, and has
// three courses; worker 2 works at school B; worker 3 has no place of work (every login sees
// such a worker).
const char *kRecords = R"(
insert into teachers (id, surname, name, fname, sex, dtb, educationid) values
  (1, 'Первая', 'Анна', 'Ивановна', 'жен.', '1980-03-02', 901), (2, 'Второй', 'Борис', 'Петрович', 'муж.', '1975-01-01', 901),
  (3, 'Третья', 'Вера', 'Олеговна', 'жен.', '1990-06-15', 901);
insert into tacyear (id, idteacher, acyear, acyb, acye) values (11, 1, '2021-2022', 2021, 2022), (12, 1, '2022-2023', 2022, 2023),
  (21, 2, '2022-2023', 2022, 2023);
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid) values
  (111, 11, 9001, 901, 901), (121, 12, 9001, 901, 901), (122, 12, 9001, 902, 901), (211, 21, 9101, 901, 901);
insert into nagruzka (workspaceid, predmetid, namegroup) values (121, 901, '6а'), (211, 902, '8в');
insert into teachercurses (teacherid, spacecurseid, nmproblem, dtbc, dtec) values
  (1, 901, 'Первый', '2010-01-10', '2010-01-20'), (1, 901, 'Второй', '2012-02-01', '2012-02-10'),
  (1, 901, 'Третий', '2015-03-01', '2015-03-10'), (2, 901, 'Чужой', '2012-02-01', '2012-02-10');
insert into teacherattestations (teacherid, categid, dtatt) values (1, 901, '2011-05-05'), (2, 901, '2012-05-05');
insert into teacherawards (teacherid, awardid, yearaw) values (1, 901, 2010), (2, 901, 2011);
)";

class MainPages : public MainWindow {
protected:
    static QString role(const char *tag)
    {
        return QStringLiteral("mainpages_%1_%2").arg(QString::fromLatin1(tag)).arg(QCoreApplication::applicationPid());
    }
    static void SetUpTestSuite()
    {
        MainWindow::SetUpTestSuite();
        for (const char *tag : {"a", "b"})
            testdb::exec(QStringLiteral("postgres"),
                         QStringLiteral("create role %1 login password '%2'")
                             .arg(role(tag), ScrambleText(QStringLiteral("typedsecret"), QString())));
        testdb::exec(dbName, WorkersDirectoryRows(role("a"), role("b")) + QString::fromUtf8(kRecords));
    }
    static void TearDownTestSuite()
    {
        MainWindow::TearDownTestSuite();
        for (const char *tag : {"a", "b"})
            testdb::exec(QStringLiteral("postgres"), QStringLiteral("drop role %1").arg(role(tag)));
    }

    void SetUp() override
    {
        MainWindow::SetUp();
        prompt.login = role("a");
        IniFile s(settingsPath);
        s.eraseSection(Tfmain::kPositions);
        // Every year of the data, and the lists by list rather than by the current row.
        for (const char *key : {"fmain_cmbxfltwr_itemindex", "fmain_cmbxfltcrs_itemindex",
                                "fmain_cmbxfltatt_itemindex", "fmain_cmbxfltaw_itemindex"})
            s.writeInteger(Tfmain::kPositions, QString::fromLatin1(key), 0);
        s.writeString(Tfmain::kPositions, QStringLiteral("fmain_edtfwrya_text"), QStringLiteral("2000-2030"));
    }

    // A column of every row of a page's list, in row order.
    static QStringList Column(Tfrvtbl *frame, const QString &name)
    {
        QStringList out;
        DataSet *data = frame->qtbl;
        const int keep = data->currentRow();
        for (int row = 0; row < data->rowCount(); ++row)
            out << data->text(row, data->fieldIndex(name));
        data->setCurrentRow(keep);
        out.sort();
        return out;
    }
};

TEST_F(MainPages, EachLoginSeesOnlyItsRowsOnEveryPage)
{
    const struct {
        const char *tag;
        QStringList institutions, workers, courses, attestations, awards;
    } cases[] = {
        // Worker 1 has three places of work in the years shown, and three courses (each once).
        {"a", {U("9001")}, {U("1"), U("1"), U("1")}, {U("Второй"), U("Первый"), U("Третий")}, {U("1")}, {U("1")}},
        {"b", {U("9101")}, {U("2")}, {U("Чужой")}, {U("2")}, {U("2")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        prompt.login = role(c.tag);
        Tfmain form;
        ASSERT_TRUE(form.IsConnected()) << S(boxes.errors());
        EXPECT_EQ(Column(form.frvuei, U("id")), c.institutions);
        EXPECT_EQ(Column(form.frvwr, U("id")), c.workers);
        EXPECT_EQ(Column(form.frvcrs, U("nmproblem")), c.courses);
        EXPECT_EQ(Column(form.frvatt, U("id")), c.attestations);
        EXPECT_EQ(Column(form.frvaw, U("id")), c.awards);
    }
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
}

TEST_F(MainPages, ListsAreBoundUnderTheirNamesAndDeletesAreWithheldWhereTheKeyIsTheWorkers)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    const struct {
        Tfrvtbl *frame;
        TVSQL *view;
        const char *name;
        bool deletes;
    } cases[] = {
        {form.frvuei, form.vsqluei, "fmain_vedinst", true},
        {form.frvwr, form.vsqlwr, "fmain_vworkers", false},
        {form.frvcrs, form.vsqlcrs, "fmain_teachercurses", false},
        {form.frvatt, form.vsqlatt, "fmain_teacherattestations", false},
        {form.frvaw, form.vsqlaw, "fmain_teacherawards", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.frame, nullptr);
        EXPECT_EQ(c.frame->View(), c.view);
        EXPECT_EQ(c.view->GetName(), U(c.name));
        EXPECT_EQ(c.frame->Mode(), 1);
        EXPECT_EQ(c.view->GetEditKey(), U("id"));
        EXPECT_EQ(c.frame->ADelete->isEnabled(), c.deletes);
        EXPECT_EQ(c.frame->ADeleteAll->isEnabled(), c.deletes);
    }
    // Triggered anyway (a key press), a withheld delete asks nothing and deletes nothing.
    form.frvcrs->ADelete->trigger();
    EXPECT_TRUE(boxes.shown().isEmpty());
    EXPECT_EQ(testdb::value(db(), U("select count(*) from teachercurses")), U("4"));

    form.ADisconnectedExecute();
    EXPECT_EQ(form.frvwr, nullptr);
    EXPECT_EQ(form.vsqlaw, nullptr);
    EXPECT_EQ(form.tbvedinst, nullptr);
    EXPECT_FALSE(form.AReload->isEnabled());
    EXPECT_FALSE(form.AVSql->isEnabled());
    // Connecting while connected first takes the old model down: one frame per page.
    form.AConnected->trigger();
    form.AConnected->trigger();
    EXPECT_EQ(form.tshwkrs->findChildren<Tfrvtbl *>().size(), 1);
}

// A login without institutions: "the current institution" restricts nothing, so every worker of
// the years the login may see is listed (here the worker without a place that it entered).
TEST_F(MainPages, NoCurrentInstitutionListsEveryWorkerOfTheYears)
{
    IniFile(settingsPath).writeInteger(Tfmain::kPositions, QStringLiteral("fmain_cmbxfltwr_itemindex"), 1);
    testdb::exec(dbName, U("update teachers set creator='%1' where id=3").arg(login()));
    prompt.login = login();
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    EXPECT_EQ(form.frvuei->RecordCount(), 0);
    EXPECT_EQ(form.vsqlwr->GetFilter(mainlists::fltwr), QString());
    EXPECT_EQ(Column(form.frvwr, U("id")), QStringList{U("3")});
}

TEST_F(MainPages, FiltersFollowTheCurrentInstitutionAndWorker)
{
    IniFile(settingsPath).writeInteger(Tfmain::kPositions, QStringLiteral("fmain_cmbxfltwr_itemindex"), 1);
    IniFile(settingsPath).writeInteger(Tfmain::kPositions, QStringLiteral("fmain_cmbxfltcrs_itemindex"), 1);
    prompt.login = role("a");
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    EXPECT_EQ(form.vsqlwr->GetFilter(mainlists::fltwr), U("vworkers.idei=9001"));
    EXPECT_EQ(form.lounm->text(), U("Школа А"));
    EXPECT_EQ(Column(form.frvwr, U("id")), (QStringList{U("1"), U("1"), U("1")}));
    EXPECT_EQ(form.vsqlcrs->GetFilter(mainlists::fltcrs_wr), U("teachercurses.teacherid=1"));
    EXPECT_TRUE(form.lfiocrs->text().startsWith(U("Первая Анна Ивановна: ")));

    // A period: only the course that lies inside it.
    form.chbxpdcrs->setChecked(true);
    form.dtmbcrs->setDate(QDate(2012, 1, 1));
    form.dtmecrs->setDate(QDate(2012, 12, 31));
    form.AReloadCrs->trigger();
    EXPECT_EQ(Column(form.frvcrs, U("nmproblem")), QStringList{U("Второй")});

    // The years: the text with no second year lists every year; a range outside lists none.
    form.edtfwrya->setText(U("1990-1995"));
    form.AReloadWr->trigger();
    EXPECT_EQ(form.frvwr->RecordCount(), 0);
    form.AReloadCrs->trigger();
    EXPECT_EQ(form.vsqlcrs->GetFilter(mainlists::fltcrs_wr), U("teachercurses.teacherid in ( -1 )"));
    EXPECT_EQ(form.frvcrs->RecordCount(), 0);
    // Digits past any year: the list still reads, as for the last year there is.
    const struct {
        const char *years;
        int rows;
    } pastAnyYear[] = {{"2000-99999999999", 3}, {"99999999999-2030", 0}, {"2000-000000000000000002030", 3}};
    for (const auto &c : pastAnyYear) {
        SCOPED_TRACE(c.years);
        form.edtfwrya->setText(U(c.years));
        form.AReloadWr->trigger();
        EXPECT_TRUE(form.frvwr->qtbl->isOpen());
        EXPECT_EQ(form.frvwr->RecordCount(), c.rows);
    }

    // An award period applied stays until a text with one or two years replaces it.
    form.edtpdaw->setText(U("2010"));
    form.AReloadAw->trigger();
    form.edtpdaw->clear();
    form.AReloadAw->trigger();
    EXPECT_EQ(form.vsqlaw->GetFilter(mainlists::fltaw_pd), U("(teacherawards.yearaw>=2010 and teacherawards.yearaw<=2010)"));
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
}

// The card opens through the hook on the page's list, by the worker's id.
TEST_F(MainPages, EditAndAddOnTheWorkerPagesOpenTheWorkerCard)
{
    static QList<TWorkerCardRequest> requests;
    requests.clear();
    SetWorkerCardHook([](TCstavrel *, Tedttch *existing, const TWorkerCardRequest &request) {
        requests << request;
        return TMadeWorkerCard{existing, nullptr};
    });
    {
        Tfmain form;
        ASSERT_TRUE(form.IsConnected());
        const struct {
            Tfrvtbl *frame;
        } pages[] = {{form.frvwr}, {form.frvcrs}, {form.frvatt}, {form.frvaw}};
        for (const auto &p : pages) {
            requests.clear();
            p.frame->AEditRec->trigger();
            p.frame->AAddRec->trigger();
            ASSERT_EQ(requests.size(), 2);
            EXPECT_EQ(requests[0].list, p.frame->qtbl);
            EXPECT_EQ(requests[0].keyColumn, U("id"));
            EXPECT_FALSE(requests[0].add);
            EXPECT_TRUE(requests[1].add);
            EXPECT_FALSE(requests[1].modal);
        }
    }
    SetWorkerCardHook(nullptr);
}

TEST_F(MainPages, TheControlsComeBackAsTheyWereLeftWithoutAReload)
{
    {
        Tfmain form;
        ASSERT_TRUE(form.IsConnected());
        form.edtfwrya->setText(U("2005-2006"));
        form.cmbxfltwr->setCurrentIndex(1);
        form.cmbxfstei->setCurrentIndex(2);
        form.cmbxfltcrs->setCurrentIndex(1);
        form.chbxpdcrs->setChecked(true);
        form.dtmbcrs->setDate(QDate(2010, 1, 2));
        form.dtmecrs->setDate(QDate(2010, 12, 30));
        form.cmbxfltatt->setCurrentIndex(1);
        form.chbxpdatt->setChecked(true);
        form.dtmbatt->setDate(QDate(2009, 3, 4));
        form.dtmeatt->setDate(QDate(2009, 5, 6));
        form.cmbxfltaw->setCurrentIndex(1);
        form.edtpdaw->setText(U("2007-2008"));
        form.pctbls->setCurrentIndex(2);
        form.ADisconnectedExecute();
    }
    IniFile s(settingsPath);
    EXPECT_EQ(s.readString(Tfmain::kPositions, U("fmain_edtfwrya_text")), U("2005-2006"));
    EXPECT_EQ(s.readString(Tfmain::kPositions, U("fmain_dtmbcrs_date")), U("02.01.2010"));
    EXPECT_EQ(s.readString(Tfmain::kPositions, U("fmain_pctbls_itemindex")), U("2"));

    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    const auto check = [&] {
        EXPECT_EQ(form.edtfwrya->text(), U("2005-2006"));
        EXPECT_EQ(form.cmbxfltwr->currentIndex(), 1);
        EXPECT_EQ(form.cmbxfstei->currentIndex(), 2);
        EXPECT_EQ(form.cmbxfltcrs->currentIndex(), 1);
        EXPECT_TRUE(form.chbxpdcrs->isChecked());
        EXPECT_EQ(form.dtmbcrs->date(), QDate(2010, 1, 2));
        EXPECT_EQ(form.dtmecrs->date(), QDate(2010, 12, 30));
        EXPECT_EQ(form.cmbxfltatt->currentIndex(), 1);
        EXPECT_TRUE(form.chbxpdatt->isChecked());
        EXPECT_EQ(form.dtmbatt->date(), QDate(2009, 3, 4));
        EXPECT_EQ(form.dtmeatt->date(), QDate(2009, 5, 6));
        EXPECT_EQ(form.cmbxfltaw->currentIndex(), 1);
        EXPECT_EQ(form.edtpdaw->text(), U("2007-2008"));
        EXPECT_EQ(form.pctbls->currentIndex(), 2);
    };
    check();
    // The status filter restored is applied by the first reload.
    EXPECT_EQ(form.vsqluei->GetFilter(mainlists::fltuei), U("vedinst.statusei='") + form.cmbxfstei->currentText() + u'\'');

    // Restoring again changes the controls and reloads nothing.
    int reloads = 0;
    for (Tfrvtbl *frame : {form.frvuei, form.frvwr, form.frvcrs, form.frvatt, form.frvaw})
        QObject::connect(frame->AReload, &QAction::triggered, [&] { ++reloads; });
    form.edtfwrya->setText(U("1999-2000"));
    form.cmbxfltwr->setCurrentIndex(0);
    form.cmbxfltaw->setCurrentIndex(0);
    form.pctbls->setCurrentIndex(4);
    form.LoadControlState();
    check();
    EXPECT_EQ(reloads, 0);
}

TEST_F(MainPages, AFirstRunAndAnEmptyYearsTextGiveTheDefaults)
{
    IniFile(settingsPath).eraseSection(Tfmain::kPositions);
    IniFile(settingsPath).writeString(Tfmain::kPositions, QStringLiteral("fmain_edtfwrya_text"), QString());
    const TFixedToday today(QDate(2022, 9, 1));
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    EXPECT_EQ(form.edtfwrya->text(), U("2022-2023"));
    EXPECT_EQ(form.cmbxfltwr->currentIndex(), 1);
    EXPECT_EQ(form.cmbxfstei->currentIndex(), 0);
    EXPECT_EQ(form.cmbxfltcrs->currentIndex(), 1);
    EXPECT_FALSE(form.chbxpdcrs->isChecked());
    EXPECT_EQ(form.edtpdaw->text(), QString());
    EXPECT_EQ(form.pctbls->currentIndex(), 0);
    EXPECT_EQ(form.cmbxfstei->itemText(0), U("Все"));
    EXPECT_GT(form.cmbxfstei->count(), 1);
}

// The period pickers start at the current academic year where no date of the user's is stored:
// ticking a period on a first start keeps this year's records in the lists.
TEST_F(MainPages, ThePeriodPickersStartAtTheCurrentAcademicYear)
{
    struct Case {
        QDate today, first, last;
    };
    const Case cases[] = {
        {QDate(2022, 9, 1), QDate(2022, 9, 1), QDate(2023, 8, 31)},
        {QDate(2023, 8, 31), QDate(2022, 9, 1), QDate(2023, 8, 31)},
        {QDate(2024, 2, 29), QDate(2023, 9, 1), QDate(2024, 8, 31)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString());
        IniFile(settingsPath).eraseSection(Tfmain::kPositions);
        const TFixedToday today(c.today);
        Tfmain form;
        ASSERT_TRUE(form.IsConnected());
        for (TDateEdit *first : {form.dtmbcrs, form.dtmbatt})
            EXPECT_EQ(first->date(), c.first) << S(first->objectName());
        for (TDateEdit *last : {form.dtmecrs, form.dtmeatt})
            EXPECT_EQ(last->date(), c.last) << S(last->objectName());
    }
}

// The years box starts at the current academic year where the user left nothing, keeps the
// years the user left, and a cleared box comes back at the current year: the first lists
// shown hold this year's workers.
TEST_F(MainPages, TheYearsFollowTheDateAndTheUserAcrossRestarts)
{
    const auto workers = [](Tfmain &form) { return Column(form.frvwr, U("id")); };
    IniFile(settingsPath).eraseSection(Tfmain::kPositions);
    {
        // Worker 1 works at school A in 2021-2022 and in 2022-2023 (two places).
        const struct {
            QDate today;
            const char *years;
            QStringList rows;
        } days[] = {
            {QDate(2022, 8, 31), "2021-2022", {U("1")}},
            {QDate(2022, 9, 1), "2022-2023", {U("1"), U("1")}},
            {QDate(2023, 6, 1), "2022-2023", {U("1"), U("1")}},
        };
        for (const auto &d : days) {
            SCOPED_TRACE(d.years);
            IniFile(settingsPath).deleteKey(Tfmain::kPositions, U("fmain_edtfwrya_text"));
            const TFixedToday today(d.today);
            Tfmain form;
            ASSERT_TRUE(form.IsConnected());
            EXPECT_EQ(form.edtfwrya->text(), U(d.years));
            EXPECT_EQ(workers(form), d.rows);
        }
    }
    const TFixedToday today(QDate(2022, 10, 1));
    {
        Tfmain form;
        form.edtfwrya->setText(U("2021-2022"));
    }
    {
        Tfmain form; // kept as left
        EXPECT_EQ(form.edtfwrya->text(), U("2021-2022"));
        EXPECT_EQ(workers(form), QStringList{U("1")});
        form.AClearFlwkr->trigger(); // every year
        EXPECT_EQ(workers(form), (QStringList{U("1"), U("1"), U("1")}));
    }
    Tfmain form; // cleared: the current year again, not an empty list
    EXPECT_EQ(form.edtfwrya->text(), U("2022-2023"));
    EXPECT_EQ(workers(form), (QStringList{U("1"), U("1")}));
}

// The keys typed into the years boxes are the text, ranges of several years included.
TEST_F(MainPages, TypingInTheYearBoxesGivesWhatWasTyped)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    form.show();
    for (QLineEdit *box : {form.edtfwrya, form.edtpdaw}) {
        form.pctbls->setCurrentWidget(box == form.edtfwrya ? form.tshwkrs : form.tshaw);
        for (const char *typed : {"2022-2023", "2007-2011", "2010"}) {
            SCOPED_TRACE(box->objectName().toStdString() + ' ' + typed);
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, QString::fromLatin1(typed));
            EXPECT_EQ(box->text(), QString::fromLatin1(typed));
        }
    }
    form.pctbls->setCurrentWidget(form.tshwkrs);
    form.edtfwrya->selectAll();
    QTest::keyClicks(form.edtfwrya, U("2021-2023"));
    QTest::keyClick(form.edtfwrya, Qt::Key_Return);
    EXPECT_EQ(Column(form.frvwr, U("id")), (QStringList{U("1"), U("1"), U("1")}));
    form.pctbls->setCurrentWidget(form.tshaw);
    form.edtpdaw->selectAll();
    QTest::keyClicks(form.edtpdaw, U("2009-2011"));
    QTest::keyClick(form.edtpdaw, Qt::Key_Return);
    EXPECT_EQ(form.vsqlaw->GetFilter(mainlists::fltaw_pd),
              U("(teacherawards.yearaw>=2009 and teacherawards.yearaw<=2011)"));
}

// The workers' years box: a range with a piece that is no year is told once, in Russian, and the
// list keeps the years it had; a text short of two years lists every year, silently. The box
// closed with Enter or Esc is not shown again by the release of that key, which lands in the
// years box.
TEST_F(MainPages, AYearThatIsNoYearIsToldOnceAndTheListKeepsItsYears)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors());
    form.show();
    form.pctbls->setCurrentWidget(form.tshwkrs);
    const auto enter = [&](const char *years) {
        form.edtfwrya->setText(U(years));
        QTest::keyClick(form.edtfwrya, Qt::Key_Return);
    };
    enter("");
    const QStringList every = Column(form.frvwr, U("id"));
    ASSERT_FALSE(every.isEmpty());
    enter("1990-1995");
    ASSERT_EQ(form.frvwr->RecordCount(), 0);
    const struct {
        const char *typed;
        const char *problem; // none: every year, silently
    } cases[] = {{"2012-г", "«г» не год: год записывается цифрами."},
                 {"г-2012", "«г» не год: год записывается цифрами."},
                 {"2012 - год", "«год» не год: год записывается цифрами."},
                 {"abc", nullptr},
                 {"2010", nullptr},
                 {"2012-", nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        enter("1990-1995");
        boxes.clear();
        enter(c.typed);
        if (c.problem) {
            EXPECT_EQ(boxes.errors(), QStringList{yearrange::kBadRange.arg(U(c.typed), U(c.problem))});
            EXPECT_EQ(form.frvwr->RecordCount(), 0);
            // The box closed with Enter or Esc: the release comes back to the years box.
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
                enterkeys::ReleaseAfterBox(form.edtfwrya, key);
            EXPECT_EQ(boxes.errors().size(), 1);
        } else {
            EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
            EXPECT_EQ(Column(form.frvwr, U("id")), every);
        }
    }
}

// No field or list of the window acts on the release of Enter or Esc alone, as a box closed with
// that key leaves it; every field that acts on Enter acts on a whole one.
TEST_F(MainPages, NoFieldActsOnTheKeyReleaseABoxLeaves)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors());
    form.show();
    form.edtfwrya->setText(U("2000-2030"));
    const enterkeys::Result keys = enterkeys::Check(&form);
    EXPECT_EQ(keys.acting, (QStringList{U("edtfwrya"), U("edtpdaw"), U("frvatt.edtNameFilt"), U("frvaw.edtNameFilt"),
                                        U("frvcrs.edtNameFilt"), U("frvuei.edtNameFilt"), U("frvwr.edtNameFilt")}));
    EXPECT_TRUE(keys.rerun.isEmpty()) << S(keys.rerun.join(u'\n'));
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
}

// Every date field of the window (the period pickers of the courses and attestations pages),
// found from its widget tree, takes a date typed every way in and in every form people write;
// a period typed so is the one the courses list keeps to, and one that is no date is refused.
TEST_F(MainPages, EveryDateOfTheWindowTakesADateTypedAnyWay)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors());
    form.show();
    const QStringList editors = typeddates::Editors(&form);
    EXPECT_EQ(editors, (QStringList{U("dtmbatt"), U("dtmbcrs"), U("dtmeatt"), U("dtmecrs")}));
    // Each period typed is the one its list is then read by (the period ticked, the list
    // reloaded); one that is no date is refused, told once, and the list keeps its period.
    const typeddates::Save save = [&](TDateEdit *edit, const QString &expected, bool refused) {
        const bool courses = edit == form.dtmbcrs || edit == form.dtmecrs;
        boxes.clear();
        (courses ? form.chbxpdcrs : form.chbxpdatt)->setChecked(true);
        (courses ? form.AReloadCrs : form.AReloadAtt)->trigger();
        QCoreApplication::processEvents();
        if (boxes.errors().size() != (refused ? 1 : 0))
            return U("told: ") + boxes.errors().join(u'|');
        const QString sql = (courses ? form.frvcrs : form.frvatt)->qtbl->sql();
        const QString iso = QDate::fromString(expected, U("dd.MM.yyyy")).toString(Qt::ISODate);
        return sql.contains(iso) ? QString() : U("the list is read by ") + sql;
    };
    const typeddates::Result typed = typeddates::Check(&form, save);
    boxes.clear();
    form.chbxpdcrs->setChecked(false);
    form.chbxpdatt->setChecked(false);
    EXPECT_EQ(typed.checked, editors); // none out of reach
    EXPECT_TRUE(typed.refused.isEmpty()) << S(typed.refused.join(u'\n'));

    // 2012, typed key by key after a click on the month and after Home, the box then ticked with
    // the mouse: only the course inside it.
    form.pctbls->setCurrentWidget(form.tshcrs);
    typeddates::Type(form.dtmbcrs, {typeddates::Entry::Click, 1, false}, U("1-1-12"));
    typeddates::Type(form.dtmecrs, {typeddates::Entry::Home, 1, false}, U("31/12/2012"));
    QTest::mouseClick(form.chbxpdcrs, Qt::LeftButton);
    ASSERT_TRUE(form.chbxpdcrs->isChecked());
    EXPECT_EQ(Column(form.frvcrs, U("nmproblem")), QStringList{U("Второй")});
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());

    // An end that is no date, or none: the reload is refused, told once, and the list keeps the
    // period it shows.
    for (const QString &wrong : {U("31.13.2012"), QString()}) {
        boxes.clear();
        typeddates::Type(form.dtmecrs, {typeddates::Entry::SelectAll, 0, false}, wrong);
        if (wrong.isEmpty())
            QTest::keyClick(form.dtmecrs, Qt::Key_Delete);
        form.AReloadCrs->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
        EXPECT_EQ(Column(form.frvcrs, U("nmproblem")), QStringList{U("Второй")});
    }
    form.dtmecrs->setDate(QDate(2012, 12, 31));
}

// Worker 4 works at school A in 2022-2023 with an attestation and an award of his own.
class MainPagesTwoWorkers : public MainPages {
protected:
    void SetUp() override
    {
        MainPages::SetUp();
        testdb::exec(dbName, U("insert into teachers (id, surname, name, fname, sex, dtb, educationid) values"
                               "  (4, 'Четвёртый', 'Глеб', 'Ильич', 'муж.', '1985-05-05', 901);"
                               "insert into tacyear (id, idteacher, acyear, acyb, acye) values (41, 4, '2022-2023', 2022, 2023);"
                               "insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid) values"
                               "  (411, 41, 9001, 901, 901);"
                               "insert into teacherattestations (teacherid, categid, dtatt) values (4, 901, '2020-02-02');"
                               "insert into teacherawards (teacherid, awardid, yearaw) values (4, 901, 2021);"));
        IniFile s(settingsPath);
        for (const char *key : {"fmain_cmbxfltwr_itemindex", "fmain_cmbxfltcrs_itemindex",
                                "fmain_cmbxfltatt_itemindex", "fmain_cmbxfltaw_itemindex"})
            s.writeInteger(Tfmain::kPositions, QString::fromLatin1(key), 1);
        s.writeString(Tfmain::kPositions, QStringLiteral("fmain_edtfwrya_text"), QStringLiteral("2022-2023"));
    }
    void TearDown() override
    {
        testdb::exec(dbName, U("delete from teacherawards where teacherid=4; delete from teacherattestations where teacherid=4;"
                               "delete from workspaces where id=411; delete from tacyear where id=41;"
                               "delete from teachers where id=4;"));
        MainPages::TearDown();
    }

    // Makes the worker current in the workers list, as a click on his row does.
    static void Choose(Tfmain &form, const char *id)
    {
        ASSERT_TRUE(form.frvwr->qtbl->locate(U("id"), U(id)));
        QCoreApplication::processEvents();
    }
};

TEST_F(MainPagesTwoWorkers, ARecordPageOfTheCurrentWorkerFollowsHim)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    ASSERT_EQ(Column(form.frvwr, U("id")), (QStringList{U("1"), U("1"), U("4")}));
    Choose(form, "1");
    // Shown first: the current worker's awards and name.
    form.pctbls->setCurrentWidget(form.tshaw);
    EXPECT_EQ(Column(form.frvaw, U("id")), QStringList{U("1")});
    EXPECT_TRUE(form.lfioaw->text().startsWith(U("Первая Анна Ивановна: "))) << S(form.lfioaw->text());

    // Another worker chosen: each page shows him once it is shown.
    form.pctbls->setCurrentWidget(form.tshwkrs);
    Choose(form, "4");
    for (const auto &page : {std::pair{form.tshaw, form.frvaw}, std::pair{form.tshatt, form.frvatt}}) {
        form.pctbls->setCurrentWidget(page.first);
        EXPECT_EQ(Column(page.second, U("id")), QStringList{U("4")});
    }
    EXPECT_TRUE(form.lfioaw->text().startsWith(U("Четвёртый Глеб Ильич: "))) << S(form.lfioaw->text());
    EXPECT_TRUE(form.lfioatt->text().startsWith(U("Четвёртый Глеб Ильич: ")));
    EXPECT_EQ(form.frvcrs->RecordCount(), 3); // not looked at yet: still the first worker's
    form.pctbls->setCurrentWidget(form.tshcrs);
    EXPECT_EQ(form.frvcrs->RecordCount(), 0);
    EXPECT_EQ(form.vsqlcrs->GetFilter(mainlists::fltcrs_wr), U("teachercurses.teacherid=4"));

    // The worker changed under a page in sight: the page follows at once.
    Choose(form, "1");
    EXPECT_EQ(form.frvcrs->RecordCount(), 3);
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
}

TEST_F(MainPagesTwoWorkers, TheReloadsKeepTheirOrderAndAPageByListDoesNotFollow)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    QStringList reloads;
    for (Tfrvtbl *frame : {form.frvuei, form.frvwr, form.frvcrs, form.frvatt, form.frvaw})
        QObject::connect(frame->AReload, &QAction::triggered, [&reloads, frame] { reloads << frame->objectName(); });
    form.pctbls->setCurrentWidget(form.tshatt);
    ASSERT_TRUE(reloads.isEmpty()); // it shows its worker already

    form.AReload->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(reloads, (QStringList{U("frvuei"), U("frvwr"), U("frvcrs"), U("frvatt"), U("frvaw")}));
    reloads.clear();
    form.ANextWr->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(reloads, (QStringList{U("frvcrs"), U("frvatt"), U("frvaw")}));

    // By the list of workers, a page has no current worker to follow.
    form.cmbxfltatt->setCurrentIndex(0);
    form.pctbls->setCurrentWidget(form.tshwkrs);
    Choose(form, "4");
    reloads.clear();
    form.pctbls->setCurrentWidget(form.tshatt);
    EXPECT_TRUE(reloads.isEmpty());
}

// Where the personnel program has date and time fields, found from the widget trees: the
// window's periods, the template editor's deadline (the only table editor with dates) and the
// worker card (reached from the worker pages, walked by the card's tests); each is walked by a
// half-typed test (APeriodTypedHalfWayIsAppliedWholeOrNotAtAll, ADeadlineTypedHalfWay…,
// ADateTypedHalfWayIsStored…WhateverComesNext). The menus' commands are listed, so that a
// command added later, and the window it opens, is looked at here.
TEST_F(MainPages, EveryWindowWithDatesIsOneTheHalfTypedTestsWalk)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors());
    EXPECT_EQ(datewindows::Fields(&form), (QStringList{U("dtmbatt"), U("dtmbcrs"), U("dtmeatt"), U("dtmecrs")}));
    // Each opens a list of a directory or of forms, or no window with a date of its own; the
    // lists' editors are the table editors below.
    const QStringList commands = {
        U("Файл/Подключиться к базе"), U("Файл/Отключиться от базы"), U("Файл/Выход"),
        U("Справочники/Районы Dirozed"), U("Справочники/ОУ Dirozed"), U("Справочники/Предметы"),
        U("Справочники/Учебники"), U("Справочники/Специальности"), U("Справочники/Должности"),
        U("Справочники/Поощрения"), U("Справочники/Места прохождения курсов"), U("Данные/Произвольный запрос"),
        U("Данные/Статистика"), U("Данные/Формы сбора информации"), U("Данные/Шаблоны форм"),
        U("Сервис/Перезагрузка соединения"), U("Сервис/Очистить ini-файл"), U("Помощь/О программе"),
        U("Помощь/ReadMe"), U("Помощь/История изменений"),
    };
    EXPECT_EQ(datewindows::MenuCommands(form), commands) << S(datewindows::MenuCommands(form).join(u'\n'));
    using datewindows::Editor;
    const QMap<QString, QStringList> fields = datewindows::EditorFields(
        form.db, {Editor<Tei>(), Editor<Tvedinst>(), Editor<Tbooks>(), Editor<Tvformsxml>(), Editor<Tformsxml>(),
                  Editor<Tvshablons>(), Editor<Tshablons>()});
    QStringList shown;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        shown << it.key() + U(": ") + it.value().join(u',');
    // The templates' two editors share the frame whose deadline ADeadlineTypedHalfWay… walks.
    EXPECT_EQ(shown, (QStringList{U("books: "), U("edinstitutes: "), U("formsxml: "), U("shablonsxls: edtdate,edttime"),
                                  U("vedinst: "), U("vformsxml: "), U("vshablonsxls: edtdate,edttime")}))
        << S(shown.join(u'\n'));
}

// «Следующий» with a period end typed half-way: told once, and the window stays on the worker
// whose courses it lists.
TEST_F(MainPagesTwoWorkers, AStepWithAPeriodThatIsNoDateStaysOnTheWorker)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    form.show();
    Choose(form, "1");
    form.pctbls->setCurrentWidget(form.tshcrs);
    form.chbxpdcrs->setChecked(true);
    form.dtmbcrs->setDate(QDate(2000, 1, 1));
    form.dtmecrs->setDate(QDate(2030, 1, 1));
    form.AReloadCrs->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(form.frvcrs->RecordCount(), 3);
    const QString shown = form.lfiocrs->text();
    for (QAction *step : {form.ANextWr, form.APriorWr, form.ANextOU, form.APrevoisOU}) {
        SCOPED_TRACE(S(step->objectName()));
        typeddates::Type(form.dtmecrs, {typeddates::Entry::SelectAll, 0, false}, U("19.10.202"));
        boxes.clear();
        step->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
        EXPECT_EQ(S(form.frvwr->qtbl->fieldText(U("id"))), "1");
        EXPECT_EQ(form.lfiocrs->text(), shown);
        EXPECT_EQ(form.frvcrs->RecordCount(), 3);
        EXPECT_EQ(form.dtmecrs->text(), U("19.10.202"));
    }
    // Put right, the steps go on (worker 1 has two rows) and the courses follow worker 4.
    form.dtmecrs->setDate(QDate(2030, 1, 1));
    boxes.clear();
    for (int step = 0; step < 3 && form.frvwr->qtbl->fieldText(U("id")) != U("4"); ++step) {
        form.ANextWr->trigger();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(S(form.frvwr->qtbl->fieldText(U("id"))), "4");
    EXPECT_EQ(form.frvcrs->RecordCount(), 0);
    EXPECT_TRUE(form.lfiocrs->text().startsWith(U("Четвёртый"))) << S(form.lfiocrs->text());
}

// The period fields typed half-way or whole, then left by what the user does next: the period
// the lists are read by is the one they had (told once) or the whole dates typed. Seeded random
// trials, the seed printed.
TEST_F(MainPagesTwoWorkers, APeriodTypedHalfWayIsAppliedWholeOrNotAtAll)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    form.show();
    const auto frameOf = [&](TDateEdit *e) { return e == form.dtmbcrs || e == form.dtmecrs ? form.frvcrs : form.frvatt; };
    // The period each list was last read by: its begin and end, as the fields show them.
    const auto period = [](Tfrvtbl *frame) {
        QStringList dates;
        static const QRegularExpression iso(QStringLiteral(R"((\d{4})-(\d{2})-(\d{2}))"));
        for (auto it = iso.globalMatch(frame->qtbl->sql()); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            dates << m.captured(3) + u'.' + m.captured(2) + u'.' + m.captured(1);
        }
        return dates.mid(std::max<qsizetype>(0, dates.size() - 2));
    };
    halftyped::Road road;
    road.root = [&form] { return &form; };
    road.reset = [&](const QString &) {
        Choose(form, "1");
        for (QCheckBox *box : {form.chbxpdcrs, form.chbxpdatt})
            box->setChecked(true);
        for (TDateEdit *e : {form.dtmbcrs, form.dtmbatt})
            e->setDate(QDate(2000, 1, 1));
        for (TDateEdit *e : {form.dtmecrs, form.dtmeatt})
            e->setDate(QDate(2030, 1, 1));
        form.AReloadCrs->trigger();
        form.AReloadAtt->trigger();
        QCoreApplication::processEvents();
    };
    road.stored = [&] {
        // A period left whole in its fields is the one the next reload reads by.
        for (TDateEdit *e : {form.dtmbcrs, form.dtmbatt})
            if (DatesAreReadable(e->parentWidget()))
                (e == form.dtmbcrs ? form.AReloadCrs : form.AReloadAtt)->trigger();
        QCoreApplication::processEvents();
        return period(form.frvcrs) + period(form.frvatt);
    };
    road.position = [&](TDateEdit *e) {
        return (frameOf(e) == form.frvcrs ? 0 : 2) + (e == form.dtmecrs || e == form.dtmeatt ? 1 : 0);
    };
    road.leaves = {
        {U("Tab"), [](TDateEdit *e) { QTest::keyClick(e, Qt::Key_Tab); }},
        {U("a click elsewhere"), [](TDateEdit *e) { typeddates::Leave(e); }},
        {U("Enter"), [](TDateEdit *e) { QTest::keyClick(e, Qt::Key_Return); }},
        {U("the page's reload"), [&](TDateEdit *e) {
             (frameOf(e) == form.frvcrs ? form.AReloadCrs : form.AReloadAtt)->trigger();
         }},
        {U("«Следующий»"), [&](TDateEdit *) { form.ANextWr->trigger(); }},
        {U("«Предыдущий»"), [&](TDateEdit *) { form.APriorWr->trigger(); }},
        {U("the next institution"), [&](TDateEdit *) { form.ANextOU->trigger(); }},
        {U("the window's reload"), [&](TDateEdit *) { form.AReload->trigger(); }},
    };
    const halftyped::Result result = halftyped::Run(road, boxes, halftyped::Seed(), 40);
    EXPECT_EQ(result.fields, (QStringList{U("dtmbatt"), U("dtmbcrs"), U("dtmeatt"), U("dtmecrs")}));
    EXPECT_TRUE(result.wrong.isEmpty()) << S(result.wrong.join(u'\n'));
}

} // namespace

TEST_F(MainPages, TheWorkerExportWritesTheCurrentWorkerOrEveryListedOne)
{
    // Worker 1 stands on three rows of the workers list (three places of work): all rows give
    // three cards, the current row one.
    const struct {
        bool all;
        int cards;
    } cases[] = {{false, 1}, {true, 3}};
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors());
    ASSERT_EQ(form.frvwr->qtbl->rowCount(), 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.all);
        QAction *action = c.all ? form.AAllWokersToExcel : form.AWokerToExcel;
        ASSERT_TRUE(action->isEnabled());
        // The report asks for its period and groups first: take the defaults.
        QTimer::singleShot(0, [] {
            if (auto *dialog = qobject_cast<Tfpdexcel *>(QApplication::activeModalWidget()))
                dialog->bbtnOk->click();
        });
        action->trigger();
        ASSERT_NE(form.cardreport, nullptr);
        const QTableWidget *grid = form.cardreport->ResultWindow()->sgrid;
        int cards = 0;
        for (int row = 0; row < GridRowCount(grid); ++row)
            for (int column = 0; column < GridColCount(grid); ++column)
                cards += GridCell(grid, row, column).contains(U("Первая")) ? 1 : 0;
        EXPECT_EQ(cards, c.cards);
    }
    form.ADisconnectedExecute();
    EXPECT_EQ(form.cardreport, nullptr);
    EXPECT_FALSE(form.AWokerToExcel->isEnabled());
}
