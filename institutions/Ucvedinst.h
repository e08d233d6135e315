#pragma once
// The institutions the current login works with: the view `vedinst`, with the names of the
// district, kind and type in place of their ids and the mail addresses as `emails`. Which
// rows it holds is the database's decision alone; written through, the database turns the
// names back into ids and refuses a name it does not know or knows twice. New ids come from
// the institutions' own sequence. The class has no setters: its edited values come from
// ReadRecord. Its edit frame writes through a Tei of its own.

#include "Ucldb_ado.h"

class Tvedinst : public TStandardTable {
    Q_GADGET
public:
    // In the order the statements name them.
    enum Column { Nameedinst, Region, Cityvillage, Kindedinst, Typeedinst, Addinformation, Emails, Statusei, Schmodule, Urlei };
    Q_ENUM(Column)

    explicit Tvedinst(TCstavrel *db);
    ~Tvedinst() override;

    // Label: the name; extra: the note, ", " and the mail addresses.
    int CachedIndexOf(const QString &id) override;
    // Mode 0: every institution of the view; mode 1: the working ones only. Other modes
    // are only stored.
    void PrepareView(qint16 mode) override;
    // The edit frame of a visible institution, through the hook installed for "vedinst".
    void ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload) override;

    // 0 the column name, 1 its caption, 2 its current value, 3 "vedinst." + name; else
    // "error".
    QString GetNameedinst(int what) const { return ColumnInfo(Nameedinst, what); }
    QString GetRegion(int what) const { return ColumnInfo(Region, what); }
    QString GetCityvillage(int what) const { return ColumnInfo(Cityvillage, what); }
    QString GetKindedinst(int what) const { return ColumnInfo(Kindedinst, what); }
    QString GetTypeedinst(int what) const { return ColumnInfo(Typeedinst, what); }
    QString GetAddinformation(int what) const { return ColumnInfo(Addinformation, what); }
    QString GetEmails(int what) const { return ColumnInfo(Emails, what); }
    QString GetStatusei(int what) const { return ColumnInfo(Statusei, what); }
    QString GetSchmodule(int what) const { return ColumnInfo(Schmodule, what); }
    QString GetUrlei(int what) const { return ColumnInfo(Urlei, what); }

    static inline const QString kSequence = QStringLiteral("edinstitutes_id_seq");
    static inline const QString kWorking = QStringLiteral("Работает");

    static const TTableDescription &Description();
};
