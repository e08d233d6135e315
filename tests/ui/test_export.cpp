// Grid export, the export-target dialog, and the result, text and progress windows.

#include "DialogsRecorder.h"
#include "TestText.h"
#include "EnvironmentFixture.h"
#include "Udmb_ado.h"
#include "Ucenvironment.h"
#include "Ufres.h"
#include "Ufrprogress.h"
#include "Ugridexport.h"
#include "Uformout.h"
#include "Uqwout.h"
#include "Uwexcell.h"
#include "WorkbookFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

// Takes the place of the program's launcher while it lives: the constructor keeps what Install
// returned and the destructor installs that again. Instances must therefore end in the reverse
// order of their creation. Calls are only noted down, so no viewer or office program starts.
class RecordingLauncher : public TSpreadsheetLauncher {
public:
    RecordingLauncher() { m_before = Install(this); }
    ~RecordingLauncher() override { Install(m_before); }
    QStringList opened;
    QStringList started;
    QStringList installed; // programs that FindProgram finds
    bool viewerOpens = true;
    bool programsStart = true;
    // A name in `installed` gets a made-up path, "soffice" giving "/opt/office/soffice"; any other
    // name gets an empty string, which stands for "not found".
    QString FindProgram(const QString &name) override
    {
        return installed.contains(name) ? QStringLiteral("/opt/office/") + name : QString();
    }
    bool OpenUrl(const QUrl &url) override
    {
        // Noted before the answer is given, so a refused opening is counted as well.
        opened << url.toLocalFile();
        return viewerOpens;
    }
    bool StartDetached(const QString &program, const QStringList &arguments) override
    {
        // The whole command becomes one string, such as "/opt/office/soffice --calc <path>". The
        // tests cut the workbook's path out of it after the "--calc " part.
        started << program + u' ' + arguments.join(u' ');
        return programsStart;
    }
    bool Run(const QString &, const QStringList &, int) override { return false; }

private:
    TSpreadsheetLauncher *m_before;
};

// Runs `act` on the dialog of type T as soon as one is visible (the code under test may
// process events before it opens its dialog).
template <typename T>
void whenModal(std::function<void(T *)> act)
{
    // Must be called before the code that opens the dialog: this function returns at once, and the
    // timer fires later from the event loop that the modal dialog runs. The timer has no parent
    // and deletes itself on both ways out.
    auto *timer = new QTimer;
    // The count is shared with the lambda because the lambda outlives this function.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // The type alone is not enough: a window of that type may exist hidden or be shown
            // without being modal, and acting on it would miss the dialog being waited for.
            if (auto *dialog = qobject_cast<T *>(w); dialog && dialog->isVisible() && dialog->isModal()) {
                timer->deleteLater();
                // Stopped before `act` runs, since `act` may let events through and another tick
                // would then run it a second time.
                timer->stop();
                act(dialog);
                return;
            }
        }
        // 500 tries 10 ms apart give the dialog about five seconds before the wait is given up as
        // a failure.
        if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no dialog shown";
        }
    });
    timer->start(10);
}

// Shared ground of the export tests: a fresh environment and data module for each test, a launcher
// and a message recorder that note what the export does, and a two-column grid to export. The
// launcher is a member, so it is in place before SetUp runs and stays until after TearDown.
class ExportTest : public EnvironmentFixture {
protected:
    // Pointers rather than plain members, because both may be built only after the base class's
    // SetUp.
    std::unique_ptr<TCEnvironment> env;
    std::unique_ptr<TdmbADO> db;
    RecordingLauncher launcher;
    dialogs::Recorder messages;
    QStandardItemModel grid{0, 2};

    void SetUp() override
    {
        EnvironmentFixture::SetUp();
        env = std::make_unique<TCEnvironment>(false);
        db = std::make_unique<TdmbADO>(env.get());
        grid.setHorizontalHeaderLabels({QStringLiteral("Фамилия"), QStringLiteral("Стаж")});
    }

    void TearDown() override
    {
        // The data module was built on the environment, so it goes first, and both go before the
        // base class clears up.
        db.reset();
        env.reset();
        EnvironmentFixture::TearDown();
    }

    // Row r holds the name numbered r + 1 and the value r * 10 + 5, so three rows carry 5, 15 and
    // 25. The numbering restarts with each call, so the grid should be empty before it.
    void fill(int rows)
    {
        for (int r = 0; r < rows; ++r)
            grid.appendRow({new QStandardItem(QStringLiteral("Иванов %1").arg(r + 1)),
                            new QStandardItem(QString::number(r * 10 + 5))});
    }

    // Null as long as no result window has been made, which is why the tests assert it before use.
    Tfres *resultWindow() { return qobject_cast<Tfres *>(ResultWindow()); }

