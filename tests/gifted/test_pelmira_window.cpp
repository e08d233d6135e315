// The gifted-pupils main window on a suite database, offscreen: its four pages per login, the
// year filter as the user applies it, the winners page and the connection commands.

#include "DateWindows.h"
#include "GiftedFixture.h"
#include "Uccnss.h"
#include "Ucsl.h"
#include "Ucvsls.h"
#include "PelmiraFixture.h"
#include "Uacademicyear.h"
#include "Ufrvtbl.h"
#include "Upelmira.h"
#include "Utvsql.h"
#include "DataSet.h"
#include "EnterKeys.h"
#include "Ueimail.h"

#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace {

using pelmira::Tfmain;

class PelmiraWindow : public pelmiratest::PelmiraTest {
protected:
    // The suite's events are of the academic year 2012-2013: the programs' today is in it.
    const TFixedToday today{QDate(2012, 10, 1)};

    // Login "a" works with district 9001 (school 9001), "b" with district 9002 (school 9101).
    static void SetUpTestSuite()
    {
        SetUpSuite(gifted::kRows, QStringLiteral("pelm"), {{QStringLiteral("a"), {9001}}, {QStringLiteral("b"), {9002}}});
    }

    // One column of every row of a page's list.
    static QStringList column(Tfrvtbl *frame, const char *name)
    {
        QStringList values;
        DataSet *data = frame->qtbl;
        data->first();
        for (int i = 0; i < data->rowCount(); ++i) {
            values << data->fieldText(QString::fromUtf8(name));
            data->next();
        }
        values.sort();
        return values;
    }

    static void pressEnter(QLineEdit *edit) { QTest::keyClick(edit, Qt::Key_Return); }

    // How many events fall between the two dates, both included.
    static qsizetype events(const char *from, const char *to)
    {
        QSqlQuery q(db());
        q.exec(QStringLiteral("select count(*) from od_concurses where date between '%1' and '%2'")
                   .arg(QLatin1String(from), QLatin1String(to)));
        q.next();
        return q.value(0).toInt();
    }

    static int logRows()
    {
        QSqlQuery q(db());
        q.exec(QStringLiteral("select count(*) from logconnections where exefile = 'pelmira'"));
        q.next();
        return q.value(0).toInt();
    }
};

// Where the gifted-pupils program has date fields, found from the widget trees: the event's and
// the pupils' editors (their lists are the window's pages), each walked by a half-typed test
// (GiftedHosts.ADateTypedHalfWayIsStoredWholeOrNotAtAll); the window itself has none. The menus'
// commands are listed, so that a command added later, and the window it opens, is looked at.
TEST_F(PelmiraWindow, EveryWindowWithDatesIsOneTheHalfTypedTestsWalk)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << boxes.errors().join(u'|').toStdString();
    EXPECT_EQ(datewindows::Fields(&form), QStringList{});
    // None opens a window with a date.
    const QStringList commands = {
        U("Файл/Подключиться к базе"), U("Файл/Отключиться от базы"), U("Файл/Выход"),
        U("Сервис/Перезагрузка соединения"), U("Сервис/Очистить ini-файл"), U("Помощь/О программе"),
        U("Помощь/ReadMe"), U("Помощь/История изменений"),
    };
    EXPECT_EQ(datewindows::MenuCommands(form), commands) << datewindows::MenuCommands(form).join(u'\n').toStdString();
    using datewindows::Editor;
    const QMap<QString, QStringList> fields =
        datewindows::EditorFields(form.db, {Editor<Tcnss>(), Editor<Tsl>(), Editor<Tvsls>()});
    QStringList shown;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        shown << it.key() + U(": ") + it.value().join(u',');
    EXPECT_EQ(shown, (QStringList{U("od_concurses: dtmp"), U("od_students: dtb"), U("vod_students: dtb")}))
        << shown.join(u'\n').toStdString();
}

