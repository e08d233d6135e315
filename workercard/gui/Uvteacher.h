#pragma once
// "Сведения о работнике": the worker card window. It shows one worker's card from its own card
// model, walks the list it was opened on with "<<" and ">>", and saves, copies, clears for a
// new worker and prints the card. The card is read from the database when the window is
// opened or pointed at another worker, never on a plain activation: a window is activated
// again after every message box, and reading there would drop the user's edits.

#include "Ucedttch.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class DataSet;
class QAction;
class TPickLists;
class QComboBox;
class TDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class TCstavrel;
class TAttestationPage;
class TAwardPage;
class TCardReport;
class TCoursePage;
class Teducations;
class Tspec;
class QCheckBox;
class QListWidgetItem;
class QMenu;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class Tbooks;
class TRememberedReads;
class Tdbtable;
class Tdolzhnosts;
class Tpredmets;
class Tqualcategories;
class Ttedinst;
class Tvedinst;

class Tfvteach : public QWidget {
public:
    // With a list, keyField names its worker id column; without one, keyField is a text of
    // worker ids (every run of digits is one) and the window selects those workers itself.
    Tfvteach(TCstavrel *db, DataSet *list, const QString &keyField, int mode, bool isNew);
    ~Tfvteach() override;

    // Points the window at another list and worker and reads the card again (asking first
    // when the card has unsaved edits). False when the card asked for could not be read: the
    // window shows another card, or none.
    bool Retarget(DataSet *list, const QString &keyField, int mode, bool isNew);
    // Reads the card of the list's current row (or clears it for a new worker when the
    // window was opened so); the entry points call it before showing the window, and show a
    // window whose card could not be read only when it is shown already.
    bool OpenCard();
    // Reads the card of that worker and shows it; a failed read keeps what was shown, and
    // the worker it belongs to stays the current one.
    bool LoadWorker(const QString &id);
    void BindModel();
    void RefreshPages();
    void ShowWorkerPage();
    void ClearCardControls();
    void SaveLayout();
    void LoadLayout();

    // The window's actions.
    bool AUpdateExecute();
    void ACancelExecute();
    void AClearNewWokerExecute();
    void ACopyWokerExecute();
    void AExcelExecute();
    void APriorWExecute();
    void ANextWExecute();
    void AReloadDBExecute();
    // Before the window is taken away with its library (a disconnection, a new connection, the
    // end of the program): unsaved edits are asked about and saved on yes. False when the save
    // failed: the window stays with its edits, and the command that would take it is cancelled
    // (the box of the failure says so).
    bool AskToSaveBeforeLeaving();

    Tedttch *Model() const { return model.get(); }
    DataSet *List() const { return list; }
    QString CurrentWorkerId() const { return currentId; }
    bool IsNewWorker() const { return newWorker; }
    TCardReport *Report() const { return report.get(); }

    // Settings of the layout: one fixed key set, whatever the window's instance.
    static inline const QString kFormName = QStringLiteral("fvteach");
    static inline const QString kPositions = QStringLiteral("positions");
    static constexpr int kMinimumWidth = 610;
    static constexpr int kMinimumLeftPanel = 330;
    static inline const QString kAskSave = QStringLiteral("Вы желаете сохранить изменения?");
    static inline const QString kLeaveCancelled = QStringLiteral(
        "Команда отменена: карточка работника не сохранена, и её окно осталось открытым вместе с изменениями. "
        "Сохраните карточку или закройте её окно, отказавшись от сохранения, и повторите команду.");
    // The system's own text, "/n" as it stands.
    static inline const QString kAskSaveBeforePrint = QStringLiteral("Необходимо сохранить изменения!/nПродолжить?");
    static inline const QString kNoWorkers = QStringLiteral("Нет ни одного работника!");
    static inline const QString kNotReadAfterSave = QStringLiteral(
        "Карточка сохранена, но прочитать её заново не удалось. Нажмите «Обновить», прежде чем менять её дальше.");
    static inline const QString kNoEducationId = QStringLiteral("Ошибка получения ид. образования!");

    QFrame *pinfw;
    QLabel *sttinfw;
    QSplitter *Splitter3;
    QTabWidget *pctbls;
    QWidget *tshtch, *tshws, *tshcurs, *tshatt, *tshawards;
    QSplitter *pageSplitter, *Splitter5;
    QWidget *pinfw1;
    QLineEdit *edtsnm, *edtnm, *edtfnm, *edtage, *edtadress, *edtphone;
    QComboBox *cmbxsex, *cmbxwed;
    TDateEdit *edtdtborn;
    QGroupBox *gbxtsp;
    QListWidget *lbxspec;
    QPlainTextEdit *mmaddinf;
    QWidget *pbedt;
    QPushButton *btnUpdate, *btnClearDates, *JvXPButton3, *btnCancel, *btnReload, *JvXPButton1, *JvXPButton2,
        *JvXPButton4;
    QAction *AUpdate, *ACancel, *AClearNewWoker, *ACopyWoker, *AExcel, *APriorW, *ANextW, *AReloadDB;
    TCardFilter lf;

