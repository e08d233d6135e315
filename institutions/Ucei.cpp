/*
 * Describes the `edinstitutes` table once, as a static column description, from which the shared
 * table base reads, compares and writes rows. The list view joins it to the district, type and
 * kind tables through their own descriptions, so the column names are not repeated here. Widgets
 * stay outside: the row editor is looked up by table name, and the list controller comes from a
 * function installed at start, is kept by the table and is handed back to that function on the
 * next showing.
 */
#include "Ucei.h"

#include "Ucenvironment.h"
#include "Uckedinst.h"
#include "Ucregions.h"
#include "Ucstavrel.h"
#include "Ukeywords.h"
#include "Umyutilites.h"

using namespace Qt::StringLiterals;

namespace {

// One pointer for the whole program, null until a program installs a hook; ShowList then shows
// kListNoMemory.
TInstitutionListHook listHook = nullptr;

} // namespace

void SetInstitutionListHook(TInstitutionListHook hook) { listHook = hook; }

// The columns must stand in the order of Tei::Column, because its values index the record's lists:
// Statusei is 7 and `statusei` is the eighth entry. A column added or moved here has to move in
// the enum too.
const TTableDescription &Tei::Description()
{
    // District, kind and type are ids: written as numbers, compared as integers, not cleaned.
    const auto id = [](const QString &name, const QString &caption, const QString &required) {
        return TColumn{.name = name, .caption = caption, .required = required, .clean = TClean::None,
                       .literal = TLiteral::Number, .change = TChange::Int};
    };
    static const TTableDescription d{
        .table = u"edinstitutes"_s,
        .key = u"id"_s,
        .caption = u"Образовательные учреждения"_s,
        .keyCaption = u"id"_s,
        .columns = {
            {.name = u"nameedinst"_s, .caption = u"Наименование ОУ"_s, .required = u"Пустое значение наименования ОУ!"_s},
            id(u"regionid"_s, u"ид. района"_s, u"Пустое значение ид. района!"_s),
            // Not cleaned; its literal still follows the apostrophe rule.
            {.name = u"cityvillage"_s, .caption = u"Город/Село"_s, .required = u"Пустое значение поля 'Город/Село'!"_s,
             .clean = TClean::None},
            id(u"kindid"_s, u"ид. вида ОУ"_s, u"Пустое значение ид. вида ОУ!"_s),
            id(u"typeid"_s, u"ид. типа ОУ"_s, u"Пустое значение  ид. типа ОУ!"_s),
            {.name = u"addinformation"_s, .caption = u"Примечание"_s},
            {.name = u"email"_s, .caption = u"email"_s},
            {.name = u"statusei"_s, .caption = u"Статус ОУ"_s},
            {.name = u"schmodule"_s, .caption = u"Инф. со шк. модуля"_s},
            {.name = u"urlei"_s, .caption = u"Адрес сайта ОУ"_s},
        },
        // The same name in the same district is the same institution.
        .identify = {u"nameedinst"_s, u"regionid"_s},
        .label = u"nameedinst"_s,
        .extra = u"addinformation"_s,
        .readCaption = u"Не удалось прочитать запись из таблицы ОУ"_s,
        .identifyCaption = u"Не удалось прочитать запись из таблицы ОУ!"_s,
    };
    return d;
}

Tei::Tei(TCstavrel *db) : TStandardTable(db, Description()) {}

// Releasing the controllers in this body lets them go while the Tei part still exists; left to the
// base class, they would outlive it.
Tei::~Tei()
{
    // The edit controller goes first, then the list controller.
    editController.Reset();
    listController.Reset();
}

TRCmd Tei::UpdateRecord(bool execute)
{
    // Normalizing comes first so that the comparison sees the values in their final form. With
    // "Работает" stored and "работает" entered, the edited value is put back to the stored one,
    // and the base update finds no change in the column.
    NormalizeValues();
    // The stored spelling stays when only the letter case differs.
    if (record.edited[Statusei] != record.current[Statusei]
        && TextsEqual(record.edited[Statusei], record.current[Statusei], true))
        record.edited[Statusei] = record.current[Statusei];
    return TStandardTable::UpdateRecord(execute);
}

void Tei::PrepareView(qint16 mode)
{
    // EnterViewMode must stay on the left of the test: it has to run for every mode, also those
    // that define no view here.
    if (!EnterViewMode(mode) || mode != 0)
        return;
    // A refusal is only reported; the view is still defined, with the home region that Read
    // returned.
    const TRegionSettings settings = TRegionSettings::Read(db->Environment()->Settings());
    if (!settings.refusal.isEmpty())
        ShowError(settings.refusal);
    const TTableDescription &ei = Description();
    const TTableDescription &regions = Tregions::Description();
    const TTableDescription &types = Ttedinst::Description();
    const TTableDescription &kinds = Tkedinst::Description();
    DefineView({
        .items = {ei.KeyItem(), ei.Item(Nameedinst), regions.Item(Tregions::Region), types.Item(Ttedinst::Typeedinst),
                  kinds.Item(Tkedinst::Kindedinst), ei.Item(Cityvillage), ei.Item(Email), ei.Item(Statusei),
                  ei.Item(Addinformation), ei.Item(Urlei)},
        .relations = {ei.table, regions.table, types.table, kinds.table},
        .joins = {{ei.Qualified(Regionid), regions.QualifiedKey()},
                  {ei.Qualified(Typeid), types.QualifiedKey()},
                  {ei.Qualified(Kindid), kinds.QualifiedKey()}},
        // An integer (TRegionSettings::Read takes nothing else).
        .conditions = {regions.Qualified(Tregions::Idregionrf) + kwEquals + u' ' + settings.homeRegionRf + u' '},
    });
}

// Tvedinst::ShowEditor uses this setup too, so both editors carry the same caption and differ only
// in the hook.
TEditorSetup InstitutionEditorSetup(DataSet *list, const QString &keyColumn, bool insert, QAction *reload)
{
    TEditorSetup setup;
    setup.caption = Tei::kEditorCaption;
    setup.listKeyField = keyColumn;
    setup.list = list;
    setup.reload = reload;
    setup.insert = insert;
    return setup;
}

void Tei::ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload)
{
    ShowHookedEditor(TableEditorHook(TableInfo(3)), InstitutionEditorSetup(list, keyColumn, insert, reload), kListNoMemory);
}

void Tei::ShowList()
{
    // The controller kept from an earlier call goes in as `existing`, so the hook can reuse it and
    // only renew its caption.
    const TMadeList made = listHook ? listHook(listHost, this, listController.get(), kListCaption) : TMadeList();
    if (!made.controller) {
        ShowError(kListNoMemory);
        return;
    }
    // Only a new controller is adopted; the one already held comes back as the same pointer and
    // keeps its owner. The destroy function goes along so that the code that made the controller
    // also deletes it.
    if (made.controller != listController.get())
        listController.AdoptWith(made.controller, made.destroy);
}
