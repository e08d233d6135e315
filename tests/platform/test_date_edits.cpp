// The date and time fields read what a person typed, whole: every form people write, typed every
// way into the field (after a click on any part, a double click, Tab, Home, End, Ctrl+A, over a
// selection, pasted), over a stored value or an empty field. A text that is no value stays,
// marked, told once, and is never read as a value.

#include "DateEdits.h"
#include "DialogsRecorder.h"
#include "QtPrinters.h"
#include "HalfTypedDates.h"
#include "TypedDates.h"

#include <QCalendarWidget>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using typeddates::Entry;

// A window with a text box before the fields, as the windows of the programs have.
struct Window {
    QWidget window;
    QLineEdit *before = new QLineEdit(&window);
    TDateEdit *date = new TDateEdit(&window);
    TDateEdit *time = new TDateEdit(&window, TDateEdit::Kind::Time);
    QList<QDate> dates; // as dateEdited told them
    Window()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(date);
        layout->addWidget(time);
        date->setObjectName(QStringLiteral("date"));
        time->setObjectName(QStringLiteral("time"));
        date->setMinimumDate(QDate(1800, 1, 1));
        QObject::connect(date, &TDateEdit::dateEdited, &window, [this](const QDate &d) { dates << d; });
        window.resize(300, 120);
        window.show();
    }
};

const QDate kToday(2026, 12, 17);

