// The nine directory tables against the local cluster: each one's statements, codes, texts
// and list views from one table of cases, then what each does on its own.

#include "DirectoryFixture.h"
#include "Ucauthors.h"
#include "Ucawards.h"
#include "Ucbooks.h"
#include "Ucdolzhnosts.h"
#include "Uceducations.h"
#include "Ucpredmets.h"
#include "Ucqualcategories.h"
#include "Ucregions.h"
#include "Ucspacecurses.h"
#include "Ucspec.h"
#include "Utvsql.h"

#include <functional>

namespace {

const QString kDuplicate = U("При идентификации записи найдены две одинаковые!");
const QString kUpdateCaption = U("Не удалось изменить запись в таблице");

struct Directory {
    const char *cls;
    std::function<std::unique_ptr<TDirectoryTable>(TCstavrel *)> make;
    const char *table;
    const char *column;
    const char *columnCaption;
    const char *caption;
    const char *readCaption;
    const char *insertCaption;
    const char *emptyMessage;
    const char *editorCaption;
    const char *editorNoMemory;
    const char *source0; // nullptr: the directory has no view
    const char *source1; // nullptr: mode 1 keeps the definition
    // Districts only: the second column, read and written after the name.
    const char *second = nullptr;
};

template <class T>
std::unique_ptr<TDirectoryTable> Make(TCstavrel *db)
{
    return std::make_unique<T>(db);
}

const Directory kDirectories[] = {
    {"Tpredmets", Make<Tpredmets>, "predmets", "predmet", "Предмет", "Справочник предметов",
     "Не удалось прочитать запись из таблицы!", "Не удалось вставить данные!", "Пустое значение поля 'Предмет'!",
     "Редактирование таблицы предметов", "Ошиюка выделения памяти!",
     " select predmets.id as id, predmets.predmet as predmet from predmets",
     " select predmets.id as id, predmets.predmet as predmet from predmets, books where books.predmetid=predmets.id"
     " and books.blocked=FALSE"},
    {"Teducations", Make<Teducations>, "educations", "education", "Образование", "Справочник образований",
     "Не удалось прочитать запись из таблицы!", "Не удалось вставить данные в базу данных!",
     "Пустое значение образования!", "Редактирование таблицы наименований образования", "Ошиюка выделения памяти!",
     nullptr, nullptr},
    {"Tauthors", Make<Tauthors>, "authors", "author", "Авторы учебников", "Справочник авторов учебников",
     "Не удалось прочитать запись из таблицы авторов!", "Не удалось вставить данные в базу данных!",
     "Пустое значение автора!", "Редактирование таблицы авторов", "Ошиюка выделения памяти!",
     " select id as id, author as author from authors", nullptr},
    {"Tawards", Make<Tawards>, "awards", "award", "Наименование поощрения", "Справочник поощрений",
     "Не удалось прочитать запись из таблицы!", "Не удалось вставить данные в базу данных!",
     "Пустое значение поощрения!", "Редактирование таблицы поощеренй", "Ошиюка выделения памяти!",
     " select awards.id as id, awards.award as award from awards", nullptr},
    {"Tdolzhnosts", Make<Tdolzhnosts>, "dolzhnosts", "dolzhnost", "Должность", "Справочник должностей",
     "Не удалось прочитать запись из таблицы должностей!", "Не удалось вставить данные в базу данных!",
     "Пустое значение должности!", "Редактирование таблицы должностей", "Ошиюка выделения памяти!",
     " select dolzhnosts.id as id, dolzhnosts.dolzhnost as dolzhnost from dolzhnosts", nullptr},
    {"Tspacecurses", Make<Tspacecurses>, "spacecurses", "spacecurse", "Место прохождения курсов",
     "Справочник мест прохождения курсов", "Не удалось прочитать запись из таблицы!",
     "Не удалось вставить данные в базу данных!", "Пустое значение места прохождения!",
     "Редактирование таблицы мест прохождения курсов", "Ошиюка выделения памяти!",
     " select spacecurses.id as id, spacecurses.spacecurse as spacecurse from spacecurses",
     " select spacecurses.id as id, spacecurses.spacecurse as spacecurse from spacecurses where id!=1"},
    {"Tqualcategories", Make<Tqualcategories>, "qualcategories", "qualcategory", "Квалиф. категория",
     "Справочник квалификационных категорий", "Не удалось прочитать запись из таблицы!",
     "Не удалось вставить данные в базу данных!", "Пустое значение квалиф. категории!",
     "Редактирование таблицы квалификационных категорий", "Ошиюка выделения памяти!", nullptr, nullptr},
    {"Tspec", Make<Tspec>, "specialities", "speciality", "Специальность", "Справочник специальностей",
     "Не удалось прочитать запись из таблицы!", "Не удалось вставить данные в базу данных!",
     "Пустое значение специальности!", "Редактирование таблицы специальностей", "Ошибка выделения памяти!",
     " select specialities.id as id, specialities.speciality as speciality from specialities", nullptr},
    // The owner's login is not privileged: the home region's districts.
    {"Tregions", Make<Tregions>, "regions", "region", "Район", "Справочник районов",
     "Не удалось прочитать запись из таблицы районов!", "Не удалось вставить данные в базу данных!",
     "Пустое значение поля 'Район'!", "Редактирование таблицы районов", "Ошиюка выделения памяти!",
     " select id as id, region as region from regions where idregionrf= 13", nullptr, "idregionrf"},
};

class Directories : public DirectoryTest {
protected:
    // The table is out of reach while `run` runs: every statement on it fails.
    void withTableMissing(const QString &table, const std::function<void()> &run)
    {
        testdb::exec(dbName, QStringLiteral("alter table %1 rename to %1_away").arg(table));
        run();
        testdb::exec(dbName, QStringLiteral("alter table %1_away rename to %1").arg(table));
    }
};

TEST_F(Directories, NamesCaptionsAndEditorTexts)
{
    for (const Directory &d : kDirectories) {
        SCOPED_TRACE(d.cls);
        const auto t = d.make(db.get());
        EXPECT_EQ(t->TableInfo(0), U(d.table));
        EXPECT_EQ(t->TableInfo(3), U(d.table));
        EXPECT_EQ(t->TableInfo(1), U(d.caption));
        EXPECT_EQ(t->KeyInfo(0), U("id"));
        EXPECT_EQ(t->KeyInfo(1), U("id"));
        EXPECT_EQ(t->KeyInfo(3), U(d.table) + U(".id"));
        EXPECT_EQ(t->SequenceName(), U(d.table) + U("_id_seq"));
        EXPECT_EQ(t->ColumnInfo(0, 0), U(d.column));
        EXPECT_EQ(t->ColumnInfo(0, 1), U(d.columnCaption));
        EXPECT_EQ(t->ColumnInfo(0, 2), QString());
        EXPECT_EQ(t->ColumnInfo(0, 3), U(d.table) + u'.' + U(d.column));
        EXPECT_EQ(t->ColumnInfo(0, 7), U("error"));
        EXPECT_EQ(t->ColumnInfo(0, -1), U("error"));
        EXPECT_EQ(t->EditorCaption(), U(d.editorCaption));
        EXPECT_EQ(t->EditorNoMemory(), U(d.editorNoMemory));
        EXPECT_EQ(t->ViewMode(), -1);
        EXPECT_EQ(t->GetView(), nullptr);
        // No one-field editor installed: the directory's own message, nothing made.
        boxes.clear();
        t->ShowEditor(nullptr, U("id"), false, nullptr);
        t->ShowList();
        EXPECT_EQ(t->EditController(), nullptr);
        EXPECT_EQ(t->ListController(), nullptr);
        EXPECT_EQ(boxes.errors(), QStringList{U(d.editorNoMemory)});
    }
}

TEST_F(Directories, ReadInsertIdentifyAndUpdateStatements)
{
    for (const Directory &d : kDirectories) {
        SCOPED_TRACE(d.cls);
        const QString table = U(d.table);
        const QString col = U(d.column);
        const QString second = d.second ? U(", ") + U(d.second) : QString();
        const QString secondValue = d.second ? U(", '13'") : QString();
        const auto fill = [&](TDirectoryTable &t, const QString &name) {
            t.SetEdited(0, name);
            if (d.second)
                t.SetEdited(1, U("13"));
        };
        boxes.clear();
        auto t = d.make(db.get());

        // An empty id reads nothing, and leaves nothing of the record read before it: no id,
        // no values (as an id without a row).
        t->SetRecordId(U("77"));
        fill(*t, U("Прежнее"));
        TRCmd r = t->ReadRecord(QString(), true);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.sql, QString());
        EXPECT_EQ(t->Record().id, QString());
        EXPECT_EQ(t->KeyInfo(2), QString());
        EXPECT_EQ(t->Edited(0), QString());
        EXPECT_EQ(t->ColumnInfo(0, 2), QString());

        // Built without running: the sequence is spent all the same.
        fill(*t, U("Черновик"));
        const int rows = count(table);
        r = t->InsertRecord(false);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.sql, U(" insert into ") + table + U("(id, ") + col + second + U(") values (") + r.value
                             + U(", 'Черновик'") + secondValue + U(");"));
        EXPECT_EQ(lastValue(table + U("_id_seq")), r.value);
        EXPECT_EQ(count(table), rows);