    // The sheet rows of a saved workbook, up to `rows` rows and `columns` columns.
    QList<QStringList> readBack(const QString &path, int rows, int columns)
    {
        // Rows and columns count from 1 here. The tests may ask for one row more than was exported
        // and expect blanks, which proves that nothing follows the data.
        TWExcell excel;
        TExcelApp app = excel.GetExcel();
        const TExcelSheet sheet = excel.OpenBook(path, app);
        QList<QStringList> out;
        for (int r = 1; r <= rows; ++r) {
            QStringList line;
            for (int c = 1; c <= columns; ++c)
                line << excel.GetCell(r, c, sheet);
            out << line;
        }
        return out;
    }
};

TEST_F(ExportTest, DataGridToResultWindowNumbersRows)
{
    fill(3);
    // Passed in so that the test can see where the export leaves the current row.
    QItemSelectionModel selection(&grid);
    GridToResultWindow(db.get(), &grid, &selection);
    Tfres *result = resultWindow();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isVisible());
    QTableWidget *g = result->sgrid;
    // Five rows are the fixed one, the headings and three of data; four columns are the fixed one,
    // the added row number and the grid's two.
    ASSERT_EQ(GridRowCount(g), 5);
    ASSERT_EQ(GridColCount(g), 4);
    const QList<QStringList> expected = {
        {"", "", "", ""},
        {"1", "№ п/п", "Фамилия", "Стаж"},
        {"2", "1", "Иванов 1", "5"},
        {"3", "2", "Иванов 2", "15"},
        {"4", "3", "Иванов 3", "25"},
    };
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(GridCell(g, r, c), expected[r][c]) << r << "," << c;
    EXPECT_EQ(selection.currentIndex().row(), 2); // left on the last row

    // An empty grid gives the header row only, in the same window.
    grid.setRowCount(0);
    // No selection model this time: the export has to manage without one. Two rows remain, the
    // fixed one and the headings.
    GridToResultWindow(db.get(), &grid, nullptr);
    EXPECT_EQ(resultWindow(), result);
    EXPECT_EQ(GridRowCount(g), 2);
    EXPECT_EQ(GridCell(g, 1, 1), QStringLiteral("№ п/п"));
    EXPECT_EQ(GridCell(g, 1, 3), QStringLiteral("Стаж"));
}

TEST_F(ExportTest, DataGridToWorkbookInTheDocumentsFolder)
{
    // The empty grid comes second, so anything left over from the three-row export would show in
    // it.
    for (int rows : {3, 0}) {
        grid.setRowCount(0);
        fill(rows);
        launcher.opened.clear();
        ASSERT_TRUE(ProbeExcel(db.get()));
        GridToExcel(db.get(), &grid);
        ASSERT_EQ(launcher.opened.size(), 1) << messages.errors().join(u'\n').toStdString();
        const QString path = launcher.opened.first();
        EXPECT_TRUE(path.startsWith(env->DocumentsFolder() + u'/')) << path.toStdString();
        EXPECT_FALSE(path.startsWith(env->TmpFolder()));
        // The blank last row is read from beyond the data, to show that the sheet ends there.
        QList<QStringList> expected = {{"№ п/п", "Фамилия", "Стаж"},
                                       {"1", "Иванов 1", "5"},
                                       {"2", "Иванов 2", "15"},
                                       {"3", "Иванов 3", "25"},
                                       {"", "", ""}};
        if (rows == 0)
            expected = {expected[0], {"", "", ""}};
        EXPECT_EQ(readBack(path, expected.size(), 3), expected) << rows;
        for (const QVariant &v : db->AutomationValues())
            EXPECT_FALSE(v.isValid()); // released after the export
    }
    EXPECT_TRUE(messages.errors().isEmpty());
}

// Counts the moves of the progress bar of every progress window shown while it lives.
class ProgressWatch : public QObject {
public:
    // A filter on the application sees the events of its widgets, so a progress window made deep
    // inside an export is found without the export handing it out.
    ProgressWatch() { qApp->installEventFilter(this); }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }
    int moves = 0;
    int last = 0;
    int maximum = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<Tfprgrs *>(watched);
        // A window can be shown more than once; a second connection to the same bar would count
        // every move twice.
        if (window && event->type() == QEvent::Show && !m_seen.contains(window)) {
            m_seen << window;
            // `this` as the context object ends the connection together with the watch, so no move
            // reaches a dead counter.
            connect(window->prb, &QProgressBar::valueChanged, this, [this, window](int value) {
                ++moves;
                last = value;
                // Read at each move, because the window may be gone by the time the test looks at
                // the maximum.
                maximum = window->prb->maximum();
            });
        }
        // False lets the event go on to the window; the watch must not change what it observes.
        return false;
    }

private:
    QList<QObject *> m_seen;
};

