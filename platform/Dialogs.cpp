#include "Dialogs.h"

#include <cstdio>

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

} // namespace

Backend *install(Backend *backend)
{
    Backend *before = current;
    current = backend;
    return before;
}

Backend *active() { return current ? current : &fallback; }

void error(const QString &text) { active()->error(text); }
void info(const QString &text) { active()->info(text); }
bool askYesNo(const QString &text) { return active()->askYesNo(text); }

} // namespace dialogs
