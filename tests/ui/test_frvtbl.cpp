// The list frame against the local cluster: modes, reload and count line, sorting, row and
// context filters, hidden columns, stored layout and its repairs, grid and data set in step.

#include "DataSet.h"
#include "DialogsRecorder.h"
#include "IniFile.h"
#include "ProgramDatabase.h"
#include "StatementLog.h"
#include "TestDatabase.h"
#include "TestText.h"
#include "Ucldb_ado.h"
#include "Ucolumnchoice.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "Ufrvtbl.h"
#include "Utvsql.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QStyleFactory>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include <gmock/gmock.h>

using namespace Qt::StringLiterals;

namespace {

// MakeView names its definitions after this section and the tests write to it directly, so a
// layout left here by one test would steer the next. That is why it is erased before each
// connection.
const QString kSection = QStringLiteral("vsql_frame_rows");


// The frames are mostly locals of the test bodies, holding the view by a bare pointer. They go
// when the body ends, before TearDown drops the view.
class FrameTest : public testdb::ProgramDatabaseTest {
protected:
    // The rows are made once for the suite, so a test must leave frame_rows as it found it; one
    // that needs other values makes its own table or computes them in the view's select.
    static void SetUpTestSuite()
    {
        testdb::DatabaseTest::SetUpTestSuite();
        // The values are picked for the checks below: "мат" occurs in the names of rows 1 and 3,
        // row 3 carries an apostrophe, row 4 has no date, and the amounts sort differently as
        // numbers and as text. The column code is left out of the view made by MakeView.
        testdb::exec(dbName, QStringLiteral(
                                 "create table frame_rows (id integer primary key, name text, amount numeric(10,2), "
                                 "born date, code text);"
                                 "insert into frame_rows values "
                                 "(1, 'Математика', 1234.50, '2001-02-03', 'a'),"
                                 "(2, 'Физика', 10, '2002-03-04', 'b'),"
                                 "(3, 'Матвеев д''Арк', 20.25, '2003-04-05', 'c'),"
                                 "(4, 'Химия', 30, null, 'd'),"
                                 "(5, 'Биология', 40, '2005-06-07', null)"));
    }

    // The frames work from this live definition: changing its source, filter or edit key shows at
    // the next reload. A test that replaces it has to let go of the frames bound to the old one
    // first.
    std::unique_ptr<TVSQL> view;

    void SetUp() override
    {
        // A fatal assertion leaves just the function it stands in. The macro carries a failure of
        // the base setup up to here, so that MakeView does not run after it.
        ASSERT_NO_FATAL_FAILURE(ProgramDatabaseTest::SetUp());
        view = MakeView();
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp, the view before what the base class made ahead
        // of it.
        view.reset();
        ProgramDatabaseTest::TearDown();
    }
    // The layout an earlier test stored goes; the database object reads only its own section.
    void beforeConnect() override { Settings().eraseSection(kSection); }

    // The source goes into the built statement as it stands, leading blank included, as the inner
    // select of "from ( ... )x". The expected texts below depend on that blank.
    std::unique_ptr<TVSQL> MakeView(const QString &source = QStringLiteral(" select * from frame_rows"))
    {
        auto v = std::make_unique<TVSQL>(4, 0, env->SettingsFile());
        v->SetColumn(0, QStringLiteral("id"), QStringLiteral("Код"));
        v->SetColumn(1, QStringLiteral("name"), QStringLiteral("Наименование"));
        v->SetColumn(2, QStringLiteral("amount"), QStringLiteral("Сумма"));
        v->SetColumn(3, QStringLiteral("born"), QStringLiteral("Дата"));
        // The key column is what the row filters are written on, as in "(id in ('1','2','3'))".
        v->SetKeys(QStringLiteral("id"));
        v->SetSource(source);
        v->SetName(kSection);
        v->LoadColumnOrder();
        return v;
    }

    IniFile Settings() const { return IniFile(env->SettingsFile()); }

    // The object name is set before the binding because the panel widths are stored under it, as
    // in "fmain_psymb_width". No table controller is given. The tests trigger AReload themselves
    // when they need rows.
    std::unique_ptr<Tfrvtbl> Frame(int mode = 1, const QString &name = QStringLiteral("frvtbl"))
    {
        auto f = std::make_unique<Tfrvtbl>(nullptr, db.get());
        f->setObjectName(name);
        f->BindTable(nullptr, view.get(), mode);
        return f;
    }

