#pragma once
// Whether a window's controls are within reach: every visible control lies inside the window,
// and the window inside the free area of its screen; and whether its labels and buttons show
// their whole texts.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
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

// The visible labels and buttons of `window` that show less than their text (one line of
// plain text, its "&" marks taken out), by object name with the width they have and need.
inline QStringList CutCaptions(QWidget *window)
{
    QStringList cut;
    const auto report = [&cut](QWidget *w, const QString &text, int has, int needs) {
        if (has < needs)
            cut << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName())
                    + QStringLiteral(" «") + text + QStringLiteral("» %1 of %2").arg(has).arg(needs);
    };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || w->width() <= 0)
            continue;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            // Blanks at the end show nothing.
            QString text = label->text();
            while (text.endsWith(u' '))
                text.chop(1);
            if (text.isEmpty() || label->wordWrap() || text.contains(u'\n') || Qt::mightBeRichText(text))
                continue;
            report(label, text, label->contentsRect().width() - 2 * label->margin() - label->indent(),
                   label->fontMetrics().horizontalAdvance(text));
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            QString text = QString(button->text()).remove(u'&');
            while (text.endsWith(u' '))
                text.chop(1);
            if (text.isEmpty() || text.contains(u'\n'))
                continue;
            if (auto *push = qobject_cast<QPushButton *>(button)) {
                QStyleOptionButton option;
                option.initFrom(push);
                option.text = push->text();
                option.icon = push->icon();
                option.iconSize = push->iconSize();
                option.features = push->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
                const QRect inside = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
                const int icon = push->icon().isNull() ? 0 : push->iconSize().width() + 4;
                report(push, text, inside.width() - icon, push->fontMetrics().horizontalAdvance(text));
            } else {
                report(button, text, button->width(), button->sizeHint().width());
            }
        }
    }
    return cut;
}

// The same for every page of `pages` in turn, each named by its tab.
inline QStringList PagesCut(QWidget *window, QTabWidget *pages)
{
    QStringList cut;
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QCoreApplication::processEvents();
        for (const QString &control : CutCaptions(window))
            cut << pages->tabText(page) + QStringLiteral(": ") + control;
    }
    return cut;
}

// The cut captions of a main window's pages, shown at the size it opens with and then at the
// narrowest it may be made.
inline QStringList PagesCutOpenAndNarrowest(QWidget *window, QTabWidget *pages)
{
    window->show();
    QCoreApplication::processEvents();
    QStringList cut = PagesCut(window, pages);
    window->resize(window->minimumSize());
    QCoreApplication::processEvents();
    for (const QString &control : PagesCut(window, pages))
        cut << QStringLiteral("narrowest: ") + control;
    return cut;
}

} // namespace screenfit
