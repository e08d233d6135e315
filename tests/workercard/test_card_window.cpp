// The worker card window on the local cluster, offscreen: its caption and summary, the age
// words, walking a list with the save question, a save that fails, the stored layout, and
// the worker report written cell by cell.

#include "CardFixture.h"
#include "DataSet.h"
#include "IniFile.h"
#include "OdbcQuirks.h"
#include "ProgramDatabase.h"
#include "ProgramStatements.h"
#include "QtPrinters.h"
#include "ScreenFit.h"
#include "TestLogins.h"
#include "TypedDates.h"
#include "TestText.h"
#include "Ucardreport.h"
#include "Ucedttch.h"
#include "Uenvstavrel.h"
#include "Ukeywords.h"
#include "Ufres.h"
#include "Updexcel.h"
#include "Uvteacher.h"
#include "../workers/WorkersFixture.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QToolButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QHash>
#include <iostream>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

TEST(CardAge, WordFollowsTheNumber)
{
    const struct {
        QString age;
        QString text;
    } cases[] = {
        {u""_s, u"0 лет"_s},      {u"1"_s, u"1 год"_s},     {u"2"_s, u"2 года"_s},     {u"5"_s, u"5 лет"_s},
        {u"11"_s, u"11 лет"_s},   {u"12"_s, u"12 лет"_s},   {u"14"_s, u"14 лет"_s},    {u"21"_s, u"21 год"_s},
        {u"22"_s, u"22 года"_s},  {u"25"_s, u"25 лет"_s},   {u"111"_s, u"111 лет"_s},  {u"100"_s, u"100 лет"_s},
        {u"0"_s, u"0 лет"_s},     {u"34"_s, u"34 года"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(S(AgeText(c.age)), S(c.text)) << S(c.age);
}

// As the user types: the edit's user-edit signal, which is what marks the card.
void Typed(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    emit edit->textEdited(text);
}

class CardWindow : public testdb::ProgramDatabaseTest {
protected:
    static void SetUpTestSuite()
    {
        DatabaseTest::SetUpTestSuite();
        logins = MakeDistrictLogins(u"wcw"_s, {}, dbName, QString::fromUtf8(kMoreDirectoryRows));
    }
    static void TearDownTestSuite()
    {
        delete logins;
        logins = nullptr;
        DatabaseTest::TearDownTestSuite();
    }
    static inline testdb::TestLogins *logins = nullptr;

    std::unique_ptr<DataSet> list;

    // Worker 900 of the fixture and a second one, 901, without records.
    void SetUp() override
    {
        testdb::exec(dbName, QString::fromUtf8(kCardRows) + QString::fromUtf8(kSecondWorker));
        ProgramDatabaseTest::SetUp();
        IniFile(env->SettingsFile()).eraseSection(Tfvteach::kPositions);
        list.reset(db->NewQuery());
        ASSERT_TRUE(db->OpenQuery(list.get(), u"select id from vteachers order by id"_s, u"list"_s));
        ASSERT_EQ(list->rowCount(), 2);
    }
    void TearDown() override
    {
        list.reset();
        ProgramDatabaseTest::TearDown();
    }

    std::unique_ptr<Tfvteach> Window(bool isNew = false)
    {
        auto window = std::make_unique<Tfvteach>(db.get(), list.get(), u"id"_s, 1, isNew);
        window->OpenCard();
        return window;
    }
    QString Age900() { return AgeText(scalar(u"select teacherage from vteachers where id=900"_s)); }
    QString Surname(const QString &id) { return scalar(u"select surname from teachers where id="_s + id); }
    // The program's server process ended, as by a dropped link: its next statement fails.
    void CutConnection()
    {
        const QString pid = scalar(u"select pg_backend_pid()"_s);
        testdb::exec(dbName, u"select pg_terminate_backend(%1, 5000)"_s.arg(pid));
    }
    // The list of the workers given, as the main window's list holds them.
    void ListOf(const QString &ids)
    {
        list.reset(db->NewQuery());
        ASSERT_TRUE(db->OpenQuery(list.get(), u"select id from vteachers where id in ("_s + ids + u") order by id"_s,
                                  u"list"_s));
    }
};

// The card opens inside its screen, and its height has no minimum: a low window scrolls its
// pages and keeps its bar of buttons in sight.
TEST_F(CardWindow, OpensInsideTheScreenAndMayBeMadeLow)
{
    auto window = Window();
    EXPECT_TRUE(screenfit::InsideItsScreen(window.get())) << window->width() << 'x' << window->height();
    window->resize(700, 300);
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->height(), 300);
    for (int page = 0; page < window->pctbls->count(); ++page) {
        window->pctbls->setCurrentIndex(page);
        QCoreApplication::processEvents();
        EXPECT_TRUE(screenfit::ControlsOutside(window.get()).isEmpty())
            << page << ": " << S(screenfit::ControlsOutside(window.get()).join(u"\n"_s));
    }
    for (QWidget *button : {static_cast<QWidget *>(window->btnUpdate), static_cast<QWidget *>(window->JvXPButton2)})
        EXPECT_TRUE(button->isVisible());
}

// The report's period dialog, answered Ok with what it holds, once it comes up.
void AcceptPeriodSoon()
{
    QTimer::singleShot(0, [] {
        if (auto *dialog = qobject_cast<Tfpdexcel *>(QApplication::activeModalWidget()))
            dialog->bbtnOk->click();
    });
}

TEST_F(CardWindow, OpeningWalkingAndSavingACardAskEachThingOnceInAFewExchanges)
{
    testdb::ProgramStatements statements;
    ASSERT_TRUE(statements.start(dbName, *db)) << S(statements.error());
    const auto listed = [](const QList<testdb::LoggedStatement> &entries) { return S(testdb::StatementLog::listed(entries)); };
    std::unique_ptr<Tfvteach> window;
    const QList<testdb::LoggedStatement> open = statements.asked([&] { window = Window(); });
    const std::string shown = listed(open);
    // The window's pick lists (1), the card a level of its tree a request (5), the names its
    // pages show (1), the words of the institution's type (1).
    EXPECT_EQ(open.size(), 8) << shown;
    // No statement is asked twice, in one request or in two.
    QHash<QString, int> askedIn;
    for (qsizetype i = 0; i < open.size(); ++i)
        for (const QString &statement : open[i].text.split(u';', Qt::SkipEmptyParts)) {
            EXPECT_FALSE(askedIn.contains(statement.trimmed())) << S(statement) << "\n" << shown;
            askedIn.insert(statement.trimmed(), int(i));
        }
    ASSERT_EQ(open.size(), 8) << shown;
    EXPECT_TRUE(open[0].text.contains(u"from dolzhnosts"_s) && open[0].text.contains(u"from qualcategories"_s)
                && open[0].text.contains(u"from educations"_s))
        << shown;
    EXPECT_TRUE(open[6].text.contains(u"from vedinst where id=9001"_s) && open[6].text.contains(u"from awards where"_s))
        << shown;
    EXPECT_TRUE(open[7].text.contains(u"select groupname"_s) && open[7].text.contains(u"select addname"_s)) << shown;
    // The pick lists are filled from that one request, the page's and the attestations' alike.
    for (const char *box : {"cmbxqc", "cmbxattqc", "cmbxdl", "cmbxwed"})
        EXPECT_GT(window->findChild<QComboBox *>(QString::fromLatin1(box))->count(), 0) << box;

    // Walking the card's workloads asks nothing more: their names and their type's words are read.
    QTreeWidget *tree = window->tvxmlws;
    QStringList words;
    // Years, their institutions, their places, the places' workloads.
    const std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
        if (depth == 3) {
            tree->setCurrentItem(item);
            words << item->text(0) + u'/' + window->lgroup->text() + u'/' + window->lwsadd->text() + u'/'
                         + QString::number(window->lbxbks->count());
        }
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    const QList<testdb::LoggedStatement> walked = statements.asked([&] {
        for (int y = 0; y < tree->topLevelItemCount(); ++y)
            walk(tree->topLevelItem(y), 0);
    });
    EXPECT_EQ(S(words.join(u' ')), "Математика, 5а, ч/г: 18/Класс*/Литера/1 Физика, 7б, ч/г: 4/Класс*/Литера/0 "
                                   "Математика, 6а, ч/г: 18/Класс*/Литера/2 Физика, 8в, ч/г: 2/Класс*/Литера/0");
    EXPECT_EQ(listed(walked), "");

    // A save of the surname: the begin with its locks and the reads of what it writes, the
    // write and the commit; then the card a level a request, its names still remembered; last
    // the list the card was opened on, so that it shows what was saved.
    Typed(window->edtsnm, U("Петрова-Водкина"));
    const QList<testdb::LoggedStatement> save = statements.asked([&] { window->btnUpdate->click(); });
    EXPECT_FALSE(window->Model()->IsModified());
    EXPECT_EQ(save.size(), 9) << listed(save);
    EXPECT_EQ(save.value(8).text.trimmed(), u"select id from vteachers order by id"_s) << listed(save);
    EXPECT_TRUE(save.value(0).text.startsWith(kwBegin + OdbcQuirks::transactionIdleBound() + u" select "_s)) << listed(save);
    for (const testdb::LoggedStatement &e : save)
        EXPECT_FALSE(e.text.contains(u"from vedinst"_s) || e.text.contains(u"groupname"_s)) << listed(save);
    EXPECT_EQ(Surname(u"900"_s), U("Петрова-Водкина"));
    EXPECT_EQ(window->findChild<QTreeWidget *>(u"tvxmlws"_s)->topLevelItem(0)->child(0)->text(0), U("Школа А"));
}

TEST_F(CardWindow, CaptionAndSummaryOfTheWorker)
{
    auto window = Window();
    const QString age = AgeText(window->Model()->GetTeacherage(window->Model()->WorkerNode()));
    EXPECT_EQ(S(window->windowTitle()), "Сведения о работнике: Петрова Анна Ивановна");
    EXPECT_EQ(S(window->sttinfw->text()),
              S(u"Петрова Анна Ивановна, д.р. 02.03.1980, "_s + age + u"\nОбразование: высшее\n"_s));
    EXPECT_EQ(S(window->edtage->text()), S(age));
    EXPECT_EQ(S(window->edtsnm->text()), "Петрова");
    EXPECT_EQ(window->lbxspec->count(), 1);
    EXPECT_FALSE(window->Model()->IsModified());
    EXPECT_TRUE(window->pbedt->isVisibleTo(window.get()));
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join(u'|'));
}

