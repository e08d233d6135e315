/*
 * Binds the shared template code to the stored table and supplies the forms code with a template's
 * workbook and codes document. ExtractTemplate works on the record held, so a record must have
 * been read before it; ShablonCodesXml does that read itself.
 */
#include "Ucshablons.h"

#include "Ucenvironment.h"
#include "Ucstavrel.h"
#include "Uformsxmldoc.h"

using namespace Qt::StringLiterals;

const TTableDescription &Tshablons::Description()
{
    // The columns come in the order of enum Column, whose values index them.
    static const TTableDescription d{
        .table = u"shablonsxls"_s,
        .key = u"id"_s,
        .caption = u"Шаблоны форм"_s,
        .keyCaption = u"id"_s,
        .columns = TemplateColumns(),
        .readOrder = {u"nameshablon"_s, u"filename"_s, u"dodate"_s, u"addinf"_s},
        .identify = {u"nameshablon"_s},
        // A picked workbook goes with its name.
        .updateOrder = {u"nameshablon"_s, u"addinf"_s, u"filexls"_s, u"filename"_s, u"dodate"_s},
        .insertOrder = {u"nameshablon"_s, u"filexls"_s, u"filename"_s, u"dodate"_s, u"addinf"_s},
        .requiredOrder = {u"nameshablon"_s, u"filename"_s},
        .label = u"nameshablon"_s,
        .extra = u"addinf"_s,
        .readCaption = kReadCaption,
        .identifyCaption = kIdentifyCaption,
    };
    return d;
}

Tshablons::Tshablons(TCstavrel *db) : TShablonsBase(db, Description()) {}

Tshablons::~Tshablons() = default;

void Tshablons::PrepareView(qint16 mode)
{
    if (!EnterViewMode(mode) || mode != 0)
        return;
    DefineTemplateList({});
}

formsdoc::TTemplateFile Tshablons::ExtractTemplate()
{
    // The key comes from the record held, while the workbook and the name of the extracted file
    // are selected afresh; the names returned beside the path are the record's.
    const QString path = ExtractXls(KeyInfo(2), QString(), true);
    return {path, GetNameshablon(2), GetFilename(2)};
}

QString Tshablons::ShablonCodesXml(const QString &templateId, const QString &folder)
{
    if (ReadRecord(templateId, true).code != 0)
        return QString();
    const formsdoc::TTemplateFile stored = ExtractTemplate();
    if (stored.path.isEmpty())
        return QString();
    return formsdoc::WriteCodesDocument(
        stored.path, stored.name,
        formsdoc::CodesDocumentPath(db->Environment()->TmpFolder(), folder, stored.storedFileName));
}