        // Run: the name cleaned (apostrophe, blanks), the row read back.
        fill(*t, U("  О'Нил   и  сын "));
        r = t->InsertRecord(true);
        ASSERT_EQ(r.code, 0);
        const QString id = r.value;
        EXPECT_EQ(r.sql, U(" insert into ") + table + U("(id, ") + col + second + U(") values (") + id
                             + U(", 'О\"Нил и сын'") + secondValue + U(");"));
        EXPECT_EQ(count(table), rows + 1);
        EXPECT_EQ(t->ColumnInfo(0, 2), U("О\"Нил и сын"));
        EXPECT_EQ(t->KeyInfo(2), id);
        EXPECT_FALSE(t->IsChanged());

        // Read.
        auto other = d.make(db.get());
        r = other->ReadRecord(id, false);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.value, id);
        EXPECT_EQ(r.sql, U(" select id, ") + col + second + U(" from ") + table + U(" where id=") + id + u';');
        EXPECT_EQ(other->ColumnInfo(0, 2), U("О\"Нил и сын"));
        EXPECT_EQ(other->Edited(0), QString());
        EXPECT_TRUE(other->IsChanged());
        r = other->ReadRecord(U("999999"), true);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.value, QString());
        EXPECT_EQ(other->Record().id, QString());
        EXPECT_EQ(other->KeyInfo(2), QString());
        EXPECT_EQ(other->ColumnInfo(0, 2), QString());

        // Identify by the name alone; the record itself is no duplicate of itself.
        fill(*other, U("О'Нил и сын"));
        r = other->IdentifyRecord(QString());
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.value, id);
        EXPECT_EQ(r.sql, QString());
        EXPECT_EQ(other->IdentifyRecord(id).code, 2);
        fill(*other, U("Нет такого"));
        EXPECT_EQ(other->IdentifyRecord(QString()).code, 2);
        // Two more of the same name: a duplicate, with and without an exclusion.
        testdb::exec(dbName, QStringLiteral("insert into %1 (%2) values ('О\"Нил и сын'), ('О\"Нил и сын')").arg(table, col));
        fill(*other, U("О\"Нил и сын"));
        r = other->IdentifyRecord(QString());
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.sql, U(" select id from ") + table + U(" where ") + col + U("='О\"Нил и сын'"));
        r = other->IdentifyRecord(id);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.sql, U(" select id from ") + table + U(" where ") + col + U("='О\"Нил и сын' and id!=") + id + u';');
        EXPECT_EQ(boxes.errors(), (QStringList{kDuplicate, kDuplicate}));

        // Update: only a changed name is written.
        boxes.clear();
        r = t->UpdateRecord(true);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.sql, QString());
        EXPECT_EQ(r.value, id);
        t->SetEdited(0, U(" Новое   имя"));
        r = t->UpdateRecord(false);
        EXPECT_EQ(r.sql, U(" update ") + table + U(" set ") + col + U("='Новое имя' where id=") + id + u';');
        r = t->UpdateRecord(true);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(scalar(QStringLiteral("select %1 from %2 where id=%3").arg(col, table, id)), U("Новое имя"));
        EXPECT_EQ(t->ColumnInfo(0, 2), U("Новое имя"));

        // An empty name: the directory's own message, nothing written, no id spent.
        const QString spent = lastValue(table + U("_id_seq"));
        t->SetEdited(0, U("   "));
        r = t->UpdateRecord(true);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.sql, QString());
        EXPECT_EQ(r.value, id);
        auto fresh = d.make(db.get());
        fill(*fresh, QString());
        EXPECT_EQ(fresh->InsertRecord(true).code, 1);
        EXPECT_EQ(boxes.errors(), (QStringList{U(d.emptyMessage), U(d.emptyMessage)}));
        EXPECT_EQ(scalar(QStringLiteral("select %1 from %2 where id=%3").arg(col, table, id)), U("Новое имя"));
        EXPECT_EQ(lastValue(table + U("_id_seq")), spent);
        EXPECT_EQ(count(table), rows + 3);
    }
}

