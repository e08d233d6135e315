#include "DateEdits.h"

#include "Dialogs.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

namespace {

const QString kDateForm = QStringLiteral("dd.MM.yyyy");
const QString kTimeForm = QStringLiteral("hh:mm:ss");

int YearOf(const QString &digits, const QDate &today)
{
    const int year = digits.toInt();
    if (digits.size() == 4)
        return year;
    int full = today.year() / 100 * 100 + year;
    if (full > today.year() + 10)
        full -= 100;
    else if (full <= today.year() - 90)
        full += 100;
    return full;
}

// The runs of digits of `text`: where each begins and ends.
QList<std::pair<int, int>> DigitRuns(const QString &text)
{
    QList<std::pair<int, int>> runs;
    for (int i = 0; i < text.size(); ++i) {
        if (!text.at(i).isDigit())
            continue;
        const int start = i;
        while (i < text.size() && text.at(i).isDigit())
            ++i;
        runs.append({start, i});
    }
    return runs;
}

// The parts of a value written with separators, or failing that with its digits alone.
QRegularExpressionMatch Parts(const QString &text, const QRegularExpression &parted, const QRegularExpression &digits)
{
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch m = parted.match(trimmed);
    return m.hasMatch() ? m : digits.match(trimmed);
}

// The parts of a text written as a whole date, whether or not that date exists.
QRegularExpressionMatch DateParts(const QString &text)
{
    static const QRegularExpression parted(
        QStringLiteral(R"re(^(\d{1,2})(?:\s*[./\-]\s*|\s+)(\d{1,2})(?:\s*[./\-]\s*|\s+)(\d{4}|\d{2})(?:\s+(\S.*))?$)re"));
    static const QRegularExpression digits(QStringLiteral(R"re(^(\d\d)(\d\d)(\d{4}|\d\d)(?:\s+(\S.*))?$)re"));
    return Parts(text, parted, digits);
}

QRegularExpressionMatch TimeParts(const QString &text)
{
    static const QRegularExpression parted(
        QStringLiteral(R"re(^(\d{1,2})(?:\s*[:.\-]\s*|\s+)(\d{1,2})(?:(?:\s*[:.\-]\s*|\s+)(\d{1,2}))?$)re"));
    // The hour alone, or hhmm, hhmmss.
    static const QRegularExpression digits(QStringLiteral(R"re(^(\d{1,2})$|^(\d\d)(\d\d)(\d\d)?$)re"));
    return Parts(text, parted, digits);
}

// The hours, minutes and seconds of a time's parts, whichever form matched.
QTime TimeOf(const QRegularExpressionMatch &m)
{
    if (!m.hasMatch())
        return QTime();
    const int at = m.captured(1).isEmpty() ? 1 : 0; // the digits' second branch
    return QTime(m.captured(1 + at).toInt(), m.captured(2 + at).toInt(), m.captured(3 + at).toInt());
}

} // namespace

QDate ReadTypedDate(const QString &text, const QDate &today, QString *rest)
{
    const QRegularExpressionMatch m = DateParts(text);
    if (!m.hasMatch())
        return QDate();
    const QString after = m.captured(4);
    if (!after.isEmpty() && !rest)
        return QDate();
    if (rest)
        *rest = after;
    return QDate(YearOf(m.captured(3), today), m.captured(2).toInt(), m.captured(1).toInt());
}

QTime ReadTypedTime(const QString &text) { return TimeOf(TimeParts(text)); }

TDateEdit::TDateEdit(QWidget *parent, Kind kind)
    : QLineEdit(parent), m_kind(kind), m_format(kind == Kind::Time ? kTimeForm : kDateForm)
{
    if (m_kind == Kind::Date) {
        QAction *calendar = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
        calendar->setObjectName(QStringLiteral("calendarButton"));
        calendar->setToolTip(QStringLiteral("Календарь"));
        connect(calendar, &QAction::triggered, this, &TDateEdit::ShowCalendar);
    }
    connect(this, &QLineEdit::textChanged, this, &TDateEdit::TextChanged);
    connect(this, &QLineEdit::textEdited, this, [this] { m_edited = true; });
}

void TDateEdit::setDisplayFormat(const QString &format) { m_format = format; }

QDate TDateEdit::DateOf(const QString &text, QString *rest) const
{
    QString after;
    const QDate date = ReadTypedDate(text, QDate::currentDate(), &after);
    if (!date.isValid() || date < m_minimum)
        return QDate();
    if (!after.isEmpty() && !(m_timePartner && ReadTypedTime(after).isValid()))
        return QDate();
    if (rest)
        *rest = after;
    return date;
}

