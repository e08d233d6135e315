// The card's page "Место работы и нагрузка": the tree of academic years, places of work and
// workloads within the period filter, the editors of the nodes chosen from the current entry,
// and the add, copy and delete actions. Everything here changes the working copy only; the
// card is written when it is saved.

#include "Uvteacher.h"

#include "IniFile.h"
#include "DataSet.h"
#include "Uacademicyear.h"
#include "Ucbooks.h"
#include "Ucdolzhnosts.h"
#include "Ucenvironment.h"
#include "Uckedinst.h"
#include "Ucpredmets.h"
#include "Ucqualcategories.h"
#include "Ucstavrel.h"
#include "Ucvedinst.h"
#include "Ueditframe.h"
#include "Ukeywords.h"
#include "Umyutilites.h"
#include "Uselectcombo.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Literals only at file scope (see Uvteacher.cpp).
constexpr int kNodeRole = Qt::UserRole + 1;

QString Mark(pugi::xml_node node) { return QString::fromUtf8(node.attribute("operation").as_string()); }
bool Deleted(pugi::xml_node node) { return Mark(node) == Tedttch::kDelete; }
bool Named(pugi::xml_node node, const char *name) { return qstrcmp(node.name(), name) == 0; }

// The last child of that name not marked for deletion: what the editors may change.
pugi::xml_node LastLiving(pugi::xml_node parent, const char *name)
{
    pugi::xml_node last;
    for (pugi::xml_node child : parent.children(name))
        if (!Deleted(child))
            last = child;
    return last;
}

QString PositionKey(const QString &control, const QString &ending)
{
    return Tfvteach::kFormName + u'_' + control + u'_' + ending;
}

// A caption of the institution type's word: first letter upper-cased.
QString Capitalized(const QString &word) { return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1); }

// The text shown with every " " + word taken out ("5 класс" → "5").
QString WithoutWord(QString text, const QString &word)
{
    if (!word.isEmpty())
        ReplaceAll(text, u' ' + word, QString());
    return text;
}

QLineEdit *Field(QBoxLayout *row, QWidget *parent, const QString &name, const QString &caption, QLabel **label = nullptr)
{
    auto *column = new QVBoxLayout;
    auto *l = new QLabel(caption, parent);
    column->addWidget(l);
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    column->addWidget(edit);
    row->addLayout(column);
    if (label)
        *label = l;
    return edit;
}

// The up and down arrows of a spinner; `step` gets true for up.
QWidget *MakeSpinner(QWidget *parent, const QString &name, const std::function<void(bool)> &step)
{
    auto *spinner = new QWidget(parent);
    spinner->setObjectName(name);
    auto *arrows = new QVBoxLayout(spinner);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    for (const bool up : {true, false}) {
        auto *arrow = new QToolButton(spinner);
        arrow->setObjectName(name + (up ? u"_up"_s : u"_down"_s));
        arrow->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
        arrow->setAutoRaise(true);
        QObject::connect(arrow, &QToolButton::clicked, spinner, [step, up] { step(up); });
        arrows->addWidget(arrow);
    }
    return spinner;
}

// A button beside a read-only edit that opens the edit's directory.
QToolButton *PickButton(QBoxLayout *row, QWidget *parent, QAction *action)
{
    auto *button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setText(u"..."_s);
    row->addWidget(button);
    return button;
}

} // namespace

// ---- construction ----------------------------------------------------------------------------

