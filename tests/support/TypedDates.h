#pragma once
// Dates typed key by key into the date and time editors of a window, as a person types them:
// the digits with their separators, into an editor clicked into (on any of its parts, with the
// focus elsewhere or already in it) or tabbed into from the control before it.

#include <QApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStringList>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

namespace typeddates {

// How the editor is entered before the typing.
struct Entry {
    enum How { Click, Tab } how = Click;
    int part = 0;         // a click: the part it lands on (0 the first)
    bool focused = false; // a click: the editor had the focus before it
    static const Entry Clicked; // on the first part, the focus coming with the click
    static const Entry Tabbed;
};
inline const Entry Entry::Clicked{Entry::Click, 0, false};
inline const Entry Entry::Tabbed{Entry::Tab, 0, false};

inline std::string EntryName(const Entry &how)
{
    if (how.how == Entry::Tab)
        return "tabbed into";
    return "clicked on part " + std::to_string(how.part + 1) + (how.focused ? " with the focus in it" : " from outside");
}

// Every way into `edit`: Tab, and a click on each of its parts from outside and from inside.
inline std::vector<Entry> Entries(const QDateTimeEdit *edit)
{
    std::vector<Entry> all{Entry::Tabbed};
    for (int part = 0; part < edit->sectionCount(); ++part)
        for (bool focused : {false, true})
            all.push_back({Entry::Click, part, focused});
    return all;
}

// Where part `part` of the shown text begins, plus a digit's width: inside that part.
inline QPoint PartPoint(const QDateTimeEdit *edit, int part)
{
    const auto *line = edit->findChild<QLineEdit *>();
    const QString text = line->text();
    int at = 0;
    for (int i = 0, run = -1; i < text.size(); ++i)
        if (text.at(i).isDigit() && (i == 0 || !text.at(i - 1).isDigit()) && ++run == part) {
            at = i;
            break;
        }
    const QFontMetrics metrics = line->fontMetrics();
    return QPoint(metrics.horizontalAdvance(text.left(at)) + metrics.horizontalAdvance(u'0'), line->height() / 2);
}

// Focus comes to the editor as the user brings it.
inline void Enter(QDateTimeEdit *edit, const Entry &how)
{
    QWidget *window = edit->window();
    if (!window->isVisible())
        window->show();
    QApplication::setActiveWindow(window);
    auto *line = edit->findChild<QLineEdit *>();
    if (how.how == Entry::Click) {
        if (how.focused)
            edit->setFocus(Qt::OtherFocusReason);
        else
            window->setFocus(); // away first, so that the click is the one that brings the focus
        QTest::mouseClick(line, Qt::LeftButton, {}, PartPoint(edit, how.part));
        return;
    }
    QWidget *before = edit->previousInFocusChain();
    while (before && (before == edit || before->focusProxy() == edit || edit->isAncestorOf(before)))
        before = before->previousInFocusChain();
    edit->setFocus(Qt::OtherFocusReason);
    if (before) {
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
    }
    if (!edit->hasFocus()) // the control before it keeps Tab to itself: focus as Tab gives it
        edit->setFocus(Qt::TabFocusReason);
}

// Types `text` (e.g. "15.03.1985") into the editor entered so; gives the editor's text after.
inline QString Type(QDateTimeEdit *edit, const Entry &how, const QString &text)
{
    Enter(edit, how);
    QTest::keyClicks(edit, text);
    return edit->text();
}

// Brings the page of a tab widget that holds `w` to the front.
inline void BringForward(QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *stack = qobject_cast<QStackedWidget *>(p->parentWidget()))
            if (auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget()))
                tabs->setCurrentWidget(p);
}

// Every date and time editor `window` holds, in sight or not, by name in order.
inline QStringList Editors(QWidget *window)
{
    QStringList names;
    for (const QDateTimeEdit *edit : window->findChildren<QDateTimeEdit *>())
        names << edit->objectName();
    names.sort();
    return names;
}

struct Result {
    QStringList checked; // the editors typed into, by name in order
    QStringList refused; // those that did not take the typed value, with what they showed
};

// Saves what the editor holds and reads it back; gives what is wrong, or nothing.
using Save = std::function<QString(QDateTimeEdit *edit, const QString &typed)>;

inline bool IsTime(const QDateTimeEdit *edit) { return !edit->displayFormat().contains(u'y'); }

// Every date and time editor of `window` in sight (its tab brought forward) takes a whole value
// typed with its separators, entered each way of Entries(); each way types another value, none
// of whose parts is the one the editor held (02.02.1980, 22:58:59). `save`, when given, is asked
// after each.
inline Result Check(QWidget *window, const Save &save = {})
{
    Result r;
    for (QDateTimeEdit *edit : window->findChildren<QDateTimeEdit *>()) {
        BringForward(edit);
        QCoreApplication::processEvents();
        if (!edit->isVisible() || !edit->isEnabled() || edit->isReadOnly())
            continue;
        r.checked << edit->objectName();
        const bool time = IsTime(edit);
        int n = 0;
        for (const Entry &how : Entries(edit)) {
            const QDate date(1985 + n, 3 + n, 13 + n);
            const QTime clock(9 + n, 5 + n, 7 + n);
            ++n;
            if (time)
                edit->setTime(QTime(22, 58, 59));
            else
                edit->setDate(QDate(1980, 2, 2));
            const QString typed = time ? clock.toString(edit->displayFormat()) : date.toString(edit->displayFormat());
            const QString what = edit->objectName() + u' ' + QString::fromStdString(EntryName(how)) + QStringLiteral(", ")
                + typed + QStringLiteral(": ");
            Enter(edit, how);
            if (how.how == Entry::Click && edit->currentSectionIndex() != how.part) {
                r.refused << what + QStringLiteral("the click landed on part ")
                        + QString::number(edit->currentSectionIndex() + 1);
                continue;
            }
            QTest::keyClicks(edit, typed);
            const bool right = time ? edit->time() == clock : edit->date() == date;
            if (!right)
                r.refused << what + edit->text();
            else if (save)
                if (const QString wrong = save(edit, typed); !wrong.isEmpty())
                    r.refused << what + wrong;
        }
    }
    r.checked.sort();
    return r;
}

} // namespace typeddates
