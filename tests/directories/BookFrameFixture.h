#pragma once
// The textbook frame on a small directory of its own: three subjects, four authors, two
// textbooks with their links, and a list of the textbooks that the frame edits and reloads.

#include "DataSet.h"
#include "DirectoryFixture.h"
#include "Ucauthors.h"
#include "Ucbooks.h"
#include "Ucfrvbks.h"
#include "Ufrvbks.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

class BookFrameTest : public DirectoryTest {
protected:
    std::unique_ptr<Tbooks> books;
    DataSet list;
    QAction reload;
    int reloads = 0;
    TCfrvbks *controller = nullptr;
    Tfrvbks *frame = nullptr;

    void SetUp() override
    {
        DirectoryTest::SetUp();
        testdb::exec(dbName, QStringLiteral(
            "delete from confbooksauthors; delete from books; delete from authors; delete from predmets;"
            "insert into predmets (id, predmet) values (1, 'Физика'), (2, 'Алгебра'), (3, 'Биология');"
            "insert into authors (id, author) values (1, 'Морозов И.А.'), (2, 'Никитина Г.В.'), (3, 'Орлов П.С.'),"
            " (4, 'Пахомова Е.Д.');"
            "insert into books (id, namebook, predmetid, authorsbk, izdvo, clss, inclss, blocked) values"
            " (10, 'Алгебра 7-9', 2, 'Морозов И.А., Никитина Г.В.', 'Знание, 2021', '7-9', '7, 8, 9', false),"
            " (11, 'Физика', 1, 'Орлов П.С.', 'Светоч', '10 - 11', '10, 11', true);"
            "insert into confbooksauthors (id, authorid, bookid) values (100, 1, 10), (101, 2, 10), (102, 3, 11);"
            "select setval('books_id_seq', 1000), setval('authors_id_seq', 1000),"
            " setval('confbooksauthors_id_seq', 1000);"));
        QObject::connect(&reload, &QAction::triggered, [this] {
            ++reloads;
            Reload();
        });
        Reload();
        InstallBookEditor();
    }
    void TearDown() override
    {
        books.reset();
        SetTableEditorHook(Tbooks::Description().table, nullptr);
        DirectoryTest::TearDown();
    }

    // The textbook table in a list mode, with its frame for the list.
    void Open(qint16 mode, bool insert = false)
    {
        books = std::make_unique<Tbooks>(db.get());
        books->PrepareView(mode);
        books->ShowEditor(&list, QStringLiteral("id"), insert, &reload);
        controller = dynamic_cast<TCfrvbks *>(books->EditController());
        ASSERT_NE(controller, nullptr) << boxes.errors().join(u'|').toStdString();
        frame = controller->Frame();
        ASSERT_NE(frame, nullptr);
    }
    // As the list frame reloads: the row that was current stays current.
    void Reload()
    {
        const QString current = list.isOpen() ? list.fieldText(QStringLiteral("id")) : QString();
        ASSERT_TRUE(db->OpenQuery(&list, QStringLiteral("select id, namebook from books order by id"), QStringLiteral("list")));
        if (!current.isEmpty())
            list.locate(QStringLiteral("id"), current);
    }
    void Load(const QString &id)
    {
        ASSERT_TRUE(list.locate(QStringLiteral("id"), id));
        controller->LoadRecord();
    }
    // Picks the authors as the picker leaves them: in the authors table's cache, their names
    // joined in the authors box.
    void Pick(const QStringList &ids)
    {
        frame->Authors()->Cache()->Clear();
        QStringList names;
        for (const QString &id : ids)
            names << frame->Authors()->Cache()->GetValue(frame->Authors()->CachedIndexOf(id));
        frame->edtau->setText(names.join(QStringLiteral(", ")));
    }
    void Type(const QString &title, const QString &subject, const QString &publisher, const QString &clss)
    {
        frame->edtnmbk->setText(title);
        frame->cmbxprdm->setCurrentIndex(frame->cmbxprdm->findText(subject));
        frame->edtizd->setText(publisher);
        frame->edtclsbk->setText(clss);
    }

    // The author ids of a textbook's links, and the link ids, in link order.
    QStringList AuthorsOf(const QString &book)
    {
        return column(QStringLiteral("select authorid from confbooksauthors where bookid=%1 order by id").arg(book));
    }
    QStringList LinkIdsOf(const QString &book)
    {
        return column(QStringLiteral("select id from confbooksauthors where bookid=%1 order by id").arg(book));
    }
    QString Book(const QString &id)
    {
        return scalar(QStringLiteral("select namebook || '|' || predmetid || '|' || authorsbk || '|' || izdvo || '|' || clss"
                                     " || '|' || inclss || '|' || blocked from books where id=%1").arg(id));
    }
};
