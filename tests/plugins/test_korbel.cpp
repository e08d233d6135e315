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

#include "StavrelVersion.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QWidget>
#include <QPointer>
#include <QTimer>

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
// libraries are unloaded, and the card window goes with its library.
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
        db->UnloadPlugins();
        EXPECT_FALSE(window);
        EXPECT_EQ(boxes.questions(), c.typed ? QStringList{u"Вы желаете сохранить изменения?"_s} : QStringList());
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
        EXPECT_EQ(S(surname()), S(U(c.stored)));
    }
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
    // A newer library the store gave earlier is in place and recorded.
    ASSERT_TRUE(writeFile(inProgramFolder(kWorkerCardPluginFile), Built()));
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
