#pragma once
// The worker as a person (`teachers`; read and inserted through `vteachers`, updated in
// `teachers`). A person already stored anywhere in the region is recognised through
// "GetIdTeacher" and never stored twice. The worker has no record-editor frame: editing opens
// the worker card.

#include "Ucldb_ado.h"
#include "Ucworkercard.h"
#include "Ucworkerlist.h"

class Tvteachers : public TStandardTable {
    Q_GADGET
public:
    // Dd, Mm, Yy and Datebirth are declared for their names and captions only: nothing reads,
    // compares, checks, clears or writes them.
    enum Column {
        Surname, Name, Fname, Dd, Mm, Yy, Sex, Datebirth, Dtb, Educationid, Teacherage, Adress, Phone, Primechanie
    };
    Q_ENUM(Column)

    explicit Tvteachers(TCstavrel *db);
    ~Tvteachers() override;

    // " select "GetIdTeacher"(<surname>, <name>, <fname>, <dtb>) as id": code 0 with the id
    // of the stored person, 2 when there is none. excludeId takes no part.
    TRCmd IdentifyRecord(const QString &excludeId) override;
    // A person already stored gives code 0 with that id and inserts nothing; when the check
    // for one failed, nothing is inserted either: code 1 with kNotIdentified.
    TRCmd InsertRecord(bool execute) override;
    // Cleans as described; an empty age becomes "0".
    void NormalizeValues() override;
    // The birth date, the sex ("муж.", "жен." or none) and the education, in this order.
    bool CheckValues() override;
    void PrepareView(qint16 mode) override;
    // Opens the worker card on the list (a new worker when `insert`); reload is not used.
    void ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload) override;
    // What the gifted-pupils program calls; the third argument is not used.
    void OpenWorkerCard(DataSet *list, const QString &keyColumn, int, bool add, QAction *reload);
    // The worker list frame, through the worker list hook, titled "Список работников".
    void ShowList() override;
    Tedttch *WorkerCard() const { return m_card.Model(); }

    // 0 the column name, 1 its caption, 2 its current value, 3 "vteachers." + name; else "error".
    QString GetSurname(int what) const { return ColumnInfo(Surname, what); }
    QString GetName(int what) const { return ColumnInfo(Name, what); }
    QString GetFname(int what) const { return ColumnInfo(Fname, what); }
    QString GetSex(int what) const { return ColumnInfo(Sex, what); }
    QString GetDtb(int what) const { return ColumnInfo(Dtb, what); }
    QString GetEducationid(int what) const { return ColumnInfo(Educationid, what); }
    QString GetTeacherage(int what) const { return ColumnInfo(Teacherage, what); }
    QString GetAdress(int what) const { return ColumnInfo(Adress, what); }
    QString GetPhone(int what) const { return ColumnInfo(Phone, what); }
    QString GetPrimechanie(int what) const { return ColumnInfo(Primechanie, what); }
    // The age has no setter: the database works it out.
    void SetSurname(const QString &v) { SetEdited(Surname, v); }
    void SetName(const QString &v) { SetEdited(Name, v); }
    void SetFname(const QString &v) { SetEdited(Fname, v); }
    void SetSex(const QString &v) { SetEdited(Sex, v); }
    void SetDtb(const QString &v) { SetEdited(Dtb, v); }
    void SetEducationid(const QString &v) { SetEdited(Educationid, v); }
    void SetAdress(const QString &v) { SetEdited(Adress, v); }
    void SetPhone(const QString &v) { SetEdited(Phone, v); }
    void SetPrimechanie(const QString &v) { SetEdited(Primechanie, v); }

    static const TTableDescription &Description();
    static inline const QString kSequence = QStringLiteral("teachers_id_seq");
    static inline const QString kIdentifyFunction = QStringLiteral("\"GetIdTeacher\"");
    static inline const QString kNoBirthDate = QStringLiteral("Пустая дата рождения!");
    static inline const QString kWrongSex = QStringLiteral("Несоответствие пола!");
    static inline const QString kNoEducation = QStringLiteral("Пустое значение даты ид. образования");
    static inline const QString kNotIdentified =
        QStringLiteral("Работник не добавлен: не удалось проверить, нет ли его уже в базе данных.");
    static inline const QString kMale = QStringLiteral("муж.");
    static inline const QString kFemale = QStringLiteral("жен.");

private:
    TWorkerCardSlot m_card;
};
