// The worker card library (korbel.so) as the programs reach it: from the workers list through
// the worker tables' hook and the launcher, fetched signed from the file store of the test
// database, loaded once; a tampered copy is refused and never loaded.

#include "../workercard/CardFixture.h"
#include "../workers/WorkersFixture.h"
#include "DataSet.h"
#include "StoreFixture.h"
#include "StrippedLibrary.h"
#include "TestText.h"
#include "Uccardentry.h"
#include "Uplugins.h"
#include "IniFile.h"
#include "ScriptedPrompt.h"
#include "Uloginprompt.h"
#include "Uscramble.h"
#include "Ufrvtbl.h"
#include "Ustavrel.h"
#include "Uvteacher.h"

#include "StavrelVersion.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QFileInfo>
#include <QLineEdit>
#include <QWidget>
#include <QPointer>
#include <QTimer>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kLibraries = QStringLiteral(STAVREL_PLUGIN_DIR);
const QString kVersion = QStringLiteral(STAVREL_VERSION);

QWidget *CardWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == u"fvteach"_s && w->isVisible())
            return w;
    return nullptr;
}

int CardWindows()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        n += w->objectName() == u"fvteach"_s ? 1 : 0;
    return n;
}

class Korbel : public StoreFixture {
protected:
    static void SetUpTestSuite()
    {
        StoreFixture::SetUpTestSuite();
        testdb::exec(dbName, WorkersDirectoryRows(u"korbel_a"_s, u"korbel_b"_s) + QString::fromUtf8(kMoreDirectoryRows));
    }

    std::unique_ptr<DataSet> list;

    void SetUp() override
    {
        testdb::exec(dbName, QString::fromUtf8(kCardRows) + QString::fromUtf8(kSecondWorker));
        StoreFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(programFolder));
        list.reset(db->NewQuery());
        ASSERT_TRUE(db->OpenQuery(list.get(), u"select id from vteachers order by id"_s, u"list"_s));
        SetWorkerCardHook(&OpenWorkerCardThroughLibrary);
    }
    void TearDown() override
    {
        SetWorkerCardHook(nullptr);
        // The library takes its window along before the list and the database object go.
        db->UnloadPlugins();
        list.reset();
        StoreFixture::TearDown();
    }

    static QByteArray Built()
    {
        static const QByteArray bytes = StrippedLibrary(kLibraries + u"/korbel.so"_s);
        return bytes;
    }
    TPluginHandle &Handle() { return db->Env()->WorkerCardPlugin(); }
};

TEST_F(Korbel, TheCardOpensFromTheWorkersListThroughTheStoredLibrary)
{
    put(kWorkerCardPluginFile, Built(), kVersion);
    TWorkerCardSlot slot;
    ASSERT_TRUE(slot.Open(db.get(), list.get(), u"id"_s, false));
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    EXPECT_TRUE(Handle());
    EXPECT_EQ(readFile(inProgramFolder(kWorkerCardPluginFile)), Built());
    EXPECT_EQ(S(recordedVersion(kWorkerCardPluginFile)), S(kVersion));
    QPointer<QWidget> window = CardWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(S(window->windowTitle()), "Сведения о работнике: Петрова Анна Ивановна");

    const auto closed = PluginEntryAs<TWorkerCardClosed>(Handle(), kYesCloseEntry, true);
    ASSERT_NE(closed, nullptr);
    EXPECT_FALSE(closed());

    // A second open reuses the one window, pointed at the list's new row.
    list->next();
    ASSERT_TRUE(slot.Open(db.get(), list.get(), u"id"_s, false));
    EXPECT_EQ(CardWindows(), 1);
    EXPECT_EQ(S(window->windowTitle()), "Сведения о работнике: Сидоров Пётр Ильич");

    window->close();
    EXPECT_TRUE(closed());
    ASSERT_TRUE(slot.Open(db.get(), list.get(), u"id"_s, false));
    EXPECT_FALSE(closed());

    // Unloading the library (a disconnection) takes its window along.
    db->UnloadPlugins();
    EXPECT_FALSE(window);
}

