// The windows of both programs that keep their place, on a screen of 1280x1024 (offscreen):
// left by the user half off the screen, or larger than it, and closed, each opens again inside
// the screen, its frame included, at the size it was left with where that fits.

#include "GiftedFixture.h"
#include "MainWindowFixture.h"
#include "PelmiraFixture.h"
#include "SignedCode.h"
#include "TestText.h"

#include "Uenvstavrel.h"
#include "Uexportsls.h"
#include "Uformout.h"
#include "Ufres.h"
#include "Upelmira.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

namespace {

using namespace Qt::StringLiterals;

// Where the user leaves a window of that size on the screen's free area.
struct Place {
    const char *what;
    QRect (*left)(const QRect &room, const QSize &size);
    bool fits; // the size it was left with fits the screen
};
const Place kPlaces[] = {
    {"half off the bottom right",
     [](const QRect &room, const QSize &size) {
         return QRect(QPoint(room.right() - size.width() / 3, room.bottom() - size.height() / 4), size);
     },
     true},
    {"half off the top left",
     [](const QRect &room, const QSize &size) {
         return QRect(room.topLeft() - QPoint(size.width() / 2, size.height() / 2), size);
     },
     true},
    {"larger than the screen",
     [](const QRect &room, const QSize &) {
         return QRect(room.topLeft() + QPoint(200, 150), room.size() + QSize(300, 200));
     },
     false},
};

// A window as the user opens it (shown) and closes it.
struct Window {
    const char *what;
    std::function<QWidget *()> open;
    std::function<void(QWidget *)> close;
};

QString Where(const QWidget *w)
{
    const QRect f = w->frameGeometry();
    return u"frame %1,%2 %3x%4, inside %5x%6"_s.arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height()).arg(w->width()).arg(
        w->height());
}

// Each window, left at each place and closed, opens again inside the screen.
void ComeBackInside(const Window &w)
{
    SCOPED_TRACE(w.what);
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Place &p : kPlaces) {
        SCOPED_TRACE(p.what);
        QPointer<QWidget> window = w.open();
        ASSERT_TRUE(window);
        const QRect left = p.left(room, window->size());
        window->resize(left.size());
        window->move(left.topLeft());
        QCoreApplication::processEvents();
        ASSERT_FALSE(room.contains(window->frameGeometry())) << S(Where(window));
        const QSize kept = window->size(); // as large as the window may be
        w.close(window);

        window = w.open();
        ASSERT_TRUE(window);
        QCoreApplication::processEvents();
        EXPECT_TRUE(room.contains(window->frameGeometry())) << S(Where(window));
        if (p.fits) {
            EXPECT_EQ(window->size(), kept);
        }
        w.close(window);
    }
}

QWidget *Shown(QWidget *w)
{
    w->show();
    return w;
}

// The shown list window (tirvan) of the directory opened last.
QWidget *ListWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == u"frmlist"_s && w->isVisible())
            return w;
    return nullptr;
}

class StavrelPlaces : public MainWindow {
protected:
    QString home = QString::fromUtf8(qgetenv("STAVREL_HOME"));

    void SetUp() override
    {
        MainWindow::SetUp();
        QDir().mkpath(home);
        for (const QString &name : {kListPluginFile, kEditorPluginFile}) {
            ASSERT_TRUE(signedcode::copy(QStringLiteral(STAVREL_PLUGIN_DIR) + u'/' + name, home + u'/' + name));
        }
    }
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QString &name : {kListPluginFile, kEditorPluginFile})
            QFile::remove(home + u'/' + name);
        MainWindow::TearDown();
    }
};

TEST_F(StavrelPlaces, EveryWindowThatKeepsItsPlaceComesBackInsideTheScreen)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1280, 1024));
    std::unique_ptr<Tfmain> main;
    // The windows opened from a main window that stays.
    std::unique_ptr<Tfmain> host;
    const auto Host = [&] {
        if (!host)
            host = std::make_unique<Tfmain>();
        return host.get();
    };
    std::unique_ptr<Tfres> results;
    const auto closeAndDelete = [](QWidget *w) {
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const Window windows[] = {
        {"main window",
         [&] {
             main = std::make_unique<Tfmain>();
             return Shown(main.get());
         },
         [&](QWidget *w) {
             w->close();
             main.reset();
         }},
        // Kept hidden after closing and shown again for the next results.
        {"result window shown again",
         [&] {
             if (!results)
                 results = std::make_unique<Tfres>(nullptr, Host()->env);
             return Shown(results.get());
         },
         [](QWidget *w) { w->close(); }},
        {"result window made again",
         [&] {
             results = std::make_unique<Tfres>(nullptr, Host()->env);
             return Shown(results.get());
         },
         [&](QWidget *w) {
             w->close();
             results.reset();
         }},
        {"output window", [&] { return Shown(new Tfout(nullptr, Host()->env)); },
         [](QWidget *w) {
             w->close();
             delete w;
         }},
        // A directory's own list window, made for each opening.
        {"regions list",
         [&] {
             Host()->AVRegions->trigger();
             return ListWindow();
         },
         closeAndDelete},
        // The institutions' list host, kept for the table and shown again.
        {"institutions list",
         [&] {
             Host()->AVEi->trigger();
             return ListWindow();
         },
         closeAndDelete},
    };
    for (const Window &w : windows)
        ComeBackInside(w);
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
}

class PelmiraPlaces : public pelmiratest::PelmiraTest {
protected:
    static void SetUpTestSuite() { SetUpSuite(gifted::kRows, u"pplc"_s, {{u"a"_s, {9001}}}); }
};

TEST_F(PelmiraPlaces, EveryWindowThatKeepsItsPlaceComesBackInsideTheScreen)
{
    std::unique_ptr<pelmira::Tfmain> main;
    std::unique_ptr<pelmira::Tfmain> host;
    const auto Host = [&] {
        if (!host)
            host = std::make_unique<pelmira::Tfmain>();
        return host.get();
    };
    QTemporaryDir folder;
    const Window windows[] = {
        {"main window",
         [&] {
             main = std::make_unique<pelmira::Tfmain>();
             return Shown(main.get());
         },
         [&](QWidget *w) {
             w->close();
             main.reset();
         }},
        // The export dialog keeps its place when its button takes the year and the folder.
        {"export dialog", [&] { return Shown(new Tfexpsls(nullptr, Host()->env)); },
         [&](QWidget *w) {
             auto *dialog = static_cast<Tfexpsls *>(w);
             dialog->edtac->setText(u"2012-2013"_s);
             dialog->edtdirout->setText(folder.path());
             QTest::mouseClick(dialog->JvXPButton1, Qt::LeftButton);
             EXPECT_FALSE(dialog->isVisible()) << S(boxes.errors());
             delete dialog;
         }},
    };
    for (const Window &w : windows)
        ComeBackInside(w);
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
}

} // namespace
