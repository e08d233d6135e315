#include "Uvteacher.h"
#include "Uvtchrecords.h"

#include "DateEdits.h"
#include "Ucardreport.h"
#include "Uceducations.h"
#include "Ucenvironment.h"
#include "Ucspec.h"
#include "Ucstavrel.h"
#include "Ucvteachers.h"
// Places of work and workload page
#include "Ucbooks.h"
#include "Ucdolzhnosts.h"
#include "Uckedinst.h"
#include "Ucpredmets.h"
#include "Ucqualcategories.h"
#include "Ucvedinst.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "Udmb_ado.h"
#include "Ueditframe.h"
#include "Uformplacement.h"
#include "Ukeywords.h"
#include "Umyutilites.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Only literals at file scope: korbel.so may be unloaded with its window still there, and
// the window still reads its texts on the way out, after the module's other statics are gone.
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

QString Key(const QString &control, const QString &ending)
{
    return Tfvteach::kFormName + u'_' + control + u'_' + ending;
}

// The settings of the pages that are not built yet, with their defaults.
QList<std::pair<QString, QString>> LaterPageKeys()
{
    return {
        {Key(u"tvxmlws"_s, u"width"_s), u"290"_s},  {Key(u"tvxmlcrs"_s, u"width"_s), u"290"_s},
        {Key(u"tvxmlatt"_s, u"width"_s), u"290"_s}, {Key(u"tvxmlaw"_s, u"width"_s), u"290"_s},
        {Key(u"edtfya"_s, u"text"_s), QString()},    {Key(u"edtfkycrs"_s, u"text"_s), QString()},
        {Key(u"edtfkyatt"_s, u"text"_s), QString()}, {Key(u"edtfkyaw"_s, u"text"_s), QString()},
    };
}

QList<QString TCardFilter::*> FilterMembers()
{
    return {&TCardFilter::acyb, &TCardFilter::acye, &TCardFilter::crsb, &TCardFilter::crse,
            &TCardFilter::attb, &TCardFilter::atte, &TCardFilter::awb,  &TCardFilter::awe};
}

QStringList FilterNames()
{
    return {u"lf.acyb"_s, u"lf.acye"_s, u"lf.crsb"_s, u"lf.crse"_s, u"lf.attb"_s, u"lf.atte"_s, u"lf.awb"_s, u"lf.awe"_s};
}

QLineEdit *Edit(QVBoxLayout *column, QWidget *parent, const QString &name, const QString &caption)
{
    column->addWidget(new QLabel(caption, parent));
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    column->addWidget(edit);
    return edit;
}

void SelectItem(QComboBox *combo, const QString &text) { combo->setCurrentIndex(combo->findText(text)); }

// Keeps the errors shown while it lives and passes on everything else, so that why a save
// failed and what became of the command waiting on it are told in one box.
class TKeptErrors final : public dialogs::Backend {
public:
    TKeptErrors() : m_passOn(dialogs::active()), m_before(dialogs::install(this)) {}
    ~TKeptErrors() override { dialogs::install(m_before); }
    TKeptErrors(const TKeptErrors &) = delete;
    TKeptErrors &operator=(const TKeptErrors &) = delete;

    const QStringList &Errors() const { return m_errors; }
    void error(const QString &text) override { m_errors << text; }
    void info(const QString &text) override { m_passOn->info(text); }
    bool askYesNo(const QString &text) override { return m_passOn->askYesNo(text); }

private:
    dialogs::Backend *m_passOn;
    dialogs::Backend *m_before;
    QStringList m_errors;
};

} // namespace

Tfvteach::Tfvteach(TCstavrel *database, DataSet *workers, const QString &key, int workMode, bool isNew)
    : db(database), mode(workMode), openAsNew(isNew)
{
    setObjectName(kFormName);
    setAttribute(Qt::WA_DeleteOnClose, false);
    model = std::make_unique<Tedttch>(db);
    educations = std::make_unique<Teducations>(db);
    specialities = std::make_unique<Tspec>(db);
    report = std::make_unique<TCardReport>(db);
    BuildForm();
    UseList(workers, key);
    LoadFormPlacement(*db->Environment(), this, QString());
    LoadLayout();
    pbedt->setVisible(mode == 1);
    // The pick lists of every page, read together.
    TPickLists lists;
    AddWorkPlacePickLists(lists);
    pgatt->AddPickLists(lists);
    AddEducationPickList(lists);
    lists.Load(db);
}