void Tfvteach::BuildWorkPlacePage()
{
    wsInstitutions = std::make_unique<Tvedinst>(db);
    wsPositions = std::make_unique<Tdolzhnosts>(db);
    wsSubjects = std::make_unique<Tpredmets>(db);
    wsCategories = std::make_unique<Tqualcategories>(db);
    wsTypes = std::make_unique<Ttedinst>(db);
    wsBooks = std::make_unique<Tbooks>(db);

    AReloadTabWs = Action(u"Обновить"_s, u"Обновить из памяти"_s, &Tfvteach::AReloadTabWsExecute);
    AClearWs = Action(u"Очистить"_s, u"Очистить фильтр"_s, &Tfvteach::AClearWsExecute);
    AAddxmlws = Action(u"Добавить"_s, u"Добавить запись"_s, &Tfvteach::AAddxmlwsExecute);
    AAddxmlwschild = Action(u"Добавить дочернее"_s, u"Добавить дочернее"_s, &Tfvteach::AAddxmlwschildExecute);
    AAddxmlwscopy = Action(u"Добавить с копированием"_s, u"Добавление с копированием текущих значений "_s,
                           &Tfvteach::AAddxmlwscopyExecute);
    ADelxmlws = Action(u"Удалить"_s, u"Удаление выделенной записи"_s, &Tfvteach::ADelxmlwsExecute);
    AExpandws = Action(u"Раскрыть все"_s, u"Раскрыть все"_s, &Tfvteach::AExpandwsExecute);
    ACollapsews = Action(u"Свернуть все"_s, u"Свернуть все"_s, &Tfvteach::ACollapsewsExecute);
    ASelidEi = Action(u"..."_s, u"Открыть справочник ОУ"_s, &Tfvteach::ASelidEiExecute);
    ASelprdm = Action(u"..."_s, u"Открыть справочник предметов"_s, &Tfvteach::ASelprdmExecute);
    AAddbk = Action(u"Добавить"_s, u"Добавить учебники"_s, &Tfvteach::AAddbkExecute);
    ADelbk = Action(u"Удалить"_s, u"Удалить учебник из списка"_s, &Tfvteach::ADelbkExecute);

    auto *pageLayout = new QHBoxLayout(tshws);
    wsSplitter = new QSplitter(Qt::Horizontal, tshws);
    wsSplitter->setObjectName(u"wsSplitter"_s);
    pageLayout->addWidget(wsSplitter);

    // Left: the filter bar above the tree.
    auto *left = new QWidget(wsSplitter);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel(u" Фильтр учебных лет:"_s, left));
    auto *bar = new QHBoxLayout;
    edtfya = new QLineEdit(left);
    edtfya->setObjectName(u"edtfya"_s);
    edtfya->setToolTip(u"Пример: 2009-2010, или 2007-2011"_s);
    bar->addWidget(edtfya, 1);
    udyear = MakeSpinner(left, u"udyear"_s, [this](bool up) { udyearChangingEx(up); });
    bar->addWidget(udyear);
    for (QAction *a : {AReloadTabWs, AClearWs}) {
        auto *button = new QToolButton(left);
        button->setDefaultAction(a);
        bar->addWidget(button);
    }
    leftLayout->addLayout(bar);
    tvxmlws = new QTreeWidget(left);
    tvxmlws->setObjectName(u"tvxmlws"_s);
    tvxmlws->setHeaderHidden(true);
    tvxmlws->setContextMenuPolicy(Qt::CustomContextMenu);
    leftLayout->addWidget(tvxmlws, 1);
    pmvxmlws = new QMenu(tvxmlws);
    pmvxmlws->setObjectName(u"pmvxmlws"_s);
    pmvxmlws->addAction(AReloadTabWs);
    pmvxmlws->addSeparator();
    pmvxmlws->addActions({AAddxmlws, AAddxmlwschild, AAddxmlwscopy});
    pmvxmlws->addSeparator();
    pmvxmlws->addActions({AExpandws, ACollapsews});
    pmvxmlws->addSeparator();
    pmvxmlws->addAction(ADelxmlws);

    BuildWorkPlaceEditors(new QWidget(wsSplitter));
    wsSplitter->setStretchFactor(1, 1);
    ConnectWorkPlaceEdits();
    LoadWorkPlaceLayout();
}

