// The data-collection forms of the main window: the forms and templates menu items open their
// lists, and a picked template is assigned to every listed institution or to the current one
// (a form filled already goes back to assigned with its values and note kept), with nothing
// said but failures.

#include "MainWindowFixture.h"
#include "PickerEditor.h"
#include "SignedCode.h"
#include "StatementLog.h"
#include "TestText.h"

#include "DataSet.h"
#include "Ucvformsxml.h"
#include "Ucvshablons.h"
#include "Ufrvtbl.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>

namespace {

const QString kLibraries = QStringLiteral(STAVREL_PLUGIN_DIR);
const QString kTestLibraries = QStringLiteral(STAVREL_TEST_PLUGINS);

// Three institutions of the login's district; template 951 is filled in already by school 2;
// the database refuses every form of template 953.
const char *kForms = R"(
insert into regions (id, region, idregionrf) values (901, 'Район А', 13);
insert into kindsedinsts (id, kindedinst) values (901, 'Школы');
insert into typesedinsts (id, typeedinst, groupname, addname) values (901, 'СОШ', 'Класс', 'Литера');
insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid) values
  (9001, 'Школа 1', 901, 'Город', 901, 901), (9002, 'Школа 2', 901, 'Город', 901, 901),
  (9003, 'Школа 3', 901, 'Город', 901, 901);
insert into loginrights (login, regionid) values ('%1', 901);
insert into shablonsxls (id, nameshablon, filename) values
  (951, 'Кадры', 'kadry.xls'), (952, 'Оснащение', 'osn.xls'), (953, 'Отказ', 'otkaz.xls'),
  (954, 'Питание', 'pit.xls');
insert into formsxml (idshablon, idei, filexml, addinf, idstate) values
  (951, 9002, '\x0102', 'Заполнила Иванова', 14);
create function refuse_953() returns trigger language plpgsql as $$
begin
  if new.idshablon = 953 then raise exception 'refused'; end if;
  return new;
end $$;
create trigger refuse_953 before insert or update on formsxml for each row execute function refuse_953();
)";

class MainForms : public MainWindow {
protected:
    static void SetUpTestSuite()
    {
        MainWindow::SetUpTestSuite();
        testdb::exec(dbName, QString::fromUtf8(kForms).arg(login()));
    }

    QString home = QString::fromUtf8(qgetenv("STAVREL_HOME"));

    void SetUp() override
    {
        MainWindow::SetUp();
        qunsetenv("STAVREL_TEST_PLUGIN_PICK");
    }
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qunsetenv("STAVREL_TEST_PLUGIN_PICK");
        QFile::remove(home + u'/' + kListPluginFile);
        QFile::remove(home + u'/' + kEditorPluginFile);
        MainWindow::TearDown();
    }

    // The list library as `file` (a new file, never one rewritten in place: it may be mapped).
    void Install(const QString &from, const QString &file)
    {
        QDir().mkpath(home);
        ASSERT_TRUE(signedcode::copy(from, home + u'/' + file)) << S(from);
    }
    // The list window of the tests picks this template when a caller waits for a pick.
    void PickWithTestList(const char *templateId)
    {
        Install(kTestLibraries + QStringLiteral("/testlist.so"), kListPluginFile);
        qputenv("STAVREL_TEST_PLUGIN_PICK", templateId);
    }
    // "idei:idstate:addinf:values" of each form of the template, by institution.
    static QStringList Forms(const char *templateId)
    {
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec(QStringLiteral("select idei || ':' || idstate || ':' || addinf || ':' || "
                                          "coalesce(encode(filexml, 'hex'), '') from formsxml "
                                          "where idshablon = %1 order by idei")
                               .arg(QString::fromLatin1(templateId))));
        QStringList rows;
        while (q.next())
            rows << q.value(0).toString();
        return rows;
    }
};

TEST_F(MainForms, TheFormsAndTemplatesItemsOpenTheirLists)
{
    Install(kLibraries + u'/' + kListPluginFile, kListPluginFile);
    Install(kLibraries + u'/' + kEditorPluginFile, kEditorPluginFile);
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    ASSERT_TRUE(form.AShablonsxls->isEnabled());
    form.AShablonsxls->trigger();
    EXPECT_EQ(ListWindowsOf(static_cast<Tdbtable *>(form.tbvshablons)), 1);
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());

    // The forms list has a frame of its own, installed by the program at start.
    ASSERT_TRUE(form.AFormsxml->isEnabled());
    form.AFormsxml->trigger();
    EXPECT_EQ(ListWindowsOf(static_cast<Tdbtable *>(form.tbvformsxml)), 1);
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());

    form.ADisconnectedExecute();
    for (QAction *a : {form.AFormsxml, form.AShablonsxls, form.ASetxlsAllei, form.ASetxlsei})
        EXPECT_FALSE(a->isEnabled()) << S(a->objectName());
    EXPECT_EQ(form.tbvformsxml, nullptr);
    EXPECT_EQ(form.tbvshablons, nullptr);
}

