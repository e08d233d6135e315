#include "Ucinstworkers.h"

#include "DataSet.h"
#include "Ucldb_ado.h"
#include "Ucstavrel.h"

TInstitutionWorkers::TInstitutionWorkers(TCstavrel *db) : m_db(db) {}

TInstitutionWorkers::~TInstitutionWorkers() = default;

QString TInstitutionWorkers::Sql(const QString &institutionKey)
{
    // An empty or malformed key leaves the text incomplete, and the database refuses it. The
    // places of work at the institution come from the database's function: a login's own
    // condition on a place's institution would count the places it may not read there.
    const TSqlValue key = TdmbADO::SqlInteger(institutionKey);
    return QStringLiteral("select distinct vtchs.id, vtchs.snm,vtchs.nm,vtchs.fnm ") +
           QStringLiteral("FROM vtchs, stavrel_institution_places(") + (key.IsRefused() ? QString() : key.Sql()) +
           QStringLiteral(") places WHERE vtchs.id = places.idteacher order by 2,3,4;");
}

bool TInstitutionWorkers::Show(Tdbtable *teachers, const QString &institutionKey)
{
    std::unique_ptr<DataSet> query(m_db->NewQuery());
    if (!query)
        return false;
    if (!m_db->OpenQuery(query.get(), Sql(institutionKey), kCaption))
        return false;
    teachers->ShowEditor(query.get(), QStringLiteral("id"), true, nullptr);
    // The card now works on the new list; the old one may go.
    m_query = std::move(query);
    return true;
}
