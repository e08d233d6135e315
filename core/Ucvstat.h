#pragma once
// The host of the statistics library (mernot); the same as the query builder's host
// (Ucvsql.h), for its own library. The two members are read by the library: keep them the
// only members, in this order.

class DataSet;
class TCstavrel;

class Tvfstat {
public:
    explicit Tvfstat(TCstavrel *database);
    ~Tvfstat();
    Tvfstat(const Tvfstat &) = delete;
    Tvfstat &operator=(const Tvfstat &) = delete;

    // See Tcfvsql::Show.
    void Show(bool modal);

    TCstavrel *db; // not owned
    DataSet *query; // owned
};
