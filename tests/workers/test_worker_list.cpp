// The worker list frame offscreen against the local cluster: made once through the worker list
// hook for either worker table, its strip, title and years text, the list read-only under a
// settings section of its own, and a frame that never outlives its table.

#include "IniFile.h"
#include "ProgramDatabase.h"
#include "Uacademicyear.h"
#include "Ucfrvvtch.h"
#include "Ucvteachers.h"
#include "Ucvworkers.h"
#include "Ufrvtbl.h"
#include "Ufrvvtch.h"
#include "Utvsql.h"
#include "WorkersFixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolBar>

#include <functional>
#include <memory>

namespace {

const QString kYearsKey = QStringLiteral("frvvtch_edtfwrya_text");
const QString kPositions = QStringLiteral("positions");

using MakeTable = std::function<std::unique_ptr<TStandardTable>(TCstavrel *)>;

template <class T>
std::unique_ptr<TStandardTable> Made(TCstavrel *db)
{
    return std::make_unique<T>(db);
}

// A worker table with its list definition in a mode, and the rows its list shows.
struct ListCase {
    const char *what;
    MakeTable make;
    qint16 mode;
    const char *section;
    const char *key; // the list's key column
    QStringList keys;
};

const QList<ListCase> &Lists()
{
    static const QList<ListCase> lists = {
        {"the persons", Made<Tvteachers>, 0, "fvvtch_vteachers", "id", {U("1"), U("2"), U("3"), U("4")}},
        {"every place of work and year", Made<Tvworkers_>, 0, "fvvtch_vworkers", "idt",
         {U("1"), U("1"), U("1"), U("2"), U("3"), U("4")}},
        {"the latest year with the positions", Made<Tvworkers_>, 1, "fvvtch_vworkers", "idws",
         {U("121"), U("122"), U("211")}},
    };
    return lists;
}

class WorkerList : public testdb::ProgramDatabaseTest {
protected:
    static void SetUpTestSuite()
    {
        DatabaseTest::SetUpTestSuite();
        testdb::exec(dbName, WorkersDirectoryRows(QStringLiteral("nobody_a"), QStringLiteral("nobody_b"))
                                 + QString::fromUtf8(kWorkersAtTwoSchools));
    }

    void SetUp() override
    {
        InstallWorkerList();
        ASSERT_NO_FATAL_FAILURE(ProgramDatabaseTest::SetUp());
    }
    void TearDown() override
    {
        SetWorkerListHook(nullptr);
        ProgramDatabaseTest::TearDown();
    }

    // Each test starts from a settings file without what the frames keep.
    void beforeConnect() override
    {
        IniFile ini = settings();
        ini.deleteKey(kPositions, kYearsKey);
        for (const char *section : {"vsql_vteachers", "fvvtch_vteachers", "vsql_vworkers", "fvvtch_vworkers"})
            ini.eraseSection(U(section));
    }

    IniFile settings() const { return env->Settings(); }

    static TCfrvvtch *ListOf(const TStandardTable &t) { return dynamic_cast<TCfrvvtch *>(t.ListController()); }

