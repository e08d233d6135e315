/*
 * Writes workers' cards, one worker or a whole list, as rows of headings, labels and values in a
 * result window. StartReport sets the period, the groups and the first row, and has to run before
 * anything is written. Each card then goes through WriteCard, whose section writers read the
 * shared `worker` node and move the shared `reportRow` down. A list is handled in batches: cards
 * are loaded together, the names and words they show are fetched in bulk, and the same section
 * writers use them. Where a bulk request fails, the writers make their own reads.
 */
#include "Ucardreport.h"

#include "Ucawards.h"
#include "Ucbooks.h"
#include "Ucdolzhnosts.h"
#include "Ucedttch.h"
#include "Uceducations.h"
#include "Uckedinst.h"
#include "Ucpredmets.h"
#include "Ucqualcategories.h"
#include "Ucspacecurses.h"
#include "Ucspec.h"
#include "Ucstavrel.h"
#include "Ucvedinst.h"
#include "Ucvtacyear.h"
#include "Ucvtatt.h"
#include "Ucvtawards.h"
#include "Ucvteachers.h"
#include "Ucvws.h"
#include "DataSet.h"
#include "Udmb_ado.h"
#include "Ufres.h"
#include "Ufrprogress.h"
#include "Umyutilites.h"
#include "Updexcel.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QSet>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// No id, or one that cannot be read, has no name: the record read before must not lend it one.
// No id is not read at all (a worker without an education, or one whose card was not read).
QString NameOf(Tdbtable &table, const QString &id, const std::function<QString()> &name)
{
    // Blanks alone count as no id. The caller then gets an empty string, so the label is still
    // written with an empty value.
    if (id.trimmed().isEmpty())
        return QString();
    // The getter is passed as a function because it takes its text from the record that is current
    // in the table. It may run only after ReadRecord has returned code 0.
    return table.ReadRecord(id, false).code == 0 ? name() : QString();
}

// The display text of a record, read again every time.
QString DisplayOf(Tdbtable &table, const QString &id)
{
    // The cache is emptied first so that the entry looked up next is the one at index 0.
    // WritePlace also relies on this call to make the institution's record current.
    table.Cache()->Clear();
    table.CachedIndexOf(id);
    return table.Cache()->GetValue(0);
}

} // namespace

// Decided: 11 to 14 take "лет" (11 лет, 112 лет), as Russian has it, where the last digit
// alone would give "11 год", "12 года".
QString AgeText(const QString &age)
{
    // Text that is no number is kept as it stands: `ok` is false, both remainders become 0 and the
    // last return adds "лет".
    const QString number = age.isEmpty() ? u"0"_s : age;
    bool ok = false;
    const long long n = number.toLongLong(&ok);
    const long long last = ok ? n % 10 : 0;
    const long long lastTwo = ok ? n % 100 : 0;
    // This test comes before those on the last digit. For 112 the last two digits are 12, so it
    // returns "112 лет"; 21 passes on, its last digit is 1, and it gives "21 год".
    if (ok && lastTwo >= 11 && lastTwo <= 14)
        return number + u" лет"_s;
    if (last == 1)
        return number + u" год"_s;
    if (last >= 2 && last <= 4)
        return number + u" года"_s;
    return number + u" лет"_s;
}

// The class declares `db` before the tables, so it is set by the time they are built from it. The
// parameter has another name, which makes every `db` in this list the member.
TCardReport::TCardReport(TCstavrel *database)
    : db(database),
      model(std::make_unique<Tedttch>(db)),
      educations(std::make_unique<Teducations>(db)),
      specialities(std::make_unique<Tspec>(db)),
      institutions(std::make_unique<Tvedinst>(db)),
      positions(std::make_unique<Tdolzhnosts>(db)),
      categories(std::make_unique<Tqualcategories>(db)),
      subjects(std::make_unique<Tpredmets>(db)),
      institutionTypes(std::make_unique<Ttedinst>(db)),
      books(std::make_unique<Tbooks>(db)),
      coursePlaces(std::make_unique<Tspacecurses>(db)),
      awards(std::make_unique<Tawards>(db)),
      years(std::make_unique<Tvtacyear>(db)),
      teachers(std::make_unique<Tvteachers>(db)),
      places(std::make_unique<Tvtws_>(db)),
      attestations(std::make_unique<Tvtatt_>(db)),
      workerAwards(std::make_unique<Tvtawards_>(db))
{
    model->KeepNoWorkingCopy();
}

