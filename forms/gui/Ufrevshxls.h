#pragma once
// The template edit frame: a template's name, its workbook file, note, deadline (date and
// time, or none) and creator. Besides the save through the editor host it opens the stored
// workbook in the desktop's spreadsheet program, writes it to a chosen file and uploads a
// picked workbook into the stored template at once.
//
// A workbook picked in the file box is a pending change until it is saved: moving to another
// template asks first, and No drops it. After a load the box shows the stored file name only;
// that name is never read as a file.

#include <QString>
#include <QWidget>

#include <functional>

class DataSet;
class QAction;
class QCheckBox;
class QLineEdit;
class QVBoxLayout;
class TCstavrel;
class TDateEdit;
class TShablonsBase;
class Tshablons;
class Tvshablons;

// What the frames of the templates view and of the templates table share.
class TShablonsFrame : public QWidget {
    Q_OBJECT
public:
    ~TShablonsFrame() override;

    void SetListKeyField(const QString &name) { listKeyField = name; }
    void SetDataSet(DataSet *data) { list = data; }
    void SetRefreshAction(QAction *action) { refresh = action; }

    // Empties the controls and starts a new record: a later upload has no stored row to go to.
    void ClearFields();
    // The controls into the table's edited values; a picked workbook is read (a message when
    // it cannot be).
    void CollectValues();
    // A template of the same name is stored (or the check failed): true after the message.
    bool IsDuplicate();
    // 1 stored, or not stored because of a duplicate; 0 refused by the table.
    int InsertData();
    // 1 written or nothing changed; 0 refused by the table.
    int UpdateData();
    void LoadRecord();
    void NextRecord();
    void PriorRecord();

    void AOpenshxlsExecute();
    void ASaveAsExecute();
    void ASaveindbExecute();
    // After the file box's dialog: a non-empty name is a picked workbook.
    void edtfnameAfterDialog(const QString &name);

    bool FileChosen() const { return fileChosen; }

    // The file box's dialog and the save dialog (`sd`), each with its filter
    // ("description|patterns|..."). Tests put their own here.
    std::function<bool(const QString &filter, QString &file)> chooseFile;
    std::function<bool(const QString &filter, QString &file)> chooseSaveFile;

    QWidget *pedt = nullptr;
    QLineEdit *edtnmform = nullptr;
    QLineEdit *edtfname = nullptr;
    QLineEdit *edtaddinf = nullptr;
    // The deadline: ticked when there is one; without it both edits show nothing.
    QCheckBox *chkdate = nullptr;
    TDateEdit *edtdate = nullptr;
    TDateEdit *edttime = nullptr;
    QAction *AOpenshxls = nullptr, *ASaveAs = nullptr, *ASaveindb = nullptr;

    static inline const QString kUploaded = QStringLiteral("Файл загружен!");
    static inline const QString kAskOpen = QStringLiteral("Открыть файл?");

protected:
    // `uploadAlwaysOn`: the upload is offered whether or not a workbook was picked.
    TShablonsFrame(QWidget *owner, TShablonsBase *table, const QString &name, bool uploadAlwaysOn);

    // The rows above the deadline are made; the frame adds its own below it.
    QVBoxLayout *Rows() const { return rows; }
    // The creator row of the view's frame: filled and emptied with the others.
    virtual void ShowCreator(bool /*loaded*/) {}

private:
    void MoveTo(bool next);
    // The deadline as the table takes it: ISO date and time, empty for none.
    QString DeadlineText() const;
    void ShowDeadline(const QString &stored);
    void ShowNoDeadline();
    void SetUploadEnabled(bool picked);
    // After a save: no picked file pending.
    void FileStored();
    // The picked workbook as the templates keep it (.xlsx); empty after a message.
    QString PickedWorkbook() const;

    TShablonsBase *table;
    TCstavrel *db;
    QVBoxLayout *rows = nullptr;
    QString listKeyField;
    DataSet *list = nullptr;
    QAction *refresh = nullptr;
    // The id of the stored template the controls show; empty for a new one.
    QString shownId;
    bool fileChosen = false;
    // The picked file already read into the table's record (read once per pick).
    QString preparedFrom;
    bool uploadAlwaysOn;
};

// The edit frame of the templates view: with the creator of the template, read only.
class Tfrevshxls : public TShablonsFrame {
    Q_OBJECT
public:
    Tfrevshxls(QWidget *owner, Tvshablons *table);

    QLineEdit *edtcreated = nullptr;

protected:
    void ShowCreator(bool loaded) override;

private:
    Tvshablons *view;
};
