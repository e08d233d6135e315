#pragma once
// The launcher of the event-participants editor dravel.so: the library is refreshed from the
// file store (a signed install, Tblob::RefreshFile) and loaded once per run into the
// environment's handle, then one of its two entry points gets the database object, the
// winners list and the column holding the event id.

#include <QString>

class DataSet;
class TCstavrel;

class Tedtmng {
public:
    explicit Tedtmng(TCstavrel *db) : db(db) {}

    // Modal: "_ShowFormModal", and a library this call loaded is unloaded again. Otherwise
    // "_ShowForm", and the library stays loaded. A library that cannot be loaded or an entry
    // point it lacks is reported.
    void Show(DataSet *list, const QString &keyField, bool modal);

private:
    TCstavrel *db;
};
