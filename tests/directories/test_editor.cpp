// The directories edit their name in the one-field editor that the program installs.

#include "DataSet.h"
#include "DirectoryFixture.h"
#include "Ucfrdb0.h"
#include "Ucpredmets.h"

#include <QLineEdit>
#include <QSqlQuery>
#include <QVariant>

namespace {

class DirectoryEditor : public DirectoryTest {
protected:
    void TearDown() override
    {
        SetOneFieldEditorHook(nullptr);
        DirectoryTest::TearDown();
    }
};

TEST_F(DirectoryEditor, WithoutTheEditorTheDirectorysMessageAndNothingElse)
{
    SetOneFieldEditorHook(nullptr);
    Tpredmets subjects(db.get());
    subjects.ShowEditor(nullptr, QStringLiteral("id"), true, nullptr);
    EXPECT_EQ(subjects.EditController(), nullptr);
    EXPECT_EQ(boxes.errors(), QStringList{subjects.EditorNoMemory()});
}

TEST_F(DirectoryEditor, ASubjectIsAddedAndRenamedThroughTheEditor)
{
    InstallOneFieldEditor();
    Tpredmets subjects(db.get());
    DataSet list;
    ASSERT_TRUE(db->OpenQuery(&list, QStringLiteral("select id, predmet from predmets order by id;"), QStringLiteral("x")));

    subjects.ShowEditor(&list, QStringLiteral("id"), true, nullptr);
    auto *editor = dynamic_cast<TCfrdb0 *>(subjects.EditController());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetCaption(), subjects.EditorCaption());
    EXPECT_EQ(editor->GetTableName(), QStringLiteral("predmets"));
    EXPECT_TRUE(editor->IsAddMode());
    editor->Frame()->edtvalfld->setText(QStringLiteral("  Астрономия  "));
    EXPECT_EQ(editor->InsertData(), 1) << boxes.errors().join(u'|').toStdString();

    QSqlQuery q(testdb::DatabaseTest::db());
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from predmets where predmet='Астрономия'")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);

    // The same controller serves the next call, now for a change.
    subjects.ShowEditor(&list, QStringLiteral("id"), false, nullptr);
    EXPECT_EQ(subjects.EditController(), editor);
    EXPECT_FALSE(editor->IsAddMode());
}

} // namespace
