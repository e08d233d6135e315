#pragma once
// The keys a box is closed with, as the window under it gets them. A real box takes the press
// of Enter or Esc; the release then lands in the control that had the focus before it opened,
// the one whose own Enter opened the box. Sent here straight to each control, so that no test
// waits on a modal box.

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QTest>

namespace enterkeys {

// A box's release of its closing key, as it lands in `control`.
inline void ReleaseAfterBox(QWidget *control, Qt::Key key = Qt::Key_Return) { QTest::keyRelease(control, key); }

struct Result {
    QStringList acting; // the text fields a whole Enter runs an action in, by frame and name
    QStringList rerun;  // the controls a lone release ran an action in, with the key
};

inline QString NameOf(const QWidget *control)
{
    for (const QObject *p = control->parent(); p; p = p->parent())
        if (p->inherits("Tfrvtbl"))
            return p->objectName() + u'.' + control->objectName();
    return control->objectName();
}

// Every text field and grid of `window`: the release of Enter or Esc alone, as a box closed with
// it leaves it, runs no action; a whole Enter in a text field is counted by the actions it runs.
inline Result Check(QWidget *window)
{
    int runs = 0;
    QList<QMetaObject::Connection> links;
    for (QAction *action : window->findChildren<QAction *>())
        links << QObject::connect(action, &QAction::triggered, window, [&runs] { ++runs; });
    Result r;
    for (QWidget *control : window->findChildren<QWidget *>()) {
        const bool grid = qobject_cast<QAbstractItemView *>(control) != nullptr;
        const bool field = qobject_cast<QLineEdit *>(control) && !qobject_cast<QAbstractSpinBox *>(control->parent())
            && !qobject_cast<QComboBox *>(control->parent());
        if (!grid && !field)
            continue;
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            runs = 0;
            ReleaseAfterBox(control, key);
            if (runs)
                r.rerun << NameOf(control) + QStringLiteral(" released ") + QString::number(key, 16);
        }
        if (field) {
            runs = 0;
            QTest::keyClick(control, Qt::Key_Return);
            if (runs)
                r.acting << NameOf(control);
        }
    }
    for (const QMetaObject::Connection &link : links)
        QObject::disconnect(link);
    r.acting.sort();
    return r;
}

} // namespace enterkeys
