#pragma once
// The list window that a plug-in shows modally (a picker): the test's steps run once it is up.

#include "Ufrvtbl.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace testdb {

// Runs `open`, which shows the modal window; `act` gets the window and its list frame. A modal
// window without a list frame is closed. True when a list window was reached.
inline bool ActOnModalList(const std::function<void()> &open, const std::function<void(QWidget &, Tfrvtbl &)> &act)
{
    bool reached = false;
    QTimer::singleShot(0, [&] {
        QWidget *window = QApplication::activeModalWidget();
        auto *frame = window ? window->findChild<Tfrvtbl *>() : nullptr;
        if (!frame) {
            if (window)
                window->close();
            return;
        }
        reached = true;
        act(*window, *frame);
    });
    open();
    return reached;
}

} // namespace testdb
