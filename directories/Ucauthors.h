#pragma once
// Authors of textbooks (`authors`), one person a row. The textbook import finds or adds each
// author by name through SetAuthor, IdentifyRecord and InsertRecord; every write keeps the
// name in its one form (NameForm).

#include "Ucdirectory.h"

class Tauthors : public TDirectoryTable {
    Q_GADGET
public:
    enum Column { Author };
    Q_ENUM(Column)

    explicit Tauthors(TCstavrel *db);
    ~Tauthors() override;

    // Mode 0 only; its source names the columns unqualified.
    void PrepareView(qint16 mode) override;

    // A name in the one form authors are compared and stored in, whichever way they are
    // written (the import, the one-field editor, the table), so that one person is one
    // author: blanks normalised, initials without blanks between them ("Александров А. Д."
    // becomes "Александров А.Д."), and no trailing "и др." ("and others" names nobody).
    // Empty when nothing else is left.
    static QString NameForm(const QString &name);

    // 0 "author", 1 "Авторы учебников", 2 its current value, 3 "authors.author"; else "error".
    QString GetAuthor(int what) const { return ColumnInfo(Author, what); }
    void SetAuthor(const QString &value) { SetEdited(Author, value); }

    static const TDirectoryTexts &Texts();
    static const TTableDescription &Description();
};
