/*
 * Keeps the list hooks that widget code installs by table name, and gives both forms tables their
 * columns, cleaning and ways into the edit and list frames. ShowList finds its hook by the table
 * name the object answers, so the hook has to be installed before a list is shown. The controller
 * a hook makes passes to the object, which drops it in its destructor.
 */
#include "Ucformsbase.h"

#include "Ukeywords.h"
#include "Umyutilites.h"

using namespace Qt::StringLiterals;

namespace {

QList<std::pair<QString, TFormsListHook>> &listHooks()
{
    // Built on the first call, so a hook can be installed during static initialisation whatever
    // the order of the source files.
    static QList<std::pair<QString, TFormsListHook>> hooks;
    return hooks;
}

} // namespace

void SetFormsListHook(const QString &table, TFormsListHook hook)
{
    auto &hooks = listHooks();
    // Removing the old entry first keeps at most one hook per table: a second installation
    // replaces the first.
    hooks.removeIf([&](const auto &h) { return h.first == table; });
    if (hook)
        hooks.append({table, hook});
}

TFormsListHook FormsListHook(const QString &table)
{
    for (const auto &h : listHooks())
        if (h.first == table)
            return h.second;
    return nullptr;
}

TEditorSetup FormsEditorSetup(const QString &caption, DataSet *list, const QString &keyColumn, bool insert,
                              QAction *reload)
{
    TEditorSetup setup;
    setup.caption = caption;
    setup.listKeyField = keyColumn;
    setup.list = list;
    setup.reload = reload;
    setup.insert = insert;
    return setup;
}

TFormsBase::TFormsBase(TCstavrel *db, const TTableDescription &description) : TStandardTable(db, description)
{
    sequenceName = kSequence;
}

TFormsBase::~TFormsBase()
{
    // The frames read the list definition while they go: the controllers go before it.
    editController.Reset();
    listController.Reset();
}

QList<TColumn> TFormsBase::FormColumns(bool idsCompared)
{
    const auto id = [](const QString &name, const QString &caption, const QString &required, bool compared) {
        return TColumn{.name = name, .caption = caption, .required = required, .clean = TClean::Number,
                       .literal = TLiteral::Number, .compared = compared};
    };
    // The order must follow enum FormColumn, whose values index this list and the record's values:
    // a column put in the middle would shift the accessors after it.
    return {
        id(u"idshablon"_s, u"ид. шаблона"_s, kNoTemplate, idsCompared),
        // Statements carry no values document: NULL whatever the record holds.
        {.name = u"filexml"_s, .caption = u"Файл XML"_s, .clean = TClean::None, .literal = TLiteral::Null,
         .change = TChange::None, .compared = false},
        id(u"idei"_s, u"ид. учреждения"_s, kNoInstitution, idsCompared),
        {.name = u"addinf"_s, .caption = u"Примечание"_s},
        {.name = u"dtmchange"_s, .caption = u"Последнее изменение"_s, .clean = TClean::None, .literal = TLiteral::None,
         .change = TChange::None, .compared = false},
        id(u"idstate"_s, u"ид. состояния"_s, kNoState, true),
    };
}

void TFormsBase::NormalizeValues()
{
    TStandardTable::NormalizeValues();
    if (record.edited[Filexml].isEmpty())
        record.edited[Filexml] = kwNull;
}

void TFormsBase::ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload)
{
    ShowHookedEditor(TableEditorHook(TableInfo(3)), FormsEditorSetup(kEditorCaption, list, keyColumn, insert, reload),
                     kListNoMemory);
}

void TFormsBase::ShowList()
{
    const TFormsListHook hook = FormsListHook(TableInfo(3));
    const TMadeList made = hook ? hook(listHost, this, listController.get()) : TMadeList();
    // An uninstalled hook and a hook that made nothing end here alike.
    if (!made.controller) {
        ShowError(kNoMemory);
        return;
    }
    // The hook may answer the controller it was given, which this object already holds; only a
    // different one is adopted.
    if (made.controller != listController.get())
        listController.AdoptWith(made.controller, made.destroy);
}
