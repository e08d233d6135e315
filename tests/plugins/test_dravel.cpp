// The event-participants editor (dravel.so) as the gifted-pupils program reaches it: through
// its launcher on the winners list, fetched signed from the file store of the test database
// and loaded once; a tampered copy is refused and never loaded. Through the library's window a
// participation with its mentor is created and deleted, the pupil, institution and mentor
// picked in the list window (tirvan.so), and the winners list shows it.

#include "../gifted/GiftedFixture.h"
#include "DataSet.h"
#include "ModalList.h"
#include "PickerEditor.h"
#include "StoreFixture.h"
#include "StrippedLibrary.h"
#include "TestText.h"
#include "Uccardentry.h"
#include "Uccnss.h"
#include "Ucfremp.h"
#include "Ucodefiles.h"
#include "Ucedtmng.h"
#include "Ufdravel.h"
#include "Ufrvtbl.h"
#include "Uplugins.h"
#include "Uloginprompt.h"
#include "Upelmira.h"
#include "Upelmiralists.h"

#include "StavrelVersion.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QString kLibraries = QStringLiteral(STAVREL_PLUGIN_DIR);
const QString kVersion = QStringLiteral(STAVREL_VERSION);
const QString kEventKey = pelmiralists::kEventKey;

QList<QWidget *> EditorWindows()
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == u"fdravel"_s)
            found << w;
    return found;
}

QWidget *EditorWindow()
{
    for (QWidget *w : EditorWindows())
        if (w->isVisible())
            return w;
    return nullptr;
}

class Dravel : public StoreFixture {
protected:
    static void SetUpTestSuite()
    {
        StoreFixture::SetUpTestSuite();
        testdb::exec(dbName, QString::fromUtf8(gifted::kRows));
    }

    std::unique_ptr<DataSet> winners;

    void SetUp() override
    {
        StoreFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(programFolder));
        // The list window comes from the build; the store holds no copy of it.
        installSigned(kListPluginFile, ListWindowLibrary());
        winners.reset(db->NewQuery());
        ReadWinners();
    }
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The libraries take their windows along before the list and the database object go.
        db->UnloadPlugins();
        winners.reset();
        StoreFixture::TearDown();
    }

    // The winners list as the program reads it, on the row of event `event`.
    void ReadWinners(const QString &event = u"901"_s)
    {
        ASSERT_TRUE(db->OpenQuery(winners.get(),
                                  u" select * from ("_s + pelmiralists::WinnersSource() + u") x order by idmng, id"_s,
                                  u"winners"_s));
        ASSERT_TRUE(winners->locate(kEventKey, event));
    }
    QStringList WinnerRows(const QString &pupil)
    {
        return testdb::column(*db, u"select snmst || ' ' || clmng || ' ' || nmnst || ' ' || note from ("_s
                                       + pelmiralists::WinnersSource() + u") x where id = "_s + pupil);
    }

    static QByteArray Built()
    {
        static const QByteArray bytes = StrippedLibrary(kLibraries + u"/dravel.so"_s);
        return bytes;
    }
    static QByteArray ListWindowLibrary()
    {
        static const QByteArray bytes = readFile(kLibraries + u'/' + kListPluginFile);
        return bytes;
    }
    TPluginHandle &Handle() { return db->Env()->EventParticipantsPlugin(); }
    void Open(bool modal = false) { Tedtmng(db.get()).Show(winners.get(), kEventKey, modal); }

    // Picks the row whose `key` is `value` in the modal list window that `command` opens.
    static void PickRow(QAction *command, const QString &key, const QString &value)
    {
        const bool reached = testdb::ActOnModalList([command] { command->trigger(); },
                                                    [&](QWidget &window, Tfrvtbl &frame) {
                                                        EXPECT_TRUE(frame.qtbl->locate(key, value)) << S(value);
                                                        frame.ASelect->trigger();
                                                        if (window.isVisible())
                                                            window.close();
                                                    });
        EXPECT_TRUE(reached) << "no list window for " << S(command->objectName());
    }
};

