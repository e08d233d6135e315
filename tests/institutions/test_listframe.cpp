// The institutions list frame offscreen against the local cluster: made once through the
// list hook, its letters to the selected and to every institution, and its sites, captured
// by fakes.

#include "InstitutionsFixture.h"
#include "Ucei.h"
#include "Ucfrvedinst.h"
#include "Udatasetmodel.h"
#include "Ufrvedinst.h"
#include "Ufrvtbl.h"
#include "Utvsql.h"

#include <QToolButton>

#include <algorithm>

namespace {

class InstitutionsList : public institutions::InstitutionsTest {
protected:
    QStringList sent, opened;
    QList<qsizetype> mailings; // letters per mailing: the user hears of each mailing once
    bool confirm = true;
    int composed = 0; // letters the user was asked to write

    void capture(Tfrvedinst &f)
    {
        f.composeLetter = [this](TInstitutionLetter &letter) {
            ++composed;
            letter = {U("Тема"), U("me@x.ru"), QString(), U("Текст")};
            return confirm;
        };
        f.sendLetter = [this](const QString &to, const TInstitutionLetter &letter) {
            EXPECT_EQ(letter.subject, U("Тема"));
            sent << to;
        };
        f.sendMailing = [this](const QStringList &to, const TInstitutionLetter &letter) {
            EXPECT_EQ(letter.subject, U("Тема"));
            mailings << to.size();
            sent << to;
        };
        f.openSites = [this](const QString &sites) { opened << sites; };
    }

    static QStringList sorted(QStringList list)
    {
        std::sort(list.begin(), list.end());
        return list;
    }
};

TEST_F(InstitutionsList, TheListIsMadeOnceAndWritesAndOpensWhatIsChosen)
{
    InstallInstitutionList();
    testdb::exec(dbName, U("update edinstitutes set email='no-address' where id=9201"));
    Tei t(db.get());
    t.PrepareView(0);
    t.ShowList();
    auto *c = dynamic_cast<TCfrvedinst *>(t.ListController());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetCaption(), U("ОУ Республики Vorodor в базе данных"));
    EXPECT_EQ(c->GetFrameName(), U("frame_vedinst"));
    EXPECT_EQ(c->GetFrame(), c->Frame());
    EXPECT_EQ(t.GetView()->GetName(), U("fvedinst_edinstitutes"));
    c->SetCaption(U("другой"));
    t.ShowList();
    EXPECT_EQ(t.ListController(), c);
    EXPECT_EQ(c->GetCaption(), U("ОУ Республики Vorodor в базе данных"));

    Tfrvedinst &f = *c->Frame();
    capture(f);
    c->Refresh();
    DataSet *data = f.frtei->qtbl;
    ASSERT_EQ(data->rowCount(), 5);
    const auto rowOf = [&](const char *id) {
        for (int r = 0; r < data->rowCount(); ++r)
            if (data->text(r, data->fieldIndex(U("id"))) == U(id))
                return r;
        return -1;
    };
    const auto select = [&](QList<int> rows) {
        std::sort(rows.begin(), rows.end());
        f.frtei->grid->SelectRows(rows);
        return rows;
    };

    // To everyone: one letter each, to its own addresses; none without an address.
    confirm = false;
    f.ToolButton17->click();
    EXPECT_EQ(sent, QStringList());
    confirm = true;
    f.ToolButton17->click();
    EXPECT_EQ(sorted(sent), (QStringList{U("a1@x.ru"), U("a2@x.ru"), U("b1@x.ru")}));
    EXPECT_EQ(mailings, QList<qsizetype>{3});

    // To the selected: one letter, their addresses in the grid's order, an empty one as ";".
    sent.clear();
    const QList<int> chosen = select({rowOf("9101"), rowOf("9001"), rowOf("9003")});
    QString to;
    for (int r : chosen)
        to += data->text(r, data->fieldIndex(U("email"))) + U(";");
    f.ToolButton14->click();
    EXPECT_EQ(sent, QStringList{to});
    EXPECT_EQ(to.count(u';'), 3);

    // None selected: the current row.
    sent.clear();
    select({});
    data->setCurrentRow(rowOf("9002"));
    f.ToolButton14->click();
    EXPECT_EQ(sent, QStringList{U("a2@x.ru;")});

    // Only rows without an address (selected, or the current one): the user is told before
    // writing anything, and nothing is sent.
    for (const char *id : {"9003", "9201"}) {
        SCOPED_TRACE(id);
        sent.clear();
        boxes.clear();
        const int before = composed;
        if (U(id) == U("9003")) {
            select({rowOf(id)});
        } else {
            testdb::exec(dbName, U("update edinstitutes set email=' ; ' where id=9201"));
            c->Refresh();
            select({});
            data->setCurrentRow(rowOf(id));
        }
        f.ToolButton14->click();
        EXPECT_EQ(sent, QStringList());
        EXPECT_EQ(composed, before);
        EXPECT_EQ(boxes.infos(), QStringList{U("У выбранных учреждений нет адресов электронной почты.")});
    }

    // Sites: nothing without a selection; the selected ones; then every row's, empty too.
    select({});
    f.ToolButton15->click();
    EXPECT_EQ(opened, QStringList());
    select({rowOf("9101"), rowOf("9001")});
    f.ToolButton15->click();
    EXPECT_EQ(sorted(opened), (QStringList{U("a1.ru"), U("b1.ru")}));
    opened.clear();
    f.ToolButton2->click();
    EXPECT_EQ(sorted(opened), (QStringList{QString(), QString(), QString(), U("a1.ru"), U("b1.ru")}));
    testdb::exec(dbName, U("update edinstitutes set email='' where id=9201"));
}

TEST_F(InstitutionsList, WithoutTheHookThereIsNoList)
{
    SetInstitutionListHook(nullptr);
    Tei t(db.get());
    t.PrepareView(0);
    t.ShowList();
    EXPECT_EQ(t.ListController(), nullptr);
    EXPECT_EQ(boxes.errors(), QStringList{U("Ошиюка выделения памяти!")});
}

// The frame's list reads the table's list definition while it lives and when it goes: a
// frame left in a window after its table went would read freed memory.
TEST_F(InstitutionsList, TheFrameGoesWithItsTableWhileItsWindowStays)
{
    InstallInstitutionList();
    QWidget window;
    QPointer<Tfrvedinst> frame;
    {
        Tei t(db.get());
        t.PrepareView(0);
        t.ShowList();
        auto *c = dynamic_cast<TCfrvedinst *>(t.ListController());
        ASSERT_NE(c, nullptr);
        frame = c->Frame();
        frame->setParent(&window);
        c->Refresh();
    }
    EXPECT_TRUE(frame.isNull());
    EXPECT_TRUE(window.findChildren<Tfrvtbl *>().isEmpty());
}

} // namespace
