// The card's page "Место работы и нагрузка" and the speciality and textbook lists, offscreen
// on the local cluster: the tree's texts and period filter, the nodes an entry chooses for the
// editors, adding, copying and deleting entries, the masks, the pickers answered in the list
// window, and lines deleted among equal ones.

#include "CardFixture.h"
#include "Uacademicyear.h"
#include "CardPagesFixture.h"
#include "Uccardchecks.h"
#include "Uvtchrecords.h"
#include "TestLogins.h"
#include "Ucbooks.h"
#include "Ucdolzhnosts.h"
#include "Ucspec.h"
#include "Ucvtacyear.h"
#include "Ucvteachers.h"
#include "Ucvedinst.h"
#include "Ueditframe.h"
#include "PickerEditor.h"
#include "Ucfrdb0.h"
#include "Ucfrei.h"
#include "Ucfrvbks.h"
#include "../workers/WorkersFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include "DateEdits.h"
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace cardpages;

namespace {

// Textbooks of classes for the textbook picker, a second speciality of a name already used,
// and worker 900 linked twice to one speciality and one textbook.
const char *kPageRows = R"(
update books set clss='5-7', inclss='5, 6, 7' where id=901;
insert into books (id, namebook, predmetid, clss, inclss) values
  (903, 'Геометрия', 901, '7-9', '7, 8, 9'), (904, 'Алгебра. Задачник', 901, '5-6', '5, 6');
insert into specialities (id, speciality) values (903, 'учитель физики');
)";

class CardPlaces : public CardPagesTest {
protected:
    static void SetUpTestSuite()
    {
        DatabaseTest::SetUpTestSuite();
        logins = MakeDistrictLogins(u"wcp"_s, {}, dbName, QString::fromUtf8(kMoreDirectoryRows) + QString::fromUtf8(kPageRows));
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
        ProgramDatabaseTest::SetUp();
    }
    QStringList Lines(const QListWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
};

const char *kTree900 = R"(2021-2022 учебный год
  Школа А
    учитель, ставка: 1
      Математика, 5а, ч/г: 18
      Физика, 7б, ч/г: 4
  Школа А
    завуч, ставка: 0,5
2022-2023 учебный год
  Школа А
    учитель, ставка: 1,5
      Математика, 6а, ч/г: 18
  Школа А
    завуч, ставка: 0,5
      Физика, 8в, ч/г: 2)";

TEST_F(CardPlaces, TheTreeShowsYearsPlacesAndWorkloadAndTheLastYearIsEdited)
{
    Open(u"900"_s);
    auto window = Window();
    EXPECT_EQ(S(TreeText(window->tvxmlws)), kTree900);
    EXPECT_EQ(S(window->lf.acyb + u'-' + window->lf.acye), "1900-5000");

    // The last year shown is current; its last place of work and that one's last workload.
    EXPECT_EQ(S(A(window->EditedYear(), "id")), "901");
    EXPECT_EQ(S(A(window->EditedPlace(), "id")), "903");
    EXPECT_EQ(S(A(window->EditedWorkload(), "id")), "903");
    EXPECT_EQ(S(window->edtacyear->text()), "2022-2023");
    EXPECT_FALSE(window->chbxretstazh->isChecked());
    EXPECT_TRUE(window->chbxretage->isChecked());
    EXPECT_EQ(S(window->edtexped->text()), "10");
    EXPECT_TRUE(window->edtexped->isEnabled());
    EXPECT_EQ(S(window->edtei->text()), "Школа А");
    EXPECT_EQ(S(window->edtexei->text()), "5");
    EXPECT_EQ(S(window->cmbxdl->currentText()), "завуч");
    EXPECT_EQ(S(window->edtexdl->text()), "4");
    EXPECT_EQ(S(window->edtst->text()), "0,5");
    EXPECT_EQ(S(window->cmbxqc->currentText()), "первая");
    EXPECT_EQ(S(window->edtprdm->text()), "Физика");
    EXPECT_EQ(S(window->edthours->text()), "2");
    // The words of the school's type: its groups are classes, with letters.
    EXPECT_EQ(S(window->lgroup->text()), "Класс*");
    EXPECT_EQ(S(window->edtgroup->text()), "8");
    EXPECT_EQ(S(window->edtgroup->displayText().trimmed()), "8"); // no marks in the empty places
    EXPECT_EQ(S(window->lwsadd->text()), "Литера");
    EXPECT_EQ(S(window->edtaddgroup->text()), "доп");
    EXPECT_EQ(window->lbxbks->count(), 0);
    // Filling the page is no edit.
    EXPECT_FALSE(window->Model()->IsModified());
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join(u'|'));
}

