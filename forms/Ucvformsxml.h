#pragma once
// The forms as the main window shows and changes them: `formsxml` read through the view
// `vformsxml`, which adds the template's deadline (`dodate`). A form is inserted through the
// view (assigned with state 12, an empty note and no values document) and updated in the
// table, and then only its note and state. Which forms a login reads and writes is the
// database's decision: those of the institutions it works with.

#include "Ucformsbase.h"

class Tvformsxml : public TFormsBase {
    Q_GADGET
public:
    enum Column { Idshablon, Filexml, Idei, Addinf, Dtmchange, Idstate, Dodate };
    Q_ENUM(Column)

    explicit Tvformsxml(TCstavrel *db);
    ~Tvformsxml() override;

    // Mode 0: the forms list, each form with its template, the institution as the login sees
    // it and the state's name; the template column's name goes to TemplateColumn.
    void PrepareView(qint16 mode) override;

    // As the other accessors; 3 gives "vformsxml." + name.
    QString GetDodate(int what) const { return ColumnInfo(Dodate, what); }

    // The list column holding the template's name (the summary of the forms list sums the
    // forms of one template by it); empty until the list is defined.
    QString TemplateColumn;

    static const TTableDescription &Description();
};
