// The export dialog's checks and stored settings, and the export command around the writer:
// the grid and the busy flag while it runs, nothing done when the dialog is left.

#include "ExportFixture.h"
#include "IniFile.h"
#include "TestFiles.h"
#include "Uacademicyear.h"
#include "Uexportcmd.h"
#include "Uexportsls.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using namespace giftedexport;

// Drives the export dialog and the export command through their widgets and compares what the user
// sees with what the settings file keeps. The dialog tests type a year, set a folder, click the
// button and read the stored values back through stored(). The command tests do the same from a
// showDialog callback, then check the grid, the busy signal and the file in the temporary folder.
// The message boxes gather in boxes, so the looping tests that check them clear it at the start of
// each pass.
class ExportDialog : public ExportTest {
protected:
    QTemporaryDir folder;

    IniFile settings() const { return IniFile(env->SettingsFile()); }
    QString stored(const QString &key) const
    {
        return settings().readString(Tfexpsls::kSection, key, u"<none>"_s);
    }
    // Types the year as a user does: the box's text selected and deleted, then the keys.
    static void typeYear(Tfexpsls &dialog, const QString &text)
    {
        dialog.edtac->setFocus();
        // The box already holds a year, so without the selection Delete would not clear it and the
        // typed keys would mix with the old text.
        dialog.edtac->selectAll();
        // Needed as a step of its own for the empty case: keyClicks with an empty text sends no
        // keys, so it would leave the old year in place.
        QTest::keyClick(dialog.edtac, Qt::Key_Delete);
        QTest::keyClicks(dialog.edtac, text);
    }
};

TEST_F(ExportDialog, WithoutStoredSettingsTheYearIsTheCurrentOneAndOkWantsAFolder)
{
    // The school year turns on 1 September: 31 August 2026 still gives 2025-2026, the next day
    // gives 2026-2027, and January 2027 stays in 2026-2027.
    struct Case {
        QDate today;
        const char *year;
    } const cases[] = {
        {QDate(2026, 8, 31), "2025-2026"},
        {QDate(2026, 9, 1), "2026-2027"},
        {QDate(2027, 1, 15), "2026-2027"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString());
        const TFixedToday today(c.today);
        boxes.clear();
        // The first pass may find no section to erase, while later ones find what the previous
        // click stored; either way the section must be gone before the dialog is built.
        ASSERT_TRUE(settings().eraseSection(Tfexpsls::kSection) || !settings().sectionExists(Tfexpsls::kSection));
        Tfexpsls dialog(nullptr, env.get());
        EXPECT_EQ(dialog.YearText(), U(c.year));
        EXPECT_EQ(dialog.edtdirout->text(), QString());
        EXPECT_FALSE(dialog.accepted);
        dialog.JvXPButton1->click();
        EXPECT_EQ(boxes.errors(), QStringList{Tfexpsls::kNoFolder});
        EXPECT_FALSE(dialog.accepted);
        // The refused click has stored the year all the same, and the folder as an empty value
        // rather than no value.
        EXPECT_EQ(stored(u"year"_s), U(c.year));
        EXPECT_EQ(stored(u"dir"_s), QString());
    }
}

TEST_F(ExportDialog, TypingOverTheYearGivesWhatWasTyped)
{
    const char *const typed[] = {"2022-2023", "1999-2000", "2022-", "22-23", "20222023"};
    for (const char *text : typed) {
        SCOPED_TRACE(text);
        Tfexpsls dialog(nullptr, env.get());
        dialog.show();
        typeYear(dialog, QString::fromLatin1(text));
        EXPECT_EQ(dialog.edtac->text(), QString::fromLatin1(text));
        EXPECT_EQ(dialog.YearText(), QString::fromLatin1(text));
    }
    // At most the nine characters of a year.
    Tfexpsls dialog(nullptr, env.get());
    // Ten characters are typed and the last is dropped: "2022-20234" stays "2022-2023".
    typeYear(dialog, u"2022-20234"_s);
    EXPECT_EQ(dialog.YearText(), u"2022-2023"_s);
}

