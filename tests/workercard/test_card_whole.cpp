// A worker of the demo region edited through the card's pages as a user does it (the worker
// page, the specialities, the places of work with their pickers, the workload and its
// textbooks), saved, and read again: every edit is there, in the database and on the pages.

#include "CardPagesFixture.h"

#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace cardpages;

namespace {

class WholeCard : public CardPagesTest {
protected:
    // The demo region as the set-up makes it, with a few generated workers.
    static void SetUpTestSuite()
    {
        DatabaseTest::SetUpTestSuite();
        QString sql;
        for (const char *file : {"/db/demo.sql", "/db/workers.sql"}) {
            QFile f(qEnvironmentVariable("STAVREL_SOURCE_DIR") + QString::fromUtf8(file));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file;
            sql += QString::fromUtf8(f.readAll());
        }
        testdb::exec(dbName, sql + u"; select pg_temp.stavrel_make_workers(12, 0);"_s);
    }

    // Chooses an item of a combo box as the user does.
    static void Pick(QComboBox *box, const QString &text)
    {
        box->setCurrentIndex(box->findText(text));
        ASSERT_GE(box->currentIndex(), 0) << S(text);
        emit box->activated(box->currentIndex());
    }
    static void Retype(QLineEdit *edit, const QString &text)
    {
        edit->selectAll();
        edit->del();
        TypeKeys(edit, text);
    }
};

TEST_F(WholeCard, EveryEditThroughThePagesIsSavedAndReadAgain)
{
    // A teacher: his places of work carry workload.
    const QString worker = scalar(u"select min(y.idteacher) from tacyear y join workspaces w on w.idtacyear=y.id"
                                  " where w.dolzhnostid=1"_s);
    // What the edits choose: another speciality, another working school, a position and a
    // category, a textbook of class 7 in use with its subject.
    const QString speciality = scalar(u"select min(id) from specialities where id not in"
                                      " (select specialnostid from teacherspecialnosts where teacherid="_s + worker + u')');
    const QString school = scalar(u"select min(e.id) from edinstitutes e join typesedinsts t on t.id=e.typeid"
                                  " where statusei='Работает' and t.groupname='Класс' and e.id not in (select scoollid"
                                  " from workspaces w join tacyear y on y.id=w.idtacyear where y.idteacher="_s + worker
                                  + u')');
    const QString schoolName = scalar(u"select nameedinst from edinstitutes where id="_s + school);
    const QString position = scalar(u"select dolzhnost from dolzhnosts where not blocked and id > 0 order by id limit 1"_s);
    const QString category = scalar(u"select qualcategory from qualcategories where id > 0 order by id limit 1"_s);
    const QString book = scalar(u"select min(id) from books where not blocked and inclss like '%7%'"_s);
    const QString subject = scalar(u"select predmetid from books where id="_s + book);
    const QString subjectName = scalar(u"select predmet from predmets where id="_s + subject);
    const QString years = scalar(u"select count(*) from tacyear where idteacher="_s + worker);
    const QString lastYear = scalar(u"select acyear from tacyear where idteacher="_s + worker + u" order by acyb desc limit 1"_s);
    ASSERT_FALSE(speciality.isEmpty() || school.isEmpty() || book.isEmpty());

    Open(worker);
    auto window = Window();
    ASSERT_EQ(QString::number(window->tvxmlws->topLevelItemCount()), years);

    // The worker page.
    Typed(window->edtphone, u"8 (83451) 2-17-40"_s);
    window->mmaddinf->setPlainText(u"Переведён из другой школы"_s);
    window->mmaddinf->document()->setModified(true);
    emit window->mmaddinf->textChanged();
    ASSERT_TRUE(PickInList([&] { window->AAddSpec->trigger(); }, {speciality}));

    // The last year: the service years, then a new place of work at another school.
    const int last = window->tvxmlws->topLevelItemCount() - 1;
    Choose(*window, {last});
    Retype(window->edtexped, u"25"_s);
    window->AAddxmlwschild->trigger();
    ASSERT_TRUE(PickInList([&] { window->ASelidEiExecute(); }, {school}));
    Pick(window->cmbxdl, position);
    Pick(window->cmbxqc, category);
    Retype(window->edtexei, u"3"_s);
    Retype(window->edtexdl, u"2"_s);
    Typed(window->edtst, u"0,75"_s);

    // Its workload: subject, class, letter, hours and a textbook.
    window->AAddxmlwschild->trigger();
    ASSERT_TRUE(PickInList([&] { window->ASelprdmExecute(); }, {subject}));
    Retype(window->edtgroup, u"7"_s);
    Typed(window->edtaddgroup, u"б"_s);
    Typed(window->edthours, u"36"_s);
    ASSERT_TRUE(PickInList([&] { window->AAddbkExecute(); }, {book}));
    ASSERT_EQ(window->lbxbks->count(), 1);

    // A stored workload of the first year gets other hours; another one goes.
    window->AReloadTabWs->trigger();
    Choose(*window, {0, 0, 0, 0});
    const QString edited = A(window->EditedWorkload(), "id");
    Typed(window->edthours, u"20"_s);
    QTreeWidgetItem *firstPlace = EntryAt(window->tvxmlws, {0, 0, 0});
    ASSERT_GE(firstPlace->childCount(), 2) << "the demo worker has two workloads at his school";
    Choose(*window, {0, 0, 0, 1});
    const QString removed = A(window->EditedWorkload(), "id");
    window->ADelxmlws->trigger();
    EXPECT_TRUE(window->Model()->IsModified());

    ASSERT_TRUE(window->AUpdateExecute()) << S(boxes.errors().join(u'|'));
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join(u'|'));