void Tfvteach::BuildWorkPlaceEditors(QWidget *right)
{
    auto *column = new QVBoxLayout(right);
    pedtws = new QWidget(right);
    pedtws->setObjectName(u"pedtws"_s);
    auto *wsLayout = new QVBoxLayout(pedtws);

    Panel28 = new QWidget(pedtws);
    Panel28->setObjectName(u"Panel28"_s);
    auto *yearRow = new QHBoxLayout(Panel28);
    edtacyear = Field(yearRow, Panel28, u"edtacyear"_s, u"Учебный год*"_s);
    edtacyear->setInputMask(kYearMask);
    edtacyear->setReadOnly(true);
    UpDown1 = MakeSpinner(Panel28, u"UpDown1"_s, [this](bool up) { UpDown1ChangingEx(up); });
    yearRow->addWidget(UpDown1);
    auto *flags = new QVBoxLayout;
    chbxretstazh = new QCheckBox(u"Пенсионер по льготам"_s, Panel28);
    chbxretstazh->setObjectName(u"chbxretstazh"_s);
    chbxretage = new QCheckBox(u"Пенсионер по возрасту"_s, Panel28);
    chbxretage->setObjectName(u"chbxretage"_s);
    flags->addWidget(chbxretstazh);
    flags->addWidget(chbxretage);
    yearRow->addLayout(flags);
    edtexped = Field(yearRow, Panel28, u"edtexped"_s, u"  Пед. стаж*"_s);
    edtexped->setValidator(new QRegularExpressionValidator(QRegularExpression(kServicePattern), edtexped));
    wsLayout->addWidget(Panel28);

    Panel23 = new QWidget(pedtws);
    Panel23->setObjectName(u"Panel23"_s);
    auto *placeRow = new QHBoxLayout(Panel23);
    edtei = Field(placeRow, Panel23, u"edtei"_s, u"  Образовательное учреждение*"_s);
    edtei->setReadOnly(true);
    PickButton(placeRow, Panel23, ASelidEi);
    edtexei = Field(placeRow, Panel23, u"edtexei"_s, u"  Стаж в ОУ*"_s);
    edtexei->setValidator(new QRegularExpressionValidator(QRegularExpression(kServicePattern), edtexei));
    wsLayout->addWidget(Panel23);

    Panel21 = new QWidget(pedtws);
    Panel21->setObjectName(u"Panel21"_s);
    auto *positionRow = new QHBoxLayout(Panel21);
    auto *positionColumn = new QVBoxLayout;
    positionColumn->addWidget(new QLabel(u"  Должность*"_s, Panel21));
    cmbxdl = new QComboBox(Panel21);
    cmbxdl->setObjectName(u"cmbxdl"_s);
    positionColumn->addWidget(cmbxdl);
    positionRow->addLayout(positionColumn, 1);
    edtexdl = Field(positionRow, Panel21, u"edtexdl"_s, u"  Стаж в должн.*"_s);
    edtexdl->setValidator(new QRegularExpressionValidator(QRegularExpression(kServicePattern), edtexdl));
    edtst = Field(positionRow, Panel21, u"edtst"_s, u"  Ставка"_s);
    wsLayout->addWidget(Panel21);

    Panel5 = new QWidget(pedtws);
    Panel5->setObjectName(u"Panel5"_s);
    auto *categoryRow = new QVBoxLayout(Panel5);
    categoryRow->addWidget(new QLabel(u"  Категория*"_s, Panel5));
    cmbxqc = new QComboBox(Panel5);
    cmbxqc->setObjectName(u"cmbxqc"_s);
    categoryRow->addWidget(cmbxqc);
    wsLayout->addWidget(Panel5);
    column->addWidget(pedtws);

    pedtng = new QWidget(right);
    pedtng->setObjectName(u"pedtng"_s);
    auto *ngLayout = new QVBoxLayout(pedtng);
    auto *subjectRow = new QHBoxLayout;
    edtprdm = Field(subjectRow, pedtng, u"edtprdm"_s, u"  Предмет*"_s, &lprdm);
    edtprdm->setReadOnly(true);
    PickButton(subjectRow, pedtng, ASelprdm);
    edthours = Field(subjectRow, pedtng, u"edthours"_s, u"  Часов в год*"_s);
    ngLayout->addLayout(subjectRow);
    auto *groupRow = new QHBoxLayout;
    edtgroup = Field(groupRow, pedtng, u"edtgroup"_s, u"  Класс\\Курс\\Группа*:"_s, &lgroup);
    edtgroup->setInputMask(kGroupMask);
    edtaddgroup = Field(groupRow, pedtng, u"edtaddgroup"_s, u"  Дополнительно"_s, &lwsadd);
    edtaddgroup->setText(u"Литеры"_s);
    ngLayout->addLayout(groupRow);
    auto *books = new QGroupBox(u"  Учебники* "_s, pedtng);
    auto *booksLayout = new QHBoxLayout(books);
    lbxbks = new QListWidget(books);
    lbxbks->setObjectName(u"lbxbks"_s);
    booksLayout->addWidget(lbxbks, 1);
    auto *bookButtons = new QVBoxLayout;
    for (QAction *a : {AAddbk, ADelbk}) {
        auto *button = new QToolButton(books);
        button->setDefaultAction(a);
        bookButtons->addWidget(button);
    }
    bookButtons->addStretch();
    booksLayout->addLayout(bookButtons);
    ngLayout->addWidget(books, 1);
    column->addWidget(pedtng, 1);
    column->addStretch();
}