// Defined here rather than in the header, where the classes held by the unique_ptr members are
// only declared: deleting them needs their full definitions.
TCardReport::~TCardReport() = default;

// The list is checked before the dialog so that nobody is asked for a period when there is nothing
// to write. Write checks again because it can be called directly.
void TCardReport::ExportWorkerCards(DataSet *list, const QString &keyField, bool all)
{
    if (!list || !list->isOpen() || list->rowCount() == 0)
        return;
    QString period;
    TReportGroups groups;
    AskPeriod(period, groups);
    Write(list, keyField, all, period, groups);
}

void TCardReport::ExportWorker(const QString &id)
{
    QString period;
    TReportGroups groups;
    AskPeriod(period, groups);
    WriteWorker(id, period, groups);
}

void TCardReport::AskPeriod(QString &period, TReportGroups &groups)
{
    // The dialog is modal, so its fields are read once exec has returned, however it was closed.
    Tfpdexcel dialog(nullptr, db->Environment());
    dialog.exec();
    period = dialog.Period;
    groups = {.workplaces = dialog.WithWorkplaces,
              .workload = dialog.WithWorkload,
              .courses = dialog.WithCourses,
              .attestations = dialog.WithAttestations,
              .awards = dialog.WithAwards};
}

void TCardReport::StartReport(const QString &period, const TReportGroups &groups)
{
    reportPeriod = period;
    reportGroups = groups;
    QStringList runs = SplitDigitGroups(reportPeriod.isEmpty() ? u"1900-5000"_s : reportPeriod, false);
    // The first element is dropped before the numbers are counted. "2011-2012" leaves two and
    // gives 2011 and 2012, while "2011" leaves one and falls back to 1900 and 5000.
    if (!runs.isEmpty())
        runs.removeFirst();
    firstYear = runs.size() == 2 ? runs[0].toInt() : 1900;
    lastYear = runs.size() == 2 ? runs[1].toInt() : 5000;
    // The window is made by the first report and reused by later ones, which is why the grid is
    // reset and the row goes back to 1 each time.
    if (!resultWindow)
        resultWindow = std::make_unique<Tfres>(nullptr, db->Environment());
    resultWindow->ResetGrid();
    reportRow = 1;
}

void TCardReport::WriteWorker(const QString &id, const QString &period, const TReportGroups &groups)
{
    // StartReport comes first because it creates the window that the filling object on the next
    // line dereferences. That object lives until the card is written.
    StartReport(period, groups);
    const Tfres::TFilling filling(*resultWindow);
    ExportWorkerCard(id);
}

void TCardReport::Write(DataSet *list, const QString &keyField, bool all, const QString &period,
                        const TReportGroups &groups)
{
    if (!list || !list->isOpen() || list->rowCount() == 0)
        return;
    // For a single worker the row the list stands on is used, and the list is not moved.
    if (!all) {
        WriteWorker(list->fieldText(keyField), period, groups);
        return;
    }
    StartReport(period, groups);
    const Tfres::TFilling filling(*resultWindow);
    if (!progressWindow)
        progressWindow = std::make_unique<Tfprgrs>(nullptr);
    // With the minimum at 1, the value 1 is in range whatever maximum an earlier list left, so the
    // bar can be put back before the new maximum is set.
    progressWindow->prb->setMinimum(1);
    progressWindow->prb->setValue(1);
    progressWindow->prb->setMaximum(list->rowCount());
    progressWindow->show();
    // Counting starts at 1 and goes up after each worker, so it ends one past the number written.
    // Three workers give steps 2, 3 and 4, and the min at the end brings the 4 back to 3.
    workersWritten = 1;
    writingList = true;
    list->first();
    const int rows = list->rowCount();
    for (int first = 0; first < rows; first += kWorkersAhead) {
        QStringList ids;
        // The ids of a batch are collected before any of its cards is written, leaving the list on
        // the first row of the next batch. 2500 rows make batches of 1000, 1000 and 500.
        for (int i = first; i < std::min(rows, first + kWorkersAhead); ++i) {
            ids << list->fieldText(keyField);
            list->next();
        }
        WriteWorkers(ids);
    }
    writingList = false;
    progressWindow->Finish(std::min(workersWritten, rows));
    progressWindow->close();
}

