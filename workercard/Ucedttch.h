#pragma once
// The worker card model: one worker's whole card (the person, specialities, academic years
// with their places of work, workload and textbooks, courses, awards, attestations) as an XML
// working copy. It is loaded from the record tables, read and changed through the accessors
// and node operations below, and written back by SaveCard. Every node carries "operation":
// "NULL" unchanged, "update", "insert" (with an empty "id") or "delete"; only the save turns
// the marks into statements. After every load and save the copy is also written to
// wocker.xml in the tmp folder, readable by its owner only; nothing reads it back.

#include "Uccardrecords.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <pugixml.hpp>
#include <vector>

class TCstavrel;

// A node of the working copy with its kind.
struct TCardPlace {
    pugi::xml_node node;
    TCardKind kind;
};

// The card window's period record: first and last year of the academic years, first and last
// day of the courses and of the attestations, first and last year of the awards. A pair
// restricts its kind only when both texts are whole years (days: valid dd.mm.yyyy dates).
struct TCardFilter {
    QString acyb;
    QString acye;
    QString crsb;
    QString crse;
    QString attb;
    QString atte;
    QString awb;
    QString awe;
};

class Tedttch {
public:
    // The record tables on the database object.
    explicit Tedttch(TCstavrel *db);
    // Any record tables (a recording stand-in in tests).
    explicit Tedttch(std::unique_ptr<TCardRecords> records);
    ~Tedttch();
    Tedttch(const Tedttch &) = delete;
    Tedttch &operator=(const Tedttch &) = delete;

    // Replaces the working copy with the stored card of the worker ("-1": a new one), within
    // the filter (null: everything). False only when the worker's own row could not be read:
    // the working copy is then left as it was.
    bool LoadCard(const QString &workerId, const TCardFilter *filter);
    // Reads the stored cards of these workers ahead, a level of all their trees a request:
    // the workers' rows with the lists of their records, then those records with the lists of
    // what lies below them, and so on. A LoadCard without a filter of one of them then makes his
    // copy from what was read, once, without a statement. False when a request failed (told as
    // the load tells it): nothing is kept, and each load reads its own card.
    bool ReadAhead(const QStringList &workerIds);
    // Drops the cards read ahead that no load took.
    void ForgetReadAhead();
    // PrepareSave, then ApplyChanges; the copy is written to its file either way. The card is
    // saved whole or not at all.
    bool SaveCard();

    pugi::xml_document &GetDocument() { return document; }
    pugi::xml_node MainNode() const { return document.document_element(); }
    pugi::xml_node WorkerNode() const { return MainNode().child("worker"); }
    QString GetWorkerId() const { return workerId; }
    bool IsModified() const { return modified; }
    void SetModified(bool value) { modified = value; }
    // <tmp folder>/wocker.xml.
    QString WorkingCopyPath() const;
    // Takes a stored place of work out of the working copy: its institution is one the login does
    // not see (the places page finds it so). A save that deletes its year says so.
    void LeaveOutUnseenPlace(pugi::xml_node place);
    // Writes the working copy to its file (the pages do after adding a record).
    void WriteWorkingCopy();
    // A model that only reads cards (the report's) keeps no file: the file is the card window's,
    // and writing it for every worker of a report cost more than reading him.
    void KeepNoWorkingCopy() { workingCopyKept = false; }
    // Whether a pair of filter bounds restricts what is read: both whole years, or with
    // `days` both valid d.M.yyyy days. Any other pair restricts nothing.
    static bool Restricts(const QString &first, const QString &last, bool days);
    // Whether such a pair may leave records out: it restricts, and to less than the whole
    // period an empty filter stands for (1900 to 5000).
    static bool LeavesOut(const QString &first, const QString &last, bool days);
    static constexpr int kWholeFirstYear = 1900;
    static constexpr int kWholeLastYear = 5000;

