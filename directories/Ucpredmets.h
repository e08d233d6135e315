#pragma once
// School subjects (`predmets`). Mode 1 of the list offers only the subjects that have a
// textbook in use, one row per such textbook: the worker card picks a workload's subject
// from it.

#include "Ucdirectory.h"

class Tpredmets : public TDirectoryTable {
    Q_GADGET
public:
    enum Column { Predmet };
    Q_ENUM(Column)

    explicit Tpredmets(TCstavrel *db);
    ~Tpredmets() override;

    // Mode 0 every subject, mode 1 the subjects with unblocked textbooks.
    void PrepareView(qint16 mode) override;

    // 0 "predmet", 1 "Предмет", 2 its current value, 3 "predmets.predmet"; else "error".
    QString GetPredmet(int what) const { return ColumnInfo(Predmet, what); }

    static const TDirectoryTexts &Texts();
    static const TTableDescription &Description();
};
