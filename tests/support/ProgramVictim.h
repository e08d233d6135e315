#pragma once
// One of the others while logins attack: a login of the programs that reads the workers list as
// the list frame reads it and writes a person's row, through the data source with the programs'
// own session (their 15-s lock time-out), each timed. Header only: it needs the workers' list
// frame, which only the targets that include it link (the hostile mix's test, bench_guard).

#include "DataSet.h"
#include "DbConnection.h"
#include "IniFile.h"
#include "SqlCommand.h"
#include "Ucfrvvtch.h"
#include "Ucstavrel.h"
#include "Ucvworkers.h"
#include "Uenvstavrel.h"
#include "Ufrvtbl.h"
#include "Ufrvvtch.h"

#include <QCoreApplication>
#include <chrono>

namespace victim {

// The statement the workers list frame sends for the login, as the program shows the list (on
// the main thread, with the list installed: InstallWorkerList); "" when the login cannot connect.
// The list's settings go into the program folder of the run.
inline QString workerListStatement(const QString &host, const QString &port, const QString &database,
                                   const QString &login, const QString &password, bool scramblePassword)
{
    TEnvstavrel environment(scramblePassword);
    IniFile settings(environment.SettingsFile());
    settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, host);
    settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, port);
    settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey, database);
    TCstavrel db(QString(), QString(), QString(), &environment);
    db.Connection()->setLoginTimeout(30);
    if (!db.Connect(login, password, false))
        return {};
    Tvworkers_ table(&db);
    table.PrepareView(1);
    table.ShowList();
    auto *list = dynamic_cast<TCfrvvtch *>(table.ListController());
    if (!list || !list->Frame() || !list->Frame()->frvtbl)
        return {};
    list->Refresh();
    QCoreApplication::processEvents();
    return list->Frame()->frvtbl->BuildSelect(QString());
}

// The write: a person's row changed and the change rolled back, in one request as the programs
// send their scripts. The row is locked and its new version written, then dropped.
inline QString writeStatement(int person)
{
    return QStringLiteral(" begin; update teachers set phone = phone where id = %1; rollback;").arg(person);
}

struct Outcome {
    bool ok = false;
    double seconds = 0;
    DbError error;
};

// The login's connection (made on the thread that uses it), its list and its person.
class Victim {
public:
    Victim(const QString &connectionString, const QString &listStatement)
        : connectionString_(connectionString), list_(listStatement)
    {
    }

    // Connects and reads the list once (its rows are then the rows every read must give); false
    // and why when it cannot.
    bool open(QString *why)
    {
        if (!c_.open(connectionString_)) {
            *why = c_.lastError().text;
            return false;
        }
        DataSet list;
        list.setLargeResult(true);
        if (!list.open(c_, list_) || list.isEmpty()) {
            *why = QStringLiteral("the list read no rows: %1").arg(list.lastError().text);
            return false;
        }
        rows_ = list.rowCount();
        return true;
    }

    // The first person the login may change, other than `taken`; false when there is none.
    bool choosePerson(int taken)
    {
        DataSet seen;
        if (!seen.open(c_, QStringLiteral("select id from teachers where id <> %1 order by id limit 200").arg(taken)))
            return false;
        for (int row = 0; row < seen.rowCount(); ++row) {
            const int id = seen.text(row, 0).toInt();
            SqlCommand cmd(&c_);
            if (cmd.execute(writeStatement(id)) && cmd.rowsAffected() == 1) {
                person_ = id;
                return true;
            }
        }
        return false;
    }
    void setPerson(int person) { person_ = person; }

    Outcome read()
    {
        return timed([this](Outcome &o) {
            DataSet list;
            list.setLargeResult(true);
            o.ok = list.open(c_, list_) && list.rowCount() == rows_;
            o.error = list.lastError();
            if (list.isOpen() && !o.ok)
                o.error.text = QStringLiteral("read %1 rows, not %2").arg(list.rowCount()).arg(rows_);
        });
    }

    Outcome write()
    {
        return timed([this](Outcome &o) {
            SqlCommand cmd(&c_);
            o.ok = cmd.execute(writeStatement(person_)) && cmd.rowsAffected() == 1;
            o.error = cmd.lastError();
            // A statement of the script that failed leaves its transaction open.
            if (!o.ok && !c_.isLost())
                SqlCommand(&c_).execute(QStringLiteral(" rollback;"));
        });
    }

    // A select of the programs' or the administrator's: its rows read whole.
    Outcome select(const QString &sql)
    {
        return timed([&](Outcome &o) {
            DataSet ds;
            o.ok = ds.open(c_, sql);
            o.error = ds.lastError();
        });
    }

    int rows() const { return rows_; }
    int person() const { return person_; }

private:
    template <class Run>
    Outcome timed(Run run)
    {
        Outcome o;
        const auto start = std::chrono::steady_clock::now();
        run(o);
        o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // As the programs do: a connection lost is told, then opened again.
        if (c_.isLost())
            c_.reopen();
        return o;
    }

    QString connectionString_;
    QString list_;
    DbConnection c_;
    int rows_ = 0;
    int person_ = 0;
};

} // namespace victim
