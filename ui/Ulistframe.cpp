/*
 * Builds a list frame in steps that feed one another: ListFrameShell returns the frame's layout,
 * ListPanel adds a panel to it, and EmbedList needs that panel's layout to place the bound list.
 */
#include "Ulistframe.h"

#include "Ucldb_ado.h"
#include "Ufrvtbl.h"
#include "Utvsql.h"

#include <QFont>
#include <QVBoxLayout>
#include <QWidget>

QVBoxLayout *ListFrameShell(QWidget *frame, const QString &name)
{
    frame->setObjectName(name);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    frame->setFont(font);
    auto *outer = new QVBoxLayout(frame);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    return outer;
}

QWidget *ListPanel(QWidget *frame, QVBoxLayout *outer)
{
    auto *panel = new QWidget(frame);
    panel->setObjectName(QStringLiteral("Panel4"));
    auto *fill = new QVBoxLayout(panel);
    fill->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel, 1);
    return panel;
}

Tfrvtbl *EmbedList(QWidget *panel, Tdbtable *table, TVSQL *view, const QString &prefix, const QString &name, int mode)
{
    // The name and the stored order are settled first, so that BindTable gets a definition that
    // already has both.
    view->SetName(prefix + table->TableInfo(0));
    view->LoadColumnOrder();
    // Made without a parent, then placed: the frame reads the definition while it is built.
    auto *list = new Tfrvtbl(nullptr, table->Db());
    list->setObjectName(name);
    list->setParent(panel);
    panel->layout()->addWidget(list);
    list->BindTable(table, view, mode);
    return list;
}

// Meant for fonts sized in pixels, as ListFrameShell sets them: 11 with a delta of 2 becomes 13.
// QFont answers -1 for a font sized in points.
void AddFontDelta(std::initializer_list<QWidget *> widgets, int delta)
{
    for (QWidget *widget : widgets) {
        QFont f = widget->font();
        f.setPixelSize(f.pixelSize() + delta);
        widget->setFont(f);
    }
}