TEST_F(PelmiraWindow, ConnectsWhileItIsMadeAndShowsItsFourPages)
{
    const int logged = logRows();
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << boxes.errors().join(u'|').toStdString();
    EXPECT_EQ(form.windowTitle(), U("База данных ОУ <Велисса>. Версия 5.2.12"));
    const auto *filter = form.findChild<QGroupBox *>(U("gbxfiltr"));
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->title(), U("Фильтрация"));
    EXPECT_TRUE(filter->isAncestorOf(form.edtfya));
    ASSERT_EQ(form.pctbls->count(), 4);
    EXPECT_EQ(QStringList({form.pctbls->tabText(0), form.pctbls->tabText(1), form.pctbls->tabText(2),
                           form.pctbls->tabText(3)}),
              QStringList({U("ОУ имеющие записи"), U("Победители и призеры"), U("Мероприятия"), U("ОУ пользователя")}));
    EXPECT_EQ(form.pctbls->currentWidget(), form.tshuei);
    EXPECT_EQ(form.env->SettingsFile(), settingsPath);
    EXPECT_EQ(logRows(), logged + 1);
    // First start: the default range, applied.
    EXPECT_EQ(form.edtfya->text(), U("2012-2013"));
    EXPECT_EQ(column(form.frvmp, "id"), QStringList({U("901"), U("902"), U("903"), U("904")}));
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'|').toStdString();
}

TEST_F(PelmiraWindow, EachLoginSeesItsOwnInstitutions)
{
    {
        Tfmain form;
        ASSERT_TRUE(form.IsConnected());
        EXPECT_EQ(column(form.frvuei, "nameedinst"), QStringList({U("Школа А")}));
    }
    as("b");
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    EXPECT_EQ(column(form.frvuei, "nameedinst"), QStringList({U("Школа Б")}));
}

TEST_F(PelmiraWindow, InstitutionsWithRecordsAreListedOnce)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    // School 9101 has three participations in the year: one row.
    EXPECT_EQ(column(form.frvei, "id"), QStringList({U("9001"), U("9101")}));
}

TEST_F(PelmiraWindow, TheYearFilterAppliesOnEnterAndTheButtonOnly)
{
    testdb::exec(dbName, QStringLiteral("insert into od_concurses (id, name, level, type, date, predmet) values "
                                        "(911, 'Старое', 901, 901, '2010-05-05', 901), "
                                        "(912, 'Край', 901, 901, '2013-08-31', 901), "
                                        "(913, 'Новое', 901, 901, '2013-09-01', 901)"));
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    EXPECT_EQ(column(form.frvmp, "id"), QStringList({U("901"), U("902"), U("903"), U("904"), U("912")}));
    // Events without participations are listed whatever their date; the participations of
    // the range only.
    // Their rows carry the event's columns only, no participants' key.
    const QStringList winners = column(form.frvsl, "idmng");
    const QStringList events = column(form.frvsl, "nmmp");
    EXPECT_TRUE(events.contains(U("Старое")) && events.contains(U("Край")) && events.contains(U("Новое")))
        << events.join(u',').toStdString();
    EXPECT_FALSE(winners.contains(U("911")) || winners.contains(U("912")) || winners.contains(U("913")))
        << winners.join(u',').toStdString();

    // Stepping changes the box only.
    form.udfwryearChangingEx(true);
    EXPECT_EQ(form.edtfya->text(), U("2013-2014"));
    EXPECT_EQ(column(form.frvmp, "id").size(), 5);
    pressEnter(form.edtfya);
    EXPECT_EQ(column(form.frvmp, "id"), QStringList({U("913")}));
    EXPECT_EQ(column(form.frvsl, "idmng").size(), winners.size() - 4) << "the four participations of 2012-2013 go";
    EXPECT_TRUE(column(form.frvei, "id").isEmpty());

    // A text without a range keeps the range last applied.
    form.edtfya->setText(U("2014"));
    form.AReloadfya->trigger();
    EXPECT_EQ(column(form.frvmp, "id"), QStringList({U("913")}));

    // An empty box shows every year.
    form.edtfya->clear();
    form.AReloadfya->trigger();
    EXPECT_EQ(column(form.frvmp, "id").size(), 7);
    EXPECT_EQ(column(form.frvsl, "idmng").size(), 9);
}

