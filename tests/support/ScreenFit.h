#pragma once
// Whether a window's controls are within reach: every visible control lies inside the window,
// and the window inside the free area of its screen.

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QScreen>
#include <QCoreApplication>
#include <QStringList>
#include <QTabWidget>
#include <QWidget>

namespace screenfit {

// The visible controls of `window` that reach past its edges, by object name (or class). What
// a scroll area shows is its own matter: its viewport's children scroll.
inline QStringList ControlsOutside(QWidget *window)
{
    QStringList outside;
    const QRect inside = window->rect();
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->isWindow() || !w->isVisibleTo(window))
            continue;
        bool scrolled = false;
        for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
            if (auto *area = qobject_cast<QAbstractScrollArea *>(p->parentWidget()); area && area->viewport() == p)
                scrolled = true;
        if (scrolled)
            continue;
        const QRect placed(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!inside.contains(placed))
            outside << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName())
                           + QStringLiteral(" at %1,%2 %3x%4").arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height());
    }
    return outside;
}

// The same for every page of `pages` in turn, each named by its tab.
inline QStringList PagesOutside(QWidget *window, QTabWidget *pages)
{
    QStringList outside;
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QCoreApplication::processEvents();
        for (const QString &control : ControlsOutside(window))
            outside << pages->tabText(page) + QStringLiteral(": ") + control;
    }
    return outside;
}

// The window lies within the free area of the screen it stands on.
inline bool InsideItsScreen(const QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen && screen->availableGeometry().contains(window->geometry());
}

} // namespace screenfit