// Only the user's edits reach the working copy: filling the editors does not.
void Tfvteach::ConnectWorkPlaceEdits()
{
    connect(tvxmlws, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *entry) {
        if (wsTreeClearing || !wsInstitutions)
            return;
        wsEntry = entry;
        if (NodeOf(entry))
            ShowWorkPlaceEditors();
    });
    connect(tvxmlws, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        tvxmlwsContextPopup();
        pmvxmlws->popup(tvxmlws->viewport()->mapToGlobal(at));
    });
    connect(edtfya, &QLineEdit::returnPressed, AReloadTabWs, &QAction::trigger);
    connect(edtfya, &QLineEdit::textChanged, this,
            [this](const QString &text) { KeepLayoutValue(PositionKey(u"edtfya"_s, u"text"_s), text); });
    connect(wsSplitter, &QSplitter::splitterMoved, this, [this] {
        KeepLayoutValue(PositionKey(u"tvxmlws"_s, u"width"_s), QString::number(wsSplitter->sizes().value(0)));
    });

    using Setter = void (Tedttch::*)(pugi::xml_node, const QString &);
    const auto typed = [this](QLineEdit *edit, pugi::xml_node Tfvteach::*node, Setter setter) {
        connect(edit, &QLineEdit::textEdited, this, [this, edit, node, setter] {
            if (!filling)
                (model.get()->*setter)(this->*node, edit->text());
        });
    };
    typed(edtexped, &Tfvteach::wsYearNode, &Tedttch::SetExped);
    typed(edtexei, &Tfvteach::wsPlaceNode, &Tedttch::SetExedinst);
    typed(edtexdl, &Tfvteach::wsPlaceNode, &Tedttch::SetExdolzhn);
    typed(edtst, &Tfvteach::wsPlaceNode, &Tedttch::SetStavka);
    typed(edthours, &Tfvteach::wsWorkloadNode, &Tedttch::SetHours);
    typed(edtgroup, &Tfvteach::wsWorkloadNode, &Tedttch::SetNamegroup);
    typed(edtaddgroup, &Tfvteach::wsWorkloadNode, &Tedttch::SetAddinf);
    const auto ticked = [this](QCheckBox *box, Setter setter) {
        connect(box, &QCheckBox::clicked, this, [this, setter](bool on) {
            if (!filling)
                (model.get()->*setter)(wsYearNode, on ? u"True"_s : u"False"_s);
        });
    };
    ticked(chbxretstazh, &Tedttch::SetRetstazh);
    ticked(chbxretage, &Tedttch::SetRetage);
    connect(cmbxdl, &QComboBox::activated, this, [this] {
        if (!filling)
            PositionChosen();
    });
    connect(cmbxqc, &QComboBox::activated, this, [this] {
        if (!filling)
            CategoryChosen();
    });
}

void Tfvteach::AddWorkPlacePickLists(TPickLists &lists)
{
    // " select dolzhnost from dolzhnosts where blocked=false order by 1"
    lists.AddSorted(cmbxdl,
                    kwSelect + wsPositions->GetDolzhnost(0) + kwFrom + wsPositions->TableInfo(3) + kwWhere
                        + wsPositions->GetBlocked(0) + kwEquals + u"false"_s + kwOrderBy + u"1"_s,
                    wsPositions->GetDolzhnost(0));
    lists.AddSorted(cmbxqc,
                    kwSelect + wsCategories->GetQualcategory(0) + kwFrom + wsCategories->TableInfo(3) + kwOrderBy
                        + u"1"_s,
                    wsCategories->GetQualcategory(0));
}

// The page's own settings: the tree's width and the period typed. SaveLayout writes what
// KeepLayoutValue kept.
void Tfvteach::LoadWorkPlaceLayout()
{
    const QString file = db->Environment()->SettingsFile();
    if (file.isEmpty())
        return;
    const IniFile settings(file);
    const int width = settings.readInteger(kPositions, PositionKey(u"tvxmlws"_s, u"width"_s), 290);
    wsSplitter->setSizes({width, std::max(1, 1100 - width)});
    const QSignalBlocker quiet(edtfya);
    edtfya->setText(settings.readString(kPositions, PositionKey(u"edtfya"_s, u"text"_s)));
}

void Tfvteach::KeepLayoutValue(const QString &key, const QString &value) { laterPages[key] = value; }

// ---- the tree --------------------------------------------------------------------------------

pugi::xml_node Tfvteach::NodeOf(const QTreeWidgetItem *entry)
{
    if (!entry)
        return {};
    return pugi::xml_node(reinterpret_cast<pugi::xml_node_struct *>(entry->data(0, kNodeRole).value<quintptr>()));
}

QTreeWidgetItem *Tfvteach::AddWsEntry(QTreeWidgetItem *parent, const QString &text, pugi::xml_node node)
{
    auto *entry = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvxmlws);
    entry->setText(0, text);
    entry->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node.internal_object())));
    return entry;
}

// The period of edtfya as two years; an empty filter is every year. False, with the message,
// when the text does not hold exactly two.
bool Tfvteach::PeriodOfTree(int &first, int &last)
{
    QString text = edtfya->text();
    if (text.isEmpty()) {
        lf.acyb.clear();
        lf.acye.clear();
        text = u"1900-5000"_s;
    }
    const QStringList groups = SplitDigitGroups(text, false);
    bool firstOk = false, lastOk = false;
    if (groups.size() == 3) {
        first = groups[1].toInt(&firstOk);
        last = groups[2].toInt(&lastOk);
    }
    if (!firstOk || !lastOk) {
        ShowError(kBadYears);
        lf.acyb.clear();
        lf.acye.clear();
        return false;
    }
    lf.acyb = groups[1];
    lf.acye = groups[2];
    return true;
}

