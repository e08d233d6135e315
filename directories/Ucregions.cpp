/*
 * Describes the districts table, guards changes of its integer column and restricts its list by
 * login. TRegionSettings::Read turns the settings file into a list of logins and a checked home
 * region number. PrepareView reads those settings anew on each call in mode 0 and adds a condition
 * unless the current login is privileged. UpdateRecord puts its own number check in front of the
 * standard update.
 */
#include "Ucregions.h"

#include "IniFile.h"
#include "Ucenvironment.h"
#include "Ucstavrel.h"
#include "Ukeywords.h"
#include "Umyutilites.h"

using namespace Qt::StringLiterals;

namespace {

// Drops inner blanks as well as outer ones: "1 3" becomes "13".
QString WithoutBlanks(const QString &text)
{
    QString out;
    for (const QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}

// Empty, or an integer once its blanks are removed.
bool IsIntegerOrEmpty(const QString &text)
{
    const QString v = WithoutBlanks(text);
    bool ok = v.isEmpty();
    // Just the flag matters here, the number is discarded. Letters and values beyond the range of
    // int both clear it.
    if (!ok)
        v.toInt(&ok);
    return ok;
}

} // namespace

TRegionSettings TRegionSettings::Read(const IniFile &ini)
{
    TRegionSettings s;
    // Blanks around a login are trimmed and empty pieces skipped: "ulk, ,admin" gives "ulk" and
    // "admin". A setting of nothing but commas makes no login privileged.
    const QString logins = ini.readString(kSection, kPrivilegedKey, kDefaultPrivileged);
    for (const QString &login : logins.split(u','))
        if (!login.trimmed().isEmpty())
            s.privilegedLogins.append(login.trimmed());
    // It goes into the list's select text: nothing but an integer is taken.
    const QString home = ini.readString(kSection, kHomeRegionKey, kDefaultHomeRegion).trimmed();
    bool ok = false;
    const int number = home.toInt(&ok);
    if (ok) {
        // Written back from the parsed number, not copied from the setting: "013" becomes "13".
        s.homeRegionRf = QString::number(number);
    } else {
        // An empty text fails toInt too and ends here. The refusal is kept as text because this
        // function shows nothing; PrepareView displays it.
        s.homeRegionRf = kDefaultHomeRegion;
        s.refusal = QStringLiteral("Номер домашнего региона «%1» в настройках ([%2] %3) не является целым числом; "
                                   "используется %4.")
                        .arg(home, kSection, kHomeRegionKey, kDefaultHomeRegion);
    }
    return s;
}

bool TRegionSettings::IsPrivileged(const QString &login) const { return privilegedLogins.contains(login); }

const TDirectoryTexts &Tregions::Texts()
{
    static const TDirectoryTexts t{
        .table = QStringLiteral("regions"),
        .column = QStringLiteral("region"),
        .columnCaption = QStringLiteral("Район"),
        .caption = QStringLiteral("Справочник районов"),
        .readCaption = QStringLiteral("Не удалось прочитать запись из таблицы районов!"),
        .insertCaption = QStringLiteral("Не удалось вставить данные в базу данных!"),
        .emptyMessage = QStringLiteral("Пустое значение поля 'Район'!"),
        .editorCaption = QStringLiteral("Редактирование таблицы районов"),
        .editorNoMemory = QStringLiteral("Ошиюка выделения памяти!"),
    };
    return t;
}

const TTableDescription &Tregions::Description()
{
    static const TTableDescription d = [] {
        // The appended column must keep the place that enum Column gives it, since the record's
        // values and the captions are indexed by Idregionrf.
        TTableDescription t = DirectoryDescription(Texts());
        // Written between apostrophes like a text (the column is an integer: '' is refused by
        // the database), compared as an integer, not required.
        t.columns.append({.name = u"idregionrf"_s, .caption = u"ид. РФ"_s, .change = TChange::Int});
        return t;
    }();
    return d;
}

Tregions::Tregions(TCstavrel *db) : TDirectoryTable(db, Description(), Texts()) {}

Tregions::~Tregions() = default;

QString Tregions::GetIdregionrf(int what) const
{
    switch (what) {
    case 4: return record.edited[Idregionrf];
    case 5: return record.sqlValues[Idregionrf];
    default: return ColumnInfo(Idregionrf, what);
    }
}

TRCmd Tregions::UpdateRecord(bool execute)
{
    // The values are normalized and checked before the number test, so an incomplete record is
    // refused by the table's check first. Both refusals return the record's id and leave the rest
    // of the result at its defaults.
    NormalizeValues();
    MakeSqlValues();
    if (!CheckValues()) {
        TRCmd r;
        r.value = record.id;
        return r;
    }
    // Two different texts of which one is not a number cannot be compared as numbers: the
    // change is refused rather than written on a guess.
    const QString &current = record.current[Idregionrf];
    const QString &edited = record.edited[Idregionrf];
    // Texts equal apart from blanks skip the test, so a district whose stored number is unreadable
    // can still be renamed. Changing "13" to "abc" is refused, while changing "13" to an empty
    // text passes.
    if (WithoutBlanks(current) != WithoutBlanks(edited)) {
        // The edited value comes first, so when both are unreadable the message names what the
        // user entered.
        for (const QString *v : {&edited, &current}) {
            if (!IsIntegerOrEmpty(*v)) {
                ShowError(QStringLiteral("Значение «%1» поля «%2» не является целым числом!")
                              .arg(*v, columnCaptions[Idregionrf]));
                TRCmd r;
                r.value = record.id;
                return r;
            }
        }
    }
    return TDirectoryTable::UpdateRecord(execute);
}

void Tregions::PrepareView(qint16 mode)
{
    if (!EnterViewMode(mode) || mode != 0)
        return;
    const TRegionSettings settings = TRegionSettings::Read(db->Environment()->Settings());
    if (!settings.refusal.isEmpty())
        ShowError(settings.refusal);
    // Bare naming goes with the condition below, which uses the unqualified column name. With the
    // default settings it compares idregionrf with 13, and districts without a number drop out for
    // logins that are not privileged.
    TViewDeclaration list = StandardView({Region}, TNaming::Bare);
    // The home region's number is an integer (TRegionSettings::Read takes nothing else).
    if (!settings.IsPrivileged(db->Environment()->CurrentLogin()))
        list.conditions = {GetIdregionrf(0) + kwEquals + u' ' + settings.homeRegionRf};
    DefineView(list);
}
