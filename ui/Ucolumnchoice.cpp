/*
 * Shows one check box per column title in a scrolling list and hands the ticks back as flags. The
 * boxes are stored in the order of the titles, so flag i of the answer belongs to title i that
 * came in. Each toggle reruns the test that decides whether OK can be pressed.
 */
#include "Ucolumnchoice.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

TColumnChoice::TColumnChoice(const QStringList &titles, const QList<bool> &shown, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ColumnChoice"));
    setWindowTitle(kTitle);
    auto *layout = new QVBoxLayout(this);
    auto *area = new QScrollArea(this);
    area->setWidgetResizable(true);
    auto *list = new QWidget(area);
    auto *listLayout = new QVBoxLayout(list);
    for (int i = 0; i < titles.size(); ++i) {
        auto *box = new QCheckBox(titles.at(i), list);
        // The flags may be fewer than the titles: a column past their end starts ticked.
        box->setChecked(shown.value(i, true));
        connect(box, &QCheckBox::toggled, this, &TColumnChoice::UpdateOk);
        listLayout->addWidget(box);
        m_boxes << box;
    }
    listLayout->addStretch();
    area->setWidget(list);
    layout->addWidget(area);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttons);
    // Each box was connected after its first setChecked, so no toggle has run the test yet; this
    // call gives OK its starting state.
    UpdateOk();
}

QList<bool> TColumnChoice::Shown() const
{
    QList<bool> shown;
    for (const QCheckBox *box : m_boxes)
        shown << box->isChecked();
    return shown;
}

void TColumnChoice::UpdateOk()
{
    // A grid without columns could not be brought back from its own header.
    bool any = false;
    for (const QCheckBox *box : m_boxes)
        any = any || box->isChecked();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(any);
}
