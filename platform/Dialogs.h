#pragma once
// The one way code shows a message box. Programs install the widget backend at start;
// tests install a recorder, so nothing ever blocks on a modal box.

#include <QString>

namespace dialogs {

enum class Kind { Error, Info, Question };

class Backend {
public:
    virtual ~Backend() = default;
    virtual void error(const QString &text) = 0;
    virtual void info(const QString &text) = 0;
    // True only when the user chose Yes.
    virtual bool askYesNo(const QString &text) = 0;
};

// Makes `backend` the active one (not owned); nullptr restores the fallback, which writes
// to standard error and answers No. Returns the backend that was active before.
Backend *install(Backend *backend);
Backend *active();

void error(const QString &text);
void info(const QString &text);
bool askYesNo(const QString &text);

// While a database transaction is open no box may wait on the user: the rows it locked would
// keep other users waiting as long. Between hold() and the matching release(), errors and
// information wait, and the last release() shows them in the order they came. A question needs
// its answer at once and is never asked inside a transaction.
void hold();
void release();
bool held();

} // namespace dialogs