// «Назначить форму ВСЕМ ОУ»: a template's editor opened from the templates picker takes input
// over it, moves through the picker's list and drops its change as the user answers, in every
// order the user tries to close the windows; the picker closed without a pick assigns nothing.
TEST_F(MainForms, ATemplateEditedFromThePickerOfAssignmentOutlivesNothing)
{
    Install(kLibraries + u'/' + kListPluginFile, kListPluginFile);
    Install(kLibraries + u'/' + kEditorPluginFile, kEditorPluginFile);
    const QStringList before = Forms("951") + Forms("952") + Forms("954");
    const auto templateNames = [] {
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec(QStringLiteral("select string_agg(nameshablon, '|' order by id) from shablonsxls")));
        return q.next() ? q.value(0).toString() : QString();
    };
    const QString names = templateNames();
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    form.show();
    for (const pickereditor::TOrder order : pickereditor::kOrders) {
        SCOPED_TRACE(pickereditor::Name(order));
        boxes.clear();
        pickereditor::TSteps steps;
        steps.behind = &form;
        steps.open = [&] { form.ASetxlsAllei->trigger(); };
        steps.place = [](Tfrvtbl &f) { EXPECT_TRUE(f.qtbl->locate(QStringLiteral("id"), QStringLiteral("951"))); };
        steps.inEditor = [&](QWidget &editor, Tfrvtbl &) { pickereditor::TypeMoveAndDrop(editor, boxes); };
        pickereditor::ExpectHeld(pickereditor::Run(steps, order));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    }
    EXPECT_EQ(Forms("951") + Forms("952") + Forms("954"), before);
    EXPECT_EQ(templateNames(), names);
}

TEST_F(MainForms, AssigningToAllInsertsTheNewAndPutsTheFilledBackKeepingItsValues)
{
    PickWithTestList("951");
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    ASSERT_EQ(form.frvuei->qtbl->rowCount(), 3);
    EXPECT_EQ(form.tbshablonspick, nullptr);
    ASSERT_TRUE(form.ASetxlsAllei->isEnabled());
    // Neither asked before nor told after.
    form.ASetxlsAllei->trigger();
    EXPECT_EQ(Forms("951"), (QStringList{U("9001:12::"), U("9002:12:Заполнила Иванова:0102"), U("9003:12::")}));
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    // The picker stays until disconnection.
    ASSERT_NE(form.tbshablonspick, nullptr);
    Tvshablons *picker = form.tbshablonspick;
    form.ASetxlsAllei->trigger();
    EXPECT_EQ(form.tbshablonspick, picker);
    EXPECT_EQ(Forms("951").size(), 3);
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    form.ADisconnectedExecute();
    EXPECT_EQ(form.tbshablonspick, nullptr);
}

TEST_F(MainForms, AssigningToAllTakesTheListAsFiltered)
{
    PickWithTestList("954");
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    // The list narrowed to one institution: that one gets the form.
    ASSERT_TRUE(form.frvuei->qtbl->locate(U("id"), U("9002")));
    form.frvuei->grid->SelectRows({form.frvuei->qtbl->currentRow()});
    form.frvuei->ASelInRows->trigger();
    ASSERT_EQ(form.frvuei->qtbl->rowCount(), 1);
    form.ASetxlsAllei->trigger();
    EXPECT_EQ(Forms("954"), QStringList{U("9002:12::")});
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    form.ADisconnectedExecute();
    EXPECT_EQ(form.tbshablonspick, nullptr);
}

TEST_F(MainForms, AssigningToTheCurrentInstitutionWritesItsFormOnly)
{
    PickWithTestList("952");
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    ASSERT_TRUE(form.frvuei->qtbl->locate(U("id"), U("9003")));
    const QString name = form.frvuei->qtbl->fieldText(U("nameedinst"));
    ASSERT_FALSE(name.isEmpty());
    form.ASetxlsei->trigger();
    EXPECT_EQ(Forms("952"), QStringList{U("9003:12::")});
    // Nothing is said, neither for a new form nor for one the institution had already.
    form.ASetxlsei->trigger();
    EXPECT_EQ(Forms("952"), QStringList{U("9003:12::")});
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(form.tbshablonspick, nullptr);
}

TEST_F(MainForms, NothingPickedWritesNothing)
{
    Install(kTestLibraries + QStringLiteral("/testlist.so"), kListPluginFile);
    // The suite's database keeps what the other tests wrote.
    const QStringList before = Forms("951") + Forms("952");
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    for (QAction *a : {form.ASetxlsAllei, form.ASetxlsei}) {
        SCOPED_TRACE(a->objectName().toStdString());
        a->trigger();
        EXPECT_EQ(Forms("951") + Forms("952"), before);
        EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    }
}

