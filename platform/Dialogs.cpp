#include "Dialogs.h"

#include <QList>
#include <QString>

#include <cstdio>
#include <utility>

namespace dialogs {
namespace {

class StderrBackend final : public Backend {
public:
    void error(const QString &text) override { write("error", text); }
    void info(const QString &text) override { write("info", text); }
    bool askYesNo(const QString &text) override
    {
        write("question (answered No)", text);
        return false;
    }

private:
    static void write(const char *kind, const QString &text)
    {
        std::fprintf(stderr, "[%s] %s\n", kind, text.toUtf8().constData());
    }
};

StderrBackend fallback;
Backend *current = nullptr;
// Per thread: a transaction is its connection's, and a connection is used on one thread.
thread_local int holds = 0;
thread_local QList<std::pair<Kind, QString>> waiting;

} // namespace

Backend *install(Backend *backend)
{
    Backend *before = current;
    current = backend;
    return before;
}

Backend *active() { return current ? current : &fallback; }

void error(const QString &text)
{
    if (holds > 0)
        waiting.append({Kind::Error, text});
    else
        active()->error(text);
}

void info(const QString &text)
{
    if (holds > 0)
        waiting.append({Kind::Info, text});
    else
        active()->info(text);
}

bool askYesNo(const QString &text) { return active()->askYesNo(text); }

void hold() { ++holds; }

void release()
{
    if (holds == 0 || --holds > 0)
        return;
    // A box shown now may start another transaction (and hold again): take the queue first.
    const QList<std::pair<Kind, QString>> shown = std::exchange(waiting, {});
    for (const auto &[kind, text] : shown) {
        if (kind == Kind::Error)
            error(text);
        else
            info(text);
    }
}

bool held() { return holds > 0; }

} // namespace dialogs