TEST_F(Dravel, TheEditorOpensOnTheEventThroughTheStoredLibraryLoadedOnce)
{
    put(kEventParticipantsPluginFile, Built(), kVersion);
    Open();
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    ASSERT_TRUE(Handle());
    EXPECT_EQ(readFile(inProgramFolder(kEventParticipantsPluginFile)), Built());
    EXPECT_EQ(S(recordedVersion(kEventParticipantsPluginFile)), S(kVersion));
    QPointer<QWidget> window = EditorWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(S(window->windowTitle()), "Участники мероприятия: Олимпиада");
    auto *frame = window->findChild<Tfrvtbl *>(u"frvdm"_s);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->qtbl->rowCount(), 2); // participations 901 and 902

    // A newer build in the store is not fetched again in this run: the library stays loaded,
    // and the one window turns to the event of the list's new row.
    put(kEventParticipantsPluginFile, Built(), u"9.0"_s);
    const quint64 generation = Handle().Generation();
    ReadWinners(u"902"_s);
    Open();
    EXPECT_EQ(Handle().Generation(), generation);
    EXPECT_EQ(S(recordedVersion(kEventParticipantsPluginFile)), S(kVersion));
    EXPECT_EQ(EditorWindows().size(), 1);
    EXPECT_EQ(frame->qtbl->rowCount(), 2); // participations 903 and 904

    // Unloading the library (a disconnection) takes its window along.
    db->UnloadPlugins();
    EXPECT_FALSE(window);
}

TEST_F(Dravel, ATamperedLibraryIsRefusedAndNotLoaded)
{
    QByteArray tampered = Built();
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x55);
    put(kEventParticipantsPluginFile, tampered, kVersion,
        codesign::signFile(kEventParticipantsPluginFile, kVersion, Built(), secretKey()));
    Open();
    ASSERT_FALSE(boxes.errors().isEmpty());
    EXPECT_TRUE(boxes.errors().first().contains(u"не прошёл проверку подписи"_s)) << S(boxes.errors());
    EXPECT_FALSE(Handle());
    EXPECT_FALSE(QFileInfo::exists(inProgramFolder(kEventParticipantsPluginFile)));
    EXPECT_EQ(S(recordedVersion(kEventParticipantsPluginFile)), "<none>");
    EXPECT_EQ(EditorWindow(), nullptr);
}

// What lies in the program folder as dravel.so is checked before it is loaded, the store
// holding no copy of it: the library with bytes appended, the list window copied over it with
// its signature, or the library without a kept signature is not loaded, and no editor opens.
TEST_F(Dravel, ALibraryOnDiskThatDoesNotPassItsCheckIsNotLoaded)
{
    const QString path = inProgramFolder(kEventParticipantsPluginFile);
    const QString list = inProgramFolder(kListPluginFile);
    const struct {
        const char *what;
        std::function<void()> lay;
        QString reason;
    } cases[] = {
        {"bytes appended",
         [&] {
             installSigned(kEventParticipantsPluginFile, Built() + "\x7f" "ELF", kVersion);
             ASSERT_TRUE(signedcode::keepSignature(path, Built(), kVersion));
         },
         kSignatureMismatch},
        {"tirvan.so copied over it with its signature",
         [&] {
             RemoveCodeFile(path);
             ASSERT_TRUE(QFile::copy(list, path));
             ASSERT_TRUE(QFile::copy(codesign::keptSignaturePath(list), codesign::keptSignaturePath(path)));
         },
         kSignatureMismatch},
        {"no signature kept",
         [&] {
             installSigned(kEventParticipantsPluginFile, Built(), kVersion);
             QFile::remove(codesign::keptSignaturePath(path));
         },
         kNoKeptSignature},
    };
    ASSERT_TRUE(env->Settings().writeString(kEventParticipantsPluginFile, u"version"_s, kVersion));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        c.lay();
        const QByteArray before = readFile(path);
        Open();
        EXPECT_EQ(boxes.errors(), QStringList{kCodeNotLoaded.arg(path, c.reason)});
        EXPECT_FALSE(Handle());
        EXPECT_EQ(EditorWindow(), nullptr);
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(S(recordedVersion(kEventParticipantsPluginFile)), S(kVersion));
    }
    // As installed, it loads.
    boxes.clear();
    installSigned(kEventParticipantsPluginFile, Built(), kVersion);
    Open();
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    EXPECT_TRUE(Handle());
    EXPECT_TRUE(EditorWindow());
}

TEST_F(Dravel, AMissingLibraryIsReportedAndTheNextUseTriesAgain)
{
    Open();
    EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
    EXPECT_FALSE(Handle());
    EXPECT_EQ(EditorWindow(), nullptr);

    put(kEventParticipantsPluginFile, Built(), kVersion);
    Open();
    EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
    EXPECT_TRUE(Handle());
    EXPECT_TRUE(EditorWindow());
}

