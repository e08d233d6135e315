// The main window connects while it is made, starts without a connection when the login is
// cancelled, and keeps its placement.

#include "MainWindowFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QScreen>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

TEST_F(MainWindow, ALinkedTmpIsReplacedAtStartAndItsTargetStays)
{
    const QString home = QString::fromUtf8(qgetenv("STAVREL_HOME"));
    const QString tmp = home + QStringLiteral("/tmp");
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.path();
    QFile keep(outside + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    QDir(tmp).removeRecursively();
    ASSERT_TRUE(QFile::link(outside, tmp));

    {
        Tfmain form;
        EXPECT_TRUE(form.IsConnected()) << boxes.errors().join(u'|').toStdString();
    }
    EXPECT_FALSE(QFileInfo(tmp).isSymLink());
    EXPECT_TRUE(QFileInfo(tmp).isDir());
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/keep.txt")));
}

TEST_F(MainWindow, ConnectsWhileItIsMadeAndEmptiesTmp)
{
    const QString tmp = QString::fromUtf8(qgetenv("STAVREL_HOME")) + QStringLiteral("/tmp");
    QDir().mkpath(tmp + QStringLiteral("/old/deeper"));
    QFile stale(tmp + QStringLiteral("/old/deeper/stale.txt"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    Tfmain form;
    EXPECT_EQ(prompt.calls, 1);
    EXPECT_TRUE(form.IsConnected()) << boxes.errors().join(u'|').toStdString();
    EXPECT_TRUE(form.db->IsConnected());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("База данных ОУ <Сорвель>. Версия 5.2.12"));
    EXPECT_EQ(form.pctbls->count(), 5);
    EXPECT_TRUE(form.pctbls->widget(0)->isEnabled());
    EXPECT_FALSE(QFile::exists(tmp + QStringLiteral("/old")));
    EXPECT_TRUE(boxes.shown().isEmpty());

    form.ADisconnectedExecute();
    form.ADisconnectedExecute(); // twice: nothing more to free
    EXPECT_FALSE(form.IsConnected());
    EXPECT_FALSE(form.db->IsConnected());
    EXPECT_FALSE(form.pctbls->widget(0)->isEnabled());

    form.AConnected->trigger();
    EXPECT_EQ(prompt.calls, 2);
    EXPECT_TRUE(form.IsConnected());
}

// Each successful connect writes one row of the connection log, as the login itself (not the
// owner of the database) and under the program's name.
TEST_F(MainWindow, EachConnectionIsLoggedWithTheLoginAndStavrel)
{
    const auto rows = [] {
        QSqlQuery q(db());
        q.exec(QStringLiteral("select count(*) from logconnections where fkdbuser='%1' and exefile='stavrel'"
                              " and dateconnection > now() - interval '1 hour'")
                   .arg(login()));
        return q.next() ? q.value(0).toInt() : -1;
    };
    const int before = rows();
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    EXPECT_EQ(rows(), before + 1);
    form.AConnected->trigger();
    EXPECT_EQ(rows(), before + 2);
    EXPECT_TRUE(boxes.shown().isEmpty());

    // A cancelled login writes nothing.
    prompt.accept = false;
    form.AConnected->trigger();
    EXPECT_FALSE(form.IsConnected());
    EXPECT_EQ(rows(), before + 2);
}

TEST_F(MainWindow, ACancelledLoginLeavesItOpenButNotConnected)
{
    prompt.accept = false;
    Tfmain form;
    EXPECT_FALSE(form.IsConnected());
    EXPECT_FALSE(form.pctbls->widget(0)->isEnabled());
    EXPECT_TRUE(boxes.shown().isEmpty());
    EXPECT_TRUE(form.AConnected->isEnabled());
    // The data commands wait for a connection; the service commands do not.
    for (QAction *a : {form.AReload, form.AReloadWr, form.AVRegions, form.AVSpc, form.AVSql, form.AVStat, form.AReadme})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    for (QAction *a : {form.ADisconnected, form.AClose, form.ARestartConnect, form.ini1, form.ALicence, form.ASendEmail})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_EQ(form.frvuei, nullptr);

    prompt.accept = true;
    form.AConnected->trigger();
    EXPECT_TRUE(form.IsConnected());
    EXPECT_TRUE(form.AReload->isEnabled());
    EXPECT_TRUE(form.AVSql->isEnabled());

    // Connecting again and cancelling: the old connection is gone, and its commands with it.
    prompt.accept = false;
    form.AConnected->trigger();
    EXPECT_FALSE(form.IsConnected());
    EXPECT_FALSE(form.AReload->isEnabled());
    EXPECT_EQ(form.frvwr, nullptr);
}

// The list frames are made while the login dialog waits for the user; the model of the
// connection then puts those on its pages. A cancelled login keeps them for the next one, and
// the window takes them along when it goes.
TEST_F(MainWindow, ItsListFramesAreMadeWhileTheLoginDialogWaits)
{
    const auto unplaced = [] {
        QList<Tfrvtbl *> frames;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *frame = qobject_cast<Tfrvtbl *>(w))
                frames << frame;
        return frames;
    };
    QList<Tfrvtbl *> madeWhileAsked;
    prompt.whileAsked = [&] {
        QCoreApplication::processEvents();
        madeWhileAsked = unplaced();
    };
    {
        prompt.accept = false;
        Tfmain form;
        ASSERT_FALSE(form.IsConnected());
        EXPECT_EQ(madeWhileAsked.size(), 5);

        prompt.accept = true;
        const QList<Tfrvtbl *> kept = madeWhileAsked;
        form.AConnected->trigger();
        ASSERT_TRUE(form.IsConnected()) << boxes.errors().join(u'|').toStdString();
        EXPECT_EQ(madeWhileAsked, kept) << "the frames kept from the cancelled login are used, none made again";
        EXPECT_TRUE(unplaced().isEmpty());
        const QList<Tfrvtbl *> placed{form.frvwr, form.frvuei, form.frvcrs, form.frvatt, form.frvaw};
        for (Tfrvtbl *frame : placed) {
            EXPECT_TRUE(kept.contains(frame)) << frame->objectName().toStdString();
            EXPECT_FALSE(frame->isWindow());
            EXPECT_TRUE(frame->parentWidget()->layout()->indexOf(frame) >= 0);
        }
        form.show();
        QCoreApplication::processEvents();
        auto *shown = form.pctbls->currentWidget()->findChild<Tfrvtbl *>();
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString();
        EXPECT_NE(form.frvwr->Table(), nullptr) << "bound";

        // Disconnected, asked again and cancelled: new frames wait for the next login.
        prompt.accept = false;
        form.AConnected->trigger();
        EXPECT_EQ(unplaced().size(), 5);
    }
    EXPECT_TRUE(unplaced().isEmpty()) << "the window took its waiting frames along";

    // Answered before any event ran: the frames are made by the model, and none afterwards.
    prompt.accept = true;
    prompt.whileAsked = nullptr;
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    QCoreApplication::processEvents();
    EXPECT_TRUE(unplaced().isEmpty());
    EXPECT_NE(form.frvwr, nullptr);
}

TEST_F(MainWindow, AWrongPasswordShowsTheDriverMessageOnce)
{
    prompt.password = QStringLiteral("not the password");
    Tfmain form;
    EXPECT_FALSE(form.IsConnected());
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_FALSE(boxes.errors()[0].contains(QStringLiteral("not the password")));
}

TEST_F(MainWindow, WithNothingStoredItTakesAGoodShareOfTheScreen)
{
    IniFile(settingsPath).eraseSection(QStringLiteral("fmain"));
    Tfmain form;
    const QRect room = form.screen()->availableGeometry();
    EXPECT_EQ(form.size(), QSize(room.width() * 85 / 100, room.height() * 85 / 100));
    EXPECT_TRUE(room.contains(form.geometry())) << form.geometry().x() << ',' << form.geometry().y();
}

TEST_F(MainWindow, KeepsItsPlacementInSectionFmain)
{
    {
        Tfmain form;
        form.setGeometry(40, 50, 640, 480);
        form.close();
    }
    IniFile s(settingsPath);
    EXPECT_EQ(s.readInteger(QStringLiteral("fmain"), QStringLiteral("width"), -1), 640);
    EXPECT_EQ(s.readInteger(QStringLiteral("fmain"), QStringLiteral("height"), -1), 480);
    Tfmain again;
    EXPECT_EQ(again.width(), 640);
    EXPECT_EQ(again.height(), 480);
}

} // namespace
