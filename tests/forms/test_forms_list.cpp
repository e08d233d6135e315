// The forms list frame offscreen against the local cluster: made once through the forms list
// hook, its state filter and the stored choice, a filled workbook loaded through a scripted
// file dialog, a form marked "Заполнено", the summary of two filled forms, and its commands
// on an empty list and when one of them fails.

#include "DataSet.h"
#include "FormsFixture.h"
#include "FormsFixtures.h"
#include "IniFile.h"
#include "OpenedBooks.h"
#include "Ucenvironment.h"
#include "Ucfrvformsxml.h"
#include "Ucshablons.h"
#include "Ucstavrel.h"
#include "Ucvformsxml.h"
#include "Udatasetmodel.h"
#include "Ufrvformsxml.h"
#include "Ufrvtbl.h"
#include "Utvsql.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QListView>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <stdexcept>

namespace {

using namespace forms_test;

class FormsList : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        testdb::exec(dbName, U("update formsxml set filexml=null, idstate=case id when 811 then 12 when 812 then 13 "
                               "else 14 end where id in (811, 812, 813)"));
        InstallFormsList();
        // The program makes its tmp folder at start.
        ASSERT_TRUE(QDir().mkpath(env->TmpFolder()));
        boxes.clear();
    }
    void TearDown() override
    {
        SetFormsListHook(U("vformsxml"), nullptr);
        FormsTest::TearDown();
    }

    // The template workbook of 801 stored, and the same workbook filled by an institution.
    void storeTemplate()
    {
        wbtest::runPython(formstest::kMakeForms, {templatePath(), filledPath()});
        Tshablons t(db.get());
        ASSERT_EQ(t.ReadRecord(U("801"), true).code, 0);
        ASSERT_EQ(t.SaveXlsInDb(templatePath()).code, 0);
        boxes.clear();
    }
    QString templatePath() const { return files.path() + U("/kadry.xlsx"); }
    QString filledPath() const { return files.path() + U("/9001_kadry.xlsx"); }

    void storeIndex(int index)
    {
        IniFile settings = env->Settings();
        settings.writeInteger(U("positions"), Tvfrvformsxml::kIndexKey, index);
    }
    int storedIndex() const { return env->Settings().readInteger(U("positions"), Tvfrvformsxml::kIndexKey, -100); }

    // The list of the table's controller, made through the hook.
    TCvfrvformsxml *list(Tvformsxml &t)
    {
        t.PrepareView(0);
        t.ShowList();
        return dynamic_cast<TCvfrvformsxml *>(t.ListController());
    }

    // The list with the state entry `index` stored before it is made, refreshed once.
    Tvfrvformsxml *shown(Tvformsxml &t, int index)
    {
        storeIndex(index);
        TCvfrvformsxml *c = list(t);
        if (!c)
            return nullptr;
        c->Refresh();
        return c->Frame();
    }

    static QStringList ids(Tvfrvformsxml &f)
    {
        DataSet *data = f.frvformxml->qtbl;
        QStringList out;
        for (int r = 0; r < data->rowCount(); ++r)
            out << data->text(r, data->fieldIndex(U("id")));
        std::sort(out.begin(), out.end());
        return out;
    }
    static void stand(Tvfrvformsxml &f, const QString &id)
    {
        DataSet *data = f.frvformxml->qtbl;
        for (int r = 0; r < data->rowCount(); ++r)
            if (data->text(r, data->fieldIndex(U("id"))) == id)
                data->setCurrentRow(r);
        ASSERT_EQ(data->fieldText(U("id")), id);
    }
    QString state(const char *id) { return scalar(U("select idstate from formsxml where id=") + U(id)); }

    OpenedBooks launcher;
};

