/*
 * Keeps textbooks together with their author links. NormalizeValues turns the class text into a
 * list of single classes and remembers a refusal, which CheckValues then reports, so the two must
 * run in that order. InsertWithAuthors and UpdateWithAuthors have the book and link statements
 * built without running them, gather them in one script and pass it to RunBookScript, which runs
 * it as a whole and reads the stored row back. The list views join the subjects to show their
 * names.
 */
#include "Ucbooks.h"

#include "DataSet.h"
#include "Uccnfbkau.h"
#include "Ucpredmets.h"
#include "Ukeywords.h"
#include "Umyutilites.h"
#include "Utvsql.h"

using namespace Qt::StringLiterals;

namespace {

const QString kFalse = QStringLiteral("FALSE");

} // namespace

int Tbooks::ClassNumber(const QString &digits)
{
    // Leading zeros go, but the last digit stays: "007" gives 7 and "000" gives 0. The length is
    // tested before the conversion, so "100" and a run of thirty nines both give 100.
    qsizetype i = 0;
    while (i < digits.size() - 1 && digits[i] == u'0')
        ++i;
    const QString v = digits.mid(i);
    if (v.size() > 2)
        return kMaxClass + 1;
    return v.toInt();
}

const TTableDescription &Tbooks::Description()
{
    static const TTableDescription d{
        .table = u"books"_s,
        .key = u"id"_s,
        .caption = u"Справочник учебников"_s,
        .keyCaption = u"id"_s,
        .columns = {
            {.name = u"namebook"_s, .caption = u"Наименование учебника"_s,
             .required = u"Пустое значение наименования учебника!"_s},
            // Compared and written as a number; not cleaned as a text.
            {.name = u"predmetid"_s, .caption = u"ид. предмета"_s, .required = u"Пустое значение ид. предмета!"_s,
             .clean = TClean::None, .literal = TLiteral::Number, .change = TChange::Int},
            {.name = u"authorsbk"_s, .caption = u"Автор(ы)"_s, .required = u"Пустое значение поля 'Автор(ы)'!"_s},
            {.name = u"izdvo"_s, .caption = u"Издательство/Год издания"_s},
            {.name = u"clss"_s, .caption = u"Класс"_s, .required = u"Пустое значение поля 'Класс'!"_s},
            // Made from the class text, not cleaned.
            {.name = u"inclss"_s, .caption = u"Перечень классов"_s, .clean = TClean::None},
            // Written as a quoted text ('FALSE'); read back as "True" or "False".
            {.name = u"blocked"_s, .caption = u"Блокировка использования"_s},
        },
        // The typed class text and the blocked flag take no part: textbooks that differ only
        // there are duplicates.
        .identify = {u"namebook"_s, u"predmetid"_s, u"izdvo"_s, u"inclss"_s, u"authorsbk"_s},
        .readCaption = u"Не удалось прочитать запись из таблицы!"_s,
        .identifyCaption = u"Не удалось прочитать запись из таблицы!"_s,
    };
    return d;
}

Tbooks::Tbooks(TCstavrel *db) : TStandardTable(db, Description()) {}

Tbooks::~Tbooks() = default;

QString Tbooks::ClassList(const QString &clss, QString *refusal)
{
    refusal->clear();
    // Item 0 holds the number of digit runs; the runs themselves follow from item 1.
    const QStringList groups = SplitDigitGroups(clss, false);
    const int count = groups.value(0).toInt();
    if (count == 0)
        return QString();
    const QString tooHigh = QStringLiteral("Класс «%1»: номер класса больше %2!").arg(clss).arg(kMaxClass);
    if (count == 1) {
        if (ClassNumber(groups[1]) > kMaxClass) {
            *refusal = tooHigh;
            return QString();
        }
        // A single class keeps its typed form, "07", whereas a range is rewritten from numbers:
        // "05-07" gives "5, 6, 7".
        return groups[1];
    }
    const int first = ClassNumber(groups[1]);
    const int last = ClassNumber(groups[2]);
    if (first > kMaxClass || last > kMaxClass) {
        *refusal = tooHigh;
        return QString();
    }
    // Both ends are at most 99 by now. "1-20" counts 20 and passes, "1-21" counts 21 and is
    // refused. A falling "9-5" counts -3, passes, and the loop below makes no turn: an empty list
    // and no refusal.
    if (last - first + 1 > kMaxRange) {
        *refusal = QStringLiteral("Класс «%1»: диапазон больше %2 классов!").arg(clss).arg(kMaxRange);
        return QString();
    }
    QString list;
    for (int n = first; n <= last; ++n)
        AppendWithSeparator(list, QString::number(n), kwComma);
    return list;
}

void Tbooks::NormalizeValues()
{
    // Cleaning comes first, as the class list is made from the cleaned text. The old refusal is
    // dropped before the early return, so that it never outlives the text it was about.
    TStandardTable::NormalizeValues();
    m_classRefusal.clear();
    // An empty class text leaves the class list and the flag alone: the check refuses it.
    if (record.edited[Clss].isEmpty())
        return;
    record.edited[Inclss] = ClassList(record.edited[Clss], &m_classRefusal);
    if (record.edited[Blocked].isEmpty())
        record.edited[Blocked] = kFalse;
}

bool Tbooks::CheckValues()
{
    if (!TStandardTable::CheckValues())
        return false;
    if (!m_classRefusal.isEmpty()) {
        ShowError(m_classRefusal);
        return false;
    }
    return true;
}

TRCmd Tbooks::IdentifyRecord(const QString &excludeId)
{
    TRCmd r = TStandardTable::IdentifyRecord(excludeId);
    // Only the duplicate case leaves a statement with code 1; its query is still open on
    // the first matching row.
    if (r.code == 1 && !r.sql.isEmpty() && query->isOpen())
        r.value = query->fieldText(names.key);
    return r;
}

