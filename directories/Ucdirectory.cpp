#include "Ucdirectory.h"

#include "Ukeywords.h"
#include "Umyutilites.h"

TTableDescription DirectoryDescription(const TDirectoryTexts &texts)
{
    TTableDescription d;
    d.table = texts.table;
    d.key = QStringLiteral("id");
    d.caption = texts.caption;
    d.keyCaption = QStringLiteral("id");
    d.columns = {TextColumn(texts.column, texts.columnCaption, texts.emptyMessage)};
    d.identify = {texts.column};
    d.identifyExclusionEnd = kwSemicolon;
    d.label = texts.column;
    d.readCaption = texts.readCaption;
    d.identifyCaption = texts.readCaption;
    d.insertCaption = texts.insertCaption;
    return d;
}

TDirectoryTable::TDirectoryTable(TCstavrel *db, const TTableDescription &description, const TDirectoryTexts &texts)
    : TStandardTable(db, description), m_texts(texts)
{
}

TDirectoryTable::~TDirectoryTable() = default;

TRCmd TDirectoryTable::ReadRecord(const QString &id, bool alsoEdited)
{
    if (id.isEmpty()) {
        TRCmd r;
        r.code = 2;
        return r;
    }
    return TStandardTable::ReadRecord(id, alsoEdited);
}

void TDirectoryTable::ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload)
{
    TEditorSetup setup;
    setup.tableName = TableInfo(3);
    setup.keyField = KeyInfo(0);
    setup.nameField = m_texts.column;
    setup.fieldCaption = m_texts.columnCaption;
    setup.caption = m_texts.editorCaption;
    setup.listKeyField = keyColumn;
    setup.list = list;
    setup.reload = reload;
    setup.insert = insert;
    ShowHookedEditor(OneFieldEditorHook(), setup, m_texts.editorNoMemory);
}
