/*
 * Gives the tables of gifted pupils their own answers to an empty id and to a request for an edit
 * frame, and leaves the rest to TStandardTable. Both answers come from a TGiftedHabits object held
 * by reference, so it must live as long as the table. EventDirectoryDescription turns a few texts
 * into the description that a one-column directory passes to the constructor.
 */
#include "Ucgifted.h"

TGiftedTable::TGiftedTable(TCstavrel *db, const TTableDescription &description, const TGiftedHabits &habits)
    : TStandardTable(db, description), m_habits(habits)
{
}

TGiftedTable::~TGiftedTable() = default;

TRCmd TGiftedTable::ReadRecord(const QString &id, bool alsoEdited)
{
    // An id of blanks counts as empty. With emptyIdReadsNothing the record keeps its old id and
    // values.
    if (id.trimmed().isEmpty()) {
        if (m_habits.emptyIdReadsNothing) {
            TRCmd r;
            r.code = 2;
            return r;
        }
        // The record is now the one asked for, which no statement can read.
        record.id.clear();
    }
    return TStandardTable::ReadRecord(id, alsoEdited);
}

void TGiftedTable::ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload)
{
    // A table without a caption returns silently, before any hook is looked up.
    if (m_habits.editorCaption.isEmpty())
        return;
    TEditorSetup setup;
    setup.tableName = TableInfo(3);
    setup.keyField = KeyInfo(0);
    setup.caption = m_habits.editorCaption;
    setup.listKeyField = keyColumn;
    setup.list = list;
    setup.reload = reload;
    setup.insert = insert;
    ShowHookedEditor(TableEditorHook(TableInfo(0)), setup, kListNoMemory);
}

QString TGiftedTable::ColumnInfoEdited(int column, int what) const
{
    // Checked here because cases 4 and 5 index the record directly.
    if (column < 0 || column >= ColumnCount())
        return QStringLiteral("error");
    switch (what) {
    case 4: return record.edited[column];
    case 5: return record.sqlValues[column];
    default: return ColumnInfo(column, what);
    }
}

TTableDescription EventDirectoryDescription(const TEventDirectoryTexts &texts)
{
    // One name serves the column, the identification and the label, which must agree.
    const QString name = QStringLiteral("name");
    return {
        .table = texts.table,
        .key = QStringLiteral("id"),
        .caption = texts.caption,
        .keyCaption = QStringLiteral("id"),
        .columns = {{.name = name, .caption = texts.columnCaption, .required = texts.emptyMessage}},
        .identify = {name},
        .identifyExclusionEnd = texts.identifyExclusionEnd,
        .label = name,
        .readCaption = TGiftedTable::kReadCaption,
        .identifyCaption = TGiftedTable::kReadCaption,
        .insertCaption = texts.insertCaption,
    };
}