TEST(ProgressWindow, StepsMoveTheBarAtMostEveryFiftyMilliseconds)
{
    Tfprgrs progress(nullptr);
    progress.prb->setRange(1, 200000);
    int moves = 0;
    QObject::connect(progress.prb, &QProgressBar::valueChanged, [&moves] { ++moves; });
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= 200000; ++i)
        progress.Step(i);
    const qint64 ms = clock.elapsed();
    EXPECT_GE(moves, 1); // the first step shows at once
    // With a step of 50 ms, a run of 120 ms allows 120 / 50 + 1 = 3 moves: one at the start, one
    // after 50 ms and one after 100 ms. The limit follows the measured time, so a slow machine
    // does not fail the test.
    EXPECT_LE(moves, ms / Tfprgrs::kStepMs + 1) << ms << " ms";
    // Finish has to set the final value even when the last move was less than a step ago;
    // otherwise the bar would stop short of its end.
    progress.Finish(200000);
    EXPECT_EQ(progress.prb->value(), 200000);
}

TEST_F(ExportTest, ALongGridMovesTheProgressBarNowAndThenAndEndsAtItsLastRow)
{
    const int rows = 30000;
    fill(rows);
    ProgressWatch watch;
    QElapsedTimer clock;
    clock.start();
    GridToExcel(db.get(), &grid);
    const qint64 ms = clock.elapsed();
    ASSERT_EQ(launcher.opened.size(), 1) << messages.errors().join(u'\n').toStdString();
    // One move beyond the timed ones is for the first step, the other for the final jump to the
    // last row.
    EXPECT_LE(watch.moves, ms / Tfprgrs::kStepMs + 2) << ms << " ms";
    EXPECT_EQ(watch.last, rows);
    EXPECT_EQ(watch.maximum, rows);
    // One row more than the data, for the headings. The last value is (rows - 1) * 10 + 5, the
    // same as rows * 10 - 5, here 299995.
    EXPECT_EQ(readBack(launcher.opened.first(), rows + 1, 3).last(),
              (QStringList{QString::number(rows), QStringLiteral("Иванов %1").arg(rows), QString::number(rows * 10 - 5)}));
}