    // ---- field access: Get reads the attribute, Set writes it, marks the node and the card.
    QString GetSurname(pugi::xml_node node) const;
    QString GetName(pugi::xml_node node) const;
    QString GetFname(pugi::xml_node node) const;
    QString GetSex(pugi::xml_node node) const;
    QString GetEducationid(pugi::xml_node node) const;
    QString GetDtb(pugi::xml_node node) const;
    QString GetPhone(pugi::xml_node node) const;
    QString GetTeacherage(pugi::xml_node node) const;
    QString GetAdress(pugi::xml_node node) const;
    QString GetPrimechanie(pugi::xml_node node) const;
    QString GetSpecialnostid(pugi::xml_node node) const;
    QString GetAcyearId(pugi::xml_node node) const;
    QString GetAcyear(pugi::xml_node node) const;
    QString GetAcyb(pugi::xml_node node) const;
    QString GetAcye(pugi::xml_node node) const;
    QString GetExped(pugi::xml_node node) const;
    QString GetRetstazh(pugi::xml_node node) const;
    QString GetRetage(pugi::xml_node node) const;
    QString GetWsId(pugi::xml_node node) const;
    QString GetScoollid(pugi::xml_node node) const;
    QString GetDolzhnostid(pugi::xml_node node) const;
    QString GetCvalcategid(pugi::xml_node node) const;
    QString GetExedinst(pugi::xml_node node) const;
    QString GetExdolzhn(pugi::xml_node node) const;
    QString GetStavka(pugi::xml_node node) const;
    QString GetPredmetid(pugi::xml_node node) const;
    QString GetNamegroup(pugi::xml_node node) const;
    QString GetAddinf(pugi::xml_node node) const;
    QString GetHours(pugi::xml_node node) const;
    QString GetBookid(pugi::xml_node node) const;
    QString GetSpacecurseid(pugi::xml_node node) const;
    QString GetNmproblem(pugi::xml_node node) const;
    QString GetDtbc(pugi::xml_node node) const;
    QString GetDtec(pugi::xml_node node) const;
    QString GetCategid(pugi::xml_node node) const;
    QString GetDtatt(pugi::xml_node node) const;
    QString GetAwardid(pugi::xml_node node) const;
    QString GetYearaw(pugi::xml_node node) const;

    void SetSurname(pugi::xml_node node, const QString &value);
    void SetName(pugi::xml_node node, const QString &value);
    void SetFname(pugi::xml_node node, const QString &value);
    void SetSex(pugi::xml_node node, const QString &value);
    void SetEducationid(pugi::xml_node node, const QString &value);
    void SetDtb(pugi::xml_node node, const QString &value);
    void SetPhone(pugi::xml_node node, const QString &value);
    void SetAdress(pugi::xml_node node, const QString &value);
    void SetPrimechanie(pugi::xml_node node, const QString &value);
    void SetAcyear(pugi::xml_node node, const QString &value);
    // The year's text as the user steps it; a year never stored takes its bounds from it.
    void SetYearText(pugi::xml_node year, const QString &text);
    void SetExped(pugi::xml_node node, const QString &value);
    void SetRetstazh(pugi::xml_node node, const QString &value);
    void SetRetage(pugi::xml_node node, const QString &value);
    void SetScoollid(pugi::xml_node node, const QString &value);
    void SetDolzhnostid(pugi::xml_node node, const QString &value);
    void SetCvalcategid(pugi::xml_node node, const QString &value);
    void SetExedinst(pugi::xml_node node, const QString &value);
    void SetExdolzhn(pugi::xml_node node, const QString &value);
    void SetStavka(pugi::xml_node node, const QString &value);
    void SetPredmetid(pugi::xml_node node, const QString &value);
    void SetNamegroup(pugi::xml_node node, const QString &value);
    void SetAddinf(pugi::xml_node node, const QString &value);
    void SetHours(pugi::xml_node node, const QString &value);
    void SetSpacecurseid(pugi::xml_node node, const QString &value);
    void SetNmproblem(pugi::xml_node node, const QString &value);
    void SetDtbc(pugi::xml_node node, const QString &value);
    void SetDtec(pugi::xml_node node, const QString &value);
    void SetCategid(pugi::xml_node node, const QString &value);
    void SetDtatt(pugi::xml_node node, const QString &value);
    void SetAwardid(pugi::xml_node node, const QString &value);
    void SetYearaw(pugi::xml_node node, const QString &value);

    // "NULL" becomes "update"; any other mark stays.
    static void MarkUpdated(pugi::xml_node node);

