#pragma once
// A one-name test table in the standard form, listed through the standard view and edited
// with the one-field editor, as the reference directories are: `test_names` (id serial,
// name text). A kind 1 list is the table's own list frame under a list controller.

#include "DataSet.h"
#include "IniFile.h"
#include "ProgramDatabase.h"
#include "Ucfrdb0.h"
#include "Ucldb_ado.h"
#include "Ucstavrel.h"
#include "Ufrvtbl.h"
#include "Uvclfrviewsp.h"

#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

class TNames : public TStandardTable {
public:
    explicit TNames(TCstavrel *db) : TStandardTable(db, Description()) {}
    ~TNames() override = default;

    static const TTableDescription &Description()
    {
        static const TTableDescription d{
            .table = QStringLiteral("test_names"),
            .key = QStringLiteral("id"),
            .caption = QStringLiteral("Справочник имён"),
            .keyCaption = QStringLiteral("id"),
            .columns = {{.name = QStringLiteral("name"), .caption = QStringLiteral("Имя")}},
            .identify = {QStringLiteral("name")},
            .label = QStringLiteral("name"),
            .readCaption = QStringLiteral("Не удалось прочитать запись!"),
            .identifyCaption = QStringLiteral("Не удалось прочитать запись!"),
        };
        return d;
    }

    // The editor host when no editor plug-in makes one.
    void UseEditorHost(QWidget *host) { editorHost = host; }

    void PrepareView(qint16 mode) override
    {
        if (EnterViewMode(mode))
            DefineView(StandardView({0}));
    }

    void ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload) override
    {
        auto *c = static_cast<TCfrdb0 *>(editController.get());
        if (!c) {
            c = new TCfrdb0(editorHost, this);
            editController.Adopt(c);
            c->SetTableName(TableInfo(3));
            c->SetKeyField(KeyInfo(0));
            c->SetNameField(ColumnInfo(0, 0));
            c->SetFieldCaption(ColumnInfo(0, 1));
            c->SetCaption(QStringLiteral("Редактирование имён"));
        }
        c->SetListKeyField(keyColumn);
        c->SetDataSet(list);
        c->SetRefreshAction(reload);
        c->SetAddMode(insert);
    }

    class TList : public Tvclfrviewsp {
    public:
        TList(QWidget *owner, TNames *table)
            : Tvclfrviewsp(table->Db()->Environment()), frame(new Tfrvtbl(owner, table->Db()))
        {
            table->PrepareView(0);
            frame->BindTable(table, table->GetView(), table->ListMode());
        }
        QString GetCaption() override { return QStringLiteral("Просмотр имён"); }
        QString GetFrameName() override { return QStringLiteral("frame_names"); }
        QWidget *GetFrame() override { return frame; }
        void Refresh() override
        {
            if (frame)
                frame->AReload->trigger();
        }
        QPointer<Tfrvtbl> frame;
    };

    void ShowList() override
    {
        if (!listController)
            listController.Adopt(new TList(listHost, this));
    }

    static QString Schema()
    {
        return QStringLiteral("create table test_names (id serial primary key, name text check (name <> 'запрет'));"
                              "create table test_refs (id serial primary key,"
                              " name_id integer references test_names(id));");
    }

    // Three names and no reference to them; a new row gets the key 12.
    static QString Seed()
    {
        return QStringLiteral("delete from test_refs; delete from test_names;"
                              "insert into test_names values (1, 'Альфа'), (2, 'Бета'), (3, 'Гамма');"
                              "select setval('test_names_id_seq', 11);");
    }
};

// The rows of test_names as "id=name" in key order, read through the given connection rather
// than the program's.
inline QStringList storedNames(const QSqlDatabase &db)
{
    QStringList rows;
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(QStringLiteral("select id, name from test_names order by id")));
    while (q.next())
        rows << q.value(0).toString() + u'=' + q.value(1).toString();
    return rows;
}

// The keys in the table's record cache, in its order: what a pick left there.
inline QStringList cacheKeys(const Tdbtable &table)
{
    QStringList keys;
    for (int i = 0; i < table.Cache()->Count(); ++i)
        keys << table.Cache()->GetKey(i);
    return keys;
}

// Suites on TNames: its tables in the suite database, the program's database object connected
// as the owner without the list layout an earlier test stored, and the table object with its
// list prepared (mode 0). A suite seeds its rows before calling SetUp.
class NamesTableTest : public testdb::ProgramDatabaseTest {
protected:
    static void SetUpTestSuite()
    {
        DatabaseTest::SetUpTestSuite();
        testdb::exec(dbName, TNames::Schema());
    }

    std::unique_ptr<TNames> table;
    std::unique_ptr<Tfrvtbl> frame;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramDatabaseTest::SetUp());
        table = std::make_unique<TNames>(db.get());
        table->PrepareView(0);
    }
    void TearDown() override
    {
        frame.reset(); // the list frame keeps the table's list definition to the end
        table.reset();
        ProgramDatabaseTest::TearDown();
    }
    // The database object reads only its own section.
    void beforeConnect() override { IniFile(env->SettingsFile()).eraseSection(QStringLiteral("vsql_test_names")); }
};