TEST_F(CardWindow, WalkingTheListAsksBeforeDroppingEdits)
{
    auto window = Window();
    // No edits: no question; ">>" on the last row reads the same worker again.
    window->ANextWExecute();
    EXPECT_EQ(S(window->CurrentWorkerId()), "901");
    window->ANextWExecute();
    EXPECT_EQ(S(window->CurrentWorkerId()), "901");
    EXPECT_TRUE(boxes.questions().isEmpty());

    // Answered no: the edit is dropped and the list moves.
    Typed(window->edtsnm, u"Сидоренко"_s);
    EXPECT_TRUE(window->Model()->IsModified());
    boxes.answer({false});
    window->APriorWExecute();
    EXPECT_EQ(boxes.questions(), QStringList{Tfvteach::kAskSave});
    EXPECT_EQ(S(window->CurrentWorkerId()), "900");
    EXPECT_EQ(S(Surname(u"901"_s)), "Сидоров");

    // Answered yes: saved first, then moved.
    boxes.clear();
    Typed(window->edtsnm, u"Петрова-Белова"_s);
    boxes.answer({true});
    window->ANextWExecute();
    EXPECT_EQ(boxes.questions(), QStringList{Tfvteach::kAskSave});
    EXPECT_EQ(S(Surname(u"900"_s)), "Петрова-Белова");
    EXPECT_EQ(S(window->CurrentWorkerId()), "901");
    EXPECT_EQ(S(window->edtsnm->text()), "Сидоров");
    EXPECT_FALSE(window->Model()->IsModified());
}

TEST_F(CardWindow, AFailedSaveKeepsTheEditsAndTheWindowOpen)
{
    auto window = Window();
    window->show();
    // A new worker has no place of work, so the save refuses it.
    window->AClearNewWokerExecute();
    EXPECT_TRUE(window->IsNewWorker());
    EXPECT_EQ(S(window->edtage->text()), "");
    Typed(window->edtsnm, u"Новикова"_s);
    // "Закрыть" asks, and so does the close after it while the card is unsaved.
    boxes.answer({true, true});
    window->ACancelExecute();
    EXPECT_EQ(boxes.questions(), (QStringList{Tfvteach::kAskSave, Tfvteach::kAskSave}));
    EXPECT_EQ(boxes.errors(), (QStringList{Tedttch::kNoPlaceOfWork, Tedttch::kNoPlaceOfWork}));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->Model()->IsModified());
    EXPECT_TRUE(window->IsNewWorker());
    EXPECT_EQ(S(window->edtsnm->text()), "Новикова");
    EXPECT_EQ(count(u"teachers where surname='Новикова'"_s), 0);

    // Answered no, the close asks the same question a second time; no again, it closes.
    boxes.clear();
    boxes.answer({false, false});
    window->ACancelExecute();
    EXPECT_EQ(boxes.questions(), (QStringList{Tfvteach::kAskSave, Tfvteach::kAskSave}));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(count(u"teachers where surname='Новикова'"_s), 0);
}

TEST_F(CardWindow, CopyIsModifiedAndPrintingAModifiedCardAsks)
{
    auto window = Window();
    window->ACopyWokerExecute();
    EXPECT_TRUE(window->Model()->IsModified());
    EXPECT_EQ(S(window->edtsnm->text()), "Петрова_копия");
    boxes.answer({false});
    window->AExcelExecute();
    EXPECT_EQ(boxes.questions(), QStringList{Tfvteach::kAskSaveBeforePrint});
    EXPECT_EQ(S(Tfvteach::kAskSaveBeforePrint), "Необходимо сохранить изменения!/nПродолжить?");
    EXPECT_EQ(window->Report()->ResultWindow(), nullptr);
}

// Picks an education as the user does: the item, then the combo's user signal.
void Choose(QComboBox *combo, const QString &text)
{
    combo->setCurrentIndex(combo->findText(text));
    emit combo->activated(combo->currentIndex());
}

