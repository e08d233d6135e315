#pragma once
// Date and time fields that read what a person typed, whole. Qt's own date editor splits the
// text into parts and takes each key into the part under the cursor, so that a whole date typed
// after a click on a later part, after Home, with "-" or a two-digit year became another date.
// These fields are line edits: the text is free while it is typed and is read as a whole, in any
// of the forms people write:
//   a date: day, month and year with ".", "-", "/" or a blank between them, the day and month
//           with one or two digits, the year with four or two (ReadTypedDate has the century
//           rule); or eight digits ddMMyyyy, or six ddMMyy;
//   a time: hours, minutes and optionally seconds with ":", ".", "-" or a blank between them;
//           or the digits alone: h or hh (the hour), hhmm, hhmmss.
// A whole value typed over the value the field held (after a click on any part of it, Home,
// End, a double click) is the value taken, wherever it landed in the old text.
// The record is given the value only when editing ends (the field left, Enter, or TakeDates
// called by any action that reads the record), as the whole text then reads: never a text on
// its way (01.02.19 while 01.02.1986 is typed). A text that is no value stays in the field,
// marked, is told when the user leaves the field and is never read as a value: date() and
// time() give an invalid value for it, and every action that reads the record asks TakeDates
// first and stops on it.
// Up and Down (and the wheel) step the part under the cursor; a date field has a calendar.

#include <QDate>
#include <QLineEdit>
#include <QPalette>
#include <QTime>

#include <optional>

class QAbstractItemView;
class QCalendarWidget;
class QTabWidget;

// The date `text` writes, or an invalid date. A two-digit year is taken within the hundred
// years that end ten years after `today`'s year: with today in 2026, 00..36 are 2000..2036 and
// 37..99 are 1937..1999. `rest`, when given, takes what follows the date after a blank (a time
// typed with it); without it such a text is no date.
QDate ReadTypedDate(const QString &text, const QDate &today, QString *rest = nullptr);
// The time `text` writes, or an invalid time.
QTime ReadTypedTime(const QString &text);

class TDateEdit : public QLineEdit {
    Q_OBJECT
public:
    enum class Kind { Date, Time };

    explicit TDateEdit(QWidget *parent = nullptr, Kind kind = Kind::Date);

    bool IsTime() const { return m_kind == Kind::Time; }

    // The value the text reads as. An empty text gives the empty date (SetEmptyDate, invalid
    // unless set) or an invalid time; a text that is no value gives an invalid one.
    QDate date() const;
    QTime time() const;
    // Shows the value in the display form; an invalid value, or the empty date, shows an empty
    // field. The value shown is the record's: not told by dateEdited, not marked.
    void setDate(const QDate &date);
    void setTime(const QTime &time);

    QString displayFormat() const { return m_format; }
    void setDisplayFormat(const QString &format);
    // A date before it is no date the field takes.
    void setMinimumDate(const QDate &date) { m_minimum = date; }
    // The date the record stores for "no date": an emptied field gives it, and it shows empty.
    void SetEmptyDate(const QDate &date) { m_emptyDate = date; }
    // Whether the field may be left empty; one that may not is told like a wrong text.
    void SetEmptyAllowed(bool allowed) { m_emptyAllowed = allowed; }
    // A date field followed by a time field: a date typed with a time after it ("21-04-2027
    // 11:30") gives the time to `partner`.
    void SetTimePartner(TDateEdit *partner) { m_timePartner = partner; }

    bool IsEmpty() const { return text().trimmed().isEmpty(); }
    // The text is a value, or empty where that is allowed.
    bool IsReadable() const;
    // The message that tells why the text is not taken; empty when it is readable.
    QString Problem() const;
    // Shown as wrong: it holds a text that is no value and the user was told.
    bool IsMarked() const { return m_marked; }
    // Ends the editing: a readable text is shown in the display form and its value, when the
    // user changed it, told by dateEdited or timeEdited. False, telling nothing, for a text
    // that is no value.
    bool Take();

    // Steps the part of the value the cursor is in (a date's day when it is at none).
    void StepBy(int steps);
    void ShowCalendar();
    QCalendarWidget *Calendar() const { return m_calendar; }

signals:
    // The user's value, whole, when the editing ends: the only value a record may take.
    void dateEdited(const QDate &date);
    void timeEdited(const QTime &time);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct TBefore {
        QString text;
        int at = 0; // where the edit begins: the selection's start or the cursor
        bool selected = false;
    };

    bool Reads(const QString &text) const;
    bool LooksWhole(const QString &text) const;
    QDate DateOf(const QString &text, QString *rest = nullptr) const;
    QString Shown(const QDate &date) const;
    QString Shown(const QTime &time) const;
    void Typed(const TBefore &before, bool inserting);
    void TextChanged();
    void Given();
    void Normalise();
    void Mark(bool wrong);
    void TellLater();
    void Tell();
    int PartAtCursor() const;
    void ForgetRun() { m_runValid = false; }

    Kind m_kind;
    QString m_format;
    QDate m_minimum = QDate(100, 1, 1);
    QDate m_emptyDate;
    bool m_emptyAllowed = true;
    TDateEdit *m_timePartner = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    // The value the field was given or last told, and whether the user edited the text since.
    QDate m_date;
    QTime m_time;
    bool m_edited = false;
    // What was typed since the user last put the cursor somewhere: a whole value typed over
    // the old text is taken in its place.
    QString m_run;
    int m_runEnd = 0;
    bool m_runValid = false;
    std::optional<QString> m_told; // the wrong text last told, so that it is told once
    QPalette m_palette;
    bool m_marked = false;

    friend bool TakeDates(QWidget *root);
};

// What every action that reads a record (a save, a close, another record, worker or page, a
// print, a reload) asks first. Every date and time field under `root` that the user can type
// into holds a value, or is empty where that is allowed: then each ends its editing (Take) and
// true comes back. Otherwise the first that does not is told, marked and given the focus, its
// page brought forward, nothing is taken, and the action stops on false.
bool TakeDates(QWidget *root);
// Whether every such field under `root` holds a value, or is empty where allowed; tells nothing.
bool DatesAreReadable(QWidget *root);

// Keeps `view` on its current record while a date or time field of `editors` holds a text that
// is no value: a click or a key that would choose another asks TakeDates first, and does
// nothing on false. The editors' view still tells its change of record itself for the rest.
void GuardRecordChoice(QAbstractItemView *view, QWidget *editors);
// Keeps `tabs` on a page that holds a date or time field with a text that is no value: another
// page chosen asks TakeDates of the page left, and comes back to it on false.
void GuardPages(QTabWidget *tabs);
