#pragma once
// Small pieces the programs' main windows build their actions and tool bars from.

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include "Ukeyreleases.h"

namespace mainparts {

// A named action; the hint, when given, as its tool tip.
inline QAction *NewAction(QObject *owner, const char *name, const QString &text, const QString &hint = QString())
{
    auto *a = new QAction(text, owner);
    a->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty())
        a->setToolTip(hint);
    return a;
}

// A drop-down button: its own action, and the menu of both (or of the first alone).
inline QToolButton *DropDown(QWidget *owner, const char *name, QAction *first, QAction *second)
{
    auto *b = new QToolButton(owner);
    b->setObjectName(QString::fromLatin1(name));
    b->setDefaultAction(first);
    auto *menu = new QMenu(b);
    menu->addAction(first);
    if (second)
        menu->addAction(second);
    b->setMenu(menu);
    b->setPopupMode(QToolButton::MenuButtonPopup);
    return b;
}

// Enter released in an edit, after its press there, runs an action.
class EnterRuns : public QObject {
public:
    EnterRuns(QLineEdit *edit, QAction *action) : QObject(edit), m_action(action)
    {
        edit->installEventFilter(this);
        new TStrayKeyReleases(edit);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                m_action->trigger();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAction *m_action;
};

template <class T>
void Free(T *&object)
{
    delete object;
    object = nullptr;
}

} // namespace mainparts
