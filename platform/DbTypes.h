#pragma once
// Types shared by the data-access layer: the kinds of fields and a statement's error.

#include <QString>

// What a field holds, as far as its text form and its raw value are concerned.
enum class FieldKind {
    Text,
    Integer,
    Number,    // numeric and floating point, read as double
    Date,
    Time,
    Timestamp,
    Boolean,
    Binary,    // bytes only; its text is empty
};

// A failure of a connection or a statement. The text is what the user is shown: the server's
// message (in the server's language) without the driver's own English words around it
// (OdbcQuirks::shownMessage); the driver's message unchanged is what the error records keep. Our
// own texts never carry a password.
struct DbError {
    QString text;
    QString driverText;   // the driver's message unchanged; empty when the text is our own
    QString recorded() const { return driverText.isEmpty() ? text : driverText; }
    QString sqlState;     // five characters from the driver, empty when it gave none
    int nativeCode = 0;   // the driver's own number (psqlODBC: 35 = connection lost)
    bool connectionLost = false;
    // The connection was cut because its server answered neither the statement nor a login of
    // its own within the login's time-out (PeerWatch): a new login now would wait as long.
    bool serverSilent = false;
    // The connection was cut because a request had not reached the server in the time its size
    // takes on the slowest line the programs are made for (PeerWatch).
    bool lineTooSlow = false;

    bool isValid() const { return !text.isEmpty(); }
    void clear() { *this = DbError(); }
};
