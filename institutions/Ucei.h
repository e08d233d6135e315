#pragma once
// Every educational institution of the region (`edinstitutes`): name, district, town or
// village, kind, type, note, mail addresses, status, the school module's information and
// the web site. District, kind and type are ids here; the list shows their names and holds
// only the institutions of the home region's districts. The edit frame and the list frame
// of the table are widget code, reached through hooks the programs install.

#include "Ucldb_ado.h"

class QWidget;
class Tei;

// The list controller of the institutions list, made by the hook the programs install
// (InstallInstitutionFrames): made when `existing` is null, given the caption every time.
struct TMadeList {
    Tvclfrviewsp *controller = nullptr;
    void (*destroy)(Tvclfrviewsp *) = nullptr;
};
using TInstitutionListHook = TMadeList (*)(QWidget *owner, Tei *table, Tvclfrviewsp *existing, const QString &caption);
void SetInstitutionListHook(TInstitutionListHook hook);

// What the editor hook of an institutions table is handed: the list, its key, the add flag,
// the reload action and the caption "Редактирование таблицы ОУ".
TEditorSetup InstitutionEditorSetup(DataSet *list, const QString &keyColumn, bool insert, QAction *reload);

class Tei : public TStandardTable {
    Q_GADGET
public:
    enum Column { Nameedinst, Regionid, Cityvillage, Kindid, Typeid, Addinformation, Email, Statusei, Schmodule, Urlei };
    Q_ENUM(Column)

    explicit Tei(TCstavrel *db);
    ~Tei() override;

    // A status that differs only in letter case is not a change: it is not written.
    TRCmd UpdateRecord(bool execute) override;
    // Mode 0: the institutions of the home region with the names of their district, type
    // and kind; other modes are only stored.
    void PrepareView(qint16 mode) override;
    // The institution edit frame, through the hook installed for "edinstitutes".
    void ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload) override;
    // The institutions list frame, through the institutions list hook.
    void ShowList() override;

    // 0 the column name, 1 its caption, 2 its current value, 3 "edinstitutes." + name;
    // else "error".
    QString GetNameedinst(int what) const { return ColumnInfo(Nameedinst, what); }
    QString GetRegionid(int what) const { return ColumnInfo(Regionid, what); }
    QString GetCityvillage(int what) const { return ColumnInfo(Cityvillage, what); }
    QString GetKindid(int what) const { return ColumnInfo(Kindid, what); }
    QString GetTypeid(int what) const { return ColumnInfo(Typeid, what); }
    QString GetAddinformation(int what) const { return ColumnInfo(Addinformation, what); }
    QString GetEmail(int what) const { return ColumnInfo(Email, what); }
    QString GetStatusei(int what) const { return ColumnInfo(Statusei, what); }
    QString GetSchmodule(int what) const { return ColumnInfo(Schmodule, what); }
    QString GetUrlei(int what) const { return ColumnInfo(Urlei, what); }
    void SetNameedinst(const QString &v) { SetEdited(Nameedinst, v); }
    void SetRegionid(const QString &v) { SetEdited(Regionid, v); }
    void SetCityvillage(const QString &v) { SetEdited(Cityvillage, v); }
    void SetKindid(const QString &v) { SetEdited(Kindid, v); }
    void SetTypeid(const QString &v) { SetEdited(Typeid, v); }
    void SetAddinformation(const QString &v) { SetEdited(Addinformation, v); }
    void SetEmail(const QString &v) { SetEdited(Email, v); }
    void SetStatusei(const QString &v) { SetEdited(Statusei, v); }
    void SetSchmodule(const QString &v) { SetEdited(Schmodule, v); }
    void SetUrlei(const QString &v) { SetEdited(Urlei, v); }

    static inline const QString kEditorCaption = QStringLiteral("Редактирование таблицы ОУ");
    static inline const QString kListCaption = QStringLiteral("ОУ Республики Vorodor в базе данных");

    static const TTableDescription &Description();
};
