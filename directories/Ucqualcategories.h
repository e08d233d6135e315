#pragma once
// Qualification categories (`qualcategories`). No list of its own: the worker card shows
// and picks categories through the record cache.

#include "Ucdirectory.h"

class Tqualcategories : public TDirectoryTable {
    Q_GADGET
public:
    enum Column { Qualcategory };
    Q_ENUM(Column)

    explicit Tqualcategories(TCstavrel *db);
    ~Tqualcategories() override;

    // 0 "qualcategory", 1 "Квалиф. категория", 2 its current value,
    // 3 "qualcategories.qualcategory"; else "error".
    QString GetQualcategory(int what) const { return ColumnInfo(Qualcategory, what); }

    static const TDirectoryTexts &Texts();
    static const TTableDescription &Description();
};