TEST_F(CardPlaces, AChosenEntryChoosesTheNodesToEdit)
{
    Open(u"900"_s);
    auto window = Window();
    const struct {
        const char *what;
        std::initializer_list<int> path;
        const char *year, *place, *workload; // ids; "" none
        const char *books;
    } cases[] = {
        {"a year: its last place, which has no workload", {0}, "900", "901", "", ""},
        {"a place of work: its last workload", {0, 0}, "900", "900", "901", ""},
        {"its position entry: the same", {0, 0, 0}, "900", "900", "901", ""},
        {"a workload: its place and year", {0, 0, 0, 0}, "900", "900", "900", "Алгебра"},
        {"the other year", {1}, "901", "903", "903", ""},
        {"a workload with two textbooks", {1, 0, 0, 0}, "901", "902", "902", "Алгебра|Физика"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Choose(*window, c.path);
        EXPECT_EQ(S(A(window->EditedYear(), "id")), c.year);
        EXPECT_EQ(S(A(window->EditedPlace(), "id")), c.place);
        EXPECT_EQ(S(A(window->EditedWorkload(), "id")), c.workload);
        EXPECT_EQ(window->pedtng->isVisibleTo(window->tshws), *c.workload != 0);
        QStringList books;
        for (const QString &line : Lines(window->lbxbks))
            books << line.section(u';', 0, 0);
        EXPECT_EQ(S(books), c.books);
    }
    EXPECT_FALSE(window->Model()->IsModified());
}

TEST_F(CardPlaces, ThePeriodFilterShowsTheYearsWithinIt)
{
    Open(u"900"_s);
    auto window = Window();
    const struct {
        const char *filter;
        const char *years; // top entries; "" none
        const char *bounds;
        bool refused;
    } cases[] = {
        {"", "2021-2022 учебный год|2022-2023 учебный год", "1900-5000", false},
        {"2021-2022", "2021-2022 учебный год", "2021-2022", false},
        {"2022-2023", "2022-2023 учебный год", "2022-2023", false},
        {"2021 - 2023", "2021-2022 учебный год|2022-2023 учебный год", "2021-2023", false},
        {"2023-2030", "", "2023-2030", false},
        {"2009", "", "-", true},
        {"2009-2010-2011", "", "-", true},
        {"учебный год", "", "-", true},
        {"99999999999-1", "", "-", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter);
        boxes.clear();
        window->edtfya->setText(U(c.filter));
        QTest::keyClick(window->edtfya, Qt::Key_Return);
        QStringList years;
        for (int i = 0; i < window->tvxmlws->topLevelItemCount(); ++i)
            years << window->tvxmlws->topLevelItem(i)->text(0);
        EXPECT_EQ(S(years), c.years);
        EXPECT_EQ(S(window->lf.acyb + u'-' + window->lf.acye), c.bounds);
        EXPECT_EQ(boxes.errors(), c.refused ? QStringList{Tfvteach::kBadYears} : QStringList());
        // The editors take typing only while a year is shown: typed, it would reach no record.
        EXPECT_EQ(window->pedtws->isEnabled(), *c.years != 0);
        EXPECT_EQ(window->pedtng->isEnabled(), *c.years != 0);
    }
    // With no year shown nothing is edited; the years of service show as none ("-1").
    EXPECT_FALSE(window->EditedYear());
    EXPECT_FALSE(window->pedtng->isVisibleTo(window->tshws));
    window->edtfya->setText(u"2023-2030"_s);
    window->AReloadTabWs->trigger();
    EXPECT_EQ(window->tvxmlws->topLevelItemCount(), 0);
    EXPECT_EQ(S(window->edtexped->text()), "-1");
    EXPECT_FALSE(window->edtexped->isEnabled());

    // The spinner steps the period without rebuilding; the clear button shows every year.
    window->edtfya->setText(u"2021-2023"_s);
    window->AReloadTabWs->trigger();
    window->findChild<QToolButton *>(u"udyear_up"_s)->click();
    EXPECT_EQ(S(window->edtfya->text()), "2022-2023");
    EXPECT_EQ(window->tvxmlws->topLevelItemCount(), 2);
    window->findChild<QToolButton *>(u"udyear_down"_s)->click();
    window->findChild<QToolButton *>(u"udyear_down"_s)->click();
    EXPECT_EQ(S(window->edtfya->text()), "2020-2021");
    window->AClearWs->trigger();
    EXPECT_EQ(S(window->edtfya->text()), "");
    EXPECT_EQ(window->tvxmlws->topLevelItemCount(), 2);

    // The period typed and its bounds are kept for the next window.
    window->edtfya->setText(u"2022-2023"_s);
    window->AReloadTabWs->trigger();
    Close(window);
    const IniFile settings(env->SettingsFile());
    EXPECT_EQ(S(settings.readString(Tfvteach::kPositions, u"fvteach_edtfya_text"_s)), "2022-2023");
    EXPECT_EQ(S(settings.readString(Tfvteach::kPositions, u"fvteach_lf.acyb_text"_s)), "2022");
    auto again = std::make_unique<Tfvteach>(db.get(), list.get(), u"id"_s, 1, false);
    again->OpenCard();
    EXPECT_EQ(S(again->edtfya->text()), "2022-2023");
    EXPECT_EQ(S(TreeText(again->tvxmlws).section(u'\n', 0, 0)), "2022-2023 учебный год");
}

// A new year outside the period stays in the tree after the save refused it: its values are
// the user's, to be put right where the refusal points.
TEST_F(CardPlaces, ANewYearTheSaveRefusedStaysShownWhateverThePeriod)
{
    Open(u"900"_s);
    auto window = Window();
    window->edtfya->setText(u"1990-1991"_s);
    QTest::keyClick(window->edtfya, Qt::Key_Return);
    EXPECT_EQ(window->tvxmlws->topLevelItemCount(), 0);
    window->AAddxmlws->trigger();
    window->tvxmlwsContextPopup();
    window->AAddxmlwschild->trigger();
    const QString year = window->Model()->GetAcyear(window->EditedYear());
    boxes.clear();
    EXPECT_FALSE(window->AUpdateExecute());
    EXPECT_EQ(boxes.errors(), QStringList{Tedttch::kNoInstitution.arg(year)});
    ASSERT_EQ(window->tvxmlws->topLevelItemCount(), 1);
    EXPECT_EQ(S(window->tvxmlws->topLevelItem(0)->text(0)), S(year + u" учебный год"_s));
    // Its editors write into it.
    ASSERT_TRUE(window->EditedPlace());
    ASSERT_TRUE(PickInList([&] { window->ASelidEiExecute(); }, {u"9001"_s}));
    EXPECT_EQ(S(A(window->EditedPlace(), "scoollid")), "9001");
    EXPECT_EQ(S(A(window->EditedYear(), "acyear")), S(year));
}

// A rate typed into a new place is the user's, whatever other places of the card hold: equal to
// the one the stored places 901 and 903 hold, it is still compared with the stored place like it.
TEST_F(CardPlaces, ARateTypedIntoANewPlaceIsComparedEvenWhenAnotherPlaceHoldsIt)
{
    Open(u"900"_s);
    auto window = Window();
    window->tvxmlws->setCurrentItem(window->tvxmlws->topLevelItem(1));
    window->tvxmlwsContextPopup();
    ASSERT_EQ(S(window->AAddxmlwschild->text()), "Добавить место работы");
    window->AAddxmlwschild->trigger();
    ASSERT_TRUE(PickInList([&] { window->ASelidEiExecute(); }, {u"9001"_s}));
    window->cmbxdl->setCurrentIndex(window->cmbxdl->findText(u"учитель"_s));
    emit window->cmbxdl->activated(window->cmbxdl->currentIndex());
    window->cmbxqc->setCurrentIndex(window->cmbxqc->findText(u"первая"_s));
    emit window->cmbxqc->activated(window->cmbxqc->currentIndex());
    window->edtst->selectAll();
    window->edtst->del();
    TypeKeys(window->edtst, u"0,5"_s);
    boxes.clear();
    EXPECT_FALSE(window->AUpdateExecute());
    EXPECT_EQ(S(boxes.errors()), S(Tedttch::kRecordTwice.arg(u"место работы, учебный год 2022-2023"_s,
                                                             u"— Ставка: в базе данных «1,5», в карточке «0,5»"_s)));
    EXPECT_EQ(S(scalar(u"select stavka::text from workspaces where id=902"_s)), "1.50");
}

TEST_F(CardPlaces, TheWorkloadsCaptionsAreTheWordsOfTheInstitutionsType)
{
    Open(u"900"_s);
    const struct {
        const char *groupname, *addname; // of the school's type; NULL: none
        const char *namegroup, *addinf;  // of workload 903
        const char *groupCaption, *group, *additionCaption, *addition;
    } cases[] = {
        {"Класс", "Литера", "8в", "доп", "Класс*", "8", "Литера", "доп"},
        {"класс", "литера", "5 класс", "б литера", "Класс*", "5", "Литера", "б"},
        {"курс", "группа", "2 курс", "ПО-21", "Курс*", "2", "Группа", "ПО-21"},
        {nullptr, nullptr, "3", "а", "КлассКурсГруппа*", "3", "Дополнительно", "а"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.groupCaption);
        const auto text = [](const char *t) { return t ? TdmbADO::SqlText(U(t)).Sql() : u"NULL"_s; };
        testdb::exec(dbName, u"update typesedinsts set groupname=%1, addname=%2 where id=901;"
                             "update nagruzka set namegroup=%3, addinf=%4 where id=903;"_s
                                 .arg(text(c.groupname), text(c.addname), text(c.namegroup), text(c.addinf)));
        auto window = Window();
        EXPECT_EQ(S(A(window->EditedWorkload(), "id")), "903");
        EXPECT_EQ(S(window->lgroup->text()), c.groupCaption);
        EXPECT_EQ(S(window->edtgroup->text()), c.group);
        EXPECT_EQ(S(window->lwsadd->text()), c.additionCaption);
        EXPECT_EQ(S(window->edtaddgroup->text()), c.addition);
        EXPECT_FALSE(window->Model()->IsModified());
    }
    testdb::exec(dbName, u"update typesedinsts set groupname='Класс', addname='Литера' where id=901;"_s);
}

TEST_F(CardPlaces, MasksTakeWhatTheFieldsHoldAndTheYearSpinnerStepsAnyFourDigitYear)
{
    Open(u"900"_s);
    auto window = Window();
    Choose(*window, {1, 0, 0, 0});
    // Typed by the user: what the mask lets in reaches the working copy.
    const struct {
        QLineEdit *edit;
        const char *typed;
        const char *shown;
        pugi::xml_node node;
        const char *attribute;
    } typing[] = {
        {window->edtexped, "123", "12", window->EditedYear(), "exped"},
        {window->edtexped, "7", "7", window->EditedYear(), "exped"},
        {window->edtexped, "ab", "", window->EditedYear(), "exped"},
        {window->edtexei, "15", "15", window->EditedPlace(), "exedinst"},
        {window->edtexdl, "3x", "3", window->EditedPlace(), "exdolzhn"},
        {window->edtgroup, "5б", "5", window->EditedWorkload(), "namegroup"},
        {window->edtgroup, "1011", "101", window->EditedWorkload(), "namegroup"},
        {window->edtst, "0,75", "0,75", window->EditedPlace(), "stavka"},
        {window->edthours, "34,5", "34,5", window->EditedWorkload(), "hours"},
    };
    for (const auto &c : typing) {
        SCOPED_TRACE(c.typed);
        c.edit->selectAll();
        c.edit->del();
        TypeKeys(c.edit, U(c.typed));
        EXPECT_EQ(S(c.edit->text()), c.shown);
        EXPECT_EQ(S(A(c.node, c.attribute)), c.shown);
    }
    EXPECT_TRUE(window->Model()->IsModified());

    // The spinner beside the year: the next or the previous academic year, four digits; an
    // empty one steps from the year before the current one.
    const TFixedToday today(QDate(2026, 12, 16));
    const struct {
        const char *start;
        bool up;
        const char *result;
    } steps[] = {
        {"2010-2011", true, "2011-2012"}, {"2010-2011", false, "2009-2010"}, {"", true, "2026-2027"},
        {"", false, "2024-2025"},         {"2000-2001", false, "1999-2000"}, {"1999-2000", true, "2000-2001"},
        {"1000-1001", false, "1000-1001"}, {"9998-9999", true, "9998-9999"},
    };
    for (const auto &c : steps) {
        SCOPED_TRACE(std::string(c.start) + (c.up ? " up" : " down"));
        window->edtacyear->setText(U(c.start));
        window->findChild<QToolButton *>(c.up ? u"UpDown1_up"_s : u"UpDown1_down"_s)->click();
        EXPECT_EQ(S(window->edtacyear->text()), c.result);
        EXPECT_EQ(S(window->Model()->GetAcyear(window->EditedYear())), c.result);
    }
}

TEST_F(CardPlaces, EntriesAreAddedAsChildrenAndTheNewPlaceWaitsForItsInstitution)
{
    Open(u"901"_s);
    auto window = Window();
    EXPECT_EQ(window->tvxmlws->topLevelItemCount(), 0);
    window->tvxmlwsContextPopup();
    EXPECT_EQ(S(window->AAddxmlwschild->text()), "Добавить новый учебный год");

    // A new year at the top; then a place of work below it and a workload below that.
    window->AAddxmlws->trigger();
    ASSERT_EQ(window->tvxmlws->topLevelItemCount(), 1);
    const QString year = window->Model()->GetAcyear(window->EditedYear());
    EXPECT_EQ(S(window->tvxmlws->topLevelItem(0)->text(0)), S(year + u" учебный год"_s));
    EXPECT_EQ(window->CurrentWsEntry(), window->tvxmlws->topLevelItem(0));
    window->tvxmlwsContextPopup();
    EXPECT_EQ(S(window->AAddxmlwschild->text()), "Добавить место работы");
    window->AAddxmlwschild->trigger();
    // A fresh place names no position yet ("-1") and shows the rate it is made with.
    EXPECT_EQ(S(window->CurrentWsEntry()->text(0)), ", ставка: -5");
    EXPECT_EQ(S(window->edtst->text()), "-5");
    EXPECT_EQ(S(A(window->EditedPlace(), "scoollid")), "-1");
    // No institution yet: the year cannot be changed.
    EXPECT_TRUE(window->Panel23->isVisibleTo(window->tshws));
    EXPECT_EQ(S(window->edtei->text()), "");
    EXPECT_FALSE(window->edtexped->isEnabled());
    window->tvxmlwsContextPopup();
    EXPECT_EQ(S(window->AAddxmlwschild->text()), "Добавить нагрузку");
    window->AAddxmlwschild->trigger();
    EXPECT_EQ(S(window->CurrentWsEntry()->text(0)), "Новая запись");
    EXPECT_EQ(S(A(window->EditedWorkload(), "operation")), "insert");
    window->tvxmlwsContextPopup();
    EXPECT_FALSE(window->AAddxmlwschild->isEnabled());
    EXPECT_EQ(S(TreeText(window->tvxmlws)), S(year + u" учебный год\n  , ставка: -5\n    Новая запись"_s));
    EXPECT_TRUE(window->Model()->IsModified());
    // Each addition is in the working copy's file.
    QFile copy(window->Model()->WorkingCopyPath());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll().count("<ng "), 1);

    // Rebuilt, the new place stays, shown without an institution.
    window->AReloadTabWs->trigger();
    EXPECT_EQ(S(TreeText(window->tvxmlws)),
              S(year + u" учебный год\n  \n    , ставка: -5\n      , , ч/г: 0"_s));
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join(u'|'));

    // The save refuses it, and nothing is stored.
    EXPECT_FALSE(window->AUpdateExecute());
    EXPECT_EQ(boxes.errors(), QStringList{Tedttch::kNoInstitution.arg(year)});
    EXPECT_EQ(count(u"tacyear where idteacher=901"_s), 0);
    EXPECT_TRUE(window->Model()->IsModified());
    EXPECT_EQ(window->tvxmlws->topLevelItemCount(), 1);
}

