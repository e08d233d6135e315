#pragma once
// The institution edit frame of the institutions table: the district is picked from the
// districts list (the list plug-in), and the districts table's cache holds the district of
// the record being edited.

#include "Ufreibase.h"

class Tfrei : public TInstitutionFrame {
    Q_OBJECT
public:
    // owner: the editor host's window; table: the institutions table, not owned.
    Tfrei(QWidget *owner, Tei *table);
    ~Tfrei() override;

    // The district picker (action ASelreg).
    void ASelregExecute();

    QLineEdit *edtreg = nullptr;
    QAction *ASelreg = nullptr;

protected:
    void ClearControls() override;
    bool ShowListRecord() override;
    bool ReadDistrict() override;
    QString LocationSource() const override;
};