    // ---- node operations: in memory only; a null parent does nothing (and returns null).
    // The new node is returned, so that a list line can stand for it.
    pugi::xml_node AddSpeciality(pugi::xml_node worker, const QString &specialityId);
    // Marks every speciality with that id "delete", whatever its mark.
    void DeleteSpeciality(pugi::xml_node worker, const QString &specialityId);
    pugi::xml_node AddBookLink(pugi::xml_node workload, const QString &bookId);
    void DeleteBookLink(pugi::xml_node workload, const QString &bookId);
    // With a null source a fresh node under the parent; with a source a copy of it (and
    // everything below it) after its siblings, all new.
    pugi::xml_node AddAcademicYear(pugi::xml_node worker, pugi::xml_node source);
    pugi::xml_node AddPlaceOfWork(pugi::xml_node year, pugi::xml_node source);
    pugi::xml_node AddWorkload(pugi::xml_node place, pugi::xml_node source);
    pugi::xml_node AddCourse(pugi::xml_node worker, pugi::xml_node source);
    pugi::xml_node AddAttestation(pugi::xml_node worker, pugi::xml_node source);
    pugi::xml_node AddAward(pugi::xml_node worker, pugi::xml_node source);
    // The loaded card becomes a new worker's: names get "_копия", every node becomes new.
    void CopyWorker(pugi::xml_node worker);
    // Below a new node every node is new, except subtrees marked "delete".
    static void PropagateInsert(pugi::xml_node node);
    // The node and everything below it become new.
    static void MarkSubtreeInsert(pugi::xml_node node);
    // Marks a node for deletion and the card modified.
    void MarkDeleted(pugi::xml_node node);

    // ---- saving
    // CheckInstitutions, CheckPlacesOfWork and CheckEnteredValues, then tidies the marks
    // (equal new specialities and textbook links) and spreads "insert" below new nodes.
    bool PrepareSave();
    void DedupBookLinks(pugi::xml_node node);
    bool CheckPlacesOfWork();
    // Every place of work kept names its institution: a new one whose institution was never
    // picked would be stored with none and its workload lost.
    bool CheckInstitutions();
    // The values entered or changed since the load keep the card's rules (Uccardchecks.h).
    bool CheckEnteredValues();
    // Whether the value of that column was entered or changed since the load: a stored
    // record's against the value read; a new record's unless it is the value the record was
    // made with (a fresh default, or a value copied from a record the card was read with).
    bool Entered(pugi::xml_node node, TCardKind kind, int column) const;
    // A new course, attestation or award not yet dated by the user (UndatedColumn): the save
    // refuses it, and its page lists it whatever the period.
    bool Undated(pugi::xml_node node) const;
    // The walk, parents before children, in one transaction: after CheckUnchanged, every
    // record is written, or the first that cannot be ends the save and nothing is stored. The
    // copy then stays as it is and modified, so saving again does the same work again.
    bool ApplyChanges();
    // Within the save's transaction: every stored record the save updates or deletes is as it
    // was read, and every stored parent of a new record is still there. Their rows stay locked
    // until the save ends; a record another user changed or deleted meanwhile is named to the
    // user and nothing is written. The reads `along` go in the request of the locks, after them,
    // and are answered in `alongAnswers`.
    bool CheckUnchanged(const QList<TCardRecords::TQuery> &along, QList<TCardRecords::TAnswer> &alongAnswers);
    // The select of the stored rows of those ids with the compared columns (the key first, then
    // `columns`); locking them for the save when it changes them.
    static QString StoredSelect(TCardKind kind, const QStringList &ids, bool lock, QStringList &columns);
    // Below the deleted records (and theirs, deleted along), records another user added
    // meanwhile: one conflict line per record they lie below.
    // holdingUnseen: the records below which lie places of work the card left out as at an
    // institution the login does not see (LeaveOutUnseenPlace). False when a list failed (the
    // save then stops: it cannot know what it would delete).
    bool AddedBelow(const std::vector<TCardPlace> &parents, QStringList &conflicts, QStringList &holdingUnseen);
    // How the user knows a record in a message ("учебный год 2021-2022").
    QString RecordLabel(pugi::xml_node node, TCardKind kind) const;
    // The columns the save compares with what was read: the reference and the saved values.
    static QList<int> ComparedColumns(TCardKind kind);
    // The value a fresh record of the node operations gets in that column ("" when none).
    static QString FreshValue(TCardKind kind, int column);