TEST_F(Directories, AFailedStatementShowsTheDirectorysCaption)
{
    for (const Directory &d : kDirectories) {
        SCOPED_TRACE(d.cls);
        const QString table = U(d.table);
        auto t = d.make(db.get());
        t->SetEdited(0, U("Имя"));
        if (d.second)
            t->SetEdited(1, U("13"));
        ASSERT_EQ(t->InsertRecord(true).code, 0);
        const QString id = t->Record().id;
        t->SetEdited(0, U("Другое имя"));
        boxes.clear();
        withTableMissing(table, [&] {
            EXPECT_EQ(t->ReadRecord(id, true).code, 1);
            EXPECT_EQ(t->IdentifyRecord(QString()).code, 1);
            EXPECT_EQ(t->InsertRecord(true).code, 1);
            t->SetRecordId(id);
            EXPECT_EQ(t->UpdateRecord(true).code, 1);
        });
        const QStringList errors = boxes.errors();
        ASSERT_EQ(errors.size(), 4);
        EXPECT_TRUE(errors[0].startsWith(U(d.readCaption) + u'\n')) << errors[0].toStdString();
        EXPECT_TRUE(errors[1].startsWith(U(d.readCaption) + u'\n')) << errors[1].toStdString();
        EXPECT_TRUE(errors[2].startsWith(U(d.insertCaption) + u'\n')) << errors[2].toStdString();
        EXPECT_TRUE(errors[3].startsWith(kUpdateCaption + u'\n')) << errors[3].toStdString();
        // A failed read keeps the record as it was.
        EXPECT_EQ(t->Record().id, id);
        EXPECT_EQ(t->Edited(0), U("Другое имя"));
    }
}