TEST_F(CardWindow, EducationIsLookedUpByNameAndANameNotFoundChangesNothing)
{
    testdb::exec(dbName, u"insert into educations (id, education) values (902, 'среднее'), (903, 'неполное'), (904, 'неполное'), "
                         "(905, 'удалённое');"_s);
    auto window = Window();
    Choose(window->cmbxwed, u"среднее"_s);
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(S(window->Model()->GetEducationid(window->Model()->WorkerNode())), "902");
    EXPECT_TRUE(window->Model()->IsModified());

    // A name two rows carry: the first row found.
    Choose(window->cmbxwed, u"неполное"_s);
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    const QString twice = window->Model()->GetEducationid(window->Model()->WorkerNode());
    EXPECT_TRUE(twice == u"903"_s || twice == u"904"_s) << S(twice);

    // A name gone from the directory since the box was filled is told, and changes nothing.
    testdb::exec(dbName, u"delete from educations where id=905;"_s);
    Choose(window->cmbxwed, u"удалённое"_s);
    EXPECT_EQ(boxes.errors(), QStringList{Tfvteach::kNoEducationId});
    EXPECT_EQ(S(window->Model()->GetEducationid(window->Model()->WorkerNode())), S(twice));
}

TEST_F(CardWindow, ActivationKeepsTheEditsAndANewCardStartsEmpty)
{
    auto window = Window();
    window->show();
    Typed(window->edtsnm, u"Иванова"_s);
    // A window is activated again after every message box: that reads nothing.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(window.get(), &activate);
    window->activateWindow();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->Model()->IsModified());
    EXPECT_EQ(S(window->Model()->GetSurname(window->Model()->WorkerNode())), "Иванова");
    window.reset();

    auto fresh = Window(true);
    EXPECT_TRUE(fresh->IsNewWorker());
    EXPECT_EQ(S(fresh->CurrentWorkerId()), "-1");
    EXPECT_EQ(S(fresh->edtsnm->text()), "");
    EXPECT_EQ(S(fresh->edtage->text()), "");
    EXPECT_FALSE(fresh->Model()->IsModified());
    // Navigating with an edit whose save fails stays on the new card.
    Typed(fresh->edtsnm, u"Новикова"_s);
    boxes.answer({true});
    fresh->ANextWExecute();
    EXPECT_EQ(S(fresh->edtsnm->text()), "Новикова");
    EXPECT_TRUE(fresh->Model()->IsModified());
    EXPECT_EQ(S(list->fieldText(u"id"_s)), "900");
}

TEST_F(CardWindow, EachUserEditReachesItsFieldAndMarksTheCard)
{
    const struct {
        const char *what;
        std::function<void(Tfvteach &)> edit;
        QString (Tedttch::*get)(pugi::xml_node) const;
        QString value;
    } cases[] = {
        {"surname", [](Tfvteach &w) { Typed(w.edtsnm, u"Орлова"_s); }, &Tedttch::GetSurname, u"Орлова"_s},
        {"name", [](Tfvteach &w) { Typed(w.edtnm, u"Мария"_s); }, &Tedttch::GetName, u"Мария"_s},
        {"patronymic", [](Tfvteach &w) { Typed(w.edtfnm, u"Олеговна"_s); }, &Tedttch::GetFname, u"Олеговна"_s},
        {"address", [](Tfvteach &w) { Typed(w.edtadress, u"ул. Мира, 1"_s); }, &Tedttch::GetAdress, u"ул. Мира, 1"_s},
        {"phone", [](Tfvteach &w) { Typed(w.edtphone, u"123-45"_s); }, &Tedttch::GetPhone, u"123-45"_s},
        {"sex", [](Tfvteach &w) { Choose(w.cmbxsex, u"муж."_s); }, &Tedttch::GetSex, u"муж."_s},
        {"note",
         [](Tfvteach &w) {
             w.mmaddinf->document()->setModified(true);
             w.mmaddinf->setPlainText(u"строка 1\nстрока 2"_s);
         },
         &Tedttch::GetPrimechanie, u"строка 1\nстрока 2"_s},
    };
    auto window = Window();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        window->LoadWorker(u"900"_s);
        ASSERT_FALSE(window->Model()->IsModified());
        c.edit(*window);
        EXPECT_TRUE(window->Model()->IsModified());
        EXPECT_EQ(S((window->Model()->*c.get)(window->Model()->WorkerNode())), S(c.value));
    }
    // Saved and read back.
    EXPECT_TRUE(window->AUpdateExecute());
    EXPECT_EQ(S(scalar(u"select primechanie from teachers where id=900"_s)), "строка 1\nстрока 2");
    EXPECT_FALSE(window->Model()->IsModified());
}

TEST_F(CardWindow, LayoutDefaultsOneKeySetAndMinimumWidth)
{
    {
        auto window = Window();
        EXPECT_EQ(window->pctbls->currentIndex(), 0);
        EXPECT_EQ(window->pctbls->count(), 5);
        EXPECT_EQ(window->minimumWidth(), Tfvteach::kMinimumWidth);
        EXPECT_GE(window->pinfw1->minimumWidth(), 330);
        window->resize(400, 500);
        window->show();
        EXPECT_EQ(window->width(), 610);
        // The places-of-work tree shows every year: its period is the whole range.
        EXPECT_EQ(S(window->lf.acyb + u'-' + window->lf.acye), "1900-5000");
        EXPECT_EQ(S(window->lf.awb + u'-' + window->lf.awe), "1900-5000");
        window->pctbls->setCurrentIndex(2);
        window->edtfya->setText(u"2011-2012"_s);
        window->AReloadTabWs->trigger();
    }
    const IniFile settings(env->SettingsFile());
    const QStringList keys = settings.keys(Tfvteach::kPositions);
    EXPECT_EQ(keys.size(), 20) << S(keys.join(u' '));
    for (const QString &key : keys)
        EXPECT_TRUE(key.startsWith(u"fvteach_"_s)) << S(key);
    EXPECT_EQ(settings.readInteger(Tfvteach::kPositions, u"fvteach_pctbls_itemindex"_s, -1), 2);
    EXPECT_EQ(S(settings.readString(Tfvteach::kPositions, u"fvteach_lf.acyb_text"_s)), "2011");
    EXPECT_EQ(S(settings.readString(Tfvteach::kPositions, u"fvteach_tvxmlws_width"_s)), "290");
    EXPECT_GE(settings.readInteger(Tfvteach::kPositions, u"fvteach_pinfw1_width"_s, 0), 330);

    // Two windows at once keep the one key set, and the next window reads it.
    auto first = Window();
    auto second = Window();
    EXPECT_EQ(second->pctbls->currentIndex(), 2);
    EXPECT_EQ(S(second->lf.acyb), "2011");
    EXPECT_EQ(S(second->edtfya->text()), "2011-2012");
    first.reset();
    second.reset();
    EXPECT_EQ(IniFile(env->SettingsFile()).keys(Tfvteach::kPositions).size(), 20);
}

TEST_F(CardWindow, IdListModeWithoutIdsSaysSoAndShowsAnEmptyCard)
{
    Tfvteach window(db.get(), nullptr, u" ;, "_s, 1, false);
    window.OpenCard();
    EXPECT_EQ(boxes.errors(), QStringList{Tfvteach::kNoWorkers});
    EXPECT_EQ(S(window.CurrentWorkerId()), "-1");
}

TEST_F(CardWindow, IdListModeWalksTheGivenWorkers)
{
    Tfvteach window(db.get(), nullptr, u"901; 900,"_s, 1, false);
    window.OpenCard();
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join(u'|'));
    ASSERT_NE(window.List(), nullptr);
    EXPECT_EQ(window.List()->rowCount(), 2);
    const QString first = window.CurrentWorkerId();
    window.ANextWExecute();
    EXPECT_NE(S(window.CurrentWorkerId()), S(first));
}

