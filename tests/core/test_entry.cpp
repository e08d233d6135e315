// The program entry needs the programs' own application object, so this test program has a
// main of its own instead of the shared one.

#include "DialogsRecorder.h"
#include "EnvironmentFixture.h"
#include "QtPrinters.h"
#include "TestDatabase.h"
#include "Ustavrelapp.h"

#include "Ucenvironment.h"

#include <QAbstractFileIconProvider>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <functional>
#include <optional>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// Deliberately not derived from std::exception, so a handler has no what() to show; the tests
// below expect an empty text in the recorded errors for such a throw.
struct NotAStandardException {};

TEST(Entry, AnExceptionFromAnEventHandlerIsShownAndTheProgramGoesOn)
{
    dialogs::Recorder boxes;
    QEventLoop loop;
    bool later = false;
    // The delays fix the order of the expected list: the runtime_error at 0 ms, then the struct at
    // 1 ms, then the check at 20 ms. Both throws leave a slot called from inside loop.exec(), so
    // they have to be caught before they unwind the loop, or the third timer never fires.
    QTimer::singleShot(0, [] { throw std::runtime_error("Нет связи с сервером"); });
    QTimer::singleShot(1, [] { throw NotAStandardException(); });
    QTimer::singleShot(20, [&] {
        later = true;
        loop.quit();
    });
    // If the 20 ms timer is lost, this ends the loop after five seconds with later still false, so
    // the test fails instead of hanging.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(5000);
    loop.exec();

    EXPECT_TRUE(later);
    EXPECT_EQ(boxes.errors(), (QStringList{QStringLiteral("Нет связи с сервером"), QString()}));
}

// Closes itself after throwing from one of its handlers; refuses the first close.
class MainWindow : public QWidget {
public:
    int closeRequests = 0;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // A QCloseEvent arrives accepted, so only the first request needs a decision: count 1 is
        // ignored and the window stays visible, count 2 passes through and closes it.
        if (++closeRequests == 1)
            event->ignore();
    }
};

TEST(Entry, TheLoopRunsUntilTheMainWindowClosesWhateverElseIsOpen)
{
    dialogs::Recorder boxes;
    QWidget other; // a window of the program that is still open
    other.show();
    MainWindow *seen = nullptr;
    bool closedTooEarly = false;
    bool timedOut = false;
    // The factory hands ownership of the window to RunMainWindow, so seen is only compared with
    // null afterwards and must not be dereferenced. The timers take the window as their context
    // object, which drops any still pending when it is destroyed.
    const int result = RunMainWindow(*static_cast<TStavrelApplication *>(qApp), [&] {
        auto w = std::make_unique<MainWindow>();
        MainWindow *p = w.get();
        seen = p;
        QTimer::singleShot(0, p, [] { throw std::logic_error("сбой"); });
        QTimer::singleShot(10, p, [p] { p->close(); });
        // By now the close at 10 ms has been refused, so the window must still be visible; the
        // second close made here is accepted and should end the run.
        QTimer::singleShot(30, p, [p, &closedTooEarly] {
            closedTooEarly = !p->isVisible();
            p->close();
        });
        QTimer::singleShot(5000, p, [&timedOut] {
            timedOut = true;
            qApp->quit();
        });
        // Moving the unique_ptr changes the owner but not the object's address, so the p captured
        // by the timers stays valid.
        return std::unique_ptr<QWidget>(std::move(w));
    });
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(seen);
    EXPECT_FALSE(closedTooEarly);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(boxes.errors(), QStringList{QStringLiteral("сбой")});
    // With this second window still visible, Qt's own rule of quitting after the last window
    // closes cannot have ended the loop; the main window's closing did.
    EXPECT_TRUE(other.isVisible());
}

TEST(Entry, AnExceptionThatReachesTheEntryIsShownAndTheAnswerIsZero)
{
    dialogs::Recorder boxes;
    auto &app = *static_cast<TStavrelApplication *>(qApp);
    // The factory fails before there is a window or a running loop. The return type is spelled out
    // because a lambda that only throws would be deduced as returning void. The int thrown next
    // carries no text, hence the empty second entry.
    EXPECT_EQ(RunMainWindow(app, []() -> std::unique_ptr<QWidget> { throw std::runtime_error("нет окна"); }), 0);
    EXPECT_EQ(RunMainWindow(app, []() -> std::unique_ptr<QWidget> { throw 7; }), 0);
    EXPECT_EQ(boxes.errors(), (QStringList{QStringLiteral("нет окна"), QString()}));
}

