#pragma once
// Enter or Esc released in a control counts only when its press came to the same control. A box
// closed with one of them takes the key's press, and the release then lands back in the control
// that opened the box: acting on that release would open the box again, at every Enter.

#include <QEvent>
#include <QKeyEvent>
#include <QSet>
#include <QWidget>

class TStrayKeyReleases final : public QObject {
public:
    // Installed last on `control`, so that it sees the keys before the control's other filters.
    explicit TStrayKeyReleases(QWidget *control) : QObject(control) { control->installEventFilter(this); }

    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride: // the press of a key a shortcut may then take
        case QEvent::KeyPress:
            if (Closes(event))
                m_pressed.insert(static_cast<QKeyEvent *>(event)->key());
            return false;
        case QEvent::KeyRelease:
            // A release whose press went elsewhere: dropped.
            return Closes(event) && !m_pressed.remove(static_cast<QKeyEvent *>(event)->key());
        case QEvent::FocusOut:
            m_pressed.clear(); // the releases go elsewhere now
            return false;
        default:
            return false;
        }
    }

private:
    static bool Closes(const QEvent *event)
    {
        const auto *key = static_cast<const QKeyEvent *>(event);
        return !key->isAutoRepeat()
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape);
    }

    QSet<int> m_pressed;
};