TEST_F(ExportTest, CalcTargetNeedsLibreOfficeNotADocumentsFolder)
{
    fill(2);
    const QString noOffice =
        QStringLiteral("Невозможно открыть Open Office!\nВозможно Open Office не установлен на компьютере.");
    // Each combination of office and documents folder is tried. Only the office decides whether
    // the export succeeds; the folder decides just where the workbook is saved.
    const struct {
        const char *what;
        bool office;
        bool documents;
    } cases[] = {
        {"LibreOffice, documents folder", true, true},
        {"LibreOffice, no documents folder", true, false},
        {"no LibreOffice", false, true},
        {"neither", false, false},
    };
    // The smallest string grid with something in it, for the second kind of export in the loop.
    Tfres strings(nullptr, env.get());
    strings.SetCell(1, 1, QStringLiteral("x"));
    for (const auto &c : cases) {
        launcher.installed = c.office ? QStringList{QStringLiteral("soffice")} : QStringList();
        // The path may hold a file from the case before or a folder with workbooks; one of the two
        // calls clears either. Where documents are allowed the folder is thus absent, and the
        // export has to make it.
        QFile::remove(env->DocumentsFolder());
        QDir(env->DocumentsFolder()).removeRecursively();
        if (!c.documents) { // a file where the folder would be
            QFile blocker(env->DocumentsFolder());
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        // Target 0 is the data grid and target 1 the string grid; both must behave alike, so they
        // share the checks.
        for (int target = 0; target < 2; ++target) {
            messages.clear();
            launcher.started.clear();
            const bool shown = target == 0 ? GridToCalc(db.get(), &grid) : StringGridToCalc(env.get(), strings.sgrid);
            EXPECT_EQ(shown, c.office) << c.what << target;
            EXPECT_TRUE(launcher.opened.isEmpty()) << c.what; // never the desktop's viewer
            if (!c.office) {
                EXPECT_EQ(messages.errors(), QStringList{noOffice}) << c.what;
                EXPECT_TRUE(launcher.started.isEmpty()) << c.what;
                // Without an office there is no command and no workbook path to examine.
                continue;
            }
            EXPECT_TRUE(messages.errors().isEmpty()) << c.what << messages.errors().join(u'\n').toStdString();
            ASSERT_EQ(launcher.started.size(), 1) << c.what;
            const QString prefix = QStringLiteral("/opt/office/soffice --calc ");
            ASSERT_TRUE(launcher.started[0].startsWith(prefix)) << launcher.started[0].toStdString();
            const QString path = launcher.started[0].mid(prefix.size());
            EXPECT_TRUE(QFileInfo::exists(path)) << c.what;
            TWExcell excel; // the rows on the sheet the Calc export has always made
            const TExcelApp saved = excel.GetExcel();
            EXPECT_EQ(excel.SheetName(excel.OpenBook(path, saved)), QStringLiteral("Лист0")) << c.what;
            // A blocked documents folder sends the workbook to the temporary folder instead of
            // failing the export.
            EXPECT_TRUE(path.startsWith((c.documents ? env->DocumentsFolder() : env->TmpFolder()) + u'/'))
                << c.what << path.toStdString();
        }
    }
    // The last case left its blocking file behind.
    QFile::remove(env->DocumentsFolder());

    // With no LibreOffice the export's Calc choice ends in the result window, after the message.
    launcher.installed.clear();
    messages.clear();
    // Set up before ExportGrid, which does not return until its dialog is closed.
    whenModal<Tfqwout>([](Tfqwout *d) {
        d->rbtncalc->setChecked(true);
        d->bbtnOk->click();
    });
    ExportGrid(db.get(), &grid);
    EXPECT_EQ(messages.errors(), QStringList{noOffice});
    ASSERT_TRUE(resultWindow());
    // Row 2, column 2 is the first name: row 0 is fixed, row 1 has the headings and column 1 the
    // row numbers.
    EXPECT_EQ(GridCell(resultWindow()->sgrid, 2, 2), QStringLiteral("Иванов 1"));
}

TEST_F(ExportTest, TargetDialogChoosesRemembersAndCancels)
{
    fill(3);
    // "Внутренняя форма" and Ok: the result window.
    whenModal<Tfqwout>([](Tfqwout *d) {
        d->rbtngrid->setChecked(true);
        d->bbtnOk->click();
    });
    ExportGrid(db.get(), &grid);
    ASSERT_TRUE(resultWindow());
    EXPECT_EQ(GridCell(resultWindow()->sgrid, 4, 2), QStringLiteral("Иванов 3"));
    const IniFile ini = env->Settings();
    // The defaults are the opposite of what is expected, here and on the next line, so a key that
    // was never written fails the check.
    EXPECT_TRUE(ini.readBool(QStringLiteral("positions"), QStringLiteral("fqwout_rbtngrid_bool"), false));
    EXPECT_FALSE(ini.readBool(QStringLiteral("positions"), QStringLiteral("fqwout_rbtnexcel_bool"), true));

    // The close box cancels: nothing is exported, and the choice is still remembered.
    resultWindow()->ResetGrid();
    whenModal<Tfqwout>([](Tfqwout *d) {
        // The dialog opens on the choice made in the one before.
        EXPECT_TRUE(d->rbtngrid->isChecked());
        d->rbtncalc->setChecked(true);
        d->close();
    });
    ExportGrid(db.get(), &grid);
    // Two rows are what ResetGrid leaves; an export of this grid would have made five.
    EXPECT_EQ(GridRowCount(resultWindow()->sgrid), 2);
    EXPECT_TRUE(launcher.opened.isEmpty());
    EXPECT_TRUE(ini.readBool(QStringLiteral("positions"), QStringLiteral("fqwout_rbtncalc_bool"), false));

    // "Отмена" exports nothing either; Excel and Ok gives a workbook.
    whenModal<Tfqwout>([](Tfqwout *d) { d->btnCancel->click(); });
    ExportGrid(db.get(), &grid);
    EXPECT_TRUE(launcher.opened.isEmpty());
    whenModal<Tfqwout>([](Tfqwout *d) {
        d->rbtnexcel->setChecked(true);
        d->bbtnOk->click();
    });
    ExportGrid(db.get(), &grid);
    EXPECT_EQ(launcher.opened.size(), 1);

    // A new dialog (next run) starts from the settings.
    Tfqwout fresh(nullptr, env.get());
    // No button has been pressed yet, so Choice is still -1, while the radio button already shows
    // the Excel choice remembered from the last export.
    EXPECT_EQ(fresh.Choice, -1);
    EXPECT_TRUE(fresh.rbtnexcel->isChecked());
}

TEST_F(ExportTest, WithoutADocumentsFolderTheResultWindowTakesTheGrid)
{
    fill(1);
    // A file where the folder would be: no workbook can be saved.
    QFile blocker(env->DocumentsFolder());
    // The file can be created only if the folder above it exists.
    QDir().mkpath(QFileInfo(env->DocumentsFolder()).path());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    whenModal<Tfqwout>([](Tfqwout *d) {
        d->rbtnexcel->setChecked(true);
        d->bbtnOk->click();
    });
    ExportGrid(db.get(), &grid);
    EXPECT_TRUE(launcher.opened.isEmpty());
    ASSERT_TRUE(resultWindow());
    EXPECT_EQ(GridCell(resultWindow()->sgrid, 2, 2), QStringLiteral("Иванов 1"));
    // No office program is listed as installed in this test, and the failure is reported once, not
    // once for each target tried.
    EXPECT_EQ(messages.errors().size(), 1); // why Calc failed
}

// A saved Excel workbook that the desktop's viewer cannot open goes to LibreOffice; without it,
// or when it does not start, the message names the saved file and the grid still reaches the
// result window (data grids) or the text window (string grids).
TEST_F(ExportTest, AnExcelWorkbookTheViewerCannotOpenGoesToLibreOfficeThenToTheWindow)
{
    fill(2);
    Tfres strings(nullptr, env.get());
    strings.SetCell(1, 1, QStringLiteral("x"));
    // Two ways for LibreOffice to fail, not found and not starting, must end in the same place.
    const struct {
        const char *what;
        bool office;
        bool starts;
    } cases[] = {
        {"LibreOffice opens it", true, true},
        {"no LibreOffice", false, true},
        {"LibreOffice does not start", true, false},
    };
    launcher.viewerOpens = false;
    for (const auto &c : cases) {
        for (const bool dataGrid : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (dataGrid ? ", data grid" : ", string grid"));
            launcher.installed = c.office ? QStringList{QStringLiteral("soffice")} : QStringList();
            launcher.programsStart = c.starts;
            launcher.opened.clear();
            launcher.started.clear();
            messages.clear();
            // The result window is reused from round to round; hidden here, it can be visible
            // later only if this round showed it.
            if (resultWindow())
                resultWindow()->hide();
            const bool inCalc = c.office && c.starts;
            QString text;
            // Only a string grid that reaches no spreadsheet program opens the text window.
            // Waiting for it in the other rounds would leave a timer running that reports a
            // missing dialog or catches a later one.
            if (!inCalc && !dataGrid) {
                whenModal<Tfout>([&text](Tfout *out) {
                    // Copied while the window is still open; the test does not rely on it after
                    // the call returns.
                    text = out->redtout->toPlainText();
                    out->close();
                });
            }
            if (dataGrid) {
                whenModal<Tfqwout>([](Tfqwout *d) {
                    d->rbtnexcel->setChecked(true);
                    d->bbtnOk->click();
                });
                ExportGrid(db.get(), &grid);
            } else {
                ExportStringGrid(env.get(), strings.sgrid);
            }

            // The viewer is asked first, about the workbook saved in the documents folder.
            ASSERT_EQ(launcher.opened.size(), 1);
            const QString saved = launcher.opened.first();
            EXPECT_TRUE(saved.startsWith(env->DocumentsFolder() + u'/')) << S(saved);
            EXPECT_TRUE(QFileInfo::exists(saved));
            // Depends on whether the office is found, not on whether it starts: a failed start is
            // still an attempt, with the very workbook the viewer refused.
            EXPECT_EQ(launcher.started,
                      c.office ? QStringList{QStringLiteral("/opt/office/soffice --calc ") + saved} : QStringList());
            if (inCalc) {
                EXPECT_TRUE(messages.errors().isEmpty()) << S(messages.errors());
                // A workbook that did open must not bring up the result window as well.
                EXPECT_FALSE(resultWindow() && resultWindow()->isVisible());
                continue;
            }
            EXPECT_EQ(messages.errors(), QStringList{QStringLiteral("Не удалось открыть книгу. Она сохранена в файле ") + saved});
            if (dataGrid) {
                ASSERT_TRUE(resultWindow());
                EXPECT_TRUE(resultWindow()->isVisible());
                EXPECT_EQ(GridCell(resultWindow()->sgrid, 2, 2), QStringLiteral("Иванов 1"));
            } else {
                // The tab before the text shows that the cell stands after another field on its
                // line.
                EXPECT_TRUE(text.contains(QStringLiteral("\tx"))) << S(text);
            }
        }
    }
}