TEST_F(CardPlaces, CopiesAreRebuiltAtOnceAndDeletionsMarkTheCardChanged)
{
    Open(u"900"_s);
    auto window = Window();
    // A year copied is the next one, with its places of work.
    Choose(*window, {1});
    window->AAddxmlwscopy->trigger();
    EXPECT_EQ(window->tvxmlws->topLevelItemCount(), 3);
    EXPECT_EQ(S(TreeText(window->tvxmlws).section(u'\n', 14)),
              "2023-2024 учебный год\n  Школа А\n    учитель, ставка: 1,5\n      Математика, 6а, ч/г: 18\n"
              "  Школа А\n    завуч, ставка: 0,5\n      Физика, 8в, ч/г: 2");
    EXPECT_EQ(S(window->edtexped->text()), "11");

    // A workload copied lies beside it.
    window->AClearWs->trigger();
    Choose(*window, {0, 0, 0, 1});
    window->AAddxmlwscopy->trigger();
    EXPECT_EQ(S(TreeText(window->tvxmlws).section(u'\n', 0, 5)),
              "2021-2022 учебный год\n  Школа А\n    учитель, ставка: 1\n      Математика, 5а, ч/г: 18\n"
              "      Физика, 7б, ч/г: 4\n      Физика, 7б, ч/г: 4");

    // Deleting a place of work: gone from the tree, marked in the copy, the card changed.
    window->Model()->SetModified(false);
    Choose(*window, {1, 1});
    const pugi::xml_node place = window->EditedPlace();
    EXPECT_EQ(S(A(place, "id")), "903");
    window->ADelxmlws->trigger();
    EXPECT_EQ(S(A(place, "operation")), "delete");
    EXPECT_TRUE(window->Model()->IsModified());
    EXPECT_EQ(S(TreeText(window->tvxmlws).section(u'\n', 8, 11)),
              "2022-2023 учебный год\n  Школа А\n    учитель, ставка: 1,5\n      Математика, 6а, ч/г: 18");
    // A year whose last place went is edited at the place before it.
    Choose(*window, {1});
    EXPECT_EQ(S(A(window->EditedPlace(), "id")), "902");

    // The deletion is saved; the place's workload goes with it.
    ASSERT_TRUE(window->AUpdateExecute()) << S(boxes.errors().join(u'|'));
    EXPECT_EQ(count(u"workspaces where id=903"_s), 0);
    EXPECT_EQ(count(u"nagruzka where id=903"_s), 0);
    EXPECT_EQ(count(u"workspaces where id=902"_s), 1);
}

