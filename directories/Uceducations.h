#pragma once
// Kinds of education (`educations`). No list of its own: the worker card offers the kinds
// in a choice list filled by LoadEducations.

#include "Ucdirectory.h"

#include <QStringList>

class Teducations : public TDirectoryTable {
    Q_GADGET
public:
    enum Column { Education };
    Q_ENUM(Column)

    explicit Teducations(TCstavrel *db);
    ~Teducations() override;

    // 0 "education", 1 "Образование", 2 its current value, 3 "educations.education"; else "error".
    QString GetEducation(int what) const { return ColumnInfo(Education, what); }

    // Empties the list, adds `blanks` empty lines, then every kind in alphabetical order.
    // A failed query has been shown and leaves the list as it was.
    void LoadEducations(QStringList &list, int blanks);
    // The statement LoadEducations reads the kinds by.
    QString NamesStatement();

    static const TDirectoryTexts &Texts();
    static const TTableDescription &Description();
};
