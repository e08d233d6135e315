// The personnel window's filter bar on the demo region, as a login of one district works with
// it: stepping between institutions and workers, the institution filter of the workers page,
// "Очистить фильтр", the year arrows and the status filter, each step checked against what
// the database holds, the restriction by a list of a hundred rows or more included.

#include "MainWindowFixture.h"
#include "TestLogins.h"
#include "TestText.h"

#include "DataSet.h"
#include "Uacademicyear.h"
#include "Ufrvtbl.h"
#include "Umainlists.h"
#include "Utvsql.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>
#include <functional>

namespace {

using namespace mainlists;

// The district the login works with, as the demo login does.
const QString kDistrict = QStringLiteral("1");

class MainStepping : public MainWindow {
protected:
    static void SetUpTestSuite()
    {
        MainWindow::SetUpTestSuite();
        QString sql;
        for (const char *file : {"/db/demo.sql", "/db/workers.sql"}) {
            QFile f(qEnvironmentVariable("STAVREL_SOURCE_DIR") + QString::fromUtf8(file));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file;
            sql += QString::fromUtf8(f.readAll());
        }
        testdb::exec(dbName, sql + U("; select pg_temp.stavrel_make_workers(300, 0);"));
        testdb::exec(dbName, U("insert into loginrights (login, regionid) values ('%1', %2)").arg(login(), kDistrict));
    }

    void SetUp() override
    {
        MainWindow::SetUp();
        IniFile s(settingsPath);
        s.eraseSection(Tfmain::kPositions);
        // Workers of the current institution, courses of the current worker, attestations of
        // the listed workers.
        s.writeInteger(Tfmain::kPositions, U("fmain_cmbxfltwr_itemindex"), 1);
        s.writeInteger(Tfmain::kPositions, U("fmain_cmbxfltcrs_itemindex"), 1);
        s.writeInteger(Tfmain::kPositions, U("fmain_cmbxfltatt_itemindex"), 0);
        s.writeString(Tfmain::kPositions, U("fmain_edtfwrya_text"), U("2022-2023"));
    }
    void TearDown() override
    {
        IniFile(settingsPath).eraseSection(Tfmain::kPositions);
        MainWindow::TearDown();
    }

    static QString count(const QString &sql) { return testdb::value(db(), U("select count(*) from ") + sql); }

    // The places of work the workers list shows: at the district's institutions (of one
    // status, or one institution) within the academic years.
    static QString places(const char *status, const QString &institution, int y1, int y2)
    {
        QString sql = U("workspaces w join tacyear y on y.id=w.idtacyear join edinstitutes e on e.id=w.scoollid"
                        " where e.regionid=%1 and ((y.acyb>=%2 and y.acye<=%3) or y.acyear is null)")
                          .arg(kDistrict)
                          .arg(y1)
                          .arg(y2);
        if (status)
            sql += U(" and e.statusei='") + U(status) + u'\'';
        if (!institution.isEmpty())
            sql += U(" and e.id=") + institution;
        return sql;
    }

