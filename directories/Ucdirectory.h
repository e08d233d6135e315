#pragma once
// What the reference directories share: a key `id` and one name column (two directories
// carry one more column), the standard form of the table contract with the directories' own
// habits, and the texts each directory gives its one-field editor.
//
// Each directory keeps its texts in its own file (TDirectoryTexts); DirectoryDescription
// turns them into the description the standard form works from.

#include "Ucldb_ado.h"

// The texts of one directory, as the users see them (odd spellings included).
struct TDirectoryTexts {
    QString table;
    QString column;        // the name column
    QString columnCaption; // its heading and the editor's field caption
    QString caption;       // the table caption
    QString readCaption;   // first line of the error box of a failed read or identification
    QString insertCaption; // the same for a failed insert
    QString emptyMessage;  // an empty name on insert or update
    QString editorCaption; // the one-field editor's window caption
    QString editorNoMemory;
    // The one form names are stored in, whoever writes them (TColumn::form); null: as cleaned.
    TNameForm nameForm = nullptr;
};

// Key "id" with the caption "id"; the name column as text, required, identifying, the label
// of the record cache; an identification that excludes a record ends with ";".
TTableDescription DirectoryDescription(const TDirectoryTexts &texts);

class TDirectoryTable : public TStandardTable {
public:
    // `texts` and `description` must outlive the object (a class keeps them in statics).
    TDirectoryTable(TCstavrel *db, const TTableDescription &description, const TDirectoryTexts &texts);
    ~TDirectoryTable() override;

    // An empty id reads nothing: code 2 without a statement, and the values are empty, as
    // for an id that finds no row.
    TRCmd ReadRecord(const QString &id, bool alsoEdited) override;
    // The directories are edited in the one-field editor, which the editor plug-in hosts.
    // Without an editor installed: the directory's allocation message, nothing shown.
    void ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload) override;

    const TDirectoryTexts &Texts() const { return m_texts; }
    const QString &EditorCaption() const { return m_texts.editorCaption; }
    const QString &EditorNoMemory() const { return m_texts.editorNoMemory; }

private:
    const TDirectoryTexts &m_texts;
};