TEST_F(ExportTest, StringGridExports)
{
    // These cells grow the grid to three rows and three columns, row 0 and column 0 being fixed.
    // Column 0 gets the row numbers 1 and 2, which the exports below carry along.
    Tfres result(nullptr, env.get());
    result.SetCell(1, 1, QStringLiteral("12"));
    result.SetCell(1, 2, QStringLiteral("текст"));
    result.SetCell(2, 1, QStringLiteral("0,5"));

    // Excel: from A1, fixed row and column included, every cell a centred text.
    ExportStringGrid(env.get(), result.sgrid);
    ASSERT_EQ(launcher.opened.size(), 1);
    // Read by openpyxl instead of the program's own reader, so a mistake shared by writing and
    // reading cannot hide. The list has the three sheet rows followed by the number format and the
    // alignment of B2.
    const QVariantList cells = wbtest::runPythonJson(R"PY(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(json.dumps([[ws.cell(r, c).value or "" for c in range(1, 4)] for r in range(1, 4)]
                 + [ws["B2"].number_format, ws["B2"].alignment.horizontal]))
)PY",
                                                  {launcher.opened.first()})
                                   .toList();
    ASSERT_EQ(cells.size(), 5);
    EXPECT_EQ(cells[0].toStringList(), (QStringList{"", "", ""}));
    EXPECT_EQ(cells[1].toList(), (QVariantList{"1", "12", "текст"})); // texts, not numbers
    EXPECT_EQ(cells[2].toList(), (QVariantList{"2", "0,5", ""}));
    // "@" is the spreadsheet format for text; it keeps "12" from being treated as a number.
    EXPECT_EQ(cells[3].toString(), QStringLiteral("@"));
    EXPECT_EQ(cells[4].toString(), QStringLiteral("center"));

    // Calc: from B2.
    launcher.installed = QStringList{QStringLiteral("soffice")};
    ASSERT_TRUE(StringGridToCalc(env.get(), result.sgrid));
    ASSERT_EQ(launcher.started.size(), 1);
    TWExcell excel;
    TExcelApp app = excel.GetExcel();
    // The part after " --calc " is the workbook's path.
    const TExcelSheet sheet = excel.OpenBook(launcher.started[0].section(QStringLiteral(" --calc "), 1), app);
    EXPECT_EQ(excel.GetCell(1, 1, sheet), QString());
    // Starting from B2 moves the grid by one row and one column: grid cell (1, 1) lands in sheet
    // row 3, column 3, and the row number 2 from grid cell (2, 0) in row 4, column 2.
    EXPECT_EQ(excel.GetCell(3, 3, sheet), QStringLiteral("12"));
    EXPECT_EQ(excel.GetCell(4, 2, sheet), QStringLiteral("2"));

    // Text window: numbered tab-separated lines.
    QString text;
    whenModal<Tfout>([&text](Tfout *out) {
        text = out->redtout->toPlainText();
        out->close();
    });
    StringGridToText(env.get(), result.sgrid);
    EXPECT_EQ(text, QStringLiteral("1\t\t\t\n2\t1\t12\tтекст\n3\t2\t0,5\t"));
}

