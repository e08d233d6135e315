#pragma once
// The main window of the personnel program: it owns the environment and the database
// object, connects while it is being made, builds its five list pages on every connection
// and takes them down on every disconnection, and frees everything at the end.

#include "StavrelVersion.h"
#include "Ueimail.h"
#include "Upagebar.h"
#include "Uprogramwindow.h"
#include "Uupdatecheck.h"

#include <QDate>
#include <QHash>
#include <QStringList>

#include <initializer_list>

#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class TDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class DataSet;
class TCstavrel;
class TEnvstavrel;
class TVSQL;
class Tawards;
class Tbooks;
class Tcfvsql;
class Tdbtable;
class Tdolzhnosts;
class Tei;
class Tfrvtbl;
class Tpredmets;
class Tqualcategories;
class Tregions;
class Tspacecurses;
class Tspec;
class Tvedinst;
class Tvfstat;
class Tvtatt_;
class Tvtawards_;
class Tvtcurses_;
class Tvworkers_;
class TWorkerCardSlot;
class TCardReport;
class Tvformsxml;
class Tvshablons;

// The version of the program, shown in the caption and compared by the update check.
inline const QString ProgramVersion = QStringLiteral(STAVREL_VERSION);
// The program's name in the connection log and its row in the file store.
inline const QString kProgramName = QStringLiteral("stavrel");

// Its letters and sites go through the mail hooks (TMailHooks).
class Tfmain : public TProgramWindow, public TMailHooks {
    Q_OBJECT
public:
    explicit Tfmain(QWidget *owner = nullptr);
    ~Tfmain() override;

    // ---- the model of one connection (none while not connected) ------------------------
    Tvedinst *tbvedinst = nullptr;
    Tvworkers_ *tbvworkers = nullptr;
    Tvtcurses_ *tbvtcurses = nullptr;
    Tvtatt_ *tbvtatt = nullptr;
    Tvtawards_ *tbvtawards = nullptr;
    Tvformsxml *tbvformsxml = nullptr;
    Tvshablons *tbvshablons = nullptr;
    // The worker-card model, made by the card's first opening.
    TWorkerCardSlot *edttch = nullptr;
    Tdolzhnosts *tbdolzhnosts = nullptr;
    Tpredmets *tbpredmets = nullptr;
    Tregions *tbregions = nullptr;
    Tei *tbei = nullptr;
    Tbooks *tbbooks = nullptr;
    Tspec *tbspec = nullptr;
    Tawards *tbawards = nullptr;
    Tspacecurses *tbspacecurses = nullptr;
    Tqualcategories *tbqualcategories = nullptr;
    Tcfvsql *cfvsql = nullptr;
    Tvfstat *vfstat = nullptr;
    // The template picker of the all-institutions assignment: made on its first use.
    Tvshablons *tbshablonspick = nullptr;
    // The worker report of the export commands, with its result window: made on first use.
    TCardReport *cardreport = nullptr;
    TVSQL *vsqlwr = nullptr, *vsqluei = nullptr, *vsqlcrs = nullptr, *vsqlatt = nullptr, *vsqlaw = nullptr;
    Tfrvtbl *frvwr = nullptr, *frvuei = nullptr, *frvcrs = nullptr, *frvatt = nullptr, *frvaw = nullptr;
    int modewr = 1, modeuei = 1, modecrs = 1, modeatt = 1, modeaw = 1;

    // ---- components (the pages' tabs and the years' arrows are the base's) ---------------------
    QWidget *tshuei = nullptr, *tshwkrs = nullptr, *tshcrs = nullptr, *tshatt = nullptr, *tshaw = nullptr;
    QComboBox *cmbxfstei = nullptr;
    QLineEdit *edtfwrya = nullptr;
    QComboBox *cmbxfltwr = nullptr;
    TCutLabel *lounm = nullptr;
    QComboBox *cmbxfltcrs = nullptr, *cmbxfltatt = nullptr, *cmbxfltaw = nullptr;
    TCutLabel *lfiocrs = nullptr, *lfioatt = nullptr, *lfioaw = nullptr;
    QCheckBox *chbxpdcrs = nullptr, *chbxpdatt = nullptr;
    TDateEdit *dtmbcrs = nullptr, *dtmecrs = nullptr, *dtmbatt = nullptr, *dtmeatt = nullptr;
    QLineEdit *edtpdaw = nullptr;
    QToolButton *tbtallexc = nullptr;

