#pragma once
// The forms as the main window shows and changes them: `formsxml` read through the view
// `vformsxml`, which adds the template's deadline (`dodate`). A form is inserted through the
// view (assigned with state 12, an empty note and no values document) and updated in the
// table, and then only its note and state. Which forms a login reads and writes is the
// database's decision: those of the institutions it works with.

#include "Ucformsbase.h"

class DataSet;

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

    // The form operations of the forms list, each on a Tformsxml of its own made for the call.
    // Loads a filled workbook into the form (true whatever came of it).
    bool LoadFile(const QString &formId, const QString &fileName);
    // The form's workbook, built and shown when `show`; its path, or empty.
    QString ViewEdit(const QString &formId, bool show);
    // State "Заполнено"; false when the update failed.
    bool SetFull(const QString &formId);
    // The summary of the listed forms of the current row's template.
    void Sborka(DataSet *list, const QString &keyColumn, const QString &templateColumn);

    // Assigns the template to the institution: a new form, or the existing one put back to
    // assigned with its values and note kept. False when it failed (said by the database object).
    bool Assign(const QString &templateId, const QString &institutionId);
    // Assign of the institutions from the first on, their statements sent together: the
    // identifications in one request, the new forms' ids and the stored forms in one more, the
    // writes in a third, all of them or none. How many were assigned: up to the first that
    // cannot be assigned with the others (a form stored twice, an id a statement cannot take),
    // none when a request failed. Nothing of it is told: Assign assigns the next one by itself
    // and tells what fails as ever.
    int AssignTogether(const QString &templateId, const QStringList &institutionIds);
    // Assigning to every institution of a list takes this many at a time.
    static constexpr int kFormsAhead = 1000;
    static inline const QString kAssignCaption = QStringLiteral("Ошибка при назначении формы.");

    // The list column holding the template's name (the summary of the forms list sums the
    // forms of one template by it); empty until the list is defined.
    QString TemplateColumn;

    static const TTableDescription &Description();
};
