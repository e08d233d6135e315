#include "Uformplacement.h"

#include "Ucenvironment.h"

#include <QWidget>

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
