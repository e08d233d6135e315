#pragma once
// Dates and times typed into the date and time fields of a window, as a person types them: in
// any of the forms people write, into a field reached by a click on any of its parts (with the
// focus elsewhere or already in it), a double click, Tab, and then Home, End, Ctrl+A or a
// selection; or pasted. The fields are found from the widget tree, so that none escapes.

#include "DateEdits.h"

#include <QApplication>
#include <QClipboard>
#include <QStackedWidget>
#include <QStringList>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

namespace typeddates {

// How the field is entered before the typing.
struct Entry {
    enum How { Click, DoubleClick, Tab, Home, End, SelectAll, Selection, Paste } how = Click;
    int part = 0;         // a click: the part it lands on (0 the first)
    bool focused = false; // a click: the field had the focus before it
    static const Entry Clicked; // on the first part, the focus coming with the click
    static const Entry Tabbed;
};
inline const Entry Entry::Clicked{Entry::Click, 0, false};
inline const Entry Entry::Tabbed{Entry::Tab, 0, false};

inline std::string EntryName(const Entry &how)
{
    const std::string part = " part " + std::to_string(how.part + 1);
    switch (how.how) {
    case Entry::Click: return "clicked on" + part + (how.focused ? " with the focus in it" : " from outside");
    case Entry::DoubleClick: return "double-clicked on" + part;
    case Entry::Tab: return "tabbed into";
    case Entry::Home: return "clicked on" + part + ", then Home";
    case Entry::End: return "clicked on" + part + ", then End";
    case Entry::SelectAll: return "clicked on" + part + ", then Ctrl+A";
    case Entry::Selection: return "clicked on" + part + ", two characters selected";
    case Entry::Paste: return "clicked on" + part + ", pasted";
    }
    return {};
}

// Every way into a field: Tab, a click on each of its parts from outside and from inside, a
// double click on each, and Home, End, Ctrl+A, a selection and a paste after a click.
inline std::vector<Entry> Entries()
{
    std::vector<Entry> all{Entry::Tabbed};
    for (int part = 0; part < 3; ++part) {
        for (bool focused : {false, true})
            all.push_back({Entry::Click, part, focused});
        all.push_back({Entry::DoubleClick, part, false});
    }
    all.push_back({Entry::Home, 1, false});
    all.push_back({Entry::End, 1, false});
    all.push_back({Entry::SelectAll, 2, false});
    all.push_back({Entry::Selection, 0, false});
    all.push_back({Entry::Paste, 1, false});
    return all;
}

// Inside part `part` of the shown text, half a digit after its start: where a click lands on it.
// The cursor is put there for a moment to learn where that is on the screen.
inline QPoint PartPoint(TDateEdit *edit, int part)
{
    const QString text = edit->text();
    int at = 0;
    for (int i = 0, run = -1; i < text.size(); ++i)
        if (text.at(i).isDigit() && (i == 0 || !text.at(i - 1).isDigit()) && ++run == part) {
            at = i;
            break;
        }
    const QSignalBlocker quiet(edit);
    edit->setCursorPosition(at);
    const QRect cursor = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    return QPoint(cursor.center().x() + edit->fontMetrics().horizontalAdvance(u'0') / 2, edit->height() / 2);
}

// Focus comes to the field as the user brings it.
inline void Focus(TDateEdit *edit, const Entry &how)
{
    QWidget *window = edit->window();
    if (!window->isVisible())
        window->show();
    QApplication::setActiveWindow(window);
    if (how.how != Entry::Tab) {
        if (how.focused)
            edit->setFocus(Qt::OtherFocusReason);
        else
            window->setFocus(); // away first, so that the click is the one that brings the focus
        const QPoint at = PartPoint(edit, how.part);
        QTest::mouseClick(edit, Qt::LeftButton, {}, at);
        if (how.how == Entry::DoubleClick)
            QTest::mouseDClick(edit, Qt::LeftButton, {}, at);
        if (!edit->hasFocus()) // a window not active under the offscreen platform
            edit->setFocus(Qt::MouseFocusReason);
        return;
    }
    QWidget *before = edit->previousInFocusChain();
    while (before && (before == edit || edit->isAncestorOf(before) || !before->isEnabled()
                      || !(before->focusPolicy() & Qt::TabFocus)))
        before = before->previousInFocusChain();
    if (before) {
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
    }
    if (!edit->hasFocus()) // the control before it keeps Tab to itself: focus as Tab gives it
        edit->setFocus(Qt::TabFocusReason);
}

// Types `text` into the field entered so; gives the field's text after.
inline QString Type(TDateEdit *edit, const Entry &how, const QString &text)
{
    Focus(edit, how);
    switch (how.how) {
    case Entry::Home: QTest::keyClick(edit, Qt::Key_Home); break;
    case Entry::End: QTest::keyClick(edit, Qt::Key_End); break;
    case Entry::SelectAll: QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier); break;
    case Entry::Selection:
        QTest::keyClick(edit, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(edit, Qt::Key_Right, Qt::ShiftModifier);
        break;
    case Entry::Paste:
        QApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        return edit->text();
    default: break;
    }
    QTest::keyClicks(edit, text);
    return edit->text();
}

// Leaves the field for the control before it, as a click elsewhere does, and lets a message
// told on leaving come.
inline void Leave(TDateEdit *edit)
{
    QWidget *other = edit->previousInFocusChain();
    while (other && (other == edit || !other->isEnabled() || !(other->focusPolicy() & Qt::ClickFocus)))
        other = other->previousInFocusChain();
    if (other)
        other->setFocus(Qt::MouseFocusReason);
    else
        edit->clearFocus();
    QCoreApplication::processEvents();
}

// The forms a value is written in; the n-th value typed takes the n-th form, round.
inline QString DateForm(int n)
{
    static const char *const forms[] = {"dd.MM.yyyy", "dd-MM-yyyy", "d/M/yyyy", "dd MM yyyy",
                                        "dd.MM.yy",   "ddMMyyyy",   "ddMMyy",   "d-M-yy"};
    return QString::fromLatin1(forms[n % std::size(forms)]);
}
inline QString TimeForm(int n)
{
    static const char *const forms[] = {"hh:mm:ss", "hh:mm", "hhmmss", "hhmm", "h.mm", "hh mm ss"};
    return QString::fromLatin1(forms[n % std::size(forms)]);
}

// The n-th value: none of its parts is the part of the one before (two-digit years read as
// 19yy: they are far from today).
inline QDate NthDate(int n) { return QDate(1961 + n, 1 + (n + 2) % 12, 10 + n % 18); }
inline QTime NthTime(int n, const QString &form)
{
    const QTime t(1 + n % 22, 10 + n % 49, form.contains(u's') ? 11 + n % 48 : 0);
    return t;
}

// Brings the page of a tab widget that holds `w` to the front.
inline void BringForward(QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *stack = qobject_cast<QStackedWidget *>(p->parentWidget()))
            if (auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget()))
                tabs->setCurrentWidget(p);
}