    // Settings of a fresh academic year when the database cannot answer.
    static inline const QString kYearSection = QStringLiteral("xml_teacher");
    static inline const QString kFirstYearKey = QStringLiteral("acyb_text");
    static inline const QString kLastYearKey = QStringLiteral("acye_text");
    static inline const QString kYearTextKey = QStringLiteral("acyear_text");
    static inline const QString kRootValue = QStringLiteral("Darorarada Vevuzed, Сорвель ОУ");
    static inline const QString kNoInstitution = QStringLiteral(
        "Не выбрано образовательное учреждение места работы (%1 учебный год)!\nВыберите учреждение или удалите место работы.");
    static inline const QString kNoPlaceOfWork = QStringLiteral("Отсутствует информация о месте работы!");
    static inline const QString kQueryCaption = QStringLiteral("Ошибка выполнения запроса!");
    // The caption of what the user is told when a read of the load failed.
    static inline const QString kLoadCaption = QStringLiteral(
        "Карточка работника не прочитана: в ней остаётся то, что было в ней до этого.");
    static inline const QString kRecordsLeftOut =
        QStringLiteral("Часть записей работника прочитать не удалось: в карточке их нет.");
    static inline const QString kYearNotCopied =
        QStringLiteral("Учебный год не скопирован: в нём не число (%1 «%2»).");
    // Fresh records' values that the rules of the save let pass (a fresh place of work's rate,
    // a fresh award's year, years of service and hours).
    static inline const QString kFreshRate = QStringLiteral("-5");
    static inline const QString kFreshAwardYear = QStringLiteral("0000");
    static inline const QString kFreshNumber = QStringLiteral("0");
    static inline const QString kFreshFalse = QStringLiteral("false");
    // A fresh place of work's institution, position and categories: none picked yet.
    static inline const QString kFreshNone = QStringLiteral("-1");
    static inline const QString kSaveCaption = QStringLiteral("Не удалось сохранить карточку работника!");
    static inline const QString kConnectionLost = QStringLiteral(
        "Связь с базой данных прервалась во время сохранения. Карточка не сохранена: в базе данных от этого "
        "сохранения ничего не осталось.\nИзменения остались в окне: сохраните карточку ещё раз.");
    // The connection lost because the card's records stayed on a slow line too long (%1: the
    // slowest line's bytes a second).
    static inline const QString kLineTooSlow = QStringLiteral(
        "Карточка не сохранена: линия связи с сервером базы данных слишком медленная для карточки такого "
        "размера. Записи карточки шли по линии дольше, чем сервер ждёт программу посреди сохранения (программа "
        "рассчитана на линию не медленнее %1 байт в секунду в каждую сторону), и сохранение прервано; в базе "
        "данных от него ничего не осталось.\nИзменения остались в окне: сохраните карточку, когда линия будет "
        "свободнее, или с компьютера с более быстрой связью.");
    // The guard of the sessions ended the save's session because others waited on its records
    // (%1: the reason it recorded).
    static inline const QString kEndedForOthers = QStringLiteral(
        "Карточка не сохранена: сервер базы данных прервал сохранение, потому что другой пользователь слишком "
        "долго ждал записей, которые оно держало (пока сохранение идёт, записи работника заняты; на медленной "
        "линии оно идёт долго). В базе данных от этого сохранения ничего не осталось.\nИзменения остались в "
        "окне: сохраните карточку ещё раз, когда с этим работником не работают другие пользователи.\nПричина, "
        "записанная сервером: %1.");
    // The guard ended it for another reason (%1).
    static inline const QString kEndedByGuard = QStringLiteral(
        "Карточка не сохранена: сервер базы данных завершил сеанс программы во время сохранения (причина, "
        "записанная сервером: %1). В базе данных от этого сохранения ничего не осталось.\nИзменения остались в "
        "окне: сохраните карточку ещё раз; если это повторяется, обратитесь к администратору базы данных.");
    static inline const QString kCommitUnknown = QStringLiteral(
        "Связь с базой данных прервалась, когда сервер уже получил команду сохранить карточку, и его ответ не "
        "пришёл: неизвестно, сохранена карточка или нет.\nИзменения остались в окне. Чтобы увидеть, что "
        "сохранено, нажмите «Обновить» и ответьте «Нет» на вопрос о сохранении (новый работник, если он "
        "сохранён, появится в списке работников), затем при необходимости внесите изменения ещё раз.");
    // A save after one whose outcome is unknown, refused because the records changed: most likely
    // by that save itself.
    static inline const QString kChangedByUnknownSave = QStringLiteral(
        "Карточка не сохранена: после того как она была прочитана, её записи изменились:\n%1\nСкорее всего, "
        "их записало ваше предыдущее сохранение, ответ на которое не пришёл из-за обрыва связи. В базе данных "
        "ничего не изменилось, ваши изменения остались в окне. Нажмите «Обновить» и ответьте «Нет» на вопрос о "
        "сохранении, чтобы прочитать карточку такой, какая она сохранена, и при необходимости внесите "
        "изменения ещё раз.");
    static inline const QString kChangedMeanwhile = QStringLiteral(
        "Карточка не сохранена: после того как она была прочитана, другой пользователь изменил или удалил её "
        "записи:\n%1\nВ базе данных ничего не изменилось, ваши изменения остались в окне. Нажмите «Обновить», "
        "чтобы прочитать карточку заново (несохранённые изменения при этом пропадут), и внесите их ещё раз.");
    // A save given up by the server twice because other users saved the same worker's records
    // at the same time, or refused because they kept them locked too long; nothing was written.
    static inline const QString kSavedMeanwhileTwice = QStringLiteral(
        "Карточка не сохранена: в это же время другие пользователи сохраняли записи этого работника, и сервер "
        "дважды прервал сохранение. В базе данных ничего не изменилось, ваши изменения остались в окне: "
        "сохраните карточку ещё раз.");
    static inline const QString kWorkerBeingSaved = QStringLiteral(
        "Карточка не сохранена: работника сейчас сохраняет другой пользователь, и его записи заняты дольше %1 с. "
        "В базе данных ничего не изменилось, ваши изменения остались в окне: сохраните карточку ещё раз немного "
        "позже.");
    // The server's code of a key another save stored first.
    static inline const QString kUniqueViolation = QStringLiteral("23505");
    static inline const QString kRecordChanged = QStringLiteral("— %1: запись изменена");
    static inline const QString kRecordGone = QStringLiteral("— %1: запись удалена или недоступна вам");
    static inline const QString kWorkerGone = QStringLiteral(
        "Карточка не сохранена: %1 — его нет в базе данных: его удалил другой пользователь, или он стал вам "
        "недоступен.\nВ базе данных ничего не изменилось. Закройте карточку и обновите список работников.");
    // The id the card is loaded with for a new worker.
    static inline const QString kNewWorkerId = QStringLiteral("-1");
    static inline const QString kWorkerReadPartly = QStringLiteral(
        "Работник не удалён: карточка прочитана не вся (за период или без части записей), а удалились бы и "
        "записи, которых в ней нет.\nСнимите период, нажмите «Обновить» и удалите работника ещё раз.");
    // Deleting a record would take along a place of work at an institution the login does not
    // see (the database refuses it as well).
    static inline const QString kHoldsUnseenPlace = QStringLiteral(
        "Карточка не сохранена: %1 — в нём есть место работы в учреждении, которое вам не доступно, и оно "
        "удалилось бы вместе с ним.\nУдалить его может администратор региона; свои места работы в нём вы можете "
        "удалить сами.");
    static inline const QString kRecordsAddedBelow =
        QStringLiteral("— %1: к этой записи тем временем добавлены другие, они удалились бы вместе с ней");
    // A new record that the database holds already with other values than the user entered:
    // the record, then one kValueDiffers line per value.
    static inline const QString kRecordTwice = QStringLiteral(
        "Карточка не сохранена: %1 — такая запись в карточке уже есть, и новая записалась бы поверх неё:\n%2\n"
        "Измените новую запись или удалите её.");
    static inline const QString kRecordOfFoundWorker = QStringLiteral(
        "Карточка не сохранена: работник уже записан в базе данных (найден по фамилии, имени, отчеству и дате "
        "рождения), и у него уже есть %1 с другими значениями:\n%2\nИсправьте значения новой записи на записанные "
        "в базе данных или удалите её и сохраните карточку ещё раз.");
    static inline const QString kRecordNotShown = QStringLiteral(
        "Карточка не сохранена: %1 — такая запись уже есть в базе данных, но в карточке её нет: карточка прочитана "
        "за период, или запись добавлена после того, как карточка была прочитана.\nСнимите период и нажмите "
        "«Обновить», чтобы увидеть её (несохранённые изменения при этом пропадут), или измените либо удалите новую "
        "запись.");
    static inline const QString kRecordAddedMeanwhile = QStringLiteral(
        "Карточка не сохранена: %1 — такая запись появилась в базе данных после того, как карточка была "
        "прочитана, и значения в ней другие:\n%2\nВ базе данных ничего не изменилось, ваши изменения остались в "
        "окне. Нажмите «Обновить», чтобы прочитать карточку заново (несохранённые изменения при этом пропадут), и "
        "внесите их ещё раз.");
    static inline const QString kValueDiffers = QStringLiteral("— %1: в базе данных %2, в карточке %3");
    static inline const QString kShownYes = QStringLiteral("да");
    static inline const QString kShownNo = QStringLiteral("нет");
    static inline const QString kShownEmpty = QStringLiteral("пусто");
    static inline const QString kLabelWorker = QStringLiteral("работник %1");
    static inline const QString kLabelSpeciality = QStringLiteral("специальность работника");
    static inline const QString kLabelYear = QStringLiteral("учебный год %1");
    static inline const QString kLabelPlace = QStringLiteral("место работы, учебный год %1");
    static inline const QString kLabelWorkload = QStringLiteral("нагрузка, учебный год %1");
    static inline const QString kLabelBook = QStringLiteral("учебник нагрузки, учебный год %1");
    static inline const QString kLabelCourse = QStringLiteral("курсы «%1»");
    static inline const QString kLabelAward = QStringLiteral("поощрение %1 года");
    static inline const QString kLabelAttestation = QStringLiteral("аттестация %1");
    static inline const QString kOperation = QStringLiteral("operation");
    static inline const QString kNull = QStringLiteral("NULL");
    static inline const QString kUpdate = QStringLiteral("update");
    static inline const QString kInsert = QStringLiteral("insert");
    static inline const QString kDelete = QStringLiteral("delete");

private:
    QString Get(pugi::xml_node node, TCardKind kind, int column) const;
    void Set(pugi::xml_node node, TCardKind kind, int column, const QString &value);

