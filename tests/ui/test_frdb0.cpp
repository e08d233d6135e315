// The one-field editor and its controller against the local cluster, driven the way the
// editor host drives it: refusals, the stored form of a typed name, the new row found again
// by its whole key, failures reported to the host, moving through the list.

#include "DialogsRecorder.h"
#include "IniFile.h"
#include "NamesTable.h"
#include "ProgramDatabase.h"
#include "TestDatabase.h"
#include "TestText.h"
#include "Uenvstavrel.h"
#include "Ufrdb0.h"
#include "Utvsql.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>
#include <memory>

namespace {

class EditorTest : public NamesTableTest {
protected:
    std::unique_ptr<QWidget> host;
    TCfrdb0 *editor = nullptr;

    void SetUp() override
    {
        testdb::exec(dbName, TNames::Seed());
        ASSERT_NO_FATAL_FAILURE(NamesTableTest::SetUp());
        host = std::make_unique<QWidget>();
        table->UseEditorHost(host.get());
        frame = std::make_unique<Tfrvtbl>(nullptr, db.get());
        frame->BindTable(table.get(), table->GetView(), 1);
        frame->AReload->trigger();
        Open(false);
    }
    void TearDown() override
    {
        frame.reset(); // the list frame keeps the table's list definition to the end
        table.reset(); // the controller; its frame belongs to the host
        host.reset();
        NamesTableTest::TearDown();
    }

