#pragma once
// Specialities of workers (`specialities`).

#include "Ucdirectory.h"

class Tspec : public TDirectoryTable {
    Q_GADGET
public:
    enum Column { Speciality };
    Q_ENUM(Column)

    explicit Tspec(TCstavrel *db);
    ~Tspec() override;

    void PrepareView(qint16 mode) override; // mode 0 only

    // 0 "speciality", 1 "Специальность", 2 its current value, 3 "specialities.speciality";
    // else "error".
    QString GetSpeciality(int what) const { return ColumnInfo(Speciality, what); }

    static const TDirectoryTexts &Texts();
    static const TTableDescription &Description();
};