    // Courses, attestations and awards pages
    TCoursePage *pgcrs = nullptr;
    TAttestationPage *pgatt = nullptr;
    TAwardPage *pgaw = nullptr;
    // Each empties its page's filter and rebuilds the tree without a period.
    QAction *AClearFlCrs = nullptr, *AClearFlAtt = nullptr, *AClearFlAw = nullptr;
    void LoadCourseTree();
    void LoadAttestationTree();
    void LoadAwardTree();
    void AClearFlCrsExecute();
    void AClearFlAttExecute();
    void AClearFlAwExecute();
    void BuildRecordPages();
    // The records the pages are at: the places page's node and each record page's.
    struct TShownRecords {
        pugi::xml_node place, course, attestation, award;
    };
    TShownRecords ShownRecords() const;
    // After the pages are built again: the entries of those records current again, where they
    // are still listed.
    void ChooseShownRecords(const TShownRecords &shown);
    // The pages' filter texts and tree widths, kept with the window's layout.
    void KeepRecordPagesLayout();
    void RestoreRecordPagesLayout();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void BuildForm();
    void BuildWorkerPage();
    QAction *Action(const QString &caption, const QString &hint, void (Tfvteach::*handler)());
    QPushButton *Button(QWidget *parent, const QString &name, QAction *action);
    void UseList(DataSet *newList, const QString &keyField);
    void OpenIdList(const QString &ids);
    // The card emptied for a new worker, without asking.
    bool ClearForNewWorker();
    void ShowSavedInList();
    QString ListId() const;
    // Asks whether to save unsaved edits and saves on yes; false when the save failed.
    bool SaveIfAsked(const QString &question);
    void Move(bool forward);
    void ConnectEdits();
    void EducationChosen();
    void AddEducationPickList(TPickLists &lists);

    TCstavrel *db;
    QPointer<DataSet> list;
    QMetaObject::Connection listWatch;
    std::unique_ptr<DataSet> ownList;
    QString keyField;
    QString currentId = QStringLiteral("-1");
    int mode;
    bool newWorker = false;
    bool openAsNew;
    bool filling = false;
    std::unique_ptr<Tedttch> model;
    std::unique_ptr<Teducations> educations;
    std::unique_ptr<Tspec> specialities;
    std::unique_ptr<TCardReport> report;
    pugi::xml_node workerNode;
    // Keys of the pages still to come, kept as read so that they are written back unchanged.
    QMap<QString, QString> laterPages;
    int storedTop = 60, storedLeft = 290, storedSpec = 75;

    // Places of work and workload page
    // The tree of academic years, places of work and workloads, its filter and editors, and
    // the textbook and speciality lists (Uvtchplaces.cpp, Uvtchlists.cpp).
public:
    void LoadWorkPlaceTree();
    void ShowWorkPlaceEditors();
    void AddWorkPlaceEntry(pugi::xml_node source);
    void tvxmlwsContextPopup();
    void AReloadTabWsExecute();
    void AClearWsExecute();
    void AAddxmlwsExecute();
    void AAddxmlwschildExecute();
    void AAddxmlwscopyExecute();
    void ADelxmlwsExecute();
    void AExpandwsExecute();
    void ACollapsewsExecute();
    void ASelidEiExecute();
    void ASelprdmExecute();
    void udyearChangingEx(bool up);
    void UpDown1ChangingEx(bool up);
    void AAddbkExecute();
    void ADelbkExecute();
    void AAddSpecExecute();
    void ADelSpecExecute();
    // The working-copy node a tree entry or a list line stands for (null: none).
    static pugi::xml_node NodeOf(const QTreeWidgetItem *entry);
    static pugi::xml_node NodeOf(const QListWidgetItem *line);
    QTreeWidgetItem *CurrentWsEntry() const { return wsEntry; }
    pugi::xml_node EditedYear() const { return wsYearNode; }
    pugi::xml_node EditedPlace() const { return wsPlaceNode; }
    pugi::xml_node EditedWorkload() const { return wsWorkloadNode; }
    Tvedinst *WsInstitutions() const { return wsInstitutions.get(); }
    Tdolzhnosts *WsPositions() const { return wsPositions.get(); }
    Tpredmets *WsSubjects() const { return wsSubjects.get(); }
    Tbooks *WsBooks() const { return wsBooks.get(); }
    Tspec *Specialities() const { return specialities.get(); }

