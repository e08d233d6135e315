#pragma once
// Participations (`od_diplommanage`): a pupil of an institution, in a class, took part in an
// event in one olympiad subject and won a kind of diploma, optionally in a group, with a
// remark and the time of the row's last change (kept by the database).
//
// The remark only grows: a stored remark is never shortened or replaced, a new one is added
// after it with "; ".

#include "Ucgifted.h"

class Tod_dmanage : public TGiftedTable {
    Q_GADGET
public:
    enum Column { Student, School, Concurs, Diplomtype, Ingroup, Clmng, Idpredmet, Note, Lastdtm };
    Q_ENUM(Column)

    explicit Tod_dmanage(TCstavrel *db);
    ~Tod_dmanage() override;

    // The remark merge; an empty class becomes "0".
    void NormalizeValues() override;
    // Makes the list definition (left empty: the winners list builds its own) and stores the mode.
    void PrepareView(qint16 mode) override;

    // 0 the column name, 1 its caption, 2 its current value, 3 "od_diplommanage.<column>";
    // else "error". The group has no accessor.
    QString GetStudent(int what) const { return ColumnInfo(Student, what); }
    QString GetSchool(int what) const { return ColumnInfo(School, what); }
    QString GetConcurs(int what) const { return ColumnInfo(Concurs, what); }
    QString GetDiplomtype(int what) const { return ColumnInfo(Diplomtype, what); }
    QString GetIdpredmet(int what) const { return ColumnInfo(Idpredmet, what); }
    QString GetClmng(int what) const { return ColumnInfo(Clmng, what); }
    QString GetNote(int what) const { return ColumnInfo(Note, what); }
    QString GetLastdtm(int what) const { return ColumnInfo(Lastdtm, what); }

    // The edited values, for the participants editor. A remark set here is added to the
    // stored one (NormalizeValues), never put in its place.
    void SetStudent(const QString &value) { SetEdited(Student, value); }
    void SetSchool(const QString &value) { SetEdited(School, value); }
    void SetConcurs(const QString &value) { SetEdited(Concurs, value); }
    void SetDiplomtype(const QString &value) { SetEdited(Diplomtype, value); }
    void SetIngroup(const QString &value) { SetEdited(Ingroup, value); }
    void SetClmng(const QString &value) { SetEdited(Clmng, value); }
    void SetIdpredmet(const QString &value) { SetEdited(Idpredmet, value); }
    void SetNote(const QString &value) { SetEdited(Note, value); }

    // The remark as it is stored after adding `added` to `stored` (both already cleaned).
    static QString MergedNote(const QString &stored, const QString &added);

    static const TTableDescription &Description();
    static const TGiftedHabits &Habits();
};
