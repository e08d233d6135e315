// The worker tables in the plug-ins the programs load: the list window (tirvan.so) shows the
// worker list frame under the table's title, and a row edited through the record-editor host
// (holmed.so) opens the worker card through its entry, here a recording stand-in, on that row.

#include "HostFixture.h"
#include "Uacademicyear.h"
#include "Ucfrvvtch.h"
#include "Ucvteachers.h"
#include "Ucvworkers.h"
#include "Ucworkercard.h"
#include "Ufrvtbl.h"
#include "Ufrvvtch.h"
#include "WorkersFixture.h"

#include <QApplication>
#include <QLineEdit>

namespace {

using hostactions::TopLevel;

// What the card was asked to open: the list, its key column, the key of the list's current row,
// the mode, modal and new flags.
struct CardRequest {
    DataSet *list;
    QString request;
};
QList<CardRequest> cardRequests;

TMadeWorkerCard RecordCard(TCstavrel *, Tedttch *existing, const TWorkerCardRequest &r)
{
    cardRequests.append({r.list, QStringLiteral("%1=%2 %3 %4 %5")
                                     .arg(r.keyColumn, r.list ? r.list->fieldText(r.keyColumn) : QString())
                                     .arg(r.mode)
                                     .arg(int(r.modal))
                                     .arg(int(r.add))});
    static int model = 0;
    return {existing ? existing : reinterpret_cast<Tedttch *>(&model), [](Tedttch *) {}};
}

class WorkerHosts : public HostFixture {
protected:
    static void SetUpTestSuite()
    {
        StoreFixture::SetUpTestSuite();
        testdb::exec(dbName, WorkersDirectoryRows(QStringLiteral("nobody_a"), QStringLiteral("nobody_b"))
                                 + QString::fromUtf8(kWorkersAtTwoSchools));
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(HostFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(PutLibraries({kListPluginFile, kEditorPluginFile}));
        InstallWorkerList();
        SetWorkerCardHook(&RecordCard);
        cardRequests.clear();
    }
    void TearDown() override
    {
        CloseHosts();
        SetWorkerListHook(nullptr);
        SetWorkerCardHook(nullptr);
        StoreFixture::TearDown();
    }

    // The list window of a worker table, as the main window opens it.
    Tfrvvtch *openList(Tdbtable &table)
    {
        table.OpenListForm(1, 1, false);
        QWidget *window = TopLevel(QStringLiteral("frmlist"));
        EXPECT_TRUE(window) << S(boxes.errors().join('|'));
        return window ? window->findChild<Tfrvvtch *>() : nullptr;
    }
};

TEST_F(WorkerHosts, TheWorkersOpenInTheListWindowAndARowOpensTheCard)
{
    const struct {
        const char *what;
        std::function<std::unique_ptr<TStandardTable>(TCstavrel *)> make;
        qint16 mode;
        const char *key; // the list's locate key
        const char *row;
        const char *opened;
    } cases[] = {
        {"the latest year of each worker", [](TCstavrel *d) { return std::make_unique<Tvworkers_>(d); }, 1, "idws", "211",
         "idt=2 1 0 0"},
        {"the persons", [](TCstavrel *d) { return std::make_unique<Tvteachers>(d); }, 0, "id", "3", "id=3 1 0 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cardRequests.clear();
        boxes.clear();
        const std::unique_ptr<TStandardTable> table = c.make(db.get());
        table->PrepareView(c.mode);
        Tfrvvtch *frame = openList(*table);
        ASSERT_TRUE(frame);
        QWidget *window = frame->window();
        EXPECT_EQ(window, table->ListHost());
        EXPECT_EQ(window->windowTitle(), U("Список работников"));
        EXPECT_TRUE(frame->Panel6->isVisible());
        EXPECT_EQ(frame->edtfwrya->text(), CurrentAcademicYear());
        ASSERT_TRUE(frame->frvtbl);
        Tfrvtbl &rows = *frame->frvtbl;
        EXPECT_EQ(rows.qtbl->rowCount(), c.mode == 1 ? 3 : 4);

        // A row edited through the record editor: the card opens on it, and the host shows nothing.
        ASSERT_TRUE(rows.qtbl->locate(U(c.key), U(c.row)));
        table->OpenEditorForm(rows.qtbl, rows.EditKey(), false, false, rows.AReload);
        ASSERT_EQ(cardRequests.size(), 1) << S(boxes.errors().join('|'));
        EXPECT_EQ(cardRequests[0].list, rows.qtbl);
        EXPECT_EQ(S(cardRequests[0].request), c.opened);
        EXPECT_TRUE(table->ShowsOwnEditor());
        EXPECT_EQ(TopLevel(QStringLiteral("frmeditor")), nullptr);
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join('|'));

        // Opened again: the same window and frame, the list read again.
        window->close();
        EXPECT_EQ(openList(*table), frame);
        db->UnloadPlugins();
    }
}

} // namespace
