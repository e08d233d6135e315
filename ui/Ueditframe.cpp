/*
 * Holds the common parts of the record-edit frames: building their controls, filling their pick
 * lists, turning a picked name back into an id, and saving or leaving a record. Pick lists are
 * collected first and read together, with a statement-by-statement second attempt if the joint
 * read fails. A picked name is looked up only when it differs from the one shown with the record.
 * The save functions report to the user themselves and return 1 for success, so a frame only has
 * to act on the answer.
 */
#include "Ueditframe.h"

#include "DataSet.h"
#include "Ucldb_ado.h"
#include "Ucstavrel.h"
#include "Ukeywords.h"
#include "Umyutilites.h"

#include <QAction>
#include <QCollator>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

QWidget *MakeEditFrameShell(QWidget *frame, const QString &name, const QSize &size)
{
    frame->setObjectName(name);
    frame->resize(size);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(16);
    frame->setFont(f);
    auto *outer = new QVBoxLayout(frame);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *pedt = new QWidget(frame);
    pedt->setObjectName(QStringLiteral("pedt"));
    outer->addWidget(pedt);
    return pedt;
}

QFrame *EditPanel(QWidget *parent, const char *name)
{
    auto *p = new QFrame(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setFrameShape(QFrame::NoFrame);
    return p;
}

QVBoxLayout *EditField(QWidget *panel, const QString &caption)
{
    auto *l = new QVBoxLayout(panel);
    l->setContentsMargins(1, 1, 1, 1);
    l->setSpacing(0);
    auto *label = new QLabel(caption, panel);
    label->setFixedHeight(24);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->addWidget(label);
    return l;
}

QLineEdit *FlatEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFrame(false);
    return edit;
}

QComboBox *PickOnly(QWidget *parent, const char *name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(false);
    box->setCurrentIndex(-1);
    return box;
}

// With 500 pixels in all, a wanted width of 450 and 120 needed by the other pane, the kept pane
// gets 380 and the other 120. If both minimums do not fit, each pane is still asked for at least
// its own, and the splitter shares out the shortage. Anything but two panes is left untouched.
void SplitKeeping(QSplitter *splitter, int kept, int width)
{
    if (!splitter || splitter->count() != 2)
        return;
    const QList<int> sizes = splitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    const auto least = [splitter](int pane) {
        const QWidget *w = splitter->widget(pane);
        return std::max(w->minimumWidth(), w->minimumSizeHint().width());
    };
    const int other = 1 - kept;
    const int w = std::max(least(kept), std::min(width, total - least(other)));
    QList<int> split(2);
    split[kept] = w;
    split[other] = std::max(total - w, least(other));
    splitter->setSizes(split);
}