    static inline const QString kYearTail = QStringLiteral(" учебный год");
    static inline const QString kBadYears = QStringLiteral("Неверное значение учебного года!");
    static inline const QString kNoPosition = QStringLiteral("Ошибка получения значения должности!\nИнформация не полная.");
    static inline const QString kNoInstitutionRead =
        QStringLiteral("Ошибка получения значения 'Образовательное учреждение'");
    static inline const QString kFillField = QStringLiteral("Заполните, пожалуйста, поле ");
    static inline const QString kNoGroupCaption = QStringLiteral("КлассКурсГруппа*");
    // The years of service and the rate with no year or place of work to show.
    static inline const QString kNoValueShown = QStringLiteral("-1");
    // Year masks take any four-digit years, as the spinners step them.
    static inline const QString kYearMask = QStringLiteral("9999-9999;_");
    // Years of service: up to two whole digits, as the field always took, and a fraction of
    // up to two (the database keeps hundredths, and a mask would show "0,5" as "05").
    static inline const QString kServicePattern = QStringLiteral("^\\d{0,2}([.,]\\d{0,2})?$");
    // Blank places show as blanks: a class reads "6", not "6__".
    static inline const QString kGroupMask = QStringLiteral("000; ");

    QSplitter *wsSplitter;
    QLineEdit *edtfya;
    QWidget *udyear, *UpDown1;
    QTreeWidget *tvxmlws;
    QMenu *pmvxmlws;
    QAction *AReloadTabWs, *AClearWs, *AAddxmlws, *AAddxmlwschild, *AAddxmlwscopy, *ADelxmlws, *AExpandws,
        *ACollapsews, *ASelidEi, *ASelprdm, *AAddbk, *ADelbk, *AAddSpec, *ADelSpec;
    QWidget *pedtws, *Panel28, *Panel23, *Panel21, *Panel5, *pedtng;
    QLineEdit *edtacyear, *edtexped, *edtei, *edtexei, *edtexdl, *edtst, *edtprdm, *edthours, *edtgroup, *edtaddgroup;
    QCheckBox *chbxretstazh, *chbxretage;
    QComboBox *cmbxdl, *cmbxqc;
    QLabel *lgroup, *lwsadd, *lprdm;
    QListWidget *lbxbks;

private:
    void BuildWorkPlacePage();
    void BuildWorkPlaceEditors(QWidget *parent);
    void ConnectWorkPlaceEdits();
    void AddWorkPlacePickLists(TPickLists &lists);
    void LoadWorkPlaceLayout();
    void BuildSpecialityButtons(QVBoxLayout *box);
    void ShowSpecialities();
    void ReplaceLines(QListWidget *list, Tdbtable &directory, pugi::xml_node parent, const char *element,
                      const char *idAttribute, pugi::xml_node (Tedttch::*add)(pugi::xml_node, const QString &));
    void DeleteLine(QListWidget *list, Tdbtable &directory, pugi::xml_node parent, const char *idAttribute);
    QTreeWidgetItem *AddWsEntry(QTreeWidgetItem *parent, const QString &text, pugi::xml_node node);
    bool PeriodOfTree(int &first, int &last);
    void AddYearEntry(pugi::xml_node year, int first, int last);
    bool AddPlaceEntries(QTreeWidgetItem *yearEntry, pugi::xml_node place);
    QString PositionLabel(pugi::xml_node place, bool reportMissing);
    QString RateShown(pugi::xml_node place) const;
    void MakeCurrent(QTreeWidgetItem *entry);
    void ShowYearRow();
    void ShowPlaceRows();
    void ShowWorkloadRows();
    void ShowBooks();
    void SetYearControlsEnabled(bool enabled);
    void PositionChosen();
    void CategoryChosen();
    void WriteWorkingCopyAfterEdit();
    // Keeps a settings value of the page for SaveLayout.
    void KeepLayoutValue(const QString &key, const QString &value);

    std::unique_ptr<Tvedinst> wsInstitutions;
    std::unique_ptr<Tdolzhnosts> wsPositions;
    std::unique_ptr<Tpredmets> wsSubjects;
    std::unique_ptr<Tqualcategories> wsCategories;
    std::unique_ptr<Ttedinst> wsTypes;
    // The words of an institution's type (its group's and its addition's) by the type's name,
    // read while the card stays loaded.
    QHash<QString, QStringList> typeWords;
    // The names the shown card's pages read, remembered until the next card is read.
    std::unique_ptr<TRememberedReads> remembered;
    // Set while the card just saved is read again: the names stay remembered.
    bool keepNames = false;
    std::unique_ptr<Tbooks> wsBooks;
    QTreeWidgetItem *wsEntry = nullptr;
    pugi::xml_node wsYearNode, wsPlaceNode, wsWorkloadNode;
    // Set while the tree is emptied: its change signal is then no choice of the user.
    bool wsTreeClearing = false;
};
