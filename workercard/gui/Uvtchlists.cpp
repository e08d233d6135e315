// The card's two lists of directory entries: the worker's specialities (page "Работник") and
// the textbooks of a workload (page "Место работы и нагрузка"). Each line stands for its own
// node of the working copy, so deleting a line removes that record even when another line
// shows the same name; adding picks a whole new set in the list window.

#include "Uvteacher.h"

#include "DataSet.h"
#include "Ucbooks.h"
#include "Ucpredmets.h"
#include "Ucspec.h"
#include "Ukeywords.h"
#include "Umyutilites.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Literals only at file scope (see Uvteacher.cpp).
constexpr int kLineNodeRole = Qt::UserRole + 1;

bool Deleted(pugi::xml_node node)
{
    return QString::fromUtf8(node.attribute("operation").as_string()) == Tedttch::kDelete;
}

void AddLine(QListWidget *list, const QString &text, pugi::xml_node node)
{
    auto *line = new QListWidgetItem(text, list);
    line->setData(kLineNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node.internal_object())));
}

// The line to delete: the selected one, else the last; -1 in an empty list.
int LineToDelete(const QListWidget *list)
{
    const int selected = list->currentRow();
    return selected >= 0 && list->item(selected)->isSelected() ? selected : list->count() - 1;
}

// The children of that name not marked for deletion, each with its cache label.
void ShowLines(QListWidget *list, Tdbtable &directory, pugi::xml_node parent, const char *element,
               const char *idAttribute)
{
    list->clear();
    directory.Cache()->Clear();
    for (pugi::xml_node child : parent.children(element)) {
        if (Deleted(child))
            continue;
        const int index = directory.CachedIndexOf(QString::fromUtf8(child.attribute(idAttribute).as_string()));
        AddLine(list, directory.Cache()->GetValue(index), child);
    }
}

// The node of a line while it is still a child of `parent`: a save that did not get through
// may have dropped new nodes it found twice, and their lines are then left without one.
pugi::xml_node LiveNode(const QListWidgetItem *line, pugi::xml_node parent)
{
    const pugi::xml_node node = Tfvteach::NodeOf(line);
    for (pugi::xml_node child : parent.children())
        if (child == node)
            return node;
    return {};
}

// After a line went: its entry leaves the cache (the pick list the list window starts with)
// unless another line still stands for the same record.
void ForgetCached(const QListWidget *list, Tdbtable &directory, const QString &key, pugi::xml_node parent,
                  const char *idAttribute)
{
    for (int i = 0; i < list->count(); ++i)
        if (QString::fromUtf8(LiveNode(list->item(i), parent).attribute(idAttribute).as_string()) == key)
            return;
    directory.Cache()->Delete(directory.Cache()->IndexOf(key));
}

} // namespace

pugi::xml_node Tfvteach::NodeOf(const QListWidgetItem *line)
{
    if (!line)
        return {};
    return pugi::xml_node(reinterpret_cast<pugi::xml_node_struct *>(line->data(kLineNodeRole).value<quintptr>()));
}