// The report of the fixture worker, row by row from row 1, cells from column 1 separated by
// "|": every workload line and every textbook has a row of its own.
const char *const kGolden[] = {
    "Работник",
    "|ФИО|Петрова Анна Ивановна",
    "|Дата рождения|02.03.1980",
    "|Возраст|%AGE%", // the age on the day of the run
    "|Образование|высшее",
    "|Адрес",
    "|Телефон",
    "|Примечание",
    "|Специальности|учитель математики",
    "Место работы и нагрузка|Учебный год|2021-2022",
    "|Пед. стаж|9",
    "",
    "|ОУ|Школа А",
    "|Стаж в ОУ|4",
    "|Должность|учитель",
    "|Ставка|1",
    "|Стаж в должности|3",
    "|Квалиф. категория|первая",
    "||Математика|18 ч/г|5а Класс|Литера ",
    "|||Алгебра; ; ",
    "||Физика|4 ч/г|7б Класс|Литера ",
    "|ОУ|Школа А",
    "|Стаж в ОУ|4",
    "|Должность|завуч",
    "|Ставка|0,5",
    "|Стаж в должности|3",
    "|Квалиф. категория|первая",
    "|Учебный год|2022-2023",
    "|Пед. стаж|10",
    "||пенсия по возрасту",
    "|ОУ|Школа А",
    "|Стаж в ОУ|5",
    "|Должность|учитель",
    "|Ставка|1,5",
    "|Стаж в должности|4",
    "|Квалиф. категория|первая",
    "||Математика|18 ч/г|6а Класс|Литера ",
    "|||Алгебра; ; ",
    "|||Физика; ; ",
    "|ОУ|Школа А",
    "|Стаж в ОУ|5",
    "|Должность|завуч",
    "|Ставка|0,5",
    "|Стаж в должности|4",
    "|Квалиф. категория|первая",
    "||Физика|2 ч/г|8в Класс|Литера доп",
    "Курсы|Период курсов|11.01.2021 - 22.01.2021",
    "|Место прохождения курсов|Институт",
    "|Наименование курсов|Тема",
    "|Период курсов|01.03.2022 - 05.03.2022",
    "|Место прохождения курсов|Институт",
    "|Наименование курсов|Другая",
    "Аттестации|Дата аттестации|05.05.2020",
    "|Квалиф. категория|первая",
    "Поощрения|Год награждения|2019",
    "|Наименование поощрения|Грамота",
    "|Год награждения|2022",
    "|Наименование поощрения|Грамота",
};

void ExpectGolden(const QTableWidget *grid, int firstRow, const QString &age)
{
    const int rows = int(std::size(kGolden));
    ASSERT_GE(GridRowCount(grid), firstRow + rows);
    for (int r = 0; r < rows; ++r) {
        const QStringList cells = QString::fromUtf8(kGolden[r]).replace(u"%AGE%"_s, age).split(u'|');
        for (int c = 1; c < GridColCount(grid); ++c)
            EXPECT_EQ(S(GridCell(grid, firstRow + r, c)), S(cells.value(c - 1)))
                << "row " << firstRow + r << ", column " << c;
    }
}

TEST_F(CardWindow, ReportOfTheWorkerCellByCellOnAModelOfItsOwn)
{
    auto window = Window();
    Typed(window->edtsnm, u"Несохранённая"_s);
    window->Report()->Write(list.get(), u"id"_s, false, u"1900-5000"_s, TReportGroups());
    ASSERT_NE(window->Report()->ResultWindow(), nullptr);
    const QTableWidget *grid = window->Report()->ResultWindow()->sgrid;
    EXPECT_EQ(GridColCount(grid), 7);
    ExpectGolden(grid, 1, Age900());
    EXPECT_EQ(GridRowCount(grid), 1 + int(std::size(kGolden)));
    // The window's working copy and its unsaved edit are as they were.
    EXPECT_TRUE(window->Model()->IsModified());
    EXPECT_EQ(S(window->Model()->GetSurname(window->Model()->WorkerNode())), "Несохранённая");
    EXPECT_EQ(S(window->edtsnm->text()), "Несохранённая");
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join(u'|'));
}

TEST_F(CardWindow, ReportOfAllWorkersAPeriodAndNoGroups)
{
    TCardReport report(db.get());
    report.Write(list.get(), u"id"_s, true, u"1900-5000"_s, TReportGroups());
    const QTableWidget *grid = report.ResultWindow()->sgrid;
    ExpectGolden(grid, 1, Age900());
    // Two empty rows, then the next worker.
    const int next = 1 + int(std::size(kGolden)) + 2;
    EXPECT_EQ(S(GridCell(grid, next - 1, 1) + GridCell(grid, next - 2, 1)), "");
    EXPECT_EQ(S(GridCell(grid, next, 1)), "Работник");
    EXPECT_EQ(S(GridCell(grid, next + 1, 3)), "Сидоров Пётр Ильич");
    EXPECT_TRUE(list->eof());

    // Only the second academic year.
    list->first();
    report.Write(list.get(), u"id"_s, false, u"2022-2023"_s, TReportGroups());
    QStringList years;
    for (int r = 1; r < GridRowCount(grid); ++r)
        if (GridCell(grid, r, 2) == u"Учебный год"_s)
            years << GridCell(grid, r, 3);
    EXPECT_EQ(S(years), "2022-2023");

    // Without any group: the person and the specialities only.
    report.Write(list.get(), u"id"_s, false, u"1900-5000"_s,
                 TReportGroups{.workplaces = false, .workload = false, .courses = false, .attestations = false,
                               .awards = false});
    EXPECT_EQ(GridRowCount(grid), 10);
    EXPECT_EQ(S(GridCell(grid, 9, 3)), "учитель математики");
}

// While it lives, reading one row of a view fails on the server (a division by zero in one of
// its columns, computed for that row alone), as a read may fail.
class UnreadableRow {
public:
    // `column` as the view's definition names it ("t.surname"), `key` its key ("t.id").
    UnreadableRow(const QString &database, TCstavrel &db, const QString &view, const QString &options,
                  const QString &column, const QString &key, int id)
        : dbName(database), head(u"create or replace view %1 with (%2) as "_s.arg(view, options))
    {
        definition = testdb::scalar(db, u"select pg_get_viewdef('%1'::regclass)"_s.arg(view));
        const QString name = column.section(u'.', 1);
        const QString type = testdb::scalar(db, u"select format_type(atttypid, atttypmod) from pg_attribute "
                                                 "where attrelid = '%1'::regclass and attname = '%2'"_s.arg(view, name));
        QString failing = definition;
        const qsizetype at = failing.indexOf(column + u',');
        EXPECT_GE(at, 0) << S(definition);
        failing.replace(at, column.size(), u"(case when %1 = %2 then (1 / (%1 - %2))::text else %3::text end)::%4 as %5"_s
                                               .arg(key).arg(id).arg(column, type, name));
        testdb::exec(dbName, head + failing);
    }
    ~UnreadableRow() { testdb::exec(dbName, head + definition); }
    UnreadableRow(const UnreadableRow &) = delete;
    UnreadableRow &operator=(const UnreadableRow &) = delete;

private:
    QString dbName;
    QString head;
    QString definition;
};