TEST_F(Directories, CachedIndexOfLabelsWithTheName)
{
    for (const Directory &d : kDirectories) {
        SCOPED_TRACE(d.cls);
        testdb::exec(dbName, QStringLiteral("insert into %1 (id, %2) values (5001, 'Кэш')").arg(U(d.table), U(d.column)));
        auto t = d.make(db.get());
        EXPECT_EQ(t->CachedIndexOf(U("5001")), 0);
        EXPECT_EQ(t->Cache()->GetKey(0), U("5001"));
        EXPECT_EQ(t->Cache()->GetValue(0), U("Кэш"));
        EXPECT_EQ(t->Cache()->GetExtra(0), QString());
        EXPECT_EQ(t->CachedIndexOf(U("5002")), 1);
        EXPECT_EQ(t->Cache()->GetValue(1), QString());
        // A hit reads nothing: the record stays the last one read (none).
        EXPECT_EQ(t->CachedIndexOf(U("5001")), 0);
        EXPECT_EQ(t->Record().id, QString());
    }
}

TEST_F(Directories, ListViewsByMode)
{
    for (const Directory &d : kDirectories) {
        SCOPED_TRACE(d.cls);
        auto t = d.make(db.get());
        t->PrepareView(0);
        EXPECT_EQ(t->ViewMode(), 0);
        TVSQL *v = t->GetView();
        if (!d.source0) {
            // Never a view, whatever the mode.
            EXPECT_EQ(v, nullptr);
            t->PrepareView(1);
            EXPECT_EQ(t->GetView(), nullptr);
            EXPECT_EQ(t->ViewMode(), 1);
            continue;
        }
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->GetName(), U("vsql_") + U(d.table));
        EXPECT_EQ(v->ColumnCount(), 2);
        EXPECT_EQ(v->ExtraCount(), 0);
        EXPECT_EQ(v->GetColumn(0, 0), U("id"));
        EXPECT_EQ(v->GetColumn(0, 1), U("id"));
        EXPECT_EQ(v->GetColumn(1, 0), U(d.column));
        EXPECT_EQ(v->GetColumn(1, 1), U(d.columnCaption));
        EXPECT_EQ(v->GetEditKey(), U("id"));
        EXPECT_EQ(v->GetLocateKey(), U("id"));
        EXPECT_EQ(v->GetSource(), U(d.source0));
        // The source runs as the list frame runs it.
        v->BuildSelectList();
        DataSet q;
        EXPECT_TRUE(db->OpenQuery(&q, v->GetSelectList() + v->GetFromClause(), U("list"))) << boxes.errors().join(u'|').toStdString();

        // The same mode rebuilds nothing; mode 1 (where defined) and back rebuild.
        v->SetSource(U("changed"));
        t->PrepareView(0);
        EXPECT_EQ(v->GetSource(), U("changed"));
        t->PrepareView(1);
        EXPECT_EQ(t->ViewMode(), 1);
        EXPECT_EQ(v->GetSource(), d.source1 ? U(d.source1) : U("changed"));
        EXPECT_EQ(v->GetName(), U("vsql_") + U(d.table));
        t->PrepareView(0);
        EXPECT_EQ(v->GetSource(), U(d.source0));
        // Modes from 2 up only record the mode.
        v->SetSource(U("changed"));
        t->PrepareView(2);
        EXPECT_EQ(t->ViewMode(), 2);
        EXPECT_EQ(t->GetView(), v);
        EXPECT_EQ(v->GetSource(), U("changed"));
    }
    EXPECT_TRUE(boxes.errors().isEmpty());

    // A directory that never had mode 0 keeps an empty one-column definition.
    Tawards awards(db.get());
    awards.PrepareView(2);
    ASSERT_NE(awards.GetView(), nullptr);
    EXPECT_EQ(awards.GetView()->ColumnCount(), 1);
    EXPECT_EQ(awards.GetView()->GetSource(), QString());
}