void Tfvteach::LoadWorkPlaceTree()
{
    const QSignalBlocker quiet(tvxmlws);
    wsTreeClearing = true;
    tvxmlws->clear();
    wsTreeClearing = false;
    wsEntry = nullptr;
    wsYearNode = wsPlaceNode = wsWorkloadNode = pugi::xml_node();
    int first = 0, last = 0;
    if (!PeriodOfTree(first, last)) {
        // No year to edit: the editors keep what they showed but take no typing, which would
        // reach no record.
        pedtws->setEnabled(false);
        pedtng->setEnabled(false);
        return;
    }
    const pugi::xml_node worker = model->WorkerNode();
    for (pugi::xml_node year : worker.children())
        if (!Deleted(year) && Named(year, "acyear"))
            AddYearEntry(year, first, last);
    tvxmlws->expandAll();
    ShowWorkPlaceEditors();
}

void Tfvteach::AddYearEntry(pugi::xml_node year, int first, int last)
{
    bool startOk = false, endOk = false;
    const int start = model->GetAcyb(year).trimmed().toInt(&startOk);
    const int end = model->GetAcye(year).trimmed().toInt(&endOk);
    // A year never stored is the user's work in progress, shown whatever the period: a save
    // that refused it leaves it here to be put right. A stored year whose bounds are no numbers
    // lies in no period.
    const bool fresh = model->GetAcyearId(year).trimmed().isEmpty();
    if (!fresh && (!startOk || !endOk || start < first || end > last))
        return;
    QTreeWidgetItem *entry = AddWsEntry(nullptr, model->GetAcyear(year) + kYearTail, year);
    wsEntry = entry;
    // Removing a place moves the next one into its position.
    for (pugi::xml_node place = year.first_child(); place;) {
        const pugi::xml_node next = place.next_sibling();
        if (!Deleted(place) && Named(place, "ws") && !AddPlaceEntries(entry, place))
            model->LeaveOutUnseenPlace(place);
        place = next;
    }
}

// The entries of a place of work and its workload; false when the place is to leave the
// working copy (its institution is one the login may not see).
bool Tfvteach::AddPlaceEntries(QTreeWidgetItem *yearEntry, pugi::xml_node place)
{
    const QString institution = model->GetScoollid(place).trimmed();
    const TRCmd read = wsInstitutions->ReadRecord(institution, false);
    QString name;
    if (read.code == 0) {
        name = wsInstitutions->GetNameedinst(2);
    } else if (read.code == 1) {
        // The query failed: nothing is known, so nothing is dropped or shown.
        return true;
    } else if (!institution.isEmpty() && institution != u"-1"_s) {
        return false;
    }
    // A new place whose institution is still to be picked is shown without a name.
    QTreeWidgetItem *placeEntry = AddWsEntry(yearEntry, name, place);
    QTreeWidgetItem *positionEntry = AddWsEntry(placeEntry, PositionLabel(place, true), place);
    for (pugi::xml_node workload : place.children("ng")) {
        if (Deleted(workload))
            continue;
        wsSubjects->ReadRecord(model->GetPredmetid(workload), false);
        AddWsEntry(positionEntry,
                   wsSubjects->GetPredmet(2) + u", "_s + model->GetNamegroup(workload) + u", ч/г: "_s
                       + model->GetHours(workload),
                   workload);
    }
    return true;
}

// "<position>, ставка: <rate>". A position not chosen yet is no error; one that cannot be read
// is reported (when asked) and left empty.
QString Tfvteach::PositionLabel(pugi::xml_node place, bool reportMissing)
{
    const QString id = model->GetDolzhnostid(place).trimmed();
    QString name;
    if (!id.isEmpty() && id != u"-1"_s) {
        if (wsPositions->ReadRecord(id, false).code == 0) {
            name = wsPositions->GetDolzhnost(2);
        } else {
            if (reportMissing)
                ShowError(kNoPosition);
            wsPositions->ReadRecord(u"-1"_s, false);
        }
    }
    return name + u", ставка: "_s + RateShown(place);
}

// The rate with a decimal comma; a new place's shows the value it is made with.
QString Tfvteach::RateShown(pugi::xml_node place) const
{
    QString rate = model->GetStavka(place);
    ReplaceAll(rate, u"."_s, u","_s);
    return rate;
}

void Tfvteach::MakeCurrent(QTreeWidgetItem *entry)
{
    wsEntry = entry;
    const QSignalBlocker quiet(tvxmlws);
    tvxmlws->setCurrentItem(entry);
}

// ---- the editors -----------------------------------------------------------------------------

