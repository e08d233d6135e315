// The program entry needs the programs' own application object, so this test program has a
// main of its own instead of the shared one.

#include "DialogsRecorder.h"
#include "QtPrinters.h"
#include "TestDatabase.h"
#include "Ustavrelapp.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

struct NotAStandardException {};

TEST(Entry, AnExceptionFromAnEventHandlerIsShownAndTheProgramGoesOn)
{
    dialogs::Recorder boxes;
    QEventLoop loop;
    bool later = false;
    QTimer::singleShot(0, [] { throw std::runtime_error("Нет связи с сервером"); });
    QTimer::singleShot(1, [] { throw NotAStandardException(); });
    QTimer::singleShot(20, [&] {
        later = true;
        loop.quit();
    });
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
    const int result = RunMainWindow(*static_cast<TStavrelApplication *>(qApp), [&] {
        auto w = std::make_unique<MainWindow>();
        MainWindow *p = w.get();
        seen = p;
        QTimer::singleShot(0, p, [] { throw std::logic_error("сбой"); });
        QTimer::singleShot(10, p, [p] { p->close(); });
        QTimer::singleShot(30, p, [p, &closedTooEarly] {
            closedTooEarly = !p->isVisible();
            p->close();
        });
        QTimer::singleShot(5000, p, [&timedOut] {
            timedOut = true;
            qApp->quit();
        });
        return std::unique_ptr<QWidget>(std::move(w));
    });
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(seen);
    EXPECT_FALSE(closedTooEarly);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(boxes.errors(), QStringList{QStringLiteral("сбой")});
    EXPECT_TRUE(other.isVisible());
}

TEST(Entry, AnExceptionThatReachesTheEntryIsShownAndTheAnswerIsZero)
{
    dialogs::Recorder boxes;
    auto &app = *static_cast<TStavrelApplication *>(qApp);
    EXPECT_EQ(RunMainWindow(app, []() -> std::unique_ptr<QWidget> { throw std::runtime_error("нет окна"); }), 0);
    EXPECT_EQ(RunMainWindow(app, []() -> std::unique_ptr<QWidget> { throw 7; }), 0);
    EXPECT_EQ(boxes.errors(), (QStringList{QStringLiteral("нет окна"), QString()}));
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    testdb::loadLocalEnvironment();
    TStavrelApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