void TCardReport::WriteWorkers(const QStringList &ids)
{
    // The bar moves, and the windows repaint, at most every Tfprgrs::kStepMs: doing so for every
    // worker took longer than writing him.
    const auto written = [this] {
        progressWindow->Step(++workersWritten);
        reportRow += 2;
    };
    bool ahead = false;
    {
        // The block ends this object's life before the loop below reads worker by worker, because
        // there failures have to be told.
        const TdmbADO::TRetriedOneByOne retried(db);
        ahead = model->ReadAhead(ids);
    }
    if (!ahead) {
        // A worker at a time, each read by himself, every failure told where it falls.
        for (const QString &id : ids) {
            ExportWorkerCard(id);
            written();
        }
        return;
    }
    // One slot for each id, in the order of the list. A slot stays null when its card could not be
    // loaded, so that worker still gets his block and his step of the bar.
    std::vector<std::unique_ptr<pugi::xml_document>> cards(size_t(ids.size()));
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (model->LoadCard(ids[i], nullptr)) {
            cards[size_t(i)] = std::make_unique<pugi::xml_document>();
            // The model holds one card at a time and the next LoadCard replaces it, so each card
            // is copied into a document of its own.
            cards[size_t(i)]->reset(model->GetDocument());
        }
    model->ForgetReadAhead();
    // The names the workers' lines show are read for them, none kept from before.
    const TRememberedReads remembered({educations.get(), specialities.get(), institutions.get(), positions.get(),
                                       categories.get(), subjects.get(), books.get(), coursePlaces.get(),
                                       awards.get()});
    ReadNamesAhead(cards);
    for (const auto &card : cards) {
        // The node points into `cards` and is good only as long as they are. An empty node has no
        // children and no attributes, so the section writers need no test for it.
        worker = card ? card->document_element().child("worker") : pugi::xml_node();
        WriteCard();
        written();
    }
    // The answers belong to this batch; kept longer, they would be given to later reports in place
    // of a fresh read.
    answered.clear();
}