namespace {

// The names in the order Russian readers expect, in the box, without a selection.
void ShowSorted(QComboBox *box, QStringList items)
{
    // The sort is stable, so names the collator holds equal keep their order. Signals are blocked
    // during the refill, so handlers on the box are not told that its former choice is gone.
    QCollator order(QLocale(QLocale::Russian, QLocale::Russia));
    std::stable_sort(items.begin(), items.end(), [&](const QString &a, const QString &b) { return order.compare(a, b) < 0; });
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(-1);
}

QStringList ItemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

void LoadSortedCombo(TCstavrel *db, QComboBox *box, const QString &sql, const QString &column)
{
    // The list starts with the items already in the box, so a read that leaves it alone puts the
    // same items back.
    QStringList items = ItemsOf(box);
    db->LoadDistinctValues(sql, column, items, 0);
    ShowSorted(box, items);
}

void TPickLists::Add(const QString &sql, Fill fill) { m_lists.append({sql, std::move(fill)}); }

void TPickLists::AddSorted(QComboBox *box, const QString &sql, const QString &column)
{
    // The function keeps the box's pointer until Load runs, so the box must live that long.
    Add(sql, [box, column](TCstavrel *db, DataSet &rows) {
        QStringList items = ItemsOf(box);
        db->DistinctColumnToList(&rows, column, items, 0);
        ShowSorted(box, items);
    });
}

// Lists with statements A, B, A send only A and B, and the third list finds its rows in slot 0.
// Results are matched to lists by the statement's text, so two spellings of one query are asked
// twice.
bool TPickLists::Load(TCstavrel *db, const QString &caption)
{
    QStringList statements;
    for (const auto &list : std::as_const(m_lists))
        if (!statements.contains(list.first))
            statements << list.first;
    std::vector<std::unique_ptr<DataSet>> results;
    bool read = db->OpenQueries(statements, results, caption);
    if (!read) {
        // The server runs none of a request after its failed statement.
        results.resize(size_t(statements.size()));
        // The answer now depends on the single reads: one failure makes it false, but the others
        // still go on. A slot left null is skipped below, and its lists keep their items.
        read = true;
        for (qsizetype i = 0; i < statements.size(); ++i) {
            std::vector<std::unique_ptr<DataSet>> one;
            if (db->OpenQueries({statements[i]}, one, caption))
                results[size_t(i)] = std::move(one.front());
            else
                read = false;
        }
    }
    // Lists that share a statement get the same DataSet in turn, so a fill function finds it as
    // the one before left it.
    for (const auto &[sql, fill] : std::as_const(m_lists))
        if (DataSet *rows = results[size_t(statements.indexOf(sql))].get())
            fill(db, *rows);
    // The lists are used up by one Load, even a failed one; they must be added again before
    // another.
    m_lists.clear();
    return read;
}

void LoadSortedCombos(TCstavrel *db, const QList<TComboList> &lists)
{
    TPickLists picks;
    for (const TComboList &l : lists)
        picks.AddSorted(l.box, l.sql, l.column);
    picks.Load(db);
}

bool ReadShownRecord(TStandardTable &table, const QString &id)
{
    // Taken before the read, which replaces the record's id even when it fails.
    const QString shown = table.Record().id;
    if (table.ReadRecord(id, true).code != 1)
        return true;
    // A failed read has made the asked id the record's while its values stay those shown: a
    // save would write them over the other record.
    table.SetRecordId(shown);
    return false;
}

namespace {

// The keys of the rows of `directory` whose `column` is `name` within `scope` (none: every
// row); false after the statement's error box.
bool KeysOfName(TCstavrel *db, Tdbtable &directory, const QString &column, const QString &name, const QString &scope,
                QStringList &keys)
{
    DataSet *q = directory.Query();
    // The name goes in as an SQL literal, but the scope is joined with AND exactly as written, so
    // a scope containing OR needs its own parentheses.
    const QString sql = kwSelect + directory.KeyInfo(0) + kwFrom + directory.TableInfo(0) + kwWhere + column + kwEquals
        + TdmbADO::SqlText(name).Sql() + (scope.isEmpty() ? QString() : kwAnd + scope) + kwSemicolon;
    if (!db->OpenQuery(q, sql, Tdbtable::kGetValueCaption))
        return false;
    keys.clear();
    for (q->first(); !q->eof(); q->next())
        keys << q->fieldText(directory.KeyInfo(0));
    q->close();
    return true;
}

} // namespace

// The search ends at the first scope with any row, even if it has several. If the first scope is
// empty and the second yields key 7, the id is 7; if it yields 7 and 9, the name is reported as
// ambiguous. On false, id keeps its old value.
bool LookUpUniqueId(TCstavrel *db, Tdbtable &directory, const QString &column, const QString &name,
                    const QString &failure, QString &id, const QStringList &scopes)
{
    QStringList keys;
    for (const QString &scope : scopes) {
        if (!KeysOfName(db, directory, column, name, scope, keys)) {
            ShowError(failure);
            return false;
        }
        if (!keys.isEmpty())
            break;
    }
    if (keys.size() == 1) {
        id = keys.first();
        return true;
    }
    ShowError(keys.isEmpty() ? failure : kNameTwice.arg(name, directory.TableInfo(1)));
    return false;
}

void TShownName::Keep(const QComboBox *box, const QString &storedId)
{
    name = box->currentText();
    id = storedId;
}

bool TShownName::Changed(const QComboBox *box) const { return box->currentText() != name; }

bool PickedNameId(TCstavrel *db, const TShownName &shown, const QComboBox *box, Tdbtable &directory,
                  const QString &column, const QString &failure, QString &id, const QStringList &scopes)
{
    if (shown.Keeps(box->currentText())) {
        id = shown.id;
        return true;
    }
    return LookUpUniqueId(db, directory, column, box->currentText(), failure, id, scopes);
}

int ReportStoredTwin(Tdbtable &table)
{
    const TRCmd r = table.IdentifyRecord(QString());
    // Code 2 is the only answer that shows no message.
    if (r.code != 2)
        ShowInfo(r.code == 0 ? kRecordExists : kRecordCheckFailed);
    return r.code;
}

int StoreNewRecord(TCstavrel *db, Tdbtable &table, QAction *refresh, DataSet *list, const QString &listKeyField)
{
    const TRCmd r = table.InsertRecord(true);
    if (r.code != 0)
        return 0;
    // The reload has to come before LocateRecord, which looks in the list for the key the insert
    // returned.
    if (refresh)
        refresh->trigger();
    ShowInfo(kRecordInserted);
    db->LocateRecord(list, listKeyField, r.value);
    return 1;
}

int WriteRecordChanges(Tdbtable &table, QAction *refresh)
{
    // An unchanged record counts as success without a write, a reload or a message.
    if (!table.IsChanged())
        return 1;
    if (table.UpdateRecord(true).code != 0)
        return 0;
    if (refresh)
        refresh->trigger();
    ShowInfo(kRecordUpdated);
    return 1;
}

bool LeaveRecord(bool changed, const std::function<bool()> &save, DataSet *list, bool next)
{
    // The order of the tests matters: save runs only for a changed record and after a yes. A no
    // drops the edits and moves on. Without a list the answer is still true, but nothing moves.
    if (changed && AskYesNo(kAskSaveRecord) && !save())
        return false;
    if (list)
        next ? list->next() : list->prior();
    return true;
}
