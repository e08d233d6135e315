#include "DateEdits.h"

#include <QCoreApplication>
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
        switch (event->type()) {
        case QEvent::KeyPress:
            if (watched == m_edit)
                return Typed(static_cast<QKeyEvent *>(event));
            break;
        case QEvent::FocusIn:
        case QEvent::MouseButtonPress:
            m_run = TRun();
            break;
        case QEvent::MouseButtonRelease:
            if (watched == m_line && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
                SelectClickedPart();
                m_run = TRun();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The keys typed since the user last put the cursor somewhere (a click, the focus, an arrow).
    struct TRun {
        int firstPart = -1; // the part the first of them went to
        QDateTime before;   // the value then
        QString typed;
        int separators = 0;
        int digits = 0;
    };

    static bool IsSeparator(QChar c) { return !c.isLetterOrNumber() && c.isPrint(); }

    bool Typed(const QKeyEvent *key)
    {
        const QString text = key->text();
        const bool typing = text.size() == 1 && !(key->modifiers() & Qt::ControlModifier)
            && (text.at(0).isDigit() || IsSeparator(text.at(0)));
        if (m_replaying)
            return typing && SeparatorPassed(text.at(0));
        if (!typing) {
            m_run = TRun();
            return false;
        }
        if (m_run.firstPart < 0) {
            m_run.firstPart = m_edit->currentSectionIndex();
            m_run.before = m_edit->dateTime();
        }
        m_run.typed += text;
        if (IsSeparator(text.at(0)) && ++m_run.separators > m_edit->sectionCount() - 1 - m_run.firstPart
            && m_run.firstPart > 0) {
            // A separator past the last part: what is being typed is a whole value, begun in a
            // later part than the first (the click landed there). Typed again from the first part.
            TypeFromFirstPart();
            return true;
        }
        if (text.at(0).isDigit() && ++m_run.digits == DigitsFrom(0) && m_run.separators == 0 && m_run.firstPart > 0
            && m_run.digits > DigitsFrom(m_run.firstPart)) {
            // As many digits as a whole value has, more than the clicked part and those after it
            // hold: a whole value typed without its separators ("16041986" after a click on the
            // year). Fewer are that part's digits, as they always were.
            TypeFromFirstPart();
            return true;
        }
        return SeparatorPassed(text.at(0));
    }

    // The digits a part holds at most; none for a part written in letters.
    int PartDigits(int index) const
    {
        const QString format = m_edit->displayFormat();
        switch (m_edit->sectionAt(index)) {
        case QDateTimeEdit::YearSection: return format.contains(QStringLiteral("yyyy")) ? 4 : 2;
        case QDateTimeEdit::MonthSection: return format.contains(QStringLiteral("MMM")) ? 0 : 2;
        case QDateTimeEdit::DaySection: return format.contains(QStringLiteral("ddd")) ? 0 : 2;
        case QDateTimeEdit::MSecSection: return 3;
        case QDateTimeEdit::AmPmSection:
        case QDateTimeEdit::NoSection: return 0;
        default: return 2;
        }
    }

    int DigitsFrom(int first) const
    {
        int digits = 0;
        for (int i = first; i < m_edit->sectionCount(); ++i)
            digits += PartDigits(i);
        return digits;
    }

    // The typed character is the separator that stands just before the part being typed.
    bool SeparatorPassed(QChar typed) const
    {
        if (!IsSeparator(typed))
            return false;
        const int at = m_line->hasSelectedText() ? m_line->selectionStart() : m_line->cursorPosition();
        return at > 0 && m_line->text().at(at - 1) == typed;
    }

    void TypeFromFirstPart()
    {
        m_replaying = true;
        m_edit->setDateTime(m_run.before);
        m_edit->setSelectedSection(m_edit->sectionAt(0));
        for (const QChar c : std::as_const(m_run.typed)) {
            QKeyEvent press(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(m_edit, &press);
        }
        m_replaying = false;
        m_run.firstPart = 0;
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
    TRun m_run;
    bool m_replaying = false;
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
