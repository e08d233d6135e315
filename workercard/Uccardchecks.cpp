/*
 * Judges one worker's card, held as an XML tree, and yields the message of the first rule it
 * breaks. A checker made for a single call walks the worker, then each academic year with its
 * places of work and workloads, then courses, attestations and awards. The first refusal is kept
 * in one field, which also makes the remaining steps do nothing. Cells are addressed by record
 * kind and column number, and the caller's predicate decides which of them the rules apply to.
 * Text that cannot be parsed gives an empty optional or an invalid date.
 */
#include "Uccardchecks.h"

#include "Ukeywords.h"
#include "Umyutilites.h"
#include "Ucvnagruzka.h"
#include "Ucvtacyear.h"
#include "Ucvtatt.h"
#include "Ucvtawards.h"
#include "Ucvtcurses.h"
#include "Ucvteachers.h"
#include "Ucvws.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace {

using K = TCardKind;

// The attribute is named after the table's column. A missing attribute reads as empty text, the
// same as an empty one.
QString Value(pugi::xml_node node, TCardKind kind, int column)
{
    return QString::fromUtf8(node.attribute(CardColumn(kind, column).toUtf8().constData()).as_string());
}

// A node without an "operation" attribute reads as empty text here and so counts as stored.
bool Stored(pugi::xml_node node) { return QString::fromUtf8(node.attribute("operation").as_string()) != u"delete"_s; }

// As the record tables clean a number: without its blanks.
QString Blankless(const QString &text) { return QString(text).remove(u' '); }

// Blank text is tested apart from a failed parse, so an empty cell is no number rather than zero.
// "1 200" is read as 1200.
std::optional<double> Number(const QString &text)
{
    const ParsedDouble n = ParseDouble(Blankless(text));
    if (text.trimmed().isEmpty() || n.failed)
        return std::nullopt;
    return n.value;
}