TEST_F(Dravel, ANewerLibraryThatCannotBeInstalledLeavesTheInstalledOneInUse)
{
    // A newer version whose stream the store cannot unpack: the one installed before is
    // loaded, and the user hears of both.
    const auto putBroken = [this] {
        testdb::exec(dbName, u"delete from blobcontents where fname='dravel.so';"
                             " insert into blobcontents (content, fname, rem, type, signature)"
                             " values ('not zlib', 'dravel.so', '9.0', 'upd_dll', NULL);"_s);
    };
    putBroken();
    installSigned(kEventParticipantsPluginFile, Built(), kVersion);
    ASSERT_TRUE(env->Settings().writeString(kEventParticipantsPluginFile, u"version"_s, kVersion));
    Open();
    EXPECT_EQ(boxes.errors(), QStringList{u"Не удалось распаковать файл dravel.so из базы данных!"_s});
    EXPECT_EQ(boxes.infos(), QStringList{kOlderPluginInUse.arg(kEventParticipantsPluginFile)});
    EXPECT_EQ(S(boxes.infos().value(0)),
              "Новую версию модуля dravel.so установить не удалось: используется версия, установленная ранее.");
    ASSERT_TRUE(Handle());
    EXPECT_TRUE(EditorWindow());
    EXPECT_EQ(readFile(inProgramFolder(kEventParticipantsPluginFile)), Built());
    EXPECT_EQ(S(recordedVersion(kEventParticipantsPluginFile)), S(kVersion));

    // A copy on disk changed since its install is no fallback: it is not loaded either.
    db->UnloadPlugins();
    boxes.clear();
    installSigned(kEventParticipantsPluginFile, Built() + QByteArray(64, '\0'), kVersion);
    ASSERT_TRUE(signedcode::keepSignature(inProgramFolder(kEventParticipantsPluginFile), Built(), kVersion));
    Open();
    EXPECT_EQ(boxes.errors(), (QStringList{u"Не удалось распаковать файл dravel.so из базы данных!"_s,
                                           kCodeNotLoaded.arg(inProgramFolder(kEventParticipantsPluginFile),
                                                              kSignatureMismatch)}));
    EXPECT_TRUE(boxes.infos().isEmpty()) << S(boxes.infos());
    EXPECT_FALSE(Handle());
    EXPECT_EQ(EditorWindow(), nullptr);

    // With no copy on disk there is nothing to fall back on: the store's error alone.
    db->UnloadPlugins();
    boxes.clear();
    QFile::remove(inProgramFolder(kEventParticipantsPluginFile));
    Open();
    EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
    EXPECT_TRUE(boxes.infos().isEmpty());
    EXPECT_FALSE(Handle());
    EXPECT_EQ(EditorWindow(), nullptr);
}

TEST_F(Dravel, AModalOpenUnloadsWhatItLoaded)
{
    put(kEventParticipantsPluginFile, Built(), kVersion);
    QString title;
    QTimer::singleShot(0, [&] {
        if (QWidget *w = EditorWindow()) {
            title = w->windowTitle();
            w->close();
        }
    });
    Open(true);
    EXPECT_EQ(S(title), "Участники мероприятия: Олимпиада");
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    EXPECT_FALSE(Handle());
}