// The report of a worker whose card cannot be read holds nothing of the worker written before
// him: his block is there, empty, and the failure is told once.
TEST_F(CardWindow, AWorkerWhoseCardCannotBeReadGetsAnEmptyBlock)
{
    const UnreadableRow unreadable(dbName, *db, u"vteachers"_s, u"security_invoker = true"_s, u"t.surname"_s,
                                   u"t.id"_s, 901);
    const int golden = int(std::size(kGolden));
    const auto expectEmpty = [&](const QTableWidget *grid, int first) {
        EXPECT_EQ(S(GridCell(grid, first, 1)), "Работник");
        const char *labels[] = {"ФИО", "Дата рождения", "Возраст", "Образование", "Адрес", "Телефон", "Примечание"};
        for (int line = 0; line < int(std::size(labels)); ++line) {
            EXPECT_EQ(S(GridCell(grid, first + 1 + line, 2)), labels[line]) << line;
            // Not even an age: "0 лет" would be an age nobody gave.
            EXPECT_EQ(S(GridCell(grid, first + 1 + line, 3).trimmed()), "") << labels[line];
        }
        // No speciality, year, course, attestation or award: the sections' headers fall on one row.
        EXPECT_EQ(S(GridCell(grid, first + 8, 2)), "Специальности");
        EXPECT_EQ(S(GridCell(grid, first + 8, 1)), "Поощрения");
        EXPECT_EQ(GridRowCount(grid), first + 9);
        for (int r = first; r < GridRowCount(grid); ++r)
            for (int c = 1; c < GridColCount(grid); ++c)
                EXPECT_FALSE(GridCell(grid, r, c).contains(u"Петрова"_s) || GridCell(grid, r, c).contains(u"1980"_s)
                             || GridCell(grid, r, c).contains(u"учитель"_s))
                    << r << ", " << c << ": " << S(GridCell(grid, r, c));
    };

    // All workers: 900, then 901 after him.
    TCardReport report(db.get());
    report.Write(list.get(), u"id"_s, true, u"1900-5000"_s, TReportGroups());
    const QTableWidget *grid = report.ResultWindow()->sgrid;
    ExpectGolden(grid, 1, Age900());
    expectEmpty(grid, 1 + golden + 2);
    EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors().join(u'|'));
    EXPECT_TRUE(boxes.errors().value(0).contains(u"деление на ноль"_s)) << S(boxes.errors().join(u'|'));

    // The card window's print of 901, after it has printed 900.
    report.WriteWorker(u"900"_s, u"1900-5000"_s, TReportGroups());
    boxes.clear();
    report.WriteWorker(u"901"_s, u"1900-5000"_s, TReportGroups());
    expectEmpty(grid, 1);
    EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors().join(u'|'));
}

// Two more workers: 902 at both schools (of two types), with two specialities, textbooks and a
// fraction of hours; 903 without an education, at school B alone, with an award.
const char *kMoreWorkers = R"(
insert into typesedinsts (id, typeedinst, groupname, addname) values (902, 'Гимназия', 'Группа', 'Доп.')
  on conflict do nothing;
update edinstitutes set typeid = 902 where id = 9101;
insert into teachers (id, surname, name, fname, sex, dtb, educationid) values
  (902, 'Орлова', 'Мария', 'Олеговна', 'жен.', '1985-01-01', 901),
  (903, 'Без', 'Образования', 'Иванович', 'муж.', '1970-01-01', null);
insert into tacyear (id, idteacher, acyear, acyb, acye, exped, retstazh, retage) values
  (910, 902, '2022-2023', 2022, 2023, 3, false, false), (911, 903, '2020-2021', 2020, 2021, 30, true, true);
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, razryadid, exedinst, exdolzhn, stavka) values
  (910, 910, 9101, 902, 901, 3, 1, 1, 1), (911, 910, 9001, 901, 901, 3, 2, 2, 0.25), (912, 911, 9101, 901, 901, 3, 7, 7, 1);
insert into nagruzka (id, workspaceid, predmetid, namegroup, addinf, booksinf, hours) values
  (910, 910, 902, '9а Группа', 'Доп. факультатив', '', 3.5), (911, 911, 901, '10б', '', '', 1), (912, 912, 901, '', '', '', 2);
insert into confngrbks (id, ngrid, bookid) values (910, 910, 902), (911, 911, 901), (912, 911, 902);
insert into teacherspecialnosts (id, teacherid, specialnostid) values (910, 902, 902), (911, 902, 901);
insert into teacherawards (id, teacherid, awardid, yearaw) values (910, 903, 901, 2000);
)";

// The grid's rows as texts, a cell after "|" each, without the empty cells at their ends (a grid
// is as wide as the widest line written into it).
QStringList GridRows(const QTableWidget *grid)
{
    QStringList rows;
    for (int r = 1; r < GridRowCount(grid); ++r) {
        QStringList cells;
        for (int c = 1; c < GridColCount(grid); ++c)
            cells << GridCell(grid, r, c);
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        rows << cells.join(u'|');
    }
    return rows;
}

// The report of the list as a worker at a time writes it, each worker read by himself as the
// report of one worker reads him, his block placed where the next worker of a list starts.
QStringList WorkerByWorker(TCardReport &report, const QStringList &ids, const TReportGroups &groups)
{
    QStringList rows;
    for (const QString &id : ids) {
        report.WriteWorker(id, u"1900-5000"_s, groups);
        QStringList block = GridRows(report.ResultWindow()->sgrid);
        // The rows up to where the next worker starts, two empty ones after his last.
        const int length = report.NextRow() - 1 + 2;
        while (block.size() < length)
            block << QString();
        rows += block.mid(0, std::max(length, int(block.size())));
    }
    return rows;
}