TEST_F(CardPlaces, APlaceOfWorkAtAnInstitutionTheLoginMayNotSeeIsLeftAsStored)
{
    testdb::exec(dbName, u"insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst, exdolzhn,"
                         " stavka) values (904, 900, 9101, 901, 901, 1, 1, 1);"
                         "insert into nagruzka (id, workspaceid, predmetid, namegroup, hours) values (904, 904, 901, '9', 3);"_s);
    Open(u"900"_s, logins->login(u"a"_s), logins->password());
    auto window = Window();
    // Not shown, and not in the working copy, so the save cannot touch it.
    EXPECT_EQ(S(TreeText(window->tvxmlws)), kTree900);
    const pugi::xml_node year900 = window->Model()->WorkerNode().find_child_by_attribute("acyear", "id", "900");
    EXPECT_FALSE(year900.find_child_by_attribute("ws", "id", "904"));

    // A place whose institution cannot be read at all stays in the copy.
    pugi::xml_node place900 = year900.find_child_by_attribute("ws", "id", "900");
    window->Model()->SetScoollid(place900, u"9001x"_s);
    boxes.clear();
    window->AReloadTabWs->trigger();
    EXPECT_FALSE(boxes.errors().isEmpty());
    EXPECT_TRUE(year900.find_child_by_attribute("ws", "id", "900"));
    window->Model()->SetScoollid(place900, u"9001"_s);
    boxes.clear();
    window->AReloadTabWs->trigger();

    // An edit saved as that login leaves the other district's place as it was.
    Choose(*window, {0, 0});
    window->edtexei->selectAll();
    window->edtexei->del();
    TypeKeys(window->edtexei, u"48"_s);
    ASSERT_TRUE(window->AUpdateExecute()) << S(boxes.errors().join(u'|'));
    EXPECT_EQ(S(scalar(u"select exedinst from workspaces where id=900"_s)), "48");
    EXPECT_EQ(S(scalar(u"select concat_ws('|', scoollid, stavka) from workspaces where id=904"_s)), "9101|1.00");
    EXPECT_EQ(count(u"nagruzka where workspaceid=904"_s), 1);
}

TEST_F(CardPlaces, PickersAnswerThroughTheListWindow)
{
    Open(u"901"_s);
    auto window = Window();
    window->AAddxmlws->trigger();
    window->AAddxmlwschild->trigger();
    // Closed without a choice: nothing picked.
    ASSERT_TRUE(CancelList([&] { window->ASelidEiExecute(); }));
    EXPECT_EQ(S(A(window->EditedPlace(), "scoollid")), "-1");
    EXPECT_EQ(S(window->edtei->text()), "");
    // The institution picked is stored as its id; the year may be edited now.
    ASSERT_TRUE(PickInList([&] { window->ASelidEiExecute(); }, {u"9001"_s}));
    EXPECT_EQ(S(window->edtei->text()), "Школа А");
    EXPECT_EQ(S(A(window->EditedPlace(), "scoollid")), "9001");
    EXPECT_TRUE(window->edtexped->isEnabled());

    // Textbooks of a new workload need its class and its subject first.
    window->AAddxmlwschild->trigger();
    boxes.clear();
    window->AAddbkExecute();
    window->edtgroup->setText(u"7"_s);
    window->AAddbkExecute();
    EXPECT_EQ(boxes.infos(), (QStringList{Tfvteach::kFillField + u"Класс*"_s, Tfvteach::kFillField + u"  Предмет*"_s}));
    EXPECT_EQ(window->lbxbks->count(), 0);

    // The subject, from the subjects with textbooks in use.
    ASSERT_TRUE(PickInList([&] { window->ASelprdmExecute(); }, {u"902"_s}));
    EXPECT_EQ(S(window->edtprdm->text()), "Физика");
    EXPECT_EQ(S(A(window->EditedWorkload(), "predmetid")), "902");

    // Positions and categories are chosen by name and stored by id.
    window->cmbxdl->setCurrentIndex(window->cmbxdl->findText(u"завуч"_s));
    emit window->cmbxdl->activated(window->cmbxdl->currentIndex());
    window->cmbxqc->setCurrentIndex(window->cmbxqc->findText(u"первая"_s));
    emit window->cmbxqc->activated(window->cmbxqc->currentIndex());
    EXPECT_EQ(S(A(window->EditedPlace(), "dolzhnostid")), "902");
    EXPECT_EQ(S(A(window->EditedPlace(), "cvalcategid")), "901");
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join(u'|'));
    Close(window);
}

// A name is turned into the id of the first row of that name; a name no row carries any more
// leaves the place without a position, which its save then names.
TEST_F(CardPlaces, APositionChosenTakesTheIdOfItsNameOrNone)
{
    testdb::exec(dbName, u"insert into dolzhnosts (id, dolzhnost) values (903, 'завуч'), (904, 'вожатый');"_s);
    Open(u"900"_s);
    auto window = Window();
    Choose(*window, {0, 0});
    const pugi::xml_node place = window->EditedPlace();
    const auto choose = [&](const QString &name) {
        window->cmbxdl->setCurrentIndex(window->cmbxdl->findText(name));
        emit window->cmbxdl->activated(window->cmbxdl->currentIndex());
    };
    choose(u"завуч"_s);
    const QString first = A(place, "dolzhnostid");
    EXPECT_TRUE(first == u"902"_s || first == u"903"_s) << S(first);
    EXPECT_TRUE(window->Model()->IsModified());

    testdb::exec(dbName, u"delete from dolzhnosts where id=904;"_s);
    choose(u"вожатый"_s);
    EXPECT_EQ(S(A(place, "dolzhnostid")), "");
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join(u'|'));
    boxes.clear();
    window->btnUpdate->click();
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].contains(u"Пустое значение ид. должности"_s)) << S(boxes.errors()[0]);
    EXPECT_EQ(S(scalar(u"select dolzhnostid from workspaces where id=900"_s)), "901");
    boxes.clear();
    Close(window);
    testdb::exec(dbName, u"delete from dolzhnosts where id=903;"_s);
}

