/*
 * Turns the database server's refusal to delete a row that other rows still reference into a
 * Russian sentence for the user. ReferencedRowText takes the SQL state and the server's message,
 * pulls the quoted names out of it, finds the foreign key among them and splits its name into
 * table and column. Three constant lookup tables then supply the wording: a whole sentence for a
 * particular key, or a subject chosen by column joined to a place chosen by table. An empty result
 * means the error is of another kind, while a refused delete that cannot be worded precisely gets
 * a general sentence.
 */
#include "Ucreferences.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// The record a referencing column names, by the column's name.
const QHash<QString, QString> &Subjects()
{
    // Keys are matched exactly, case included. Each value is only the start of a sentence, without
    // a full stop, because the place from Holders() follows it.
    static const QHash<QString, QString> subjects{
        {u"predmetid"_s, u"Предмет указан"_s},
        {u"predmet"_s, u"Предмет указан"_s},
        {u"idpredmet"_s, u"Предмет указан"_s},
        {u"authorid"_s, u"Автор указан"_s},
        {u"regionid"_s, u"Район указан"_s},
        {u"kindid"_s, u"Вид учреждения указан"_s},
        {u"typeid"_s, u"Тип учреждения указан"_s},
        {u"educationid"_s, u"Образование указано"_s},
        {u"scoollid"_s, u"Образовательное учреждение указано"_s},
        {u"idei"_s, u"Образовательное учреждение указано"_s},
        {u"school"_s, u"Образовательное учреждение указано"_s},
        {u"dolzhnostid"_s, u"Должность указана"_s},
        {u"cvalcategid"_s, u"Квалификационная категория указана"_s},
        {u"categid"_s, u"Квалификационная категория указана"_s},
        {u"bookid"_s, u"Учебник указан"_s},
        {u"specialnostid"_s, u"Специальность указана"_s},
        {u"spacecurseid"_s, u"Место прохождения курсов указано"_s},
        {u"awardid"_s, u"Поощрение указано"_s},
        {u"idshablon"_s, u"Шаблон указан"_s},
        {u"idstate"_s, u"Состояние указано"_s},
        {u"level"_s, u"Уровень мероприятия указан"_s},
        {u"type"_s, u"Тип мероприятия указан"_s},
        {u"student"_s, u"Ученик указан"_s},
        {u"concurs"_s, u"Мероприятие указано"_s},
        {u"diplomtype"_s, u"Тип диплома указан"_s},
        {u"diplom"_s, u"Участие в мероприятии указано"_s},
        {u"idtws"_s, u"Место работы указано"_s},
    };
    return subjects;
}

// Where those records are, by the referencing table.
const QHash<QString, QString> &Holders()
{
    // A referencing table missing from here makes the message general even when its column is
    // known to Subjects().
    static const QHash<QString, QString> holders{
        {u"books"_s, u"в учебниках"_s},
        {u"confbooksauthors"_s, u"в учебниках"_s},
        {u"edinstitutes"_s, u"в образовательных учреждениях"_s},
        {u"teachers"_s, u"в карточках работников"_s},
        {u"workspaces"_s, u"в местах работы"_s},
        {u"nagruzka"_s, u"в нагрузке работников"_s},
        {u"confngrbks"_s, u"в нагрузке работников"_s},
        {u"teacherspecialnosts"_s, u"в специальностях работников"_s},
        {u"teachercurses"_s, u"в курсах работников"_s},
        {u"teacherattestations"_s, u"в аттестациях работников"_s},
        {u"teacherawards"_s, u"в поощрениях работников"_s},
        {u"formsxml"_s, u"в формах учреждений"_s},
        {u"od_concurses"_s, u"в мероприятиях"_s},
        {u"od_diplommanage"_s, u"в участиях в мероприятиях"_s},
        {u"od_teachermanage"_s, u"у наставников участников мероприятий"_s},
    };
    return holders;
}

// Said as a whole where the parts would read oddly.
const QHash<QString, QString> &Wholes()
{
    // Keyed by the full constraint name and looked up before that name is split, so an entry here
    // overrides the other two tables. The values carry their own full stop.
    static const QHash<QString, QString> wholes{
        {u"od_diplommanage_concurs_fkey"_s, u"У мероприятия есть участники."_s},
    };
    return wholes;
}

const QString kSomeRecords = u"На запись ссылаются другие записи базы данных."_s;

} // namespace

QString ReferencedRowText(const QString &sqlState, const QString &serverText)
{
    // foreign_key_violation; of a delete (an insert's names a missing row instead). The
    // keywords stay English in every language of the server's messages.
    if (sqlState != u"23503" || !serverText.contains(u"delete"_s, Qt::CaseInsensitive))
        return QString();
    static const QRegularExpression quoted(u"\"([^\"]+)\""_s);
    QStringList names;
    // Group 1 leaves the quotes out. A text with no names in straight quotes gives an empty list
    // and so ends in kSomeRecords.
    for (auto it = quoted.globalMatch(serverText); it.hasNext();)
        names << it.next().captured(1);
    QString constraint;
    for (const QString &name : names)
        if (name.endsWith(u"_fkey"_s)) {
            // The first name with this suffix wins; later ones are not looked at.
            constraint = name;
            break;
        }
    if (constraint.isEmpty())
        return kSomeRecords;
    if (const QString whole = Wholes().value(constraint); !whole.isEmpty())
        return whole;
    // A key named as the server names it: <referencing table>_<column>_fkey, the table among
    // the names of the text (the longest that fits, for tables named with "_").
    QString table;
    for (const QString &name : names)
        if (name != constraint && constraint.startsWith(name + u'_') && name.size() > table.size())
            table = name;
    // Also empty when no table name fitted, since an empty key is not in the map.
    const QString holder = Holders().value(table);
    if (holder.isEmpty())
        return kSomeRecords;
    // The 1 skips the underscore after the table. With "teachers_dolzhnostid_fkey" and table
    // "teachers", mid(9) gives "dolzhnostid_fkey" and dropping five characters leaves
    // "dolzhnostid", hence "Должность указана в карточках работников."
    const QString column = constraint.mid(table.size() + 1).chopped(QStringLiteral("_fkey").size());
    // A column not listed still names the place, with the neutral "Запись указана" as its subject.
    return Subjects().value(column, u"Запись указана"_s) + u' ' + holder + u'.';
}