TEST_F(ExportDialog, OkChecksTheYearAndTheFolderAndStoresWhatWasTyped)
{
    struct Case {
        const char *typed;
        const char *dir;
        const char *error;   // empty: accepted
        const char *year;    // stored "year"; "<none>" when nothing is stored
        const char *storedDir;
    };
    // Refusals come in two kinds. Two four-digit years that do not follow each other, such as
    // 2012-2014, and also a lone "2012" or an empty box, are stored with the folder emptied. The
    // malformed ones at the end leave both keys absent.
    const Case cases[] = {
        {"2012-2013", "/data/out", "", "2012-2013", "/data/out"},
        {"2022-2023", "/data/out", "", "2022-2023", "/data/out"},
        {"2012-2014", "/data/out", "Не правильно указан учебный год!", "2012-2014", ""},
        {"2013-2012", "/data/out", "Не правильно указан учебный год!", "2013-2012", ""},
        {"2012-2012", "/data/out", "Не правильно указан учебный год!", "2012-2012", ""},
        {"2012-2013", "", "Не указан каталог выгрузки!", "2012-2013", ""},
        {"2012", "/data/out", "Не правильно указан учебный год!", "2012", ""},
        {"", "/data/out", "Не указан учебный год!", "", ""},
        // What is not two years of four digits is refused before anything is stored.
        {"2012-201", "/data/out", "Не правильно указан учебный год!", "<none>", "<none>"},
        {"22-23", "/data/out", "Не правильно указан учебный год!", "<none>", "<none>"},
        {"2012- 201", "/data/out", "Не правильно указан учебный год!", "<none>", "<none>"},
        {"+201-+202", "/data/out", "Не правильно указан учебный год!", "<none>", "<none>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " " + c.dir);
        boxes.clear();
        settings().eraseSection(Tfexpsls::kSection);
        Tfexpsls dialog(nullptr, env.get());
        // Without show() the dialog would be invisible in the refused cases too, and the
        // visibility check below would fail.
        dialog.show();
        typeYear(dialog, QString::fromLatin1(c.typed));
        dialog.edtdirout->setText(QString::fromUtf8(c.dir));
        dialog.JvXPButton1->click();
        const bool accept = *c.error == 0;
        EXPECT_EQ(boxes.errors(), accept ? QStringList() : QStringList{U(c.error)});
        EXPECT_EQ(dialog.accepted, accept);
        EXPECT_EQ(dialog.isVisible(), !accept);
        // The result folder is filled only on acceptance; after a refusal it stays empty even
        // though the box holds a path.
        EXPECT_EQ(dialog.expdir, accept ? QString::fromUtf8(c.dir) : QString());
        if (accept) {
            EXPECT_EQ(dialog.expyear, U(c.year));
        }
        EXPECT_EQ(stored(u"year"_s), U(c.year));
        EXPECT_EQ(stored(u"dir"_s), U(c.storedDir));
    }
}

TEST_F(ExportDialog, ARefusedClickEmptiesTheStoredFolderAndTheNextDialogShowsWhatWasStored)
{
    {
        // The inner block destroys this dialog before the next is built, so the second can take
        // its values only from what was stored.
        Tfexpsls dialog(nullptr, env.get());
        typeYear(dialog, u"2012-2013"_s);
        dialog.edtdirout->setText(u"/data/out"_s);
        dialog.JvXPButton1->click();
        ASSERT_TRUE(dialog.accepted);
    }
    Tfexpsls dialog(nullptr, env.get());
    EXPECT_EQ(dialog.YearText(), u"2012-2013"_s);
    EXPECT_EQ(dialog.edtdirout->text(), u"/data/out"_s);
    typeYear(dialog, u"2012-2014"_s);
    dialog.JvXPButton1->click();
    EXPECT_EQ(stored(u"dir"_s), QString());
    EXPECT_EQ(stored(u"year"_s), u"2012-2014"_s);
    // Only the stored folder is emptied; the box keeps its text, so the user can correct the year
    // and click again.
    EXPECT_EQ(dialog.edtdirout->text(), u"/data/out"_s);
}

TEST_F(ExportDialog, TheDialogGrowsNoHigherThanItsLimit)
{
    Tfexpsls dialog(nullptr, env.get());
    dialog.show();
    // The height asked for is cut to the limit, while the width of 500 is taken as given.
    dialog.resize(500, 600);
    EXPECT_EQ(dialog.height(), Tfexpsls::kMaxHeight);
    EXPECT_EQ(dialog.width(), 500);
}

// ---- the command ----------------------------------------------------------------------------

TEST_F(ExportDialog, WhileExportingTheGridIsDisabledAndTheCommandIsBusy)
{
    auto list = institutions();
    QTableView grid;
    TExportCommand command;
    QSignalSpy busy(&command, &TExportCommand::busyChanged);
    // Plays the user's part: the callback fills in the dialog and clicks the button, so the
    // command goes on with an accepted dialog.
    command.showDialog = [&](Tfexpsls &dialog) {
        typeYear(dialog, u"2012-2013"_s);
        dialog.edtdirout->setText(folder.path());
        dialog.JvXPButton1->click();
    };
    int seen = 0;
    bool alwaysBusy = true;
    command.onProgress = [&](int, const QString &text) {
        if (text.isEmpty())
            return;
        ++seen;
        // Once false it stays false, so a single text reported with the grid enabled or the
        // command idle fails the test.
        alwaysBusy = alwaysBusy && command.Busy() && !grid.isEnabled();
    };
    EXPECT_TRUE(command.Execute(env.get(), db.get(), {list.get(), u"id"_s, u"nameedinst"_s, u"region"_s}, &grid));
    // Without this, a run that reported no texts would leave alwaysBusy true and pass unchecked.
    EXPECT_GT(seen, 5);
    EXPECT_TRUE(alwaysBusy);
    EXPECT_TRUE(grid.isEnabled());
    EXPECT_FALSE(command.Busy());
    // Asserted, since the next two lines index both signals: the first must carry true, the second
    // false.
    ASSERT_EQ(busy.size(), 2);
    EXPECT_TRUE(busy.at(0).at(0).toBool());
    EXPECT_FALSE(busy.at(1).at(0).toBool());
    EXPECT_EQ(readBytes(folder.filePath(u"export.sls"_s)), readBytes(qEnvironmentVariable("STAVREL_SOURCE_DIR") +
                                                                      u"/tests/gifted/export.golden.sls"_s));
}

TEST_F(ExportDialog, LeavingTheDialogWritesNothingAndLeavesTheGridEnabled)
{
    auto list = institutions();
    QTableView grid;
    TExportCommand command;
    QSignalSpy busy(&command, &TExportCommand::busyChanged);
    command.showDialog = [&](Tfexpsls &dialog) {
        typeYear(dialog, u"2012-2013"_s);
        dialog.edtdirout->setText(folder.path());
        // The year and folder are valid by now, so leaving the dialog is the only reason for no
        // file to appear.
        dialog.reject();
    };
    EXPECT_FALSE(command.Execute(env.get(), db.get(), {list.get(), u"id"_s, u"nameedinst"_s, u"region"_s}, &grid));
    EXPECT_TRUE(grid.isEnabled());
    // Busy is not raised even briefly: the signal must not fire at all when the dialog is left.
    EXPECT_EQ(busy.size(), 0);
    EXPECT_FALSE(QFile::exists(folder.filePath(u"export.sls"_s)));
    EXPECT_EQ(boxes.infos(), QStringList());
}

} // namespace