TEST_F(Directories, SubjectsOfModeOneAreThoseWithTextbooksInUseOncePerTextbook)
{
    testdb::exec(dbName, QStringLiteral(
        "insert into predmets (id, predmet) values (1101, 'Три учебника'), (1102, 'Только блокированный'), (1103, 'Без учебников');"
        "insert into books (id, namebook, predmetid, blocked) values (1101, 'a', 1101, false), (1102, 'b', 1101, false),"
        " (1103, 'c', 1101, false), (1104, 'd', 1101, true), (1105, 'e', 1102, true);"));
    Tpredmets t(db.get());
    t.PrepareView(1);
    TVSQL *v = t.GetView();
    v->BuildSelectList();
    const QString select = v->GetSelectList() + v->GetFromClause() + U(" where id between 1101 and 1103 order by id");
    EXPECT_EQ(column(select), (QStringList{U("1101"), U("1101"), U("1101")}));
    t.PrepareView(0);
    v->BuildSelectList();
    EXPECT_EQ(column(v->GetSelectList() + v->GetFromClause() + U(" where id between 1101 and 1103 order by id")),
              (QStringList{U("1101"), U("1102"), U("1103")}));
}

TEST_F(Directories, PlacesOfCoursesOfModeOneLeaveOutRowOne)
{
    testdb::exec(dbName, QStringLiteral("insert into spacecurses (id, spacecurse) values (1201, 'Институт')"));
    Tspacecurses t(db.get());
    ASSERT_EQ(t.ReadRecord(U("1"), false).code, 0);
    EXPECT_EQ(t.GetSpacecurse(2), U("не указано"));
    t.PrepareView(1);
    TVSQL *v = t.GetView();
    v->BuildSelectList();
    const QString ids = U(" where id in (1, 1201) order by id");
    EXPECT_EQ(column(v->GetSelectList() + v->GetFromClause() + ids), QStringList{U("1201")});
    t.PrepareView(0);
    v->BuildSelectList();
    EXPECT_EQ(column(v->GetSelectList() + v->GetFromClause() + ids), (QStringList{U("1"), U("1201")}));
}

