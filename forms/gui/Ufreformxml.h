#pragma once
// The form edit frames: a form's template (read only), its state and the filler's note.
// Tvfreformxml edits the forms view and only saves listed forms: forms are made by assigning
// templates to institutions, never here. Tfreformxml edits the forms table itself and may
// insert; a filled workbook picked in its file box is read into the form's values (state
// "Загружено"), never stored as it is. No screen of the programs opens Tfreformxml.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class DataSet;
class QAction;
class QComboBox;
class QLineEdit;
class QVBoxLayout;
class TCstavrel;
class Tconsts;
class Tdbtable;
struct TTableDescription;
class TFormsBase;
class Tformsxml;
class Tshablons;
class Tvformsxml;

// What both form edit frames share.
class TFormFrame : public QWidget {
    Q_OBJECT
public:
    ~TFormFrame() override;

    void SetListKeyField(const QString &name) { listKeyField = name; }
    void SetDataSet(DataSet *data) { list = data; }
    void SetRefreshAction(QAction *action) { refresh = action; }

    virtual void ClearFields();
    // The controls into the table's edited values; an unknown state leaves the state as it was.
    void CollectValues();
    virtual int InsertData() = 0;
    // 1 when written or nothing changed, else 0.
    int UpdateData();
    void LoadRecord();
    void NextRecord();
    void PriorRecord();
    void FillStatusList();

    QWidget *pedt = nullptr;
    QLineEdit *edtnmform = nullptr;
    QComboBox *cmbxstatus_ = nullptr;
    QLineEdit *edtaddinf = nullptr;

    static inline const QString kNoStateId = QStringLiteral("Ошибка при определении идентификатора статуса формы!");
    static inline const QString kNoData = QStringLiteral("Не удалось получить данные!");

protected:
    // `institutions` names the institutions of the loaded row, `nameColumn` their name column.
    TFormFrame(QWidget *owner, TFormsBase *table, const TTableDescription &institutions, int nameColumn,
               const QString &name);

    // Made by the constructor: the name row; the frame adds its own rows, then the state and note.
    QVBoxLayout *Rows() const { return rows; }
    void AddStateAndNote();
    // A change that is not in the record: a picked file.
    virtual bool PendingFile() const { return false; }
    // Stores the pending file for the form `id` (after the record's own save).
    virtual void StorePendingFile(const QString & /*id*/) {}
    // The loaded row (template file name and institution name) for the frame's own controls.
    virtual void ShowLoaded(const QString & /*fileName*/, const QString & /*institution*/) {}
    // After a save: the list reloaded, the message, 1.
    int Saved(const QString &message);

    QString listKeyField;
    TCstavrel *db;
    TFormsBase *table;
    DataSet *list = nullptr;
    QAction *refresh = nullptr;

private:
    void MoveTo(bool next);

    QVBoxLayout *rows = nullptr;
    std::unique_ptr<Tconsts> consts;
    std::unique_ptr<Tshablons> templates;
    const TTableDescription &institutions;
    int nameColumn;
};

// The edit frame of the forms view.
class Tvfreformxml : public TFormFrame {
    Q_OBJECT
public:
    Tvfreformxml(QWidget *owner, Tvformsxml *table);

    // Refused: 0 after the message.
    int InsertData() override;

    static inline const QString kNoInsert = QStringLiteral("Только сохранение.\nВставка данных запрещена.");
};

// The edit frame of the forms table. After a load its file box shows the institution's name,
// "_" and the template's file name, which is no file: only a workbook picked through its
// dialog is read.
class Tfreformxml : public TFormFrame {
    Q_OBJECT
public:
    Tfreformxml(QWidget *owner, Tformsxml *table);

    void ClearFields() override;
    // A form of the same template and institution is stored (or the check failed): true after
    // the message.
    bool IsDuplicate();
    // 1 stored, or not stored because of a duplicate; 0 refused by the table.
    int InsertData() override;

    void AOpenformExecute();
    void ASavexlsExecute();
    // After the file box's dialog: a non-empty name is a picked workbook.
    void edtfnameAfterDialog(const QString &name);

    bool FileChosen() const { return fileChosen; }

    // The file box's dialog with its filter ("description|patterns|..."); tests put their own here.
    std::function<bool(const QString &filter, QString &file)> chooseFile;

    QLineEdit *edtfname = nullptr;
    QAction *AOpenform = nullptr, *ASavexls = nullptr;

protected:
    bool PendingFile() const override { return fileChosen; }
    void StorePendingFile(const QString &id) override;
    void ShowLoaded(const QString &fileName, const QString &institution) override;

private:
    void SetFileChosen(bool chosen);

    Tformsxml *forms;
    bool fileChosen = false;
};