// What the main window's disconnection and its new connection do before anything else: the
// libraries are asked whether they may go, then unloaded, and the card window goes with its
// library.
TEST_F(Korbel, ADisconnectionAsksAboutUnsavedEditsBeforeTheWindowGoes)
{
    put(kWorkerCardPluginFile, Built(), kVersion);
    const auto surname = [this] {
        DataSet q;
        return db->OpenQuery(&q, u"select surname from teachers where id=900"_s, u"x"_s) ? q.fieldText(0) : QString();
    };
    const struct {
        const char *what;
        const char *typed; // nothing: not edited
        bool answer;
        const char *stored;
    } cases[] = {
        {"answered yes: saved first", "Петрова-Белова", true, "Петрова-Белова"},
        {"answered no: the edit goes with the window", "Петрова-Смирнова", false, "Петрова-Белова"},
        {"nothing edited: nothing asked", nullptr, true, "Петрова-Белова"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        list->first();
        TWorkerCardSlot slot;
        ASSERT_TRUE(slot.Open(db.get(), list.get(), u"id"_s, false));
        QPointer<QWidget> window = CardWindow();
        ASSERT_TRUE(window);
        if (c.typed) {
            auto *edit = window->findChild<QLineEdit *>(u"edtsnm"_s);
            ASSERT_TRUE(edit);
            edit->setText(U(c.typed));
            emit edit->textEdited(edit->text());
        }
        boxes.clear();
        boxes.answer({c.answer});
        EXPECT_TRUE(db->Env()->MayUnloadPlugins());
        db->UnloadPlugins();
        EXPECT_FALSE(window);
        EXPECT_EQ(boxes.questions(), c.typed ? QStringList{u"Вы желаете сохранить изменения?"_s} : QStringList());
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
        EXPECT_EQ(S(surname()), S(U(c.stored)));
    }
}

// The card in the personnel program's main window, opened from the workers page. A command
// that would take its library away (and the window with it) asks about unsaved edits first;
// when they cannot be saved, the command is cancelled and the window stays with them.
class KorbelInMainWindow : public Korbel {
protected:
    static QString Role() { return u"korbelwin_%1"_s.arg(QCoreApplication::applicationPid()); }
    static void SetUpTestSuite()
    {
        Korbel::SetUpTestSuite();
        testdb::exec(u"postgres"_s, u"create role %1 login password '%2'"_s.arg(Role(), ScrambleText(u"typedsecret"_s, QString())));
        testdb::exec(dbName, u"insert into loginrights (login, regionid) values ('%1', 901);"_s.arg(Role()));
    }
    static void TearDownTestSuite()
    {
        Korbel::TearDownTestSuite();
        testdb::exec(u"postgres"_s, u"drop role %1"_s.arg(Role()));
    }

    ScriptedPrompt prompt;
    TLoginPrompt *promptBefore = nullptr;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Korbel::SetUp());
        promptBefore = InstallLoginPrompt(&prompt);
        prompt.login = Role();
        prompt.password = u"typed secret"_s;
        // The workers page lists every year's workers.
        IniFile settings(env->SettingsFile());
        settings.writeInteger(Tfmain::kPositions, u"fmain_cmbxfltwr_itemindex"_s, 0);
        settings.writeString(Tfmain::kPositions, u"fmain_edtfwrya_text"_s, u"2000-2030"_s);
    }
    void TearDown() override
    {
        InstallLoginPrompt(promptBefore);
        Korbel::TearDown();
    }

    // A command of the main window's menu, by the menu's and the item's captions.
    static QAction *MenuCommand(QMainWindow &form, const QString &menu, const QString &item)
    {
        for (QAction *m : form.menuBar()->actions())
            if (m->menu() && m->text() == menu)
                for (QAction *a : m->menu()->actions())
                    if (QString(a->text()).remove(u'&') == item)
                        return a;
        return nullptr;
    }
    QString StoredSurname() { return testdb::scalar(*db, u"select surname from teachers where id=900"_s); }
};

