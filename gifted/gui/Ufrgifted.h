#pragma once
// What the event and pupil edit frames share: three rows of 55 pixels (a whole-width edit; two
// parts with a splitter; a date picker and a part on its right, with a splitter), the widths
// of the two right parts (Panel14, Panel29) kept in the settings file under the frame's name,
// and the record operations over the table saved through. A derived frame puts its controls
// into the parts and moves values between them and the table.

#include "Ucldb_ado.h"
#include "Ueditframe.h"

#include <QDate>
#include <QString>
#include <QWidget>

class DataSet;
class QAction;
class QComboBox;
class TDateEdit;
class QFrame;
class QLineEdit;
class QSplitter;
class QVBoxLayout;
class TCstavrel;

class TGiftedFrame : public QWidget {
    Q_OBJECT
public:
    ~TGiftedFrame() override;

    void SetListKeyField(const QString &name) { listKeyField = name; }
    void SetDataSet(DataSet *data) { list = data; }
    void SetRefreshAction(QAction *action) { refresh = action; }

    // Empties the controls, and the record of the table: a new record starts from nothing
    // of the one shown before.
    virtual void ClearFields();
    virtual void LoadRecord() = 0;
    // The controls into the table's edited values; false (after the message) when a value
    // cannot be told: nothing may then be saved.
    virtual bool ReadControls() = 0;
    // Whether the record is stored already: the identification's code, 0 stored (information
    // box), 1 the check could not be made (information box after the table's), 2 not stored.
    int CheckDuplicate();
    // 1 when the record was stored or is stored already, 0 when it was not (a failed check
    // included).
    int InsertData();
    // 1 when the record was written or had no change, else 0.
    int UpdateData();
    void NextRecord();
    void PriorRecord();
    void LoadPanelWidths();
    void SavePanelWidths();
    // The widths of Panel14 and Panel29, as shown (or as loaded while never laid out).
    QList<int> PanelWidths() const;

    TStandardTable *Table() const { return table; }
    DataSet *List() const { return list; }
    QAction *RefreshAction() const { return refresh; }

    QWidget *pedt = nullptr;
    QFrame *Panel14 = nullptr;
    QFrame *Panel29 = nullptr;
    QSplitter *JvxSplitter4 = nullptr;
    QSplitter *JvxSplitter2 = nullptr;

    // The shared texts of the edit frames (Ueditframe.h).
    static inline const QString &kExists = ::kRecordExists;
    static inline const QString &kCheckFailed = ::kRecordCheckFailed;
    static inline const QString &kInserted = ::kRecordInserted;
    static inline const QString &kUpdated = ::kRecordUpdated;
    static inline const QString &kAskSave = ::kAskSaveRecord;
    // What a cleared date picker shows.
    static inline const QDate kNoDate = QDate(1900, 1, 1);

protected:
    TGiftedFrame(QWidget *owner, const QString &name, const QSize &size, TStandardTable *table);

    // The parts of the rows, each with its caption in place: the derived frame adds its control
    // to the layout returned. The date picker of row 3 is made here.
    QVBoxLayout *Row1(const QString &caption);
    QVBoxLayout *Row2Left(const QString &caption);
    QVBoxLayout *Row2Right(const QString &caption);
    TDateEdit *Row3Date(const QString &caption, const char *name);
    QVBoxLayout *Row3Right(const QString &caption);

    // A date text of the data layer (dd.MM.yyyy) for the picker; kNoDate when it is none.
    static QDate DateOf(const QString &text);
    // PickedNameId (Ueditframe.h) on the frame's database object.
    bool PickedId(const TShownName &shown, const QComboBox *box, Tdbtable &directory, const QString &column,
                  const QString &failure, QString &id);
    // LoadRecord, telling whether the record of the list's row is shown: a frame whose read may
    // fail keeps the record shown, and the list goes back to it.
    virtual bool ShowListRecord()
    {
        LoadRecord();
        return true;
    }
    // Whether the user picked another name than one shown with the record: a change even when
    // the name cannot be turned into its id.
    virtual bool NamesChanged() const { return false; }
    // The picker's date as the table takes it; empty for kNoDate when the record shown has
    // none stored (a record without a date is not changed by being shown).
    QString DateText(const TDateEdit *picker, const QString &stored) const;
    void showEvent(QShowEvent *event) override;

    TCstavrel *db;
    TStandardTable *table;
    DataSet *list = nullptr;
    QString listKeyField;
    QAction *refresh = nullptr;

private:
    void MoveTo(bool next);
    void ApplyPanelWidths();
    QVBoxLayout *Part(QSplitter *row, QFrame *&panel, const char *name, const QString &caption);

    QFrame *rowParts[4] = {};
    bool laidOut = false;
    int loadedWidths[2] = {};
};
