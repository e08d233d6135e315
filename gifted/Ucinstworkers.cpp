#include "Ucinstworkers.h"

#include "DataSet.h"
#include "Ucldb_ado.h"
#include "Ucstavrel.h"

TInstitutionWorkers::TInstitutionWorkers(TCstavrel *db) : m_db(db) {}

TInstitutionWorkers::~TInstitutionWorkers() = default;

QString TInstitutionWorkers::Sql(const QString &institutionKey)
{
    // An empty or malformed key leaves the text incomplete, and the database refuses it. A
    // place of work names its worker through the academic-year record.
    const TSqlValue key = TdmbADO::SqlInteger(institutionKey);
    return QStringLiteral("select distinct vtchs.id, vtchs.snm,vtchs.nm,vtchs.fnm ") +
           QStringLiteral("FROM vtchs, tacyear, workspaces ") +
           QStringLiteral("WHERE vtchs.id = tacyear.idteacher AND tacyear.id = workspaces.idtacyear ") +
           QStringLiteral("AND workspaces.scoollid = ") +
           (key.IsRefused() ? QString() : key.Sql()) + QStringLiteral(" order by 2,3,4;");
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
