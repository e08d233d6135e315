#pragma once
// The suites of the forms and templates edit frames: the rows of FormsFixture put back before
// each test, the editor hooks installed, a list to stand on (reloaded by the reload action, as
// the list frame would) and the workbooks the frames would open recorded.

#include "DataSet.h"
#include "FormsFixture.h"
#include "OpenedBooks.h"
#include "Ucenvironment.h"
#include "Ucfreformxml.h"
#include "Ucstavrel.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>

namespace forms_test {

class FramesTest : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        testdb::exec(dbName, U(R"(
delete from formsxml where id not in (811, 812, 813);
delete from shablonsxls where id not in (801, 802, 803);
update shablonsxls set filexls=null, nameshablon=case id when 801 then 'Кадры' when 802 then 'Без срока' else 'Опасный' end,
  filename=case id when 801 then 'kadry.xlsx' when 802 then 'plan.xls' else '../../evil.xlsx' end,
  addinf=case id when 801 then 'квартал' else '' end,
  dodate=case id when 801 then timestamp '2026-03-05 14:30:00' end;
update formsxml set filexml=null, idstate=case id when 811 then 12 when 812 then 13 else 14 end,
  addinf=case id when 811 then 'прим' else '' end;)"));
        InstallFormsEditors();
        // The program makes its tmp folder at start.
        ASSERT_TRUE(QDir().mkpath(env->TmpFolder()));
        QObject::connect(&reload, &QAction::triggered, [this] {
            ++reloads;
            openList();
        });
        boxes.clear();
    }
    void TearDown() override
    {
        for (const char *table : {"vformsxml", "formsxml", "vshablonsxls", "shablonsxls"})
            SetTableEditorHook(U(table), nullptr);
        FormsTest::TearDown();
    }

    // The list the editor stands on: `select` names the ids in order; the first row current.
    void standOn(const QString &select)
    {
        listSelect = select;
        openList();
        list.first();
    }
    void openList() { ASSERT_TRUE(db->OpenQuery(&list, listSelect, U("list"))); }
    // Moves the list to the row of `id`.
    void stand(const QString &id)
    {
        db->LocateRecord(&list, U("id"), id);
        ASSERT_EQ(list.fieldText(U("id")), id);
    }

    // The frame of the controller `table` makes through the hook, shown on the list.
    template <class Controller, class Table>
    auto *editor(Table &table, bool insert = false)
    {
        table.ShowEditor(&list, U("id"), insert, &reload);
        auto *c = dynamic_cast<Controller *>(table.EditController());
        return c ? c->Frame() : nullptr;
    }

    // Picks `file` through the file box's own dialog.
    template <class Frame>
    void pick(Frame &frame, const QString &file)
    {
        frame.chooseFile = [file](const QString &, QString &chosen) {
            chosen = file;
            return true;
        };
        auto *dialog = frame.edtfname->template findChild<QAction *>(U("edtfname_dialog"));
        ASSERT_NE(dialog, nullptr);
        dialog->trigger();
    }

    DataSet list;
    QString listSelect;
    QAction reload;
    int reloads = 0;
    OpenedBooks launcher;
};

} // namespace forms_test