void Tfvteach::ShowWorkPlaceEditors()
{
    if (wsEntry) {
        const pugi::xml_node node = NodeOf(wsEntry);
        if (!node || Deleted(node))
            return;
        if (Named(node, "acyear")) {
            wsYearNode = node;
            wsPlaceNode = LastLiving(node, "ws");
            wsWorkloadNode = LastLiving(wsPlaceNode, "ng");
        } else if (Named(node, "ws")) {
            wsPlaceNode = node;
            wsWorkloadNode = LastLiving(node, "ng");
            wsYearNode = node.parent();
        } else if (Named(node, "ng")) {
            wsWorkloadNode = node;
            wsPlaceNode = node.parent();
            wsYearNode = wsPlaceNode.parent();
        }
    } else {
        wsYearNode = wsPlaceNode = wsWorkloadNode = pugi::xml_node();
    }
    filling = true;
    ShowYearRow();
    ShowPlaceRows();
    ShowWorkloadRows();
    filling = false;
    // Without a year the editors take no typing: it would reach no record. "Добавить" gives one.
    pedtws->setEnabled(bool(wsYearNode));
    pedtng->setEnabled(bool(wsYearNode));
}

void Tfvteach::SetYearControlsEnabled(bool enabled)
{
    for (QWidget *w : {UpDown1, static_cast<QWidget *>(edtexped), static_cast<QWidget *>(edtacyear),
                       static_cast<QWidget *>(chbxretage), static_cast<QWidget *>(chbxretstazh)})
        w->setEnabled(enabled);
}

void Tfvteach::ShowYearRow()
{
    pedtws->setVisible(true);
    if (!wsYearNode) {
        edtacyear->clear();
        edtacyear->setToolTip(QString());
        chbxretstazh->setChecked(false);
        chbxretage->setChecked(false);
        edtexped->setText(kNoValueShown);
        return;
    }
    const QString year = model->GetAcyear(wsYearNode);
    edtacyear->setText(year);
    edtacyear->setToolTip(year);
    chbxretstazh->setChecked(ReadBoolValue(model->GetRetstazh(wsYearNode)).value_or(false));
    chbxretage->setChecked(ReadBoolValue(model->GetRetage(wsYearNode)).value_or(false));
    edtexped->setText(model->GetExped(wsYearNode));
    // Enabled again once the place of work's institution is known.
    SetYearControlsEnabled(false);
}

void Tfvteach::ShowPlaceRows()
{
    const bool withPlace = bool(wsPlaceNode);
    for (QWidget *w : {Panel23, Panel21, Panel5})
        w->setVisible(withPlace);
    edtei->clear();
    edtei->setToolTip(QString());
    cmbxdl->setCurrentIndex(-1);
    cmbxqc->setCurrentIndex(-1);
    if (!withPlace) {
        edtexdl->setText(kNoValueShown);
        edtst->setText(kNoValueShown);
        return;
    }
    const TRCmd read = wsInstitutions->ReadRecord(model->GetScoollid(wsPlaceNode).trimmed(), false);
    // The cache holds the institution shown or nothing: a cancelled pick leaves it as it is.
    wsInstitutions->Cache()->Clear();
    if (read.code == 0) {
        const int index = wsInstitutions->CachedIndexOf(wsInstitutions->KeyInfo(2));
        edtei->setText(wsInstitutions->Cache()->GetValue(index));
        edtei->setToolTip(edtei->text());
        edtei->setCursorPosition(0);
        SetYearControlsEnabled(true);
    } else if (read.code == 1) {
        ShowError(kNoInstitutionRead);
    }
    edtexei->setText(model->GetExedinst(wsPlaceNode));
    if (wsPositions->ReadRecord(model->GetDolzhnostid(wsPlaceNode).trimmed(), false).code == 0)
        SelectComboItem(cmbxdl, wsPositions->GetDolzhnost(2));
    edtexdl->setText(model->GetExdolzhn(wsPlaceNode));
    edtst->setText(RateShown(wsPlaceNode));
    // The place's own category or none: a category that cannot be read is not guessed.
    if (wsCategories->ReadRecord(model->GetCvalcategid(wsPlaceNode).trimmed(), false).code == 0)
        SelectComboItem(cmbxqc, wsCategories->GetQualcategory(2));
}