TEST_F(Dravel, AParticipationWithItsMentorIsCreatedAndDeletedAndTheWinnersListShowsIt)
{
    put(kEventParticipantsPluginFile, Built(), kVersion);
    Open();
    auto *editor = qobject_cast<Tfdravel *>(EditorWindow());
    ASSERT_TRUE(editor);

    // Pupil 904 has no participation yet.
    editor->ANew->trigger();
    PickRow(editor->APickPupil, u"id"_s, u"904"_s);
    PickRow(editor->APickSchool, u"id"_s, u"9001"_s);
    PickRow(editor->APickMentor, u"idws"_s, u"901"_s);
    EXPECT_EQ(S(editor->edtpupil->text()), "Новый Без Участий, д.р. 01.01.2006");
    EXPECT_EQ(S(editor->edtschool->text()), "Школа А");
    EXPECT_EQ(S(editor->edtmentor->text()), "Иванова Мария Петровна");
    editor->cmbxdiplom->setCurrentIndex(editor->cmbxdiplom->findText(U("Победитель")));
    editor->cmbxpredmet->setCurrentIndex(editor->cmbxpredmet->findText(U("Химия")));
    editor->edtclass->setText(u"7"_s);
    editor->edtnoteadd->setText(u"районный этап"_s);
    editor->ASave->trigger();
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());

    const QString added = testdb::scalar(*db, u"select id from od_diplommanage where student = 904"_s);
    ASSERT_FALSE(added.isEmpty());
    EXPECT_EQ(S(testdb::scalar(*db, u"select concat_ws(' ', school, concurs, diplomtype, idpredmet, clmng, note)"
                                    " from od_diplommanage where id = "_s + added)),
              "9001 901 901 902 7 районный этап");
    EXPECT_EQ(S(testdb::scalar(*db, u"select idtws from od_teachermanage where diplom = "_s + added)), "901");
    EXPECT_EQ(S(editor->PanelId()), S(added)); // the panel stays on what was saved
    EXPECT_EQ(editor->frvdm->qtbl->rowCount(), 3);
    EXPECT_EQ(WinnerRows(u"904"_s), QStringList{U("Новый 7 Иванова М.П. районный этап")});

    // Its delete takes the mentor link along (alone, the participation could not go).
    ASSERT_TRUE(editor->frvdm->qtbl->locate(u"id"_s, added));
    boxes.answer({true});
    editor->ADelete->trigger();
    EXPECT_EQ(boxes.questions(), QStringList{Tfrvtbl::kAskDeleteOne});
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(S(testdb::scalar(*db, u"select count(*) from od_diplommanage where student = 904"_s)), "0");
    EXPECT_EQ(S(testdb::scalar(*db, u"select count(*) from od_teachermanage where diplom = "_s + added)), "0");
    EXPECT_EQ(editor->frvdm->qtbl->rowCount(), 2);
    EXPECT_TRUE(WinnerRows(u"904"_s).isEmpty());
}

TEST_F(Dravel, PelmiraInstallsTheWorkerCardsLauncherAndTheEditorsOfItsTables)
{
    struct Refuse final : TLoginPrompt {
        bool Ask(bool, QString &, QString &) override { return false; }
    } prompt;
    TLoginPrompt *before = InstallLoginPrompt(&prompt);
    SetWorkerCardHook(nullptr);
    SetTableEditorHook(Tcnss::Description().table, nullptr);
    {
        pelmira::Tfmain form;
        EXPECT_FALSE(form.IsConnected());
    }
    InstallLoginPrompt(before);
    EXPECT_EQ(WorkerCardHook(), &OpenWorkerCardThroughLibrary);
    EXPECT_NE(TableEditorHook(Tcnss::Description().table), nullptr);
    SetWorkerCardHook(nullptr);
}

// A winner who is not stored yet is entered by picking him: the pupils' list offers to add a
// pupil (and to put a stored one right), as the program has no other place where pupils are
// added or changed. The institutions and mentors are picked from what is stored.
TEST_F(Dravel, ThePupilPickerOffersToAddAndEditAPupil)
{
    put(kEventParticipantsPluginFile, Built(), kVersion);
    Open();
    auto *editor = qobject_cast<Tfdravel *>(EditorWindow());
    ASSERT_TRUE(editor);
    editor->ANew->trigger();
    const struct {
        const char *what;
        QAction *picker;
        bool editable;
    } cases[] = {{"pupils", editor->APickPupil, true},
                 {"institutions", editor->APickSchool, false},
                 {"mentors", editor->APickMentor, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bool add = !c.editable, edit = !c.editable;
        const bool reached = testdb::ActOnModalList([&c] { c.picker->trigger(); },
                                                    [&](QWidget &window, Tfrvtbl &frame) {
                                                        add = frame.AAddRec->isEnabled();
                                                        edit = frame.AEditRec->isEnabled();
                                                        window.close();
                                                    });
        ASSERT_TRUE(reached);
        EXPECT_EQ(add, c.editable);
        EXPECT_EQ(edit, c.editable);
    }
}

} // namespace