// A range whose years no date holds is told once per Enter, in Russian, before any list reads;
// a text that is no range is not told. Either way the lists keep the range last applied.
TEST_F(PelmiraWindow, ABadRangeIsToldOnceAndTheListsKeepTheirRange)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    form.edtfya->setText(U("2012-2013"));
    pressEnter(form.edtfya);
    const QStringList shown = column(form.frvmp, "id");
    const struct {
        const char *typed;
        bool told;
    } cases[] = {{"99999999999-99999999999", true}, {"0-0", true}, {"2012-год", true},
                 {"2012-", false}, {" -2013", false}, {"2014", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        boxes.clear();
        form.edtfya->setText(U(c.typed));
        pressEnter(form.edtfya);
        if (c.told) {
            ASSERT_EQ(boxes.errors().size(), 1) << boxes.errors().join(u'|').toStdString();
            EXPECT_TRUE(boxes.errors()[0].startsWith(U("Неверный диапазон учебных лет «%1»").arg(U(c.typed))))
                << boxes.errors()[0].toStdString();
        } else {
            EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.errors().join(u'|').toStdString();
        }
        EXPECT_EQ(column(form.frvmp, "id"), shown);
    }
    // A last year before the first: no event lies in it.
    form.edtfya->setText(U("2013-2012"));
    pressEnter(form.edtfya);
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.errors().join(u'|').toStdString();
    EXPECT_TRUE(column(form.frvmp, "id").isEmpty());
}

// A box closed with Enter or Esc is not shown again by the release of that key, which lands in
// the field that opened it; no field or list of the window acts on such a release, and every
// field that acts on Enter acts on a whole one.
TEST_F(PelmiraWindow, ABoxClosedWithAKeyIsNotShownAgainByIt)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    form.edtfya->setText(U("2012-г"));
    pressEnter(form.edtfya);
    EXPECT_EQ(boxes.errors().size(), 1) << boxes.errors().join(u'|').toStdString();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
        enterkeys::ReleaseAfterBox(form.edtfya, key);
    EXPECT_EQ(boxes.errors().size(), 1) << boxes.errors().join(u'|').toStdString();

    form.edtfya->setText(U("2012-2013"));
    boxes.clear();
    const enterkeys::Result keys = enterkeys::Check(&form);
    EXPECT_EQ(keys.acting, (QStringList{U("edtfya"), U("frvei.edtNameFilt"), U("frvmp.edtNameFilt"),
                                        U("frvsl.edtNameFilt"), U("frvuei.edtNameFilt")}));
    EXPECT_TRUE(keys.rerun.isEmpty()) << keys.rerun.join(u'\n').toStdString();
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.errors().join(u'|').toStdString();
}

// Asked through the environment (scripts/screenshot.sh), the window tells where the centres of
// its page tabs are in its own coordinates, again once what lies above them has moved them.
TEST_F(PelmiraWindow, AskedThroughTheEnvironmentTheWindowTellsWhereItsTabsAre)
{
    qputenv(Tfmain::kTellTabsVariable, "1");
    testing::internal::CaptureStdout();
    QString expected;
    {
        Tfmain form;
        form.resize(1000, 700);
        form.show();
        QCoreApplication::processEvents();
        // The filter box grows: the tabs go down with it.
        form.findChild<QGroupBox *>(U("gbxfiltr"))->setMinimumHeight(150);
        QCoreApplication::processEvents();
        const QTabBar *bar = form.pctbls->tabBar();
        expected = U("tabs:");
        for (int i = 0; i < bar->count(); ++i) {
            const QPoint centre = bar->mapTo(&form, bar->tabRect(i).center());
            expected += U(" %1,%2").arg(centre.x()).arg(centre.y());
        }
    }
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    qunsetenv(Tfmain::kTellTabsVariable);
    QStringList told;
    for (const QString &line : out.split(u'\n'))
        if (line.startsWith(U("tabs:")))
            told << line;
    ASSERT_FALSE(told.isEmpty()) << out.toStdString();
    EXPECT_EQ(told.last(), expected);
    EXPECT_EQ(expected.count(u','), 4);
}

