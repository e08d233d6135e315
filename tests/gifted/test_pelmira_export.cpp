// The two commands of the page of the user's institutions in the gifted-pupils main window,
// offscreen on the export's small region: when they are offered, the export as the window runs
// it (and what it withholds meanwhile), and the workers of the current institution in the card.

#include "DataSet.h"
#include "ExportFixture.h"
#include "PelmiraFixture.h"
#include "TestFiles.h"
#include "Ucedttch.h"
#include "Ucexportsls.h"
#include "Ucinstworkers.h"
#include "Ucworkercard.h"
#include "Uexportcmd.h"
#include "Uexportsls.h"
#include "Ufrvtbl.h"
#include "Upelmira.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

using pelmira::Tfmain;

class PelmiraExport : public pelmiratest::PelmiraTest {
protected:
    // Login "a" works with districts 7001..7004 (five schools), "none" with nothing.
    static void SetUpTestSuite()
    {
        SetUpSuite(giftedexport::kRegion, u"pexp"_s, {{u"a"_s, {7001, 7002, 7003, 7004}}, {u"none"_s, {}}});
    }

    QTemporaryDir folder;

    // The dialog as the user leaves it with "Ok".
    void answerDialog(Tfmain &form, const QString &year)
    {
        form.expsls->showDialog = [this, year](Tfexpsls &dialog) {
            dialog.expyear = year;
            dialog.expdir = folder.path();
            dialog.accepted = true;
        };
    }
};

// ---- when the commands are offered ------------------------------------------------------------

TEST_F(PelmiraExport, TheInstitutionCommandsNeedAConnectionAndAListWithRows)
{
    const struct {
        const char *what;
        const char *login;
        bool accept;       // the login prompt's answer at start
        const char *steps; // "d" disconnect, "c" connect, in order
        bool offered;
    } cases[] = {
        {"connected with institutions", "a", true, "", true},
        {"disconnected", "a", true, "d", false},
        {"connected again", "a", true, "dc", true},
        {"connected, no institution in the list", "none", true, "", false},
        {"never connected", "a", false, "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        as(c.login);
        prompt.accept = c.accept;
        Tfmain form;
        prompt.accept = true;
        for (const char *step = c.steps; *step; ++step)
            (*step == 'd' ? form.ADisconnected : form.AConnected)->trigger();
        EXPECT_EQ(form.AExpsls->isEnabled(), c.offered);
        EXPECT_EQ(form.AViewTchsEi->isEnabled(), c.offered);
    }
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
}

// ---- the export -------------------------------------------------------------------------------

TEST_F(PelmiraExport, TheExportWritesTheFileWhileTheWindowKeepsItsListsAndConnection)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    answerDialog(form, u"2012-2013"_s);
    Tfrvtbl *listFrame = form.frvuei;
    QAction *const withheld[] = {form.AConnected, form.ADisconnected, form.AClose,    form.ARestartConnect,
                                 form.AReload,    form.AReloadfya,    form.AExpsls,   form.AViewTchsEi,
                                 form.AEdtodmng,  form.ASendEmailsUser, form.AOpenUrlsUser};
    // What the user could still reach during the export.
    QStringList usable;
    QStringList status;
    const auto windowProgress = form.expsls->onProgress;
    bool tried = false;
    form.expsls->onProgress = [&](int panel, const QString &text) {
        windowProgress(panel, text);
        if (text.isEmpty() || tried)
            return;
        tried = true;
        for (QAction *a : withheld)
            if (a->isEnabled())
                usable << a->objectName();
        if (listFrame->grid->isEnabled() || listFrame->tbtnreload->isEnabled())
            usable << u"list of the user's institutions"_s;
        if (form.close())
            usable << u"closing"_s;
        form.ADisconnected->trigger();
        form.ADisconnectedExecute();
        form.AReloadExecute();
        if (!form.IsConnected() || form.frvuei != listFrame)
            usable << u"disconnecting"_s;
        for (QLabel *label : form.statusBar()->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                status << label->text();
    };
    form.AExpsls->trigger();

    EXPECT_TRUE(tried);
    EXPECT_EQ(usable, QStringList()) << S(usable);
    EXPECT_FALSE(status.isEmpty());
    EXPECT_EQ(readBytes(folder.filePath(TExportSls::kFileName)),
              readBytes(qEnvironmentVariable("STAVREL_SOURCE_DIR") + u"/tests/gifted/export.golden.sls"_s));
    ASSERT_EQ(boxes.infos().size(), 1);
    EXPECT_TRUE(boxes.infos().first().startsWith(TExportSls::kSavedText));
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());

    // Afterwards everything is back, and the status bar is clear.
    for (QAction *a : withheld)
        EXPECT_TRUE(a->isEnabled()) << S(a->objectName());
    EXPECT_TRUE(listFrame->grid->isEnabled());
    for (QLabel *label : form.statusBar()->findChildren<QLabel *>())
        EXPECT_EQ(label->text(), QString());
    EXPECT_TRUE(form.close());
}