// Follows the same groups and nodes as the section writers. A name added to a line there should be
// collected here too, otherwise it costs a read of its own for each line.
void TCardReport::ReadNamesAhead(const std::vector<std::unique_ptr<pugi::xml_document>> &cards)
{
    QList<std::pair<TStandardTable *, QString>> reads;
    const auto name = [&reads](TStandardTable *table, const QString &id) { reads.append({table, id}); };
    for (const auto &card : cards) {
        if (!card)
            continue;
        const pugi::xml_node w = card->document_element().child("worker");
        name(educations.get(), model->GetEducationid(w));
        for (pugi::xml_node speciality : w.children("tspec"))
            name(specialities.get(), model->GetSpecialnostid(speciality));
        // Years outside the period are not filtered out here, so more names may be read than
        // WriteYears shows. Workload is nested in workplaces: without them it is neither read nor
        // written.
        if (reportGroups.workplaces)
            for (pugi::xml_node year : w.children("acyear"))
                for (pugi::xml_node place : year.children("ws")) {
                    name(institutions.get(), model->GetScoollid(place));
                    name(positions.get(), model->GetDolzhnostid(place));
                    name(categories.get(), model->GetCvalcategid(place));
                    if (reportGroups.workload)
                        for (pugi::xml_node load : place.children("ng")) {
                            name(subjects.get(), model->GetPredmetid(load));
                            for (pugi::xml_node link : load.children("cnfngbk"))
                                name(books.get(), model->GetBookid(link));
                        }
                }
        if (reportGroups.courses)
            for (pugi::xml_node course : w.children("curses"))
                name(coursePlaces.get(), model->GetSpacecurseid(course));
        if (reportGroups.attestations)
            for (pugi::xml_node attestation : w.children("attestations"))
                name(categories.get(), model->GetCategid(attestation));
        if (reportGroups.awards)
            for (pugi::xml_node award : w.children("awards"))
                name(awards.get(), model->GetAwardid(award));
    }
    {
        const TdmbADO::TRetriedOneByOne retried(db);
        // Not read ahead: every line reads its own, as one worker at a time does.
        if (!ReadAheadRemembered(db, reads, Tedttch::kQueryCaption))
            return;
    }
    // What the lines of the years ask besides: the pensions of each year, the words of each
    // institution's type (its record has just been read ahead).
    QStringList statements;
    QSet<QString> asked;
    // Many places share an institution type, and each statement is sent once: 200 places of one
    // type add two statements, one for each word. An empty statement marks a value that cannot be
    // asked for and is dropped.
    const auto ask = [&statements, &asked](const QString &sql) {
        if (!sql.isEmpty() && !asked.contains(sql)) {
            asked.insert(sql);
            statements << sql;
        }
    };
    if (reportGroups.workplaces)
        for (const auto &card : cards) {
            if (!card)
                continue;
            for (pugi::xml_node year : card->document_element().child("worker").children("acyear")) {
                if (!InPeriod(year))
                    continue;
                ask(RetireStatement(model->GetAcyearId(year)));
                if (!reportGroups.workload)
                    continue;
                for (pugi::xml_node place : year.children("ws")) {
                    const QString id = model->GetScoollid(place);
                    // ReadRecord makes the institution current, and GetTypeedinst below takes the
                    // type from it. A place skipped here loses nothing, as WritePlace makes its
                    // own call when no answer is stored.
                    if (TdmbADO::SqlNumber(id).IsRefused() || institutions->ReadRecord(id, false).code == 1)
                        continue;
                    ask(TypeWordStatement(institutions->GetTypeedinst(2), kGroupWord));
                    ask(TypeWordStatement(institutions->GetTypeedinst(2), kAddWord));
                }
            }
        }
    std::vector<std::unique_ptr<DataSet>> results;
    {
        const TdmbADO::TRetriedOneByOne retried(db);
        if (!db->OpenQueries(statements, results, Tedttch::kQueryCaption))
            return;
    }
    // Results are matched to statements by position. Both kinds share one list and are told apart
    // by the pension function's name in the text, because their values are taken from the row
    // differently.
    for (qsizetype i = 0; i < statements.size(); ++i) {
        DataSet &rows = *results[size_t(i)];
        TRCmd r;
        r.sql = statements[i];
        if (statements[i].contains(Tvtacyear::kRetireFunction)) {
            r.code = 0;
            r.value = rows.fieldText(Tvtacyear::kRetireColumn);
        } else {
            // A word with no row is stored with code 2 rather than left out. The line then shows
            // it empty without asking again.
            r.code = rows.rowCount() > 0 ? 0 : 2;
            if (r.code == 0)
                r.value = rows.text(0, 0);
        }
        answered.insert(statements[i], r);
    }
}

// The text returned is both the request and the key in `answered`. ReadNamesAhead and WriteYears
// have to build it through this method, or the stored answer is not found.
QString TCardReport::RetireStatement(const QString &yearId)
{
    const TSqlValue id = TdmbADO::SqlNumber(yearId);
    return id.IsRefused() || id.IsEmpty() ? QString() : Tvtacyear::RetireStatement(id);
}

// Also serves as a key, for WritePlace. Unlike a year's id, an empty type is not turned away here,
// only a refused one.
QString TCardReport::TypeWordStatement(const QString &type, const QString &word) const
{
    const TSqlValue text = TdmbADO::SqlText(type);
    return text.IsRefused() ? QString() : institutionTypes->GetValueStatement(kTypeColumn, text, word);
}

TRCmd TCardReport::Answered(const QString &sql, const std::function<TRCmd()> &oneByOne) const
{
    // An empty statement is never stored, so it always leads to the caller's own call. That call
    // is made only when nothing is found.
    const auto found = answered.constFind(sql);
    return found != answered.cend() ? *found : oneByOne();
}

bool TCardReport::InPeriod(pugi::xml_node year) const
{
    // Both ends of the school year must lie within the period. For 2011-2012, the year 2010-2011
    // starts too early and 2012-2013 ends too late. A start that is no number counts as 0 and
    // fails against the default 1900.
    return model->GetAcyb(year).toInt() >= firstYear && model->GetAcye(year).toInt() <= lastYear;
}

