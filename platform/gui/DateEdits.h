#pragma once
// Date and time editors that take a value typed as people type it: the digits of each part
// with the separators between them, into an editor clicked into or tabbed into. Qt's editor
// moves on to the next part by itself once a part is full, and then takes the separator typed
// after it for a further step (15.03.1985 became 15.01.1985); a click puts the cursor inside a
// part, where the typed digits do not fit and are dropped.

class QDateTimeEdit;

// The separator typed right after the editor moved on by itself is the one already passed; a
// click selects the part under the mouse, whose digits the next keys replace.
void TakeTypedDates(QDateTimeEdit *edit);