TEST_F(FormsList, TheListIsMadeOnceWithItsCommandsAndStates)
{
    Tvformsxml t(db.get());
    TCvfrvformsxml *c = list(t);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetCaption(), U("Просмотр имеюшихся форм в базе данных"));
    EXPECT_EQ(c->GetFrameName(), U("vframe_vformsxml"));
    EXPECT_EQ(c->GetFrame(), c->Frame());
    EXPECT_EQ(t.GetView()->GetName(), U("fvedinst_vformsxml"));
    t.ShowList();
    EXPECT_EQ(t.ListController(), c);

    Tvfrvformsxml &f = *c->Frame();
    const QStringList states{U("Все"), U("Выдано"), U("Загружено"), U("Заполнено")};
    QStringList items;
    for (int i = 0; i < f.cmbxfstxml->count(); ++i)
        items << f.cmbxfstxml->itemText(i);
    EXPECT_EQ(items, states);
    EXPECT_EQ(f.AViewEdit->text(), U("1. Просмотр/Редактирование"));
    EXPECT_EQ(f.ALoadFile->text(), U("2. Загрузить файл"));
    EXPECT_EQ(f.ASetFull->text(), U("3. Состояние \"Заполнено\""));
    EXPECT_EQ(f.ASetFull->toolTip(), U("Установить состояние \"Заполнено\""));
    EXPECT_EQ(f.ASborka->text(), U("Собрать сводную"));
    EXPECT_FALSE(f.AEmail->isVisible());
    // Each command reads whole: its button is as wide as its text needs, 159 at the least.
    f.window()->resize(1024, 600);
    f.window()->show();
    QCoreApplication::processEvents();
    for (const QToolButton *b : f.ToolBar1->findChildren<QToolButton *>()) {
        if (!b->isVisible())
            continue;
        const int text = b->fontMetrics().horizontalAdvance(b->text());
        EXPECT_GE(b->width(), std::max(159, text)) << S(b->text());
        EXPECT_EQ(b->height(), 36) << S(b->text());
    }
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
}

TEST_F(FormsList, TheStateFilterShowsTheFormsOfTheChosenStateAndIsKept)
{
    struct Case {
        int index;
        QStringList shown;
    };
    const QList<Case> cases{
        {0, {U("811"), U("812"), U("813")}},
        {1, {U("811")}},
        {2, {U("812")}},
        {3, {U("813")}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.index);
        // Restored from the settings at construction, applied at the first refresh.
        storeIndex(k.index);
        Tvformsxml t(db.get());
        TCvfrvformsxml *c = list(t);
        ASSERT_NE(c, nullptr);
        Tvfrvformsxml &f = *c->Frame();
        EXPECT_EQ(f.cmbxfstxml->currentIndex(), k.index);
        c->Refresh();
        EXPECT_EQ(ids(f), k.shown);

        // A choice of the user is applied and written at once.
        const int other = (k.index + 1) % 4;
        f.cmbxfstxml->setCurrentIndex(other);
        f.AFilterStatus->trigger();
        EXPECT_EQ(storedIndex(), other);
        EXPECT_EQ(ids(f), cases[other].shown);
        EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    }
}

TEST_F(FormsList, AStoredIndexPastTheStatesShowsAllFormsAfterAMessage)
{
    storeIndex(9);
    Tvformsxml t(db.get());
    TCvfrvformsxml *c = list(t);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Frame()->cmbxfstxml->currentIndex(), -1);
    c->Refresh();
    EXPECT_EQ(boxes.errors(), QStringList{Tvfrvformsxml::kNoState});
    EXPECT_EQ(ids(*c->Frame()), (QStringList{U("811"), U("812"), U("813")}));
}

TEST_F(FormsList, AFilledWorkbookIsLoadedThroughTheDialogAndTheFormMarkedFilled)
{
    storeTemplate();
    Tvformsxml t(db.get());
    Tvfrvformsxml *shownList = shown(t, 0);
    ASSERT_NE(shownList, nullptr);
    Tvfrvformsxml &f = *shownList;
    QStringList offered;
    bool pick = false;
    f.chooseFile = [&](const QString &filter, const QString &folder, QString &file) {
        offered << filter << folder;
        file = filledPath();
        return pick;
    };

    // Cancelled: nothing stored.
    stand(f, U("811"));
    f.ALoadFile->trigger();
    EXPECT_EQ(offered, (QStringList{U("Кадры|9001_kadry.xlsx"), env->DocumentsFolder()}));
    EXPECT_EQ(state("811"), U("12"));
    EXPECT_EQ(scalar(U("select count(*) from formsxml where filexml is null and id=811")), U("1"));

    pick = true;
    stand(f, U("811"));
    f.ALoadFile->trigger();
    EXPECT_EQ(state("811"), U("13"));
    EXPECT_EQ(scalar(U("select count(*) from formsxml where filexml is null and id=811")), U("0"));
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());

    stand(f, U("811"));
    f.ASetFull->trigger();
    EXPECT_EQ(state("811"), U("14"));
    EXPECT_EQ(state("812"), U("13"));
    EXPECT_TRUE(boxes.questions().isEmpty());
}