TEST_F(KorbelInMainWindow, ACommandTakingTheCardAwayIsCancelledWhenItsEditsCannotBeSaved)
{
    put(kWorkerCardPluginFile, Built(), kVersion);
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors());
    form.db->LocateRecord(form.frvwr->qtbl, u"id"_s, u"900"_s);
    ASSERT_EQ(S(form.frvwr->qtbl->fieldText(u"id"_s)), "900");
    form.frvwr->AEditRec->trigger();
    QPointer<QWidget> window = CardWindow();
    ASSERT_TRUE(window) << S(boxes.errors());
    QPointer<QLineEdit> surname = window->findChild<QLineEdit *>(u"edtsnm"_s);
    ASSERT_TRUE(surname);
    surname->setText(U("Петрова-Белова"));
    emit surname->textEdited(surname->text());
    // Another user changes the same worker meanwhile: the save the commands ask for is refused.
    testdb::exec(dbName, u"update teachers set phone='777' where id=900"_s);
    const int logins = prompt.calls;

    const struct {
        QString menu, item;
    } commands[] = {
        {u"&Файл"_s, u"Отключиться от базы"_s},
        {u"&Файл"_s, u"Подключиться к базе"_s},
        {u"Се&рвис"_s, u"Перезагрузка соединения"_s},
    };
    const auto stayed = [&] {
        ASSERT_EQ(boxes.questions(), QStringList{Tfvteach::kAskSave});
        // One box: why the save failed, and that the command was cancelled.
        ASSERT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
        EXPECT_TRUE(boxes.errors()[0].startsWith(u"Карточка не сохранена"_s)) << S(boxes.errors()[0]);
        EXPECT_TRUE(boxes.errors()[0].endsWith(u"\n\n"_s + Tfvteach::kLeaveCancelled)) << S(boxes.errors()[0]);
        EXPECT_TRUE(form.IsConnected());
        EXPECT_TRUE(form.db->IsConnected());
        EXPECT_TRUE(form.AReload->isEnabled());
        ASSERT_TRUE(window && surname);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(S(surname->text()), S(U("Петрова-Белова")));
        EXPECT_EQ(prompt.calls, logins);
        EXPECT_EQ(S(StoredSurname()), S(U("Петрова")));
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(S(c.item));
        QAction *command = MenuCommand(form, c.menu, c.item);
        ASSERT_TRUE(command);
        boxes.clear();
        boxes.answer({true});
        command->trigger();
        stayed();
    }
    {
        SCOPED_TRACE("closing the main window");
        form.show();
        boxes.clear();
        boxes.answer({true});
        EXPECT_FALSE(form.close());
        stayed();
        EXPECT_TRUE(form.isVisible());
    }

    // Answered no, the disconnection goes through, and the edit goes with the window.
    boxes.clear();
    boxes.answer({false});
    MenuCommand(form, u"&Файл"_s, u"Отключиться от базы"_s)->trigger();
    EXPECT_EQ(boxes.questions(), QStringList{Tfvteach::kAskSave});
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    EXPECT_FALSE(window);
    EXPECT_FALSE(form.IsConnected());
    EXPECT_EQ(S(StoredSurname()), S(U("Петрова")));
}

// The card window opened from the workers page by the user's clicks on its buttons.
void ClickEdit(Tfmain &form) { QTest::mouseClick(form.frvwr->tbtnedt, Qt::LeftButton); }

// Closed where the user left it half off the screen, the card opens inside the screen the next
// time, the second worker's as the first's.
TEST_F(KorbelInMainWindow, TheCardComesBackInsideTheScreen)
{
    put(kWorkerCardPluginFile, Built(), kVersion);
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors());
    form.show();
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    const auto where = [&](const QWidget *w) {
        return u"%1,%2 %3x%4 on %5,%6 %7x%8"_s.arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height()).arg(room.x()).arg(room.y()).arg(room.width()).arg(room.height());
    };
    ASSERT_TRUE(form.frvwr->qtbl->locate(u"id"_s, u"900"_s));
    for (int time = 1; time <= 3; ++time) {
        SCOPED_TRACE(time);
        ClickEdit(form);
        QPointer<QWidget> window = CardWindow();
        ASSERT_TRUE(window) << S(boxes.errors());
        EXPECT_TRUE(room.contains(window->geometry())) << S(where(window));
        // Dragged half off the screen, then closed with its button.
        window->move(room.right() - window->width() / 3, room.bottom() - window->height() / 4);
        QTest::mouseClick(window->findChild<QPushButton *>(u"btnCancel"_s), Qt::LeftButton);
        ASSERT_FALSE(window->isVisible());
    }
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
}

