#pragma once
// What the per-worker record tables share: their id and number columns and the way a typed
// decimal (a rate, hours) is stored.

#include "Ucldb_ado.h"

// An id or a number: cleaned as a number, written only when it is one, compared as integers.
// `clean` None for ids picked from lists, which come as they are; `alsoEmpty` a value that
// the required test counts as empty.
TColumn NumberColumn(const QString &name, const QString &caption, const QString &required,
                     TClean clean = TClean::Number, const QString &alsoEmpty = QString());

// A date: cleaned as text, written as ISO text, compared as text.
TColumn DateColumn(const QString &name, const QString &caption, const QString &required);

// A decimal in fixed notation as stored: ",00" and ".00" dropped, a bare decimal mark
// dropped, then cleaned as a number (so the mark is a point).
QString StoredDecimal(QString fixed);
