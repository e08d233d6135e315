#pragma once
// The worker report: the whole card of one worker, or of every worker of a list, written as
// label and value lines into the result window. It reads the cards with a model of its own,
// so the card window's working copy and its unsaved edits are left as they are.

#include <QString>
#include <memory>
#include <pugixml.hpp>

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

private:
    // The period and groups dialog.
    void AskPeriod(QString &period, TReportGroups &groups);
    // An empty result window, the period and groups kept for the workers written into it.
    void StartReport(const QString &period, const TReportGroups &groups);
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
    int reportRow = 1;
    const int reportColumn = 1;
    QString reportPeriod;
    TReportGroups reportGroups;
    int firstYear = 1900;
    int lastYear = 5000;
};