    // Gives the ids in the order of the data set's rows. The column is looked up by name at each
    // row because its position shifts when columns are moved or dropped from the select.
    static QStringList Ids(Tfrvtbl &f)
    {
        QStringList ids;
        for (int r = 0; r < f.qtbl->rowCount(); ++r)
            ids << f.qtbl->text(r, f.qtbl->fieldIndex(QStringLiteral("id")));
        return ids;
    }
    // Gives -1 when no row has the id, so a filter that lost the row shows up as a row that does
    // not exist.
    static int Row(Tfrvtbl &f, const QString &id)
    {
        return Ids(f).indexOf(id);
    }
};

// ---- modes ---------------------------------------------------------------------------------

TEST_F(FrameTest, ModeTable)
{
    // One line for each mode from 0 to 6. The flags give what is shown and what is enabled, and
    // the two names give the action expected to fire, an empty one meaning that none does.
    struct Case {
        int mode;
        bool pickList, bottom, select, edit, add, remove, editButtons, separators;
        const char *dblClick; // the action a double click executes
        const char *enter;
    };
    // Showing and enabling are separate: mode 0 has every record action enabled and still hides
    // the four edit buttons. Mode 4 adds to the pick list on a double click but does nothing on
    // Enter, and mode 6 edits and deletes without adding and reacts to neither.
    const Case cases[] = {
        {0, false, true, true, true, true, true, true, false, "ASelect", "ASelect"},
        {1, false, false, false, true, true, true, true, true, "AEditRec", "AEditRec"},
        {2, false, false, false, false, false, false, false, false, "", ""},
        {3, false, true, true, false, false, false, false, false, "ASelect", "ASelect"},
        {4, true, true, true, true, true, true, true, true, "AAddSelList", ""},
        {5, true, true, true, false, false, false, false, false, "AAddSelList", ""},
        {6, false, false, false, true, false, true, true, true, "", ""},
    };
    for (const Case &c : cases) {
        auto f = Frame(c.mode);
        SCOPED_TRACE(c.mode);
        // The frame is not shown here, so isVisible would be false for all its children. isHidden
        // tells whether the widget itself was hidden, which is what the mode decides.
        EXPECT_EQ(!f->plstsel->isHidden(), c.pickList);
        EXPECT_EQ(!f->pbs->isHidden(), c.bottom);
        EXPECT_EQ(!f->pbselbtn->isHidden(), c.bottom);
        EXPECT_EQ(f->ASelect->isEnabled(), c.select);
        EXPECT_EQ(f->AEditRec->isEnabled(), c.edit);
        EXPECT_EQ(f->AAddRec->isEnabled(), c.add);
        EXPECT_EQ(f->ADelete->isEnabled(), c.remove);
        EXPECT_EQ(f->ADeleteAll->isEnabled(), c.remove);
        for (QWidget *w : {f->tbtndel, f->tbtndelall, f->tbtnaddrec, f->tbtnedt})
            EXPECT_EQ(!w->isHidden(), c.editButtons) << S(w->objectName());
        EXPECT_EQ(!f->ToolButton3->isHidden(), c.separators);
        EXPECT_EQ(!f->ToolButton6->isHidden(), c.separators);
        for (QWidget *w : {f->tbncol, f->tbtnexc, f->tbtnreload})
            EXPECT_FALSE(w->isHidden());

        // Names are collected in the order of firing, so the joined text reveals a second firing
        // as well as a wrong action. It is cleared before each new gesture.
        QStringList fired;
        for (QAction *a : {f->ASelect, f->AEditRec, f->AAddSelList, f->AAddRec, f->ADelete})
            QObject::connect(a, &QAction::triggered, [&fired, a] { fired << a->objectName(); });
        f->gridDblClick();
        EXPECT_EQ(S(fired.join(',')), c.dblClick) << "double click";
        fired.clear();
        f->gridKeyUp(Qt::Key_Return);
        EXPECT_EQ(S(fired.join(',')), c.enter) << "Enter";
        fired.clear();
        // Ins in the grid's key handler is expected to run AEditRec, although the Insert shortcut
        // belongs to AAddRec. Mode 6 shows the difference: adding is disabled there, yet Ins still
        // edits.
        f->gridKeyUp(Qt::Key_Insert);
        f->gridKeyUp(Qt::Key_Delete);
        // The pattern "." drops the empty strings before joining. Without it mode 2, where neither
        // key does anything, would expect "," instead of an empty text.
        EXPECT_EQ(S(fired.join(',')), S(QStringList{c.edit ? "AEditRec" : "", c.remove ? "ADelete" : ""}
                                            .filter(QRegularExpression(".")).join(',')))
            << "Ins and Del";
    }
}

// Mode 7 is the first number past the table. It is tried after mode 2 and again after mode 0,
// which differ in the bottom panel and in ASelect, so a fallback to some fixed default would fail
// one of the two halves.
TEST_F(FrameTest, ModeOutsideTheTableChangesNothing)
{
    auto f = Frame(2);
    f->BindTable(nullptr, view.get(), 7);
    EXPECT_TRUE(f->tbtndel->isHidden());
    EXPECT_FALSE(f->AEditRec->isEnabled());
    EXPECT_TRUE(f->pbs->isHidden());
    f->BindTable(nullptr, view.get(), 0);
    f->BindTable(nullptr, view.get(), 7);
    EXPECT_FALSE(f->pbs->isHidden());
    EXPECT_TRUE(f->ASelect->isEnabled());
}

TEST_F(FrameTest, CaptionsHintsAndKeys)
{
    auto f = Frame();
    // An empty key stands for an action without a shortcut, so a shortcut added by accident fails
    // here too.
    const struct {
        QAction *action;
        const char *caption;
        const char *hint;
        QKeySequence key;
    } cases[] = {
        {f->AEditRec, "Править", "Редактирование таблицы", {}},
        {f->ASelect, "Выбрать", "Выбор текущей записи", {}},
        {f->ADelete, "Удалить", "Удалить выбранное", {}},
        {f->ADeleteAll, "Удалить все", "Удалить все записи в таблице", {}},
        {f->AExcell, "В Excell", "Передать таблицу в Excel", {}},
        {f->AReload, "Обновить", "Обновить данные из базы", QKeySequence(Qt::Key_F5)},
        {f->ASetColumnsWidthsGrid, "Столбцы", "Все столбцы на экран", {}},
        {f->AAddRec, "Добавить", "Новая запись", QKeySequence(Qt::Key_Insert)},
        {f->AAddSelList, "", "Добавить в список выбора", {}},
        {f->AClearSelCol, "", "Установить поля по умолчанию", {}},
        {f->ASelInRows, "Оставить отмеченное", "Оставить отмеченное", {}},
        {f->ASelNotInRows, "", "Исключить отмеченное", {}},
        {f->ASelClearRows, "Сбросить фильтр по строкам", "Сбросить фильтр по строкам", {}},
        {f->AClearFilter, "", "Удалить символы поиска", {}},
        {f->ACopyRows, "Копировать", "Копировать выделенные строки", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(S(c.action->text()), c.caption) << S(c.action->objectName());
        EXPECT_EQ(S(c.action->toolTip()), c.hint) << S(c.action->objectName());
        EXPECT_EQ(c.action->shortcut(), c.key) << S(c.action->objectName());
    }
    EXPECT_EQ(S(f->tbtndelall->toolTip()), "Удалить все записи");
    EXPECT_EQ(S(f->ToolButton9->toolTip()), "Копировать выделенные строки в память");
    EXPECT_EQ(S(f->lsymb->text()), "  Символы поиска:   ");
    EXPECT_EQ(S(f->lfield->text()), "   Содержатся в поле:  ");
    EXPECT_EQ(S(f->JvXPButton2->toolTip()), "Удалить из выбранного списка");
    EXPECT_EQ(S(f->JvXPButton3->toolTip()), "Очистить список");
    // The popup: "Фильтр", then the form's items.
    const QList<QAction *> items = f->pmngrid->actions();
    // Thirteen is the filter submenu plus the twelve entries of the list below. The assertion
    // stops the test before at(i + 1) could run past the end.
    ASSERT_EQ(items.size(), 13);
    EXPECT_EQ(items.at(0)->menu(), f->FilterMenu());
    EXPECT_EQ(S(items.at(0)->text()), "Фильтр");
    // A null pointer stands for a separator in the expected menu.
    const QList<QAction *> rest{nullptr, f->ACopyRows, nullptr, f->AExcell, f->ASetColumnsWidthsGrid, f->AReload,
                                nullptr, f->AAddRec, f->AEditRec, nullptr, f->ADelete, f->ADeleteAll};
    for (int i = 0; i < rest.size(); ++i) {
        if (rest.at(i))
            EXPECT_EQ(items.at(i + 1), rest.at(i)) << i;
        else
            EXPECT_TRUE(items.at(i + 1)->isSeparator()) << i;
    }
    // The live-search button's hint follows its state.
    f->sbtnenter->click();
    // The hint names the mode the next click will bring, not the present one. The button starts
    // checked, searching as the user types; this click switches to search by Enter, and the hint
    // now offers search by any key.
    EXPECT_EQ(S(f->sbtnenter->toolTip()), "Поиск по нажатию любой клавиши");
    f->sbtnenter->click();
    EXPECT_EQ(S(f->sbtnenter->toolTip()), "Поиск по нажатию клавиши Enter");
}

// cacheKey is equal for copies of one QIcon and differs for icons built separately, even from the
// same picture. Equal keys therefore prove sharing and not just a like appearance.
TEST_F(FrameTest, ToolbarIconsAreMadeOnceForEveryFrame)
{
    auto first = Frame(1, QStringLiteral("first"));
    auto second = Frame(1, QStringLiteral("second"));
    // The actions come in the order they were added to the frame, so the same index means the same
    // action in both frames.
    const QList<QAction *> a = first->actions(), b = second->actions();
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(S(a.at(i)->objectName()));
        EXPECT_FALSE(a.at(i)->icon().isNull());
        // One icon, shared: its images are loaded once, whatever the number of frames.
        EXPECT_EQ(a.at(i)->icon().cacheKey(), b.at(i)->icon().cacheKey());
    }
    EXPECT_EQ(first->sbtnenter->icon().cacheKey(), second->sbtnenter->icon().cacheKey());
    // Two different actions must have different icons. Otherwise one icon given to all of them
    // would pass the loop above.
    EXPECT_NE(first->AReload->icon().cacheKey(), first->AAddRec->icon().cacheKey());
}

TEST_F(FrameTest, IconsMadeAheadAreAllTheFirstFrameShows)
{
    // A style of its own, whose icons nothing has made yet: once they are made ahead, the first
    // frame asks it for none.
    struct CountingStyle final : QProxyStyle {
        using QProxyStyle::QProxyStyle;
        // Mutable because standardIcon is a const method and still has to count.
        mutable int made = 0;
        QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
        {
            ++made;
            return QProxyStyle::standardIcon(which, option, widget);
        }
    };
    const QString styleName = QApplication::style()->name();
    // The proxy takes ownership of the style made here, and the application takes ownership of the
    // proxy at setStyle.
    auto *counting = new CountingStyle(QStyleFactory::create(styleName));
    QApplication::setStyle(counting);
    QWidget host;
    Tfrvtbl::PrepareIcons(&host);
    const int prepared = counting->made;
    // A real number of icons must have been asked of this style. If they came from elsewhere the
    // count would stay 0 and the later comparisons would hold without proving anything.
    EXPECT_GT(prepared, 10);
    Tfrvtbl::PrepareIcons(&host);
    EXPECT_EQ(counting->made, prepared) << "made again";
    {
        // The frame lives in a block of its own so that it is gone before the counting style is
        // replaced.
        auto f = Frame();
        EXPECT_EQ(counting->made, prepared);
        EXPECT_FALSE(f->AReload->icon().isNull());
    }
    // The application deletes the style it replaces, so the counting pointer must not be read
    // after this line. The following tests get back a style of the same name as before.
    QApplication::setStyle(QStyleFactory::create(styleName));
}

// ---- reload, count line, select text -------------------------------------------------------

TEST_F(FrameTest, CountLineFollowsTheFilters)
{
    auto f = Frame();
    f->AReload->trigger();
    EXPECT_EQ(f->RecordCount(), 5);
    EXPECT_EQ(S(f->sttCountRec->text()), "Количество записей: 5");
    EXPECT_EQ(f->sttCountRec->palette().color(QPalette::WindowText), QColor(Qt::blue));
    // Titles are the captions.
    EXPECT_EQ(S(f->grid->DataModel()->headerData(1, Qt::Horizontal).toString()), "Наименование");

    // setText alone does not count as typing, so the filter takes effect with the field change and
    // the reload below. "мат" matches Математика and Матвеев without regard to case, hence 2 rows.
    f->edtNameFilt->setText(QStringLiteral("мат"));
    f->cmbxFieldFilt->setCurrentIndex(1);
    f->AReload->trigger();
    EXPECT_EQ(S(f->sttCountRec->text()), "Количество записей: 2 (фильтр по значению поля)");
    EXPECT_EQ(f->sttCountRec->palette().color(QPalette::WindowText), QColor(Qt::red));

    // Row 1 is picked among the two rows still shown, so both filters hold at once and the line
    // names them in a fixed order, the field filter first.
    f->grid->SelectRows({Row(*f, QStringLiteral("1"))});
    f->ASelInRows->trigger();
    EXPECT_EQ(S(f->sttCountRec->text()),
              "Количество записей: 1 (фильтр по значению поля, фильтр по выделенным строкам)");

    // The two filters are independent: with the text gone the row filter still keeps row 1 alone,
    // and the count line drops just the first remark.
    f->edtNameFilt->clear();
    f->AReload->trigger();
    EXPECT_EQ(S(f->sttCountRec->text()), "Количество записей: 1 (фильтр по выделенным строкам)");
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join('\n'));
}