// A card that could not be read is told of and not shown, neither as an empty card in a window
// made for it nor as the card a hidden window showed before; read, it is shown.
TEST_F(KorbelInMainWindow, ACardThatCouldNotBeReadIsNotShown)
{
    put(kWorkerCardPluginFile, Built(), kVersion);
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors());
    form.show();
    // The database refuses the login the specialities of worker 900 (the main window reads
    // none of them): his card cannot be read.
    const auto refuse = [&](bool on) {
        testdb::exec(dbName, on ? u"create function korbel_refused() returns boolean language plpgsql as"
                                  " $$ begin raise exception 'refused'; end $$;"
                                  " create policy korbel_refused on teacherspecialnosts as restrictive for select"
                                  " using (current_user <> '%1' or korbel_refused());"_s.arg(Role())
                                : u"drop policy korbel_refused on teacherspecialnosts; drop function korbel_refused();"_s);
    };
    const auto open = [&](const char *id) {
        boxes.clear();
        ASSERT_TRUE(form.frvwr->qtbl->locate(u"id"_s, QString::fromLatin1(id)));
        ClickEdit(form);
    };
    // The card refused: a box, no window. Then read: the window with the worker's card.
    const auto refused = [&] {
        refuse(true);
        open("900");
        EXPECT_FALSE(boxes.errors().isEmpty());
        EXPECT_EQ(CardWindow(), nullptr);
    };
    const auto read = [&]() -> QPointer<QWidget> {
        refuse(false);
        open("900");
        QPointer<QWidget> window = CardWindow();
        EXPECT_TRUE(window) << S(boxes.errors());
        if (window) {
            EXPECT_EQ(S(window->windowTitle()), "Сведения о работнике: Петрова Анна Ивановна");
        }
        return window;
    };
    refused();
    QPointer<QWidget> window = read();
    ASSERT_TRUE(window);
    QTest::mouseClick(window->findChild<QPushButton *>(u"btnCancel"_s), Qt::LeftButton);

    // Closed, then asked for a card it cannot read: it stays hidden.
    refused();
    read();
}

TEST_F(Korbel, TheWindowLeavesWhenItsListGoes)
{
    put(kWorkerCardPluginFile, Built(), kVersion);
    TWorkerCardSlot slot;
    ASSERT_TRUE(slot.Open(db.get(), list.get(), u"id"_s, false));
    ASSERT_TRUE(CardWindow());
    list.reset();
    EXPECT_EQ(CardWindow(), nullptr);
}

TEST_F(Korbel, ATamperedLibraryIsRefusedAndNotLoaded)
{
    QByteArray tampered = Built();
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x55);
    put(kWorkerCardPluginFile, tampered, kVersion,
        codesign::signFile(kWorkerCardPluginFile, kVersion, Built(), secretKey()));
    TWorkerCardSlot slot;
    slot.Open(db.get(), list.get(), u"id"_s, false);
    ASSERT_FALSE(boxes.errors().isEmpty());
    EXPECT_TRUE(boxes.errors().first().contains(u"не прошёл проверку подписи"_s)) << S(boxes.errors());
    EXPECT_FALSE(Handle());
    EXPECT_FALSE(QFileInfo::exists(inProgramFolder(kWorkerCardPluginFile)));
    EXPECT_EQ(S(recordedVersion(kWorkerCardPluginFile)), "<none>");
    EXPECT_EQ(CardWindow(), nullptr);
}

TEST_F(Korbel, AModalOpenUnloadsWhatItLoadedAndKeepsANewerRecordedVersion)
{
    // A newer library the store gave earlier is in place, with its signature, and recorded.
    installSigned(kWorkerCardPluginFile, Built(), u"9.1"_s);
    env->Settings().writeString(kWorkerCardPluginFile, u"version"_s, u"9.1"_s);
    QString title;
    QTimer::singleShot(0, [&] {
        if (QWidget *w = CardWindow()) {
            title = w->windowTitle();
            w->close();
        }
    });
    ShowWorkerCard(db.get(), list.get(), u"id"_s, 1, true, false);
    EXPECT_EQ(S(title), "Сведения о работнике: Петрова Анна Ивановна");
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    EXPECT_FALSE(Handle());
    EXPECT_EQ(S(recordedVersion(kWorkerCardPluginFile)), "9.1");

    // An older recorded version is brought up to the system's.
    env->Settings().writeString(kWorkerCardPluginFile, u"version"_s, u"5.0"_s);
    QTimer::singleShot(0, [] {
        if (QWidget *w = CardWindow())
            w->close();
    });
    ShowWorkerCard(db.get(), list.get(), u"id"_s, 1, true, false);
    EXPECT_EQ(S(recordedVersion(kWorkerCardPluginFile)), S(kVersion));
}

TEST_F(Korbel, AMissingLibraryIsReported)
{
    TWorkerCardSlot slot;
    slot.Open(db.get(), list.get(), u"id"_s, false);
    EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
    EXPECT_FALSE(Handle());
    EXPECT_EQ(CardWindow(), nullptr);
}

} // namespace