    // In the database.
    EXPECT_EQ(S(scalar(u"select phone || '|' || primechanie from teachers where id="_s + worker)),
              "8 (83451) 2-17-40|Переведён из другой школы");
    EXPECT_EQ(count(u"teacherspecialnosts where teacherid="_s + worker + u" and specialnostid="_s + speciality), 1);
    EXPECT_EQ(S(scalar(u"select exped from tacyear where idteacher="_s + worker + u" and acyear='"_s + lastYear + u'\'')),
              "25");
    const QString place = scalar(u"select w.id from workspaces w join tacyear y on y.id=w.idtacyear where y.idteacher="_s
                                 + worker + u" and w.scoollid="_s + school);
    EXPECT_EQ(S(scalar(u"select concat_ws('|', d.dolzhnost, q.qualcategory, w.exedinst, w.exdolzhn, w.stavka) from"
                       " workspaces w join dolzhnosts d on d.id=w.dolzhnostid join qualcategories q on q.id=w.cvalcategid"
                       " where w.id="_s + place)),
              S(position + u'|' + category + u"|3.00|2.00|0.75"_s));
    EXPECT_EQ(S(scalar(u"select concat_ws('|', predmetid, namegroup, addinf, hours) from nagruzka where workspaceid="_s + place)),
              S(subject + u"|7|б|36.00"_s));
    EXPECT_EQ(S(scalar(u"select string_agg(c.bookid::text, ',') from confngrbks c join nagruzka n on n.id=c.ngrid"
                       " where n.workspaceid="_s + place)),
              S(book));
    EXPECT_EQ(S(scalar(u"select hours from nagruzka where id="_s + edited)), "20");
    EXPECT_EQ(count(u"nagruzka where id="_s + removed), 0);

    // And on the pages of a window opened anew.
    Close(window);
    auto again = Window();
    EXPECT_EQ(S(again->edtphone->text()), "8 (83451) 2-17-40");
    const QString specialityName = scalar(u"select speciality from specialities where id="_s + speciality);
    bool listed = false;
    for (int i = 0; i < again->lbxspec->count(); ++i)
        listed = listed || again->lbxspec->item(i)->text() == specialityName;
    EXPECT_TRUE(listed) << S(specialityName);
    const QString tree = TreeText(again->tvxmlws);
    EXPECT_TRUE(tree.contains(u"  "_s + schoolName + u"\n    "_s + position + u", ставка: 0,75\n      "_s + subjectName
                              + u", 7, ч/г: 36"_s))
        << S(tree);
    const QByteArray removedId = removed.toUtf8();
    EXPECT_FALSE(again->Model()->WorkerNode().find_node([&](pugi::xml_node n) {
        return qstrcmp(n.name(), "ng") == 0 && removedId == n.attribute("id").as_string();
    }));
    Choose(*again, {last});
    EXPECT_EQ(S(again->edtexped->text()), "25");
    EXPECT_FALSE(again->Model()->IsModified());
}

} // namespace