TEST_F(ExportTest, ResultWindowCellsCopyAndWidths)
{
    Tfres result(nullptr, env.get());
    QTableWidget *g = result.sgrid;
    // A new window has the fixed row and column and a single ordinary cell.
    EXPECT_EQ(GridRowCount(g), 2);
    EXPECT_EQ(GridColCount(g), 2);

    // A freshly reset window copies one empty cell.
    result.EditCopy1Execute();
    // The copy leaves out the fixed row and column; each cell is followed by a tab and each row by
    // a line break.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("\t\n"));

    // The cell already exists, so the grid does not grow, and it is growing that numbers the rows.
    result.SetCell(1, 1, QStringLiteral("a"));
    EXPECT_EQ(GridRowCount(g), 2);
    EXPECT_EQ(GridCell(g, 1, 0), QString()); // nothing numbered
    // Indexes start at 0, so row 5 and column 3 need six rows and four columns. The growth numbers
    // row 1 as well, though it was there before.
    result.SetCell(5, 3, QStringLiteral("b"));
    EXPECT_EQ(GridRowCount(g), 6);
    EXPECT_EQ(GridColCount(g), 4);
    for (int r = 1; r <= 5; ++r)
        EXPECT_EQ(GridCell(g, r, 0), QString::number(r));
    EXPECT_EQ(GridCell(g, 5, 3), QStringLiteral("b"));
    // The fixed cells can be written like the others; the copy below shows that they still stay
    // out of the clipboard.
    result.SetCell(0, 2, QStringLiteral("fixed"));
    result.SetCell(0, 0, QStringLiteral("corner"));
    EXPECT_EQ(GridCell(g, 0, 2), QStringLiteral("fixed"));
    EXPECT_EQ(GridCell(g, 0, 0), QStringLiteral("corner"));

    result.EditCopy1Execute();
    // Five rows of three cells, "a" in the first cell of the first row and "b" in the last cell of
    // the last.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a\t\t\t\n\t\t\t\n\t\t\t\n\t\t\t\n\t\t" "b\t\n"));
    // Grown again a row at a time: the rows keep their numbers and the new ones get theirs.
    for (int r = 6; r <= 8; ++r)
        result.SetCell(r, 1, QString());
    for (int r = 1; r <= 8; ++r)
        EXPECT_EQ(GridCell(g, r, 0), QString::number(r));

    // Two columns: only column 1 is sized, to at least its share of the width.
    result.ResetGrid();
    result.resize(521, 293);
    // Shown first so that the viewport has its real width when the share is worked out.
    result.show();
    // Narrowed to 7 so that an action that does nothing cannot pass. The widget counts columns
    // without the fixed one: its column 0 is column 1 of SetCell.
    g->setColumnWidth(0, 7);
    result.ASetColumnsWidthExecute();
    // The share is the viewport's width less 50, divided by the two columns: a viewport of 450
    // would ask for at least 200.
    EXPECT_GE(g->columnWidth(0), (g->viewport()->width() - 50) / 2);
    EXPECT_GT(g->columnWidth(0), 7);
    result.close();
    EXPECT_FALSE(result.isVisible());
}

