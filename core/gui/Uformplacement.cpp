#include "Uformplacement.h"

#include "Ucenvironment.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

// Client size and position, as the placement was always kept.
void SaveFormPlacement(const TCEnvironment &env, QWidget *form, const QString &suffix)
{
    if (form)
        env.SavePlacement(form->objectName(), suffix, QRect(form->pos(), form->size()));
}

void LoadFormPlacement(const TCEnvironment &env, QWidget *form, const QString &suffix)
{
    if (!form)
        return;
    const QRect placement =
        env.LoadPlacement(form->objectName(), suffix, QRect(form->pos(), form->size()));
    form->resize(placement.size());
    form->move(placement.topLeft());
}

void KeepInsideScreen(QWidget *form)
{
    if (!form)
        return;
    // The minimum size its controls ask for is known only once its layout has run.
    if (form->layout())
        form->layout()->activate();
    const QRect placed(form->pos(), form->size());
    const QScreen *screen = QGuiApplication::screenAt(placed.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QSize size = placed.size().boundedTo(room.size()).expandedTo(form->minimumSize());
    const int x = std::clamp(placed.x(), room.left(), std::max(room.left(), room.x() + room.width() - size.width()));
    const int y = std::clamp(placed.y(), room.top(), std::max(room.top(), room.y() + room.height() - size.height()));
    if (size != placed.size())
        form->resize(size);
    if (QPoint(x, y) != placed.topLeft())
        form->move(x, y);
}