TEST_F(PelmiraExport, AFailedExportGivesTheWindowBackToo)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    answerDialog(form, u"2012-2013"_s);
    // The folder is gone: the file cannot be written.
    const QString gone = folder.path();
    folder.remove();
    form.AExpsls->trigger();
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors().first().startsWith(TExportSls::kWriteError)) << S(boxes.errors());
    EXPECT_TRUE(boxes.infos().isEmpty());
    EXPECT_FALSE(QFile::exists(gone + u"/export.sls"_s));
    EXPECT_TRUE(form.AExpsls->isEnabled());
    EXPECT_TRUE(form.AReload->isEnabled());
    EXPECT_TRUE(form.frvuei->grid->isEnabled());
}

// ---- the workers of an institution ------------------------------------------------------------

// What the card was opened on: the request and the workers in its list, and when the card and
// the lists went.
struct CardCalls {
    static inline QStringList opened;
    static inline QStringList gone;
    static inline int lists = 0;

    static TMadeWorkerCard Open(TCstavrel *db, Tedttch *existing, const TWorkerCardRequest &request)
    {
        QStringList ids;
        for (request.list->first(); !request.list->eof(); request.list->next())
            ids << request.list->fieldText(request.keyColumn);
        opened << u"%1|%2|%3|%4"_s.arg(request.keyColumn).arg(int(request.add)).arg(int(request.modal)).arg(ids.join(u','));
        const QString name = u"list %1"_s.arg(++lists);
        QObject::connect(request.list, &QObject::destroyed, [name] { gone << name; });
        if (existing)
            return {existing, nullptr};
        return {new Tedttch(db), [](Tedttch *card) {
                    gone << u"card"_s;
                    delete card;
                }};
    }
};

struct CardHook {
    CardHook()
    {
        CardCalls::opened.clear();
        CardCalls::gone.clear();
        CardCalls::lists = 0;
        SetWorkerCardHook(&CardCalls::Open);
    }
    ~CardHook() { SetWorkerCardHook(nullptr); }
};

TEST_F(PelmiraExport, TheWorkersCommandOpensTheCardOnTheWorkersOfTheCurrentInstitution)
{
    Tfmain form;
    // After the window, which installs the card library's launcher.
    CardHook hook;
    ASSERT_TRUE(form.IsConnected());
    DataSet *institutions = form.frvuei->qtbl;

    ASSERT_TRUE(institutions->locate(u"id"_s, u"7101"_s));
    form.AViewTchsEi->trigger();
    // Кузнецова has places there in two years: once; by surname.
    EXPECT_EQ(CardCalls::opened, QStringList{u"id|1|0|7004,7002,7001"_s});
    EXPECT_EQ(CardCalls::gone, QStringList());

    // The next use hands the card a new list; the one it had goes only then.
    ASSERT_TRUE(institutions->locate(u"id"_s, u"7102"_s));
    form.AViewTchsEi->trigger();
    EXPECT_EQ(CardCalls::opened.size(), 2);
    EXPECT_EQ(CardCalls::opened.value(1), u"id|1|0|"_s);
    EXPECT_EQ(CardCalls::gone, QStringList{u"list 1"_s});

    // A disconnection takes the card before its list.
    form.ADisconnected->trigger();
    EXPECT_EQ(CardCalls::gone, (QStringList{u"list 1"_s, u"card"_s, u"list 2"_s}));
    EXPECT_FALSE(form.AViewTchsEi->isEnabled());
    form.AViewTchsEiExecute();
    EXPECT_EQ(CardCalls::opened.size(), 2);
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
}

TEST_F(PelmiraExport, WithoutACurrentInstitutionTheWorkersCommandReportsAndOpensNothing)
{
    as("none");
    Tfmain form;
    CardHook hook;
    ASSERT_TRUE(form.IsConnected());
    ASSERT_TRUE(form.frvuei->qtbl->isEmpty());
    // The command is not offered; run anyway, the database refuses the select without a key.
    form.AViewTchsEiExecute();
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors().first().contains(TInstitutionWorkers::kCaption)) << S(boxes.errors());
    EXPECT_EQ(CardCalls::opened, QStringList());
}

} // namespace