TEST_F(FrameTest, AListReadsItsRowsThroughTheDriversCursor)
{
    // A list may hold a region's rows: the driver reads them a chunk an exchange, as the
    // server's log shows, so that it never holds more than a chunk of them.
    DbConnection owner;
    // A second connection, as administrator, handles the logging, so its own statements run in
    // another server process than those of the list.
    ASSERT_TRUE(owner.open(testdb::connectionString(dbName, testdb::adminLogin(), testdb::adminPassword())));
    testdb::StatementLog log(owner, dbName);
    ASSERT_TRUE(log.logEverything()) << S(log.error());
    // The program's connection is made again, and the view after it. The process id has to be read
    // after this point, since a new connection has a new server process.
    ASSERT_TRUE(connectAs(testdb::adminLogin(), testdb::adminPassword()));
    view = MakeView();
    const qint64 pid = testdb::StatementLog::backendPid(*db->Connection());
    auto f = Frame();
    // Entries before the mark are left out, so the first one read back belongs to the reload and
    // not to the connecting or binding.
    ASSERT_TRUE(log.mark());
    f->AReload->trigger();
    EXPECT_EQ(f->RecordCount(), 5);
    const QList<testdb::LoggedStatement> entries = log.entries(pid);
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_TRUE(testdb::StatementLog::isCursorWork(entries.first()));
    // The two blanks after "for" are expected: one ends the cursor's declaration and the other is
    // the leading blank of the built select. A cursor with hold can still be read after the
    // transaction that declared it has ended.
    EXPECT_THAT(S(entries.first().text), testing::HasSubstr("cursor with hold for  select id, name, amount, born"));
}

TEST_F(FrameTest, WorkedExampleThroughTheFrame)
{
    IniFile ini = Settings();
    // The sort and the search field come from the stored section here, not from clicks. The field
    // is stored by its caption, "Наименование", while the sort column is stored by its name.
    ini.writeString(kSection, QStringLiteral("name_order_first"), QStringLiteral("name"));
    ini.writeString(kSection, QStringLiteral("direction_sort"), QStringLiteral(" desc "));
    ini.writeString(kSection, QStringLiteral("filter_nm_fld"), QStringLiteral("Наименование"));
    // Two columns only, so the select list is just "id, name" although the source selects
    // everything.
    auto v = std::make_unique<TVSQL>(2, 0, env->SettingsFile());
    v->SetColumn(0, QStringLiteral("id"), QStringLiteral("Код"));
    v->SetColumn(1, QStringLiteral("name"), QStringLiteral("Наименование"));
    v->SetSource(QStringLiteral(" select * from frame_rows"));
    v->SetName(kSection);
    v->LoadColumnOrder();
    Tfrvtbl f(nullptr, db.get());
    f.BindTable(nullptr, v.get(), 1);
    f.edtNameFilt->setText(QStringLiteral("мат"));
    // The chosen column comes first in the order and id follows it, so rows with equal names keep
    // one order from reload to reload.
    EXPECT_EQ(S(f.BuildSelect(QString())),
              S(QStringLiteral(" select id, name from ( select * from frame_rows)x  where (name::text ilike '%мат%')"
                               " order by name desc , id asc ")));
    QString distinct;
    // The same source and filter as the list, but distinct values of a single column and no order
    // by.
    f.CurrentSelect(QStringLiteral("id"), distinct);
    EXPECT_EQ(S(distinct), S(QStringLiteral(" select distinct id from ( select * from frame_rows)x  where "
                                            "(name::text ilike '%мат%')")));
    f.AReload->trigger();
    // Descending by name puts Математика first: the names part at the fourth letter, and "е" comes
    // after "в".
    EXPECT_EQ(Ids(f), (QStringList{QStringLiteral("1"), QStringLiteral("3")})); // Математика, Матвеев
}

