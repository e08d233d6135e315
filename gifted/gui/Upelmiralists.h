#pragma once
// The four lists of the gifted-pupils main window and the academic-year condition that
// restricts three of them. Pure texts: the window reads its controls, these build the SQL.

#include "Utvsql.h"
#include "Uyearrange.h"

#include <QString>

namespace pelmiralists {

enum MpColumn { icmp_id, icmp_namemp, icmp_date, icmp_namelvl, icmp_nametp, icmp_namepr, kMpColumns };
enum EiColumn { icei_id, icei_nameedinst, icei_region, icei_addinf, icei_tedinst, icei_kedinst, icei_email,
                icei_urlei, kEiColumns };
enum SlColumn { icsl_id, icsl_snmst, icsl_nmst, icsl_fnmst, icsl_region, icsl_nameedinst, icsl_nmmp, icsl_dtmp,
                icsl_mpl, icsl_mpt, icsl_nmpredm, icsl_clmng, icsl_nmtdipl, icsl_note, icsl_klv, icsl_nmnst,
                icsl_lastdtm, kSlColumns };
enum UeiColumn { icuei_id, icuei_nameedinst, icuei_region, icuei_addinf, icuei_emails, icuei_tedinst,
                 icuei_kedinst, icuei_urls, kUeiColumns };
inline constexpr int kSlExtras = 1;
// The events list selects its columns in another order than it numbers them.
inline const QList<int> kMpSelectOrder = {icmp_id, icmp_namemp, icmp_namelvl, icmp_nametp, icmp_date, icmp_namepr};

// The filter slot of the year condition.
inline constexpr int fltyear = 0;
inline const QString kKey = QStringLiteral("id");
// The winners list's key for the participants editor: the event of the row.
inline const QString kEventKey = QStringLiteral("idmng");

// Events (items in select order, see kMpSelectOrder); institutions having participations in the year (each once); the user's institutions.
TViewDeclaration EventsList();
TViewDeclaration RecordInstitutionsList();
// Its select, each institution once (its site opened and its letter sent once, not once per
// participation).
QString RecordInstitutionsSource();
TViewDeclaration UserInstitutionsList();
// The winners' columns (for the names and captions) and their select: events without
// participations, whatever their date, then the participations, which the list's year
// condition restricts.
TViewDeclaration WinnersColumns();
QString WinnersSource();

// "fmain_" + the relation of each list.
QString EventsName();
QString RecordInstitutionsName();
QString WinnersName();
QString UserInstitutionsName();

// The year condition of a range text: true with the condition (empty for an empty text), or
// false when the text is not two pieces separated by "-" (the lists keep what they had;
// `problem` stays empty) or a piece is no year a date holds (what is wrong in `problem`:
// the years reach SQL only as dates). Further pieces are no part of it; a last year before
// the first gives a range without days.
bool YearCondition(const QString &text, QString *condition, QString *problem = nullptr);

using yearrange::kBadRange;
using yearrange::kFirstRangeYear;
using yearrange::kLastRangeYear;
using yearrange::kNotAYear;
using yearrange::kYearOutOfRange;

} // namespace pelmiralists
