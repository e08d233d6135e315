#pragma once
// Test stand-in for the message boxes: keeps every text shown and answers questions
// from a script. Installs itself for its lifetime.

#include "Dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace dialogs {

struct Shown {
    Kind kind;
    QString text;
};

class Recorder final : public Backend {
public:
    Recorder();
    ~Recorder() override;
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    // Answers for the coming questions, in order. A question beyond the script is answered
    // No and counted in unscripted().
    void answer(std::initializer_list<bool> answers);

    const QList<Shown> &shown() const { return m_shown; }
    QStringList texts(Kind kind) const;
    QStringList errors() const { return texts(Kind::Error); }
    QStringList infos() const { return texts(Kind::Info); }
    QStringList questions() const { return texts(Kind::Question); }
    int unscripted() const { return m_unscripted; }
    void clear();
    // Run as each box is shown, after it is recorded: what the rest of the world sees while
    // a user would be reading it.
    std::function<void()> whileShown;

    void error(const QString &text) override;
    void info(const QString &text) override;
    bool askYesNo(const QString &text) override;

private:
    Backend *m_before;
    QList<Shown> m_shown;
    QList<bool> m_answers;
    int m_unscripted = 0;
};

} // namespace dialogs
