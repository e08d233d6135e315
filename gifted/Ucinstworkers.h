#pragma once
// The workers of one institution in the worker card: everyone who has a place of work there
// in any academic year, once each, by surname, name and patronymic. The query is the card's
// list of workers, so it lives until the next use has handed the card a new one, or until
// this object goes (the worker table object, whose card closes with it, goes first).

#include <QString>
#include <memory>

class DataSet;
class TCstavrel;
class Tdbtable;

class TInstitutionWorkers {
public:
    static inline const QString kCaption = QStringLiteral("Ошибка получения работников ОУ!");

    explicit TInstitutionWorkers(TCstavrel *db);
    ~TInstitutionWorkers();
    TInstitutionWorkers(const TInstitutionWorkers &) = delete;
    TInstitutionWorkers &operator=(const TInstitutionWorkers &) = delete;

    static QString Sql(const QString &institutionKey);

    // Lists the workers of the institution and opens the card of `teachers` on them (key
    // "id", as a new worker). False when no query could be made or the select failed (its
    // box has been shown); the card then keeps its earlier list.
    bool Show(Tdbtable *teachers, const QString &institutionKey);

    // The list the card was last opened on.
    DataSet *Query() const { return m_query.get(); }

private:
    TCstavrel *m_db;
    std::unique_ptr<DataSet> m_query;
};