    // A column of every row of a list, in row order; the current row stays.
    static QStringList Column(Tfrvtbl *frame, const QString &name)
    {
        QStringList out;
        DataSet *data = frame->qtbl;
        for (int row = 0; row < data->rowCount(); ++row)
            out << data->text(row, data->fieldIndex(name));
        return out;
    }
    static QStringList Distinct(QStringList list)
    {
        QStringList out;
        for (const QString &v : list)
            if (!out.contains(v))
                out << v;
        return out;
    }
    static QStringList Sorted(QStringList list)
    {
        std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        return list;
    }
};

TEST_F(MainStepping, TheFilterBarStepsThroughARealListOfTheDemoRegion)
{
    // The year arrows start from the current academic year: the autumn of 2011 here.
    const TFixedToday today(QDate(2011, 10, 1));
    // How a step moves the current row of a list: one back or forward (none past either end),
    // or a reload that leaves it wherever the list frame puts it.
    enum Move { Prior = -1, Stay = 0, Next = 1, Reloaded = 2 };
    struct Step {
        const char *what;
        std::function<void(Tfmain &)> act;
        const char *status; // the institutions' status filter; nullptr: every status
        Move institution;   // the institutions list's current row
        bool byList;        // workers of the listed institutions, else of the current one
        const char *years;  // the years text
        int y1, y2;         // the years the workers list was read for
        Move worker;        // the workers list's current row
        bool records;       // the courses and attestations lists were read again
        bool subquery;      // the workers list holds 100 rows or more
    };
    const auto trigger = [](QAction *Tfmain::*action) { return [action](Tfmain &f) { (f.*action)->trigger(); }; };
    const auto choose = [](QComboBox *Tfmain::*combo, const QString &text) {
        return [combo, text](Tfmain &f) {
            QComboBox *box = f.*combo;
            const int i = box->findText(text);
            ASSERT_GE(i, 0) << S(text);
            box->setCurrentIndex(i);
            emit box->activated(i);
        };
    };
    const auto none = [](Tfmain &) {};
    const Step steps[] = {
        {"the start", none, nullptr, Stay, false, "2022-2023", 2022, 2023, Reloaded, true, false},
        {"next institution", trigger(&Tfmain::ANextOU), nullptr, Next, false, "2022-2023", 2022, 2023, Reloaded, true, false},
        {"next institution again", trigger(&Tfmain::ANextOU), nullptr, Next, false, "2022-2023", 2022, 2023, Reloaded, true,
         false},
        {"previous institution", trigger(&Tfmain::APrevoisOU), nullptr, Prior, false, "2022-2023", 2022, 2023, Reloaded,
         true, false},
        {"back to the first", trigger(&Tfmain::APrevoisOU), nullptr, Prior, false, "2022-2023", 2022, 2023, Reloaded, true,
         false},
        {"previous at the first stays", trigger(&Tfmain::APrevoisOU), nullptr, Prior, false, "2022-2023", 2022, 2023,
         Reloaded, true, false},
        {"workers of the listed institutions", choose(&Tfmain::cmbxfltwr, U("Из списка ОУ")), nullptr, Stay, true,
         "2022-2023", 2022, 2023, Reloaded, false, false},
        {"next worker", trigger(&Tfmain::ANextWr), nullptr, Stay, true, "2022-2023", 2022, 2023, Next, true, false},
        {"next worker again", trigger(&Tfmain::ANextWr), nullptr, Stay, true, "2022-2023", 2022, 2023, Next, true, false},
        {"previous worker", trigger(&Tfmain::APriorWr), nullptr, Stay, true, "2022-2023", 2022, 2023, Prior, true, false},
        {"the years filter cleared", trigger(&Tfmain::AClearFlwkr), nullptr, Stay, true, "", 0, 10000, Reloaded, false,
         true},
        {"records of a list of a hundred rows", trigger(&Tfmain::ANextWr), nullptr, Stay, true, "", 0, 10000, Next, true,
         true},
        {"a year up from no years", [](Tfmain &f) { f.udfwryear->stepUp(); }, nullptr, Stay, true, "2011-2012", 0, 10000,
         Stay, false, true},
        {"a year down", [](Tfmain &f) { f.udfwryear->stepDown(); }, nullptr, Stay, true, "2010-2011", 0, 10000, Stay,
         false, true},
        {"a year up again", [](Tfmain &f) { f.udfwryear->stepUp(); }, nullptr, Stay, true, "2011-2012", 0, 10000, Stay,
         false, true},
        {"the years typed", [](Tfmain &f) { f.edtfwrya->setText(U("2021-2023")); }, nullptr, Stay, true, "2021-2023", 0,
         10000, Stay, false, true},
        {"the years applied", trigger(&Tfmain::AReloadWr), nullptr, Stay, true, "2021-2023", 2021, 2023, Reloaded, false,
         true},
        {"the stepping follows the whole list", trigger(&Tfmain::APriorWr), nullptr, Stay, true, "2021-2023", 2021, 2023,
         Prior, true, true},
        {"workers of the current institution", choose(&Tfmain::cmbxfltwr, U("Из текущего ОУ")), nullptr, Stay, false,
         "2021-2023", 2021, 2023, Reloaded, false, false},
        {"closed institutions only, everything read again",
         [choose](Tfmain &f) {
             choose(&Tfmain::cmbxfstei, U("Закрыто"))(f);
             f.AReload->trigger();
         },
         "Закрыто", Stay, false, "2021-2023", 2021, 2023, Reloaded, true, false},
    };

    prompt.login = login();
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors());
    ASSERT_EQ(form.frvuei->qtbl->currentRow(), 0);
    int institutionRow = 0, workerRow = form.frvwr->qtbl->currentRow();
    const auto moved = [](int row, Move move, int rows) {
        return move == Reloaded ? row : std::clamp(row + int(move), 0, std::max(rows - 1, 0));
    };
    const QString nameColumn = form.vsqluei->GetColumn(icuei_nameedinst, 0);
    for (const Step &c : steps) {
        SCOPED_TRACE(c.what);
        c.act(form);

        // The institutions of the district (of the status), the current one as stepped to.
        const QStringList institutions = Column(form.frvuei, kKey);
        QString statusCondition;
        if (c.status)
            statusCondition = U(" and statusei='") + U(c.status) + u'\'';
        ASSERT_EQ(Sorted(institutions), testdb::rows(db(), U("select id from edinstitutes where regionid=") + kDistrict
                                                               + statusCondition + U(" order by id")));
        institutionRow = moved(institutionRow, c.institution, int(institutions.size()));
        ASSERT_EQ(form.frvuei->qtbl->currentRow(), institutionRow);
        const QString institution = institutions[institutionRow];

        // The workers page: its filter, its controls, its rows.
        EXPECT_EQ(form.edtfwrya->text(), U(c.years));
        EXPECT_EQ(form.vsqlwr->GetFilter(fltwr), c.byList ? U("vworkers.idei in (") + institutions.join(U(", ")) + u')'
                                                          : U("vworkers.idei=") + institution);
        EXPECT_EQ(form.ANextOU->isEnabled(), !c.byList);
        EXPECT_EQ(form.APrevoisOU->isEnabled(), !c.byList);
        if (!c.byList) {
            EXPECT_EQ(form.lounm->text(), form.frvuei->qtbl->fieldText(nameColumn));
        }
        const int workers = form.frvwr->RecordCount();
        EXPECT_EQ(QString::number(workers), count(places(c.status, c.byList ? QString() : institution, c.y1, c.y2)));
        EXPECT_EQ(workers >= kListThreshold, c.subquery) << workers;
        workerRow = c.worker == Reloaded ? form.frvwr->qtbl->currentRow() : moved(workerRow, c.worker, workers);
        EXPECT_EQ(form.frvwr->qtbl->currentRow(), workerRow);
        if (!c.records)
            continue;

        // The courses of the current worker.
        const QString worker = workers > 0 ? form.frvwr->qtbl->fieldText(kKey) : QString();
        EXPECT_EQ(form.vsqlcrs->GetFilter(fltcrs_wr),
                  worker.isEmpty() ? U("teachercurses.teacherid in ( -1 )") : U("teachercurses.teacherid=") + worker);
        EXPECT_EQ(QString::number(form.frvcrs->RecordCount()),
                  count(U("teachercurses where teacherid=") + (worker.isEmpty() ? U("-1") : worker)));

        // The attestations of the listed workers: their ids, or from a hundred rows on the
        // workers list's own select.
        const QString attestations = form.vsqlatt->GetFilter(fltatt_wr);
        if (workers == 0) {
            EXPECT_EQ(attestations, U("teacherattestations.teacherid in ( -1 )"));
        } else if (c.subquery) {
            EXPECT_TRUE(attestations.startsWith(U("teacherattestations.teacherid in ( select "))) << S(attestations);
        } else {
            EXPECT_EQ(attestations,
                      U("teacherattestations.teacherid in (") + Distinct(Column(form.frvwr, kKey)).join(U(", ")) + u')');
        }
        EXPECT_EQ(QString::number(form.frvatt->RecordCount()),
                  count(U("teacherattestations where teacherid in (select y.idteacher from ")
                        + places(c.status, c.byList ? QString() : institution, c.y1, c.y2) + u')'));
    }
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
}

} // namespace