// An apostrophe ends an SQL literal unless it is doubled. Passed on as typed it would break the
// statement, so an empty error list matters here as much as the row found.
TEST_F(FrameTest, SearchWithApostropheRunsAndFinds)
{
    auto f = Frame();
    f->cmbxFieldFilt->setCurrentIndex(1);
    f->edtNameFilt->setText(QStringLiteral("д'Арк"));
    f->AReload->trigger();
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join('\n'));
    EXPECT_EQ(Ids(*f), QStringList{QStringLiteral("3")});
}

TEST_F(FrameTest, ValuesWithMarksFilterAndSearchAsTheyStand)
{
    // The rows are set in groups that only an exact comparison tells apart. Losing the ampersand,
    // as a menu mnemonic does, would turn 'R&D' into 'RD'; losing the brackets would turn '[x]'
    // into 'x'; losing the backslash and colon would leave 'cdir'.
    testdb::exec(dbName, QStringLiteral("create table frame_marks (id integer primary key, name text, amount numeric(10,2),"
                                        " born date);"
                                        "insert into frame_marks values (1, 'R&D', 1, null), (2, 'RD', 2, null),"
                                        " (3, '[x]', 3, null), (4, 'a]b', 4, null), (5, 'c:\\dir', 5, null),"
                                        " (6, 'cdir', 6, null), (7, 'x', 7, null)"));
    view = MakeView(QStringLiteral(" select * from frame_marks"));
    auto f = Frame();
    f->AReload->trigger();

    // The context filter on the name of each row finds that row alone.
    for (const QString &id : {QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}) {
        SCOPED_TRACE(S(id));
        f->qtbl->setCurrentRow(Row(*f, id));
        f->gridContextPopup();
        // Entry 1 is the name: the entries follow the columns, and id and name are filled in every
        // row here.
        QAction *byName = f->FilterMenu()->actions().at(1);
        f->ToggleFilterItem(byName);
        EXPECT_EQ(Ids(*f), QStringList{id});
        // The same action is used again after the reload, so switching an entry must leave the
        // submenu's actions alive.
        f->ToggleFilterItem(byName);
        EXPECT_EQ(f->RecordCount(), 7);
    }
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join('\n'));

    // A backslash is searched for as it stands.
    f->cmbxFieldFilt->setCurrentIndex(1);
    // This is a single backslash. In an ilike pattern it is the escape character, so it has to be
    // escaped itself before it can match the one in row 5.
    f->edtNameFilt->setText(QStringLiteral("\\"));
    f->AReload->trigger();
    EXPECT_EQ(Ids(*f), QStringList{QStringLiteral("5")});

    // A NUL cannot go into a statement: said so, and nothing else changes.
    const QString withNul = QStringLiteral("x") + QChar(0);
    // The refusal comes before any statement is run, which is why the grid still shows row 5 from
    // the previous search and the typed text stays in the box for the user to correct.
    f->edtNameFilt->setText(withNul);
    f->AReload->trigger();
    EXPECT_EQ(boxes.errors(), QStringList{QStringLiteral("Строка поиска содержит недопустимый символ (код 0)!")});
    EXPECT_EQ(Ids(*f), QStringList{QStringLiteral("5")});
    EXPECT_EQ(f->edtNameFilt->text(), withNul);
}

TEST_F(FrameTest, TitleClicksSortDownThenUpAgain)
{
    auto f = Frame();
    f->AReload->trigger();
    // Right after binding the last clicked title is 0: the first column goes descending.
    f->gridTitleBtnClick(0);
    EXPECT_EQ(S(f->SortDirection()), " desc ");
    EXPECT_EQ(Ids(*f).first(), QStringLiteral("5"));
    EXPECT_EQ(f->grid->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // A title other than the last clicked one starts ascending and each further click turns it
    // round, so three clicks on column 2 give ascending, descending, ascending.
    const char *expected[] = {" asc ", " desc ", " asc "};
    for (const char *direction : expected) {
        f->gridTitleBtnClick(2);
        EXPECT_EQ(S(f->SortColumn()), "amount");
        EXPECT_EQ(S(f->SortDirection()), direction);
    }
    // The amounts run 10, 20.25, 30, 40, 1234.50. Sorted as text, row 1 would come second, after
    // 10, so this also shows that the server sorts numbers.
    EXPECT_EQ(Ids(*f), (QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                                    QStringLiteral("5"), QStringLiteral("1")}));
    EXPECT_EQ(f->grid->horizontalHeader()->sortIndicatorSection(), 2);
}

TEST_F(FrameTest, ReloadFindsTheCurrentRowAgainOrStartsAtTheFirst)
{
    auto f = Frame();
    f->AReload->trigger();
    f->qtbl->setCurrentRow(Row(*f, QStringLiteral("3")));
    // Row 3 stands at index 2 by id. By name the list begins Биология, Матвеев, Математика, so it
    // moves to index 1, and keeping the old index would land on another record.
    f->gridTitleBtnClick(1); // another order
    EXPECT_EQ(S(f->qtbl->fieldText(QStringLiteral("id"))), "3");
    EXPECT_EQ(f->grid->currentIndex().row(), f->qtbl->currentRow());

    // Without the edit-key column the list starts at its first row.
    view->SetEditKey(QStringLiteral("nothere"));
    auto g = Frame();
    g->AReload->trigger();
    // The current row is moved off the start first. Otherwise index 0 after the reload could
    // simply be the old position.
    g->qtbl->setCurrentRow(3);
    g->AReload->trigger();
    EXPECT_EQ(g->qtbl->currentRow(), 0);
}

TEST_F(FrameTest, FailedSelectShowsTheErrorAndNoRows)
{
    auto bad = MakeView(QStringLiteral(" select * from no_such_table"));
    Tfrvtbl f(nullptr, db.get());
    f.BindTable(nullptr, bad.get(), 1);
    f.AReload->trigger();
    // Checked with an assertion because the next line reads the first message. Exactly one box is
    // wanted for one failed select.
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors().first().startsWith(QStringLiteral("Невозможно открыть справочник!\n")));
    EXPECT_EQ(f.RecordCount(), 0);
    EXPECT_EQ(f.grid->model()->rowCount(), 0);
    // The line is empty and does not say 0 records, which would look like an answer from the
    // database.
    EXPECT_EQ(S(f.sttCountRec->text()), "");
}

TEST_F(FrameTest, AFailedReloadLeavesNoCountOfTheRowsItDropped)
{
    auto f = Frame();
    f->AReload->trigger();
    ASSERT_EQ(S(f->sttCountRec->text()), "Количество записей: 5");
    // The bound view is changed under a frame that already has rows and a count, so this reload
    // has something to drop.
    view->SetSource(QStringLiteral(" select * from no_such_table"));
    f->AReload->trigger();
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_EQ(f->grid->model()->rowCount(), 0);
    EXPECT_EQ(S(f->sttCountRec->text()), "");
}

// ---- row and context filters ---------------------------------------------------------------