TEST_F(CardPlaces, TextbooksOfTheClassAndSubjectReplaceTheWorkloadsSet)
{
    Open(u"900"_s);
    auto window = Window();
    Choose(*window, {0, 0, 0, 0});
    EXPECT_EQ(S(Lines(window->lbxbks).join(u'|').section(u';', 0, 0)), "Алгебра");
    // Class 5, mathematics: the list offers the two textbooks of class 5 and no other.
    bool offered = false;
    ASSERT_TRUE(testdb::ActOnModalList([&] { window->AAddbkExecute(); },
                                       [&](QWidget &, Tfrvtbl &frame) {
                                           QStringList ids;
                                           for (int row = 0; row < frame.qtbl->rowCount(); ++row)
                                               ids << frame.qtbl->text(row, frame.qtbl->fieldIndex(u"id"_s));
                                           offered = ids == QStringList{u"901"_s, u"904"_s}
                                                     || ids == QStringList{u"904"_s, u"901"_s};
                                           EXPECT_TRUE(offered) << S(ids.join(u','));
                                           frame.grid->SelectRows({0, 1});
                                           frame.AAddSelListExecute();
                                           frame.ASelect->trigger();
                                       }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->lbxbks->count(), 2);
    const pugi::xml_node workload = window->EditedWorkload();
    QStringList links;
    for (pugi::xml_node link : workload.children("cnfngbk"))
        links << A(link, "id") + u':' + A(link, "bookid") + u':' + A(link, "operation");
    EXPECT_EQ(S(links), "900:901:delete|:901:insert|:904:insert");
    // Saved: the stored link stays, the new one is added.
    ASSERT_TRUE(window->AUpdateExecute()) << S(boxes.errors().join(u'|'));
    EXPECT_EQ(S(column(u"select bookid from confngrbks where ngrid=900 order by bookid"_s).join(u',')), "901,904");
    EXPECT_EQ(S(scalar(u"select id from confngrbks where ngrid=900 and bookid=901"_s)), "900");
}

TEST_F(CardPlaces, ALineDeletedAmongEqualOnesRemovesItsOwnRecord)
{
    // One speciality linked twice beside another, one textbook linked twice.
    testdb::exec(dbName, u"insert into teacherspecialnosts (id, teacherid, specialnostid) values (901, 900, 902), (902, 900, 902);"
                         "insert into confngrbks (id, ngrid, bookid) values (903, 902, 901);"_s);
    Open(u"900"_s);
    auto window = Window();
    EXPECT_EQ(S(Lines(window->lbxspec)), "учитель математики|учитель физики|учитель физики");
    window->lbxspec->setCurrentRow(1);
    window->ADelSpec->trigger();
    EXPECT_EQ(S(Lines(window->lbxspec)), "учитель математики|учитель физики");
    QStringList marks;
    for (pugi::xml_node n : window->Model()->WorkerNode().children("tspec"))
        marks << A(n, "id") + u':' + A(n, "operation");
    EXPECT_EQ(S(marks), "900:NULL|901:delete|902:NULL");

    // Nothing selected: the last line goes, the equal one before it stays.
    Choose(*window, {1, 0, 0, 0});
    EXPECT_EQ(S(Lines(window->lbxbks).join(u'|').replace(u"; "_s, u";"_s).section(u';', 0, 0)), "Алгебра");
    ASSERT_EQ(window->lbxbks->count(), 3);
    window->lbxbks->clearSelection();
    window->lbxbks->setCurrentRow(-1);
    window->ADelbk->trigger();
    EXPECT_EQ(window->lbxbks->count(), 2);
    QStringList links;
    for (pugi::xml_node n : window->EditedWorkload().children("cnfngbk"))
        links << A(n, "id") + u':' + A(n, "operation");
    EXPECT_EQ(S(links), "901:NULL|902:NULL|903:delete");
    EXPECT_TRUE(window->Model()->IsModified());

    ASSERT_TRUE(window->AUpdateExecute()) << S(boxes.errors().join(u'|'));
    EXPECT_EQ(S(column(u"select id from teacherspecialnosts where teacherid=900 order by id"_s).join(u',')), "900,902");
    EXPECT_EQ(S(column(u"select id from confngrbks where ngrid=902 order by id"_s).join(u',')), "901,902");
}

TEST_F(CardPlaces, AfterASaveThatFailedEachLineStillStandsForARecord)
{
    Open(u"900"_s);
    auto window = Window();
    // The worker's speciality picked again: the stored one and a new equal one, which the save
    // merges; the save then fails on a service length that is no number.
    ASSERT_TRUE(PickInList([&] { window->AAddSpec->trigger(); }, {}));
    EXPECT_EQ(S(Lines(window->lbxspec)), "учитель математики");
    Choose(*window, {0, 0});
    const pugi::xml_node place = window->EditedPlace();
    window->Model()->SetExedinst(place, u"много"_s);
    EXPECT_FALSE(window->AUpdateExecute());
    EXPECT_FALSE(boxes.errors().isEmpty());

    // Its line now stands for the stored record: deleting it deletes that one.
    EXPECT_EQ(S(Lines(window->lbxspec)), "учитель математики");
    window->ADelSpec->trigger();
    window->Model()->SetExedinst(place, u"4"_s);
    boxes.clear();
    ASSERT_TRUE(window->AUpdateExecute()) << S(boxes.errors().join(u'|'));
    EXPECT_EQ(count(u"teacherspecialnosts where teacherid=900"_s), 0);
}

TEST_F(CardPlaces, SpecialitiesPickedReplaceTheWorkersSet)
{
    Open(u"900"_s);
    auto window = Window();
    // The list starts with the worker's specialities; one more is added to them.
    ASSERT_TRUE(PickInList([&] { window->AAddSpec->trigger(); }, {u"903"_s}));
    EXPECT_EQ(S(Lines(window->lbxspec)), "учитель математики|учитель физики");
    QStringList nodes;
    for (pugi::xml_node n : window->Model()->WorkerNode().children("tspec"))
        nodes << A(n, "id") + u':' + A(n, "specialnostid") + u':' + A(n, "operation");
    EXPECT_EQ(S(nodes), "900:901:delete|:901:insert|:903:insert");
    ASSERT_TRUE(window->AUpdateExecute()) << S(boxes.errors().join(u'|'));
    EXPECT_EQ(S(column(u"select specialnostid from teacherspecialnosts where teacherid=900 order by specialnostid"_s).join(u',')),
              "901,903");
    EXPECT_EQ(S(scalar(u"select id from teacherspecialnosts where teacherid=900 and specialnostid=901"_s)), "900");
}

TEST_F(CardPlaces, YearsOfServiceShowAndTakeTheirFraction)
{
    testdb::exec(dbName, u"update tacyear set exped=0.5 where id=901; update workspaces set exedinst=2.25, exdolzhn=10.5 "
                         "where idtacyear=901;"_s);
    Open(u"900"_s);
    auto window = Window();
    Choose(*window, {1, 0});
    const QString place = A(window->EditedPlace(), "id");
    EXPECT_EQ(S(window->edtexped->text()), "0,5");
    EXPECT_EQ(S(window->edtexei->text()), "2,25");
    EXPECT_EQ(S(window->edtexdl->text()), "10,5");
    // Typed: two whole digits and a fraction of two, either decimal mark; no minus.
    const struct {
        QLineEdit *edit;
        const char *typed;
        const char *shown;
    } typing[] = {
        {window->edtexped, "1,5", "1,5"}, {window->edtexei, "-3", "3"}, {window->edtexdl, "2.755", "2.75"},
        {window->edtexdl, "12,5", "12,5"},
    };
    for (const auto &c : typing) {
        SCOPED_TRACE(c.typed);
        c.edit->selectAll();
        c.edit->del();
        TypeKeys(c.edit, U(c.typed));
        EXPECT_EQ(S(c.edit->text()), c.shown);
    }
    ASSERT_TRUE(window->AUpdateExecute()) << S(boxes.errors().join(u'|'));
    EXPECT_EQ(S(scalar(u"select exped||' '||(select exedinst||' '||exdolzhn from workspaces where id="_s + place
                       + u") from tacyear where id=901"_s)),
              "1.50 3.00 12.50");
}

TEST_F(CardPlaces, APickLeftEmptyChangesNeitherSet)
{
    Open(u"900"_s);
    auto window = Window();
    // The pick list emptied in the list window, which is then closed.
    const auto emptied = [](QWidget &window, Tfrvtbl &frame) {
        frame.JvXPButton3->click();
        window.close();
    };
    ASSERT_TRUE(testdb::ActOnModalList([&] { window->AAddSpec->trigger(); }, emptied));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(S(Lines(window->lbxspec)), "учитель математики");
    EXPECT_EQ(S(A(window->Model()->WorkerNode().child("tspec"), "operation")), "NULL");

    Choose(*window, {0, 0, 0, 0});
    ASSERT_TRUE(testdb::ActOnModalList([&] { window->AAddbkExecute(); }, emptied));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->lbxbks->count(), 1);
    EXPECT_EQ(S(A(window->EditedWorkload().child("cnfngbk"), "operation")), "NULL");
    EXPECT_FALSE(window->Model()->IsModified());
    // Each line still stands for its record: deleting it deletes that one.
    window->ADelSpec->trigger();
    ASSERT_TRUE(window->AUpdateExecute()) << S(boxes.errors().join(u'|'));
    EXPECT_EQ(count(u"teacherspecialnosts where teacherid=900"_s), 0);
    EXPECT_EQ(count(u"confngrbks where ngrid=900"_s), 1);
}