TEST_F(PelmiraWindow, TheRangeTypedIsKeptForTheNextStart)
{
    {
        Tfmain form;
        ASSERT_TRUE(form.IsConnected());
        form.edtfya->setText(U("2010-2011"));
    }
    EXPECT_EQ(IniFile(settingsPath).readString(U("main"), U("yaf")), U("2010-2011"));
    Tfmain form;
    EXPECT_EQ(form.edtfya->text(), U("2010-2011"));
    EXPECT_TRUE(column(form.frvmp, "id").isEmpty());
}

TEST_F(PelmiraWindow, AFirstStartShowsTheCurrentYearAndAClearedRangeIsKept)
{
    const struct {
        QDate today;
        const char *years;
        const char *from, *to;
    } cases[] = {
        {QDate(2013, 8, 31), "2012-2013", "2012-09-01", "2013-08-31"},
        {QDate(2013, 9, 1), "2013-2014", "2013-09-01", "2014-08-31"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.years);
        const TFixedToday day(c.today);
        IniFile(settingsPath).deleteKey(U("main"), U("yaf"));
        Tfmain form;
        ASSERT_TRUE(form.IsConnected());
        EXPECT_EQ(form.edtfya->text(), U(c.years));
        EXPECT_EQ(column(form.frvmp, "id").size(), events(c.from, c.to));
    }
    // Cleared by the user, the range stays cleared: every year is shown at the next start.
    {
        Tfmain form;
        form.edtfya->clear();
    }
    Tfmain form;
    EXPECT_EQ(form.edtfya->text(), QString());
    EXPECT_EQ(column(form.frvmp, "id").size(), events("1900-01-01", "2100-01-01"));
}

TEST_F(PelmiraWindow, ARunThatNeverConnectsKeepsTheStoredRange)
{
    IniFile(settingsPath).writeString(U("main"), U("yaf"), U("2010-2011"));
    const struct {
        const char *what;
        bool accept;
        QString password;
    } cases[] = {
        {"login cancelled", false, pelmiratest::kTyped},
        {"login refused", true, U("not the password")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        prompt.accept = c.accept;
        prompt.password = c.password;
        {
            Tfmain form;
            ASSERT_FALSE(form.IsConnected());
        }
        EXPECT_EQ(IniFile(settingsPath).readString(U("main"), U("yaf"), U("<none>")), U("2010-2011"));
    }
    as("a");
    prompt.accept = true;
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    EXPECT_EQ(form.edtfya->text(), U("2010-2011"));
}

TEST_F(PelmiraWindow, TypingInTheYearBoxGivesWhatWasTyped)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    form.show();
    for (const char *typed : {"2022-2023", "2007-2011", "2012"}) {
        SCOPED_TRACE(typed);
        form.edtfya->setFocus();
        form.edtfya->selectAll();
        QTest::keyClicks(form.edtfya, QString::fromLatin1(typed));
        EXPECT_EQ(form.edtfya->text(), QString::fromLatin1(typed));
    }
    // A range of several years is a filter like any other.
    form.edtfya->selectAll();
    QTest::keyClicks(form.edtfya, U("2007-2013"));
    QTest::keyClick(form.edtfya, Qt::Key_Return);
    EXPECT_EQ(column(form.frvmp, "id").size(), events("2007-09-01", "2013-08-31"));
}