// The files Qt's own file dialog lists in its folder, sorted, once `expected` of them have come
// in (the listing comes from a thread of the dialog's model).
QStringList ListedFiles(QFileDialog &dialog, int expected)
{
    auto *view = dialog.findChild<QListView *>(QStringLiteral("listView"));
    if (!view) {
        ADD_FAILURE() << "not Qt's own file dialog";
        return {};
    }
    const auto rows = [view] { return view->model()->rowCount(view->rootIndex()); };
    if (QTest::qWaitFor([&] { return rows() >= expected; }, 5000))
        QTest::qWait(100); // whatever else the same listing would bring
    QStringList names;
    for (int r = 0; r < rows(); ++r) {
        const QModelIndex index = view->model()->index(r, 0, view->rootIndex());
        if (QFileInfo(index.data(QFileSystemModel::FilePathRole).toString()).isFile())
            names << index.data(QFileSystemModel::FileNameRole).toString();
    }
    names.sort();
    return names;
}

// Step 2's dialog, as the frame makes it, over a documents folder with the workbooks of several
// templates and institutions: each stored file name offers the workbook step 1 wrote for the
// form's institution (.xlsx whatever the stored extension), Cyrillic letters and blanks
// included, and no other.
TEST_F(FormsList, TheLoadDialogListsTheWorkbookStepOneWrote)
{
    const QString documents = env->DocumentsFolder();
    ASSERT_TRUE(QDir().mkpath(documents));
    for (const char *name : {"9001_кадры.xlsx", "9001_Отчёт ОУ.xlsx", "9001_plan.xlsx", "9101_кадры.xlsx",
                             "9001_кадры.xls", "9001_Отчёт ОУ.ods", "9001_plan.xls", "9001_Отчёт_ОУ.xlsx.txt"})
        ASSERT_TRUE(writeBytes(documents + u'/' + U(name), "x"));
    struct Case {
        const char *stored;
        const char *listed;
    };
    const Case cases[] = {
        {"кадры.xlsx", "9001_кадры.xlsx"},
        {"Отчёт ОУ.xls", "9001_Отчёт ОУ.xlsx"},
        {"plan.xls", "9001_plan.xlsx"},
    };
    Tvformsxml t(db.get());
    Tvfrvformsxml *f = shown(t, 0);
    ASSERT_NE(f, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        testdb::exec(dbName, U("update shablonsxls set filename='%1' where id=801").arg(U(c.stored)));
        stand(*f, U("811"));
        QStringList listed;
        QString folder;
        QTimer::singleShot(0, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                folder = dialog->directory().absolutePath();
                listed = ListedFiles(*dialog, 1);
            }
            if (modal)
                modal->close();
        });
        f->ALoadFile->trigger();
        EXPECT_EQ(folder, QDir(documents).absolutePath());
        EXPECT_EQ(listed, QStringList{U(c.listed)});
        EXPECT_EQ(state("811"), U("12")); // cancelled: nothing loaded
    }
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
}

TEST_F(FormsList, TheSummaryOfTwoFilledFormsOfTheCurrentTemplate)
{
    storeTemplate();
    {
        Tvformsxml forms(db.get());
        ASSERT_TRUE(forms.LoadFile(U("811"), filledPath()));
        ASSERT_TRUE(forms.LoadFile(U("812"), filledPath()));
    }
    Tvformsxml t(db.get());
    Tvfrvformsxml *shownList = shown(t, 0);
    ASSERT_NE(shownList, nullptr);
    Tvfrvformsxml &f = *shownList;
    stand(f, U("812"));
    boxes.clear();
    f.ASborka->trigger();
    ASSERT_EQ(launcher.opened.size(), 1);
    EXPECT_TRUE(launcher.opened[0].contains(U("_sborka_"))) << S(launcher.opened[0]);
    const QVariantMap cells = formstest::readCells(launcher.opened[0], {U("Лист1!D8"), U("Лист1!E8")});
    EXPECT_EQ(cells.value(U("Лист1!D8")).toList(), (QVariantList{"int", 14}));
    EXPECT_EQ(cells.value(U("Лист1!E8")).toList(), (QVariantList{"int", 3}));
    EXPECT_TRUE(f.frvformxml->grid->isEnabled());
}