    QAction *AVRegions = nullptr, *AVEi = nullptr, *AVPredmets = nullptr, *AVBooks = nullptr, *AVSpec = nullptr,
            *AVDolzh = nullptr, *AVAwards = nullptr, *AVSpc = nullptr;
    QAction *AVSql = nullptr, *AVStat = nullptr, *AFormsxml = nullptr, *AShablonsxls = nullptr;
    QAction *AReload = nullptr, *AReloadVEi = nullptr, *AReloadWr = nullptr, *AReloadCrs = nullptr,
            *AReloadAtt = nullptr, *AReloadAw = nullptr, *AClearFlwkr = nullptr;
    QAction *APrevoisOU = nullptr, *ANextOU = nullptr, *APriorWr = nullptr, *ANextWr = nullptr;
    QAction *ASendEmail = nullptr, *ASendEmails = nullptr, *AOpenUrl = nullptr, *AOpenUrls = nullptr,
            *Arssdb = nullptr;
    QAction *ASetxlsAllei = nullptr, *ASetxlsei = nullptr, *AWokerToExcel = nullptr, *AAllWokersToExcel = nullptr;
    QAction *AEditTchwr = nullptr, *AAddTchwr = nullptr, *AEditTchcrs = nullptr, *AAddTchcrs = nullptr,
            *AEditTchatt = nullptr, *AAddTchatt = nullptr, *AEditTchaw = nullptr, *AAddTchaw = nullptr;

    // ---- connection ---------------------------------------------------------------------------
    bool HasModel() const override { return frvwr != nullptr; }
    void BuildMainModel() override;
    void FreeMainModel() override;
    void StartMain() override;
    void FillStatusCombo();
    void AReloadExecute();

    // ---- filters --------------------------------------------------------------------------------
    void ApplyStatusFilter();
    void ApplyWorkersFilter();
    void SetWorkersSource(const QString &firstYear, const QString &lastYear);
    void ApplyCoursesFilter();
    void ApplyAttestationsFilter();
    void ApplyAwardsFilter();
    void AReloadVEiExecute();
    void AReloadWrExecute();
    void AReloadCrsExecute();
    void AReloadAttExecute();
    void AReloadAwExecute();
    void cmbxfltwrChange();
    void APrevoisOUExecute();
    void ANextOUExecute();
    void APriorWrExecute();
    void ANextWrExecute();
    void AClearFlwkrExecute();
    // A record page that shows the current worker reloads when it is shown, or when the
    // current worker changes under it, and its list was filtered for another worker.
    void FollowCurrentWorker();

    // ---- control state ----------------------------------------------------------------------------
    void SaveControlState();
    void LoadControlState();

    // ---- sites and mail ------------------------------------------------------------------------------
    void AOpenUrlExecute();
    void AOpenUrlsExecute();
    void ASendEmailExecute();
    void ASendEmailsExecute();
    void ArssdbExecute();

    // ---- menu commands ----------------------------------------------------------------------------------
    void OpenDirectory(Tdbtable *table, int kind);
    void AVSqlExecute();
    void AVStatExecute();
    // The worker card on the list of a page (a new worker when `add`).
    void OpenWorkerCard(Tfrvtbl *frame, TVSQL *view, bool add);
    void AFormsxmlExecute();
    void AShablonsxlsExecute();
    // The report of the workers list's current worker, or of all its workers.
    void ExportWorkers(bool all);
    // ---- form assignment ---------------------------------------------------------------------------
    void ASetxlsAlleiExecute();
    void ASetxlseiExecute();
    static inline const QString kAssignFailedGoOn = QStringLiteral("Ошибка при назначении формы. Продолжить?");
    static inline const QString kAssignFailed = QStringLiteral("Ошибка при назначении формы.");

    static inline const QString kNoMemory = QStringLiteral("Ошибка выделения памяти!");
    static inline const QString kMailingDone = QStringLiteral("Рассылка окончена");
    static inline const QString kPositions = QStringLiteral("positions");
    // The file-store rows of the helper programs (file name, settings section).
    static const QStringList &UpdateTable();
    static inline const char kPasswordVariable[] = "STAVREL_PASSWORD";

protected:
    void KeepControlState() override { SaveControlState(); }
    void SetDataActionsEnabled(bool enabled) override;

private:
    void BuildPages();
    void BuildActions();
    void BuildMenus();
    void Reload(Tfrvtbl *frame);
    // The restriction by the workers list for a record list's worker column.
    QString WorkerRestriction(int item, const QString &column, QLabel *label);
    void ApplyRecordFilter(TVSQL *view, int slot, QComboBox *combo, const QString &column, QLabel *label);
    // The id of the workers list's current worker; empty when the list has no row.
    QString CurrentWorker() const;
    void StepRow(Tfrvtbl *frame, bool forward);
    // The periods of the courses and attestations pages, where they are applied, are dates:
    // false (told) when one is not, before anything moves.
    bool PeriodsTaken();
    // Steps `frame` and reloads the lists that follow it, once the periods are taken.
    void StepAndReload(Tfrvtbl *frame, bool forward, std::initializer_list<QAction *> reloads);
    QStringList InstitutionColumn(bool selectedOnly, int position);

    // The worker each record page's list was last filtered for, by the page's combo.
    QHash<const QComboBox *, QString> m_pageWorker;
    // The picked template's id; empty when nothing was picked.
    QString PickTemplate(Tvshablons *picker);
};