bool TDateEdit::Reads(const QString &text) const
{
    if (text.trimmed().isEmpty())
        return m_emptyAllowed;
    return m_kind == Kind::Time ? ReadTypedTime(text).isValid() : DateOf(text).isValid();
}

bool TDateEdit::LooksWhole(const QString &text) const
{
    if (Reads(text) && !text.trimmed().isEmpty())
        return true;
    // Written as a whole value whose day, month or hour does not exist; or letters.
    for (const QChar c : text)
        if (c.isLetter())
            return true;
    return (m_kind == Kind::Time ? TimeParts(text) : DateParts(text)).hasMatch();
}

bool TDateEdit::IsReadable() const { return Reads(text()); }

QString TDateEdit::Problem() const
{
    if (IsReadable())
        return QString();
    const QString shown = text().trimmed();
    if (m_kind == Kind::Time)
        return QStringLiteral("Время «%1» введено неверно. Введите время в виде ЧЧ:ММ:СС (например, 11:30:00).")
            .arg(shown);
    if (shown.isEmpty())
        return QStringLiteral("Дата не указана. Введите дату в виде ДД.ММ.ГГГГ.");
    const QDate typed = ReadTypedDate(shown, QDate::currentDate());
    if (typed.isValid() && typed < m_minimum)
        return QStringLiteral("Дата «%1» ранее %2: такая дата не принимается.").arg(shown, Shown(m_minimum));
    return QStringLiteral("Дата «%1» введена неверно. Введите дату в виде ДД.ММ.ГГГГ (например, 16.04.1986).")
        .arg(shown);
}

QDate TDateEdit::date() const
{
    if (IsEmpty())
        return m_emptyDate;
    return DateOf(text());
}

QTime TDateEdit::time() const { return IsEmpty() ? QTime() : ReadTypedTime(text()); }

QString TDateEdit::Shown(const QDate &date) const { return date.toString(m_format); }

QString TDateEdit::Shown(const QTime &time) const { return time.toString(m_format); }

void TDateEdit::setDate(const QDate &date)
{
    ForgetRun();
    setText(date.isValid() && date != m_emptyDate ? Shown(date) : QString());
    Given();
}

void TDateEdit::setTime(const QTime &time)
{
    ForgetRun();
    setText(time.isValid() ? Shown(time) : QString());
    Given();
}

// A value given by the program: what the record holds, whether or not the field's signals
// were blocked while it was given.
void TDateEdit::Given()
{
    m_date = date();
    m_time = time();
    m_edited = false;
    m_told.reset();
    if (m_marked && IsReadable())
        Mark(false);
}

// The mark goes with the text that earned it: a readable text shows unmarked.
void TDateEdit::TextChanged()
{
    if (m_marked && IsReadable())
        Mark(false);
}

bool TDateEdit::Take()
{
    if (!IsReadable())
        return false;
    QString rest;
    if (m_kind == Kind::Date && !IsEmpty())
        DateOf(text(), &rest);
    Normalise();
    if (!m_edited)
        return true;
    m_edited = false;
    if (!rest.isEmpty() && m_timePartner) {
        // A time typed after the date is the partner's, as if typed there.
        m_timePartner->setText(m_timePartner->Shown(ReadTypedTime(rest)));
        m_timePartner->m_edited = true;
        emit m_timePartner->textEdited(m_timePartner->text());
        m_timePartner->Take();
    }
    if (m_kind == Kind::Time) {
        if (time() != m_time) {
            m_time = time();
            emit timeEdited(m_time);
        }
    } else if (date() != m_date) {
        m_date = date();
        emit dateEdited(m_date);
    }
    return true;
}

// The keys since the cursor was last put somewhere form a run. When the text they leave reads
// as no value but the run alone is written as a whole one, the run was a whole value typed over
// the old one (after a click into it, Home or End) and replaces it: a value that does not exist
// (31.02.2020) is then shown and told as typed, not mixed with the old text.
void TDateEdit::Typed(const TBefore &before, bool inserting)
{
    const QString now = text();
    const int cursor = cursorPosition();
    if (inserting && cursor >= before.at && now.left(before.at) == before.text.left(before.at)) {
        const QString inserted = now.mid(before.at, cursor - before.at);
        if (m_runValid && !before.selected && before.at == m_runEnd)
            m_run += inserted;
        else
            m_run = inserted;
        m_runValid = true;
        m_runEnd = cursor;
    } else if (!inserting && m_runValid && !before.selected && before.at == m_runEnd) {
        // Taken back with Backspace: the run loses its last keys.
        const qsizetype gone = before.text.size() - now.size();
        if (gone > 0 && gone <= m_run.size() && cursor == m_runEnd - gone) {
            m_run.chop(gone);
            m_runEnd = cursor;
        } else {
            ForgetRun();
        }
    } else {
        ForgetRun();
    }
    if (m_runValid && !m_run.trimmed().isEmpty() && !Reads(now) && LooksWhole(m_run)) {
        const QString run = m_run;
        setText(run);
        m_run = run;
        m_runEnd = int(run.size());
        m_runValid = true;
        emit textEdited(text());
    }
}

