/*
 * Treats the view `vedinst` as a table that already holds names, so its list needs one relation
 * and no joins. Labels for single ids come from a cache that is filled by reading the row on a
 * miss. Editing shares its setup with the institutions table but goes through a hook of its own.
 */
#include "Ucvedinst.h"

#include "Ucei.h"
#include "Ukeywords.h"

using namespace Qt::StringLiterals;

// The order follows Tvedinst::Column, whose values index the record and the column names. A row is
// identified by its name and the district's name, where the institutions table uses the district's
// id.
const TTableDescription &Tvedinst::Description()
{
    // Names of other tables: not cleaned (their literals still follow the apostrophe rule).
    const auto name = [](const QString &column, const QString &caption, const QString &required) {
        return TColumn{.name = column, .caption = caption, .required = required, .clean = TClean::None};
    };
    static const TTableDescription d{
        .table = u"vedinst"_s,
        .key = u"id"_s,
        .caption = u"Образовательные учреждения пользователя"_s,
        .keyCaption = u"id"_s,
        .columns = {
            {.name = u"nameedinst"_s, .caption = u"Наименование ОУ"_s, .required = u"Пустое значение наименования ОУ!"_s},
            name(u"region"_s, u"Район"_s, u"Пустое значение ид. района!"_s),
            name(u"cityvillage"_s, u"Город/Село"_s, u"Пустое значение поля 'Город/Село'!"_s),
            name(u"kindedinst"_s, u"Вид ОУ"_s, u"Пустое значение ид. вида ОУ!"_s),
            name(u"typeedinst"_s, u"Тип ОУ"_s, u"Пустое значение  ид. типа ОУ!"_s),
            {.name = u"addinformation"_s, .caption = u"Примечание"_s},
            {.name = u"emails"_s, .caption = u"Электронные адреса"_s},
            {.name = u"statusei"_s, .caption = u"Статус ОУ"_s},
            {.name = u"schmodule"_s, .caption = u"Инф. со шк. модуля"_s},
            {.name = u"urlei"_s, .caption = u"Адрес сайта ОУ"_s},
        },
        .identify = {u"nameedinst"_s, u"region"_s},
        .label = u"nameedinst"_s,
        .readCaption = u"Не удалось прочитать запись из таблицы ОУ"_s,
        .identifyCaption = u"Не удалось прочитать запись из таблицы ОУ!"_s,
    };
    return d;
}

Tvedinst::Tvedinst(TCstavrel *db) : TStandardTable(db, Description())
{
    // A view has no sequence: new ids are the institutions'.
    sequenceName = kSequence;
}

Tvedinst::~Tvedinst() = default;

// Returns the position in the cache, adding the id when it is absent. A miss also changes
// `record`, since the row is read into it.
int Tvedinst::CachedIndexOf(const QString &id)
{
    const int i = cache->IndexOf(id);
    if (i >= 0)
        return i;
    // A failed read leaves the values of the record before: they must not label this id.
    const bool read = ReadRecord(id, false).code != 1;
    // A failed read is cached as well, with empty texts, so the next call for the id finds the
    // entry and does not read again. After a good read, the note "лицей" without mail addresses
    // gives the extra text "лицей, ".
    const Tdates &v = record.current;
    cache->Add(id, read ? v[Nameedinst] : QString(), read ? v[Addinformation] + kwComma + v[Emails] : QString());
    return cache->Count() - 1;
}

void Tvedinst::PrepareView(qint16 mode)
{
    // The mode is stored before it is tested, so modes other than 0 and 1 leave only that trace.
    if (!EnterViewMode(mode) || (mode != 0 && mode != 1))
        return;
    const TTableDescription &d = Description();
    // Bare names are enough for the later columns because the select has a single relation.
    TViewDeclaration list{
        .items = {d.KeyItem(), d.Item(Nameedinst), d.Item(Region), d.Item(Kindedinst),
                  d.Item(Typeedinst, TNaming::Bare), d.Item(Cityvillage, TNaming::Bare), d.Item(Emails, TNaming::Bare),
                  d.Item(Statusei, TNaming::Bare), d.Item(Addinformation, TNaming::Bare), d.Item(Urlei, TNaming::Bare)},
        .relations = {d.table},
    };
    // Mode 1 keeps the same columns and adds one condition: the status equals kWorking, which
    // SqlText turns into a literal.
    if (mode == 1)
        list.conditions = {columnNames[Statusei] + kwEquals + TdmbADO::SqlText(kWorking).Sql()};
    DefineView(list);
}

void Tvedinst::ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload)
{
    // The caption is therefore that of the institutions editor.
    ShowHookedEditor(TableEditorHook(TableInfo(3)), InstitutionEditorSetup(list, keyColumn, insert, reload), kListNoMemory);
}