Tfvteach::~Tfvteach()
{
    // Before the tables it names go.
    remembered.reset();
    SaveFormPlacement(*db->Environment(), this, QString());
    SaveLayout();
}

QAction *Tfvteach::Action(const QString &caption, const QString &hint, void (Tfvteach::*handler)())
{
    auto *action = new QAction(caption, this);
    action->setToolTip(hint);
    action->setStatusTip(hint);
    // Every command reads the card: a date field's text is taken first, and one that is no
    // date stops the command.
    connect(action, &QAction::triggered, this, [this, handler] {
        if (TakeDates(this))
            (this->*handler)();
    });
    addAction(action);
    return action;
}

QPushButton *Tfvteach::Button(QWidget *parent, const QString &name, QAction *action)
{
    auto *button = new QPushButton(action->text(), parent);
    button->setObjectName(name);
    button->setToolTip(action->toolTip());
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

void Tfvteach::BuildForm()
{
    setWindowTitle(QStringLiteral("Сведения о работнике"));
    resize(1100, 606);
    setMinimumWidth(kMinimumWidth);
    AUpdate = new QAction(u"Сохранить"_s, this);
    AUpdate->setToolTip(u"Сохранить данные "_s);
    connect(AUpdate, &QAction::triggered, this, [this] { AUpdateExecute(); });
    ACancel = Action(u"Закрыть"_s, u"Отменить"_s, &Tfvteach::ACancelExecute);
    AClearNewWoker = Action(u"Новый"_s, u"Очистить форму для нового работника"_s, &Tfvteach::AClearNewWokerExecute);
    ACopyWoker = Action(u"Копировать работника"_s, u"Копирование всех сведений текущего работника"_s,
                        &Tfvteach::ACopyWokerExecute);
    AExcel = Action(u"Передать сведения в Excel"_s, u"Передать все сведения в Excel"_s, &Tfvteach::AExcelExecute);
    APriorW = Action(u"<<"_s, u"Предыдущий работник"_s, &Tfvteach::APriorWExecute);
    ANextW = Action(u">>"_s, u"Следующий работник"_s, &Tfvteach::ANextWExecute);
    AReloadDB = Action(u"Обновить"_s, u"Обновить сведения из базы данных"_s, &Tfvteach::AReloadDBExecute);

    auto *layout = new QVBoxLayout(this);
    Splitter3 = new QSplitter(Qt::Vertical, this);
    pinfw = new QFrame(Splitter3);
    pinfw->setObjectName(u"pinfw"_s);
    auto *top = new QVBoxLayout(pinfw);
    sttinfw = new QLabel(pinfw);
    sttinfw->setObjectName(u"sttinfw"_s);
    sttinfw->setAlignment(Qt::AlignCenter);
    QFont big(u"Tahoma"_s);
    big.setPixelSize(20);
    sttinfw->setFont(big);
    top->addWidget(sttinfw);
    pctbls = new QTabWidget(Splitter3);
    pctbls->setObjectName(u"pctbls"_s);
    tshtch = new QWidget(pctbls);
    tshws = new QWidget(pctbls);
    tshcurs = new QWidget(pctbls);
    tshatt = new QWidget(pctbls);
    tshawards = new QWidget(pctbls);
    pctbls->addTab(tshtch, u"Работник"_s);
    pctbls->addTab(tshws, u"Место работы и нагрузка"_s);
    pctbls->addTab(tshcurs, u"Курсы"_s);
    pctbls->addTab(tshatt, u"Аттестации"_s);
    pctbls->addTab(tshawards, u"Поощрения"_s);
    Splitter3->setStretchFactor(1, 1);
    // The card's height has no minimum: a window lower than its pages scrolls them, and the bar
    // with the save and the worker arrows stays in sight.
    auto *pages = new QScrollArea(this);
    pages->setObjectName(u"sbxcard"_s);
    pages->setFrameShape(QFrame::NoFrame);
    pages->setWidgetResizable(true);
    pages->setWidget(Splitter3);
    layout->addWidget(pages, 1);
    BuildWorkerPage();
    BuildWorkPlacePage();
    BuildRecordPages();
    // Another page is left only with its dates taken.
    GuardPages(pctbls);
    // A date typed that is no date is a change of the card: moving on or closing asks about it,
    // and the save that follows tells it, so that it is never dropped without a word.
    for (TDateEdit *date : findChildren<TDateEdit *>())
        connect(date, &QLineEdit::textEdited, this, [this, date] {
            if (!date->IsReadable())
                model->SetModified(true);
        });

    auto *bar = new QWidget(this);
    bar->setFixedHeight(30);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    pbedt = new QWidget(bar);
    pbedt->setObjectName(u"pbedt"_s);
    auto *edit = new QHBoxLayout(pbedt);
    edit->setContentsMargins(0, 0, 0, 0);
    btnUpdate = Button(pbedt, u"btnUpdate"_s, AUpdate);
    btnClearDates = Button(pbedt, u"btnClearDates"_s, AClearNewWoker);
    btnClearDates->setText(u"Новый работник"_s);
    JvXPButton3 = Button(pbedt, u"JvXPButton3"_s, ACopyWoker);
    btnCancel = Button(pbedt, u"btnCancel"_s, ACancel);
    btnCancel->setVisible(false);
    btnReload = Button(pbedt, u"btnReload"_s, AReloadDB);
    for (QWidget *w : {static_cast<QWidget *>(btnUpdate), static_cast<QWidget *>(btnClearDates),
                       static_cast<QWidget *>(JvXPButton3), static_cast<QWidget *>(btnCancel)})
        edit->addWidget(w);
    edit->addStretch();
    edit->addWidget(btnReload); // kept at the bar's right edge
    pbedt->setVisible(false);
    auto *panel24 = new QWidget(bar);
    panel24->setObjectName(u"Panel24"_s);
    auto *moves = new QHBoxLayout(panel24);
    moves->setContentsMargins(0, 0, 0, 0);
    JvXPButton1 = Button(panel24, u"JvXPButton1"_s, APriorW);
    JvXPButton2 = Button(panel24, u"JvXPButton2"_s, ANextW);
    moves->addWidget(JvXPButton1);
    moves->addWidget(JvXPButton2);
    barLayout->addWidget(pbedt, 1);
    barLayout->addWidget(panel24);
    layout->addWidget(bar);
}

void Tfvteach::BuildWorkerPage()
{
    auto *pageLayout = new QHBoxLayout(tshtch);
    pageSplitter = new QSplitter(Qt::Horizontal, tshtch);
    pageLayout->addWidget(pageSplitter);
    pinfw1 = new QWidget(pageSplitter);
    pinfw1->setObjectName(u"pinfw1"_s);
    pinfw1->setMinimumWidth(kMinimumLeftPanel);
    auto *left = new QVBoxLayout(pinfw1);
    edtsnm = Edit(left, pinfw1, u"edtsnm"_s, u"  Фамилия*"_s);
    edtnm = Edit(left, pinfw1, u"edtnm"_s, u"  Имя*"_s);
    edtfnm = Edit(left, pinfw1, u"edtfnm"_s, u"  Отчество*"_s);
    left->addWidget(new QLabel(u"  Пол*"_s, pinfw1));
    cmbxsex = new QComboBox(pinfw1);
    cmbxsex->setObjectName(u"cmbxsex"_s);
    cmbxsex->addItems({u"жен."_s, u"муж."_s});
    cmbxsex->setCurrentIndex(-1);
    left->addWidget(cmbxsex);
    left->addWidget(new QLabel(u"  Дата рожд.*"_s, pinfw1));
    auto *born = new QHBoxLayout;
    edtdtborn = new TDateEdit(pinfw1);
    edtdtborn->setObjectName(u"edtdtborn"_s);
    edtdtborn->setDisplayFormat(kDateFormat);
    edtdtborn->setMinimumDate(QDate(1800, 1, 1));
    // A worker without a birth date keeps the card's "no date"; the field shows it empty.
    edtdtborn->SetEmptyDate(QDate::fromString(kwEmptyDate, kDateFormat));
    edtage = new QLineEdit(pinfw1);
    edtage->setObjectName(u"edtage"_s);
    edtage->setReadOnly(true);
    born->addWidget(edtdtborn);
    born->addWidget(edtage);
    left->addLayout(born);
    left->addWidget(new QLabel(u"  Образование*"_s, pinfw1));
    cmbxwed = new QComboBox(pinfw1);
    cmbxwed->setObjectName(u"cmbxwed"_s);
    left->addWidget(cmbxwed);
    left->addStretch();
    JvXPButton4 = Button(pinfw1, u"JvXPButton4"_s, AExcel);
    left->addWidget(JvXPButton4);

    Splitter5 = new QSplitter(Qt::Vertical, pageSplitter);
    Splitter5->setObjectName(u"Panel6"_s);
    gbxtsp = new QGroupBox(u"Специальности*"_s, Splitter5);
    gbxtsp->setObjectName(u"gbxtsp"_s);
    auto *specs = new QVBoxLayout(gbxtsp);
    lbxspec = new QListWidget(gbxtsp);
    lbxspec->setObjectName(u"lbxspec"_s);
    lbxspec->setWordWrap(true);
    specs->addWidget(lbxspec);
    BuildSpecialityButtons(specs);
    auto *panel6 = new QWidget(Splitter5);
    auto *right = new QVBoxLayout(panel6);
    edtadress = Edit(right, panel6, u"edtadress"_s, u"  Адрес"_s);
    edtphone = Edit(right, panel6, u"edtphone"_s, u"  Телефон"_s);
    auto *note = new QGroupBox(u"Примечание"_s, panel6);
    auto *noteLayout = new QVBoxLayout(note);
    mmaddinf = new QPlainTextEdit(note);
    mmaddinf->setObjectName(u"mmaddinf"_s);
    noteLayout->addWidget(mmaddinf);
    right->addWidget(note, 1);
    pageSplitter->setStretchFactor(1, 1);
    ConnectEdits();
}

// Only the user's edits change the card: filling the controls does not.
void Tfvteach::ConnectEdits()
{
    const auto text = [this](QLineEdit *edit, void (Tedttch::*setter)(pugi::xml_node, const QString &)) {
        connect(edit, &QLineEdit::textEdited, this, [this, setter](const QString &value) {
            if (!filling)
                (model.get()->*setter)(workerNode, value);
        });
    };
    text(edtsnm, &Tedttch::SetSurname);
    text(edtnm, &Tedttch::SetName);
    text(edtfnm, &Tedttch::SetFname);
    text(edtadress, &Tedttch::SetAdress);
    text(edtphone, &Tedttch::SetPhone);
    connect(cmbxsex, &QComboBox::activated, this, [this] {
        if (!filling)
            model->SetSex(workerNode, cmbxsex->currentText());
    });
    connect(cmbxwed, &QComboBox::activated, this, [this] {
        if (!filling)
            EducationChosen();
    });
    // Typed or picked in the calendar, whose pop-up then holds the focus: either is the
    // user's; filling the page sets `filling`.
    connect(edtdtborn, &TDateEdit::dateEdited, this, [this](const QDate &date) {
        if (!filling)
            model->SetDtb(workerNode, date.toString(kDateFormat));
    });
    connect(mmaddinf, &QPlainTextEdit::textChanged, this, [this] {
        if (!filling && mmaddinf->document()->isModified())
            model->SetPrimechanie(workerNode, mmaddinf->toPlainText());
    });
}

void Tfvteach::AddEducationPickList(TPickLists &lists)
{
    lists.Add(educations->NamesStatement(), [this](TCstavrel *database, DataSet &rows) {
        QStringList names;
        database->ColumnToList(&rows, educations->GetEducation(0), names, 0);
        const QSignalBlocker blocker(cmbxwed);
        cmbxwed->clear();
        names.sort();
        cmbxwed->addItems(names);
        cmbxwed->setCurrentIndex(-1);
    });
}

// The education's id by its name: the first row of that name; none found is told and changes
// nothing.
void Tfvteach::EducationChosen()
{
    const TSqlValue name = TdmbADO::SqlText(cmbxwed->currentText());
    const QString key = educations->KeyInfo(0);
    const QString sql = QStringLiteral(" select ") + key + QStringLiteral(" from ") + educations->TableInfo(0)
        + QStringLiteral(" where ") + educations->GetEducation(0) + u'=' + name.Sql() + u';';
    std::unique_ptr<DataSet> query(db->NewQuery());
    if (!db->OpenQuery(query.get(), sql, kNoEducationId))
        return;
    const int rows = query->rowCount();
    const QString id = rows > 0 ? query->fieldText(key) : QString();
    query->close();
    if (rows == 0) {
        ShowError(kNoEducationId);
        return;
    }
    model->SetEducationid(workerNode, id);
}

void Tfvteach::UseList(DataSet *newList, const QString &key)
{
    disconnect(listWatch);
    if (newList) {
        ownList.reset();
        list = newList;
        keyField = key;
        // The caller's list may go first (a closed page, a disconnection): the window then
        // goes out of sight and no longer walks it.
        listWatch = connect(newList, &QObject::destroyed, this, [this] { hide(); });
        return;
    }
    if (key.isEmpty())
        newWorker = true;
    keyField = QStringLiteral("id");
    OpenIdList(key);
}

void Tfvteach::OpenIdList(const QString &idText)
{
    ownList.reset(db->NewQuery());
    list = ownList.get();
    QStringList ids = SplitDigitGroups(idText, true);
    if (!ids.isEmpty())
        ids.removeFirst();
    if (ids.isEmpty()) {
        ShowError(kNoWorkers);
        return;
    }
    Tvteachers teachers(db);
    const QString sql = QStringLiteral(" select distinct ") + teachers.KeyInfo(3) + QStringLiteral(" as ")
        + teachers.KeyInfo(0) + QStringLiteral(" from ") + teachers.TableInfo(3) + QStringLiteral(" where ")
        + teachers.KeyInfo(3) + QStringLiteral(" in ") + u'(' + ids.join(QStringLiteral(", ")) + u')' + u';';
    db->OpenQuery(ownList.get(), sql, QStringLiteral("Ошибка получения работников!"));
}

QString Tfvteach::ListId() const
{
    // An unopened list counts as a list without rows.
    const QString id = list && list->isOpen() && list->rowCount() > 0 ? list->fieldText(keyField) : QString();
    return id.isEmpty() ? QStringLiteral("-1") : id;
}

bool Tfvteach::Retarget(DataSet *newList, const QString &key, int, bool isNew)
{
    // Edits of the card shown are asked about before it is replaced; kept, they stay shown.
    if (model->IsModified() && !SaveIfAsked(kAskSave))
        return true;
    openAsNew = isNew;
    UseList(newList, key);
    return OpenCard();
}

bool Tfvteach::OpenCard()
{
    if (openAsNew) {
        openAsNew = false;
        return ClearForNewWorker();
    }
    currentId = ListId();
    return LoadWorker(currentId);
}

bool Tfvteach::LoadWorker(const QString &id)
{
    if (!model->LoadCard(id, &lf)) {
        // The card shown stays, and so does the worker it belongs to.
        if (model->MainNode())
            currentId = model->GetWorkerId();
        return false;
    }
    BindModel();
    return true;
}

void Tfvteach::BindModel()
{
    workerNode = model->WorkerNode();
    RefreshPages();
    model->SetModified(false);
    newWorker = false;
}

void Tfvteach::RefreshPages()
{
    // The names every page shows are read together first, each once; the pages' reads are
    // then answered from memory, as long as this card is shown: walking its records asks none
    // again.
    if (!keepNames || !remembered) {
        typeWords.clear();
        remembered.reset();
        remembered = std::make_unique<TRememberedReads>(
            QList<TStandardTable *>{educations.get(), specialities.get(), wsInstitutions.get(), wsPositions.get(),
                                    wsSubjects.get(), wsCategories.get(), wsBooks.get(), pgcrs->Directory(),
                                    pgatt->Directory(), pgaw->Directory()});
    }
    QList<std::pair<TStandardTable *, QString>> reads;
    const pugi::xml_node worker = model->WorkerNode();
    reads.append({educations.get(), model->GetEducationid(worker)});
    for (pugi::xml_node speciality : worker.children("tspec"))
        reads.append({specialities.get(), model->GetSpecialnostid(speciality)});
    for (pugi::xml_node year : worker.children("acyear"))
        for (pugi::xml_node place : year.children("ws")) {
            reads.append({wsInstitutions.get(), model->GetScoollid(place).trimmed()});
            reads.append({wsPositions.get(), model->GetDolzhnostid(place).trimmed()});
            reads.append({wsCategories.get(), model->GetCvalcategid(place).trimmed()});
            for (pugi::xml_node workload : place.children("ng")) {
                reads.append({wsSubjects.get(), model->GetPredmetid(workload).trimmed()});
                for (pugi::xml_node book : workload.children("cnfngbk"))
                    reads.append({wsBooks.get(), QString::fromUtf8(book.attribute("bookid").as_string())});
            }
        }
    for (const TRecordPage *page : {static_cast<TRecordPage *>(pgcrs), static_cast<TRecordPage *>(pgatt),
                                    static_cast<TRecordPage *>(pgaw)})
        page->AddLookups(reads);
    ReadAheadRemembered(db, reads, Tedttch::kQueryCaption);
    ShowWorkerPage();
    LoadWorkPlaceTree();
    LoadCourseTree();
    LoadAttestationTree();
    LoadAwardTree();
}

void Tfvteach::ShowWorkerPage()
{
    const QSignalBlocker blocker(this);
    filling = true;
    currentId = model->GetWorkerId();
    const auto put = [](QLineEdit *edit, const QString &text) {
        edit->setText(text);
        edit->setToolTip(text);
    };
    put(edtsnm, model->GetSurname(workerNode));
    put(edtnm, model->GetName(workerNode));
    put(edtfnm, model->GetFname(workerNode));
    SelectItem(cmbxsex, model->GetSex(workerNode));
    cmbxsex->setToolTip(cmbxsex->currentText());
    QString born = model->GetDtb(workerNode);
    if (born.isEmpty())
        born = kwEmptyDate;
    QDate date = QDate::fromString(born, kDateFormat);
    if (!date.isValid())
        date = QDate::fromString(kwEmptyDate, kDateFormat);
    edtdtborn->setDate(date);
    edtdtborn->setToolTip(date.toString(kDateFormat));
    // No education, or one that cannot be read, shows none.
    const QString education =
        educations->ReadRecord(model->GetEducationid(workerNode), false).code == 0 ? educations->GetEducation(2) : QString();
    SelectItem(cmbxwed, education);
    cmbxwed->setToolTip(cmbxwed->currentText());
    // A worker not saved yet has neither: no "01.01.1900, 0 лет" of a date never given.
    const bool dated = !model->GetDtb(workerNode).isEmpty();
    edtage->setText(dated ? AgeText(model->GetTeacherage(workerNode)) : QString());
    put(edtadress, model->GetAdress(workerNode));
    put(edtphone, model->GetPhone(workerNode));
    mmaddinf->setPlainText(model->GetPrimechanie(workerNode));
    mmaddinf->document()->setModified(false);

    const QString person =
        model->GetSurname(workerNode) + u' ' + model->GetName(workerNode) + u' ' + model->GetFname(workerNode);
    setWindowTitle(QStringLiteral("Сведения о работнике: ") + person);
    const QString birth = dated ? QStringLiteral(", д.р. ") + born + QStringLiteral(", ") + edtage->text() : QString();
    sttinfw->setText(person + birth + u'\n' + QStringLiteral("Образование: ") + education + u'\n');

    ShowSpecialities();
    filling = false;
}

void Tfvteach::ClearCardControls()
{
    filling = true;
    for (QLineEdit *edit : {edtsnm, edtnm, edtfnm, edtadress, edtphone}) {
        edit->clear();
        edit->setToolTip(QString());
    }
    cmbxsex->setCurrentIndex(-1);
    cmbxsex->setToolTip(QString());
    edtdtborn->setDate(QDate::fromString(kwEmptyDate, kDateFormat));
    edtdtborn->setToolTip(kwEmptyDate);
    cmbxwed->setCurrentIndex(-1);
    cmbxwed->setToolTip(QString());
    edtage->clear();
    mmaddinf->clear();
    sttinfw->clear();
    lbxspec->clear();
    specialities->Cache()->Clear();
    filling = false;
}

bool Tfvteach::AUpdateExecute()
{
    // A date typed that is no date is told, and nothing is saved in its place.
    if (!TakeDates(this))
        return false;
    if (newWorker)
        model->WorkerNode().attribute("operation").set_value("insert");
    if (!model->SaveCard()) {
        // The unsaved card stays as it is, still marked modified, so nothing is dropped. The
        // pages show it as the save left it (it may have merged equal new list entries), each
        // on the record the user was at, so that a value refused can be put right there.
        const TShownRecords shown = ShownRecords();
        model->SetModified(true);
        RefreshPages();
        ChooseShownRecords(shown);
        return false;
    }
    newWorker = false;
    currentId = model->GetWorkerId();
    // The saved copy still marks its new records new: it must not be saved again as it is.
    // A connection lost on the way back is opened again by the second read. The names the
    // pages showed stay remembered: the save changed none.
    keepNames = true;
    const bool read = LoadWorker(currentId) || LoadWorker(currentId);
    keepNames = false;
    if (!read) {
        ShowError(kNotReadAfterSave);
        return true;
    }
    ShowSavedInList();
    return true;
}

// The list the card was opened on is read again, so that the worker just saved stands in it,
// current, as the card shows him (a new one included). One the list no longer takes leaves it
// at the row it was at. A list of ids given to the window holds only those.
void Tfvteach::ShowSavedInList()
{
    if (!list || list == ownList.get() || !list->isOpen() || list->sql().isEmpty())
        return;
    const int row = list->currentRow();
    if (!db->OpenQuery(list, list->sql(), QString()))
        return;
    db->LocateRecord(list, keyField, currentId);
    if (list->rowCount() > 0 && list->fieldText(keyField) != currentId && row >= 0)
        list->setCurrentRow(std::min(row, list->rowCount() - 1));
}

bool Tfvteach::AskToSaveBeforeLeaving()
{
    // A date still in its field is the card's edit; one that is no date has marked the card
    // changed, and the save asked for tells it.
    if (DatesAreReadable(this))
        TakeDates(this);
    if (!model->IsModified() || !AskYesNo(kAskSave))
        return true;
    bool saved;
    QStringList told;
    {
        const TKeptErrors kept;
        saved = AUpdateExecute();
        told = kept.Errors();
    }
    if (!saved)
        told << kLeaveCancelled;
    if (!told.isEmpty())
        ShowError(told.join(u"\n\n"_s));
    if (saved)
        return true;
    // The edits are where the user can save them or drop them.
    show();
    raise();
    activateWindow();
    return false;
}

bool Tfvteach::SaveIfAsked(const QString &question)
{
    if (!AskYesNo(question))
        return true;
    return AUpdateExecute();
}

// Asks, then closes; the close asks again about what is still unsaved (after "Нет", the same
// question a second time).
void Tfvteach::ACancelExecute()
{
    if (model->IsModified() && AskYesNo(kAskSave))
        AUpdateExecute();
    close();
}

void Tfvteach::showEvent(QShowEvent *event)
{
    // Hidden by its close and shown again for the next worker, where the user left it.
    if (!event->spontaneous())
        KeepInsideScreen(this);
    QWidget::showEvent(event);
}

void Tfvteach::closeEvent(QCloseEvent *event)
{
    // A date typed is the card's before it is asked about; one that is no date keeps it open.
    if (!TakeDates(this)) {
        event->ignore();
        return;
    }
    if (list && model->IsModified() && !SaveIfAsked(kAskSave)) {
        event->ignore();
        return;
    }
    // Once asked, the card is not asked about again by another close.
    if (model->IsModified())
        LoadWorker(currentId);
    event->accept();
}

void Tfvteach::AClearNewWokerExecute()
{
    // Typed and unsaved data is asked about, as moving on and closing ask.
    if (model->IsModified() && !SaveIfAsked(kAskSave))
        return;
    ClearForNewWorker();
}

bool Tfvteach::ClearForNewWorker()
{
    // Read first: when even the empty card cannot be read, the card shown stays as it is
    // rather than being turned into a new worker's.
    if (!model->LoadCard(QStringLiteral("-1"), &lf))
        return false;
    ClearCardControls();
    BindModel();
    Tedttch::MarkSubtreeInsert(model->WorkerNode());
    model->SetModified(false);
    newWorker = true;
    return true;
}

void Tfvteach::ACopyWokerExecute()
{
    model->CopyWorker(workerNode);
    RefreshPages();
    model->SetModified(true);
    newWorker = true;
}

void Tfvteach::AExcelExecute()
{
    if (model->IsModified()) {
        if (!AskYesNo(kAskSaveBeforePrint))
            return;
        if (!AUpdateExecute())
            return;
    }
    // The worker shown, wherever the list the window was opened on has moved meanwhile.
    if (currentId.isEmpty() || currentId == u"-1"_s)
        return;
    report->ExportWorker(currentId);
}

void Tfvteach::Move(bool forward)
{
    if (model->IsModified() && !SaveIfAsked(kAskSave))
        return;
    if (list && list->isOpen() && list->rowCount() > 0) {
        // From the worker shown: the list's row may have been moved by its own window.
        db->LocateRecord(list, keyField, currentId);
        if (forward)
            list->next();
        else
            list->prior();
        // At either end the list stays on its row and that worker is read again.
        if (list->eof())
            list->last();
        if (list->bof())
            list->first();
    }
    currentId = ListId();
    // Not read, the card shown stays, and the list goes back to its worker: the main list
    // and the card show one worker.
    if (!LoadWorker(currentId) && list && list->isOpen())
        db->LocateRecord(list, keyField, currentId);
}

void Tfvteach::APriorWExecute() { Move(false); }

void Tfvteach::ANextWExecute() { Move(true); }

void Tfvteach::AReloadDBExecute()
{
    if (!list)
        return;
    if (model->IsModified() && !SaveIfAsked(kAskSave))
        return;
    LoadWorker(currentId);
}

void Tfvteach::SaveLayout()
{
    const QString file = db->Environment()->SettingsFile();
    if (file.isEmpty())
        return;
    IniFile settings(file);
    IniFile::Batch batch(settings);
    // Before the window was first shown its panels have no size yet: what was read stays.
    const auto size = [](QSplitter *splitter, int stored) {
        const int now = splitter->sizes().value(0);
        return now > 0 ? now : stored;
    };
    settings.writeInteger(kPositions, Key(u"pinfw"_s, u"height"_s), size(Splitter3, storedTop));
    settings.writeInteger(kPositions, Key(u"pinfw1"_s, u"width"_s),
                          std::max(kMinimumLeftPanel, size(pageSplitter, storedLeft)));
    KeepRecordPagesLayout();
    for (const auto &[key, fallback] : LaterPageKeys())
        settings.writeString(kPositions, key, laterPages.value(key, fallback));
    settings.writeInteger(kPositions, Key(u"gbxtsp"_s, u"height"_s), size(Splitter5, storedSpec));
    settings.writeInteger(kPositions, Key(u"pctbls"_s, u"itemindex"_s), pctbls->currentIndex());
    const auto members = FilterMembers();
    for (int i = 0; i < members.size(); ++i)
        settings.writeString(kPositions, Key(FilterNames()[i], u"text"_s), lf.*members[i]);
}

void Tfvteach::LoadLayout()
{
    const QString file = db->Environment()->SettingsFile();
    if (file.isEmpty())
        return;
    const IniFile settings(file);
    const int top = storedTop = settings.readInteger(kPositions, Key(u"pinfw"_s, u"height"_s), 60);
    const int leftWidth = storedLeft =
        std::max(kMinimumLeftPanel, settings.readInteger(kPositions, Key(u"pinfw1"_s, u"width"_s), 290));
    for (const auto &[key, fallback] : LaterPageKeys())
        laterPages[key] = settings.readString(kPositions, key, fallback);
    RestoreRecordPagesLayout();
    const int specHeight = storedSpec = settings.readInteger(kPositions, Key(u"gbxtsp"_s, u"height"_s), 75);
    const int page = settings.readInteger(kPositions, Key(u"pctbls"_s, u"itemindex"_s), 0);
    const auto members = FilterMembers();
    for (int i = 0; i < members.size(); ++i)
        lf.*members[i] = settings.readString(kPositions, Key(FilterNames()[i], u"text"_s));

    Splitter3->setSizes({top, std::max(1, height() - top)});
    pageSplitter->setSizes({leftWidth, std::max(1, width() - leftWidth)});
    Splitter5->setSizes({specHeight, std::max(1, height() - specHeight)});
    pctbls->setCurrentIndex(page >= 0 && page < pctbls->count() ? page : 0);
}