TEST_F(ExportTest, AResultWindowFilledWhileShownFitsItsColumnsToTheTexts)
{
    Tfres result(nullptr, env.get());
    // Already visible, so no later showing of the window can be what fits the columns.
    result.show();
    // As the worker report fills it: shown first, then cell by cell, and again for the next
    // report without being hidden.
    for (const QString &text : {QStringLiteral("Место работы: МБОУ «Средняя общеобразовательная школа № 12»"),
                                QStringLiteral("Аттестации: высшая квалификационная категория, 12.05.2023")}) {
        SCOPED_TRACE(text.toStdString());
        result.ResetGrid();
        result.SetCell(1, 1, QStringLiteral("1"));
        result.SetCell(1, 2, text);
        // Written after the long text and in a new column, so the fitting has to survive further
        // growth of the grid.
        result.SetCell(2, 3, QStringLiteral("x"));
        // Lets through events first, so that a fitting put off until the event loop runs is
        // counted too.
        QCoreApplication::processEvents();
        // Column 1 of the widget is column 2 of SetCell, the one with the long text.
        EXPECT_GE(result.sgrid->columnWidth(1), result.sgrid->fontMetrics().horizontalAdvance(text));
    }
}

TEST_F(ExportTest, CtrlCInTheResultGridCopiesTheWholeGrid)
{
    Tfres result(nullptr, env.get());
    result.SetCell(1, 1, QStringLiteral("a"));
    result.SetCell(2, 2, QStringLiteral("b"));
    result.show();
    // A key press needs the window active and the grid focused to take the same path as a user's.
    QApplication::setActiveWindow(&result);
    result.sgrid->setFocus();
    result.sgrid->setCurrentCell(2, 2);
    // Cleared so that text left by an earlier copy cannot satisfy the check.
    QApplication::clipboard()->clear();
    QTest::keyClick(result.sgrid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a\t\t\n\tb\t\n"));
    result.close();
}

// What other readers see of an exported grid: the texts and numbers of the grid as a spreadsheet
// program reads them, for the awkward texts and across the parts a long sheet is deflated in.
class ExportReadersTest : public ExportTest {
protected:
    // Column B: texts and what a reader takes them for (a number, or the text itself).
    struct Special {
        // Plain UTF-16 literals, turned into strings by textOf when a row needs them.
        const char16_t *text;
        double number; // NaN: read back as the text
    };
    // NaN is unequal even to itself, so this mark has to be tested with std::isnan, not with ==.
    static constexpr double kText = std::numeric_limits<double>::quiet_NaN();
    // Decimal commas make numbers, but leading zeros, an exponent and 16 digits stay text: as
    // numbers they would lose their form or, past the 15 digits a spreadsheet keeps, their value.
    // The others try the file format itself: markup characters, outer spaces, line breaks, control
    // characters XML does not allow, a text that looks like an escape, and a character outside the
    // 16-bit range.
    inline static const Special kSpecials[] = {
        {u"12", 12},
        {u"-3,5", -3.5},
        {u"0,25", 0.25},
        {u"007", kText},
        {u"1E5", kText},
        {u"1234567890123456", kText},
        {u"Иванов & <Ко> \"кавычки\" 'апостроф'", kText},
        {u"  пробелы по краям  ", kText},
        {u"строка\nвторая", kText},
        {u"таб\tтаб", kText},
        {u"\u0001управляющий\u001F", kText},
        {u"_x0041_ как есть", kText},
        {u"эмодзи \U0001F600", kText},
        {u"01.02.2003", kText},
    };
    static constexpr int kRows = 40000; // more than one part of the deflated sheet

    static QString textOf(int r)
    {
        // The first 14 rows take the special texts; from r = 14 on the text is made from the row,
        // "Строка 14" and so forth.
        return r < int(std::size(kSpecials)) ? QString::fromUtf16(kSpecials[r].text) : QStringLiteral("Строка %1").arg(r);
    }
    static double numberOf(int r) { return r < int(std::size(kSpecials)) ? kSpecials[r].number : kText; }
    // Every seventh value is empty, at r = 3, 10, 17 and so on, so that gaps occur all along the
    // sheet; the rest are decimals such as "4,5".
    static QString valueOf(int r) { return r % 7 == 3 ? QString() : QStringLiteral("%1,5").arg(r); }

    void fillSpecial()
    {
        grid.setRowCount(0);
        for (int r = 0; r < kRows; ++r)
            grid.appendRow({new QStandardItem(textOf(r)), new QStandardItem(valueOf(r))});
    }

    // The reader's cell as text: numbers in their shortest form with a point, texts as they are.
    static QString expected(int r, int column)
    {
        if (column == 0)
            return QString::number(r + 1);
        // A text taken for a number comes back in its shortest form, "-3,5" as "-3.5"; the others
        // must come back character for character.
        if (column == 1)
            return std::isnan(numberOf(r)) ? textOf(r) : QString::number(numberOf(r));
        // The grid's decimal comma is a point in what the readers give: "4,5" is expected as
        // "4.5". An empty value stays empty.
        return valueOf(r).replace(u',', u'.');
    }
    void expectEqual(const QList<QStringList> &cells, const char *reader)
    {
        // Guards the indexing below, which reads cells[r + 1] for each data row. A failed
        // assertion leaves only this helper, not the test, so the tests call it last.
        ASSERT_EQ(cells.size(), kRows + 1) << reader;
        EXPECT_EQ(cells[0], (QStringList{QStringLiteral("№ п/п"), QStringLiteral("Фамилия"), QStringLiteral("Стаж")}))
            << reader;
        // Stops after five wrong rows: one systematic mistake would otherwise print tens of
        // thousands of messages.
        int wrong = 0;
        for (int r = 0; r < kRows && wrong < 5; ++r) {
            const QStringList want{expected(r, 0), expected(r, 1), expected(r, 2)};
            if (cells[r + 1] != want) {
                ++wrong;
                ADD_FAILURE() << reader << " row " << r + 1 << ": " << cells[r + 1].join(u'|').toStdString() << " / "
                              << want.join(u'|').toStdString();
            }
        }
    }
};

TEST_F(ExportReadersTest, OpenpyxlReadsEveryCellAsTheGridShowsIt)
{
    fillSpecial();
    GridToExcel(db.get(), &grid);
    ASSERT_EQ(launcher.opened.size(), 1);
    // The script turns each value into the form expected() gives: a missing cell into an empty
    // string, a whole float such as 12.0 into "12", other numbers into Python's own text with a
    // point.
    const QVariantList rows = wbtest::runPythonJson(R"PY(
import sys, json, openpyxl
from openpyxl.utils.escape import unescape
# openpyxl leaves the format's "_xHHHH_" escapes of inline texts as they stand; its own
# unescape reads them as the format (and Excel) does.
def text(v):
    if v is None: return ""
    if isinstance(v, float) and v.is_integer(): return str(int(v))
    return unescape(v) if isinstance(v, str) else str(v)
ws = openpyxl.load_workbook(sys.argv[1], read_only=True).active
print(json.dumps([[text(v) for v in row] for row in ws.iter_rows(max_col=3, values_only=True)]))
)PY",
                                                 {launcher.opened.first()})
                                  .toList();
    QList<QStringList> cells;
    for (const QVariant &row : rows)
        cells << row.toStringList();
    expectEqual(cells, "openpyxl");
}

