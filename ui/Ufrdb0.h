#pragma once
// The one-field editor frame: one caption and one edit box for the tables whose rows hold a
// single name besides the key. It reads, inserts and updates the row itself, refuses a name
// that is empty or already present, moves through the rows of the list it was opened from and
// makes that list reload and show the new row.

#include "Ucldb_ado.h"

#include <QString>
#include <QWidget>

class DataSet;
class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class TCstavrel;

class Tfrdb0 : public QWidget {
    Q_OBJECT
public:
    // owner: the editor host's window. db: the database object, not owned.
    Tfrdb0(QWidget *owner, TCstavrel *db);
    ~Tfrdb0() override;

    void SetTableName(const QString &name) { tableName = name; }
    void SetKeyField(const QString &name) { keyField = name; }
    void SetNameField(const QString &name) { nameField = name; }
    void SetFieldCaption(const QString &caption);
    void SetListKeyField(const QString &name) { listKeyField = name; }
    void SetDataSet(DataSet *data) { list = data; }
    void SetRefreshAction(QAction *action) { refresh = action; }
    // The form the table keeps its names in, applied after the cleaning; null: as cleaned.
    void SetNameForm(TNameForm form) { nameForm = form; }

    void ClearFields();
    // 1 when the row was written; 0 when the name was refused or the statement failed (decided:
    // a 1 there would tell the editor host that a row nothing wrote was saved, and it would go
    // on as after a save).
    int InsertData();
    int UpdateData();
    void NextRecord();
    void PriorRecord();
    void LoadRecord();

    const QString &TableName() const { return tableName; }
    const QString &KeyField() const { return keyField; }
    const QString &NameField() const { return nameField; }
    const QString &FieldCaption() const { return fieldCaption; }
    const QString &ListKeyField() const { return listKeyField; }
    const QString &Value() const { return value; }
    DataSet *Query() const { return query; }
    DataSet *List() const { return list; }
    QAction *RefreshAction() const { return refresh; }

    QWidget *pedt = nullptr;
    QFrame *Panel7 = nullptr;
    QLabel *lnmfldru = nullptr;
    QLineEdit *edtvalfld = nullptr;

    static inline const QString kDuplicate = QStringLiteral("Такие данные уже присутствуют.");
    static inline const QString kInserted = QStringLiteral("Данные вставлены.");
    static inline const QString kUpdated = QStringLiteral("Данные изменены.");
    static inline const QString kNoRecord = QStringLiteral("Не обнаружена запись в таблице");
    static inline const QString kIdentifyCaption = QStringLiteral("Ошибка идентификации записи!");
    static inline const QString kInsertCaption = QStringLiteral("Не удалось вставить данные!");
    static inline const QString kNewIdCaption = QStringLiteral("Не удалось получить ид. записи.");
    static inline const QString kUpdateCaption = QStringLiteral("Не удалось изменить данные!");
    static inline const QString kReadCaption = QStringLiteral("Ошибка чтения записи!");
    static inline const QString kNoQuery = QStringLiteral("Ошибка выделения памяти");

private:
    void ReadValue();
    // The name is empty (refused with a message) or present already.
    bool Refused();
    bool Duplicated();
    // The key of the list's current row for a statement; false (after the refusal) when it
    // is not a number. An empty key stays empty: the statement then fails.
    bool CurrentKey(QString &key);

    QString tableName;
    QString keyField;
    QString nameField;
    QString fieldCaption;
    QString value;
    QString listKeyField;
    TCstavrel *db;
    DataSet *query = nullptr;
    DataSet *list = nullptr;
    QAction *refresh = nullptr;
    TNameForm nameForm = nullptr;
};
