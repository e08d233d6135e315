#include "DateEdits.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

namespace {

class TTypedDates final : public QObject {
public:
    TTypedDates(QDateTimeEdit *edit, QLineEdit *line) : QObject(edit), m_edit(edit), m_line(line) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_edit && event->type() == QEvent::KeyPress)
            return SeparatorPassed(static_cast<QKeyEvent *>(event));
        if (watched == m_line && event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            SelectClickedPart();
        return false;
    }

private:
    // The typed character is the separator that stands just before the part being typed.
    bool SeparatorPassed(const QKeyEvent *key) const
    {
        const QString typed = key->text();
        if (typed.size() != 1 || typed.at(0).isLetterOrNumber() || key->modifiers() & Qt::ControlModifier)
            return false;
        const int at = m_line->hasSelectedText() ? m_line->selectionStart() : m_line->cursorPosition();
        return at > 0 && m_line->text().at(at - 1) == typed.at(0);
    }

    // A click, not a drag that selected text: the editor took the part under the mouse as its
    // current one.
    void SelectClickedPart() const
    {
        if (!m_line->hasSelectedText() && m_edit->currentSection() != QDateTimeEdit::NoSection)
            m_edit->setSelectedSection(m_edit->currentSection());
    }

    QDateTimeEdit *m_edit;
    QLineEdit *m_line;
};

} // namespace

void TakeTypedDates(QDateTimeEdit *edit)
{
    auto *line = edit ? edit->findChild<QLineEdit *>() : nullptr;
    if (!line)
        return;
    auto *filter = new TTypedDates(edit, line);
    edit->installEventFilter(filter);
    line->installEventFilter(filter);
}