TEST_F(ExportReadersTest, LibreOfficeReadsEveryCellAsTheGridShowsIt)
{
    // Looked up on the real system, not through the recording launcher, whose programs do not
    // exist. The test is skipped where there is none.
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    fillSpecial();
    GridToExcel(db.get(), &grid);
    ASSERT_EQ(launcher.opened.size(), 1);
    QTemporaryDir work;
    // CSV in UTF-8 with every text quoted, numbers in the standard format.
    QProcess convert;
    // The temporary home and profile keep this run apart from the user's settings and from a
    // LibreOffice already open, which could otherwise take over the request. The language setting
    // gives the decimal point that expected() counts on.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    e.insert(QStringLiteral("HOME"), work.path());
    convert.setProcessEnvironment(e);
    convert.start(office, {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                           QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString(),
                           QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true"),
                           QStringLiteral("--outdir"), work.path(), launcher.opened.first()});
    // Up to three minutes, as a first start also has to create the new profile.
    ASSERT_TRUE(convert.waitForFinished(180000)) << "LibreOffice took too long";
    // The converter names its output after the workbook, with the extension changed.
    QFile csv(work.filePath(QFileInfo(launcher.opened.first()).completeBaseName() + QStringLiteral(".csv")));
    // A failed conversion shows here as a missing file, and what the program wrote to its error
    // output goes into the message.
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << convert.readAllStandardError().toStdString();
    // newline="" hands line breaks to the CSV reader unchanged, so the quoted text with two lines
    // stays one cell. Short rows are filled up to three cells to compare with the expected ones.
    const QVariantList rows = wbtest::runPythonJson(R"PY(
import sys, csv, json
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    print(json.dumps([row[:3] + [""] * (3 - len(row[:3])) for row in csv.reader(f)]))
)PY",
                                                 {csv.fileName()})
                                  .toList();
    QList<QStringList> cells;
    for (const QVariant &row : rows)
        cells << row.toStringList();
    expectEqual(cells, "LibreOffice");
}

TEST_F(ExportTest, WindowsKeepTheirPlacement)
{
    {
        // In a scope of its own, so that this window is gone before the next is built and the size
        // can come only from what was saved.
        Tfres result(nullptr, env.get());
        result.show();
        result.resize(600, 400);
        result.close();
    }
    Tfres again(nullptr, env.get());
    // Checked before the window is shown: the saved size is applied while it is being built.
    EXPECT_EQ(again.size(), QSize(600, 400));

    Tfprgrs progress(nullptr);
    EXPECT_EQ(progress.objectName(), QStringLiteral("fprgrs"));
    EXPECT_TRUE(progress.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(progress.windowFlags() & Qt::FramelessWindowHint);
}

} // namespace