    // The keys of the frame's list, sorted.
    static QStringList KeysOf(Tfrvvtch &f, const QString &key)
    {
        DataSet *data = f.frvtbl->qtbl;
        QStringList keys;
        for (int r = 0; r < data->rowCount(); ++r)
            keys << data->text(r, data->fieldIndex(key));
        keys.sort();
        return keys;
    }
};

TEST_F(WorkerList, EitherWorkerTableShowsItsListUnderTheStripAndTheTitle)
{
    for (const ListCase &c : Lists()) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        const std::unique_ptr<TStandardTable> t = c.make(db.get());
        t->PrepareView(c.mode);
        t->ShowList();
        TCfrvvtch *list = ListOf(*t);
        ASSERT_NE(list, nullptr) << S(boxes.errors());
        EXPECT_EQ(list->GetCaption(), U("Список работников"));
        EXPECT_EQ(list->GetFrameName(), U("frame_vteacher"));
        ASSERT_NE(list->Frame(), nullptr);
        EXPECT_EQ(list->GetFrame(), list->Frame());
        EXPECT_EQ(t->GetView()->GetName(), U(c.section));

        Tfrvvtch &f = *list->Frame();
        EXPECT_EQ(f.objectName(), U("frvvtch"));
        EXPECT_EQ(f.Panel6->height(), 25);
        EXPECT_EQ(f.lfya->text(), U("   Учебные года:  "));
        EXPECT_EQ(f.edtfwrya->toolTip(), U("Пример: 2009-2010, или 2007-2011"));
        EXPECT_EQ(f.edtfwrya->text(), CurrentAcademicYear());
        ASSERT_NE(f.frvtbl, nullptr);
        EXPECT_EQ(f.frvtbl->parentWidget(), f.Panel4);
        // Read only: no adding, editing or deleting from this list.
        EXPECT_EQ(f.frvtbl->Mode(), 2);
        EXPECT_FALSE(f.frvtbl->AEditRec->isEnabled());
        EXPECT_FALSE(f.frvtbl->AAddRec->isEnabled());
        EXPECT_FALSE(f.frvtbl->ADelete->isEnabled());

        list->Refresh();
        EXPECT_EQ(KeysOf(f, U(c.key)), c.keys);

        // Made once; the title is the table's again after each call.
        list->SetCaption(U("другой"));
        t->ShowList();
        EXPECT_EQ(ListOf(*t), list);
        EXPECT_EQ(list->GetCaption(), U("Список работников"));
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    }
}

TEST_F(WorkerList, AControllerOfItsOwnTitlesItselfAsAView)
{
    Tvworkers_ t(db.get());
    t.PrepareView(1);
    TCfrvvtch list(nullptr, &t);
    EXPECT_EQ(list.GetCaption(), U("Просмотр работников"));
    EXPECT_EQ(list.GetFrameName(), U("frame_vteacher"));
}

// The years box keeps its text between runs and nothing else: the rows stay the same.
TEST_F(WorkerList, TheYearsTextIsKeptBetweenRunsAndFiltersNothing)
{
    const struct {
        const char *what;
        std::function<void(IniFile &)> stored;
        const char *shown;
    } cases[] = {
        // Nothing of the user's: the current academic year (a new one starts in September).
        {"no key", [](IniFile &ini) { ini.deleteKey(kPositions, kYearsKey); }, "2026-2027"},
        {"an empty text", [](IniFile &ini) { ini.writeString(kPositions, kYearsKey, QString()); }, "2026-2027"},
        {"a stored text", [](IniFile &ini) { ini.writeString(kPositions, kYearsKey, U("2009-2010")); }, "2009-2010"},
        {"any text at all", [](IniFile &ini) { ini.writeString(kPositions, kYearsKey, U("прошлый год")); }, "прошлый год"},
    };
    const TFixedToday today(QDate(2026, 9, 1));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        IniFile ini = settings();
        c.stored(ini);
        auto t = std::make_unique<Tvworkers_>(db.get());
        t->PrepareView(1);
        t->ShowList();
        ASSERT_NE(ListOf(*t), nullptr);
        Tfrvvtch &f = *ListOf(*t)->Frame();
        EXPECT_EQ(f.edtfwrya->text(), U(c.shown));
        ListOf(*t)->Refresh();
        EXPECT_EQ(KeysOf(f, U("idws")), (QStringList{U("121"), U("122"), U("211")}));
    }

    // Typed, kept when the frame goes, shown by the next one; the list is read as before.
    auto t = std::make_unique<Tvteachers>(db.get());
    t->PrepareView(0);
    t->ShowList();
    ListOf(*t)->Frame()->edtfwrya->setText(U("2007-2011"));
    t.reset();
    EXPECT_EQ(settings().readString(kPositions, kYearsKey), U("2007-2011"));
    t = std::make_unique<Tvteachers>(db.get());
    t->PrepareView(0);
    t->ShowList();
    Tfrvvtch &f = *ListOf(*t)->Frame();
    EXPECT_EQ(f.edtfwrya->text(), U("2007-2011"));
    EXPECT_TRUE(f.ReloadList());
    EXPECT_EQ(KeysOf(f, U("id")), (QStringList{U("1"), U("2"), U("3"), U("4")}));
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
}