void TCardReport::Cell(int column, const QString &text) { resultWindow->SetCell(reportRow, column, text); }

// With `reportColumn` at 1, headings stand in column 1, labels in 2 and values in 3. Cell leaves
// the row alone; Line moves it down by one.
void TCardReport::Line(const QString &label, const QString &value)
{
    Cell(reportColumn + 1, label);
    Cell(reportColumn + 2, value);
    ++reportRow;
}

// Leaves `reportRow` just below the card. The two empty rows between workers are added by
// WriteWorkers, not here.
void TCardReport::ExportWorkerCard(const QString &id)
{
    // A card that could not be read (the load has said so) leaves the copy holding the worker
    // written before: his block is written empty, nothing of another worker in it.
    worker = model->LoadCard(id, nullptr) ? model->WorkerNode() : pugi::xml_node();
    WriteCard();
}

// Expects `worker` to be set by the caller. The order of the calls is the order of the sections on
// the sheet, as each starts at the row where the one before stopped.
void TCardReport::WriteCard()
{
    resultWindow->show();
    WritePerson();
    if (reportGroups.workplaces)
        WriteYears();
    if (reportGroups.courses)
        WriteCourses();
    if (reportGroups.attestations)
        WriteAttestations();
    if (reportGroups.awards)
        WriteAwards();
}

void TCardReport::WritePerson()
{
    const int c = reportColumn;
    Cell(c, u"Работник"_s);
    ++reportRow;
    Line(u"ФИО"_s, model->GetSurname(worker) + u' ' + model->GetName(worker) + u' ' + model->GetFname(worker));
    // Throughout the section writers, a table's getter called with 1 supplies the label, and with
    // 2 the value of the record it read last.
    Line(teachers->GetDtb(1), model->GetDtb(worker));
    // No birth date (a card that could not be read), no age: not "0 лет" of a date never given.
    const bool dated = !model->GetDtb(worker).isEmpty();
    Line(teachers->GetTeacherage(1), dated ? AgeText(model->GetTeacherage(worker)) : QString());
    Line(educations->GetEducation(1),
         NameOf(*educations, model->GetEducationid(worker), [this] { return educations->GetEducation(2); }));
    Line(teachers->GetAdress(1), model->GetAdress(worker));
    Line(teachers->GetPhone(1), model->GetPhone(worker));
    Line(teachers->GetPrimechanie(1), model->GetPrimechanie(worker));
    // The label does not move the row, so the first speciality stands beside it and the others
    // follow below in the same column.
    Cell(c + 1, u"Специальности"_s);
    for (pugi::xml_node speciality : worker.children("tspec")) {
        Cell(c + 2, NameOf(*specialities, model->GetSpecialnostid(speciality), [this] { return specialities->GetSpeciality(2); }));
        ++reportRow;
    }
}

void TCardReport::WriteYears()
{
    Cell(reportColumn, u"Место работы и нагрузка"_s);
    for (pugi::xml_node year : worker.children("acyear")) {
        if (!InPeriod(year))
            continue;
        Line(years->GetAcyear(1), model->GetAcyear(year));
        Line(years->GetExped(1), model->GetExped(year));
        const QString id = model->GetAcyearId(year);
        // The pension text goes into the value column without a label. When the call gives a code
        // other than 0, the cell is empty but the row is still used.
        const TRCmd retire = Answered(RetireStatement(id), [&] { return years->QueryRetireFromTacy(id); });
        Cell(reportColumn + 2, retire.code == 0 ? retire.value : QString());
        ++reportRow;
        for (pugi::xml_node place : year.children("ws"))
            WritePlace(place);
        // A list's report lets the windows repaint as its bar moves.
        if (!writingList)
            QCoreApplication::processEvents();
    }
}