void Tfvteach::ShowWorkloadRows()
{
    if (!wsWorkloadNode) {
        for (QLineEdit *e : {edtprdm, edthours, edtgroup, edtaddgroup})
            e->clear();
        pedtng->setVisible(false);
        lbxbks->clear();
        return;
    }
    pedtng->setVisible(true);
    wsSubjects->Cache()->Clear();
    const int subject = wsSubjects->CachedIndexOf(model->GetPredmetid(wsWorkloadNode).trimmed());
    edtprdm->setText(subject < 0 ? QString() : wsSubjects->Cache()->GetValue(0));
    QString hours = model->GetHours(wsWorkloadNode);
    ReplaceAll(hours, u"."_s, u","_s);
    edthours->setText(hours);

    // The words of the institution's type: "Класс" and "Литера" at a school, "Курс" and
    // "Группа" at a college.
    // Both are asked together, once a type while the card stays loaded (a failed read is
    // asked again by the next workload shown).
    const QString type = wsInstitutions->GetTypeedinst(2);
    QStringList words = typeWords.value(type);
    if (!typeWords.contains(type)) {
        bool read = true;
        for (const TRCmd &r : wsTypes->GetValues(wsTypes->GetTypeedinst(0), TdmbADO::SqlText(type),
                                                 {wsTypes->GetGroupname(0), wsTypes->GetAddname(0)})) {
            words << (r.code == 0 ? r.value.trimmed() : QString());
            read = read && r.code != 1;
        }
        if (read)
            typeWords.insert(type, words);
    }
    const QString group = words.value(0);
    lgroup->setText(group.isEmpty() ? kNoGroupCaption : Capitalized(group) + u'*');
    edtgroup->setText(WithoutWord(model->GetNamegroup(wsWorkloadNode), group));
    const QString addition = words.value(1);
    lwsadd->setText(addition.isEmpty() ? u"Дополнительно"_s : Capitalized(addition));
    edtaddgroup->setText(WithoutWord(model->GetAddinf(wsWorkloadNode), addition));
    ShowBooks();
}

// ---- field handlers --------------------------------------------------------------------------

// The id of the first row of the chosen name; a name not found (or a failed look-up, told by
// its box) leaves the place without one, which its save then names.
void Tfvteach::PositionChosen()
{
    const TRCmd found = wsPositions->GetValue(wsPositions->GetDolzhnost(0), TdmbADO::SqlText(cmbxdl->currentText()),
                                              wsPositions->KeyInfo(0));
    model->SetDolzhnostid(wsPlaceNode, found.code == 0 ? found.value : QString());
}

void Tfvteach::CategoryChosen()
{
    const TRCmd found = wsCategories->GetValue(wsCategories->GetQualcategory(0),
                                               TdmbADO::SqlText(cmbxqc->currentText()), wsCategories->KeyInfo(0));
    model->SetCvalcategid(wsPlaceNode, found.code == 0 ? found.value : QString());
}

void Tfvteach::ASelidEiExecute()
{
    if (!wsPlaceNode)
        return;
    wsInstitutions->PrepareView(0);
    wsInstitutions->OpenListForm(0, 0, true);
    const TSelectRecords &picked = *wsInstitutions->Cache();
    if (picked.Count() == 0)
        return;
    filling = true;
    edtei->setText(picked.GetValue(0));
    edtei->setToolTip(edtei->text());
    edtei->setCursorPosition(0);
    filling = false;
    if (picked.GetKey(0) != model->GetScoollid(wsPlaceNode).trimmed()) {
        model->SetScoollid(wsPlaceNode, picked.GetKey(0));
        // The picked institution is one the login sees: the year may be edited now.
        wsInstitutions->ReadRecord(picked.GetKey(0), false);
        SetYearControlsEnabled(true);
    }
}

void Tfvteach::ASelprdmExecute()
{
    if (!wsWorkloadNode)
        return;
    const QString current = model->GetPredmetid(wsWorkloadNode).trimmed();
    if (current.isEmpty())
        return;
    wsSubjects->Cache()->Clear();
    wsSubjects->CachedIndexOf(current);
    wsSubjects->PrepareView(1);
    wsSubjects->OpenListForm(0, 0, true);
    const TSelectRecords &picked = *wsSubjects->Cache();
    filling = true;
    edtprdm->setText(picked.Count() > 0 ? picked.GetValue(0) : QString());
    filling = false;
    if (picked.Count() > 0 && picked.GetKey(0) != current)
        model->SetPredmetid(wsWorkloadNode, picked.GetKey(0));
}

// The spinners step a period of years: up gives the next academic year after the first year
// shown, down the one before it; an empty text steps from the year before the current one, so
// that the first step up gives the current academic year. Years stay of four digits, as the
// masks take them.
namespace {

QString SteppedYears(const QString &text, bool up)
{
    QStringList groups = SplitDigitGroups(text, false);
    if (groups.size() < 2)
        groups = SplitDigitGroups(PreviousAcademicYear(), false);
    bool ok = false;
    const int y = groups[1].toInt(&ok);
    const int start = up ? y + 1 : y - 1;
    if (!ok || start < 1000 || start + 1 > 9999)
        return text;
    return QString::number(start) + u'-' + QString::number(start + 1);
}

} // namespace

