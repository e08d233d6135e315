#pragma once
// Kinds (`kindsedinsts`) and types (`typesedinsts`) of institutions: lookups that turn the
// ids an institution stores into names and back, and give their names and captions to the
// lists and statements of others. A type also names how its institutions call a group of
// learners (`groupname`) and the addition to it (`addname`); those two are only named here,
// their values are read with GetValue. Neither lookup has a list or an editor of its own.

#include "Ucdirectory.h"

// What the two lookups share: the directory form, no editor, and the edited and SQL values
// behind selectors 4 and 5 of their accessors.
class TInstitutionLookup : public TDirectoryTable {
public:
    using TDirectoryTable::TDirectoryTable;

    void ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload) override;

protected:
    // 0 name, 1 caption, 2 current value, 3 table.column, 4 edited value, 5 SQL value;
    // otherwise "error".
    QString LookupInfo(int column, int what) const;
};

class Tkedinst : public TInstitutionLookup {
    Q_GADGET
public:
    enum Column { Kindedinst };
    Q_ENUM(Column)

    explicit Tkedinst(TCstavrel *db);
    ~Tkedinst() override;

    // 0 "kindedinst", 1 "Вид учреждения", 2 current, 3 "kindsedinsts.kindedinst", 4 edited,
    // 5 SQL value; else "error".
    QString GetKindedinst(int what) const { return LookupInfo(Kindedinst, what); }

    static const TDirectoryTexts &Texts();
    static const TTableDescription &Description();
};

class Ttedinst : public TInstitutionLookup {
    Q_GADGET
public:
    enum Column { Typeedinst, Groupname, Addname };
    Q_ENUM(Column)

    explicit Ttedinst(TCstavrel *db);
    ~Ttedinst() override;

    // 0 "typeedinst", 1 "Тип учреждения", 2 current, 3 "typesedinsts.typeedinst", 4 edited,
    // 5 SQL value; else "error".
    QString GetTypeedinst(int what) const { return LookupInfo(Typeedinst, what); }
    // Names and captions only: their values stay empty.
    QString GetGroupname(int what) const { return LookupInfo(Groupname, what); }
    QString GetAddname(int what) const { return LookupInfo(Addname, what); }

    static const TDirectoryTexts &Texts();
    static const TTableDescription &Description();
};