TEST_F(Directories, EducationsFillAChoiceListInAlphabeticalOrder)
{
    // Only these three, whatever the other tests left.
    testdb::exec(dbName, QStringLiteral("delete from educations; insert into educations (id, education) values"
                                        " (1301, 'среднее'), (1302, 'высшее'), (1303, 'начальное')"));
    Teducations t(db.get());
    QStringList list{U("old")};
    t.LoadEducations(list, 2);
    EXPECT_EQ(list, (QStringList{QString(), QString(), U("высшее"), U("начальное"), U("среднее")}));
    t.LoadEducations(list, 0);
    EXPECT_EQ(list.size(), 3);
    EXPECT_TRUE(boxes.errors().isEmpty());

    // A failed query leaves the list as it was.
    withTableMissing(U("educations"), [&] { t.LoadEducations(list, 1); });
    EXPECT_EQ(list, (QStringList{U("высшее"), U("начальное"), U("среднее")}));
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].startsWith(U("Ошибка загрузки значений!\n")));
}

TEST_F(Directories, PositionsKnowTheBlockedColumnByNameOnly)
{
    testdb::exec(dbName, QStringLiteral("insert into dolzhnosts (id, dolzhnost, blocked) values (1401, 'вожатый', true)"));
    Tdolzhnosts t(db.get());
    EXPECT_EQ(t.GetBlocked(0), U("blocked"));
    EXPECT_EQ(t.GetBlocked(1), U("Блокировка использования"));
    EXPECT_EQ(t.GetBlocked(3), U("dolzhnosts.blocked"));
    EXPECT_EQ(t.GetBlocked(4), U("error"));
    EXPECT_EQ(t.ReadRecord(U("1401"), true).sql, U(" select id, dolzhnost from dolzhnosts where id=1401;"));
    EXPECT_EQ(t.GetDolzhnost(2), U("вожатый"));
    EXPECT_EQ(t.GetBlocked(2), QString());
    // Renaming leaves the flag to the database; a new position gets its default.
    t.SetEdited(Tdolzhnosts::Dolzhnost, U("старший вожатый"));
    EXPECT_EQ(t.UpdateRecord(true).sql, U(" update dolzhnosts set dolzhnost='старший вожатый' where id=1401;"));
    EXPECT_EQ(scalar(U("select blocked from dolzhnosts where id=1401")), U("True"));
    t.SetEdited(Tdolzhnosts::Dolzhnost, U("методист"));
    const TRCmd r = t.InsertRecord(true);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(scalar(U("select blocked from dolzhnosts where id=") + r.value), U("False"));
}

TEST_F(Directories, AuthorsAreFoundOrAddedByName)
{
    // The textbook import: identify the name, add it when missing.
    Tauthors t(db.get());
    EXPECT_EQ(t.GetAuthor(0), U("author"));
    t.SetAuthor(U(" Петрова  А.А. "));
    ASSERT_EQ(t.IdentifyRecord(QString()).code, 2);
    t.SetAuthor(U(" Петрова  А.А. "));
    const TRCmd added = t.InsertRecord(true);
    ASSERT_EQ(added.code, 0);
    t.SetAuthor(U("Петрова А.А."));
    const TRCmd found = t.IdentifyRecord(QString());
    EXPECT_EQ(found.code, 0);
    EXPECT_EQ(found.value, added.value);
}

TEST_F(Directories, ASubjectStillReferencedIsNotDeleted)
{
    testdb::exec(dbName, QStringLiteral("insert into predmets (id, predmet) values (1501, 'С учебником'), (1502, 'Свободный');"
                                        "insert into books (id, namebook, predmetid) values (1501, 'Учебник', 1501);"));
    Tpredmets t(db.get());
    TRCmd r = t.DeleteById(TdmbADO::SqlNumber(U("1501")), true);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.sql, QString());
    ASSERT_EQ(boxes.errors().size(), 1);
    // No caption of its own; which records hold the subject, in Russian; the server's text in
    // the error list.
    EXPECT_EQ(boxes.errors()[0], TdmbADO::kRowReferenced.arg(U("Предмет указан в учебниках.")))
        << boxes.errors()[0].toStdString();
    EXPECT_TRUE(db->ErrorList().join(u'\n').contains(U("books_predmetid_fkey")));
    EXPECT_EQ(count(U("predmets where id=1501")), 1);

    boxes.clear();
    r = t.DeleteById(TdmbADO::SqlNumber(U("1502")), true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.sql, U(" delete  from predmets where id=1502;"));
    EXPECT_EQ(count(U("predmets where id=1502")), 0);
    EXPECT_TRUE(boxes.errors().isEmpty());
}

} // namespace