// Empty text, other characters and a number too large for an int all give no value.
std::optional<int> Whole(const QString &text)
{
    bool ok = false;
    const int value = Blankless(text).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// An impossible day such as 31.2.2024 gives an invalid date, so callers test isValid() before
// comparing.
QDate Day(const QString &text) { return QDate::fromString(text.trimmed(), u"d.M.yyyy"_s); }

// The two years of an academic year's text ("2023-2024"), when both are whole numbers.
std::optional<std::pair<int, int>> Years(const QString &text)
{
    const auto [first, last] = Tvtacyear::SplitAcademicYear(text);
    const std::optional<int> a = Whole(first), b = Whole(last);
    if (!a || !b)
        return std::nullopt;
    return std::pair{*a, *b};
}

// Full years only: born 2.9.2009, on 1.9.2023 the difference is 14, but the birthday is a day
// away, so the age is 13.
int AgeOn(const QDate &born, const QDate &day)
{
    int age = day.year() - born.year();
    if (day.month() < born.month() || (day.month() == born.month() && day.day() < born.day()))
        --age;
    return age;
}

// No date: what a date or year column of a new record is made with.
bool NoDate(TCardKind kind, const QString &text)
{
    // An award holds a bare year, not a date: "0000" reads as 0 and counts as undated, as does
    // text that is no whole number.
    if (kind == K::Awards) {
        const std::optional<int> year = Whole(text);
        return !year || *year == 0;
    }
    // Compared as dates, not as texts, so "1.1.1900" and "01.01.1900" are the same day.
    const QDate day = Day(text);
    return !day.isValid() || day == Day(kwEmptyDate);
}

// The order matters: UndatedColumn returns the first match, so a course lacking both dates is
// asked for its beginning first.
QList<int> DateColumns(TCardKind kind)
{
    switch (kind) {
    case K::Curses: return {Tvtcurses_::Dtbc, Tvtcurses_::Dtec};
    case K::Attestations: return {Tvtatt_::Dtatt};
    case K::Awards: return {Tvtawards_::Yearaw};
    default: return {};
    }
}

// Walks the card in the order the window shows it, stopping at the first refusal.
class Checker {
public:
    Checker(const TEnteredValue &entered, const QDate &today) : entered(entered), today(today) {}

    // Good for one call per object, as `refusal` is never reset. A worker marked for deletion ends
    // the check at once, whatever his records hold.
    QString Check(pugi::xml_node worker)
    {
        if (!Stored(worker))
            return QString();
        Birth(worker);
        for (pugi::xml_node year : worker.children(CardKind(K::Acyear).element))
            if (refusal.isEmpty() && Stored(year))
                Year(worker, year);
        for (pugi::xml_node course : worker.children(CardKind(K::Curses).element))
            if (refusal.isEmpty() && Stored(course))
                Course(course);
        for (pugi::xml_node attestation : worker.children(CardKind(K::Attestations).element))
            if (refusal.isEmpty() && Stored(attestation)
                && UndatedColumn(attestation, K::Attestations, entered) >= 0)
                Refuse(TCardRules::kNewAttestationDate);
        for (pugi::xml_node award : worker.children(CardKind(K::Awards).element))
            if (refusal.isEmpty() && Stored(award))
                Award(award);
        return refusal;
    }

private:
    void Refuse(const QString &text)
    {
        // The first text wins, so callers may go on checking after a refusal without overwriting
        // it.
        if (refusal.isEmpty())
            refusal = text + TCardRules::kNotSaved;
    }

    void Birth(pugi::xml_node worker)
    {
        if (!entered(worker, K::Worker, Tvteachers::Dtb))
            return;
        const QString text = Value(worker, K::Worker, Tvteachers::Dtb);
        const QDate born = Day(text);
        if (!born.isValid())
            return;
        // A birth today passes, and so does one on the first day of kFirstYear.
        if (born > today)
            Refuse(TCardRules::kBornInFuture.arg(text));
        else if (born.year() < TCardRules::kFirstYear)
            Refuse(TCardRules::kBornTooEarly.arg(text));
    }

    void Year(pugi::xml_node worker, pugi::xml_node year)
    {
        const QString text = Value(year, K::Acyear, Tvtacyear::Acyear);
        const bool yearEntered = entered(year, K::Acyear, Tvtacyear::Acyear);
        const std::optional<std::pair<int, int>> years = Years(text);
        // "2023-2025" is refused because 2025 is not 2023 + 1. An old year text left untouched is
        // let through.
        if (yearEntered && years && years->second != years->first + 1)
            return Refuse(TCardRules::kYearsNotConsecutive.arg(text));
        const QString bornText = Value(worker, K::Worker, Tvteachers::Dtb);
        const QDate born = Day(bornText);
        // The rule joins two values, so entering either one applies it: a changed birth date is
        // tested against the old years too. For "2023-2024", a birth on 1.9.2009 gives 14 and
        // passes, one on 2.9.2009 gives 13 and is refused.
        if (years && born.isValid() && (yearEntered || entered(worker, K::Worker, Tvteachers::Dtb))
            && AgeOn(born, QDate(years->first, 9, 1)) < TCardRules::kWorkingAge)
            return Refuse(TCardRules::kTooYoung.arg(bornText, text));
        NotNegative(year, K::Acyear, Tvtacyear::Exped, TCardRules::kServiceCaption, text);
        for (pugi::xml_node place : year.children(CardKind(K::Ws).element))
            if (Stored(place))
                Place(place, text);
    }

    void Place(pugi::xml_node place, const QString &year)
    {
        NotNegative(place, K::Ws, Tvtws_::Exedinst, TCardRules::kInstitutionServiceCaption, year);
        NotNegative(place, K::Ws, Tvtws_::Exdolzhn, TCardRules::kPositionServiceCaption, year);
        // The marker for "no rate" is itself negative and would be refused below. It is matched as
        // text, so only exactly that spelling is exempt.
        if (Value(place, K::Ws, Tvtws_::Stavka).trimmed() != TCardRules::kNoRate)
            NotNegative(place, K::Ws, Tvtws_::Stavka, TCardRules::kRateCaption, year);
        for (pugi::xml_node workload : place.children(CardKind(K::Ng).element))
            if (Stored(workload))
                NotNegative(workload, K::Ng, Tvnagruzka_::Hours, TCardRules::kHoursCaption, year);
    }

    // Zero passes, and so does text that is no number. `year` serves only the message.
    void NotNegative(pugi::xml_node node, TCardKind kind, int column, const QString &caption, const QString &year)
    {
        if (!entered(node, kind, column))
            return;
        const QString text = Value(node, kind, column);
        if (const std::optional<double> n = Number(text); n && *n < 0)
            Refuse(TCardRules::kNegative.arg(text, caption, year));
    }

    // " «name»" of a record's text, or nothing when it has none.
    static QString Quoted(const QString &name) { return name.trimmed().isEmpty() ? QString() : u" «"_s + name + u'»'; }

    void Course(pugi::xml_node course)
    {
        // Comes before the comparison of dates: a placeholder end date lies before any real
        // beginning and would be reported as a course that ends too early.
        if (const int undated = UndatedColumn(course, K::Curses, entered); undated >= 0)
            return Refuse((undated == Tvtcurses_::Dtbc ? TCardRules::kNewCourseBegin : TCardRules::kNewCourseEnd)
                              .arg(Quoted(Value(course, K::Curses, Tvtcurses_::Nmproblem))));
        // One entered date is enough to compare the pair, since it can clash with the untouched
        // other one. Equal dates pass.
        if (!entered(course, K::Curses, Tvtcurses_::Dtbc) && !entered(course, K::Curses, Tvtcurses_::Dtec))
            return;
        const QString begins = Value(course, K::Curses, Tvtcurses_::Dtbc);
        const QString ends = Value(course, K::Curses, Tvtcurses_::Dtec);
        if (Day(begins).isValid() && Day(ends).isValid() && Day(ends) < Day(begins))
            Refuse(TCardRules::kCourseEndsEarly.arg(Value(course, K::Curses, Tvtcurses_::Nmproblem), ends, begins));
    }

    void Award(pugi::xml_node award)
    {
        if (UndatedColumn(award, K::Awards, entered) >= 0)
            return Refuse(TCardRules::kNewAwardYear);
        if (!entered(award, K::Awards, Tvtawards_::Yearaw))
            return;
        const QString text = Value(award, K::Awards, Tvtawards_::Yearaw);
        // Next year is still accepted: with today in 2024, 2025 passes and 2026 is refused.
        const int latest = today.year() + 1;
        if (const std::optional<int> year = Whole(text); year && (*year < TCardRules::kFirstYear || *year > latest))
            Refuse(TCardRules::kAwardYear.arg(text).arg(latest));
    }

    // Held by reference, so the checker must not outlive the caller's function. CardValueRefusal
    // uses it within a single expression.
    const TEnteredValue &entered;
    const QDate today;
    QString refusal;
};

} // namespace

// A record with an id is already in the database and is never undated. For a new one, a value the
// user entered is accepted even when it equals the placeholder.
int UndatedColumn(pugi::xml_node node, TCardKind kind, const TEnteredValue &entered)
{
    if (!QString::fromUtf8(node.attribute("id").as_string()).isEmpty())
        return -1;
    for (int column : DateColumns(kind))
        if (!entered(node, kind, column) && NoDate(kind, Value(node, kind, column)))
            return column;
    return -1;
}

QString CardValueRefusal(pugi::xml_node worker, const TEnteredValue &entered, const QDate &today)
{
    return Checker(entered, today).Check(worker);
}