    void BuildNode(pugi::xml_node node, TCardKind kind, const TCardRecords::TAnswer &record);
    QString ChildSelect(TCardKind kind, const QString &parentColumn, const TSqlValue &parentId) const;
    // The selects of the ids of a worker's records (within the filter's bounds), and of the
    // records below one record of the kind.
    QList<std::pair<TCardKind, QString>> WorkerLists(const TSqlValue &worker, const TCardFilter &filter) const;
    QList<std::pair<TCardKind, QString>> ChildLists(TCardKind kind, const QString &id) const;
    // The records of the workers' cards (the workers first, in the order given), read a level
    // of all the trees a request; `leftOut`: by worker, whether records of his were listed and
    // gone before they were read. False when a request failed.
    struct TLoadedRecord;
    bool ReadCards(const QStringList &ids, const TCardFilter &filter, std::vector<TLoadedRecord> &read,
                   std::vector<bool> &leftOut);
    // The cards read ahead, by worker id.
    struct TCardsAhead;
    std::unique_ptr<TCardsAhead> cardsAhead;

    pugi::xml_node FreshNode(pugi::xml_node parent, TCardKind kind);
    pugi::xml_node CopyNode(pugi::xml_node source);
    void FreshYearValues(pugi::xml_node year);
    pugi::xml_node CopyYear(pugi::xml_node source);