// A machine set up by the README's command, without a desktop session: no launcher answers the
// desktop's call (none does offscreen), and the form's workbook and the summary reach the
// spreadsheet program all the same, as "soffice --calc <file>" started on its own. A stand-in
// soffice, alone on PATH, records its arguments: the real LibreOffice is never started.
TEST_F(FormsList, WithoutTheDesktopsLauncherWorkbooksReachCalc)
{
    storeTemplate();
    {
        Tvformsxml forms(db.get());
        ASSERT_TRUE(forms.LoadFile(U("811"), filledPath()));
        ASSERT_TRUE(forms.LoadFile(U("812"), filledPath()));
    }
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString office = bin.filePath(U("soffice"));
    const QString record = office + U(".args");
    ASSERT_TRUE(writeBytes(office, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\" && /bin/mv \"$0.part\" \"$0.args\"\n"));
    ASSERT_TRUE(QFile::setPermissions(office, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    TSpreadsheetLauncher::Install(nullptr); // the program's own: the desktop's, then LibreOffice

    Tvformsxml t(db.get());
    Tvfrvformsxml *shownList = shown(t, 0);
    ASSERT_NE(shownList, nullptr);
    Tvfrvformsxml &f = *shownList;
    stand(f, U("812"));
    const struct {
        QAction *command;
        const char *book;
    } cases[] = {{f.AViewEdit, "/9101_kadry.xlsx"}, {f.ASborka, "_sborka_kadry.xlsx"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.book);
        boxes.clear();
        QFile::remove(record);
        qputenv("PATH", QFile::encodeName(bin.path()));
        c.command->trigger();
        // The stand-in runs on its own: its record is waited for, within a bound.
        QDeadlineTimer started(30000);
        while (!QFileInfo::exists(record) && !started.hasExpired())
            QThread::msleep(20);
        qputenv("PATH", path);
        // (The fixture's forms hold texts in number cells: the summary names them.)
        EXPECT_TRUE(boxes.errors().filter(U("Не удалось открыть книгу")).isEmpty()) << S(boxes.errors());
        const QStringList arguments = QString::fromUtf8(readBytes(record)).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(arguments.size(), 2) << S(arguments);
        EXPECT_EQ(arguments[0], U("--calc"));
        EXPECT_TRUE(arguments[1].endsWith(U(c.book))) << S(arguments[1]);
        // The very workbook the command made, with the forms' values in it.
        const QVariantMap cells = formstest::readCells(arguments[1], {U("Лист1!D8")});
        EXPECT_EQ(cells.value(U("Лист1!D8")).toList().value(0), U("int"));
    }
    EXPECT_TRUE(launcher.opened.isEmpty());
}

TEST_F(FormsList, OnAnEmptyListTheRowCommandsAreDisabled)
{
    testdb::exec(dbName, U("update formsxml set idstate=12"));
    Tvformsxml t(db.get());
    Tvfrvformsxml *shownList = shown(t, 3);
    ASSERT_NE(shownList, nullptr);
    Tvfrvformsxml &f = *shownList;
    ASSERT_TRUE(ids(f).isEmpty());
    for (QAction *a : {f.AViewEdit, f.ALoadFile, f.ASetFull, f.ASborka})
        EXPECT_FALSE(a->isEnabled()) << S(a->objectName());
    bool asked = false;
    f.chooseFile = [&](const QString &, const QString &, QString &) { return asked = true; };
    // Even when called directly, nothing runs with an empty id.
    f.ALoadFileExecute();
    f.ASetFullExecute();
    f.AViewEditExecute();
    f.ASborkaExecute();
    EXPECT_FALSE(asked);
    EXPECT_TRUE(launcher.opened.isEmpty());
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());

    // Rows again: the commands come back.
    f.cmbxfstxml->setCurrentIndex(0);
    f.AFilterStatus->trigger();
    for (QAction *a : {f.AViewEdit, f.ALoadFile, f.ASetFull, f.ASborka})
        EXPECT_TRUE(a->isEnabled()) << S(a->objectName());
}

TEST_F(FormsList, AFailingCommandIsShownAndTheListGoesOn)
{
    Tvformsxml t(db.get());
    Tvfrvformsxml *shownList = shown(t, 0);
    ASSERT_NE(shownList, nullptr);
    Tvfrvformsxml &f = *shownList;
    f.chooseFile = [](const QString &, const QString &, QString &) -> bool {
        throw std::runtime_error("диалог сломан");
    };
    stand(f, U("811"));
    f.ALoadFile->trigger();
    EXPECT_EQ(boxes.errors(), QStringList{U("диалог сломан")});
    EXPECT_EQ(state("811"), U("12"));
    f.ASetFull->trigger();
    EXPECT_EQ(state("811"), U("14"));
}

// The frame reads the table's list definition while it lives: it goes with its table.
TEST_F(FormsList, TheFrameGoesWithItsTable)
{
    QWidget window;
    QPointer<Tvfrvformsxml> frame;
    {
        Tvformsxml t(db.get());
        TCvfrvformsxml *c = list(t);
        ASSERT_NE(c, nullptr);
        frame = c->Frame();
        frame->setParent(&window);
        c->Refresh();
    }
    EXPECT_TRUE(frame.isNull());
}

} // namespace
