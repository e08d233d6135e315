#pragma once
// What the two template tables share (`shablonsxls`, read directly by Tshablons and through
// `vshablonsxls` by Tvshablons): the deadline, the workbook picked for storing, the duplicate
// name check and the transfer of template workbooks in and out of the database.
//
// The deadline is held in the data layer's timestamp form ("dd.MM.yyyy hh:mm:ss"), so a
// template read and left alone compares equal; it becomes ISO text only in a statement, and
// an empty one is NULL.
//
// A workbook picked for a template (PrepareXls) is kept as its compressed bytes' bytea text
// until a save stores it with the record; picking one is a change. Clearing the record drops
// it, so an insert never stores a workbook picked for another template.

#include "Ucldb_ado.h"

class TShablonsBase : public TStandardTable {
public:
    // The column order both template classes begin with.
    enum TemplateColumn { Nameshablon, Filexls, Filename, Addinf, Dtmchange, Dodate };

    // An existing template name stops the insert with the duplicate message; so does a
    // workbook not picked (or not readable).
    TRCmd InsertRecord(bool execute) override;
    // A rename to the name of another template stops it with the duplicate message. A picked
    // workbook is stored with its name.
    TRCmd UpdateRecord(bool execute) override;
    // The deadline value follows the read.
    TRCmd ReadRecord(const QString &id, bool alsoEdited) override;
    // The name, the deadline, the note, or a picked workbook.
    bool IsChanged() const override;
    // The standard values, then the deadline as ISO text (NULL when empty), the file name
    // with its apostrophes doubled (it is stored as it is) and the picked workbook.
    void MakeSqlValues() override;
    // The name and the file name (their messages), then a deadline that is no date.
    bool CheckValues() override;
    // Also drops the picked workbook.
    void ClearValues() override;
    // The template edit frame, through the editor hook installed for the table's name.
    void ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload) override;

    // 0 the column name, 1 its caption, 2 its current value, 3 the table name, "." and the
    // column name; else "error". The workbook and the change time are never read: their
    // values stay empty.
    QString GetNameshablon(int what) const { return ColumnInfo(Nameshablon, what); }
    QString GetFilexls(int what) const { return ColumnInfo(Filexls, what); }
    QString GetFilename(int what) const { return ColumnInfo(Filename, what); }
    QString GetAddinf(int what) const { return ColumnInfo(Addinf, what); }
    QString GetDtmchange(int what) const { return ColumnInfo(Dtmchange, what); }
    QString GetDodate(int what) const { return ColumnInfo(Dodate, what); }

    // The deadline of the last record read in days since 30.12.1899; 0 when it has none.
    double GetDodateValue() const { return m_dodateValue; }
    // Any form the data layer or a date editor gives ("dd.MM.yyyy hh:mm:ss", "dd.MM.yyyy",
    // ISO); kept in the timestamp form when it is a date, as it came otherwise.
    void SetDodate(const QString &value);
    void SetNameshablon(const QString &value) { SetEdited(Nameshablon, value); }
    void SetAddinf(const QString &value) { SetEdited(Addinf, value); }
    // The file name of the workbook (its base name is taken).
    void SetFilename(const QString &name);

    // Picks the workbook file for storing: its compressed contents and its base name. False
    // (after the message) when it cannot be read; nothing is picked then.
    bool PrepareXls(const QString &fileName);
    // " update shablonsxls set filexls=<workbook>, filename=<name> where id=<record id>;":
    // replaces the workbook of the current record at once. The record is not read again.
    TRCmd SaveXlsInDb(const QString &fileName);
    // Writes the stored workbook of template `id` (see TdmbADO::SaveBlobToFile for target and
    // toFolder) and answers the path; empty when it failed.
    QString ExtractXls(const QString &id, const QString &target, bool toFolder);
    // Whether a workbook was picked and not yet stored.
    bool HasPreparedXls() const { return !m_workbook.isEmpty(); }

    // A file name from the database as it may be used here: its base name; a name holding
    // a folder separator or "..", or none, gets the fixed name "shablon" with its extension.
    static QString SafeFileName(const QString &stored);
    // The deadline in the timestamp form, from the forms SetDodate takes; empty when it is none.
    static QString DeadlineText(const QString &text);
    // Days since 30.12.1899 of a deadline in the timestamp form; 0 for an empty one.
    static double DeadlineValue(const QString &text);

    static inline const QString kWriteTable = QStringLiteral("shablonsxls");
    static inline const QString kSequence = QStringLiteral("shablonsxls_id_seq");
    static inline const QString kSafeName = QStringLiteral("shablon");
    static inline const QString kNoName = QStringLiteral("Пустое значение в имени формы!");
    static inline const QString kNoFileName = QStringLiteral("Пустое значение имени файла!");
    static inline const QString kNoWorkbook = QStringLiteral("Не выбран файл шаблона!");
    static inline const QString kWrongDeadline = QStringLiteral("Неверное значение срока исполнения: «%1»!");
    static inline const QString kReadCaption = QStringLiteral("Не удалось прочитать запись из таблицы ОУ");
    static inline const QString kIdentifyCaption = QStringLiteral("Не удалось прочитать запись из таблицы ОУ!");
    static inline const QString kUploadCaption = QStringLiteral("Не удалось изменить загрузить файл!");
    static inline const QString kExtractCaption = QStringLiteral("Не удалось получить данные!");
    static inline const QString kEditorCaption = QStringLiteral("Редактирование таблицы шаблонов форм");

protected:
    TShablonsBase(TCstavrel *db, const TTableDescription &description);
    ~TShablonsBase() override;

    // The template columns of a description: names, captions and how each is written.
    static QList<TColumn> TemplateColumns();
    // The list of mode 0: the key, the name, the file name under the workbook's caption, the
    // note, the change time, the deadline, then `more` columns.
    void DefineTemplateList(const QList<int> &more);

private:
    // Another template of the edited name (other than excludeId): the duplicate message, false. False too when the
    // check could not be made (its message shown).
    bool NameIsFree(const QString &excludeId);

    QString m_workbook; // bytea text of the picked workbook, compressed
    double m_dodateValue = 0;
};
