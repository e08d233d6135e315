#include "Ucbooks.h"

#include "DataSet.h"
#include "Uccnfbkau.h"
#include "Ucpredmets.h"
#include "Ukeywords.h"
#include "Umyutilites.h"
#include "Utvsql.h"

namespace {

const QString kFalse = QStringLiteral("FALSE");

} // namespace

int Tbooks::ClassNumber(const QString &digits)
{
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
    static const TTableDescription d = [] {
        TTableDescription t;
        t.table = QStringLiteral("books");
        t.key = QStringLiteral("id");
        t.caption = QStringLiteral("Справочник учебников");
        t.keyCaption = QStringLiteral("id");
        // The subject id is compared as a number and written as one; it and the class list
        // are not cleaned as texts (the class list is made from the class text).
        TColumn predmetid{QStringLiteral("predmetid"), QStringLiteral("ид. предмета"), TClean::None,
                          TLiteral::Number, TChange::Int, QStringLiteral("Пустое значение ид. предмета!"), true};
        TColumn inclss{QStringLiteral("inclss"), QStringLiteral("Перечень классов"), TClean::None, TLiteral::Quoted,
                       TChange::Text, QString(), true};
        t.columns = {
            TextColumn(QStringLiteral("namebook"), QStringLiteral("Наименование учебника"),
                       QStringLiteral("Пустое значение наименования учебника!")),
            predmetid,
            TextColumn(QStringLiteral("authorsbk"), QStringLiteral("Автор(ы)"),
                       QStringLiteral("Пустое значение поля 'Автор(ы)'!")),
            TextColumn(QStringLiteral("izdvo"), QStringLiteral("Издательство/Год издания")),
            TextColumn(QStringLiteral("clss"), QStringLiteral("Класс"), QStringLiteral("Пустое значение поля 'Класс'!")),
            inclss,
            // Written as a quoted text ('FALSE'); read back as "True" or "False".
            TextColumn(QStringLiteral("blocked"), QStringLiteral("Блокировка использования")),
        };
        // The typed class text and the blocked flag take no part: textbooks that differ only
        // there are duplicates.
        t.identify = {QStringLiteral("namebook"), QStringLiteral("predmetid"), QStringLiteral("izdvo"),
                      QStringLiteral("inclss"), QStringLiteral("authorsbk")};
        t.readCaption = QStringLiteral("Не удалось прочитать запись из таблицы!");
        t.identifyCaption = QStringLiteral("Не удалось прочитать запись из таблицы!");
        return t;
    }();
    return d;
}

Tbooks::Tbooks(TCstavrel *db) : TStandardTable(db, Description()) {}

Tbooks::~Tbooks() = default;

QString Tbooks::ClassList(const QString &clss, QString *refusal)
{
    refusal->clear();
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
        return groups[1];
    }
    const int first = ClassNumber(groups[1]);
    const int last = ClassNumber(groups[2]);
    if (first > kMaxClass || last > kMaxClass) {
        *refusal = tooHigh;
        return QString();
    }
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
    cache->Add(id, read ? v[Namebook] + QStringLiteral("; ") + v[Authorsbk] + QStringLiteral("; ") + v[Izdvo] : QString(),
               read ? v[Predmetid] : QString());
    return cache->Count() - 1;
}

void Tbooks::PrepareView(qint16 mode)
{
    currentMode = mode;
    if (!EnterViewMode(mode) || (mode != 0 && mode != 1))
        return;
    // The subject column and the join come from the subjects table.
    const Tpredmets subjects(db);
    TVSQL &v = *GetView();
    const bool all = mode == 1;
    v.Clear();
    v.SetSize(all ? 7 : 6, 0);
    v.SetColumn(0, QStringLiteral("id"), KeyInfo(1));
    v.SetKeys(QStringLiteral("id"));
    v.SetColumn(1, GetNamebook(0), GetNamebook(1));
    v.SetColumn(2, subjects.GetPredmet(0), subjects.GetPredmet(1));
    v.SetColumn(3, GetAuthorsbk(0), GetAuthorsbk(1));
    v.SetColumn(4, GetIzdvo(0), GetIzdvo(1));
    v.SetColumn(5, GetInclss(0), GetInclss(1));
    if (all)
        v.SetColumn(6, GetBlocked(0), GetBlocked(1));
    // Each item: a name as it stands in the tables, " as ", the view's column name.
    const QStringList items = {KeyInfo(3), GetNamebook(3), subjects.GetPredmet(3), GetAuthorsbk(3), GetIzdvo(0),
                               GetInclss(0), GetBlocked(0)};
    QString select;
    for (int c = 0; c < v.ColumnCount(); ++c)
        AppendWithSeparator(select, items[c] + kwAs + v.GetColumn(c, 0), kwComma);
    QString source = kwSelect + select + kwFrom + TableInfo(3) + kwComma + subjects.TableInfo(3) + kwWhere
        + GetPredmetid(3) + kwEquals + subjects.KeyInfo(3);
    if (!all)
        source += kwAnd + GetBlocked(3) + kwEquals + kFalse;
    v.SetSource(source);
    v.SetName(QStringLiteral("vsql_") + TableInfo(3));
    v.LoadColumnOrder();
}

bool Tbooks::AppendLinkInserts(Tcnfbkau &links, const QString &bookId, const QStringList &authorIds,
                               QStringList &script, TLinks &made)
{
    for (const QString &author : authorIds) {
        links.SetAuthorid(author);
        links.SetBookid(bookId);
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
    if (replacedLinks) {
        for (const QString &link : *replacedLinks) {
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
    ShowHookedEditor(TableEditorHook(TableInfo(3)), setup, kEditorNoMemory);
}