TEST_F(CardPlaces, ValuesTypedThatBreakTheRulesAreRefusedAndKeptAsTyped)
{
    Open(u"900"_s);
    const QString next = QString::number(QDate::currentDate().year() + 1);
    const struct {
        const char *what;
        std::function<QWidget *(Tfvteach &)> edit; // typed into, its entry chosen first
        std::initializer_list<int> entry;
        const char *typed;
        QString refusal;
        QString stored; // the value in the database afterwards: the one stored before
        QString select;
    } cases[] = {
        {"negative hours", [](Tfvteach &w) { return w.edthours; }, {1, 0, 0, 0}, "-5",
         TCardRules::kNegative.arg(u"-5"_s, TCardRules::kHoursCaption, u"2022-2023"_s), u"18"_s,
         u"select hours from nagruzka where id=902"_s},
        {"a negative rate", [](Tfvteach &w) { return w.edtst; }, {1, 0, 0}, "-2",
         TCardRules::kNegative.arg(u"-2"_s, TCardRules::kRateCaption, u"2022-2023"_s), u"1,5"_s,
         u"select stavka from workspaces where id=902"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto window = Window();
        Choose(*window, c.entry);
        ASSERT_EQ(S(A(window->EditedPlace(), "id")), "902");
        auto *edit = qobject_cast<QLineEdit *>(c.edit(*window));
        edit->selectAll();
        edit->del();
        TypeKeys(edit, U(c.typed));
        boxes.clear();
        window->btnUpdate->click();
        EXPECT_EQ(S(boxes.errors()), S(c.refusal + TCardRules::kNotSaved));
        EXPECT_EQ(S(edit->text()), c.typed);
        EXPECT_TRUE(window->Model()->IsModified());
        EXPECT_EQ(S(scalar(c.select)), S(c.stored));
        Close(window);
    }
    // A birth date typed in the year 3000; an award year of five digits.
    auto window = Window();
    window->show();
    window->edtdtborn->setFocus();
    window->edtdtborn->selectAll();
    TypeKeys(window->edtdtborn, u"02.03.3000"_s);
    ASSERT_EQ(window->edtdtborn->date(), QDate(3000, 3, 2));
    boxes.clear();
    window->btnUpdate->click();
    EXPECT_EQ(S(boxes.errors()), S(TCardRules::kBornInFuture.arg(u"02.03.3000"_s) + TCardRules::kNotSaved));
    EXPECT_EQ(S(scalar(u"select dtb from teachers where id=900"_s)), "02.03.1980");
    EXPECT_EQ(window->edtdtborn->date(), QDate(3000, 3, 2));
    Close(window);

    window = Window();
    // The award of 2019 chosen in its tree, as the user clicks it.
    QTreeWidget *awards = window->pgaw->tree;
    for (QTreeWidgetItem *entry : awards->findItems(QString(), Qt::MatchContains | Qt::MatchRecursive))
        if (A(window->pgaw->EntryNode(entry), "id") == u"900"_s)
            awards->setCurrentItem(entry);
    QLineEdit *year = window->pgaw->edtyaw_;
    ASSERT_EQ(S(year->text()), "2019");
    year->selectAll();
    year->del();
    TypeKeys(year, u"12345"_s);
    boxes.clear();
    window->btnUpdate->click();
    EXPECT_EQ(S(boxes.errors()), S(TCardRules::kAwardYear.arg(u"12345"_s, next) + TCardRules::kNotSaved));
    // Its year now lies outside every period the tree lists: the editors show it all the same.
    EXPECT_EQ(S(year->text()), "12345");
    EXPECT_EQ(S(scalar(u"select yearaw from teacherawards where id=900"_s)), "2019");
    Close(window);
}

} // namespace

