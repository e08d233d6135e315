/*
 * Describes the templates as read through the view with their creator, and adds that creator to
 * the list; checking, saving and workbook transfer come from TShablonsBase.
 */
#include "Ucvshablons.h"

using namespace Qt::StringLiterals;

const TTableDescription &Tvshablons::Description()
{
    static const TTableDescription d = [] {
        QList<TColumn> columns = TemplateColumns();
        // Appended last so that its index equals Username. It is neither written nor compared, so
        // it cannot make a record look changed.
        columns.append({.name = u"username"_s, .caption = u"Создатель"_s, .clean = TClean::None,
                        .literal = TLiteral::None, .change = TChange::None, .compared = false});
        return TTableDescription{
            .table = u"vshablonsxls"_s,
            .key = u"id"_s,
            .caption = u"Шаблоны форм"_s,
            .keyCaption = u"id"_s,
            .columns = columns,
            .readOrder = {u"nameshablon"_s, u"filename"_s, u"dodate"_s, u"username"_s, u"addinf"_s},
            .identify = {u"nameshablon"_s},
            // A picked workbook goes with its name.
            .updateOrder = {u"nameshablon"_s, u"addinf"_s, u"filexls"_s, u"filename"_s, u"dodate"_s},
            .insertOrder = {u"nameshablon"_s, u"filexls"_s, u"filename"_s, u"dodate"_s, u"addinf"_s},
            .requiredOrder = {u"nameshablon"_s, u"filename"_s},
            .updateTable = kWriteTable,
            .label = u"nameshablon"_s,
            .extra = u"addinf"_s,
            .readCaption = kReadCaption,
            .identifyCaption = kIdentifyCaption,
        };
    }();
    return d;
}

Tvshablons::Tvshablons(TCstavrel *db) : TShablonsBase(db, Description()) {}

Tvshablons::~Tvshablons() = default;

TRCmd Tvshablons::ReadRecord(const QString &id, bool alsoEdited)
{
    const TRCmd r = TShablonsBase::ReadRecord(id, alsoEdited);
    // The base read may have copied the creator into the edited values. It is cleared whatever the
    // read answered, and the answer is passed on unchanged.
    record.edited[Username].clear();
    return r;
}

void Tvshablons::PrepareView(qint16 mode)
{
    if (!EnterViewMode(mode) || mode != 0)
        return;
    // The base class lays out the columns shared by the template lists; only the creator is added
    // after them.
    DefineTemplateList({Username});
}