// The report of all workers writes every cell as a worker at a time writes it, with every
// group or none, when a card cannot be read and when an institution's name cannot: the cards
// and names are read a level of all the trees a request, and where such a request fails, a
// worker at a time tells each failure as he does.
TEST_F(CardWindow, TheReportOfAllWorkersWritesWhatAWorkerAtATimeWrites)
{
    testdb::exec(dbName, QString::fromUtf8(kMoreWorkers));
    const QStringList ids{u"900"_s, u"901"_s, u"902"_s, u"903"_s};
    ListOf(ids.join(u", "_s));
    const TReportGroups none{.workplaces = false, .workload = false, .courses = false, .attestations = false,
                             .awards = false};
    const TReportGroups noWorkload{.workplaces = true, .workload = false};
    const struct {
        const char *what;
        TReportGroups groups;
        const char *view;    // whose row cannot be read, if any
        const char *options;
        const char *column;
        const char *key;
        int id;
    } cases[] = {
        {"every group", TReportGroups(), nullptr, nullptr, nullptr, nullptr, 0},
        {"no group", none, nullptr, nullptr, nullptr, nullptr, 0},
        {"places without workload", noWorkload, nullptr, nullptr, nullptr, nullptr, 0},
        {"worker 901 unreadable", TReportGroups(), "vteachers", "security_invoker = true", "t.surname", "t.id", 901},
        {"school B unreadable", TReportGroups(), "vedinst", "security_barrier = true", "e.addinformation", "e.id", 9101},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<UnreadableRow> unreadable;
        if (c.view)
            unreadable = std::make_unique<UnreadableRow>(dbName, *db, QString::fromUtf8(c.view),
                                                         QString::fromUtf8(c.options), QString::fromUtf8(c.column),
                                                         QString::fromUtf8(c.key), c.id);
        boxes.clear();
        TCardReport single(db.get());
        const QStringList expected = WorkerByWorker(single, ids, c.groups);
        const QStringList toldSingly = boxes.errors();
        EXPECT_EQ(!toldSingly.isEmpty(), c.view != nullptr) << S(toldSingly.join(u'|'));

        boxes.clear();
        TCardReport report(db.get());
        report.Write(list.get(), u"id"_s, true, u"1900-5000"_s, c.groups);
        QStringList written = GridRows(report.ResultWindow()->sgrid);
        while (written.size() < expected.size())
            written << QString();
        EXPECT_EQ(written.size(), expected.size());
        for (qsizetype r = 0; r < std::min(written.size(), expected.size()); ++r)
            EXPECT_EQ(S(written[r]), S(expected[r])) << "row " << r + 1;
        EXPECT_EQ(S(boxes.errors().join(u'|')), S(toldSingly.join(u'|')));
        EXPECT_TRUE(list->eof());
    }
    // What the fixture shows, to be sure the cases compare something.
    TCardReport report(db.get());
    report.Write(list.get(), u"id"_s, true, u"1900-5000"_s, TReportGroups());
    const QString all = GridRows(report.ResultWindow()->sgrid).join(u'\n');
    for (const char *text : {"Орлова Мария Олеговна", "Школа Б", "9а  Группа", "Доп.  факультатив", "3,5 ч/г",
                             "учитель физики", "Без Образования Иванович"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << text;
}

// The report of a list reads its workers' cards a level of all their trees a request, and the
// names of their lines in two more: as many requests for four workers, or two hundred and four,
// as for one.
TEST_F(CardWindow, TheReportOfAllWorkersAsksAsOftenForFourWorkersAsForOne)
{
    testdb::exec(dbName, QString::fromUtf8(kMoreWorkers));
    testdb::ProgramStatements statements;
    ASSERT_TRUE(statements.start(dbName, *db)) << S(statements.error());
    // Two hundred more, each with a year at school A.
    testdb::exec(dbName, u"insert into teachers (id, surname, name, fname, sex, dtb, educationid) "
                         "select 1000 + g, 'Работник ' || g, 'Имя', 'Отчество', 'жен.', date '1970-01-01' + g, 901 "
                         "from generate_series(1, 200) g;"
                         "insert into tacyear (id, idteacher, acyear, acyb, acye, exped, retstazh, retage) "
                         "select 1000 + g, 1000 + g, '2022-2023', 2022, 2023, 1, false, false from generate_series(1, 200) g;"
                         "insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, razryadid, exedinst, "
                         "exdolzhn, stavka) select 1000 + g, 1000 + g, 9001, 901, 901, 3, 1, 1, 1 from generate_series(1, 200) g;"_s);
    TCardReport report(db.get());
    QList<qsizetype> requests;
    for (const char *ids : {"900", "900, 901, 902, 903", "select id from teachers"}) {
        ListOf(QString::fromUtf8(ids));
        const QList<testdb::LoggedStatement> asked =
            statements.asked([&] { report.Write(list.get(), u"id"_s, true, u"1900-5000"_s, TReportGroups()); });
        requests << asked.size();
        // The worker rows with the lists of their records, those records with the places' lists, the
        // places with the workloads' lists, the workloads with the textbooks' lists, the textbook
        // links; the names; the pensions and the types' words.
        EXPECT_EQ(asked.size(), 7) << ids << "\n" << S(testdb::StatementLog::listed(asked));
    }
    EXPECT_EQ(requests[0], requests[1]);
    EXPECT_EQ(requests[0], requests[2]);
    // The two hundred and four as a worker at a time writes them.
    QStringList ids;
    for (list->first(); !list->eof(); list->next())
        ids << list->fieldText(u"id"_s);
    ASSERT_EQ(ids.size(), 204);
    QStringList written = GridRows(report.ResultWindow()->sgrid);
    TCardReport single(db.get());
    const QStringList expected = WorkerByWorker(single, ids, TReportGroups());
    while (written.size() < expected.size())
        written << QString();
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join(u'|'));
}

// 1,050 more workers of many kinds, more than the report reads ahead at a time: without an
// education or with one, none to two specialities, up to three years at two schools of two
// types, pensions, one or two places, up to two workload lines with and without the types'
// words and textbooks, fractions, and some with an address, a course, an attestation or an award.
const char *kManyWorkers = R"(
insert into typesedinsts (id, typeedinst, groupname, addname) values (902, 'Гимназия', 'Группа', 'Доп.')
  on conflict do nothing;
update edinstitutes set typeid = 902 where id = 9101;
insert into teachers (id, surname, name, fname, sex, dtb, educationid, adress, phone, primechanie)
  select 2000 + g, 'Работник ' || g, 'Имя ' || g % 7, 'Отчество', case when g % 2 = 0 then 'жен.' else 'муж.' end,
         date '1955-01-01' + g * 11, case when g % 5 = 0 then null else 901 end,
         case when g % 3 = 0 then 'ул. ' || g else '' end, case when g % 4 = 0 then '8-900-' || g else '' end,
         case when g % 6 = 0 then 'заметка ' || g else '' end
    from generate_series(1, 1050) g;
insert into teacherspecialnosts (id, teacherid, specialnostid)
  select 20000 + g * 2 + k, 2000 + g, 901 + k from generate_series(1, 1050) g, generate_series(0, 1) k where k < g % 3;
insert into tacyear (id, idteacher, acyear, acyb, acye, exped, retstazh, retage)
  select 20000 + g * 4 + k, 2000 + g, (2018 + k) || '-' || (2019 + k), 2018 + k, 2019 + k, g % 40 + k + 0.5 * (g % 2),
         g % 7 = 0, g % 11 = 0
    from generate_series(1, 1050) g, generate_series(0, 3) k where k < g % 4;
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, razryadid, exedinst, exdolzhn, stavka)
  select y.id * 2 + p, y.id, case when (y.id + p) % 3 = 0 then 9101 else 9001 end, 901 + p, 901, 3, y.id % 9, p,
         1 - 0.25 * p
    from tacyear y, generate_series(0, 1) p where y.id >= 20000 and p <= y.id % 2;
insert into nagruzka (id, workspaceid, predmetid, namegroup, addinf, booksinf, hours)
  select w.id * 3 + n, w.id, 901 + n % 2, (5 + n) || case when w.id % 2 = 0 then 'а Класс' else 'б' end,
         case when n = 1 then 'Литера доп' else '' end, '', 18 - n * 3.5
    from workspaces w, generate_series(0, 2) n where w.id >= 40000 and n < w.id % 3;
insert into confngrbks (id, ngrid, bookid)
  select n.id * 2 + b, n.id, 901 + b from nagruzka n, generate_series(0, 1) b where n.id >= 120000 and b <= n.id % 2;
insert into teachercurses (id, teacherid, spacecurseid, nmproblem, dtbc, dtec)
  select 20000 + g, 2000 + g, 901, 'Тема ' || g, date '2015-01-01' + g, date '2015-01-10' + g
    from generate_series(1, 1050, 3) g;
insert into teacherattestations (id, teacherid, categid, dtatt)
  select 20000 + g, 2000 + g, 901, date '2016-01-01' + g from generate_series(2, 1050, 5) g;
insert into teacherawards (id, teacherid, awardid, yearaw)
  select 20000 + g, 2000 + g, 901, 2000 + g % 20 from generate_series(3, 1050, 4) g;
)";

// Every cell of the grid, the fixed row and column among them, a line a row; the age, which
// follows the day of the run, masked.
QString AllCells(const QTableWidget *grid)
{
    QString text;
    for (int r = 0; r < GridRowCount(grid); ++r) {
        const bool age = GridCell(grid, r, 2) == u"Возраст"_s;
        for (int c = 0; c < GridColCount(grid); ++c)
            text += (age && c == 3 ? u"%AGE%"_s : GridCell(grid, r, c)) + u'|';
        text += u'\n';
    }
    return text;
}

