#pragma once
// Districts (`regions`), each with the federal number of the region it belongs to
// (`idregionrf`). The list shows every district to the privileged logins and only the
// districts of the home region to everyone else; which districts a login may change is the
// database's decision (only members of stavrel_admins write them).

#include "Ucdirectory.h"

#include <QStringList>

class IniFile;

// The privileged logins and the home region: settings of the program (section "region"),
// with the system's own values as defaults.
struct TRegionSettings {
    static inline const QString kSection = QStringLiteral("region");
    static inline const QString kPrivilegedKey = QStringLiteral("privileged_logins"); // comma-separated
    static inline const QString kHomeRegionKey = QStringLiteral("home_region_rf");
    static inline const QString kDefaultPrivileged = QStringLiteral("ulk,admin");
    static inline const QString kDefaultHomeRegion = QStringLiteral("13");

    QStringList privilegedLogins;
    // Always an integer: a stored value that is not one gives the default and a refusal.
    QString homeRegionRf;
    QString refusal;

    static TRegionSettings Read(const IniFile &ini);
    // Exact comparison: letter case counts.
    bool IsPrivileged(const QString &login) const;
};

class Tregions : public TDirectoryTable {
    Q_GADGET
public:
    enum Column { Region, Idregionrf };
    Q_ENUM(Column)

    explicit Tregions(TCstavrel *db);
    ~Tregions() override;

    // Refuses, with a message and writing nothing, a changed federal number that is not an
    // integer (blanks aside); otherwise the standard form, with the numbers compared as
    // integers ("13" and "013" are the same).
    TRCmd UpdateRecord(bool execute) override;
    // Mode 0 only; the login of the connection decides, when the view is defined, whether
    // it lists every district or those of the home region.
    void PrepareView(qint16 mode) override;

    // 0 "region", 1 "Район", 2 its current value, 3 "regions.region"; else "error".
    QString GetRegion(int what) const { return ColumnInfo(Region, what); }
    // 0 "idregionrf", 1 "ид. РФ", 2 its current value, 3 "regions.idregionrf", 4 its edited
    // value, 5 its SQL value; else "error".
    QString GetIdregionrf(int what) const;

    static const TDirectoryTexts &Texts();
    static const TTableDescription &Description();
};
