// The bars above the main windows' lists: controls fold onto further lines in a narrow bar
// and stay inside it; a line of its own spans the bar; a cut label shows its whole text in
// its tool tip.

#include "TestText.h"
#include "Upagebar.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// Without margins the bar's height comes from its contents alone, which the height checks rely on.
TFlowLayout *NewRow(QWidget *bar)
{
    auto *row = new TFlowLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

// The members are initialised in the order written, and each needs one above it: the bar its
// window, the row and the label their bar. The window owns the widgets, so destroying it deletes
// them.
struct Bar {
    QWidget window;
    QWidget *bar = new QWidget(&window);
    TFlowLayout *row = NewRow(bar);
    QList<QPushButton *> buttons;
    TCutLabel *label = new TCutLabel(u"Первая Анна Ивановна: учитель: математика"_s, bar);

    explicit Bar(int controls)
    {
        auto *column = new QVBoxLayout(&window);
        column->addWidget(bar, 0, Qt::AlignTop);
        for (int i = 0; i < controls; ++i) {
            buttons << new QPushButton(u"Кнопка номер %1"_s.arg(i), bar);
            row->addWidget(buttons.last());
        }
        row->AddLine(label);
    }
    void Show(int width)
    {
        window.resize(width, 400);
        window.show();
        // Lets the pending layout work run; the positions read afterwards would otherwise be
        // stale.
        QCoreApplication::processEvents();
    }
    // Counts the distinct top positions of the buttons: eight buttons with tops 0, 0, 0, 30, 30,
    // 30, 60, 60 make three lines.
    int Lines() const
    {
        QList<int> tops;
        for (QPushButton *b : buttons)
            if (!tops.contains(b->y()))
                tops << b->y();
        return int(tops.size());
    }
};

TEST(PageBar, ControlsFoldOntoMoreLinesAndStayInsideTheBar)
{
    struct Case {
        int width;
        bool oneLine;
    };
    for (const Case c : {Case{2000, true}, Case{600, false}, Case{200, false}}) {
        SCOPED_TRACE(c.width);
        Bar b(8);
        b.Show(c.width);
        EXPECT_EQ(b.Lines() == 1, c.oneLine) << b.Lines();
        // In the bar's own coordinates, the same as its children's geometry().
        const QRect inside = b.bar->rect();
        for (QPushButton *button : b.buttons)
            EXPECT_TRUE(inside.contains(button->geometry())) << S(button->text());
        // The label has a line of its own under the controls, as wide as the bar allows.
        EXPECT_GT(b.label->y(), b.buttons.last()->y());
        EXPECT_TRUE(inside.contains(b.label->geometry()));
        EXPECT_GE(b.label->width(), inside.width() - 10);
        EXPECT_EQ(b.bar->height(), b.row->heightForWidth(b.bar->width()));
    }
}

TEST(PageBar, AHiddenControlTakesNoPlace)
{
    Bar b(3);
    b.buttons[1]->hide();
    b.Show(2000);
    // If the hidden button kept its place, the third would start at or beyond the widths of the
    // first two together.
    EXPECT_LT(b.buttons[2]->x(), b.buttons[0]->x() + b.buttons[0]->width() + b.buttons[1]->width());
    b.label->hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(b.bar->height(), b.row->heightForWidth(b.bar->width()));
    EXPECT_LE(b.bar->height(), b.buttons[0]->height() + 4);
}

TEST(PageBar, ACutLabelShowsItsWholeTextInItsTip)
{
    Bar b(1);
    const QString whole = u"Соловьёва Ольга Петровна: учитель математики, заместитель директора: математика, алгебра, геометрия"_s;
    b.label->setText(whole);
    b.Show(2000);
    EXPECT_FALSE(b.label->IsCut());
    b.Show(200);
    // Fatal, because the tip checks below make sense only for a cut label.
    ASSERT_TRUE(b.label->IsCut());
    EXPECT_EQ(b.label->text(), whole) << "the label keeps its whole text";
    QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), b.label->mapToGlobal(QPoint(5, 5)));
    // Delivered directly, without waiting for the hover delay, so the tip is up when the call
    // returns.
    QApplication::sendEvent(b.label, &tip);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), whole);
    QToolTip::hideText();

    // Whole again: no tip to show.
    b.label->setText(u"Соловьёва О. П."_s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(b.label->IsCut());
    QHelpEvent none(QEvent::ToolTip, QPoint(5, 5), b.label->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(b.label, &none);
    // A new event counts as accepted, so false here means that it was ignored on the way.
    EXPECT_FALSE(none.isAccepted());
}

} // namespace
