// Dates typed into the date and time editors key by key, as people type them: with their
// separators or without, into an editor clicked into or tabbed into, over a stored date or the
// editors' "no date".

#include "DateEdits.h"
#include "QtPrinters.h"
#include "TypedDates.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using typeddates::Entry;

// A window with a text box before the editors, as the windows of the programs have.
struct Window {
    QWidget window;
    QLineEdit *before = new QLineEdit(&window);
    QDateEdit *date = new QDateEdit(&window);
    QTimeEdit *time = new QTimeEdit(&window);
    Window()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(date);
        layout->addWidget(time);
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        date->setMinimumDate(QDate(1800, 1, 1));
        date->setCalendarPopup(true);
        time->setDisplayFormat(QStringLiteral("hh:mm:ss"));
        TakeTypedDates(date);
        TakeTypedDates(time);
        window.resize(300, 120);
        window.show();
    }
};

TEST(DateEdits, ADateTypedWithOrWithoutItsSeparatorsIsTheDateTaken)
{
    struct Case {
        const char *typed;
        QDate taken;
    };
    const Case cases[] = {
        {"15.03.1985", QDate(1985, 3, 15)}, {"15031985", QDate(1985, 3, 15)}, {"5.3.1985", QDate(1985, 3, 5)},
        {"1.3.1985", QDate(1985, 3, 1)},    {"01.12.2001", QDate(2001, 12, 1)}, {"31.1.1999", QDate(1999, 1, 31)},
    };
    for (const QDate &start : {QDate(1980, 3, 2), QDate(1900, 1, 1)})
        for (const Entry &how : {Entry::Clicked, Entry::Tabbed})
            for (const Case &c : cases) {
                SCOPED_TRACE(std::string(c.typed) + ", " + typeddates::EntryName(how) + ", over "
                             + start.toString(Qt::ISODate).toStdString());
                Window w;
                w.date->setDate(start);
                const QString shown = typeddates::Type(w.date, how, QString::fromLatin1(c.typed));
                EXPECT_EQ(w.date->date(), c.taken) << shown.toStdString();
            }
}

TEST(DateEdits, AClickOnAPartReplacesThatPartOnly)
{
    Window w;
    w.date->setDate(QDate(1980, 3, 2));
    auto *line = w.date->findChild<QLineEdit *>();
    w.before->setFocus();
    // Past the text's end: the year.
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(line->width() - 4, line->height() / 2));
    QTest::keyClicks(w.date, QStringLiteral("1986"));
    EXPECT_EQ(w.date->date(), QDate(1986, 3, 2));
    // A drag that selected text keeps its selection.
    line->setSelection(0, 5);
    QTest::mouseRelease(line, Qt::LeftButton, {}, QPoint(4, line->height() / 2));
    EXPECT_EQ(line->selectedText().toStdString(), "02.03");
}

TEST(DateEdits, ATimeTypedWithItsSeparatorsIsTheTimeTaken)
{
    for (const Entry &how : {Entry::Clicked, Entry::Tabbed}) {
        SCOPED_TRACE(typeddates::EntryName(how));
        Window w;
        w.time->setTime(QTime(13, 14, 15));
        typeddates::Type(w.time, how, QStringLiteral("09:05:07"));
        EXPECT_EQ(w.time->time(), QTime(9, 5, 7));
    }
}