// An event that has participants is not deleted from its list: one box says so in Russian,
// without the server's words, and the list's own text about references does not follow it.
TEST_F(PelmiraWindow, AnEventWithParticipantsIsNotDeletedAndOneBoxSaysWhy)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    ASSERT_TRUE(form.frvmp->qtbl->locate(U("id"), U("901")));
    boxes.answer({true});
    form.frvmp->ADeleteExecute();
    EXPECT_EQ(boxes.questions(), QStringList{Tfrvtbl::kAskDeleteOne});
    EXPECT_EQ(boxes.errors(), QStringList{TdmbADO::kRowReferenced.arg(U("У мероприятия есть участники."))});
    QSqlQuery kept(db());
    ASSERT_TRUE(kept.exec(U("select count(*) from od_concurses where id=901")) && kept.next());
    EXPECT_EQ(kept.value(0).toInt(), 1);
}

TEST_F(PelmiraWindow, TheWinnersPageOpensTheParticipantsAndWithholdsDelete)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    QStringList opened;
    form.openParticipants = [&](DataSet *data, const QString &key) { opened << key + u'=' + data->fieldText(key); };
    form.frvsl->qtbl->first();
    const QString event = form.frvsl->qtbl->fieldText(QStringLiteral("idmng"));
    form.frvsl->AEditRec->trigger();
    form.frvsl->AAddRec->trigger();
    EXPECT_EQ(opened, QStringList({U("idmng=") + event, U("idmng=") + event}));
    EXPECT_FALSE(form.frvsl->ADelete->isEnabled());
    EXPECT_FALSE(form.frvsl->ADeleteAll->isEnabled());
    const int pupils = column(form.frvsl, "id").size();
    form.frvsl->ADelete->trigger();
    form.frvsl->AReload->trigger();
    EXPECT_EQ(column(form.frvsl, "id").size(), pupils);
}

TEST_F(PelmiraWindow, TheRecordsPageMailsAndOpensEachInstitutionOnce)
{
    testdb::exec(dbName, QStringLiteral("update edinstitutes set email = 'a@school.ru', urlei = 'http://a.ru' where id = 9001;"
                                        "update edinstitutes set email = 'none', urlei = 'http://b.ru' where id = 9101"));
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    QStringList sites, mailed;
    form.openSites = [&](const QString &s) { sites << s; };
    form.composeLetter = [](TInstitutionLetter &) { return true; };
    form.sendMailing = [&](const QStringList &to, const TInstitutionLetter &) { mailed << to; };
    form.AOpenUrls->trigger();
    form.ASendEmails->trigger();
    sites.sort();
    // School 9101 has three participations in the year: its site opens once; "none" is no address.
    EXPECT_EQ(sites, QStringList({U("http://a.ru"), U("http://b.ru")}));
    EXPECT_EQ(mailed, QStringList({U("a@school.ru")}));
}

TEST_F(PelmiraWindow, ConnectingWhileConnectedDisconnectsFirstAndCancelLeavesItEmpty)
{
    const int logged = logRows();
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    Tfrvtbl *first = form.frvmp;
    form.AConnected->trigger();
    ASSERT_TRUE(form.IsConnected());
    EXPECT_EQ(form.tshmp->findChildren<Tfrvtbl *>().size(), 1);
    EXPECT_NE(form.frvmp, nullptr);
    (void)first;
    EXPECT_EQ(logRows(), logged + 2);

    form.ADisconnected->trigger();
    form.ADisconnected->trigger();
    EXPECT_FALSE(form.IsConnected());
    EXPECT_EQ(form.frvmp, nullptr);
    EXPECT_FALSE(form.AReloadfya->isEnabled());
    prompt.accept = false;
    form.AConnected->trigger();
    EXPECT_FALSE(form.IsConnected());
    pressEnter(form.edtfya); // inert without lists
    form.AEdtodmng->trigger();
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'|').toStdString();
}

} // namespace
