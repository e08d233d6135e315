#pragma once
// The main window of the gifted-pupils program: it owns the environment and the database
// object, connects while it is being made, builds its four list pages on every connection
// and takes them down on every disconnection, and frees everything at the end.

#include "Ueimail.h"
#include "Uprogramwindow.h"

#include <QStringList>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class DataSet;
class TCstavrel;
class TEnvstavrel;
class TVSQL;
class Tcnss;
class Tdbtable;
class TExportCommand;
class Tfrvtbl;
class TInstitutionWorkers;

namespace pelmira {

// The version of the program, shown in the caption.
inline const QString ProgramVersion = QStringLiteral("5.2.12");
// The program's name in the connection log.
inline const QString kProgramName = QStringLiteral("pelmira");
inline const QString kSettingsFileName = QStringLiteral("pelmira.wf");
// Where the year range is kept between runs.
inline const QString kYearSection = QStringLiteral("main");
inline const QString kYearKey = QStringLiteral("yaf");

// Its letters and sites go through the mail hooks (TMailHooks).
class Tfmain : public TProgramWindow, public TMailHooks {
    Q_OBJECT
public:
    explicit Tfmain(QWidget *owner = nullptr);
    ~Tfmain() override;

    // ---- the model of one connection (none while not connected) ------------------------
    // Created in this order, freed in the same order.
    QList<Tdbtable *> tables;
    Tdbtable *tbcnss = nullptr, *tbei = nullptr, *tbsl = nullptr, *tbvedinst = nullptr, *tbvteachers = nullptr;
    // The workers of an institution; its query is the worker card's list until the next use.
    TInstitutionWorkers *instworkers = nullptr;
    TVSQL *vsqlmp = nullptr, *vsqlei = nullptr, *vsqlsl = nullptr, *vsqluei = nullptr;
    Tfrvtbl *frvmp = nullptr, *frvei = nullptr, *frvsl = nullptr, *frvuei = nullptr;
    int modemp = 1, modeei = 2, modeuei = 2, modesl = 1;

    // ---- components (the pages' tabs and the years' arrows are the base's) ---------------------
    QWidget *tshou = nullptr, *tshsl = nullptr, *tshmp = nullptr, *tshuei = nullptr;
    QLineEdit *edtfya = nullptr;

    QAction *AReload = nullptr, *AReloadfya = nullptr, *AEdtodmng = nullptr, *AExpsls = nullptr,
            *AViewTchsEi = nullptr;
    QAction *AOpenUrls = nullptr, *AOpenUrl = nullptr, *ASendEmail = nullptr, *ASendEmails = nullptr;
    QAction *AOpenUrlsUser = nullptr, *AOpenUrlUser = nullptr, *ASendEmailUser = nullptr,
            *ASendEmailsUser = nullptr;

    // ---- connection ---------------------------------------------------------------------------
    // Neither while exporting: the export walks a list of this model on this connection.
    void AConnectedExecute() override;
    void ADisconnectedExecute() override;
    bool HasModel() const override { return frvmp != nullptr; }
    void BuildMainModel() override;
    void FreeMainModel() override;
    void StartMain() override;
    void AReloadExecute();

    // ---- year filter -----------------------------------------------------------------------------
    void ApplyYearFilter();
    void AReloadfyaExecute();

    // ---- workers of an institution and the export ----------------------------------------------
    void AViewTchsEiExecute();
    void AExpslsExecute();
    // The export over the list of the user's institutions; lives as long as the window.
    TExportCommand *expsls = nullptr;
    bool Exporting() const;

    // ---- participants editor ------------------------------------------------------------------------
    void AEdtodmngExecute();

    // ---- sites and mail ------------------------------------------------------------------------------
    void AOpenUrlExecute();
    void AOpenUrlsExecute();
    void ASendEmailExecute();
    void ASendEmailsExecute();
    void AOpenUrlUserExecute();
    void AOpenUrlsUserExecute();
    void ASendEmailUserExecute();
    void ASendEmailsUserExecute();

    // ---- update check -------------------------------------------------------------------------------
    // The helper programs kept current in the program folder.
    static const QStringList &UpdateTable();

    // What opens the participants of an event (the data set of the winners list and its key
    // column); tests replace it.
    std::function<void(DataSet *data, const QString &keyColumn)> openParticipants;

    static inline const QString kNoMemory = QStringLiteral("Ошибка выделения памяти!");

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildActions();
    void BuildPages();
    void BuildMenus();
    // The two commands on the current institution need one.
    void UpdateInstitutionActions();
    void ExportBusyChanged(bool busy);
    void OpenSites(Tfrvtbl *frame, TVSQL *view, int position, bool selectedOnly);
    void SendOne(Tfrvtbl *frame, TVSQL *view, int position);
    void SendAll(Tfrvtbl *frame, TVSQL *view, int position);

    QList<QLabel *> m_statusPanels;
    // The year box holds the stored range: set by the first start of the lists.
    bool m_yearsShown = false;
};

} // namespace pelmira