    void Open(bool insert)
    {
        table->ShowEditor(frame->qtbl, QStringLiteral("id"), insert, frame->AReload);
        editor = static_cast<TCfrdb0 *>(table->EditController());
    }
    Tfrdb0 &Frame() const { return *editor->Frame(); }
    void Type(const QString &text) const { Frame().edtvalfld->setText(text); }
    QString Typed() const { return Frame().edtvalfld->text(); }
    QString Current() const { return frame->qtbl->fieldText(QStringLiteral("id")); }
    void GoTo(const QString &id) const { ASSERT_TRUE(frame->qtbl->locate(QStringLiteral("id"), id)); }
    QStringList Stored() const { return storedNames(testdb::DatabaseTest::db()); }
    static QString FirstLine(const QString &text) { return text.section(u'\n', 0, 0); }
};

TEST_F(EditorTest, ControllerConfiguredByTheTable)
{
    EXPECT_EQ(editor->GetCaption(), U("Редактирование имён"));
    EXPECT_EQ(editor->GetTableName(), QStringLiteral("test_names"));
    EXPECT_EQ(editor->GetOwnerForm(), host.get());
    EXPECT_EQ(editor->GetFrame(), editor->Frame());
    EXPECT_EQ(Frame().lnmfldru->text(), U("Имя"));
    EXPECT_EQ(Frame().ListKeyField(), QStringLiteral("id"));
    EXPECT_FALSE(editor->IsAddMode());
    Open(true);
    EXPECT_EQ(table->EditController(), editor) << "made once";
    EXPECT_TRUE(editor->IsAddMode()) << "the last call counts";

    TCfrdb0 plain(host.get(), table.get());
    EXPECT_EQ(plain.GetCaption(), U("Редактирование данных"));
    EXPECT_EQ(plain.Frame()->lnmfldru->text(), U("Наименование"));
}

TEST_F(EditorTest, InsertRefusesEmptyAndPresentNames)
{
    for (const char *typed : {"", "   ", "Бета", "  Бета ", "Бе'та"}) {
        SCOPED_TRACE(typed);
        testdb::exec(dbName, QStringLiteral("insert into test_names values (20, 'Бе\"та');"));
        boxes.clear();
        Type(U(typed));
        EXPECT_EQ(editor->InsertData(), 0);
        ASSERT_EQ(boxes.infos().size(), 1);
        EXPECT_TRUE(boxes.infos().at(0) == Tfrdb0::kDuplicate || boxes.infos().at(0) == U("Пустое значение поля 'Имя'!"))
            << S(boxes.infos().at(0));
        EXPECT_EQ(Stored().size(), 4);
        testdb::exec(dbName, QStringLiteral("delete from test_names where id = 20;"));
    }
}

TEST_F(EditorTest, InsertStoresTheCleanNameAndFindsTheNewRowByItsWholeKey)
{
    // Sorted by name, row 120 comes before the new row 12: only a whole-key search finds 12.
    testdb::exec(dbName, QStringLiteral("insert into test_names values (120, '0-й');"));
    frame->gridTitleBtnClick(1);
    ASSERT_EQ(frame->SortColumn(), QStringLiteral("name"));
    Open(true);
    editor->ClearFields();
    Type(U("a  'b' "));
    EXPECT_EQ(editor->InsertData(), 1);
    EXPECT_TRUE(Stored().contains(U("12=a \"b\""))) << S(Stored().join('|'));
    EXPECT_EQ(boxes.infos(), QStringList{Tfrdb0::kInserted});
    EXPECT_EQ(frame->qtbl->rowCount(), 5) << "the list was reloaded";
    EXPECT_EQ(S(Current()), "12");
}

TEST_F(EditorTest, FailedStatementsAreReportedToTheHost)
{
    Type(U("запрет")); // the table's check refuses it
    EXPECT_EQ(editor->InsertData(), 0);
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_EQ(FirstLine(boxes.errors().at(0)), Tfrdb0::kInsertCaption);
    EXPECT_TRUE(boxes.infos().isEmpty());

    boxes.clear();
    GoTo(QStringLiteral("2"));
    Type(U("запрет"));
    EXPECT_EQ(editor->UpdateData(), 0);
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_EQ(FirstLine(boxes.errors().at(0)), Tfrdb0::kUpdateCaption);
    EXPECT_TRUE(boxes.infos().isEmpty());
    EXPECT_EQ(Stored(), (QStringList{U("1=Альфа"), U("2=Бета"), U("3=Гамма")}));
}

// The server's refusals of a typed name reach the user in the server's words after the editor's
// caption: a check of the table, and a key the sequence hands out again (rows loaded with their
// keys, the sequence left behind). No English but the names of the table and its constraints.
TEST_F(EditorTest, TheServersRefusalIsToldInItsOwnWords)
{
    struct Case {
        const char *what;
        const char *before;
        const char *typed;
        const char *server; // a piece of the server's text
    };
    const Case cases[] = {
        {"check", "", "запрет", "нарушает ограничение-проверку"},
        {"key taken", "select setval('test_names_id_seq', 1);", "Дельта", "повторяющееся значение ключа"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testdb::exec(dbName, TNames::Seed() + U(c.before));
        Open(true);
        editor->ClearFields();
        Type(U(c.typed));
        boxes.clear();
        EXPECT_EQ(editor->InsertData(), 0);
        ASSERT_EQ(boxes.errors().size(), 1);
        const QString box = boxes.errors().at(0);
        EXPECT_EQ(FirstLine(box), Tfrdb0::kInsertCaption);
        EXPECT_TRUE(box.contains(U(c.server))) << S(box);
        EXPECT_EQ(S(LatinWords(box)), "") << S(box);
        EXPECT_TRUE(boxes.infos().isEmpty());
        EXPECT_EQ(Stored(), (QStringList{U("1=Альфа"), U("2=Бета"), U("3=Гамма")}));
    }
}

TEST_F(EditorTest, Update)
{
    GoTo(QStringLiteral("2"));
    editor->LoadRecord();
    EXPECT_EQ(Typed(), U("Бета"));
    EXPECT_EQ(editor->UpdateData(), 0) << "unchanged: the row finds itself";
    EXPECT_EQ(boxes.infos(), QStringList{Tfrdb0::kDuplicate});

    boxes.clear();
    Type(U(" Бета  вторая "));
    EXPECT_EQ(editor->UpdateData(), 1);
    EXPECT_EQ(boxes.infos(), QStringList{Tfrdb0::kUpdated});
    EXPECT_EQ(Stored().at(1), U("2=Бета вторая"));
    EXPECT_EQ(frame->qtbl->fieldText(QStringLiteral("name")), U("Бета вторая")) << "the list was reloaded";
}

// An emptied box (cleared by the user, or by a read that found nothing) saved over a row is
// refused: the row keeps its name, which other records point to by the row's key.
TEST_F(EditorTest, AnEmptiedNameIsNotStoredOverTheRow)
{
    for (const char *typed : {"", "   "}) {
        SCOPED_TRACE(std::string("typed \"") + typed + "\"");
        boxes.clear();
        GoTo(QStringLiteral("2"));
        editor->LoadRecord();
        ASSERT_EQ(Typed(), U("Бета"));
        Type(U(typed));
        EXPECT_EQ(editor->UpdateData(), 0);
        EXPECT_EQ(boxes.infos(), QStringList{U("Пустое значение поля 'Имя'!")});
        EXPECT_EQ(Stored(), (QStringList{U("1=Альфа"), U("2=Бета"), U("3=Гамма")}));
    }
}

TEST_F(EditorTest, MovingThroughTheList)
{
    frame->qtbl->first();
    editor->LoadRecord();
    EXPECT_EQ(Typed(), U("Альфа"));
    editor->PriorRecord();
    EXPECT_EQ(Typed(), U("Альфа")) << "before the first row: the same row again";
    editor->NextRecord();
    editor->NextRecord();
    EXPECT_EQ(Typed(), U("Гамма"));
    editor->NextRecord();
    EXPECT_EQ(Typed(), U("Гамма")) << "beyond the last row";
    EXPECT_TRUE(boxes.shown().isEmpty());

    testdb::exec(dbName, QStringLiteral("delete from test_names where id = 3;"));
    editor->LoadRecord();
    EXPECT_EQ(boxes.infos(), QStringList{Tfrdb0::kNoRecord});
    EXPECT_TRUE(Typed().isEmpty());
}

TEST_F(EditorTest, EmptyListFailsReadAndUpdate)
{
    testdb::exec(dbName, QStringLiteral("delete from test_names;"));
    frame->AReload->trigger();
    Type(U("Что-то"));
    editor->LoadRecord();
    EXPECT_TRUE(Typed().isEmpty());
    Type(U("Что-то"));
    EXPECT_EQ(editor->UpdateData(), 0);
    ASSERT_EQ(boxes.errors().size(), 2);
    EXPECT_EQ(FirstLine(boxes.errors().at(0)), Tfrdb0::kReadCaption);
    EXPECT_EQ(FirstLine(boxes.errors().at(1)), Tfrdb0::kUpdateCaption);
}

TEST_F(EditorTest, FrameGoneBeforeTheController)
{
    host.reset(); // the host window took its frames with it
    EXPECT_EQ(editor->GetFrame(), nullptr);
    EXPECT_EQ(editor->InsertData(), 0);
    editor->LoadRecord();
    editor->SetCaption(QStringLiteral("x"));
    EXPECT_EQ(editor->GetOwnerForm(), nullptr);
}

} // namespace