QString Digest(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The report of many workers, every group and then a period with some groups into the same
// window, writes every cell as the report did before its writing was made faster: the digests
// of its grids were taken from that report.
TEST_F(CardWindow, TheReportOfManyWorkersWritesEveryCellAsBefore)
{
    testdb::exec(dbName, QString::fromUtf8(kManyWorkers));
    ListOf(u"select id from teachers"_s);
    ASSERT_EQ(list->rowCount(), 1052);
    TCardReport report(db.get());
    report.Write(list.get(), u"id"_s, true, u"1900-5000"_s, TReportGroups());
    const QTableWidget *grid = report.ResultWindow()->sgrid;
    const QString all = AllCells(grid);
    EXPECT_EQ(GridRowCount(grid), 36017);
    EXPECT_EQ(GridColCount(grid), 7);
    EXPECT_EQ(S(Digest(all)), "a3fef827f7290375e9527e26203e960535074f587fab831a47bc0e7bd38928e9") << S(all.left(3000));

    // Fewer rows into the window after more: nothing of the first report is left in it.
    ListOf(u"select id from teachers where id % 3 = 0"_s);
    report.Write(list.get(), u"id"_s, true, u"2019-2020"_s,
                 TReportGroups{.workplaces = true, .workload = true, .courses = false, .attestations = true,
                               .awards = false});
    const QString some = AllCells(grid);
    EXPECT_EQ(GridRowCount(grid), 7483);
    EXPECT_EQ(S(Digest(some)), "3289aca7d0521dc691d3724fec1950fe463222771299d946ee401d5ca2327664") << S(some.left(3000));
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join(u'|'));
}

TEST_F(CardWindow, ABirthDatePickedInTheCalendarIsSaved)
{
    auto window = Window();
    window->show();
    TDateEdit *born = window->edtdtborn;
    // The pop-up opens by its arrow, and a day is clicked in it.
    auto *arrow = born->findChild<QToolButton *>();
    ASSERT_TRUE(arrow);
    QTest::mouseClick(arrow, Qt::LeftButton);
    QCalendarWidget *calendar = born->Calendar();
    ASSERT_TRUE(calendar && calendar->isVisible());
    auto *days = calendar->findChild<QTableView *>(u"qt_calendar_calendarview"_s);
    ASSERT_TRUE(days);
    QModelIndex fifteenth;
    for (int row = 0; row < days->model()->rowCount() && !fifteenth.isValid(); ++row)
        for (int column = 0; column < days->model()->columnCount(); ++column) {
            const QModelIndex index = days->model()->index(row, column);
            if (row > 0 && index.data().toString() == u"15"_s) {
                fifteenth = index;
                break;
            }
        }
    ASSERT_TRUE(fifteenth.isValid());
    QTest::mouseClick(days->viewport(), Qt::LeftButton, {}, days->visualRect(fifteenth).center());
    EXPECT_EQ(born->date(), QDate(1980, 3, 15));
    EXPECT_EQ(S(window->Model()->GetDtb(window->Model()->WorkerNode())), "15.03.1980");
    EXPECT_TRUE(window->Model()->IsModified());
    window->btnUpdate->click();
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join(u'|'));
    EXPECT_EQ(S(scalar(u"select dtb from teachers where id=900"_s)), "15.03.1980");
    // A save that went through says nothing: no box, and no line of its own in the window; the
    // card read back is unmodified.
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join(u'|'));
    EXPECT_FALSE(window->Model()->IsModified());
    QStringList said;
    for (const QLabel *label : window->findChildren<QLabel *>())
        if (label->text().contains(u"сохранен"_s))
            said << label->text();
    EXPECT_TRUE(said.isEmpty()) << S(said.join(u'|'));
}

// The birth date typed every way into its field (after a click on any part, a double click, Tab,
// Home, End, Ctrl+A, a selection, pasted), each in another form people write: the card takes
// that date, and a stored worker is saved with it. A text that is no date is refused when saved,
// told once, and the stored date stays.
TEST_F(CardWindow, ABirthDateTypedAnyWayIsTheDateSaved)
{
    for (const bool isNew : {false, true}) {
        testdb::exec(dbName, u"update teachers set dtb='1980-03-02' where id=900"_s);
        auto window = Window(isNew);
        window->show();
        const auto stored = [this] { return scalar(u"select to_char(dtb, 'DD.MM.YYYY') from teachers where id=900"_s); };
        int n = 0;
        for (const typeddates::Entry &how : typeddates::Entries()) {
            SCOPED_TRACE(std::string(isNew ? "new worker, " : "stored worker, ") + typeddates::EntryName(how));
            const QDate date = typeddates::NthDate(n);
            const QString typed = date.toString(typeddates::DateForm(n));
            const QString dotted = date.toString(u"dd.MM.yyyy"_s);
            ++n;
            window->edtdtborn->setDate(QDate(1980, 3, 2));
            typeddates::Type(window->edtdtborn, how, typed);
            EXPECT_EQ(S(typeddates::Shown(window->edtdtborn)), S(dotted)) << S(typed);
            typeddates::Leave(window->edtdtborn); // the card has the date once the field is left
            EXPECT_EQ(S(window->Model()->GetDtb(window->Model()->WorkerNode())), S(dotted));
            if (isNew)
                continue;
            window->btnUpdate->click();
            EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join(u'|'));
            EXPECT_EQ(S(stored()), S(dotted));
        }
        if (isNew)
            continue;
        const QString before = stored();
        for (const char *wrong : {"31.02.2020", "16.13.1986", "abc"}) {
            SCOPED_TRACE(wrong);
            boxes.clear();
            typeddates::Type(window->edtdtborn, {typeddates::Entry::SelectAll, 0, false}, QString::fromUtf8(wrong));
            window->btnUpdate->click();
            QCoreApplication::processEvents();
            EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors().join(u'|'));
            EXPECT_EQ(S(stored()), S(before));
            EXPECT_EQ(S(window->edtdtborn->text()), wrong);
        }
        // Moving on stops on the text that is no date, told once before anything is asked; the
        // card stays.
        boxes.clear();
        boxes.answer({true});
        window->JvXPButton2->click();
        EXPECT_TRUE(boxes.questions().isEmpty());
        EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors().join(u'|'));
        EXPECT_EQ(S(window->edtdtborn->text()), "abc");
        EXPECT_EQ(S(stored()), S(before));
        window->edtdtborn->setDate(QDate(1980, 3, 2));
    }
}

TEST_F(CardWindow, PrintAndTheArrowsActOnTheWorkerShownWhereverTheListHasMoved)
{
    testdb::exec(dbName, U("insert into teachers (id, surname, name, fname, sex, dtb, educationid) values "
                           "(902, 'Орлова', 'Мария', 'Олеговна', 'жен.', '1985-01-01', 901);"));
    ListOf(u"900, 901, 902"_s);
    auto window = Window();
    ASSERT_EQ(S(window->CurrentWorkerId()), "900");
    // A click in the main window's list moves its row to the last worker.
    list->last();
    AcceptPeriodSoon();
    window->JvXPButton4->click();
    ASSERT_NE(window->Report()->ResultWindow(), nullptr);
    EXPECT_EQ(S(GridCell(window->Report()->ResultWindow()->sgrid, 2, 3)), "Петрова Анна Ивановна");
    EXPECT_EQ(S(list->fieldText(u"id"_s)), "902");
    // ">>" goes on from the worker shown, not from the row the list was moved to.
    window->JvXPButton2->click();
    EXPECT_EQ(S(window->CurrentWorkerId()), "901");
    list->first();
    window->JvXPButton1->click();
    EXPECT_EQ(S(window->CurrentWorkerId()), "900");
    list->last();
    window->JvXPButton1->click();
    EXPECT_EQ(S(window->CurrentWorkerId()), "900");
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join(u'|'));
}

