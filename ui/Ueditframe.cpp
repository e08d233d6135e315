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
#include <QVBoxLayout>

#include <algorithm>
#include <QWidget>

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

void LoadSortedCombo(TCstavrel *db, QComboBox *box, const QString &sql, const QString &column)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    db->LoadDistinctValues(sql, column, items, 0);
    QCollator order(QLocale(QLocale::Russian, QLocale::Russia));
    std::stable_sort(items.begin(), items.end(), [&](const QString &a, const QString &b) { return order.compare(a, b) < 0; });
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(-1);
}

bool LookUpUniqueId(TCstavrel *db, Tdbtable &directory, const QString &column, const QString &name,
                    const QString &failure, QString &id)
{
    DataSet *q = directory.Query();
    const QString sql = kwSelect + directory.KeyInfo(0) + kwFrom + directory.TableInfo(0) + kwWhere + column + kwEquals
        + TdmbADO::SqlText(name).Sql() + kwSemicolon;
    if (!db->OpenQuery(q, sql, Tdbtable::kGetValueCaption)) {
        ShowError(failure);
        return false;
    }
    const int rows = q->rowCount();
    id = q->fieldText(directory.KeyInfo(0));
    q->close();
    if (rows == 1)
        return true;
    ShowError(rows == 0 ? failure : kNameTwice.arg(name, directory.TableInfo(1)));
    return false;
}

int ReportStoredTwin(Tdbtable &table)
{
    const TRCmd r = table.IdentifyRecord(QString());
    if (r.code != 2)
        ShowInfo(r.code == 0 ? kRecordExists : kRecordCheckFailed);
    return r.code;
}

int StoreNewRecord(TCstavrel *db, Tdbtable &table, QAction *refresh, DataSet *list, const QString &listKeyField)
{
    const TRCmd r = table.InsertRecord(true);
    if (r.code != 0)
        return 0;
    if (refresh)
        refresh->trigger();
    ShowInfo(kRecordInserted);
    db->LocateRecord(list, listKeyField, r.value);
    return 1;
}

int WriteRecordChanges(Tdbtable &table, QAction *refresh)
{
    if (!table.IsChanged())
        return 1;
    if (table.UpdateRecord(true).code != 0)
        return 0;
    if (refresh)
        refresh->trigger();
    ShowInfo(kRecordUpdated);
    return 1;
}

void LeaveRecord(bool changed, const std::function<void()> &save, DataSet *list, bool next)
{
    if (changed && AskYesNo(kAskSaveRecord))
        save();
    if (list)
        next ? list->next() : list->prior();
}