TEST(Entry, QtsOwnTextsAreRussian)
{
    auto &app = *static_cast<TStavrelApplication *>(qApp);
    // The widgets below look up their texts when they are built, so the translators have to be in
    // place first; without them every later check would only compare English texts.
    ASSERT_TRUE(LoadQtTranslations(app)) << "Qt's translations (qt6-translations-l10n) are not installed";
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    QLineEdit edit;
    // The caller owns the menu that createStandardContextMenu() returns, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    // A substring is searched because an action's text can also hold a mnemonic mark and a
    // shortcut.
    EXPECT_TRUE(texts.join(u'|').contains(QStringLiteral("Копировать"))) << texts.join(u'|').toStdString();
    // The file dialog's kinds of file, asked for under a context of their own.
    const QAbstractFileIconProvider kinds;
    EXPECT_EQ(kinds.type(QFileInfo(QDir::tempPath())), QStringLiteral("Папка"));
    QFileSystemModel files;
    EXPECT_EQ(files.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Дата изменения"));
}

// Started without a session's runtime folder, the programs name Qt's own fallback folder, theirs
// and private, so that Qt says nothing at every start; a folder there that is not a private
// folder of this user is not named, and a folder named already is kept.
TEST(Entry, WithoutARuntimeFolderQtsFallbackIsNamedAndQtSaysNothing)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // An empty optional means the variable was not set, which differs from set but empty; the loop
    // at the end needs this to put back exactly what was there.
    const std::optional<QByteArray> runtime =
        qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") ? std::optional(qgetenv("XDG_RUNTIME_DIR")) : std::nullopt;
    const std::optional<QByteArray> tmpdir = qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;
    // Qt takes its temporary folder from TMPDIR on Unix, so its fallback runtime folder lands
    // inside this test's own directory and not in the shared one.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const passwd *user = getpwuid(geteuid());
    ASSERT_TRUE(user);
    const QString fallback = temp.filePath(QStringLiteral("runtime-") + QString::fromLocal8Bit(user->pw_name));
    // The message handler is a plain function pointer, so its lambda can capture nothing and
    // reaches the list only because it is static.
    static QStringList warnings;
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        warnings << text;
    });
    struct Case {
        const char *what;
        std::function<void()> before;
        QString named; // what the variable holds after
        QFileDevice::Permissions folder;
    };
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const Case cases[] = {
        {"no folder yet", [] {}, fallback, owner},
        {"a folder of its own open to others", [&] { QDir().mkpath(fallback); QFile::setPermissions(fallback, owner | QFileDevice::ReadOther | QFileDevice::ExeOther); }, fallback, owner},
        {"a link in its place", [&] { QFile::link(temp.path(), fallback); }, QString(), {}},
        {"a file in its place", [&] { QFile f(fallback); f.open(QIODevice::WriteOnly); }, QString(), {}},
        {"a folder named already", [&] { qputenv("XDG_RUNTIME_DIR", "/run/user/elsewhere"); }, QStringLiteral("/run/user/elsewhere"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A folder needs removeRecursively() and a file or link needs QFile::remove(); together
        // they clear what the previous case left.
        QDir(fallback).removeRecursively();
        QFile::remove(fallback);
        qunsetenv("XDG_RUNTIME_DIR");
        c.before();
        // Cleared after the preparation, so that only messages from the call under test and the
        // lookup below are counted.
        warnings.clear();
        SettleRuntimeFolder();
        EXPECT_EQ(qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString(), c.named.toStdString());
        if (c.named == fallback) {
            // Qt reports the current user's rights a second time in the 0x0700 bits. The mask
            // drops those and keeps owner, group and others: a private folder reads 0x7700 and
            // becomes 0x7000, which equals owner.
            EXPECT_EQ(QFileInfo(fallback).permissions() & 0x7077, c.folder);
            // This lookup makes Qt check the folder's owner and rights, and a warning would come
            // from here, so it has to run before the list is examined.
            EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString(), fallback.toStdString());
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'|').toStdString();
        }
    }
    qInstallMessageHandler(before);
    QFile::remove(fallback);
    for (const auto &[name, value] : {std::pair{"XDG_RUNTIME_DIR", runtime}, std::pair{"TMPDIR", tmpdir}}) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
}

// The variables of the program folder are put back after each case.
using ProgramFolderEntry = EnvironmentFixture;

TEST_F(ProgramFolderEntry, ARelativeStavrelHomeIsMadeAbsoluteOnceAtStart)
{
    dialogs::Recorder boxes;
    ASSERT_TRUE(QDir::setCurrent(root.path()));
    // The value is relative on purpose: PrepareProgram must write the absolute path back into the
    // variable, because each TCEnvironment made later reads it again, possibly from another
    // current folder.
    qputenv("STAVREL_HOME", "demo/home");
    ASSERT_TRUE(PrepareProgram(*qApp));
    const QString expected = QDir(root.path()).absoluteFilePath(QStringLiteral("demo/home"));
    EXPECT_EQ(qEnvironmentVariable("STAVREL_HOME"), expected);
    // A later change of the current folder moves nothing.
    ASSERT_TRUE(QDir::setCurrent(elsewhere));
    EXPECT_EQ(TCEnvironment(true).ProgramFolder(), expected);
    EXPECT_TRUE(boxes.errors().isEmpty());
}

TEST_F(ProgramFolderEntry, WithoutStavrelHomeAndHomeTheProgramSaysSoAndStops)
{
    const QString empty = root.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(QDir::setCurrent(empty));
    // The casts give both elements one type, since a braced list of a string literal and nullptr
    // has no common type to deduce. Empty and unset must behave alike.
    for (const char *stavrelHome : {static_cast<const char *>(""), static_cast<const char *>(nullptr)}) {
        dialogs::Recorder boxes;
        if (stavrelHome)
            qputenv("STAVREL_HOME", stavrelHome);
        else
            qunsetenv("STAVREL_HOME");
        qunsetenv("HOME");
        // Either HOME or XDG_DATA_HOME would be enough to find a data folder, so both have to go.
        qunsetenv("XDG_DATA_HOME");
        EXPECT_FALSE(PrepareProgram(*qApp));
        EXPECT_EQ(boxes.errors(), QStringList{TCEnvironment::kNoProgramFolder});
        EXPECT_THROW(TCEnvironment(true), std::runtime_error);
        EXPECT_EQ(QDir(empty).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        // This is the path that would result from joining a missing home to the usual data
        // subfolder, so it must not appear at the root.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/.local/share/stavrel")));
        // A home is enough.
        qputenv("HOME", home.toUtf8());
        EXPECT_TRUE(PrepareProgram(*qApp));
    }
}

} // namespace

// The tests cast qApp to TStavrelApplication without a check, so the application object must be of
// that type and outlive the run. GoogleTest goes first to take its own flags out of argv.
int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    testdb::loadLocalEnvironment();
    TStavrelApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
