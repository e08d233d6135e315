#pragma once
// Positions (`dolzhnosts`). The column `blocked` is known here by name only: the worker
// card filters positions by it; no record operation reads, compares or writes it.

#include "Ucdirectory.h"

class Tdolzhnosts : public TDirectoryTable {
    Q_GADGET
public:
    enum Column { Dolzhnost, Blocked };
    Q_ENUM(Column)

    explicit Tdolzhnosts(TCstavrel *db);
    ~Tdolzhnosts() override;

    void PrepareView(qint16 mode) override; // mode 0 only, without `blocked`

    // 0 "dolzhnost", 1 "Должность", 2 its current value, 3 "dolzhnosts.dolzhnost"; else "error".
    QString GetDolzhnost(int what) const { return ColumnInfo(Dolzhnost, what); }
    // 0 "blocked", 1 "Блокировка использования", 2 always empty, 3 "dolzhnosts.blocked".
    QString GetBlocked(int what) const { return ColumnInfo(Blocked, what); }

    static const TDirectoryTexts &Texts();
    static const TTableDescription &Description();
};