// The list window's columns are kept apart from the table's other lists.
TEST_F(WorkerList, TheListReadsItsColumnOrderFromASectionOfItsOwn)
{
    Tvteachers t(db.get());
    t.PrepareView(0);
    TVSQL &view = *t.GetView();
    const QString prefix = view.OrderKeyPrefix();
    IniFile ini = settings();
    // vsql_: the table's own order, surname and name swapped; fvvtch_: name and fname swapped.
    const QStringList columns = {U("id"), U("surname"), U("name"), U("fname"), U("sex"), U("dtb")};
    const QList<int> own = {0, 2, 1, 3, 4, 5};
    const QList<int> windows = {0, 1, 3, 2, 4, 5};
    for (int i = 0; i < columns.size(); ++i) {
        ini.writeInteger(U("vsql_vteachers"), prefix + columns[i], own[i]);
        ini.writeInteger(U("fvvtch_vteachers"), prefix + columns[i], windows[i]);
    }
    t.PrepareView(1);
    t.PrepareView(0);
    EXPECT_EQ(view.GetOrder(1), 2);
    t.ShowList();
    ASSERT_NE(ListOf(t), nullptr);
    EXPECT_EQ(view.GetName(), U("fvvtch_vteachers"));
    for (int i = 0; i < columns.size(); ++i)
        EXPECT_EQ(view.GetOrder(i), windows[i]) << i;
}

TEST_F(WorkerList, WithoutTheHookOrAListDefinitionThereIsNoList)
{
    SetWorkerListHook(nullptr);
    {
        Tvteachers t(db.get());
        t.PrepareView(0);
        t.ShowList();
        EXPECT_EQ(t.ListController(), nullptr);
        EXPECT_EQ(boxes.errors(), QStringList{U("Ошиюка выделения памяти!")});
    }

    // A table that has no list definition gets the strip alone: nothing to reload.
    InstallWorkerList();
    boxes.clear();
    Tvworkers_ t(db.get());
    t.ShowList();
    TCfrvvtch *list = ListOf(t);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(boxes.errors(), QStringList{U("Ошибка выделения памяти!")});
    ASSERT_NE(list->Frame(), nullptr);
    EXPECT_EQ(list->Frame()->frvtbl, nullptr);
    EXPECT_EQ(list->Frame()->edtfwrya->text(), CurrentAcademicYear());
    EXPECT_FALSE(list->Frame()->ReloadList());
    list->Refresh();
    EXPECT_EQ(list->GetCaption(), U("Список работников"));
}

// The list host keeps the frame in its window, but the frame's list reads the table's definition:
// it goes with the table, and the window stays.
TEST_F(WorkerList, TheFrameGoesWithItsTableWhileItsWindowStays)
{
    QWidget window;
    QPointer<Tfrvvtch> frame;
    {
        Tvworkers_ t(db.get());
        t.PrepareView(1);
        t.ShowList();
        ASSERT_NE(ListOf(t), nullptr);
        frame = ListOf(t)->Frame();
        frame->setParent(&window);
        ListOf(t)->Refresh();
        frame->edtfwrya->setText(U("2020-2021"));
    }
    EXPECT_TRUE(frame.isNull());
    EXPECT_TRUE(window.findChildren<Tfrvtbl *>().isEmpty());
    EXPECT_EQ(settings().readString(kPositions, kYearsKey), U("2020-2021"));
}

} // namespace