// Every date and time field `window` holds, in sight or not, by name in order.
inline QStringList Editors(QWidget *window)
{
    QStringList names;
    for (const TDateEdit *edit : window->findChildren<TDateEdit *>())
        names << edit->objectName();
    names.sort();
    return names;
}

inline QString Shown(const TDateEdit *edit)
{
    return edit->IsTime() ? edit->time().toString(edit->displayFormat()) : edit->date().toString(edit->displayFormat());
}

struct Result {
    QStringList checked; // the fields typed into, by name in order
    QStringList refused; // what went wrong, each with the field, the way and the typed text
};

// Saves what the field holds and reads it back; gives what is wrong, or nothing. `expected` is
// the value (in the field's display form) the database must then hold; `refused` says that the
// field holds a text that is no value: the save must be refused, told once, storing nothing.
using Save = std::function<QString(TDateEdit *edit, const QString &expected, bool refused)>;

// Every date and time field of `window` in sight (its tab brought forward) takes a whole value
// typed each way of Entries(), each way typing another value in the next form; then a text that
// is no value, which stays and is refused. `save`, when given, is asked after each.
inline Result Check(QWidget *window, const Save &save = {})
{
    Result r;
    for (TDateEdit *edit : window->findChildren<TDateEdit *>()) {
        BringForward(edit);
        QCoreApplication::processEvents();
        if (!edit->isVisible() || !edit->isEnabled() || edit->isReadOnly())
            continue;
        r.checked << edit->objectName();
        const bool time = edit->IsTime();
        int n = 0;
        QString stored;
        for (const Entry &how : Entries()) {
            const QString form = time ? TimeForm(n) : DateForm(n);
            const QDate date = NthDate(n);
            const QTime clock = NthTime(n, form);
            ++n;
            const QString typed = time ? clock.toString(form) : date.toString(form);
            const QString expected =
                time ? clock.toString(edit->displayFormat()) : date.toString(edit->displayFormat());
            const QString what = edit->objectName() + u' ' + QString::fromStdString(EntryName(how)) + QStringLiteral(", ")
                + typed + QStringLiteral(": ");
            if (time)
                edit->setTime(QTime(23, 58, 59));
            else
                edit->setDate(QDate(1979, 12, 31));
            Type(edit, how, typed);
            if (Shown(edit) != expected) {
                r.refused << what + edit->text();
                continue;
            }
            if (save) {
                if (const QString wrong = save(edit, expected, false); !wrong.isEmpty())
                    r.refused << what + wrong;
                else
                    stored = expected;
            }
        }
        // A text that is no value: it stays, reads as none, and no save takes it.
        const QString wrongText = time ? QStringLiteral("25:70") : QStringLiteral("31.02.2020");
        const QString what = edit->objectName() + QStringLiteral(" typed ") + wrongText + QStringLiteral(": ");
        Type(edit, Entry{Entry::SelectAll, 0, false}, wrongText);
        if (edit->text() != wrongText || edit->IsReadable() || (time ? edit->time().isValid() : edit->date().isValid()))
            r.refused << what + QStringLiteral("read as ") + Shown(edit);
        else if (save && !stored.isEmpty())
            if (const QString wrong = save(edit, stored, true); !wrong.isEmpty())
                r.refused << what + wrong;
        // Put right, so that the window can be left.
        if (time)
            edit->setTime(QTime(12, 0));
        else
            edit->setDate(QDate(2001, 2, 3));
    }
    r.checked.sort();
    return r;
}

} // namespace typeddates