void Tfvteach::UpDown1ChangingEx(bool up)
{
    const QString years = SteppedYears(edtacyear->text(), up);
    edtacyear->setText(years);
    edtacyear->setToolTip(years);
    model->SetYearText(wsYearNode, edtacyear->text());
}

void Tfvteach::udyearChangingEx(bool up) { edtfya->setText(SteppedYears(edtfya->text(), up)); }

// ---- actions of the tree ---------------------------------------------------------------------

void Tfvteach::AReloadTabWsExecute() { LoadWorkPlaceTree(); }

void Tfvteach::AClearWsExecute()
{
    edtfya->clear();
    AReloadTabWs->trigger();
}

void Tfvteach::tvxmlwsContextPopup()
{
    AAddxmlwschild->setEnabled(true);
    QString caption = u"Добавить новый учебный год"_s;
    const pugi::xml_node node = NodeOf(wsEntry);
    if (Named(node, "acyear")) {
        caption = u"Добавить место работы"_s;
    } else if (Named(node, "ws")) {
        caption = u"Добавить нагрузку"_s;
    } else if (Named(node, "ng")) {
        caption = u"Добавить дочернее"_s;
        AAddxmlwschild->setEnabled(false);
    }
    AAddxmlwschild->setText(caption);
    AAddxmlwschild->setToolTip(caption);
}

void Tfvteach::WriteWorkingCopyAfterEdit() { model->WriteWorkingCopy(); }

void Tfvteach::AddWorkPlaceEntry(pugi::xml_node source)
{
    const pugi::xml_node node = NodeOf(wsEntry);
    if (!wsEntry || Named(node, "acyear")) {
        const pugi::xml_node year = model->AddAcademicYear(model->WorkerNode(), wsEntry ? source : pugi::xml_node());
        if (year)
            MakeCurrent(AddWsEntry(nullptr, model->GetAcyear(year) + kYearTail, year));
    } else if (Named(node, "ws")) {
        const pugi::xml_node place = model->AddPlaceOfWork(node.parent(), source);
        const QString label = model->GetDolzhnostid(place).isEmpty() ? u"Должность, ставка."_s
                                                                      : PositionLabel(place, false);
        // Beside the place's institution entry, also when its position entry was current.
        QTreeWidgetItem *placeEntry = NodeOf(wsEntry->parent()) == node ? wsEntry->parent() : wsEntry;
        MakeCurrent(AddWsEntry(placeEntry->parent(), label, place));
    } else if (Named(node, "ng")) {
        const pugi::xml_node workload = model->AddWorkload(node.parent(), source);
        workload.attribute("operation").set_value("insert");
        MakeCurrent(AddWsEntry(wsEntry->parent(), u"Новая запись"_s, workload));
    }
    ShowWorkPlaceEditors();
    WriteWorkingCopyAfterEdit();
}

void Tfvteach::AAddxmlwsExecute() { AddWorkPlaceEntry(pugi::xml_node()); }

void Tfvteach::AAddxmlwschildExecute()
{
    const pugi::xml_node node = NodeOf(wsEntry);
    if (!wsEntry) {
        AddWorkPlaceEntry(pugi::xml_node());
        return;
    }
    QTreeWidgetItem *added = nullptr;
    if (Named(node, "acyear")) {
        const pugi::xml_node place = model->AddPlaceOfWork(node, pugi::xml_node());
        const QString label = model->GetDolzhnostid(place).isEmpty() ? u"Должность, ставка."_s
                                                                      : PositionLabel(place, false);
        added = AddWsEntry(wsEntry, label, place);
    } else if (Named(node, "ws")) {
        const pugi::xml_node workload = model->AddWorkload(node, pugi::xml_node());
        workload.attribute("operation").set_value("insert");
        // Workloads go below the position entry, also when the institution entry was current.
        if (wsEntry->childCount() > 0 && NodeOf(wsEntry->child(0)) == node)
            wsEntry = wsEntry->child(0);
        added = AddWsEntry(wsEntry, u"Новая запись"_s, workload);
    } else {
        return;
    }
    wsEntry->setExpanded(true);
    MakeCurrent(added);
    ShowWorkPlaceEditors();
    WriteWorkingCopyAfterEdit();
}

void Tfvteach::AAddxmlwscopyExecute()
{
    AddWorkPlaceEntry(NodeOf(wsEntry));
    AReloadTabWs->trigger();
}

void Tfvteach::ADelxmlwsExecute()
{
    const pugi::xml_node node = NodeOf(wsEntry);
    if (!node)
        return;
    // The card counts as changed: closing or moving on asks about it.
    model->MarkDeleted(node);
    AReloadTabWs->trigger();
}

void Tfvteach::AExpandwsExecute() { tvxmlws->expandAll(); }

void Tfvteach::ACollapsewsExecute() { tvxmlws->collapseAll(); }
