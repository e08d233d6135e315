#pragma once
// What the tables of the gifted pupils share: the standard form of the table contract with
// two habits of their own (what an empty id reads, and whether the table has an edit frame),
// and the description of the four event directories (key "id", one column "name").
//
// The edit frames of events and pupils are widget code: the programs install them by table
// name (SetTableEditorHook); without one, ShowEditor shows the allocation message.

#include "Ucldb_ado.h"

struct TGiftedHabits {
    // An empty id reads nothing: code 2 without a statement. Otherwise an empty id is refused
    // like any id that is no number (code 1, its message), and the record id becomes empty.
    bool emptyIdReadsNothing = false;
    // The caption of the table's edit frame; empty: the table has none.
    QString editorCaption{};
};

class TGiftedTable : public TStandardTable {
public:
    // `description` and `habits` must outlive the object (a class keeps them in statics).
    TGiftedTable(TCstavrel *db, const TTableDescription &description, const TGiftedHabits &habits);
    ~TGiftedTable() override;

    TRCmd ReadRecord(const QString &id, bool alsoEdited) override;
    // The table's edit frame through the hook installed for its table name, made once and set
    // up again on every call. No hook, or no frame: "Ошиюка выделения памяти!".
    void ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload) override;

    static inline const QString kReadCaption = QStringLiteral("Не удалось прочитать запись из таблицы!");

protected:
    // ColumnInfo, and besides 4 the edited value and 5 its SQL literal.
    QString ColumnInfoEdited(int column, int what) const;

private:
    const TGiftedHabits &m_habits;
};

// The texts of one event directory.
struct TEventDirectoryTexts {
    QString table{};
    QString caption{};
    QString columnCaption{};
    QString insertCaption = Tdbtable::kInsertCaption;
    QString emptyMessage{};
    // What follows the exclusion of a record in an identification.
    QString identifyExclusionEnd{};
};

// Key "id", the one column "name": required, identifying, the label of the record cache.
TTableDescription EventDirectoryDescription(const TEventDirectoryTexts &texts);