TEST_F(FrameTest, RowFilters)
{
    auto f = Frame();
    f->AReload->trigger();
    // The rows are selected as 3, 1, 2 on purpose: the list of keys must come out in the order of
    // the rows, '1','2','3'.
    f->grid->SelectRows({Row(*f, QStringLiteral("3")), Row(*f, QStringLiteral("1")), Row(*f, QStringLiteral("2"))});
    f->ASelInRows->trigger();
    EXPECT_TRUE(f->BuildFilterWhere().contains(QStringLiteral("(id in ('1','2','3'))")));
    EXPECT_EQ(Ids(*f), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));

    f->ASelClearRows->trigger();
    EXPECT_EQ(f->RecordCount(), 5);
    // Exclusions add up: row 1 goes first, then row 4 from what is left, and the list must hold
    // both. A second exclusion that replaced the first would bring row 1 back.
    f->grid->SelectRows({Row(*f, QStringLiteral("1"))});
    f->ASelNotInRows->trigger();
    f->grid->SelectRows({Row(*f, QStringLiteral("4"))});
    f->ASelNotInRows->trigger();
    EXPECT_EQ(S(f->NotInList()), "'1','4'");
    EXPECT_EQ(Ids(*f), (QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("5")}));

    // Nothing selected: nothing happens.
    f->grid->SelectRows({});
    f->ASelInRows->trigger();
    // Five rows less the two excluded. Turning the empty selection into a filter would have
    // changed this number.
    EXPECT_EQ(f->RecordCount(), 3);

    // Rebinding empties the filter submenu but keeps the row filters.
    f->BindTable(nullptr, view.get(), 1);
    f->AReload->trigger();
    EXPECT_EQ(f->RecordCount(), 3);
    f->ASelClearRows->trigger();
    EXPECT_EQ(f->RecordCount(), 5);
}

TEST_F(FrameTest, ContextFiltersFromShownValues)
{
    auto f = Frame();
    f->AReload->trigger();
    f->qtbl->setCurrentRow(Row(*f, QStringLiteral("1")));
    f->gridContextPopup();
    QStringList captions;
    for (QAction *a : f->FilterMenu()->actions())
        captions << a->text();
    // The captions hold values as shown, not as stored: 1234.50 appears as 1234,5 and 2001-02-03
    // as 03.02.2001. The filter has to work from the field's value or turn this form back into one
    // the server understands.
    EXPECT_EQ(S(captions.join('|')), "[Код]1|[Наименование]Математика|[Сумма]1234,5|[Дата]03.02.2001");

    // A number and a date value find their row.
    for (int i : {2, 3}) {
        // Switching an entry runs the list again at once, so no reload is triggered here.
        // Switching it a second time must give all five rows back.
        f->ToggleFilterItem(f->FilterMenu()->actions().at(i));
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join('\n'));
        EXPECT_EQ(Ids(*f), QStringList{QStringLiteral("1")});
        f->ToggleFilterItem(f->FilterMenu()->actions().at(i));
        EXPECT_EQ(f->RecordCount(), 5);
    }

    // A ticked entry stays when the current row changes; unticked ones are made anew.
    f->ToggleFilterItem(f->FilterMenu()->actions().at(1));
    EXPECT_EQ(S(f->sttCountRec->text()), "Количество записей: 1 (фильтр по значению поля)");
    f->ASelClearRows->trigger();
    // setChecked does nothing when the state is already the one asked for. Clearing first makes
    // the next call a real change, whatever state the line above left the entry in.
    f->FilterMenu()->actions().at(1)->setChecked(false);
    f->FilterMenu()->actions().at(1)->setChecked(true);
    f->AReload->trigger();
    // With the name filter on, Математика is the only row, so index 0 is record 1 again. The
    // captions must equal the first list except for the tick, and the ticked entry must not appear
    // a second time.
    f->qtbl->setCurrentRow(0);
    f->gridContextPopup();
    captions.clear();
    for (QAction *a : f->FilterMenu()->actions())
        captions << a->text() + (a->isChecked() ? "*" : "");
    EXPECT_EQ(S(captions.join('|')), "[Код]1|[Наименование]Математика*|[Сумма]1234,5|[Дата]03.02.2001");

    // Rebinding empties the submenu.
    f->BindTable(nullptr, view.get(), 1);
    EXPECT_TRUE(f->FilterMenu()->actions().isEmpty());
}

TEST_F(FrameTest, EmptyValuesGiveNoEntry)
{
    auto f = Frame();
    f->AReload->trigger();
    f->qtbl->setCurrentRow(Row(*f, QStringLiteral("4"))); // born is null
    f->gridContextPopup();
    // Four columns give three entries, as there is no date to filter by.
    EXPECT_EQ(f->FilterMenu()->actions().size(), 3);
}

// ---- hidden columns ------------------------------------------------------------------------

TEST_F(FrameTest, HiddenColumnsAreNotFetchedUntilDefaultsReturn)
{
    auto f = Frame();
    f->AReload->trigger();
    bool sawDialog = false;
    // The call that opens the dialog does not return until it is closed, so the answer is queued
    // beforehand and runs inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto *choice = qobject_cast<TColumnChoice *>(QApplication::activeModalWidget());
        // Returning here leaves sawDialog false, and the assertion after the call then tells that
        // no dialog opened.
        if (!choice)
            return;
        sawDialog = true;
        choice->Boxes().at(2)->setChecked(false); // "Сумма"
        choice->accept();
    });
    f->gridSelectColumns();
    ASSERT_TRUE(sawDialog);
    EXPECT_TRUE(f->TrimHidden());
    f->AReload->trigger();
    // The column is gone from the data set itself and not just invisible in the grid, so the
    // server no longer sends it.
    EXPECT_FALSE(f->qtbl->hasField(QStringLiteral("amount")));
    EXPECT_TRUE(f->qtbl->hasField(QStringLiteral("born")));
    EXPECT_TRUE(f->HiddenNames().contains(QStringLiteral("amount")));
    f->AReload->trigger(); // stays out
    EXPECT_FALSE(f->qtbl->hasField(QStringLiteral("amount")));

    f->AClearSelCol->trigger();
    // The defaults bring the column back without a reload by the test, so the action has to run
    // the select itself.
    EXPECT_TRUE(f->qtbl->hasField(QStringLiteral("amount")));
    EXPECT_FALSE(f->TrimHidden());
}

TEST_F(FrameTest, ColumnChoiceKeepsOneColumn)
{
    TColumnChoice choice({QStringLiteral("a"), QStringLiteral("b")}, {true, false});
    auto *ok = choice.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    EXPECT_TRUE(ok->isEnabled());
    // Column b starts unticked, so this clears the last tick. A list without columns could not be
    // selected, and OK stays disabled until some box is ticked.
    choice.Boxes().at(0)->setChecked(false);
    EXPECT_FALSE(ok->isEnabled());
    choice.Boxes().at(1)->setChecked(true);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(choice.Shown(), (QList<bool>{false, true}));
}

// ---- stored layout -------------------------------------------------------------------------