namespace {

// A person district B employs this academic year, found by district A through a new card: its
// login types his name and birth date, adds the year and its place as the user does, and saves.
// A's place goes under B's year; B still changes its year and its place; A does not rename him.
TEST_F(CardPlaces, AnotherDistrictsWorkerFoundThroughANewCardGetsAPlaceUnderHisYear)
{
    testdb::exec(dbName, u"insert into teachers (id, surname, name, fname, sex, dtb, educationid, creator) values"
                         " (960, 'Найденова', 'Ольга', 'Петровна', 'жен.', '1985-05-05', 901, '%1');"
                         "insert into tacyear (id, idteacher, acyear, acyb, acye, exped, retstazh, retage) select 960, 960,"
                         " stavrel_current_acyb() || '-' || (stavrel_current_acyb() + 1), stavrel_current_acyb(),"
                         " stavrel_current_acyb() + 1, 12, false, true;"
                         "insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, stavka) values"
                         " (960, 960, 9101, 901, 901, 1)"_s.arg(logins->login(u"b"_s)));
    const QString year = scalar(u"select acyear from tacyear where id=960"_s);
    Open(u"900"_s, logins->login(u"a"_s), logins->password());
    auto card = std::make_unique<Tfvteach>(db.get(), list.get(), u"id"_s, 1, true);
    card->OpenCard();
    ASSERT_TRUE(card->IsNewWorker());
    Typed(card->edtsnm, U("Найденова"));
    Typed(card->edtnm, U("Ольга"));
    Typed(card->edtfnm, U("Петровна"));
    TypedDate(card->edtdtborn, QDate(1985, 5, 5));
    card->cmbxwed->setCurrentIndex(card->cmbxwed->findText(U("высшее")));
    emit card->cmbxwed->activated(card->cmbxwed->currentIndex());

    // A new year with a place at A's school, the year stepped up to this one.
    card->AAddxmlws->trigger();
    card->AAddxmlwschild->trigger();
    ASSERT_TRUE(PickInList([&] { card->ASelidEiExecute(); }, {u"9001"_s}));
    for (int step = 0; step < 30 && card->edtacyear->text() != year; ++step)
        card->findChild<QToolButton *>(u"UpDown1_up"_s)->click();
    ASSERT_EQ(S(card->edtacyear->text()), S(year));
    card->cmbxdl->setCurrentIndex(card->cmbxdl->findText(U("учитель")));
    emit card->cmbxdl->activated(card->cmbxdl->currentIndex());
    card->cmbxqc->setCurrentIndex(card->cmbxqc->findText(U("первая")));
    emit card->cmbxqc->activated(card->cmbxqc->currentIndex());
    Typed(card->edtst, u"0,5"_s);
    ASSERT_TRUE(card->AUpdateExecute()) << S(boxes.errors().join(u'|'));

    EXPECT_EQ(S(testdb::value(DatabaseTest::db(), u"select string_agg(concat_ws('|', y.id, y.exped, y.retage,"
                                                  " (select string_agg(w.scoollid::text, ',' order by w.scoollid)"
                                                  " from workspaces w where w.idtacyear=y.id)), ' ') from tacyear y"
                                                  " where y.idteacher=960"_s)),
              "960|12.00|t|9001,9101");
    QSqlDatabase b = logins->as(u"b"_s, dbName);
    EXPECT_EQ(testdb::run(b, u"update tacyear set exped=13 where id=960"_s).rows, 1);
    EXPECT_EQ(testdb::run(b, u"update workspaces set stavka=0.75 where id=960"_s).rows, 1);

    // The card shows him now; a new surname is refused and stays in the window.
    ASSERT_EQ(S(card->CurrentWorkerId()), "960");
    Typed(card->edtsnm, U("Иная"));
    boxes.clear();
    EXPECT_FALSE(card->AUpdateExecute());
    EXPECT_TRUE(boxes.errors().join(u'|').contains(U("найден вами по личным данным"))) << S(boxes.errors().join(u'|'));
    EXPECT_EQ(S(card->edtsnm->text()), S(U("Иная")));
    EXPECT_EQ(testdb::value(DatabaseTest::db(), u"select surname from teachers where id=960"_s), U("Найденова"));
    Close(card);
}

} // namespace

namespace {

// A new institution's first worker, entered through its own login as a user does: no year is
// stored that the login sees, so the card starts the year at the current academic year. The save
// the empty category refuses leaves the year and the place in sight to be put right, and the
// list the card was opened on, empty before, shows the worker once he is saved, under its
// columns' captions and with its count.
TEST_F(CardPlaces, ANewSchoolsFirstWorkerIsEnteredAndARefusedSaveKeepsWhatWasTyped)
{
    testdb::exec(dbName, u"update edinstitutes set nameedinst='Средняя общеобразовательная школа Б имени первого"
                         " учителя района' where id=9101;"_s);
    const auto [first, last] = Tvtacyear::SplitAcademicYear(CurrentAcademicYear());
    ASSERT_TRUE(connectAs(logins->login(u"b"_s), logins->password()));
    ASSERT_NO_FATAL_FAILURE(PrepareProgramFolder());
    // The workers as a list frame shows them.
    Tvteachers teachers(db.get());
    teachers.PrepareView(0);
    Tfrvtbl frame(nullptr, db.get());
    frame.BindTable(&teachers, teachers.GetView(), 1);
    frame.AReload->trigger();
    DataSet *shown = frame.qtbl;
    ASSERT_EQ(shown->rowCount(), 0);
    EXPECT_EQ(S(frame.sttCountRec->text()), "Количество записей: 0");
    const auto titles = [&] {
        QStringList out;
        for (int c = 0; c < frame.grid->model()->columnCount(); ++c)
            if (!frame.grid->isColumnHidden(c))
                out << frame.grid->model()->headerData(c, Qt::Horizontal).toString();
        return out;
    };
    const QStringList captions = titles();
    ASSERT_TRUE(captions.contains(u"Фамилия"_s)) << S(captions.join(u'|'));
    auto card = std::make_unique<Tfvteach>(db.get(), shown, u"id"_s, 1, true);
    card->OpenCard();
    card->show();
    ASSERT_TRUE(card->IsNewWorker());
    // Nothing of a date or an age not given yet.
    EXPECT_FALSE(card->sttinfw->text().contains(u"1900"_s)) << S(card->sttinfw->text());
    EXPECT_FALSE(card->sttinfw->text().contains(u"лет"_s)) << S(card->sttinfw->text());
    EXPECT_EQ(S(card->edtage->text()), "");
    Typed(card->edtsnm, U("Первова"));
    Typed(card->edtnm, U("Ирина"));
    Typed(card->edtfnm, U("Сергеевна"));
    card->cmbxsex->setCurrentIndex(card->cmbxsex->findText(U("жен.")));
    emit card->cmbxsex->activated(card->cmbxsex->currentIndex());
    TypedDate(card->edtdtborn, QDate(1990, 4, 4));
    card->cmbxwed->setCurrentIndex(card->cmbxwed->findText(U("высшее")));
    emit card->cmbxwed->activated(card->cmbxwed->currentIndex());

    // "Добавить", then "Добавить место работы": the current year with its bounds at once.
    card->AAddxmlws->trigger();
    const pugi::xml_node year = card->EditedYear();
    ASSERT_TRUE(year);
    EXPECT_EQ(S(A(year, "acyear")), S(CurrentAcademicYear()));
    EXPECT_EQ(S(A(year, "acyb") + u'-' + A(year, "acye")), S(first + u'-' + last));
    card->tvxmlwsContextPopup();
    ASSERT_EQ(S(card->AAddxmlwschild->text()), "Добавить место работы");
    card->AAddxmlwschild->trigger();
    ASSERT_TRUE(PickInList([&] { card->ASelidEiExecute(); }, {u"9101"_s}));
    // The field shows the start of the long name; the new place's rate is the one it is made with.
    EXPECT_EQ(card->edtei->cursorPosition(), 0);
    EXPECT_EQ(S(card->edtst->text()), "-5");
    // A step up and back: the bounds follow the text.
    card->findChild<QToolButton *>(u"UpDown1_up"_s)->click();
    EXPECT_EQ(S(A(year, "acyb")), S(QString::number(first.toInt() + 1)));
    card->findChild<QToolButton *>(u"UpDown1_down"_s)->click();
    EXPECT_EQ(S(A(year, "acyear") + u'|' + A(year, "acyb") + u'|' + A(year, "acye")),
              S(CurrentAcademicYear() + u'|' + first + u'|' + last));
    card->cmbxdl->setCurrentIndex(card->cmbxdl->findText(U("учитель")));
    emit card->cmbxdl->activated(card->cmbxdl->currentIndex());
    Typed(card->edtst, u"1"_s);
    // The category left as the place holds it: none.
    EXPECT_EQ(S(card->cmbxqc->currentText()), "не указана");

    boxes.clear();
    EXPECT_FALSE(card->AUpdateExecute());
    ASSERT_EQ(boxes.errors().size(), 1) << S(boxes.errors().join(u'|'));
    EXPECT_TRUE(boxes.errors()[0].contains(U("Пустое значение ид. квалиф. категории"))) << S(boxes.errors()[0]);
    // Still in sight: the year, the place and what the user chose for it.
    const QString schoolLine = u"  "_s + scalar(u"select nameedinst from edinstitutes where id=9101"_s);
    EXPECT_EQ(S(TreeText(card->tvxmlws)),
              S(CurrentAcademicYear() + u" учебный год\n"_s + schoolLine + u"\n    учитель, ставка: 1"_s));
    ASSERT_TRUE(card->EditedPlace());
    EXPECT_EQ(S(card->edtacyear->text()), S(CurrentAcademicYear()));
    EXPECT_EQ(S(card->cmbxdl->currentText()), "учитель");
    EXPECT_EQ(S(card->cmbxqc->currentText()), "не указана");

    // Put right where the refusal points, it is saved ("Сохранить" clicked).
    card->cmbxqc->setCurrentIndex(card->cmbxqc->findText(U("первая")));
    emit card->cmbxqc->activated(card->cmbxqc->currentIndex());
    boxes.clear();
    QTest::mouseClick(card->btnUpdate, Qt::LeftButton);
    ASSERT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join(u'|'));
    ASSERT_FALSE(card->IsNewWorker());
    const QString saved = card->CurrentWorkerId();
    EXPECT_EQ(S(scalar(u"select acyear || '|' || acyb || '|' || acye from tacyear where idteacher="_s + saved)),
              S(CurrentAcademicYear() + u'|' + first + u'|' + last));
    EXPECT_TRUE(card->sttinfw->text().contains(u"д.р. 04.04.1990"_s)) << S(card->sttinfw->text());
    // The list behind the card holds him, at his row, under the captions, and says how many.
    ASSERT_EQ(shown->rowCount(), 1);
    EXPECT_EQ(S(shown->fieldText(u"id"_s)), S(saved));
    EXPECT_EQ(S(titles().join(u'|')), S(captions.join(u'|')));
    EXPECT_EQ(S(frame.sttCountRec->text()), "Количество записей: 1");