TEST(DateEdits, EveryFormPeopleWriteReadsAsTheDateMeant)
{
    struct Case {
        const char *typed;
        QDate meant;
    };
    const Case cases[] = {
        {"16.04.1986", {1986, 4, 16}},  {"16-04-1986", {1986, 4, 16}}, {"16/04/1986", {1986, 4, 16}},
        {"16 04 1986", {1986, 4, 16}},  {"1/3/1985", {1985, 3, 1}},    {"1.3.1985", {1985, 3, 1}},
        {"02-03-1981", {1981, 3, 2}},   {"16.04.86", {1986, 4, 16}},   {"19.05.25", {2025, 5, 19}},
        {"16041986", {1986, 4, 16}},    {"160486", {1986, 4, 16}},     {" 5 - 6 - 2001 ", {2001, 6, 5}},
        {"29.02.2024", {2024, 2, 29}},  {"31.12.99", {1999, 12, 31}},
        // The century of a two-digit year: up to ten years ahead of today, else the last century.
        {"1.1.36", {2036, 1, 1}},       {"1.1.37", {1937, 1, 1}},      {"1.1.00", {2000, 1, 1}},
        {"1.1.26", {2026, 1, 1}},
        // No date: a day or month that does not exist, letters, parts missing or too long.
        {"31.02.2020", {}}, {"16.13.1986", {}}, {"29.02.2023", {}}, {"abc", {}}, {"16.04", {}},
        {"16.04.198", {}},  {"1604198", {}},    {"16..04.1986", {}}, {"16.04.1986x", {}}, {"0.1.2000", {}},
        {"16.04.1986 11:30", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(ReadTypedDate(QString::fromUtf8(c.typed), kToday), c.meant);
    }
    // After a date, a time given to the one who asks for it.
    QString rest;
    EXPECT_EQ(ReadTypedDate(QStringLiteral("21-04-2027 11:30"), kToday, &rest), QDate(2027, 4, 21));
    EXPECT_EQ(rest, QStringLiteral("11:30"));
}

TEST(DateEdits, EveryFormPeopleWriteReadsAsTheTimeMeant)
{
    struct Case {
        const char *typed;
        QTime meant;
    };
    const Case cases[] = {
        {"11:30", {11, 30}},      {"11:30:15", {11, 30, 15}}, {"9:05", {9, 5}},   {"9.05", {9, 5}},
        {"11 30", {11, 30}},      {"1130", {11, 30}},         {"113015", {11, 30, 15}},
        {"7", {7, 0}},            {"11", {11, 0}},            {"09", {9, 0}},
        {"23:59:59", {23, 59, 59}}, {"00:00", {0, 0}},          {"24", {}},
        {"24:00", {}},            {"11:60", {}},              {"25:70", {}},      {"113", {}},
        {"ab", {}},               {"11:30:15:1", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(ReadTypedTime(QString::fromUtf8(c.typed)), c.meant);
    }
}

// The whole table on the field itself: every way in × every form, over a date and over an
// empty field. The value typed is the value taken, and told once by dateEdited when the field is
// left: nothing while it is typed.
TEST(DateEdits, AWholeDateTypedAnyWayIntoTheFieldIsTheDateTaken)
{
    for (const bool overEmpty : {false, true})
        for (const Entry &how : typeddates::Entries())
            for (int form = 0; form < 8; ++form) {
                const QDate meant = typeddates::NthDate(form + 3);
                const QString typed = meant.toString(typeddates::DateForm(form));
                SCOPED_TRACE(typed.toStdString() + ", " + typeddates::EntryName(how) + (overEmpty ? ", over none" : ""));
                Window w;
                w.date->setDate(overEmpty ? QDate() : QDate(1979, 3, 2));
                w.dates.clear();
                typeddates::Type(w.date, how, typed);
                EXPECT_EQ(w.date->date(), meant) << w.date->text().toStdString();
                EXPECT_TRUE(w.dates.isEmpty());
                typeddates::Leave(w.date);
                EXPECT_EQ(w.dates, QList<QDate>{meant});
                EXPECT_EQ(w.date->text(), meant.toString(QStringLiteral("dd.MM.yyyy")));
            }
}

TEST(DateEdits, AWholeTimeTypedAnyWayIntoTheFieldIsTheTimeTaken)
{
    for (const Entry &how : typeddates::Entries())
        for (int form = 0; form < 6; ++form) {
            const QString pattern = typeddates::TimeForm(form);
            const QTime meant = typeddates::NthTime(form + 2, pattern);
            const QString typed = meant.toString(pattern);
            SCOPED_TRACE(typed.toStdString() + ", " + typeddates::EntryName(how));
            Window w;
            w.time->setTime(QTime(0, 0));
            typeddates::Type(w.time, how, typed);
            EXPECT_EQ(w.time->time(), meant) << w.time->text().toStdString();
            typeddates::Leave(w.time);
            EXPECT_EQ(w.time->text(), meant.toString(QStringLiteral("hh:mm:ss")));
        }
}

// A few keys into one part still edit that part: a whole value is needed only to replace.
TEST(DateEdits, APartTypedOverItsSelectionChangesThatPart)
{
    Window w;
    w.date->setDate(QDate(1979, 3, 2));
    typeddates::Focus(w.date, {Entry::Click, 2, false});
    QTest::keyClick(w.date, Qt::Key_Home);
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(w.date, Qt::Key_Right);
    QTest::keyClick(w.date, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClicks(w.date, QStringLiteral("1981"));
    EXPECT_EQ(w.date->date(), QDate(1981, 3, 2)) << w.date->text().toStdString();
    QTest::keyClick(w.date, Qt::Key_Home);
    QTest::keyClick(w.date, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(w.date, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClicks(w.date, QStringLiteral("16"));
    EXPECT_EQ(w.date->date(), QDate(1981, 3, 16)) << w.date->text().toStdString();
    // A typo taken back with Backspace inside a whole date typed over the old one.
    typeddates::Focus(w.date, {Entry::Click, 0, true});
    QTest::keyClick(w.date, Qt::Key_Home);
    QTest::keyClicks(w.date, QStringLiteral("16.05"));
    QTest::keyClick(w.date, Qt::Key_Backspace);
    QTest::keyClicks(w.date, QStringLiteral("4.1986"));
    EXPECT_EQ(w.date->date(), QDate(1986, 4, 16)) << w.date->text().toStdString();
}

TEST(DateEdits, ATextThatIsNoDateStaysMarkedIsToldOnceAndIsNeverTaken)
{
    for (const char *wrong : {"31.02.2020", "16.13.1986", "abc", "16.04.198"}) {
        SCOPED_TRACE(wrong);
        dialogs::Recorder boxes;
        Window w;
        w.date->setDate(QDate(1979, 3, 2));
        w.dates.clear();
        typeddates::Type(w.date, Entry::Clicked, QString::fromLatin1(wrong));
        EXPECT_EQ(w.date->text(), QString::fromLatin1(wrong));
        EXPECT_FALSE(w.date->date().isValid()); // not the date held before
        EXPECT_FALSE(w.date->IsReadable());
        EXPECT_TRUE(boxes.errors().isEmpty()); // not while it is typed
        typeddates::Leave(w.date);
        EXPECT_TRUE(w.date->IsMarked());
        EXPECT_EQ(w.date->text(), QString::fromLatin1(wrong));
        ASSERT_EQ(boxes.errors().size(), 1);
        EXPECT_TRUE(boxes.errors().first().contains(QString::fromLatin1(wrong))) << boxes.errors().first().toStdString();
        // Coming back and leaving again with the same text: told already.
        w.date->setFocus(Qt::MouseFocusReason);
        typeddates::Leave(w.date);
        EXPECT_EQ(boxes.errors().size(), 1);
        // A save asks: refused, told again (the user asked to save), the field focused.
        EXPECT_FALSE(TakeDates(&w.window));
        EXPECT_EQ(boxes.errors().size(), 2);
        EXPECT_TRUE(w.date->hasFocus());
        EXPECT_TRUE(w.dates.isEmpty());
        // Put right: no longer marked, the date told when the save takes it.
        typeddates::Type(w.date, {Entry::SelectAll, 0, true}, QStringLiteral("16.04.1986"));
        EXPECT_FALSE(w.date->IsMarked());
        EXPECT_TRUE(TakeDates(&w.window));
        EXPECT_EQ(w.dates, QList<QDate>{QDate(1986, 4, 16)});
        EXPECT_EQ(boxes.errors().size(), 2);
    }
}

// The value goes to the record when the editing ends, whole: nothing while it is typed, though
// 01.02.19 on the way to 01.02.1986 reads as a date. Enter ends it as leaving does; Enter on a
// text that is no date tells it once and goes no further.
TEST(DateEdits, TheValueIsToldOnlyWhenTheEditingEnds)
{
    dialogs::Recorder boxes;
    Window w;
    w.date->setDate(QDate(2026, 5, 5));
    int entered = 0;
    QObject::connect(w.date, &QLineEdit::returnPressed, &w.window, [&entered] { ++entered; });
    typeddates::Type(w.date, {Entry::SelectAll, 0, false}, QStringLiteral("01.02.198"));
    EXPECT_TRUE(w.dates.isEmpty());
    QTest::keyClick(w.date, Qt::Key_Return);
    EXPECT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(w.date->IsMarked());
    EXPECT_EQ(w.date->text(), QStringLiteral("01.02.198"));
    EXPECT_EQ(entered, 0);
    EXPECT_TRUE(w.dates.isEmpty());
    QTest::keyClick(w.date, Qt::Key_6);
    EXPECT_FALSE(w.date->IsMarked()); // the mark goes with the text that earned it
    EXPECT_TRUE(w.dates.isEmpty());
    QTest::keyClick(w.date, Qt::Key_Enter);
    EXPECT_EQ(w.dates, QList<QDate>{QDate(1986, 2, 1)});
    EXPECT_EQ(entered, 1);
    // Taken once: leaving after Enter, or a save, tells the record nothing new.
    typeddates::Leave(w.date);
    EXPECT_TRUE(TakeDates(&w.window));
    EXPECT_EQ(w.dates.size(), 1);
    EXPECT_EQ(boxes.errors().size(), 1);
    // A value shown by the program is the record's: not told back to it.
    w.date->setDate(QDate(2001, 1, 1));
    EXPECT_TRUE(TakeDates(&w.window));
    EXPECT_EQ(w.dates.size(), 1);
}

// The mark belongs to the text shown: a record shown in the field (its signals blocked, as
// filling editors does) takes it away, and the same wrong text typed again is told again.
TEST(DateEdits, TheMarkGoesWhenTheFieldShowsAValue)
{
    dialogs::Recorder boxes;
    Window w;
    typeddates::Type(w.date, Entry::Clicked, QStringLiteral("01.02.198"));
    typeddates::Leave(w.date);
    ASSERT_TRUE(w.date->IsMarked());
    {
        const QSignalBlocker quiet(w.date);
        w.date->setDate(QDate(2020, 10, 19));
    }
    EXPECT_FALSE(w.date->IsMarked());
    typeddates::Type(w.date, {Entry::SelectAll, 0, false}, QStringLiteral("01.02.198"));
    typeddates::Leave(w.date);
    EXPECT_EQ(boxes.errors().size(), 2);
    w.time->setTime(QTime(1, 2, 3));
    typeddates::Type(w.time, {Entry::SelectAll, 0, false}, QStringLiteral("11301"));
    typeddates::Leave(w.time);
    EXPECT_TRUE(w.time->IsMarked());
    w.time->setTime(QTime(4, 5, 6));
    EXPECT_FALSE(w.time->IsMarked());
}

// A list of records beside their editors: another record is chosen only once the editors'
// dates are taken, into the record they were typed for. A text that is no date keeps the list
// on its record, told once, whether the choice is a click or a key.
TEST(DateEdits, AnotherRecordIsChosenOnlyOnceTheDatesAreTaken)
{
    dialogs::Recorder boxes;
    Window w;
    auto *list = new QListWidget(&w.window);
    list->addItems({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")});
    w.window.layout()->addWidget(list);
    list->setCurrentRow(0);
    GuardRecordChoice(list, &w.window);
    QStringList told; // the dates and the rows, in the order they came
    QObject::connect(w.date, &TDateEdit::dateEdited, &w.window,
                     [&told](const QDate &d) { told << d.toString(QStringLiteral("dd.MM.yyyy")); });
    QObject::connect(list, &QListWidget::currentRowChanged, &w.window, [&told](int row) { told << QString::number(row); });
    const auto click = [list](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        QCoreApplication::processEvents();
    };
    w.date->setDate(QDate(2026, 5, 5));
    typeddates::Type(w.date, {Entry::SelectAll, 0, false}, QStringLiteral("01.02.198"));
    click(2);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(w.date->hasFocus());
    EXPECT_EQ(w.date->text(), QStringLiteral("01.02.198"));
    EXPECT_TRUE(told.isEmpty());
    // From the list itself, by a key.
    list->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    boxes.clear();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(boxes.errors().size(), 1);
    // Put right: the date goes to the record shown, then the list moves.
    typeddates::Type(w.date, {Entry::SelectAll, 0, true}, QStringLiteral("01.02.1986"));
    click(2);
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(told, (QStringList{QStringLiteral("01.02.1986"), QStringLiteral("2")}));
}

// Another page of a window is shown only once the dates of the page left are taken.
TEST(DateEdits, AnotherPageIsShownOnlyOnceTheDatesAreTaken)
{
    dialogs::Recorder boxes;
    QTabWidget tabs;
    auto *first = new QWidget;
    auto *date = new TDateEdit(first);
    date->setObjectName(QStringLiteral("date"));
    tabs.addTab(first, QStringLiteral("first"));
    tabs.addTab(new QLineEdit, QStringLiteral("second"));
    GuardPages(&tabs);
    tabs.show();
    QList<QDate> dates;
    QObject::connect(date, &TDateEdit::dateEdited, &tabs, [&dates](const QDate &d) { dates << d; });
    date->setDate(QDate(2026, 5, 5));
    typeddates::Type(date, {Entry::SelectAll, 0, false}, QStringLiteral("19.10.202"));
    QTest::mouseClick(tabs.tabBar(), Qt::LeftButton, {}, tabs.tabBar()->tabRect(1).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(tabs.currentIndex(), 0);
    EXPECT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(dates.isEmpty());
    typeddates::Type(date, {Entry::SelectAll, 0, true}, QStringLiteral("19.10.2020"));
    QTest::mouseClick(tabs.tabBar(), Qt::LeftButton, {}, tabs.tabBar()->tabRect(1).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(tabs.currentIndex(), 1);
    EXPECT_EQ(dates, QList<QDate>{QDate(2020, 10, 19)});
    EXPECT_EQ(boxes.errors().size(), 1);
}

// Half a date or a time typed any way into a field beside a list of records, then the field left
// by each way a user leaves it: the record holds what it held (told once) or the whole value.
TEST(DateEdits, AHalfTypedValueIsNeverStored)
{
    dialogs::Recorder boxes;
    Window w;
    auto *list = new QListWidget(&w.window);
    list->addItems({QStringLiteral("a"), QStringLiteral("b")});
    w.window.layout()->addWidget(list);
    list->setCurrentRow(0);
    GuardRecordChoice(list, &w.window);
    // Two records, each a date and a time, shown in the fields and written back when told.
    QStringList records[2] = {{QStringLiteral("05.05.2026"), QStringLiteral("08:00:00")},
                              {QStringLiteral("06.06.2016"), QStringLiteral("09:30:00")}};
    const auto show = [&] {
        const QStringList &r = records[list->currentRow()];
        w.date->setDate(QDate::fromString(r[0], QStringLiteral("dd.MM.yyyy")));
        w.time->setTime(QTime::fromString(r[1], QStringLiteral("hh:mm:ss")));
    };
    QObject::connect(list, &QListWidget::currentRowChanged, &w.window, show);
    QObject::connect(w.date, &TDateEdit::dateEdited, &w.window, [&](const QDate &d) {
        records[list->currentRow()][0] = d.toString(QStringLiteral("dd.MM.yyyy"));
    });
    QObject::connect(w.time, &TDateEdit::timeEdited, &w.window, [&](const QTime &t) {
        records[list->currentRow()][1] = t.toString(QStringLiteral("hh:mm:ss"));
    });
    halftyped::Road road;
    road.root = [&w] { return &w.window; };
    road.reset = [&](const QString &) {
        list->setCurrentRow(0);
        show();
    };
    road.stored = [&] { return records[0] + records[1]; };
    road.position = [&](TDateEdit *edit) { return 2 * list->currentRow() + (edit == w.time ? 1 : 0); };
    const auto otherRecord = [list](TDateEdit *) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    };
    road.leaves = {
        {QStringLiteral("Tab"), [](TDateEdit *e) { QTest::keyClick(e, Qt::Key_Tab); }},
        {QStringLiteral("a click elsewhere"), [](TDateEdit *e) { typeddates::Leave(e); }},
        {QStringLiteral("Enter"), [](TDateEdit *e) { QTest::keyClick(e, Qt::Key_Return); }},
        {QStringLiteral("another record"), otherRecord},
        {QStringLiteral("a save"), [&](TDateEdit *) { TakeDates(&w.window); }},
    };
    const halftyped::Result result = halftyped::Run(road, boxes, halftyped::Seed(), 100);
    EXPECT_EQ(result.fields, (QStringList{QStringLiteral("date"), QStringLiteral("time")}));
    EXPECT_TRUE(result.wrong.isEmpty()) << result.wrong.join(u'\n').toStdString();
}

// Leaving the field for the save button and saving: one message, not two.
TEST(DateEdits, LeavingTheFieldToSaveTellsOnce)
{
    dialogs::Recorder boxes;
    Window w;
    typeddates::Type(w.date, Entry::Clicked, QStringLiteral("16.13.1986"));
    w.before->setFocus(Qt::MouseFocusReason); // the click on the save button
    EXPECT_FALSE(TakeDates(&w.window));   // its action, before the events settle
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.errors().size(), 1);
}

TEST(DateEdits, AnEmptiedFieldIsTheEmptyDateWhereOneIsAllowed)
{
    dialogs::Recorder boxes;
    Window w;
    w.date->SetEmptyDate(QDate(1900, 1, 1));
    w.date->setDate(QDate(1979, 3, 2));
    typeddates::Focus(w.date, Entry::Tabbed);
    QTest::keyClick(w.date, Qt::Key_Delete);
    EXPECT_TRUE(w.date->text().isEmpty());
    EXPECT_EQ(w.date->date(), QDate(1900, 1, 1));
    typeddates::Leave(w.date);
    EXPECT_EQ(w.dates, QList<QDate>{QDate(1900, 1, 1)});
    w.date->setDate(QDate(1900, 1, 1));
    EXPECT_TRUE(w.date->text().isEmpty()); // the empty date shows empty
    typeddates::Leave(w.date);
    EXPECT_TRUE(boxes.errors().isEmpty());

    // Where the record has no empty date (a period's end), an emptied field is told.
    w.date->SetEmptyAllowed(false);
    w.date->setDate(QDate(2012, 12, 31));
    typeddates::Focus(w.date, Entry::Tabbed);
    QTest::keyClick(w.date, Qt::Key_Backspace);
    EXPECT_FALSE(w.date->IsReadable());
    typeddates::Leave(w.date);
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_EQ(boxes.errors().first(), QStringLiteral("Дата не указана. Введите дату в виде ДД.ММ.ГГГГ."));
}

TEST(DateEdits, ADateBeforeTheFieldsFirstIsNoDate)
{
    Window w;
    typeddates::Type(w.date, Entry::Tabbed, QStringLiteral("01.01.1700"));
    EXPECT_FALSE(w.date->date().isValid());
    EXPECT_TRUE(w.date->Problem().contains(QStringLiteral("01.01.1800"))) << w.date->Problem().toStdString();
}

TEST(DateEdits, ArrowsAndTheWheelStepThePartUnderTheCursor)
{
    Window w;
    w.date->setDate(QDate(1986, 4, 16));
    typeddates::Focus(w.date, Entry::Clicked);
    QTest::keyClick(w.date, Qt::Key_Up);
    EXPECT_EQ(w.date->date(), QDate(1986, 4, 17));
    EXPECT_TRUE(TakeDates(&w.window));
    EXPECT_EQ(w.dates, QList<QDate>{QDate(1986, 4, 17)});
    typeddates::Focus(w.date, {Entry::Click, 1, true});
    QTest::keyClick(w.date, Qt::Key_Down);
    EXPECT_EQ(w.date->date(), QDate(1986, 3, 17));
    typeddates::Focus(w.date, {Entry::Click, 2, true});
    QTest::keyClick(w.date, Qt::Key_Up);
    EXPECT_EQ(w.date->date(), QDate(1987, 3, 17));
    QWheelEvent wheel(QPointF(5, 5), w.date->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, -120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w.date, &wheel);
    EXPECT_EQ(w.date->date(), QDate(1986, 3, 17));
    // The time's minutes, after a click on them.
    w.time->setTime(QTime(11, 59));
    typeddates::Focus(w.time, {Entry::Click, 1, false});
    QTest::keyClick(w.time, Qt::Key_Up);
    EXPECT_EQ(w.time->time(), QTime(12, 0));
    // An empty field steps from today; a wrong text is not stepped.
    w.date->setDate(QDate());
    QTest::keyClick(w.date, Qt::Key_Up);
    EXPECT_EQ(w.date->date(), QDate::currentDate());
    typeddates::Type(w.date, {Entry::SelectAll, 0, true}, QStringLiteral("31.02.2020"));
    QTest::keyClick(w.date, Qt::Key_Up);
    EXPECT_EQ(w.date->text(), QStringLiteral("31.02.2020"));
}

TEST(DateEdits, TheCalendarGivesTheDatePicked)
{
    Window w;
    w.date->setDate(QDate(1986, 4, 16));
    bool edited = false;
    QObject::connect(w.date, &QLineEdit::textEdited, &w.window, [&edited] { edited = true; });
    typeddates::Focus(w.date, Entry::Clicked);
    QTest::keyClick(w.date, Qt::Key_F4);
    QCalendarWidget *calendar = w.date->Calendar();
    ASSERT_NE(calendar, nullptr);
    EXPECT_TRUE(calendar->isVisible());
    EXPECT_EQ(calendar->selectedDate(), QDate(1986, 4, 16));
    emit calendar->clicked(QDate(1986, 5, 9));
    EXPECT_FALSE(calendar->isVisible());
    EXPECT_EQ(w.date->date(), QDate(1986, 5, 9));
    EXPECT_EQ(w.dates.last(), QDate(1986, 5, 9));
    EXPECT_TRUE(edited); // a user's edit, as typing is
}

// A date field followed by its time: the whole deadline typed into the date.
TEST(DateEdits, ADateTypedWithATimeGivesTheTimeToItsPartner)
{
    Window w;
    w.date->SetTimePartner(w.time);
    w.date->setDate(QDate(2026, 2, 20));
    w.time->setTime(QTime(0, 0));
    QList<QTime> times;
    QObject::connect(w.time, &TDateEdit::timeEdited, &w.window, [&times](const QTime &t) { times << t; });
    typeddates::Type(w.date, {Entry::Click, 1, false}, QStringLiteral("21-04-2027 11:30"));
    EXPECT_EQ(w.date->date(), QDate(2027, 4, 21));
    EXPECT_EQ(w.time->time(), QTime(0, 0)); // not on the way (11:3 reads as 11:03)
    typeddates::Leave(w.date);
    EXPECT_EQ(w.date->text(), QStringLiteral("21.04.2027"));
    EXPECT_EQ(w.time->time(), QTime(11, 30));
    EXPECT_EQ(times, QList<QTime>{QTime(11, 30)});
    // Without a partner such a text is no date.
    Window alone;
    typeddates::Type(alone.date, Entry::Tabbed, QStringLiteral("21-04-2027 11:30"));
    EXPECT_FALSE(alone.date->date().isValid());
}

} // namespace
