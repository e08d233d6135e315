#pragma once
// The participations of one event with their mentors, as the participants editor keeps them:
// the list definition of the event's participations, and a participation saved or deleted
// together with its mentor link as one all-or-nothing script.
//
// A participation's remark only grows: what is saved as its remark is added to the stored
// one (Tod_dmanage merges it), never put in its place.

#include <QString>
#include <QStringList>
#include <memory>

class TCstavrel;
class TVSQL;
class Tcnss;
class Tod_dmanage;
class Tod_tmanage;

// What the editor saves of one participation: the ids picked, the numbers typed, the text to
// add to the remark and the mentor's place of work (empty: no mentor).
struct TParticipationValues {
    QString student{};
    QString school{};
    QString diplomtype{};
    QString idpredmet{};
    QString clmng{};
    QString ingroup{};
    QString noteAddition{};
    QString idtws{};
};

// A participation as the editor showed it when it was opened for editing (its whole remark and
// its mentor's place of work included): a save compares the stored one with it.
struct TParticipationShown {
    QString student{};
    QString school{};
    QString diplomtype{};
    QString idpredmet{};
    QString clmng{};
    QString ingroup{};
    QString note{};
    QString idtws{};
    bool operator==(const TParticipationShown &) const = default;
};

class TEventParticipations {
public:
    explicit TEventParticipations(TCstavrel *db);
    ~TEventParticipations();

    // The event whose participations are kept; false after a message when the id is no
    // number or names no event (the list is then empty).
    bool SetEvent(const QString &eventId);
    const QString &EventId() const { return m_eventId; }
    const QString &EventName() const { return m_eventName; }

    // The list of the event's participations, redefined by SetEvent.
    TVSQL *View() const { return m_view.get(); }
    Tod_dmanage *Participations() const { return m_participations.get(); }
    Tod_tmanage *Mentors() const { return m_mentors.get(); }

    // Saves participation `id` (empty: a new one of the event) with its mentor link. An equal
    // participation of the event is refused with kExists, a stored one that is no longer as
    // `shown` (another user changed it or its mentor link meanwhile) with kChangedMeanwhile.
    // Nothing is written unless all of it is; false after a message. `savedId` gets the
    // participation's id.
    bool Save(const QString &id, const TParticipationValues &values, const TParticipationShown &shown,
              QString *savedId);
    // Deletes the participation and its mentor link; false after a message, nothing deleted.
    bool Delete(const QString &id);

    // The list's names of the hidden columns the editor reads a row by.
    static inline const QString kStudent = QStringLiteral("student");
    static inline const QString kSchool = QStringLiteral("school");
    static inline const QString kDiplomtype = QStringLiteral("diplomtype");
    static inline const QString kIdpredmet = QStringLiteral("idpredmet");
    static inline const QString kIdtws = QStringLiteral("idtws");
    static inline const QString kIngroup = QStringLiteral("ingroup");
    static inline const QString kNote = QStringLiteral("note");
    static inline const QString kClmng = QStringLiteral("clmng");
    static inline const QString kPupil = QStringLiteral("nmst");
    static inline const QString kInstitution = QStringLiteral("nameedinst");
    static inline const QString kMentor = QStringLiteral("nmnst");
    static inline const QString kViewName = QStringLiteral("dravel_od_diplommanage");

    static inline const QString kExists = QStringLiteral("Такие данные уже присутствуют.");
    static inline const QString kNoEvent = QStringLiteral("Мероприятие не найдено!");
    static inline const QString kSaveCaption = QStringLiteral("Не удалось сохранить участие!");
    static inline const QString kDeleteCaption = QStringLiteral("Не удалось удалить участие!");
    static inline const QString kChangedMeanwhile = QStringLiteral(
        "Участие не сохранено: после того как оно было открыто для правки, другой пользователь изменил его или "
        "его наставника.\nВ базе данных ничего не изменилось, ваши изменения остались в окне. Нажмите "
        "«Обновить», откройте участие для правки ещё раз и внесите изменения заново.");

private:
    // The statement that writes the participation (none when nothing changed), or false.
    bool ParticipationStatement(const QString &id, const TParticipationValues &values, QString *statement,
                                QString *savedId);
    // The statement that brings the mentor link of participation `id` to `idtws` (none when
    // it is so already), or false.
    bool MentorStatement(const QString &id, const QString &idtws, QString *statement);
    // Both statements of a save (those with something to write), or false after a message.
    bool Statements(const QString &id, const TParticipationValues &values, QStringList *statements, QString *savedId);
    void DefineView();
    // Locks stored participation `id` for the transaction and reads it as the editor shows it:
    // 1 read, 0 none to lock (gone, or not the login's to change), -1 failed after a message.
    int LockStored(const QString &id, TParticipationShown *stored);
    // Writes the statements of a save in one transaction, refused when the stored participation
    // is not as shown.
    bool WriteChecked(const QString &id, const TParticipationValues &values, const TParticipationShown &shown,
                      QString *savedId);

    TCstavrel *db;
    std::unique_ptr<Tcnss> m_events;
    std::unique_ptr<Tod_dmanage> m_participations;
    std::unique_ptr<Tod_tmanage> m_mentors;
    std::unique_ptr<TVSQL> m_view;
    QString m_eventId;
    QString m_eventName;
    bool m_newParticipation = false;
};
