#pragma once
// Places of advanced-training courses (`spacecurses`). Row 1 stands for "no place chosen
// yet": the worker card gives it to a new course, and mode 1 of the list leaves it out.

#include "Ucdirectory.h"

class Tspacecurses : public TDirectoryTable {
    Q_GADGET
public:
    enum Column { Spacecurse };
    Q_ENUM(Column)

    explicit Tspacecurses(TCstavrel *db);
    ~Tspacecurses() override;

    // Mode 0 every place, mode 1 every place but row 1.
    void PrepareView(qint16 mode) override;

    // 0 "spacecurse", 1 "Место прохождения курсов", 2 its current value,
    // 3 "spacecurses.spacecurse"; else "error".
    QString GetSpacecurse(int what) const { return ColumnInfo(Spacecurse, what); }

    static const TDirectoryTexts &Texts();
    static const TTableDescription &Description();
};
