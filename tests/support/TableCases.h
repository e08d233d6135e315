#pragma once
// A table of cases over table classes of the standard form: each case makes its own table
// object, prepares it, runs one operation and names the code, statement, value and boxes it
// expects. Header only: it needs core, which the support library does not link.

#include "DialogsRecorder.h"
#include "TestText.h"
#include "Ucldb_ado.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace tablecases {

using Make = std::function<std::unique_ptr<TStandardTable>(TCstavrel *)>;

template <class T>
std::unique_ptr<TStandardTable> Made(TCstavrel *db)
{
    return std::make_unique<T>(db);
}

struct Case {
    const char *what;
    Make make;
    std::function<void(TStandardTable &)> prepare;
    std::function<TRCmd(TStandardTable &)> run;
    int code;
    QString sql;        // "{id}" stands for the result's value
    QString value;      // "{id}": a new id
    QStringList errors; // the boxes shown, in order
};

using Values = QList<std::pair<int, const char *>>;

inline std::function<void(TStandardTable &)> Set(const Values &values)
{
    return [values](TStandardTable &t) {
        for (const auto &[column, value] : values)
            t.SetEdited(column, U(value));
    };
}

// Reads the row with its edited values, then sets some of them.
inline std::function<void(TStandardTable &)> ReadThenSet(const char *id, const Values &values)
{
    return [id, values](TStandardTable &t) {
        t.ReadRecord(U(id), true);
        Set(values)(t);
    };
}

inline const auto kNone = [](TStandardTable &) {};

inline std::function<TRCmd(TStandardTable &)> Read(const char *id)
{
    return [id](TStandardTable &t) { return t.ReadRecord(U(id), true); };
}
inline std::function<TRCmd(TStandardTable &)> Identify(const char *exclude = "")
{
    return [exclude](TStandardTable &t) { return t.IdentifyRecord(U(exclude)); };
}
inline const auto kInsert = [](TStandardTable &t) { return t.InsertRecord(false); };
inline const auto kUpdate = [](TStandardTable &t) { return t.UpdateRecord(false); };

// Each case on a table object of its own, the boxes recorded by `boxes`.
inline void runCases(TCstavrel *db, dialogs::Recorder &boxes, const QList<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<TStandardTable> t = c.make(db);
        c.prepare(*t);
        boxes.clear();
        const TRCmd r = c.run(*t);
        EXPECT_EQ(r.code, c.code);
        QString sql = c.sql;
        sql.replace(QStringLiteral("{id}"), r.value);
        EXPECT_EQ(S(r.sql), S(sql));
        if (c.value == u"{id}") {
            EXPECT_FALSE(r.value.isEmpty());
        } else {
            EXPECT_EQ(S(r.value), S(c.value));
        }
        EXPECT_EQ(S(boxes.errors()), S(c.errors));
    }
}

} // namespace tablecases
