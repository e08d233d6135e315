#pragma once
// The connection log `logconnections`: one row per successful login of a
// program, with the login, the program and the time the database gave it. Each main window
// inserts its row right after connecting (LogConnection); nothing in the system reads it.

#include "Ucldb_ado.h"

class Tlogconnections : public TStandardTable {
    Q_GADGET
public:
    enum Column { Fkdbuser, Dateconnection, Exefile };
    Q_ENUM(Column)

    explicit Tlogconnections(TCstavrel *db);
    ~Tlogconnections() override;

    void SetFkdbuser(const QString &login) { SetEdited(Fkdbuser, login); }
    void SetExefile(const QString &program) { SetEdited(Exefile, program); }
    // The class has no Get accessors.

    static const TTableDescription &Description();
};

// What a main window does after a successful connect: one row with the login of the
// connection and the program's name ("stavrel", "pelmira"). A failed insert has been shown
// by the database object; the program goes on.
void LogConnection(TCstavrel *db, const QString &login, const QString &program);
