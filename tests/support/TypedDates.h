#pragma once
// Dates typed key by key into the date and time editors of a window, as a person types them:
// the digits with their separators, into an editor clicked into (on its first part) or tabbed
// into from the control before it.

#include <QApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStringList>
#include <QTabWidget>
#include <QTest>

namespace typeddates {

enum class Entry { Clicked, Tabbed };

inline const char *EntryName(Entry how) { return how == Entry::Clicked ? "clicked into" : "tabbed into"; }

// Focus comes to the editor as the user brings it; its first part is then the one typed.
inline void Enter(QDateTimeEdit *edit, Entry how)
{
    QWidget *window = edit->window();
    if (!window->isVisible())
        window->show();
    QApplication::setActiveWindow(window);
    auto *line = edit->findChild<QLineEdit *>();
    if (how == Entry::Clicked) {
        // Away first, so that the click is the one that brings the focus.
        window->setFocus();
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(line->fontMetrics().horizontalAdvance(u'0'), line->height() / 2));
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
inline QString Type(QDateTimeEdit *edit, Entry how, const QString &text)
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

// Every date editor of `window` in sight (its tab brought forward) takes "15.03.1985" typed
// either way, and every time editor "09:05:07".
inline Result Check(QWidget *window)
{
    Result r;
    for (QDateTimeEdit *edit : window->findChildren<QDateTimeEdit *>()) {
        BringForward(edit);
        QCoreApplication::processEvents();
        if (!edit->isVisible() || !edit->isEnabled() || edit->isReadOnly())
            continue;
        r.checked << edit->objectName();
        const bool time = !edit->displayFormat().contains(u'y');
        const QString typed = time ? QStringLiteral("09:05:07") : QStringLiteral("15.03.1985");
        for (Entry how : {Entry::Clicked, Entry::Tabbed}) {
            if (time)
                edit->setTime(QTime(13, 14, 15));
            else
                edit->setDate(QDate(1980, 2, 2));
            const QString shown = Type(edit, how, typed);
            const bool right = time ? edit->time() == QTime(9, 5, 7) : edit->date() == QDate(1985, 3, 15);
            if (!right)
                r.refused << edit->objectName() + u' ' + QString::fromLatin1(EntryName(how)) + QStringLiteral(": ") + shown;
        }
    }
    r.checked.sort();
    return r;
}

} // namespace typeddates
