#include "Ucvworkers.h"

#include "Ucdolzhnosts.h"
#include "Ucvtacyear.h"
#include "Ucvws.h"
#include "Ukeywords.h"

using namespace Qt::StringLiterals;

namespace {

// Read only: never written, so no SQL value of its own is ever refused or compared.
TColumn Shown(const QString &name, const QString &caption, TClean clean = TClean::Text,
              TLiteral literal = TLiteral::Quoted)
{
    return {.name = name, .caption = caption, .clean = clean, .literal = literal};
}

// The one card model of every object of the class: the program keeps one workers list at a
// time, and another object (the picker of mentors) opens no card. The slot outlives the
// objects and is never destroyed: a model still in it when the process ends would go after the
// windows it needs.
TWorkerCardSlot &SharedCard()
{
    static TWorkerCardSlot *const card = new TWorkerCardSlot;
    return *card;
}

} // namespace

const TTableDescription &Tvworkers_::Description()
{
    static const TTableDescription d{
        .table = u"vworkers"_s,
        .key = u"idws"_s,
        .caption = u"Работники образовательных учреждений"_s,
        .keyCaption = u"id м/р"_s,
        .columns = {
            Shown(u"surname"_s, u"Фамилия"_s),
            Shown(u"name"_s, u"Имя"_s),
            Shown(u"fname"_s, u"Отчество"_s),
            Shown(u"dtb"_s, u"Дата рождения"_s, TClean::Text, TLiteral::Date),
            Shown(u"teacherage"_s, u"Возраст"_s, TClean::None),
            Shown(u"acyear"_s, u"Учебный год"_s),
            Shown(u"acyb"_s, u"Начало учебного года"_s, TClean::Number, TLiteral::Number),
            Shown(u"acye"_s, u"Конец учебного года"_s, TClean::None, TLiteral::Number),
            Shown(u"nameedinst"_s, u"Наименование ОУ"_s),
            Shown(u"region"_s, u"Наименование района"_s),
            Shown(u"idei"_s, u"ид. ОУ"_s, TClean::Number, TLiteral::Number),
            Shown(u"idtacy"_s, u"ид. уч/г"_s, TClean::Number, TLiteral::Number),
            Shown(u"id"_s, u"ид. работника"_s, TClean::Number, TLiteral::Number),
        },
        .identify = {u"surname"_s, u"name"_s, u"fname"_s, u"dtb"_s},
        .labelPattern = u"{surname} {name} {fname}"_s,
        .extraPattern = u"{idtacy}#{id}"_s,
        .readCaption = u"Не удалось прочитать запись из таблицы работников"_s,
        .identifyCaption = u"Не удалось прочитать запись из таблицы работников!"_s,
    };
    return d;
}

Tvworkers_::Tvworkers_(TCstavrel *db) : TStandardTable(db, Description()) { sequenceName.clear(); }

Tvworkers_::~Tvworkers_()
{
    // The list controller and its frame go while the list definition they read still lives.
    listController.Reset();
    SharedCard().Reset();
    showsOwnEditor = false;
}

TRCmd Tvworkers_::InsertRecord(bool) { return TRCmd(); }

TRCmd Tvworkers_::UpdateRecord(bool)
{
    TRCmd r;
    r.value = record.id;
    return r;
}

void Tvworkers_::PrepareView(qint16 mode)
{
    if (!EnterViewMode(mode) || (mode != 0 && mode != 1))
        return;
    const TTableDescription &d = Description();
    TViewDeclaration list{
        .items = {TViewItem{d.Qualified(Id), kWorkerKey, columnCaptions[Id]}, d.Item(Surname), d.Item(Name),
                  d.Item(Fname), d.Item(Dtb), d.Item(Teacherage), d.Item(Acyear), d.Item(Nameedinst), d.Item(Region)},
        .relations = {d.table},
    };
    if (mode == 0) {
        EnsureView()->Define(list, u"vsql_"_s + d.table, kWorkerKey);
        return;
    }
    // The latest academic year of every worker, joined to the places of work and their positions.
    // The latest years come from vlatestyears, the years of the persons whose keys meet the
    // login's own: worked out from every year the login reads, they would take in the years of
    // every person it recognised elsewhere, for rows the join then drops, and cost as many as it
    // has recognised; looked up worker by worker, they would ask the years' rule for each row.
    const TTableDescription &places = Tvtws_::Description();
    const TTableDescription &positions = Tdolzhnosts::Description();
    const TTableDescription &years = Tvtacyear::Description();
    const QString latest = u"vlatestyears"_s;
    const auto latestColumn = [&](int column) { return latest + u'.' + years.columns[column].name; };
    list.items << positions.Item(Tdolzhnosts::Dolzhnost) << d.Item(Idtacy) << d.KeyItem();
    list.relations << latest << places.table << positions.table;
    list.joins = {{d.QualifiedKey(), places.QualifiedKey()},
                  {places.Qualified(Tvtws_::Dolzhnostid), positions.QualifiedKey()},
                  {d.Qualified(Id), latestColumn(Tvtacyear::Idteacher)},
                  {d.Qualified(Acyb), latestColumn(Tvtacyear::Acyb)}};
    TVSQL *view = EnsureView();
    view->SetSize(10, 2);
    for (int i = 0; i < 10; ++i)
        view->SetColumn(i, list.items[i].alias, list.items[i].caption);
    view->SetExtra(0, list.items[10].alias);
    view->SetExtra(1, list.items[11].alias);
    view->SetEditKey(kWorkerKey);
    view->SetLocateKey(d.key);
    view->SetSource(list.SelectText());
    view->SetName(u"vsql_"_s + d.table);
    view->LoadColumnOrder();
}

void Tvworkers_::ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *)
{
    // The record editor shows nothing of its own after this: the card is the editor.
    showsOwnEditor = true;
    SharedCard().Open(db, list, keyColumn, insert);
}

Tedttch *Tvworkers_::WorkerCard() { return SharedCard().Model(); }

void Tvworkers_::ShowList() { ShowWorkerList(this, listHost, listController); }