    // WriteOnce, and once more when the server gave it up for another save met at the same time.
    bool WriteCard();
    enum class TWritten { Yes, No, Again, WithoutGuessing };
    // Begin, CheckUnchanged, the walk and Commit, or Rollback after the first failure; Again
    // (nothing told yet) when the first attempt met another save. `guess`: a new record below
    // one the save inserts is taken to be like no stored one without waiting for the answer
    // (see TCardRecords::IdentifyKept); WithoutGuessing (nothing told) when one was.
    TWritten WriteOnce(bool firstAttempt, bool guess);
    // What the user is told of a save whose connection was lost: why, when it is known.
    static QString LostText(const TdmbADO::TLoss &loss);
    bool SaveWorker(pugi::xml_node worker);
    void SaveChild(pugi::xml_node node, TCardKind kind, const QString &reference);
    void SaveYear(pugi::xml_node node, const QString &id);
    void SavePlace(pugi::xml_node node, const QString &yearId);
    void SaveWorkload(pugi::xml_node node, const QString &placeId);
    void SaveLeaf(pugi::xml_node node, TCardKind kind, bool withRecordId);
    // Reads the stored row and sets the reference and the node's values; false when the read
    // failed (the save then stops).
    bool PrepareRecord(pugi::xml_node node, TCardKind kind, const QString &reference);
    // The reads the walk will make, sent with the locks of the records; each is then taken by
    // ReadForSave instead of a statement of its own.
    // With them, an id of its sequence for each record the walk inserts (TQuery::NextId).
    QList<TCardRecords::TQuery> ReadAheadQueries();
    TRCmd ReadForSave(TCardKind kind, const QString &id);
    QHash<QString, TCardRecords::TAnswer> readAhead;
    // A delete an earlier, committed save of this copy did is not run again.
    TRCmd DeleteOnce(TCardKind kind, const QString &id);
    // The record table's update, kept to go with the next ones (the order of the statements
    // stays the walk's: Flush sends them before any other statement of the save).
    TRCmd Update(TCardKind kind);
    // Sends the kept updates, keeping the values they stored for the next save; false (the
    // walk stopped) when one failed.
    bool Flush();
    // The values the updates sent with another statement stored.
    void NoteUpdated(const QList<TCardRecords::TUpdated> &updated);
    // Whether a new record of the kind being saved is below one this save inserted, and is
    // identified by its parent among other values: then nothing stored can be like it but what
    // the save itself inserted.
    bool BelowInserted(TCardKind kind) const;
    // A new record: inserted, or, when the database holds one like it by the kind's identifying
    // columns, that one, where the values the user entered are the stored ones. Otherwise the
    // save stops and names the values: the card holds that record besides (read, or written by
    // this save), the worker was found stored with it, or it was added after the card was read;
    // either way its values would be written over. One the card's period may have left out
    // stops the save whatever it holds.
    TRCmd SaveNew(pugi::xml_node node, TCardKind kind);
    // Whether the kind's identifying columns hold every value the card saves of it.
    static bool IdentifiesWhole(TCardKind kind);
    // Whether a value is the stored one by the column's own change test.
    static bool SameValue(TCardKind kind, int column, const QString &stored, const QString &typed);
    // A value as a message shows it: quoted, "да"/"нет" for a truth, "пусто".
    static QString ShownValue(TCardKind kind, int column, const QString &value);
    // Stops the walk on a failed result (code 1); whether the walk is stopped.
    bool Failed(const TRCmd &result);
    // Of a record's values by column, the compared columns' values.
    static QStringList ComparedValues(TCardKind kind, const QStringList &values);

