/*
 * Lays out bars of controls that fold when narrow, and draws labels cut to their place. One
 * routine, Arrange, both measures and places: heightForWidth runs it dry and setGeometry runs it
 * for real, so the height promised for a width is the height used. Items stay in the order of
 * adding; a second list marks those that take a whole line. The label works out at each paint and
 * tool tip request whether its text fits, and stores nothing about it.
 */
#include "Upagebar.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <QWidget>

#include <algorithm>

// ---- a row that folds ----------------------------------------------------------------------------

TFlowLayout::TFlowLayout(QWidget *parent) : QLayout(parent) {}

TFlowLayout::~TFlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void TFlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

void TFlowLayout::AddLine(QWidget *widget)
{
    addWidget(widget);
    // addWidget() comes back through addItem(), so the last item is the one just made for
    // `widget`.
    m_lines.append(m_items.last());
}

int TFlowLayout::count() const { return int(m_items.size()); }

QLayoutItem *TFlowLayout::itemAt(int index) const { return m_items.value(index); }

QLayoutItem *TFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    // Unmarked too: the caller may delete the item, and m_lines would keep a dangling pointer that
    // a later item at the same address could match.
    m_lines.removeOne(item);
    return item;
}

Qt::Orientations TFlowLayout::expandingDirections() const { return {}; }

bool TFlowLayout::hasHeightForWidth() const { return true; }

int TFlowLayout::heightForWidth(int width) const { return Arrange(QRect(0, 0, width, 0), false); }

// Controls can fold, so the width needed is that of the widest single item; the height that
// folding adds comes from heightForWidth().
QSize TFlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const
{
    // Everything on one line, the lines of their own below it.
    int width = 0;
    int lineHeight = 0;
    int below = 0;
    bool first = true;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        if (m_lines.contains(item)) {
            below += hint.height() + Gap();
            continue;
        }
        width += hint.width() + (first ? 0 : Gap());
        lineHeight = std::max(lineHeight, hint.height());
        first = false;
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), lineHeight + below + m.top() + m.bottom());
}

void TFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    Arrange(rect, true);
}

void TFlowLayout::invalidate()
{
    QLayout::invalidate();
    if (QWidget *bar = parentWidget())
        bar->updateGeometry();
}

// A spacing set on the layout wins, then the style's. A style may answer -1 when it has no uniform
// spacing, and 6 pixels serve then.
int TFlowLayout::Gap() const
{
    if (spacing() >= 0)
        return spacing();
    const QWidget *owner = parentWidget();
    const int gap = owner ? owner->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, owner) : -1;
    return gap >= 0 ? gap : 6;
}

// Items gather in `line` and get their final place only when it ends, since the tallest is not
// known before. With an area 100 wide and a gap of 6, controls 40, 40 and 30 wide: the first two
// start at 0 and 46, the third would end at 92 + 30 = 122 and so opens the next line.
int TFlowLayout::Arrange(const QRect &rect, bool place) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    const int gap = Gap();
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    bool any = false;
    QList<std::pair<QLayoutItem *, QRect>> line;
    const auto endLine = [&] {
        for (auto &[item, r] : line) {
            // Centred in the line's height: a control 20 high in a line of 30 moves down by 5.
            r.moveTop(y + (lineHeight - r.height()) / 2);
            if (place)
                item->setGeometry(r);
        }
        y += lineHeight + gap;
        x = area.x();
        lineHeight = 0;
        line.clear();
        any = true;
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        if (m_lines.contains(item)) {
            if (!line.isEmpty())
                endLine();
            const int h = item->hasHeightForWidth() ? item->heightForWidth(area.width()) : item->sizeHint().height();
            line.append({item, QRect(area.x(), 0, area.width(), h)});
            lineHeight = h;
            endLine();
            continue;
        }
        const QSize hint = item->sizeHint();
        const int w = std::max(0, std::min(hint.width(), area.width()));
        if (!line.isEmpty() && x + w > area.x() + area.width())
            endLine();
        line.append({item, QRect(x, 0, w, hint.height())});
        x += w + gap;
        lineHeight = std::max(lineHeight, hint.height());
    }
    if (!line.isEmpty())
        endLine();
    // Each ended line left a gap below it, and the last one is taken back here. With no visible
    // item only the margins count.
    const int used = any ? y - gap - rect.y() : m.top();
    return used + m.bottom();
}

// ---- a label cut with its whole text at hand -------------------------------------------------------

TCutLabel::TCutLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    // Never wider than its place: a long name must not push the window past the screen.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

bool TCutLabel::IsCut() const { return fontMetrics().horizontalAdvance(text()) > contentsRect().width(); }

QSize TCutLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

bool TCutLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        if (IsCut()) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
        } else {
            QToolTip::hideText();
            // Ignored though reported as handled: Qt then offers the request to the parent widget,
            // which may have a tip of its own.
            event->ignore();
        }
        return true;
    }
    return QLabel::event(event);
}

// elidedText() returns a text that fits unchanged, so one path draws both the whole and the cut
// label.
void TCutLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}
