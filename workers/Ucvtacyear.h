#pragma once
// A worker's academic years of employment (`tacyear`; written through `vtacyear`). The year is
// typed as one text ("2011-2012"); its begin and end years are cut from it and identify the
// row. The worker card and its report use it; the list of workers takes names from it.

#include "Ucldb_ado.h"

#include <utility>

class Tvtacyear : public TStandardTable {
    Q_GADGET
public:
    enum Column { Idteacher, Acyear, Acyb, Acye, Exped, Retstazh, Retage };
    Q_ENUM(Column)

    explicit Tvtacyear(TCstavrel *db);
    ~Tvtacyear() override;

    // Cleans as described, then cuts the begin and end years from the academic year.
    void NormalizeValues() override;

    // " select "GetRetireFromTacy"(<id>) as fret;": code 0 with fret as text (the pensions
    // the report prints), 2 for an empty id, 1 when refused or failed. The query stays open.
    TRCmd QueryRetireFromTacy(const QString &id);
    // Its statement, for an id that was accepted; its answer is the column kRetireColumn.
    static QString RetireStatement(const TSqlValue &id);

    // The first and second non-empty pieces between "-", exactly as cut (blanks kept).
    static std::pair<QString, QString> SplitAcademicYear(const QString &acyear);

    // 0 the column name, 1 its caption, 2 its current value, 3 "tacyear." + name; else "error".
    QString GetIdteacher(int what) const { return ColumnInfo(Idteacher, what); }
    QString GetAcyear(int what) const { return ColumnInfo(Acyear, what); }
    QString GetAcyb(int what) const { return ColumnInfo(Acyb, what); }
    QString GetAcye(int what) const { return ColumnInfo(Acye, what); }
    QString GetExped(int what) const { return ColumnInfo(Exped, what); }
    QString GetRetstazh(int what) const { return ColumnInfo(Retstazh, what); }
    QString GetRetage(int what) const { return ColumnInfo(Retage, what); }
    // acyb and acye have no setters: they follow acyear.
    void SetIdteacher(const QString &v) { SetEdited(Idteacher, v); }
    void SetAcyear(const QString &v) { SetEdited(Acyear, v); }
    void SetExped(const QString &v) { SetEdited(Exped, v); }
    void SetRetstazh(const QString &v) { SetEdited(Retstazh, v); }
    void SetRetage(const QString &v) { SetEdited(Retage, v); }

    static const TTableDescription &Description();
    static inline const QString kRetireFunction = QStringLiteral("\"GetRetireFromTacy\"");
    static inline const QString kRetireColumn = QStringLiteral("fret");
};
