#pragma once
// Date and time editors that take a value typed as people type it: the digits of each part
// with the separators between them, into an editor clicked into or tabbed into. Qt's editor
// moves on to the next part by itself once a part is full, and then takes the separator typed
// after it for a further step (15.03.1985 became 15.01.1985); a click puts the cursor inside a
// part, where the typed digits do not fit and are dropped.

class QDateTimeEdit;

// The separator typed right after the editor moved on by itself is the one already passed; a
// click selects the part under the mouse, whose digits the next keys replace. Keys typed from a
// later part than the first that bring a separator past the last part are a whole value typed
// after a click anywhere in the field: they are typed again from the first part, over the value
// the editor held before them. So are digits alone from a later part, once they are as many as a
// whole value has (eight for a date, six for a time): more than the clicked part and the parts
// after it hold, so they cannot be meant for those. Fewer digits are the clicked part's.
void TakeTypedDates(QDateTimeEdit *edit);
