#pragma once
// The host of the query-builder library (salvik): the library gets this object and does all
// its work (windows, queries) through the database object and the query it carries. The
// library reads the two members directly, so they stay the only members, in this order.

class DataSet;
class TCstavrel;

class Tcfvsql {
public:
    explicit Tcfvsql(TCstavrel *database);
    ~Tcfvsql();
    Tcfvsql(const Tcfvsql &) = delete;
    Tcfvsql &operator=(const Tcfvsql &) = delete;

    // Refreshes and loads the library when it is not loaded, then hands it this host:
    // modal, the library's window returns when closed, and a library loaded by this call is
    // unloaded again; otherwise the window outlives the call and the library stays loaded.
    void Show(bool modal);

    TCstavrel *db; // not owned
    DataSet *query; // owned
};