int Tbooks::CachedIndexOf(const QString &id)
{
    const int i = cache->IndexOf(id);
    if (i >= 0)
        return i;
    // A failed read leaves the values of the record before: they must not label this id.
    const bool read = ReadRecord(id, false).code != 1;
    const Tdates &v = record.current;
    // An entry is added even after a failed read, then with an empty label and extra, so the index
    // returned below is that of the new last entry in either case. The read also replaces
    // record.current.
    cache->Add(id, read ? v[Namebook] + QStringLiteral("; ") + v[Authorsbk] + QStringLiteral("; ") + v[Izdvo] : QString(),
               read ? v[Predmetid] : QString());
    return cache->Count() - 1;
}

void Tbooks::PrepareView(qint16 mode)
{
    currentMode = mode;
    if (!EnterViewMode(mode) || (mode != 0 && mode != 1))
        return;
    // Mode 0: the textbooks in use, without the blocked column; mode 1: all, with it.
    const TTableDescription &books = Description();
    const TTableDescription &subjects = Tpredmets::Description();
    TViewDeclaration list{
        .items = {
            books.KeyItem(),
            books.Item(Namebook),
            subjects.Item(Tpredmets::Predmet),
            books.Item(Authorsbk),
            books.Item(Izdvo, TNaming::Bare),
            books.Item(Inclss, TNaming::Bare),
        },
        .relations = {books.table, subjects.table},
        .joins = {{books.Qualified(Predmetid), subjects.QualifiedKey()}},
    };
    // Both modes share the columns above and the subject join; they differ just in the flag, shown
    // in mode 1 and used as a filter in mode 0.
    if (mode == 1)
        list.items.append(books.Item(Blocked, TNaming::Bare));
    else
        list.conditions = {books.Qualified(Blocked) + kwEquals + kFalse};
    DefineView(list);
}

bool Tbooks::AppendLinkInserts(Tcnfbkau &links, const QString &bookId, const QStringList &authorIds,
                               QStringList &script, TLinks &made)
{
    for (const QString &author : authorIds) {
        links.SetAuthorid(author);
        links.SetBookid(bookId);
        // InsertRecord(false) builds the statement without running it, yet already gives the link
        // id in value, which is why `made` can be filled before the script runs.
        const TRCmd r = links.InsertRecord(false);
        if (r.code != 0)
            return false;
        script << r.sql;
        made.append({r.value, author});
    }
    return true;
}

TRCmd Tbooks::RunBookScript(const QStringList &script, const QString &caption, const QString &bookId)
{
    TRCmd r;
    // The text in r.sql shows the caller the whole transaction; what runs is the list `script`. On
    // failure r goes back with its initial code.
    r.sql = kwBegin + script.join(QString()) + kwCommit;
    if (!ExecAllOrNothing(script, caption))
        return r;
    r.code = 0;
    r.value = bookId;
    // What the database now holds, so that a second save works on it.
    ReadRecord(bookId, true);
    return r;
}

TRCmd Tbooks::InsertWithAuthors(Tcnfbkau &links, const QStringList &authorIds, TLinks &made)
{
    made.clear();
    // The new id is known before the insert has run, so the link rows can name the book in the
    // same script, where its insert stands first.
    const TRCmd book = InsertRecord(false);
    if (book.code != 0)
        return TRCmd();
    QStringList script{book.sql};
    if (!AppendLinkInserts(links, book.value, authorIds, script, made))
        return TRCmd();
    return RunBookScript(script, kInsertScriptCaption, book.value);
}

TRCmd Tbooks::UpdateWithAuthors(Tcnfbkau &links, const QStringList *replacedLinks, const QStringList &authorIds,
                                TLinks &made)
{
    made.clear();
    const TRCmd book = UpdateRecord(false);
    if (book.code != 0)
        return TRCmd();
    // Empty when only the link rows change.
    QStringList script{book.sql};
    // A null pointer means the links stay as they are; an empty list means none are deleted but
    // the authors are still inserted.
    if (replacedLinks) {
        for (const QString &link : *replacedLinks) {
            // Nothing runs before RunBookScript, so a return from this loop leaves the stored book
            // and its links untouched.
            const TRCmd gone = links.DeleteById(TdmbADO::SqlNumber(link, links.KeyInfo(1)), false);
            if (gone.code != 0) {
                ShowError(kLinkDeleteFailed);
                return TRCmd();
            }
            script << gone.sql;
        }
        if (!AppendLinkInserts(links, book.value, authorIds, script, made)) {
            ShowError(kLinkInsertFailed);
            return TRCmd();
        }
    }
    return RunBookScript(script, kUpdateScriptCaption, book.value);
}

bool Tbooks::AuthorsChanged(const TSelectRecords &picked, const TSelectRecords &stored)
{
    if (picked.Count() != stored.Count())
        return true;
    // Order counts: picked 3, 5 against stored 5, 3 is a change.
    for (int i = 0; i < stored.Count(); ++i)
        if (!SameIntValue(picked.GetKey(i), stored.GetExtra(i)))
            return true;
    return false;
}

void Tbooks::ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload)
{
    TEditorSetup setup;
    setup.caption = kEditorCaption;
    setup.listKeyField = keyColumn;
    setup.list = list;
    setup.reload = reload;
    setup.insert = insert;
    // The hook is looked up by table, and the setup carries no column names, unlike that of the
    // one-field editor.
    ShowHookedEditor(TableEditorHook(TableInfo(3)), setup, kEditorNoMemory);
}
