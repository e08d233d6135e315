#pragma once
// The five lists of the personnel main window and the conditions its filter controls put
// into them. Pure texts: the window reads its controls and lists, these build the SQL.
//
// The lists form a chain: workers are restricted by the institutions list, courses,
// attestations and awards by the workers list. Every id taken from a row reaches SQL as a
// checked integer; an id that is not one restricts to nothing.

#include "Uacademicyear.h"
#include "Utvsql.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace mainlists {

// Column positions of each list (the form keeps them to ask the definition for the names).
enum UeiColumn { icuei_id, icuei_nameedinst, icuei_region, icuei_addinf, icuei_emails, icuei_tedinst, icuei_kedinst,
                 icuei_statusei, icuei_urlei, icuei_schm, kUeiColumns };
enum WrColumn { icwr_id, icwr_snm, icwr_nm, icwr_fnm, icwr_dtb, icwr_teacherage, icwr_acyear, icwr_nameedinst,
                icwr_region, icwr_zdolzh, icwr_prpredm, kWrColumns };
enum CrsColumn { iccrs_id, iccrs_snm, iccrs_nm, iccrs_fnm, iccrs_dtbc, iccrs_dtec, iccrs_spacecurse, iccrs_nmproblem,
                 kCrsColumns };
enum AttColumn { icatt_id, icatt_snm, icatt_nm, icatt_fnm, icatt_dtatt, icatt_qualcategory, kAttColumns };
enum AwColumn { icaw_id, icaw_snm, icaw_nm, icaw_fnm, icaw_yearaw, icaw_award, kAwColumns };

// Filter slots.
inline constexpr int fltuei = 0, fltwr = 0, fltcrs_wr = 0, fltcrs_pd = 1, fltatt_wr = 0, fltatt_pd = 1, fltaw_wr = 0,
                     fltaw_pd = 1;

inline const QString kKey = QStringLiteral("id");
inline const QString kViewPrefix = QStringLiteral("fmain_");
// From this many rows on a restriction by list embeds the governing list's own select.
inline constexpr int kListThreshold = 100;
inline const QString kAllYearsFrom = QStringLiteral("0");
inline const QString kAllYearsTo = QString::number(kLastYear);
inline const QString kBuildYearsFrom = QStringLiteral("0000");

// The definitions, their names included ("fmain_" + relation).
TViewDeclaration InstitutionsList();
TViewDeclaration CoursesList();
TViewDeclaration AttestationsList();
TViewDeclaration AwardsList();
QString InstitutionsName();
QString WorkersName();
QString CoursesName();
QString AttestationsName();
QString AwardsName();
// The workers list's column names and captions (its source depends on the years).
QList<TViewItem> WorkersColumns();
// The workers list's source for the academic years y1 to y2 (digit texts).
QString WorkersSource(const QString &y1, const QString &y2);

// A worker restriction's column and the period columns of each record list.
struct TRecordList {
    QString workerColumn; // teachercurses.teacherid ...
    QString periodBegin;  // the column compared with the begin date (or year)
    QString periodEnd;    // the column compared with the end date (or year)
};
TRecordList CoursesColumns();
TRecordList AttestationsColumns();
TRecordList AwardsColumns();
QString WorkersInstitutionColumn(); // vworkers.idei
QString WorkersIdColumn();          // vworkers.id

// The id as SQL when it is an integer, otherwise empty.
QString IdSql(const QString &id);
// column in ( -1 ): matches no row.
QString NothingCondition(const QString &column);

// The status filter: empty for item 0 ("Все"), else vedinst.statusei='status' (apostrophes
// doubled).
QString StatusCondition(int itemIndex, const QString &status);

// The first two digit runs of the years text, or the whole range when it has fewer.
struct TYears {
    QString first;
    QString last;
    bool every = false; // fewer than two runs: the whole range
};
TYears YearRange(const QString &text);

// The rows the governing list holds when a restriction by list is built.
struct TGoverningList {
    int rows = 0;
    QStringList keys;   // distinct key values in row order (fewer than kListThreshold rows)
    QString idSelect;   // its current select of "id" (kListThreshold rows or more)
};
// By list: column in (select) from kListThreshold rows on, else column in (keys); no usable
// key: emptyColumn in ( -1 ).
QString ListCondition(const QString &column, const QString &emptyColumn, const TGoverningList &list);
// By the current row: column=id; a missing or non-integer id: column in ( -1 ).
QString CurrentCondition(const QString &column, const QString &id);

// A date period as ISO dates: begin <= and end >= (both included).
QString DatePeriodCondition(const TRecordList &list, const QDate &begin, const QDate &end);
// The award years period: one run Y gives Y to Y, two runs Y1 to Y2; otherwise false (the
// previous period stays).
bool AwardPeriodCondition(const QString &text, QString *condition);


} // namespace mainlists