TEST_F(CardWindow, ANewWorkerAfterOneViewedShowsNoEducationAndTheReportNoneForOneWithout)
{
    auto window = Window();
    ASSERT_EQ(S(window->cmbxwed->currentText()), "высшее");
    window->btnClearDates->click();
    EXPECT_TRUE(window->IsNewWorker());
    EXPECT_EQ(S(window->cmbxwed->currentText()), "");
    EXPECT_TRUE(window->sttinfw->text().endsWith(u"Образование: \n"_s)) << S(window->sttinfw->text());
    // A worker stored without an education, written after one with.
    testdb::exec(dbName, U("insert into teachers (id, surname, name, fname, sex, dtb) values "
                           "(903, 'Без', 'Образования', 'Иванович', 'муж.', '1970-01-01');"));
    ListOf(u"900, 903"_s);
    TCardReport report(db.get());
    report.Write(list.get(), u"id"_s, true, u"1900-5000"_s,
                 TReportGroups{.workplaces = false, .workload = false, .courses = false, .attestations = false,
                               .awards = false});
    const QTableWidget *grid = report.ResultWindow()->sgrid;
    QStringList educations;
    for (int r = 1; r < GridRowCount(grid); ++r)
        if (GridCell(grid, r, 2) == u"Образование"_s)
            educations << GridCell(grid, r, 3);
    EXPECT_EQ(S(educations.join(u'|')), "высшее|");
}

// The main window's list follows the list's row: after a step that failed it shows the worker
// the card shows.
TEST_F(CardWindow, AfterAFailedStepTheListAndTheCardShowOneWorker)
{
    auto window = Window();
    window->show();
    const auto listed = [&] { return S(list->fieldText(u"id"_s)); };

    // The next worker cannot be read: the card stays on its worker, and so does the list.
    CutConnection();
    window->JvXPButton2->click();
    EXPECT_FALSE(boxes.errors().isEmpty());
    EXPECT_EQ(S(window->CurrentWorkerId()), "900");
    EXPECT_EQ(listed(), "900");

    // The save asked for before the step is refused (another user changed the worker): neither
    // moves, and the edit stays.
    Typed(window->edtsnm, u"Петрова-Белова"_s);
    testdb::exec(dbName, u"update teachers set phone='777' where id=900"_s);
    boxes.clear();
    boxes.answer({true});
    window->JvXPButton2->click();
    EXPECT_EQ(boxes.questions(), QStringList{Tfvteach::kAskSave});
    EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
    EXPECT_EQ(S(window->CurrentWorkerId()), "900");
    EXPECT_EQ(listed(), "900");
    EXPECT_EQ(S(window->edtsnm->text()), "Петрова-Белова");
    EXPECT_TRUE(window->Model()->IsModified());

    // From the second worker back, the read failing: both stay on the second.
    boxes.clear();
    boxes.answer({false});
    window->JvXPButton2->click();
    ASSERT_EQ(S(window->CurrentWorkerId()), "901");
    CutConnection();
    window->JvXPButton1->click();
    EXPECT_EQ(S(window->CurrentWorkerId()), "901");
    EXPECT_EQ(listed(), "901");
}

// The list the card was opened on shows what was saved, at the saved worker's row, wherever
// the save moved him in the list's order; a worker the list no longer takes leaves the list
// at the row it was at.
TEST_F(CardWindow, AfterASaveTheListShowsTheSavedValuesAtTheSavedWorker)
{
    const struct {
        const char *where;
        const char *surname;
        int row;         // the list's row after the save
        const char *id;  // the worker there
    } cases[] = {
        {"", "Яковлева", 1, "900"},                 // moved from the first row to the last
        {"where surname < 'Т'", "Яковлева", 0, "901"}, // gone from the list
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        testdb::exec(dbName, u"update teachers set surname='Петрова', dtb='1980-03-02' where id=900"_s);
        list.reset(db->NewQuery());
        ASSERT_TRUE(db->OpenQuery(list.get(),
                                  u"select id, surname, dtb from vteachers "_s + QString::fromUtf8(c.where)
                                      + u" order by surname"_s,
                                  u"list"_s));
        auto window = Window();
        window->show();
        ASSERT_EQ(S(window->CurrentWorkerId()), "900");
        Typed(window->edtsnm, QString::fromUtf8(c.surname));
        typeddates::Type(window->edtdtborn, typeddates::Entry::Tabbed, u"05.06.1981"_s);
        window->btnUpdate->click();
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join(u'|'));
        ASSERT_EQ(S(scalar(u"select surname from teachers where id=900"_s)), c.surname);
        EXPECT_EQ(list->currentRow(), c.row);
        EXPECT_EQ(S(list->fieldText(u"id"_s)), c.id);
        if (QString::fromUtf8(c.id) == u"900"_s) {
            EXPECT_EQ(S(list->fieldText(u"surname"_s)), c.surname);
            EXPECT_EQ(S(list->fieldText(u"dtb"_s)), "05.06.1981");
        }
        // The arrows go on from the worker the card shows.
        window->JvXPButton1->click();
        EXPECT_EQ(S(window->CurrentWorkerId()), "901");
        boxes.clear();
    }
}

TEST_F(CardWindow, AReadThatFailsLeavesTheCardShownWhole)
{
    auto window = Window();
    window->show();
    Typed(window->edtsnm, u"Петрова-Белова"_s);
    // Each action that reads a worker, with the connection gone just before it; the edit
    // is asked about and not saved (No), the read fails, and the card stays as it was.
    const struct {
        const char *what;
        QPushButton *button;
    } actions[] = {
        {">>", window->JvXPButton2},
        {"<<", window->JvXPButton1},
        {"Обновить", window->btnReload},
        {"Новый работник", window->btnClearDates},
    };
    for (const auto &a : actions) {
        SCOPED_TRACE(a.what);
        CutConnection();
        boxes.clear();
        a.button->click();
        EXPECT_FALSE(boxes.errors().isEmpty());
        EXPECT_EQ(S(window->CurrentWorkerId()), "900");
        EXPECT_FALSE(window->IsNewWorker());
        EXPECT_TRUE(window->Model()->IsModified());
        EXPECT_EQ(S(window->edtsnm->text()), "Петрова-Белова");
        // The window's node handles still point into the card it shows.
        Typed(window->edtphone, QString::fromUtf8(a.what));
        EXPECT_EQ(S(window->Model()->GetPhone(window->Model()->WorkerNode())), a.what);
        window->tvxmlws->setCurrentItem(window->tvxmlws->topLevelItem(1));
        EXPECT_EQ(S(window->edtacyear->text()), "2022-2023");
    }
    boxes.clear();
    window->btnUpdate->click();
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join(u'|'));
    EXPECT_EQ(S(Surname(u"900"_s)), "Петрова-Белова");
    EXPECT_EQ(S(Surname(u"901"_s)), "Сидоров");
    EXPECT_EQ(count(u"teachers"_s), 2);
}

} // namespace
