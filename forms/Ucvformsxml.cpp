#include "Ucvformsxml.h"

#include "Ucconsts.h"
#include "Ucformsxml.h"
#include "Ucshablons.h"
#include "Ucvedinst.h"

using namespace Qt::StringLiterals;

const TTableDescription &Tvformsxml::Description()
{
    static const TTableDescription d = [] {
        QList<TColumn> columns = FormColumns(false);
        columns.append({.name = u"dodate"_s, .caption = u"Дата закрытия"_s, .clean = TClean::None,
                        .literal = TLiteral::None, .change = TChange::None, .compared = false});
        return TTableDescription{
            .table = u"vformsxml"_s,
            .key = u"id"_s,
            .caption = u"Шаблоны форм"_s,
            .keyCaption = u"id"_s,
            .columns = columns,
            .readOrder = {u"idshablon"_s, u"filexml"_s, u"idei"_s, u"idstate"_s, u"addinf"_s},
            .identify = {u"idshablon"_s, u"idei"_s},
            .updateOrder = {u"addinf"_s, u"idstate"_s},
            .insertOrder = {u"idshablon"_s, u"filexml"_s, u"idei"_s, u"idstate"_s, u"addinf"_s},
            .requiredOrder = {u"idshablon"_s, u"idei"_s, u"idstate"_s},
            .updateTable = kWriteTable,
            .label = u"idshablon"_s,
            .extra = u"addinf"_s,
            .readCaption = kReadCaption,
            .identifyCaption = kIdentifyCaption,
        };
    }();
    return d;
}

Tvformsxml::Tvformsxml(TCstavrel *db) : TFormsBase(db, Description()) {}

Tvformsxml::~Tvformsxml() = default;

void Tvformsxml::PrepareView(qint16 mode)
{
    if (!EnterViewMode(mode) || mode != 0)
        return;
    const TTableDescription &f = Description();
    const TTableDescription &s = Tshablons::Description();
    const TTableDescription &c = Tconsts::Description();
    const TTableDescription &v = Tvedinst::Description();
    DefineView({
        .items = {f.KeyItem(), s.Item(Tshablons::Nameshablon),
                  {s.Qualified(Tshablons::Addinf), s.columns[Tshablons::Addinf].name + u"xls"_s, u"Примечание к шаблону"_s},
                  v.Item(Tvedinst::Region), v.Item(Tvedinst::Nameedinst), f.Item(Dtmchange),
                  {c.Qualified(Tconsts::Constname), c.columns[Tconsts::Constname].name, u"Состояние формы"_s},
                  {f.Qualified(Addinf), f.columns[Addinf].name + u"xml"_s, u"Примечание заполняющего"_s},
                  v.Item(Tvedinst::Typeedinst), v.Item(Tvedinst::Kindedinst), f.Item(Dodate)},
        .relations = {f.table, s.table, c.table, v.table},
        .joins = {{f.Qualified(Idshablon), s.QualifiedKey()},
                  {f.Qualified(Idei), v.QualifiedKey()},
                  {f.Qualified(Idstate), c.QualifiedKey()}},
    });
    TemplateColumn = view->GetColumn(1, 0);
}

bool Tvformsxml::LoadFile(const QString &formId, const QString &fileName)
{
    Tformsxml(db).XlsToXml(formId, fileName);
    return true;
}

QString Tvformsxml::ViewEdit(const QString &formId, bool show)
{
    return Tformsxml(db).XmlToXls(formId, show);
}

bool Tvformsxml::SetFull(const QString &formId)
{
    return Tformsxml(db).SetFull(formId);
}

void Tvformsxml::Sborka(DataSet *list, const QString &keyColumn, const QString &templateColumn)
{
    Tformsxml(db).SborkaXml(list, keyColumn, templateColumn);
}
