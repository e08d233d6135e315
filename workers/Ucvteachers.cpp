#include "Ucvteachers.h"

#include "DataSet.h"
#include "Ucstavrel.h"
#include "Ukeywords.h"
#include "Umyutilites.h"

#include <numeric>

using namespace Qt::StringLiterals;

const TTableDescription &Tvteachers::Description()
{
    // Every statement walks the columns in this order.
    static const QStringList walk = {u"surname"_s, u"name"_s, u"fname"_s, u"phone"_s, u"sex"_s,
                                     u"teacherage"_s, u"primechanie"_s, u"educationid"_s, u"dtb"_s, u"adress"_s};
    static const TTableDescription d{
        .table = u"vteachers"_s,
        .key = u"id"_s,
        .caption = u"Работники"_s,
        .keyCaption = u"id"_s,
        .columns = {
            {.name = u"surname"_s, .caption = u"Фамилия"_s},
            {.name = u"name"_s, .caption = u"Имя"_s},
            {.name = u"fname"_s, .caption = u"Отчество"_s},
            UnwrittenColumn(u"dd"_s, u"День"_s),
            UnwrittenColumn(u"mm"_s, u"Месяц"_s),
            UnwrittenColumn(u"yy"_s, u"Год"_s),
            {.name = u"sex"_s, .caption = u"Пол"_s},
            UnwrittenColumn(u"datebirth"_s, u"Дата рождения"_s),
            // The text held, cleaned, between apostrophes: the connection reads day.month.year.
            {.name = u"dtb"_s, .caption = u"Дата рождения"_s},
            {.name = u"educationid"_s, .caption = u"ид. образования"_s, .clean = TClean::None,
             .literal = TLiteral::Number},
            {.name = u"teacherage"_s, .caption = u"Возраст"_s, .clean = TClean::None},
            {.name = u"adress"_s, .caption = u"Адрес"_s},
            {.name = u"phone"_s, .caption = u"Телефон"_s},
            {.name = u"primechanie"_s, .caption = u"Примечание"_s},
        },
        .readOrder = walk,
        .identify = {u"surname"_s, u"name"_s, u"fname"_s, u"dtb"_s},
        .updateOrder = walk,
        .insertOrder = walk,
        .updateTable = u"teachers"_s,
        .extra = u"dtb"_s,
        .labelPattern = u"{surname} {name} {fname}"_s,
        .readCaption = u"Не удалось прочитать запись из таблицы работников"_s,
        .identifyCaption = u"Не удалось прочитать запись из таблицы работников!"_s,
    };
    return d;
}

Tvteachers::Tvteachers(TCstavrel *db) : TStandardTable(db, Description()) { sequenceName = kSequence; }

Tvteachers::~Tvteachers()
{
    // The list controller and its frame go while the list definition they read still lives.
    listController.Reset();
    showsOwnEditor = false;
}

TRCmd Tvteachers::IdentifyRecord(const QString &)
{
    TRCmd r;
    NormalizeValues();
    MakeSqlValues();
    const QList<int> person = {Surname, Name, Fname, Dtb};
    const QString refusal = RefusalOf(person);
    if (!refusal.isEmpty()) {
        ShowError(refusal);
        return r;
    }
    QString arguments;
    for (int c : person)
        AppendWithSeparator(arguments, record.sqlValues[c], kwComma);
    const QString sql = kwSelect + kIdentifyFunction + kwOpenParen + arguments + kwCloseParen + kwAs + KeyInfo(0);
    if (!db->OpenQuery(query.get(), sql, Description().identifyCaption))
        return r;
    const int rows = query->rowCount();
    if (rows > 1) {
        ShowError(kDuplicateMessage);
        r.sql = sql;
        return r;
    }
    r.value = rows == 1 ? query->fieldText(KeyInfo(0)) : QString();
    r.code = r.value.isEmpty() ? 2 : 0;
    return r;
}

TRCmd Tvteachers::InsertRecord(bool execute)
{
    NormalizeValues();
    MakeSqlValues();
    if (!CheckValues())
        return TRCmd();
    // A value no statement can take is told once, before anything is asked of the database.
    QList<int> all(ColumnCount());
    std::iota(all.begin(), all.end(), 0);
    if (const QString refusal = RefusalOf(all); !refusal.isEmpty()) {
        ShowError(refusal);
        return TRCmd();
    }
    const TRCmd known = IdentifyRecord(QString());
    if (known.code == 0)
        return known;
    // Only a check that found nobody lets the person in: after one that failed he may well
    // be stored already, and would be stored twice.
    if (known.code != 2) {
        // A connection lost inside a save is told once, by the save.
        if (!Db()->TransactionLost())
            ShowError(kNotIdentified);
        return TRCmd();
    }
    return TStandardTable::InsertRecord(execute);
}

void Tvteachers::NormalizeValues()
{
    TStandardTable::NormalizeValues();
    if (record.edited[Teacherage].isEmpty())
        record.edited[Teacherage] = u"0"_s;
}

bool Tvteachers::CheckValues()
{
    const QString &sex = record.edited[Sex];
    const QString failure = record.edited[Dtb].isEmpty()                            ? kNoBirthDate
        : !sex.isEmpty() && sex != kMale && sex != kFemale                          ? kWrongSex
        : record.edited[Educationid].isEmpty()                                      ? kNoEducation
                                                                                     : QString();
    if (failure.isEmpty())
        return true;
    ShowError(failure);
    return false;
}

void Tvteachers::PrepareView(qint16 mode)
{
    if (EnterViewMode(mode) && mode == 0)
        DefineView(StandardView({Surname, Name, Fname, Sex, Dtb}));
}

void Tvteachers::ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *)
{
    // The record editor shows nothing of its own after this: the card is the editor.
    showsOwnEditor = true;
    m_card.Open(db, list, keyColumn, insert);
}

void Tvteachers::OpenWorkerCard(DataSet *list, const QString &keyColumn, int, bool add, QAction *reload)
{
    ShowEditor(list, keyColumn, add, reload);
}

void Tvteachers::ShowList() { ShowWorkerList(this, listHost, listController); }