TEST_F(MainForms, AFailedAssignmentAsksWhetherToGoOn)
{
    PickWithTestList("953");
    const struct {
        QList<bool> answers;
        int questions;
    } cases[] = {{{false}, 1}, {{true, false}, 2}, {{true, true, true}, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.questions);
        boxes.clear();
        for (bool answer : c.answers)
            boxes.answer({answer});
        Tfmain form;
        ASSERT_TRUE(form.IsConnected());
        form.ASetxlsAllei->trigger();
        EXPECT_EQ(boxes.questions(), QList<QString>(c.questions, Tfmain::kAssignFailedGoOn)) << S(boxes.errors());
        // The database object says why.
        EXPECT_FALSE(boxes.errors().isEmpty());
        EXPECT_TRUE(boxes.infos().isEmpty());
        EXPECT_TRUE(Forms("953").isEmpty());
    }

    boxes.clear();
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    form.ASetxlsei->trigger();
    EXPECT_TRUE(boxes.questions().isEmpty());
    ASSERT_FALSE(boxes.errors().isEmpty());
    EXPECT_EQ(boxes.errors().last(), Tfmain::kAssignFailed);
}

// School 2 refuses the forms of template 955: assigning it to all asks there, as the walk
// reaches it, with what went before written and what comes after written only on Yes; the list
// stays where the walk ended. The forms of a list go in a few requests, however many.
TEST_F(MainForms, AFailureInTheMiddleIsAskedWhereItFallsAndTheRestGoTogether)
{
    testdb::exec(dbName, QStringLiteral(R"(
insert into shablonsxls (id, nameshablon, filename) values (955, 'Выборочный', 'vyb.xls') on conflict do nothing;
create or replace function refuse_955() returns trigger language plpgsql as $$
begin
  if new.idshablon = 955 and new.idei = 9002 then raise exception 'refused at school 2'; end if;
  return new;
end $$;
drop trigger if exists refuse_955 on formsxml;
create trigger refuse_955 before insert or update on formsxml for each row execute function refuse_955();
)"));
    PickWithTestList("955");
    const struct {
        bool goOn;
        QStringList forms;
        const char *listedAfter; // the list's row when the walk ended
    } cases[] = {
        {false, {U("9001:12::")}, "9002"},
        {true, {U("9001:12::"), U("9003:12::")}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.goOn);
        testdb::exec(dbName, QStringLiteral("delete from formsxml where idshablon = 955"));
        boxes.clear();
        boxes.answer({c.goOn});
        Tfmain form;
        ASSERT_TRUE(form.IsConnected());
        form.ASetxlsAllei->trigger();
        EXPECT_EQ(boxes.questions(), QStringList{Tfmain::kAssignFailedGoOn});
        // The database's refusal, told once, as the walk of one institution at a time tells it.
        ASSERT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
        EXPECT_TRUE(boxes.errors()[0].contains(U("refused at school 2"))) << S(boxes.errors());
        EXPECT_EQ(Forms("955"), c.forms);
        DataSet *list = form.frvuei->qtbl;
        EXPECT_EQ(S(list->eof() ? QString() : list->fieldText(U("id"))), c.listedAfter);
    }

    // Every institution assigned again, none refused: their forms identified together, then read
    // or given an id together, then written together, however many they are.
    testdb::exec(dbName, QStringLiteral("drop trigger refuse_955 on formsxml"));
    DbConnection owner;
    ASSERT_TRUE(owner.open(testdb::connectionString(dbName, testdb::adminLogin(), testdb::adminPassword())));
    testdb::StatementLog log(owner, dbName);
    ASSERT_TRUE(log.logEverything()) << S(log.error());
    boxes.clear();
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    const qint64 pid = testdb::StatementLog::backendPid(*form.tbvformsxml->Db()->Connection());
    ASSERT_TRUE(log.mark()) << S(log.error());
    form.ASetxlsAllei->trigger();
    const QList<testdb::LoggedStatement> asked = log.entries(pid);
    // The picker's own (its list window's library checked, the templates listed) aside.
    QStringList requests;
    for (const testdb::LoggedStatement &entry : asked)
        if (!entry.text.contains(U("shablonsxls")) && !entry.text.contains(U("blobcontents")))
            requests << entry.text;
    // The identifications; the stored forms and the new one's id; its insert; the commit.
    EXPECT_EQ(requests.size(), 4) << S(requests.join(U("\n")));
    EXPECT_EQ(Forms("955"), (QStringList{U("9001:12::"), U("9002:12::"), U("9003:12::")}));
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
}

} // namespace