namespace {

// What the user does in the pupil's editor opened from the pupils picker of the participants
// window, and the pupil the picker then stands on (and is picked).
struct TPupilAct {
    const char *name;
    bool insert;
    std::function<void(Tfresl &frame, QWidget &editor, dialogs::Recorder &boxes)> act;
    const char *picked; // null: the row the picker was moved to
};

// The pupils picker of the participants window and a pupil's editor opened from it: the editor
// takes input over the picker, the participation being entered keeps what was typed, a pupil
// stored is told and is the one the picker stands on, in every order the user tries to close.
TEST_F(Dravel, APupilEditedFromThePickerLeavesTheParticipationBeingEnteredWhole)
{
    installSigned(kEditorPluginFile, readFile(kLibraries + u'/' + kEditorPluginFile));
    InstallGiftedEditors();
    put(kEventParticipantsPluginFile, Built(), kVersion);
    Open();
    auto *participants = qobject_cast<Tfdravel *>(EditorWindow());
    ASSERT_TRUE(participants);
    const QList<TPupilAct> acts{
        {"address saved", false,
         [](Tfresl &f, QWidget &editor, dialogs::Recorder &b) {
             ASSERT_TRUE(pickereditor::TypeThroughPlatform(f.edtadr, u" 2"_s));
             pickereditor::Press(editor, "btnUpdate");
             EXPECT_EQ(b.infos(), QStringList{Tfresl::kUpdated}) << S(b.errors());
         },
         "Петров Пётр Петрович, д.р. 05.03.2004"},
        {"a change, next and closed, dropped", false,
         [](Tfresl &f, QWidget &editor, dialogs::Recorder &b) {
             ASSERT_TRUE(pickereditor::TypeThroughPlatform(f.edtadr, u" 2"_s));
             b.answer({false});
             pickereditor::Press(editor, "btnPrior");
             ASSERT_TRUE(pickereditor::TypeThroughPlatform(f.edtsnm, u"x"_s));
             b.answer({false});
             pickereditor::Press(editor, "btnClose");
             EXPECT_EQ(b.questions().size(), 2);
         },
         nullptr},
        {"a new pupil stored", true,
         [](Tfresl &f, QWidget &editor, dialogs::Recorder &b) {
             ASSERT_TRUE(pickereditor::TypeThroughPlatform(f.edtsnm, u"Zaitsev"_s));
             ASSERT_TRUE(pickereditor::TypeThroughPlatform(f.edtnm, u"Ivan"_s));
             ASSERT_TRUE(pickereditor::TypeThroughPlatform(f.edtfnm, u"Ilyich"_s));
             pickereditor::Press(editor, "btnInsert");
             EXPECT_EQ(b.infos(), QStringList{Tfresl::kInserted}) << S(b.errors());
         },
         "Zaitsev Ivan Ilyich, д.р. "},
    };
    for (const TPupilAct &a : acts) {
        for (const pickereditor::TOrder order : pickereditor::kOrders) {
            SCOPED_TRACE(std::string(a.name) + ", " + pickereditor::Name(order));
            participants->ANew->trigger();
            participants->edtnoteadd->setText(u"районный этап"_s);
            emit participants->edtnoteadd->textEdited(participants->edtnoteadd->text());
            boxes.clear();
            pickereditor::TSteps steps;
            steps.behind = participants;
            steps.open = [&] { participants->APickPupil->trigger(); };
            if (!a.insert)
                steps.place = [](Tfrvtbl &f) { EXPECT_TRUE(f.qtbl->locate(u"id"_s, u"901"_s)); };
            steps.inEditor = [&](QWidget &editor, Tfrvtbl &) {
                auto *frame = editor.findChild<Tfresl *>();
                ASSERT_TRUE(frame);
                a.act(*frame, editor, boxes);
            };
            steps.afterEditor = [](Tfrvtbl &picker) { picker.ASelect->trigger(); };
            pickereditor::ExpectHeld(pickereditor::Run(steps, order));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(participants->isVisible());
            EXPECT_EQ(S(participants->edtnoteadd->text()), "районный этап") << "the participation's typing is kept";
            if (a.picked)
                EXPECT_TRUE(participants->edtpupil->text().startsWith(U(a.picked))) << S(participants->edtpupil->text());
            else
                EXPECT_FALSE(participants->edtpupil->text().isEmpty());
            EXPECT_EQ(S(testdb::scalar(*db, u"select address from od_students where id=901"_s)),
                      a.insert || a.picked == nullptr ? "ул. Мира, 1" : "ул. Мира, 1 2");
            EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
            testdb::exec(dbName, u"update od_students set address='ул. Мира, 1' where id=901;"
                                 " delete from od_students where surname='Zaitsev';"_s);
        }
    }
}

} // namespace