// A whole date or time typed with its separators is the value taken wherever the click landed,
// with the focus coming with the click or already in the editor; so are the dates of the faults
// seen (16.04.1986 and 18.06.1988 after a click on the month or the year).
TEST(DateEdits, AWholeValueTypedAfterAClickOnAnyPartIsTheValueTaken)
{
    struct Case {
        bool time;
        const char *typed;
        QDate date;
        QTime clock;
    };
    const Case cases[] = {
        {false, "16.04.1986", QDate(1986, 4, 16), {}},
        {false, "18.06.1988", QDate(1988, 6, 18), {}},
        {false, "5.3.1985", QDate(1985, 3, 5), {}},
        {true, "09:05:07", {}, QTime(9, 5, 7)},
        {true, "23:59:58", {}, QTime(23, 59, 58)},
    };
    for (const Case &c : cases) {
        Window w;
        QDateTimeEdit *edit = c.time ? static_cast<QDateTimeEdit *>(w.time) : w.date;
        for (const Entry &how : typeddates::Entries(edit)) {
            SCOPED_TRACE(std::string(c.typed) + ", " + typeddates::EntryName(how));
            w.date->setDate(QDate(1980, 2, 2));
            w.time->setTime(QTime(13, 14, 15));
            const QString shown = typeddates::Type(edit, how, QString::fromLatin1(c.typed));
            if (c.time)
                EXPECT_EQ(w.time->time(), c.clock) << shown.toStdString();
            else
                EXPECT_EQ(w.date->date(), c.date) << shown.toStdString();
        }
    }
}

// Digits typed for one part after a click on it, with or without the focus in the editor,
// replace that part; a click on the month then "04.1986" types the rest of the date from there.
// A whole value typed without its separators after a click on a later part is the value taken:
// it has more digits than that part and the parts after it hold.
TEST(DateEdits, DigitsTypedAfterAClickOnAPartReplaceThatPartAndAWholeValueIsTheValue)
{
    struct Case {
        bool time;
        int part;
        const char *typed;
        QDate date;
        QTime clock;
    };
    const Case cases[] = {
        {false, 0, "16", QDate(1980, 3, 16), {}},        {false, 1, "11", QDate(1980, 11, 2), {}},
        {false, 1, "4", QDate(1980, 4, 2), {}},          {false, 2, "1986", QDate(1986, 3, 2), {}},
        {false, 1, "04.1986", QDate(1986, 4, 2), {}},    {false, 0, "16.04", QDate(1980, 4, 16), {}},
        {false, 1, "041986", QDate(1986, 4, 2), {}},     {false, 1, "16041986", QDate(1986, 4, 16), {}},
        {false, 2, "16041986", QDate(1986, 4, 16), {}},  {false, 2, "18061988", QDate(1988, 6, 18), {}},
        {true, 1, "0507", {}, QTime(13, 5, 7)},          {true, 2, "07", {}, QTime(13, 14, 7)},
        {true, 1, "090507", {}, QTime(9, 5, 7)},         {true, 2, "235958", {}, QTime(23, 59, 58)},
    };
    for (const Case &c : cases)
        for (bool focused : {false, true}) {
            SCOPED_TRACE(std::string(c.typed) + (focused ? ", focused" : ", from outside") + ", part "
                         + std::to_string(c.part + 1));
            Window w;
            w.date->setDate(QDate(1980, 3, 2));
            w.time->setTime(QTime(13, 14, 15));
            QDateTimeEdit *edit = c.time ? static_cast<QDateTimeEdit *>(w.time) : w.date;
            const QString shown = typeddates::Type(edit, {Entry::Click, c.part, focused}, QString::fromLatin1(c.typed));
            if (c.time)
                EXPECT_EQ(w.time->time(), c.clock) << shown.toStdString();
            else
                EXPECT_EQ(w.date->date(), c.date) << shown.toStdString();
        }
}

// The editor's own keys still work: a separator typed inside a part moves on as before, and
// the arrows step the part.
TEST(DateEdits, TheEditorsOwnKeysStillWork)
{
    Window w;
    w.date->setDate(QDate(1980, 3, 2));
    typeddates::Enter(w.date, Entry::Tabbed);
    QTest::keyClick(w.date, Qt::Key_Up);
    EXPECT_EQ(w.date->date(), QDate(1980, 3, 3));
    QTest::keyClicks(w.date, QStringLiteral("1."));
    QTest::keyClick(w.date, Qt::Key_Up);
    EXPECT_EQ(w.date->date(), QDate(1980, 4, 1));
}

} // namespace
