/*
 * Carries the behaviour common to the reference directories. A derived class turns its texts into
 * a description with DirectoryDescription and hands both to the constructor; reads then go to
 * TStandardTable, except for an empty id, and editing goes to the installed one-field editor.
 */
#include "Ucdirectory.h"

#include "Ukeywords.h"
#include "Umyutilites.h"

TTableDescription DirectoryDescription(const TDirectoryTexts &texts)
{
    // One text, readCaption, heads the errors of both reading and identifying. A null nameForm is
    // passed on as it is.
    return {
        .table = texts.table,
        .key = QStringLiteral("id"),
        .caption = texts.caption,
        .keyCaption = QStringLiteral("id"),
        .columns = {{.name = texts.column,
                     .caption = texts.columnCaption,
                     .required = texts.emptyMessage,
                     .form = texts.nameForm}},
        .identify = {texts.column},
        .identifyExclusionEnd = kwSemicolon,
        .label = texts.column,
        .readCaption = texts.readCaption,
        .identifyCaption = texts.readCaption,
        .insertCaption = texts.insertCaption,
    };
}

TDirectoryTable::TDirectoryTable(TCstavrel *db, const TTableDescription &description, const TDirectoryTexts &texts)
    : TStandardTable(db, description), m_texts(texts)
{
}

TDirectoryTable::~TDirectoryTable() = default;

TRCmd TDirectoryTable::ReadRecord(const QString &id, bool alsoEdited)
{
    if (id.isEmpty()) {
        // Nothing read, so nothing of the record read before may still answer for this one.
        ResetRecord(0);
        // The id goes with the values, or the emptied record would still carry the id of the one
        // read before.
        currentId.clear();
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
    // The same function as in the column description, so the editor and the table agree on the
    // form.
    setup.nameForm = m_texts.nameForm;
    ShowHookedEditor(OneFieldEditorHook(), setup, m_texts.editorNoMemory);
}