void TDateEdit::keyPressEvent(QKeyEvent *event)
{
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!isReadOnly() && plain && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        StepBy(event->key() == Qt::Key_Up ? 1 : -1);
        event->accept();
        return;
    }
    if (!isReadOnly() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Enter ends the editing: a text that is no value is told and goes no further.
        if (!Take()) {
            Mark(true);
            Tell();
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (!isReadOnly() && m_kind == Kind::Date
        && (event->key() == Qt::Key_F4 || (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)))) {
        ShowCalendar();
        event->accept();
        return;
    }
    const TBefore before{text(), hasSelectedText() ? selectionStart() : cursorPosition(), hasSelectedText()};
    const int cursor = cursorPosition();
    const qsizetype selected = selectedText().size();
    QLineEdit::keyPressEvent(event);
    if (text() != before.text) {
        const QString typed = event->text();
        const bool inserting = event->matches(QKeySequence::Paste)
            || (plain && !typed.isEmpty() && typed.at(0).isPrint());
        Typed(before, inserting);
    } else if (cursorPosition() != cursor || selectedText().size() != selected) {
        ForgetRun();
    }
}

void TDateEdit::contextMenuEvent(QContextMenuEvent *event)
{
    const TBefore before{text(), hasSelectedText() ? selectionStart() : cursorPosition(), hasSelectedText()};
    QLineEdit::contextMenuEvent(event);
    if (text() != before.text)
        Typed(before, true); // pasted from the menu, or deleted
}

void TDateEdit::focusInEvent(QFocusEvent *event)
{
    ForgetRun();
    QLineEdit::focusInEvent(event);
}

void TDateEdit::mousePressEvent(QMouseEvent *event)
{
    ForgetRun();
    QLineEdit::mousePressEvent(event);
}

void TDateEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A box, a menu or the calendar over the field: the user has not left it.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    if (Take())
        return;
    Mark(true);
    TellLater();
}

// Told once the focus has settled: a save that the same click started tells it itself.
void TDateEdit::TellLater()
{
    QTimer::singleShot(0, this, [this] {
        if (!IsReadable() && m_told != text())
            Tell();
    });
}

void TDateEdit::Tell()
{
    m_told = text();
    dialogs::error(Problem());
}

void TDateEdit::Normalise()
{
    if (IsEmpty())
        return;
    const QString shown = m_kind == Kind::Time ? Shown(time()) : Shown(date());
    if (shown != text()) {
        ForgetRun();
        setText(shown);
    }
}

void TDateEdit::Mark(bool wrong)
{
    if (wrong == m_marked)
        return;
    m_marked = wrong;
    if (!wrong) {
        setPalette(m_palette);
        return;
    }
    m_palette = palette();
    QPalette marked = m_palette;
    marked.setColor(QPalette::Base, QColor(255, 214, 214));
    marked.setColor(QPalette::Text, QColor(160, 0, 0));
    setPalette(marked);
}

int TDateEdit::PartAtCursor() const
{
    const QList<std::pair<int, int>> runs = DigitRuns(text());
    const int at = cursorPosition();
    if (runs.size() == 1) {
        // Digits alone: two for each part before the last.
        const int offset = at - runs.first().first;
        return offset <= 2 ? 0 : offset <= 4 ? 1 : 2;
    }
    int part = 0;
    for (int i = 0; i < runs.size(); ++i)
        if (at >= runs.at(i).first)
            part = i;
    return std::min(part, 2);
}

void TDateEdit::StepBy(int steps)
{
    if (isReadOnly() || !isEnabled())
        return;
    if (!IsEmpty() && !IsReadable()) {
        QApplication::beep();
        return;
    }
    const int part = IsEmpty() ? 0 : PartAtCursor();
    QString shown;
    if (m_kind == Kind::Time) {
        const QTime from = IsEmpty() ? QTime(0, 0) : time();
        const int seconds[] = {3600, 60, 1};
        shown = Shown(IsEmpty() ? from : from.addSecs(seconds[part] * steps));
    } else {
        const QDate from = IsEmpty() || date() == m_emptyDate ? QDate::currentDate() : date();
        QDate to = IsEmpty() ? from : part == 0 ? from.addDays(steps) : part == 1 ? from.addMonths(steps) : from.addYears(steps);
        if (to < m_minimum)
            to = m_minimum;
        shown = Shown(to);
    }
    ForgetRun();
    setText(shown);
    const QList<std::pair<int, int>> runs = DigitRuns(shown);
    if (part < runs.size())
        setCursorPosition(runs.at(part).second);
    emit textEdited(text());
}