    std::unique_ptr<TCardRecords> records;
    pugi::xml_document document;
    pugi::xml_node mainNode, workerNode, tspecNode, acyearNode, wsNode, ngNode, cursesNode, awardsNode,
        attestationsNode, cnfngbkNode;
    QString workerId;
    bool modified = false;
    bool workingCopyKept = true;
    // Whether the load left records of the worker out: read for a period, or some gone between
    // being listed and being read.
    bool readPartly = false;
    // Whether the worker the card was read for had no row the login reads.
    bool workerGone = false;
    // The last save lost its connection with the commit: the stored card may be that save's.
    bool commitUnknown = false;
    // Set by the walk at the first record that failed: nothing more is written.
    bool stopped = false;
    // Whether the save in progress guesses (WriteOnce), and the parent's id PrepareRecord set last.
    bool guessing = false;
    QString preparedReference;
    // Kind and id of the rows deleted by committed saves since the load.
    QSet<QString> deletedSinceLoad;
    // Kind and id of the places of work left out as at institutions the login does not see.
    QSet<QString> unseenPlaces;
    // The compared columns of every stored record as read by the load (kind and id), kept up
    // to date by committed saves.
    QHash<QString, QStringList> loaded;
    // The columns of each node (by its handle) the user typed or picked through the setters,
    // and those a copy took over from its source: only they hold values the user entered into
    // a new record. Every other value of a new record is as it was made or copied.
    QHash<const void *, QSet<int>> typed;
    void InheritTyped(pugi::xml_node source, pugi::xml_node copy);
    // What the save in progress updated and deleted, taken over when it is committed.
    QHash<QString, QStringList> savedValues;
    QSet<QString> deletedBySave;
    // Kind and id of the records the save in progress inserted (the person too).
    QSet<QString> insertedBySave;
};