    // Typed, unsaved data is asked about before the card is emptied for the next worker.
    Typed(card->edtphone, u"22-33-44"_s);
    boxes.clear();
    boxes.answer({false});
    card->btnClearDates->click();
    EXPECT_EQ(boxes.questions(), QStringList{Tfvteach::kAskSave});
    EXPECT_TRUE(card->IsNewWorker());
    EXPECT_EQ(S(card->edtsnm->text()), "");
    Close(card);
}

// "Добавить с копированием" with nothing to copy adds the current academic year, shown; saved
// as it is, it is refused for its missing place, never for a year that is no number.
TEST_F(CardPlaces, CopyingOnAnEmptyTreeAddsTheCurrentYear)
{
    Open(u"901"_s);
    auto window = Window();
    ASSERT_EQ(window->tvxmlws->topLevelItemCount(), 0);
    window->AAddxmlwscopy->trigger();
    EXPECT_EQ(S(TreeText(window->tvxmlws)), S(CurrentAcademicYear() + u" учебный год"_s));
    ASSERT_TRUE(window->EditedYear());
    EXPECT_EQ(S(window->edtacyear->text()), S(CurrentAcademicYear()));
    EXPECT_FALSE(window->AUpdateExecute());
    EXPECT_EQ(boxes.errors(), QStringList{Tedttch::kNoPlaceOfWork}) << S(boxes.errors().join(u'|'));
}

} // namespace

namespace {

// The card's institution, subject, textbook and award kind pickers, and the record editor opened
// from each: the editor takes input over the picker, moves through the picker's list and is
// closed with its change dropped; the card keeps what was typed into it, in every order the user
// tries to close the three windows.
TEST_F(CardPlaces, AnEditorOpenedFromACardsPickerLeavesTheCardWhole)
{
    InstallOneFieldEditor();
    InstallBookEditor();
    InstallInstitutionEditors();
    ASSERT_TRUE(signedcode::copyKept(kLibraries + u'/' + kEditorPluginFile,
                                     env->ProgramFolder() + u'/' + kEditorPluginFile));
    Open(u"901"_s);
    auto window = Window();
    window->show();
    window->AAddxmlws->trigger();
    window->AAddxmlwschild->trigger();
    ASSERT_TRUE(PickInList([&] { window->ASelidEiExecute(); }, {u"9001"_s}));
    window->AAddxmlwschild->trigger();
    window->edtgroup->setText(u"7"_s);
    emit window->edtgroup->textEdited(window->edtgroup->text());
    // Mathematics, class 7: the textbooks picker offers two.
    ASSERT_TRUE(PickInList([&] { window->ASelprdmExecute(); }, {u"901"_s}));
    const struct {
        const char *name;
        std::function<void()> open;
        QString row;
    } paths[] = {{"institutions", [&] { window->ASelidEiExecute(); }, u"9001"_s},
                 {"subjects", [&] { window->ASelprdmExecute(); }, u"901"_s},
                 {"textbooks", [&] { window->AAddbkExecute(); }, u"903"_s},
                 {"award kinds", [&] { window->pgaw->ASelidAw->trigger(); }, u"901"_s}};
    for (const auto &path : paths) {
        for (const pickereditor::TOrder order : pickereditor::kOrders) {
            SCOPED_TRACE(std::string(path.name) + ", " + pickereditor::Name(order));
            boxes.clear();
            pickereditor::TSteps steps;
            steps.behind = window.get();
            steps.open = path.open;
            steps.place = [&](Tfrvtbl &f) { EXPECT_TRUE(f.qtbl->locate(u"id"_s, path.row)) << S(path.row); };
            steps.inEditor = [&](QWidget &editor, Tfrvtbl &) { pickereditor::TypeMoveAndDrop(editor, boxes); };
            pickereditor::ExpectHeld(pickereditor::Run(steps, order));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(S(window->edtgroup->text()), "7") << "the card's typing is kept";
            EXPECT_EQ(S(window->edtei->text()), "Школа А");
            EXPECT_EQ(S(window->edtprdm->text()), "Математика");
            EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
        }
    }
    EXPECT_EQ(S(scalar(u"select nameedinst from edinstitutes where id=9001"_s)), "Школа А");
    EXPECT_EQ(S(scalar(u"select predmet from predmets where id=901"_s)), "Математика");
    EXPECT_EQ(S(scalar(u"select namebook from books where id=903"_s)), "Геометрия");
    EXPECT_EQ(S(scalar(u"select award from awards where id=901"_s)), "Грамота");
    window.reset();
    SetOneFieldEditorHook(nullptr);
    SetTableEditorHook(Tbooks::Description().table, nullptr);
    SetTableEditorHook(Tvedinst::Description().table, nullptr);
    SetTableEditorHook(u"edinstitutes"_s, nullptr);
}

} // namespace
