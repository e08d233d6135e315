#pragma once
// The participants editor's window: the participations of one event in a list frame, and a
// panel where one participation is added or changed (pupil, institution and mentor picked
// from their lists, diploma kind and subject from their directories, class, group, and text
// added to the remark) or deleted with its mentor link.

#include "Ucparticipants.h"

#include <QWidget>
#include <functional>
#include <memory>

class DataSet;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class Tdbtable;
struct TTableDescription;
class Tfrvtbl;
class Tsl;
class Tvedinst;
class Tvworkers_;

class Tfdravel : public QWidget {
    Q_OBJECT
public:
    explicit Tfdravel(TCstavrel *db, QWidget *owner = nullptr);
    ~Tfdravel() override;

    // Points the window at the event in column `keyField` of the list's current row, shows
    // its participations and clears the panel.
    void Retarget(DataSet *list, const QString &keyField);

    // ---- commands ---------------------------------------------------------------------------
    void ANewExecute();    // the panel cleared for a new participation
    void AEditExecute();   // the list's current participation into the panel
    void ASaveExecute();   // the panel saved, the list reloaded on it
    void ADeleteExecute(); // the list's current participation deleted after a question
    void APickPupilExecute();
    void APickSchoolExecute();
    void APickMentorExecute();
    void AClearMentorExecute();

    // Picks one row of a table's list (the list plug-in's window, the table's list definition
    // of `viewMode`; `editable`: rows may be added and edited there): its id and label; false
    // when nothing was picked. Tests replace it.
    std::function<bool(Tdbtable &table, qint16 viewMode, bool editable, QString *id, QString *label)> pick;

    TEventParticipations model;
    Tfrvtbl *frvdm = nullptr;
    QLabel *lpanel = nullptr, *lnote = nullptr;
    QLineEdit *edtpupil = nullptr, *edtschool = nullptr, *edtclass = nullptr, *edtgroup = nullptr,
              *edtmentor = nullptr, *edtnoteadd = nullptr;
    QComboBox *cmbxdiplom = nullptr, *cmbxpredmet = nullptr;
    QPlainTextEdit *mmnote = nullptr;
    QAction *ANew = nullptr, *AEdit = nullptr, *ASave = nullptr, *ADelete = nullptr, *APickPupil = nullptr,
            *APickSchool = nullptr, *APickMentor = nullptr, *AClearMentor = nullptr;

    // The participation in the panel; empty for a new one.
    const QString &PanelId() const { return m_id; }

    static inline const QString kCaption = QStringLiteral("Участники мероприятия: ");
    static inline const QString kNewPanel = QStringLiteral("Новое участие");
    static inline const QString kEditPanel = QStringLiteral("Участие № ");
    static inline const QString kNoteHint =
        QStringLiteral("Примечание можно только дополнить: этот текст добавляется к сохранённому через «; », "
                       "сохранённое примечание не изменяется и не удаляется.");

private:
    void BuildPanel(QWidget *panel);
    void FillDirectory(QComboBox *box, const TTableDescription &directory);
    void ClearPanel();
    bool PickInto(Tdbtable &table, qint16 viewMode, bool editable, QString *id, QLineEdit *shown);

    TCstavrel *db;
    std::unique_ptr<Tsl> m_pupils;
    std::unique_ptr<Tvedinst> m_schools;
    std::unique_ptr<Tvworkers_> m_mentors;
    QString m_id, m_student, m_school, m_idtws;
    TParticipationShown m_shown; // the participation as opened for editing
};