void TDateEdit::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (isReadOnly() || !isEnabled() || delta == 0) {
        QLineEdit::wheelEvent(event);
        return;
    }
    StepBy(delta > 0 ? 1 : -1);
    event->accept();
}

void TDateEdit::ShowCalendar()
{
    if (m_kind != Kind::Date || isReadOnly() || !isEnabled())
        return;
    if (!m_calendar) {
        m_calendar = new QCalendarWidget(this);
        m_calendar->setObjectName(QStringLiteral("calendar"));
        m_calendar->setWindowFlags(Qt::Popup);
        const auto picked = [this](const QDate &picked) {
            m_calendar->hide();
            ForgetRun();
            setText(Shown(picked));
            emit textEdited(text());
            // A whole date picked: the editing ends with it.
            Take();
            setFocus(Qt::PopupFocusReason);
        };
        connect(m_calendar, &QCalendarWidget::clicked, this, picked);
        connect(m_calendar, &QCalendarWidget::activated, this, picked);
    }
    const QDate shown = date();
    m_calendar->setMinimumDate(m_minimum);
    m_calendar->setSelectedDate(shown.isValid() && shown != m_emptyDate ? shown : QDate::currentDate());
    m_calendar->adjustSize();
    m_calendar->move(mapToGlobal(rect().bottomLeft()));
    m_calendar->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

namespace {

// The fields under `root` the user can type into.
QList<TDateEdit *> Typable(QWidget *root)
{
    QList<TDateEdit *> edits;
    if (root)
        for (TDateEdit *edit : root->findChildren<TDateEdit *>())
            if (edit->isEnabled() && !edit->isReadOnly())
                edits << edit;
    return edits;
}

} // namespace

bool DatesAreReadable(QWidget *root)
{
    const QList<TDateEdit *> edits = Typable(root);
    return std::all_of(edits.cbegin(), edits.cend(), [](const TDateEdit *edit) { return edit->IsReadable(); });
}

bool TakeDates(QWidget *root)
{
    const QList<TDateEdit *> edits = Typable(root);
    for (TDateEdit *edit : edits) {
        if (edit->IsReadable())
            continue;
        edit->Mark(true);
        edit->Tell();
        // The field comes in sight, its page brought forward, with the wrong text selected.
        for (QWidget *w = edit; w && w != root; w = w->parentWidget())
            if (auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget()))
                if (auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget()))
                    tabs->setCurrentWidget(w);
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
        return false;
    }
    // None taken before all are known readable: an action refused has changed nothing.
    for (TDateEdit *edit : edits)
        edit->Take();
    return true;
}

namespace {

// Asks TakeDates before a click or key reaches the view: on false the event goes no further.
class TChoiceGuard : public QObject {
public:
    TChoiceGuard(QAbstractItemView *view, QWidget *editors) : QObject(view), m_editors(editors)
    {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
            break;
        case QEvent::ContextMenu:
            // The click or key that asks for the menu has told already.
            return m_editors && !DatesAreReadable(m_editors);
        default:
            return QObject::eventFilter(watched, event);
        }
        if (event->type() == QEvent::KeyPress && !Moves(static_cast<QKeyEvent *>(event)))
            return false;
        return m_editors && !TakeDates(m_editors);
    }

private:
    // The keys that move a view's current row: any but the modifiers alone.
    static bool Moves(const QKeyEvent *key)
    {
        switch (key->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return false;
        default:
            return true;
        }
    }

    QPointer<QWidget> m_editors;
};

} // namespace

void GuardRecordChoice(QAbstractItemView *view, QWidget *editors) { new TChoiceGuard(view, editors); }

void GuardPages(QTabWidget *tabs)
{
    auto left = std::make_shared<QPointer<QWidget>>(tabs->currentWidget());
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [tabs, left] {
        QWidget *from = *left;
        *left = tabs->currentWidget();
        if (!from || from == tabs->currentWidget())
            return;
        if (DatesAreReadable(from)) {
            TakeDates(from);
            return;
        }
        // Back on the page left (which comes back here, finding nothing to do), then told there.
        *left = from;
        tabs->setCurrentWidget(from);
        TakeDates(from);
    });
}
