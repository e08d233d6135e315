#pragma once
// The templates as the main window shows, edits and picks them: `shablonsxls` read through
// the view `vshablonsxls`, which adds the login that created each template (`username`, kept
// by the database and never written here). Inserts go through the view, updates and workbook
// uploads to the table. There is no list frame of its own.

#include "Ucshablonsbase.h"

class Tvshablons : public TShablonsBase {
    Q_GADGET
public:
    enum Column { Nameshablon, Filexls, Filename, Addinf, Dtmchange, Dodate, Username };
    Q_ENUM(Column)

    explicit Tvshablons(TCstavrel *db);
    ~Tvshablons() override;

    // The creator is read, never edited.
    TRCmd ReadRecord(const QString &id, bool alsoEdited) override;
    // Mode 0: every template with its creator.
    void PrepareView(qint16 mode) override;

    // As the other accessors (TShablonsBase).
    QString GetUsername(int what) const { return ColumnInfo(Username, what); }

    static const TTableDescription &Description();
};