void TCardReport::WritePlace(pugi::xml_node place)
{
    Line(u"ОУ"_s, DisplayOf(*institutions, model->GetScoollid(place)));
    // Taken straight after DisplayOf, while this place's institution is still the current record
    // of the table.
    const QString type = institutions->GetTypeedinst(2);
    Line(places->GetExedinst(1), model->GetExedinst(place));
    Line(positions->GetDolzhnost(1),
         NameOf(*positions, model->GetDolzhnostid(place), [this] { return positions->GetDolzhnost(2); }));
    Line(places->GetStavka(1), model->GetStavka(place));
    Line(places->GetExdolzhn(1), model->GetExdolzhn(place));
    Line(categories->GetQualcategory(1),
         NameOf(*categories, model->GetCvalcategid(place), [this] { return categories->GetQualcategory(2); }));
    if (!reportGroups.workload)
        return;
    // The two words depend only on the institution's type, so they are fetched once for the place
    // and handed to each of its workload lines.
    const TSqlValue typeText = TdmbADO::SqlText(type);
    const TRCmd group = Answered(TypeWordStatement(type, kGroupWord),
                                 [&] { return institutionTypes->GetValue(kTypeColumn, typeText, kGroupWord); });
    const TRCmd addition = Answered(TypeWordStatement(type, kAddWord),
                                    [&] { return institutionTypes->GetValue(kTypeColumn, typeText, kAddWord); });
    for (pugi::xml_node load : place.children("ng"))
        WriteWorkload(load, group.code == 0 ? group.value : QString(),
                      addition.code == 0 ? addition.value : QString());
}

void TCardReport::WriteWorkload(pugi::xml_node load, const QString &groupLabel, const QString &addLabel)
{
    const int c = reportColumn;
    Cell(c + 2, NameOf(*subjects, model->GetPredmetid(load), [this] { return subjects->GetPredmet(2); }));
    // The copy is changed, not the card: hours of "2.5" are shown as "2,5 ч/г".
    Cell(c + 3, QString(model->GetHours(load)).replace(u'.', u',') + u" ч/г"_s);
    QString group = model->GetNamegroup(load);
    // The word is taken out of the stored name before it is appended, so "7 класс" with the word
    // "класс" does not show it twice. The additional text below is treated alike, with its word in
    // front.
    if (!groupLabel.isEmpty())
        group.remove(groupLabel);
    Cell(c + 4, group + u' ' + groupLabel);
    QString added = model->GetAddinf(load);
    if (!addLabel.isEmpty())
        added.remove(addLabel);
    Cell(c + 5, addLabel + u' ' + added);
    // Every workload line has a row of its own, and so has each of its textbooks.
    ++reportRow;
    // Textbooks go under the hours column, one to a row, starting on the row below their workload
    // line.
    for (pugi::xml_node link : load.children("cnfngbk")) {
        Cell(c + 3, DisplayOf(*books, model->GetBookid(link)));
        ++reportRow;
    }
}

void TCardReport::WriteCourses()
{
    // The heading leaves the row where it is, so the first course's period stands beside it. Each
    // course takes three rows: period, place and subject.
    Cell(reportColumn, u"Курсы"_s);
    for (pugi::xml_node course : worker.children("curses")) {
        Line(u"Период курсов"_s, model->GetDtbc(course) + u" - "_s + model->GetDtec(course));
        Line(coursePlaces->GetSpacecurse(1), NameOf(*coursePlaces, model->GetSpacecurseid(course),
                                                   [this] { return coursePlaces->GetSpacecurse(2); }));
        Line(u"Наименование курсов"_s, model->GetNmproblem(course));
    }
}

void TCardReport::WriteAttestations()
{
    Cell(reportColumn, u"Аттестации"_s);
    for (pugi::xml_node attestation : worker.children("attestations")) {
        Line(attestations->GetDtatt(1), model->GetDtatt(attestation));
        // Uses the same category table as the workplaces, so NameOf has to read the record anew
        // for each attestation.
        Line(categories->GetQualcategory(1), NameOf(*categories, model->GetCategid(attestation),
                                                    [this] { return categories->GetQualcategory(2); }));
    }
}

void TCardReport::WriteAwards()
{
    Cell(reportColumn, u"Поощрения"_s);
    // Each award takes two rows, the year and then the name. An award whose record cannot be read
    // keeps its year and has an empty name.
    for (pugi::xml_node award : worker.children("awards")) {
        Line(workerAwards->GetYearaw(1), model->GetYearaw(award));
        Line(awards->GetAward(1), NameOf(*awards, model->GetAwardid(award), [this] { return awards->GetAward(2); }));
    }
}
