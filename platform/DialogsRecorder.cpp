#include "DialogsRecorder.h"

namespace dialogs {

namespace {

// A text may be a literal of a plug-in library that is unloaded before the test reads it: the
// recorder keeps a copy of its own.
QString Kept(const QString &text) { return QString(text.constData(), text.size()); }

} // namespace

Recorder::Recorder() : m_before(install(this)) {}

Recorder::~Recorder() { install(m_before); }

void Recorder::answer(std::initializer_list<bool> answers)
{
    for (bool a : answers)
        m_answers.append(a);
}

QStringList Recorder::texts(Kind kind) const
{
    QStringList out;
    for (const Shown &s : m_shown)
        if (s.kind == kind)
            out.append(s.text);
    return out;
}

void Recorder::clear()
{
    m_shown.clear();
    m_answers.clear();
    m_unscripted = 0;
}

void Recorder::error(const QString &text)
{
    m_shown.append({Kind::Error, Kept(text)});
    if (whileShown)
        whileShown();
}

void Recorder::info(const QString &text)
{
    m_shown.append({Kind::Info, Kept(text)});
    if (whileShown)
        whileShown();
}

bool Recorder::askYesNo(const QString &text)
{
    m_shown.append({Kind::Question, Kept(text)});
    if (whileShown)
        whileShown();
    if (m_answers.isEmpty()) {
        ++m_unscripted;
        return false;
    }
    return m_answers.takeFirst();
}

} // namespace dialogs
