#pragma once
// Kinds of award (`awards`).

#include "Ucdirectory.h"

class Tawards : public TDirectoryTable {
    Q_GADGET
public:
    enum Column { Award };
    Q_ENUM(Column)

    explicit Tawards(TCstavrel *db);
    ~Tawards() override;

    void PrepareView(qint16 mode) override; // mode 0 only

    // 0 "award", 1 "Наименование поощрения", 2 its current value, 3 "awards.award"; else "error".
    QString GetAward(int what) const { return ColumnInfo(Award, what); }

    static const TDirectoryTexts &Texts();
    static const TTableDescription &Description();
};
