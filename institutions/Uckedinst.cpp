/*
 * Supplies two small name directories, the kinds and the types of institutions. Each starts from a
 * block of texts, from which DirectoryDescription derives the table description, and the
 * constructors hand both to the common base. The function-local statics are built on first use, so
 * a description can ask for its texts whatever runs first.
 */
#include "Uckedinst.h"

using namespace Qt::StringLiterals;

namespace {

// The texts both lookups share: the messages speak of "groups" and "types" in both.
TDirectoryTexts LookupTexts(const QString &table, const QString &column, const QString &columnCaption,
                            const QString &caption)
{
    // The editor texts stay empty because ShowEditor of these lookups does nothing.
    return {
        .table = table,
        .column = column,
        .columnCaption = columnCaption,
        .caption = caption,
        .readCaption = u"Не удалось прочитать запись из таблицы групп!"_s,
        .insertCaption = u"Не удалось вставить данные о группе в базу данных!"_s,
        .emptyMessage = u"Пустое значение типа!"_s,
        .editorCaption = QString(),
        .editorNoMemory = QString(),
    };
}

} // namespace

void TInstitutionLookup::ShowEditor(DataSet *, const QString &, bool, QAction *) {}

QString TInstitutionLookup::LookupInfo(int column, int what) const
{
    // The range is checked before the switch because selectors 4 and 5 index the record directly.
    // For the kinds only column 0 passes: GetKindedinst(4) gives record.edited[0], while
    // GetKindedinst(2) goes on to ColumnInfo.
    if (column < 0 || column >= ColumnCount())
        return QStringLiteral("error");
    switch (what) {
    case 4: return record.edited[column];
    case 5: return record.sqlValues[column];
    default: return ColumnInfo(column, what);
    }
}

const TDirectoryTexts &Tkedinst::Texts()
{
    static const TDirectoryTexts t =
        LookupTexts(u"kindsedinsts"_s, u"kindedinst"_s, u"Вид учреждения"_s, u"Справочник видов учреждений"_s);
    return t;
}

const TTableDescription &Tkedinst::Description()
{
    static const TTableDescription d = DirectoryDescription(Texts());
    return d;
}

Tkedinst::Tkedinst(TCstavrel *db) : TInstitutionLookup(db, Description(), Texts()) {}

Tkedinst::~Tkedinst() = default;

const TDirectoryTexts &Ttedinst::Texts()
{
    static const TDirectoryTexts t =
        LookupTexts(u"typesedinsts"_s, u"typeedinst"_s, u"Тип учреждения"_s, u"Справочник типов учреждений"_s);
    return t;
}

const TTableDescription &Ttedinst::Description()
{
    // The lambda completes the description before it becomes const, once. Appending puts the two
    // columns at 1 and 2, the values of Groupname and Addname.
    static const TTableDescription d = [] {
        TTableDescription t = DirectoryDescription(Texts());
        // Declared for their names and captions; nothing reads, compares or writes them.
        t.columns << UnwrittenColumn(u"groupname"_s, u"КлассКурсГруппа"_s)
                  << UnwrittenColumn(u"addname"_s, u"Дополнительно"_s);
        // Naming `typeedinst` alone keeps the two appended columns out of the read.
        t.readOrder = {u"typeedinst"_s};
        return t;
    }();
    return d;
}

Ttedinst::Ttedinst(TCstavrel *db) : TInstitutionLookup(db, Description(), Texts()) {}

Ttedinst::~Ttedinst() = default;
