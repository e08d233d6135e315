#include "Ufreformxml.h"

#include "DataSet.h"
#include "Ucconsts.h"
#include "Ucshablons.h"
#include "Ucstavrel.h"
#include "Ucvedinst.h"
#include "Ucvformsxml.h"
#include "Udmb_ado.h"
#include "Ueditframe.h"
#include "Ukeywords.h"
#include "Umyutilites.h"
#include "Uselectcombo.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

template <class Control>
Control *Captioned(QWidget *panel, QVBoxLayout *rows, const char *labelName, const QString &caption,
                   const char *name)
{
    auto *label = new QLabel(caption, panel);
    label->setObjectName(QString::fromLatin1(labelName));
    auto *control = new Control(panel);
    control->setObjectName(QString::fromLatin1(name));
    rows->addWidget(label);
    rows->addWidget(control);
    return control;
}

} // namespace

Tvfreformxml::Tvfreformxml(QWidget *owner, Tvformsxml *table)
    : QWidget(owner), db(table->Db()), table(table), consts(std::make_unique<Tconsts>(db)),
      templates(std::make_unique<Tshablons>(db)), institutions(std::make_unique<Tvedinst>(db))
{
    pedt = MakeEditFrameShell(this, QStringLiteral("vfreformxml"), QSize(450, 180));
    auto *rows = new QVBoxLayout(pedt);
    edtnmform = Captioned<QLineEdit>(pedt, rows, "lnmform", QStringLiteral(" Наименование формы"), "edtnmform");
    edtnmform->setReadOnly(true);
    cmbxstatus_ = Captioned<QComboBox>(pedt, rows, "Label1", QStringLiteral(" Статус формы*"), "cmbxstatus_");
    edtaddinf = Captioned<QLineEdit>(pedt, rows, "Label5", QStringLiteral(" Примечание"), "edtaddinf");
    rows->addStretch(1);
    FillStatusList();
}

Tvfreformxml::~Tvfreformxml() = default;

void Tvfreformxml::FillStatusList()
{
    QStringList items;
    db->LoadDistinctValues(kwSelect + consts->GetConstname(0) + QStringLiteral(", ") + consts->KeyInfo(0) + kwFrom
                               + consts->TableInfo(0) + kwWhere + consts->GetTypeconst(0)
                               + QStringLiteral("='xmlstate'") + kwOrderBy + consts->KeyInfo(0) + kwAsc,
                           consts->GetConstname(0), items, 0);
    cmbxstatus_->clear();
    cmbxstatus_->addItems(items);
    cmbxstatus_->setCurrentIndex(-1);
}

void Tvfreformxml::ClearFields()
{
    edtnmform->clear();
    edtaddinf->clear();
    cmbxstatus_->setCurrentIndex(-1);
}

void Tvfreformxml::CollectValues()
{
    table->SetAddinf(edtaddinf->text());
    const TRCmd state =
        consts->GetValue(consts->GetConstname(0), TdmbADO::SqlText(cmbxstatus_->currentText()), consts->KeyInfo(0));
    if (state.code != 0)
        ShowError(kNoStateId);
    else
        table->SetIdstate(state.value);
}

int Tvfreformxml::InsertData()
{
    ShowInfo(kNoInsert);
    return 0;
}

int Tvfreformxml::UpdateData()
{
    CollectValues();
    if (!table->IsChanged())
        return 1;
    if (table->UpdateRecord(true).code != 0)
        return 0;
    if (refresh)
        refresh->trigger();
    ShowInfo(kUpdated);
    return 1;
}

void Tvfreformxml::LoadRecord()
{
    ClearFields();
    if (!list || list->rowCount() == 0)
        return;
    const QString id = list->fieldText(listKeyField);
    table->ReadRecord(id, true);
    const QString sql = kwSelect + templates->GetFilename(3) + QStringLiteral(", ") + templates->GetNameshablon(3)
        + QStringLiteral(", ") + table->GetAddinf(3) + QStringLiteral(", ") + institutions->GetNameedinst(3) + kwFrom
        + table->TableInfo(0) + QStringLiteral(", ") + templates->TableInfo(0) + QStringLiteral(", ")
        + institutions->TableInfo(0) + kwWhere + table->GetIdshablon(3) + kwEquals + templates->KeyInfo(3) + kwAnd
        + table->GetIdei(3) + kwEquals + institutions->KeyInfo(3) + kwAnd + table->KeyInfo(3) + kwEquals
        + TdmbADO::SqlInteger(id).Sql();
    DataSet query;
    if (!db->OpenQuery(&query, sql, kNoData))
        return;
    edtnmform->setText(query.fieldText(templates->GetNameshablon(0)));
    edtaddinf->setText(table->GetAddinf(2));
    consts->ReadRecord(table->GetIdstate(2), true);
    SelectComboItem(cmbxstatus_, consts->GetConstname(2));
}

void Tvfreformxml::MoveTo(bool next)
{
    CollectValues();
    if (table->IsChanged() && AskYesNo(kAskSave))
        UpdateData();
    if (list) {
        if (next)
            list->next();
        else
            list->prior();
    }
    LoadRecord();
}

void Tvfreformxml::NextRecord() { MoveTo(true); }

void Tvfreformxml::PriorRecord() { MoveTo(false); }
