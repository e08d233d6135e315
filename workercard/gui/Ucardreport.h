#pragma once
// The worker report: the whole card of one worker, or of every worker of a list, written as
// label and value lines into the result window. It reads the cards with a model of its own,
// so the card window's working copy and its unsaved edits are left as they are.

#include "Ucldb_ado.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <vector>

class DataSet;
class QWidget;
class TCstavrel;
class Tedttch;
class Tfprgrs;
class Tfres;
class Teducations;
class Tspec;
class Tvedinst;
class Tdolzhnosts;
class Tqualcategories;
class Tpredmets;
class Ttedinst;
class Tbooks;
class Tspacecurses;
class Tawards;
class Tvtacyear;
class Tvteachers;
class Tvtws_;
class Tvtatt_;
class Tvtawards_;

// "0 лет", "1 год", "2 года", "11 лет", "21 год": the number and its word; empty counts as 0.
QString AgeText(const QString &age);

// The groups of data the report writes besides the person and the specialities.
struct TReportGroups {
    bool workplaces = true;
    bool workload = true;
    bool courses = true;
    bool attestations = true;
    bool awards = true;
};

class TCardReport {
public:
    explicit TCardReport(TCstavrel *db);
    ~TCardReport();
    TCardReport(const TCardReport &) = delete;
    TCardReport &operator=(const TCardReport &) = delete;

    // Asks for the period and the groups, then writes the list's current worker, or all of
    // its workers (two empty rows between them). An empty list does nothing.
    void ExportWorkerCards(DataSet *list, const QString &keyField, bool all);
    // Asks for the period and the groups, then writes that worker (the one a card window shows).
    void ExportWorker(const QString &id);
    // The same with the period ("2011-2012"; anything but two numbers: all years) and the groups given.
    void Write(DataSet *list, const QString &keyField, bool all, const QString &period, const TReportGroups &groups);
    void WriteWorker(const QString &id, const QString &period, const TReportGroups &groups);
    // Writes one worker from the current row on.
    void ExportWorkerCard(const QString &id);

    Tfres *ResultWindow() const { return resultWindow.get(); }
    // The row the next worker would start on.
    int NextRow() const { return reportRow; }

    // The report of a list reads the cards of this many workers at a time ahead, a level of
    // their trees a request, and then the names their lines show in two more.
    static constexpr int kWorkersAhead = 1000;
    // The institution types' column and the words of the workload lines.
    static inline const QString kTypeColumn = QStringLiteral("typeedinst");
    static inline const QString kGroupWord = QStringLiteral("groupname");
    static inline const QString kAddWord = QStringLiteral("addname");

private:
    // The period and groups dialog.
    void AskPeriod(QString &period, TReportGroups &groups);
    // An empty result window, the period and groups kept for the workers written into it.
    void StartReport(const QString &period, const TReportGroups &groups);
    // Writes these workers one after another: their cards and the names of their lines read
    // ahead together; where a request of it fails, a worker at a time, each read by himself.
    void WriteWorkers(const QStringList &ids);
    // The reads of the names the cards' lines show, then the pensions of their years and the
    // words of their institutions' types, each group in one request; what a failed request
    // asked is read line by line as the lines are written.
    void ReadNamesAhead(const std::vector<std::unique_ptr<pugi::xml_document>> &cards);
    // The statement of a year's pensions ("" for an id it cannot take).
    static QString RetireStatement(const QString &yearId);
    // The statement of a word of an institution's type ("" for a type it cannot take).
    QString TypeWordStatement(const QString &type, const QString &word) const;
    // The answer read ahead of that statement, or the line's own call when it was not.
    TRCmd Answered(const QString &sql, const std::function<TRCmd()> &oneByOne) const;
    bool InPeriod(pugi::xml_node year) const;
    // Writes `worker` from the current row on.
    void WriteCard();
    void Cell(int column, const QString &text);
    void Line(const QString &label, const QString &value);
    void WritePerson();
    void WriteYears();
    void WritePlace(pugi::xml_node place);
    void WriteWorkload(pugi::xml_node load, const QString &groupLabel, const QString &addLabel);
    void WriteCourses();
    void WriteAttestations();
    void WriteAwards();

    TCstavrel *db;
    std::unique_ptr<Tedttch> model;
    std::unique_ptr<Tfres> resultWindow;
    std::unique_ptr<Tfprgrs> progressWindow;
    std::unique_ptr<Teducations> educations;
    std::unique_ptr<Tspec> specialities;
    std::unique_ptr<Tvedinst> institutions;
    std::unique_ptr<Tdolzhnosts> positions;
    std::unique_ptr<Tqualcategories> categories;
    std::unique_ptr<Tpredmets> subjects;
    std::unique_ptr<Ttedinst> institutionTypes;
    std::unique_ptr<Tbooks> books;
    std::unique_ptr<Tspacecurses> coursePlaces;
    std::unique_ptr<Tawards> awards;
    std::unique_ptr<Tvtacyear> years;
    std::unique_ptr<Tvteachers> teachers;
    std::unique_ptr<Tvtws_> places;
    std::unique_ptr<Tvtatt_> attestations;
    std::unique_ptr<Tvtawards_> workerAwards;
    // The worker being written: the copy's, or none when his card could not be read.
    pugi::xml_node worker;
    // Answers read ahead, by statement.
    QHash<QString, TRCmd> answered;
    int reportRow = 1;
    // The bar's position in a list's report, and whether one is being written.
    int workersWritten = 1;
    bool writingList = false;
    const int reportColumn = 1;
    QString reportPeriod;
    TReportGroups reportGroups;
    int firstYear = 1900;
    int lastYear = 5000;
};