TEST_F(FrameTest, StoredValuesAreRepaired)
{
    // An empty widths or order list means that the case does not look at them, since the loops
    // below run over the expected values.
    struct Case {
        const char *what;
        QList<QPair<QString, QString>> stored;
        QString sortColumn;
        QString direction;
        QList<int> widths;
        QList<int> order;
    };
    // A width too small is raised to 10, so 5 becomes 10, while 5000 falls back to 200 and 3000 is
    // still accepted. An order that repeats a place or names one outside 0 to 3 is dropped whole.
    // In the good order id goes to place 3 and born to place 0 while the other two stay, giving 3,
    // 1, 2, 0.
    const Case cases[] = {
        {"empty section", {}, QStringLiteral("id"), QStringLiteral(" asc "), {100, 100, 100, 100}, {0, 1, 2, 3}},
        {"widths out of range",
         {{QStringLiteral("gr_width_id"), QStringLiteral("5")},
          {QStringLiteral("gr_width_name"), QStringLiteral("5000")},
          {QStringLiteral("gr_width_amount"), QStringLiteral("3000")},
          {QStringLiteral("gr_width_born"), QStringLiteral("10")}},
         QStringLiteral("id"), QStringLiteral(" asc "), {10, 200, 3000, 10}, {0, 1, 2, 3}},
        {"repeated order",
         {{QStringLiteral("gr_order_id"), QStringLiteral("0")},
          {QStringLiteral("gr_order_name"), QStringLiteral("0")},
          {QStringLiteral("gr_order_amount"), QStringLiteral("1")}},
         QStringLiteral("id"), QStringLiteral(" asc "), {100, 100, 100, 100}, {0, 1, 2, 3}},
        {"order out of range", {{QStringLiteral("gr_order_born"), QStringLiteral("9")}}, QStringLiteral("id"),
         QStringLiteral(" asc "), {100, 100, 100, 100}, {0, 1, 2, 3}},
        {"a good order",
         {{QStringLiteral("gr_order_id"), QStringLiteral("3")},
          {QStringLiteral("gr_order_born"), QStringLiteral("0")}},
         QStringLiteral("id"), QStringLiteral(" asc "), {100, 100, 100, 100}, {3, 1, 2, 0}},
        {"DESC in capitals", {{QStringLiteral("direction_sort"), QStringLiteral("DESC")}}, QStringLiteral("id"),
         QStringLiteral(" desc "), {}, {}},
        {"other direction", {{QStringLiteral("direction_sort"), QStringLiteral("sideways")}}, QStringLiteral("id"),
         QStringLiteral(" asc "), {}, {}},
        {"blanks removed",
         {{QStringLiteral("direction_sort"), QStringLiteral(" d esc")},
          {QStringLiteral("name_order_first"), QStringLiteral(" am ount ")}},
         QStringLiteral("amount"), QStringLiteral(" desc "), {}, {}},
        {"sort column gone", {{QStringLiteral("name_order_first"), QStringLiteral("gone")}}, QStringLiteral("id"),
         QStringLiteral(" asc "), {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IniFile ini = Settings();
        // Each case starts from an empty section, so what the previous case stored, or its frame
        // wrote, does not mix in.
        ini.eraseSection(kSection);
        for (const auto &kv : c.stored)
            ini.writeString(kSection, kv.first, kv.second);
        // The values were written after the view was made, so the new frame has to bring them in,
        // the column order into the view's definition included.
        auto f = Frame();
        EXPECT_EQ(S(f->SortColumn()), S(c.sortColumn));
        EXPECT_EQ(S(f->SortDirection()), S(c.direction));
        for (int j = 0; j < c.widths.size(); ++j)
            EXPECT_EQ(f->ColumnWidth(j), c.widths.at(j)) << j;
        for (int p = 0; p < c.order.size(); ++p)
            EXPECT_EQ(view->GetOrder(p), c.order.at(p)) << p;
        if (c.stored.isEmpty()) {
            EXPECT_TRUE(f->sbtnenter->isChecked());
            EXPECT_EQ(f->cmbxFieldFilt->currentIndex(), 0);
            EXPECT_TRUE(f->edtNameFilt->text().isEmpty());
            EXPECT_EQ(f->SearchPanelWidth(), 280);
            EXPECT_EQ(f->FieldPanelWidth(), 280);
            EXPECT_EQ(f->SearchBarWidth(), 660);
        }
        // The frame goes first: it is bound to the view replaced next, and whatever it still
        // writes lands before the next case erases the section.
        f.reset();
        view = MakeView(); // the order lives in the definition
    }
}

TEST_F(FrameTest, ShownWidthsAndSavedState)
{
    IniFile ini = Settings();
    ini.writeString(kSection, QStringLiteral("gr_width_id"), QStringLiteral("5"));
    ini.writeString(kSection, QStringLiteral("gr_width_name"), QStringLiteral("5000"));
    {
        // The name matters here: the panel width is looked up below as "fmain_psymb_width".
        auto f = Frame(1, QStringLiteral("fmain"));
        f->AReload->trigger();
        EXPECT_EQ(f->grid->columnWidth(0), 10);
        EXPECT_EQ(f->grid->columnWidth(1), 200);
        f->grid->setColumnWidth(3, 77); // as the user drags it
        EXPECT_EQ(f->ColumnWidth(3), 77);
        f->gridTitleBtnClick(1);
        // One click turns the search as you type off, which is expected below as a false
        // filter_key. The default of true given there makes a missing key fail as well.
        f->sbtnenter->click();
        f->edtNameFilt->setText(QStringLiteral("физ"));
        f->cmbxFieldFilt->setCurrentIndex(1);
    }
    EXPECT_EQ(ini.readInteger(kSection, QStringLiteral("gr_width_born"), 0), 77);
    // The stored 5 has been replaced by the repaired 10, so the repair is lasting and not made
    // anew at every opening.
    EXPECT_EQ(ini.readInteger(kSection, QStringLiteral("gr_width_id"), 0), 10);
    EXPECT_EQ(S(ini.readString(kSection, QStringLiteral("name_order_first"))), "name");
    // Stored as " asc ", read without the blanks around it.
    EXPECT_EQ(S(ini.readString(kSection, QStringLiteral("direction_sort"))), "asc");
    EXPECT_FALSE(ini.readBool(kSection, QStringLiteral("filter_key"), true));
    EXPECT_EQ(S(ini.readString(kSection, QStringLiteral("filter_value"))), "физ");
    EXPECT_EQ(S(ini.readString(kSection, QStringLiteral("filter_nm_fld"))), "Наименование");
    EXPECT_EQ(ini.readInteger(kSection, QStringLiteral("fmain_psymb_width"), 0), 280);
}

// A column the user has not set follows the rows of every fill: another worker, another
// login's institutions. Only the widths the user set are stored, and a stored one wins.
TEST_F(FrameTest, FittedWidthsFollowEveryFillUntilTheUserSetsOne)
{
    // Widths are compared with the measured text in the grid's own font, because the pixel numbers
    // depend on the machine's fonts.
    const auto advance = [](Tfrvtbl &f, const char *text) { return f.grid->fontMetrics().horizontalAdvance(U(text)); };
    const auto width = [](Tfrvtbl &f, const char *column) {
        return f.grid->columnWidth(f.qtbl->fieldIndex(QString::fromLatin1(column)));
    };
    // The condition goes into the view's definition and the reload fills the same frame with other
    // rows, as when the user turns to another worker.
    const auto fill = [this](Tfrvtbl &f, const char *rows) {
        view->SetFilter(0, QString::fromLatin1(rows));
        f.AReload->trigger();
    };
    // Only row 3 gets the long name, so the choice of rows decides how wide the name column needs
    // to be. The text must equal longName below.
    view = MakeView(u" select id, case when id = 3 then name || ', Жанна, учитель французского языка' else name end"
                    " as name, amount, born from frame_rows"_s);
    const char *longName = "Матвеев д'Арк, Жанна, учитель французского языка";
    {
        auto f = Frame();
        f->resize(1200, 400); // room for every value
        f->show();
        fill(*f, "id = 2");
        ASSERT_EQ(f->qtbl->rowCount(), 1);
        // For Физика alone the caption is the longer text, so it sets the lower bound, and the
        // width must stay below the long name that is not among the rows yet.
        const int shortName = width(*f, "name");
        EXPECT_GE(shortName, advance(*f, "Наименование"));
        EXPECT_LT(shortName, advance(*f, longName));

        fill(*f, "id in (2, 3)");
        EXPECT_GE(width(*f, "name"), advance(*f, longName)) << "wider for the longer name";

        // A typical value stays whole in a narrow grid, which scrolls sideways instead.
        f->resize(350, 400);
        // Lets the events of the resize be handled before the widths are measured.
        QCoreApplication::processEvents();
        EXPECT_GE(width(*f, "name"), advance(*f, longName));
        // The columns together are wider than the visible part of the grid, which is what makes it
        // scroll.
        EXPECT_LT(f->grid->viewport()->width(),
                  width(*f, "id") + width(*f, "name") + width(*f, "amount") + width(*f, "born"));
        f->resize(1200, 400);

        fill(*f, "id = 2");
        EXPECT_EQ(width(*f, "name"), shortName) << "and narrow again";

        // The user's width stays through the next fills; the other columns still follow.
        f->grid->setColumnWidth(f->qtbl->fieldIndex(u"name"_s), 150);
        fill(*f, "id = 1");
        EXPECT_EQ(width(*f, "name"), 150);
        fill(*f, "id = 3");
        EXPECT_EQ(width(*f, "name"), 150);
    }
    const IniFile ini = Settings();
    EXPECT_EQ(ini.readInteger(kSection, u"gr_width_name"_s, 0), 150);
    // The absence of the keys matters: a fitted width, once stored, would count as the user's at
    // the next opening and stop following the rows.
    for (const char *fitted : {"gr_width_id", "gr_width_amount", "gr_width_born"})
        EXPECT_FALSE(ini.valueExists(kSection, QString::fromLatin1(fitted))) << fitted;

    auto again = Frame();
    again->resize(1200, 400);
    again->show();
    fill(*again, "id = 4");
    EXPECT_EQ(width(*again, "name"), 150);
    // A column with nothing stored starts at 100 before any rows are read, so a smaller width
    // proves that the fit took place.
    EXPECT_LT(width(*again, "id"), 100) << "a column of short numbers is as wide as its caption";
    EXPECT_GE(width(*again, "id"), advance(*again, "Код"));
}

// Without room for every value the widest columns give way, down to a width that still reads;
// a cut value is drawn with an ellipsis and shown whole in the cell's tool tip.
TEST_F(FrameTest, AValueWiderThanTheRoomIsCutAndShownWholeInItsTip)
{
    const QString school = U("МБОУ «Средняя общеобразовательная школа № 12 имени Героя Советского Союза»");
    // Row 2 gets a long but plausible name and row 5 one of 400 letters that no grid has room for.
    // The first must be shown whole and the second must be cut.
    view = MakeView(u" select id, case when id = 2 then '%1' when id = 5 then repeat('Ш', 400) else name end"
                    " as name, amount, born from frame_rows"_s.arg(school));
    auto f = Frame();
    f->resize(1200, 400);
    f->show();
    f->AReload->trigger();
    ASSERT_EQ(f->qtbl->rowCount(), 5);
    const int name = f->qtbl->fieldIndex(u"name"_s);
    // Adds up the visible columns only, since a hidden one takes no room in the grid.
    const auto shownWidth = [&] {
        int sum = 0;
        for (int c = 0; c < f->qtbl->fieldCount(); ++c)
            if (!f->grid->isColumnHidden(c))
                sum += f->grid->columnWidth(c);
        return sum;
    };
    EXPECT_LE(shownWidth(), f->grid->viewport()->width()) << "no column runs past the grid";
    EXPECT_GT(f->grid->columnWidth(name), f->grid->fontMetrics().horizontalAdvance(school)) << "a long name whole";
    EXPECT_EQ(f->grid->textElideMode(), Qt::ElideRight);
    const QModelIndex longest = f->grid->model()->index(Row(*f, u"5"_s), name);
    EXPECT_EQ(longest.data(Qt::ToolTipRole).toString(), QString(400, QChar(u'Ш')));

    // A narrower grid cuts the widest column further, not below the floor; a wider one gives
    // the room back.
    const int wide = f->grid->columnWidth(name);
    f->resize(700, 400);
    QCoreApplication::processEvents();
    EXPECT_LT(f->grid->columnWidth(name), wide);
    EXPECT_GE(f->grid->columnWidth(name), Tfrvtbl::kFitWidthFloor);
    // Once the name column reaches its floor it gives way no further, so the sum may exceed a
    // narrow viewport. The 300 leaves room for the other three columns in that case.
    EXPECT_LE(shownWidth(), qMax(f->grid->viewport()->width(), Tfrvtbl::kFitWidthFloor + 300));
    f->resize(1200, 400);
    QCoreApplication::processEvents();
    // Exact equality shows that each fit is worked out from the values and the room, not from the
    // widths left by the previous fit.
    EXPECT_EQ(f->grid->columnWidth(name), wide) << "and as wide again";
}

TEST_F(FrameTest, LiveSearchRunsAndKeepsTheSearchKeys)
{
    auto f = Frame();
    f->AReload->trigger();
    f->cmbxFieldFilt->setCurrentIndex(1);
    f->edtNameFilt->setText(QStringLiteral("хим"));
    // setText does not emit textEdited, which Qt keeps for the user's own typing, so the test
    // emits it by hand.
    emit f->edtNameFilt->textEdited(f->edtNameFilt->text());
    EXPECT_EQ(Ids(*f), QStringList{QStringLiteral("4")});
    // The keys are read while the frame is still alive: the search is stored as it runs, not just
    // when the frame goes.
    EXPECT_EQ(S(Settings().readString(kSection, QStringLiteral("filter_value"))), "хим");
    EXPECT_EQ(S(Settings().readString(kSection, QStringLiteral("filter_nm_fld"))), "Наименование");

    // Search by Enter: typing alone does not run it.
    f->sbtnenter->click();
    f->edtNameFilt->setText(QStringLiteral("физ"));
    emit f->edtNameFilt->textEdited(f->edtNameFilt->text());
    // Row 4 is left from the earlier search for "хим". The new text waits until Enter is pressed.
    EXPECT_EQ(Ids(*f), QStringList{QStringLiteral("4")});
    f->edtNameFiltKeyUp(Qt::Key_Return);
    EXPECT_EQ(Ids(*f), QStringList{QStringLiteral("2")});

    // Another field runs the search again; clearing in Enter mode waits for the reload.
    f->cmbxFieldFilt->setCurrentIndex(0);
    // The text "физ" is now looked for in id, where no value contains it, so an empty list proves
    // that the change of field ran the search.
    EXPECT_EQ(f->RecordCount(), 0);
    f->AClearFilter->trigger();
    EXPECT_EQ(f->RecordCount(), 0);
    // Back in the typing mode, the same action runs the search at once and, with the box empty,
    // all rows return.
    f->sbtnenter->click();
    f->AClearFilter->trigger();
    EXPECT_EQ(f->RecordCount(), 5);
}

// A search left active when the list goes is the next frame's, shown in its box where the user
// sees it, on the field and in the mode last chosen; clearing it opens the list whole again.
TEST_F(FrameTest, ASearchLeftActiveIsBroughtBackInTheSearchBox)
{
    {
        auto f = Frame();
        f->AReload->trigger();
        f->cmbxFieldFilt->setCurrentIndex(1);
        f->edtNameFilt->setText(QStringLiteral("хим"));
        emit f->edtNameFilt->textEdited(f->edtNameFilt->text());
        ASSERT_EQ(Ids(*f), QStringList{QStringLiteral("4")});
    }
    auto g = Frame();
    EXPECT_EQ(S(g->edtNameFilt->text()), "хим");
    g->AReload->trigger();
    EXPECT_EQ(Ids(*g), QStringList{QStringLiteral("4")});
    EXPECT_EQ(S(g->cmbxFieldFilt->currentText()), "Наименование");
    g->edtNameFilt->clear();
    emit g->edtNameFilt->textEdited(g->edtNameFilt->text());
    EXPECT_EQ(g->RecordCount(), 5);
    // The second frame goes before the third is made, so whatever it stores on leaving is in
    // place. The third then shows that the clearing was kept as well as the search.
    g.reset();
    auto h = Frame();
    EXPECT_EQ(S(h->edtNameFilt->text()), "");
}

TEST_F(FrameTest, MovedColumnsAreSelectedInTheNewOrderByTheNextFrame)
{
    {
        auto f = Frame();
        f->AReload->trigger();
        f->grid->horizontalHeader()->moveSection(3, 0); // born first
        // GetOrder gives the column that stands at a place: place 0 now holds column 3, which is
        // born.
        EXPECT_EQ(view->GetOrder(0), 3);
        EXPECT_TRUE(f->BuildSelect(QString()).startsWith(QStringLiteral(" select born, id, name, amount from")));
    }
    // A new definition forgets the order held in memory, so what the second frame selects can only
    // come from the stored section.
    view = MakeView();
    auto g = Frame();
    EXPECT_TRUE(g->BuildSelect(QString()).startsWith(QStringLiteral(" select born, id, name, amount from")));
    g->AReload->trigger();
    EXPECT_EQ(S(g->qtbl->fieldName(0)), "born");
}

TEST_F(FrameTest, MovingPastAHiddenColumnKeepsEveryColumn)
{
    auto f = Frame();
    f->AReload->trigger();
    f->grid->setColumnHidden(1, true); // name, not fetched from now on
    // The dialog is accepted as it opens, with name already unticked because its column is hidden.
    // That turns the hidden column into one that is not fetched.
    QTimer::singleShot(0, [] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            d->accept();
    });
    f->gridSelectColumns();
    f->AReload->trigger();
    ASSERT_FALSE(f->qtbl->hasField(QStringLiteral("name")));
    // The grid now has three sections, id, amount and born, so born is section 2 although it is
    // column 3 of the definition. The move has to be carried over to the definition's numbers.
    f->grid->horizontalHeader()->moveSection(2, 0); // born before id, amount
    QList<int> order;
    for (int p = 0; p < 4; ++p)
        order << view->GetOrder(p);
    // The three fetched columns take the first places in their new order, 3, 0, 2, and the missing
    // name follows as 1. All four must remain, or name could not return with the defaults.
    EXPECT_EQ(order, (QList<int>{3, 0, 2, 1}));
    f->AClearSelCol->trigger();
    EXPECT_TRUE(f->BuildSelect(QString()).startsWith(QStringLiteral(" select born, id, amount, name from")));
}

TEST_F(FrameTest, FramesShareTheSectionButNotThePanelWidths)
{
    IniFile ini = Settings();
    ini.writeString(kSection, QStringLiteral("direction_sort"), QStringLiteral("desc"));
    ini.writeInteger(kSection, QStringLiteral("one_psymb_width"), 150);
    ini.writeInteger(kSection, QStringLiteral("two_psymb_width"), 350);
    // The two frames live at once on one view and one section. Only the object name in front of
    // the key keeps their panel widths apart.
    auto one = Frame(1, QStringLiteral("one"));
    auto two = Frame(1, QStringLiteral("two"));
    EXPECT_EQ(S(one->SortDirection()), " desc ");
    EXPECT_EQ(S(two->SortDirection()), " desc ");
    EXPECT_EQ(one->SearchPanelWidth(), 150);
    EXPECT_EQ(two->SearchPanelWidth(), 350);
}

TEST_F(FrameTest, FitColumnsToTheGrid)
{
    auto v = std::make_unique<TVSQL>(2, 0, env->SettingsFile());
    v->SetColumn(0, QStringLiteral("id"), QStringLiteral("Код"));
    v->SetColumn(1, QStringLiteral("name"), QStringLiteral("Наименование"));
    v->SetSource(QStringLiteral(" select * from frame_rows"));
    // A section of its own, so the widths set here stay out of the one the other tests read.
    v->SetName(QStringLiteral("vsql_fit"));
    Tfrvtbl f(nullptr, db.get());
    f.BindTable(nullptr, v.get(), 1);
    f.AReload->trigger();
    f.grid->setColumnWidth(0, 100);
    f.grid->setColumnWidth(1, 300);
    f.grid->resize(1050, 300);
    // The widths keep their proportion: 100 and 300 are a quarter and three quarters, which become
    // 250 and 750 of the 1000 pixels shared out in a grid 1050 wide.
    f.ASetColumnsWidthsGrid->trigger();
    EXPECT_EQ(f.grid->columnWidth(0), 250);
    EXPECT_EQ(f.grid->columnWidth(1), 750);
}

TEST_F(FrameTest, FontDeltaIsAddedAtEveryBinding)
{
    env->SetFontDelta(2);
    // Frame has already bound the view once, so this size includes the first addition. The second
    // binding adds 2 more to the same font and does not start from the original size.
    auto f = Frame();
    const int once = f->grid->font().pointSize();
    f->BindTable(nullptr, view.get(), 1);
    EXPECT_EQ(f->grid->font().pointSize(), once + 2);
    EXPECT_EQ(f->grid->horizontalHeader()->font().pointSize(), once + 2);
}

// ---- grid and data set ---------------------------------------------------------------------

TEST_F(FrameTest, GridAndDataSetFollowEachOther)
{
    auto f = Frame();
    f->AReload->trigger();
    // The two are moved in turn, first the data set and then the grid, since each direction has
    // its own link and one could work without the other.
    f->qtbl->setCurrentRow(2);
    EXPECT_EQ(f->grid->currentIndex().row(), 2);
    f->qtbl->last();
    EXPECT_EQ(f->grid->currentIndex().row(), 4);
    f->grid->setCurrentIndex(f->grid->model()->index(1, 1));
    EXPECT_EQ(f->qtbl->currentRow(), 1);

    // Code that moves the data set keeps the user's selection; rows come in row order.
    f->grid->SelectRows({3, 0});
    f->qtbl->first();
    // The rows were selected as 3, 0 and come back as 0, 3, still both selected after first() made
    // row 0 the current one.
    EXPECT_EQ(f->grid->SelectedRows(), (QList<int>{0, 3}));

    QStringList keys;
    f->qtbl->setCurrentRow(2);
    // All five keys are collected whatever is selected, and the current row must be 2 again
    // afterwards, so the user does not see the list jump.
    f->CollectKeys(QString(), &keys);
    EXPECT_EQ(keys.size(), 5);
    EXPECT_EQ(f->qtbl->currentRow(), 2);
}

} // namespace
