#pragma once
// What the two institution edit frames share: the layout of five rows (name; district,
// status and location; type and kind; mail and site; note and the school module's memo),
// the lists of the combo boxes, the look-ups that turn the picked names into ids, the
// duplicate check, saving through an institutions table, the letter and the site buttons,
// and the panel widths kept in the settings file under the frame's name.
//
// Only the district differs: a picker over the districts table (Tfrei) or a combo box of
// names (Tfrvei). A derived frame adds its district control to DistrictField().

#include "Ucldb_ado.h"
#include "Ueditframe.h"
#include "Ueimail.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class DataSet;
class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QToolButton;
class QVBoxLayout;
class TCstavrel;
class Tei;
class Tkedinst;
class Tregions;
class Ttedinst;

class TInstitutionFrame : public QWidget {
    Q_OBJECT
public:
    ~TInstitutionFrame() override;

    void SetListKeyField(const QString &name) { listKeyField = name; }
    void SetDataSet(DataSet *data) { list = data; }
    void SetRefreshAction(QAction *action) { refresh = action; }

    // Empties the controls, and the record of the table saved through: a new institution
    // starts from nothing of the one shown before.
    void ClearFields();
    // The institution of the list's current row into the controls.
    void LoadRecord() { ShowListRecord(); }
    // The controls into the edited values of the table saved through; false (after the
    // message) when a name could not be turned into its id: nothing may then be saved.
    bool ReadControls();
    // Whether the institution is stored already, or whether that could not be told.
    bool IsDuplicate();
    // 1 when the institution was stored (or there was nothing to store), else 0.
    int InsertData();
    int UpdateData();
    void NextRecord();
    void PriorRecord();
    void FillCombos();
    void LoadPanelWidths();
    void SavePanelWidths();

    void AOpenURLeiExecute();
    void AOpenMailExecute();

    // The school module's memo is editable: the login is "admin" or a privileged login of
    // the settings (section "region"), letter case ignored.
    bool MemoEditable() const { return memoEditable; }
    // The widths of Panel12, Panel29, Panel14, Panel1 and GroupBox1, as shown (or as loaded
    // while the frame was never laid out).
    QList<int> PanelWidths() const;

    Tei *Written() const { return written; }
    Tregions *Regions() const { return regions.get(); }
    Ttedinst *Types() const { return types.get(); }
    Tkedinst *Kinds() const { return kinds.get(); }
    DataSet *List() const { return list; }
    const QString &ListKeyField() const { return listKeyField; }
    QAction *RefreshAction() const { return refresh; }

    // Where letters and sites go; tests capture them.
    std::function<bool(TInstitutionLetter &)> composeLetter;
    std::function<void(const QString &to, const TInstitutionLetter &)> sendLetter;
    std::function<void(const QString &sites)> openSites;

    // Controls, named as in the settings file's keys.
    QWidget *pedt = nullptr;
    QLineEdit *edtnmei = nullptr;
    QFrame *Panel14 = nullptr;
    QComboBox *cmbxstatus = nullptr;
    QFrame *Panel1 = nullptr;
    QComboBox *cmbxlocation = nullptr;
    QComboBox *cmbxtei = nullptr;
    QFrame *Panel29 = nullptr;
    QComboBox *cmbxkei = nullptr;
    QLineEdit *edtemails = nullptr;
    QFrame *Panel12 = nullptr;
    QLineEdit *edturlei = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QPlainTextEdit *mmaddinf = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QPlainTextEdit *mminfadm = nullptr;
    QAction *AOpenURLei = nullptr;
    QAction *AOpenMail = nullptr;
    QSplitter *splitters[5] = {};

    static inline const QString kNoLocation = QStringLiteral("Отсутсвует значение село/город!");
    static inline const QString kNoType = QStringLiteral("Ошибка при определении идентификатора типа ОУ!");
    static inline const QString kNoKind = QStringLiteral("Ошибка при определении идентификатора вида ОУ!");
    static inline const QString kNoRegion = QStringLiteral("Ошибка при определении идентификатора района!");
    // A name that two rows of a directory carry (Ueditframe.h).
    static inline const QString &kNameTwice = ::kNameTwice;
    // The shared texts of the edit frames (Ueditframe.h).
    static inline const QString &kExists = ::kRecordExists;
    static inline const QString &kCheckFailed = ::kRecordCheckFailed;
    static inline const QString &kInserted = ::kRecordInserted;
    static inline const QString &kUpdated = ::kRecordUpdated;
    static inline const QString &kAskSave = ::kAskSaveRecord;
    // "Написать письмо" with an empty address field.
    static inline const QString kNoAddress = QStringLiteral("У учреждения нет адреса электронной почты.");
    static inline const QString kMemoText = QStringLiteral(
        "--- Данные со школьного модуля (редактированию не подлежат) ---\n"
        "Изменения присылайте письмом на адрес сопровождения данных.\n\n--- конец ---");

protected:
    // name: the frame's object name; written: the institutions table saved through, owned
    // by the frame when `own` holds it.
    TInstitutionFrame(QWidget *owner, const QString &name, TCstavrel *db, Tei *written, std::unique_ptr<Tei> own = {});
    // The end of a derived constructor, once its district control is in place: the memo
    // rule, the panel widths, the lists.
    void Finish();

    // The left part of row 2, its caption " Район*" in place: the derived frame adds its
    // control to the layout returned.
    QVBoxLayout *DistrictField();
    // Step 4 of ReadControls: the district's id into the written table; false after its
    // message when it cannot be told.
    virtual bool ReadDistrict() = 0;
    // The relation whose locations the location list offers.
    virtual QString LocationSource() const = 0;
    // Lists the derived frame fills before the others.
    virtual QList<TComboList> OwnCombos() const { return {}; }
    // The controls emptied (ClearFields without the record).
    virtual void ClearControls();
    // LoadRecord: false when the institution could not be read (told once); the controls, the
    // record saved through and the list then stay on the institution shown.
    virtual bool ShowListRecord() = 0;

    // The id for the name picked in `box` (PickedNameId, Ueditframe.h): the stored one while
    // `shown` keeps it, else the one row of the lookup whose `column` is that name, looked for
    // under each of `scopes` in turn; false after `failure` (none, or the statement failed) or
    // after kNameTwice.
    bool PickedId(const TShownName &shown, const QComboBox *box, Tdbtable &lookup, const QString &column,
                  const QString &failure, QString &id, const QStringList &scopes = {QString()});
    // The end of a derived LoadRecord: the type and kind shown keep the record's ids.
    void KeepShownNames();
    // Whether the user picked another name than one shown with the record: a change even when
    // the name cannot be turned into its id.
    virtual bool NamesChanged() const;
    void showEvent(QShowEvent *event) override;

    TCstavrel *db;
    Tei *written;
    std::unique_ptr<Tregions> regions;
    std::unique_ptr<Ttedinst> types;
    std::unique_ptr<Tkedinst> kinds;
    DataSet *list = nullptr;
    QString listKeyField;
    QAction *refresh = nullptr;

private:
    void MoveTo(bool next);
    void ApplyPanelWidths();

    TShownName shownType, shownKind;
    std::unique_ptr<Tei> ownWritten;
    QWidget *districtPlace = nullptr;
    bool memoEditable = false;
    bool laidOut = false;
    int loadedWidths[5] = {};
};
