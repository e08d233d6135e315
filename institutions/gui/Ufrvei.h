#pragma once
// The edit frame of an institution the login works with: it reads the view vedinst (names
// of district, type and kind) and writes through an institutions table of its own; the
// district is a list of names, all districts for the privileged logins, otherwise those of
// the login's institutions.

#include "Ufreibase.h"

class Tvedinst;

class Tfrvei : public TInstitutionFrame {
    Q_OBJECT
public:
    // owner: the editor host's window; view: the visible institutions, not owned.
    Tfrvei(QWidget *owner, Tvedinst *view);
    ~Tfrvei() override;

    Tvedinst *View() const { return view; }

    QComboBox *cmbxreg = nullptr;

protected:
    void ClearControls() override;
    bool ShowListRecord() override;
    bool ReadDistrict() override;
    bool NamesChanged() const override;
    QString LocationSource() const override;
    QList<TComboList> OwnCombos() const override;

private:
    Tvedinst *view;
    TShownName shownDistrict;
};