void Tfvteach::BuildSpecialityButtons(QVBoxLayout *box)
{
    AAddSpec = Action(u"Добавить"_s, u"Открыть справочник специальностей для добавления в список"_s,
                      &Tfvteach::AAddSpecExecute);
    ADelSpec = Action(u"Удалить"_s, u"Удалить из списка специальность"_s, &Tfvteach::ADelSpecExecute);
    auto *buttons = new QHBoxLayout;
    for (QAction *a : {AAddSpec, ADelSpec}) {
        auto *button = new QToolButton(gbxtsp);
        button->setDefaultAction(a);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    box->addLayout(buttons);
}

void Tfvteach::ShowSpecialities() { ShowLines(lbxspec, *specialities, workerNode, "tspec", "specialnostid"); }

void Tfvteach::ShowBooks() { ShowLines(lbxbks, *wsBooks, wsWorkloadNode, "cnfngbk", "bookid"); }

// The whole set becomes the pick in the directory's cache: what was there goes, what was picked
// comes (a stored one picked again stays stored when the card is saved). A pick left empty (its
// list cleared in the picker) changes nothing: lines go one by one, with the delete button.
void Tfvteach::ReplaceLines(QListWidget *list, Tdbtable &directory, pugi::xml_node parent, const char *element,
                            const char *idAttribute, pugi::xml_node (Tedttch::*add)(pugi::xml_node, const QString &))
{
    if (directory.Cache()->Count() == 0) {
        ShowLines(list, directory, parent, element, idAttribute);
        return;
    }
    list->clear();
    for (pugi::xml_node child : parent.children(element))
        model->MarkDeleted(child);
    const TSelectRecords &picked = *directory.Cache();
    for (int i = 0; i < picked.Count(); ++i)
        AddLine(list, picked.GetValue(i), (model.get()->*add)(parent, picked.GetKey(i)));
    model->WriteWorkingCopy();
}

// The selected line, else the last one, goes with the record it stands for.
void Tfvteach::DeleteLine(QListWidget *list, Tdbtable &directory, pugi::xml_node parent, const char *idAttribute)
{
    const int index = LineToDelete(list);
    if (index < 0)
        return;
    std::unique_ptr<QListWidgetItem> line(list->takeItem(index));
    if (const pugi::xml_node node = LiveNode(line.get(), parent)) {
        model->MarkDeleted(node);
        ForgetCached(list, directory, QString::fromUtf8(node.attribute(idAttribute).as_string()), parent, idAttribute);
    }
}

// ---- specialities ----------------------------------------------------------------------------

void Tfvteach::AAddSpecExecute()
{
    if (!workerNode)
        return;
    specialities->PrepareView(0);
    specialities->OpenListForm(5, 0, true);
    ReplaceLines(lbxspec, *specialities, workerNode, "tspec", "specialnostid", &Tedttch::AddSpeciality);
}

void Tfvteach::ADelSpecExecute()
{
    DeleteLine(lbxspec, *specialities, workerNode, "specialnostid");
    model->WriteWorkingCopy();
}

// ---- textbooks of a workload -----------------------------------------------------------------

void Tfvteach::AAddbkExecute()
{
    if (!wsWorkloadNode)
        return;
    wsBooks->PrepareView(0);
    // The textbooks of the workload's class and subject.
    const QStringList classes = SplitDigitGroups(edtgroup->text(), false);
    if (classes.size() < 2) {
        ShowInfo(kFillField + lgroup->text());
        return;
    }
    TVSQL *view = wsBooks->GetView();
    view->SetFilter(1, Tbooks::Description().Qualified(Tbooks::Inclss) + kwIlike
                           + TdmbADO::SqlText(kwPercent + classes[1] + kwPercent).Sql());
    if (edtprdm->text().isEmpty()) {
        ShowInfo(kFillField + lprdm->text());
        return;
    }
    // The subject shown is the workload's own: its id, never a look-up of its name.
    const TSqlValue subject = TdmbADO::SqlInteger(model->GetPredmetid(wsWorkloadNode), wsSubjects->KeyInfo(1));
    if (subject.IsRefused() || subject.IsEmpty()) {
        ShowInfo(kFillField + lprdm->text());
        return;
    }
    view->SetFilter(2, Tbooks::Description().Qualified(Tbooks::Predmetid) + kwEquals + subject.Sql());
    wsBooks->OpenListForm(4, 0, true);
    ReplaceLines(lbxbks, *wsBooks, wsWorkloadNode, "cnfngbk", "bookid", &Tedttch::AddBookLink);
}

void Tfvteach::ADelbkExecute()
{
    DeleteLine(lbxbks, *wsBooks, wsWorkloadNode, "bookid");
    model->WriteWorkingCopy();
}
