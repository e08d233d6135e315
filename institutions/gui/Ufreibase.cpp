#include "Ufreibase.h"

#include "DataSet.h"
#include "IniFile.h"
#include "Ucei.h"
#include "Ucenvironment.h"
#include "Uckedinst.h"
#include "Ucregions.h"
#include "Ucstavrel.h"
#include "Ueditframe.h"
#include "Ukeywords.h"
#include "Umyutilites.h"
#include "Uselectcombo.h"
#include "Uversions.h"

#include <QAction>
#include <QCollator>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kPositions = QStringLiteral("positions");

// The panels whose widths the settings file keeps, their defaults, and whether the panel is
// the splitter's left part.
struct PanelWidth {
    const char *name;
    int byDefault;
    bool left;
};
constexpr PanelWidth kPanelWidths[5] = {
    {"Panel12", 220, false}, {"Panel29", 450, false}, {"Panel14", 220, false}, {"Panel1", 150, false}, {"GroupBox1", 450, true}};

template <class W>
W *Named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A row of two parts with a splitter between them.
QSplitter *Split(QWidget *parent, const char *name)
{
    auto *s = Named(new QSplitter(Qt::Horizontal, parent), name);
    s->setChildrenCollapsible(false);
    return s;
}

// An edit with a flat button at its right end, 27 pixels at the least and as wide as its
// action's text needs.
QLineEdit *EditWithButton(QVBoxLayout *field, QWidget *panel, const char *name, QAction *action)
{
    auto *line = new QHBoxLayout;
    line->setSpacing(0);
    field->addLayout(line);
    QLineEdit *edit = FlatEdit(panel, name);
    line->addWidget(edit, 1);
    auto *button = new QToolButton(panel);
    button->setAutoRaise(true);
    button->setMinimumWidth(27);
    button->setDefaultAction(action);
    line->addWidget(button);
    return edit;
}

QString WidthKey(const QString &frame, const char *panel)
{
    return frame + u'_' + QString::fromLatin1(panel) + QStringLiteral("_width");
}

} // namespace

TInstitutionFrame::TInstitutionFrame(QWidget *owner, const QString &name, TCstavrel *database, Tei *table,
                                     std::unique_ptr<Tei> own)
    : QWidget(owner), db(database), written(table ? table : own.get()), ownWritten(std::move(own))
{
    pedt = MakeEditFrameShell(this, name, QSize(881, 392));
    auto *rows = new QVBoxLayout(pedt);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    AOpenURLei = new QAction(QStringLiteral("Открыть URL"), this);
    AOpenURLei->setObjectName(QStringLiteral("AOpenURLei"));
    AOpenURLei->setToolTip(QStringLiteral("Открыть URL"));
    connect(AOpenURLei, &QAction::triggered, this, [this] { AOpenURLeiExecute(); });
    AOpenMail = new QAction(QStringLiteral("Написать письмо"), this);
    AOpenMail->setObjectName(QStringLiteral("AOpenMail"));
    AOpenMail->setToolTip(QStringLiteral("Написать письмо"));
    connect(AOpenMail, &QAction::triggered, this, [this] { AOpenMailExecute(); });

    // Row 1: the name.
    QFrame *row1 = EditPanel(pedt, "Panel2");
    row1->setFixedHeight(55);
    EditField(row1, QStringLiteral("  Наименование ОУ*"))->addWidget(edtnmei = FlatEdit(row1, "edtnmei"));
    rows->addWidget(row1);

    // Row 2: the district (the derived frame's), then status and location.
    splitters[2] = Split(pedt, "Splitter3");
    splitters[2]->setFixedHeight(55);
    rows->addWidget(splitters[2]);
    districtPlace = EditPanel(splitters[2], "Panel3");
    splitters[2]->addWidget(districtPlace);
    Panel14 = EditPanel(splitters[2], "Panel14");
    splitters[2]->addWidget(Panel14);
    auto *inner = new QHBoxLayout(Panel14);
    inner->setContentsMargins(0, 0, 0, 0);
    splitters[3] = Split(Panel14, "Splitter4");
    inner->addWidget(splitters[3]);
    QFrame *status = EditPanel(splitters[3], "Panel15");
    EditField(status, QStringLiteral(" Статус ОУ*"))->addWidget(cmbxstatus = PickOnly(status, "cmbxstatus"));
    splitters[3]->addWidget(status);
    Panel1 = EditPanel(splitters[3], "Panel1");
    EditField(Panel1, QStringLiteral(" Расположение ОУ*"))->addWidget(cmbxlocation = PickOnly(Panel1, "cmbxlocation"));
    splitters[3]->addWidget(Panel1);
    // Their few short words show whole: the splitter leaves each box at least as wide.
    for (QComboBox *box : {cmbxstatus, cmbxlocation})
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    // Row 3: type and kind.
    splitters[1] = Split(pedt, "Splitter2");
    splitters[1]->setFixedHeight(55);
    rows->addWidget(splitters[1]);
    QFrame *type = EditPanel(splitters[1], "Panel28");
    EditField(type, QStringLiteral(" Тип ОУ*"))->addWidget(cmbxtei = PickOnly(type, "cmbxtei"));
    splitters[1]->addWidget(type);
    Panel29 = EditPanel(splitters[1], "Panel29");
    EditField(Panel29, QStringLiteral(" Вид ОУ*"))->addWidget(cmbxkei = PickOnly(Panel29, "cmbxkei"));
    splitters[1]->addWidget(Panel29);

    // Row 4: mail addresses and the site, each with its button.
    splitters[0] = Split(pedt, "Splitter1");
    splitters[0]->setFixedHeight(55);
    rows->addWidget(splitters[0]);
    QFrame *mail = EditPanel(splitters[0], "Panel11");
    edtemails = EditWithButton(EditField(mail, QStringLiteral(" Электронные адреса")), mail, "edtemails", AOpenMail);
    splitters[0]->addWidget(mail);
    Panel12 = EditPanel(splitters[0], "Panel12");
    edturlei = EditWithButton(EditField(Panel12, QStringLiteral("  Адрес сайта ОУ")), Panel12, "edturlei", AOpenURLei);
    splitters[0]->addWidget(Panel12);

    // Row 5: the note and the school module's information.
    splitters[4] = Split(pedt, "Splitter5");
    rows->addWidget(splitters[4], 1);
    GroupBox1 = Named(new QGroupBox(QStringLiteral("Примечание"), splitters[4]), "GroupBox1");
    (new QVBoxLayout(GroupBox1))->addWidget(mmaddinf = Named(new QPlainTextEdit(GroupBox1), "mmaddinf"));
    splitters[4]->addWidget(GroupBox1);
    GroupBox2 = Named(new QGroupBox(QStringLiteral("Дополнительно"), splitters[4]), "GroupBox2");
    (new QVBoxLayout(GroupBox2))->addWidget(mminfadm = Named(new QPlainTextEdit(GroupBox2), "mminfadm"));
    splitters[4]->addWidget(GroupBox2);
    mminfadm->setPlainText(kMemoText);
    mminfadm->setReadOnly(true);
    // The part without a kept width takes what the frame gains; no part is dragged narrower
    // than its caption and its box.
    for (int i = 0; i < 5; ++i)
        splitters[i]->setStretchFactor(kPanelWidths[i].left ? 1 : 0, 1);

    regions = std::make_unique<Tregions>(db);
    types = std::make_unique<Ttedinst>(db);
    kinds = std::make_unique<Tkedinst>(db);

    composeLetter = [this](TInstitutionLetter &letter) { return ComposeInstitutionLetter(db, letter); };
    sendLetter = [this](const QString &to, const TInstitutionLetter &letter) { SendInstitutionLetter(db, to, letter); };
    openSites = [](const QString &sites) { OpenUrls(sites); };
}

TInstitutionFrame::~TInstitutionFrame() { SavePanelWidths(); }

QVBoxLayout *TInstitutionFrame::DistrictField() { return EditField(districtPlace, QStringLiteral(" Район*")); }

void TInstitutionFrame::Finish()
{
    // The privileged logins are a setting; letter case does not count here.
    const QString login = db->Environment()->CurrentLogin();
    memoEditable = TextsEqual(login, QStringLiteral("admin"), true);
    for (const QString &privileged : TRegionSettings::Read(db->Environment()->Settings()).privilegedLogins)
        memoEditable = memoEditable || TextsEqual(login, privileged, true);
    mminfadm->setReadOnly(!memoEditable);
    LoadPanelWidths();
    FillCombos();
}

// ---- panel widths --------------------------------------------------------------------------

void TInstitutionFrame::LoadPanelWidths()
{
    const IniFile settings = db->Environment()->Settings();
    for (int i = 0; i < 5; ++i)
        loadedWidths[i] = settings.readInteger(kPositions, WidthKey(objectName(), kPanelWidths[i].name),
                                               kPanelWidths[i].byDefault);
    if (laidOut)
        ApplyPanelWidths();
}

void TInstitutionFrame::ApplyPanelWidths()
{
    // Outer splitters first: the status-and-location block takes its width before it is split.
    for (int i : {0, 1, 2, 4, 3})
        SplitKeeping(splitters[i], kPanelWidths[i].left ? 0 : 1, loadedWidths[i]);
}

void TInstitutionFrame::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!laidOut) {
        laidOut = true;
        ApplyPanelWidths();
    }
}

QList<int> TInstitutionFrame::PanelWidths() const
{
    if (!laidOut)
        return {loadedWidths[0], loadedWidths[1], loadedWidths[2], loadedWidths[3], loadedWidths[4]};
    return {Panel12->width(), Panel29->width(), Panel14->width(), Panel1->width(), GroupBox1->width()};
}

void TInstitutionFrame::SavePanelWidths()
{
    const QList<int> widths = PanelWidths();
    IniFile settings = db->Environment()->Settings();
    const IniFile::Batch batch(settings);
    for (int i = 0; i < 5; ++i)
        settings.writeInteger(kPositions, WidthKey(objectName(), kPanelWidths[i].name), widths[i]);
}

// ---- lists ---------------------------------------------------------------------------------

void TInstitutionFrame::FillCombos()
{
    {
        // Shown only when the lists cannot be read.
        const QSignalBlocker quiet1(cmbxlocation), quiet2(cmbxstatus);
        cmbxlocation->clear();
        cmbxlocation->addItems({QStringLiteral("город"), QStringLiteral("село")});
        cmbxstatus->clear();
        cmbxstatus->addItems({QStringLiteral("Закрыто"), QStringLiteral("не определено"), QStringLiteral("Переименовано"),
                              QStringLiteral("Работает")});
    }
    const QString one = kwOrderBy + QStringLiteral(" 1");
    const QString location = written->GetCityvillage(0);
    const QString status = QStringLiteral(" * from consts where consts.typeconst = 'statusei' order by id");
    const QString type = types->GetTypeedinst(0);
    const QString kind = kinds->GetKindedinst(0);
    // The lists travel together, the derived frame's first.
    QList<TComboList> lists = OwnCombos();
    lists << TComboList{cmbxlocation, kwSelect + location + kwFrom + LocationSource() + one, location}
          << TComboList{cmbxstatus, kwSelect + status, QStringLiteral("constname")}
          << TComboList{cmbxtei, kwSelect + type + kwFrom + types->TableInfo(0) + one, type}
          << TComboList{cmbxkei, kwSelect + kind + kwFrom + kinds->TableInfo(0) + one, kind};
    LoadSortedCombos(db, lists);
    // A combo box's own least width shows a few letters of its word only, whatever it adjusts
    // to: the status and the location keep their widest word's width, which the splitter then
    // leaves them.
    for (QComboBox *box : {cmbxstatus, cmbxlocation})
        box->setMinimumWidth(box->sizeHint().width());
}

// ---- the record ----------------------------------------------------------------------------

void TInstitutionFrame::ClearFields()
{
    ClearControls();
    written->ResetRecord(0);
}

void TInstitutionFrame::ClearControls()
{
    edtnmei->clear();
    edtemails->clear();
    edturlei->clear();
    for (QComboBox *box : {cmbxlocation, cmbxstatus, cmbxtei, cmbxkei})
        box->setCurrentIndex(-1);
    mmaddinf->clear();
    mminfadm->clear();
    shownType.Clear();
    shownKind.Clear();
}

void TInstitutionFrame::KeepShownNames()
{
    shownType.Keep(cmbxtei, written->GetTypeid(2));
    shownKind.Keep(cmbxkei, written->GetKindid(2));
}

bool TInstitutionFrame::NamesChanged() const { return shownType.Changed(cmbxtei) || shownKind.Changed(cmbxkei); }

bool TInstitutionFrame::PickedId(const TShownName &shown, const QComboBox *box, Tdbtable &lookup, const QString &column,
                                 const QString &failure, QString &id, const QStringList &scopes)
{
    return PickedNameId(db, shown, box, lookup, column, failure, id, scopes);
}

bool TInstitutionFrame::ReadControls()
{
    written->SetNameedinst(edtnmei->text());
    written->SetEmail(edtemails->text());
    written->SetUrlei(edturlei->text());
    // Every step runs, so that every message shows; one failed look-up stops the save.
    bool found = ReadDistrict();
    if (cmbxlocation->currentText().isEmpty())
        ShowError(kNoLocation);
    else
        written->SetCityvillage(cmbxlocation->currentText());
    // A type or kind left as it was shown keeps its stored id.
    QString id;
    if (PickedId(shownType, cmbxtei, *types, types->GetTypeedinst(0), kNoType, id))
        written->SetTypeid(id);
    else
        found = false;
    if (PickedId(shownKind, cmbxkei, *kinds, kinds->GetKindedinst(0), kNoKind, id))
        written->SetKindid(id);
    else
        found = false;
    written->SetAddinformation(mmaddinf->toPlainText());
    if (memoEditable)
        written->SetSchmodule(mminfadm->toPlainText());
    // A stored status the list lacks shows as no item: it stays as stored.
    if (cmbxstatus->currentIndex() >= 0)
        written->SetStatusei(cmbxstatus->currentText());
    return found;
}

bool TInstitutionFrame::IsDuplicate() { return ReportStoredTwin(*written) != 2; }

int TInstitutionFrame::InsertData()
{
    // A duplicate, or a check that could not be made, stores nothing and says so.
    if (!ReadControls() || IsDuplicate())
        return 0;
    return StoreNewRecord(db, *written, refresh, list, listKeyField);
}

int TInstitutionFrame::UpdateData() { return ReadControls() ? WriteRecordChanges(*written, refresh) : 0; }

void TInstitutionFrame::MoveTo(bool next)
{
    // A record whose names cannot be told cannot be saved (their messages were shown), yet
    // what the user typed is still a change: asked about it, the user who wants it saved
    // stays on the record to put the names right.
    const bool readable = ReadControls();
    const bool changed = written->IsChanged() || (!readable && NamesChanged());
    const int row = list ? list->currentRow() : -1;
    // An institution that cannot be read leaves the one shown, and the list on it.
    if (LeaveRecord(changed, [this, readable] { return readable && UpdateData() == 1; }, list, next) && !ShowListRecord()
        && list)
        list->setCurrentRow(row);
}

void TInstitutionFrame::NextRecord() { MoveTo(true); }

void TInstitutionFrame::PriorRecord() { MoveTo(false); }

// ---- letter and site -----------------------------------------------------------------------

void TInstitutionFrame::AOpenURLeiExecute()
{
    if (!edturlei->text().isEmpty())
        openSites(edturlei->text());
}

void TInstitutionFrame::AOpenMailExecute()
{
    // Told before the letter is written, not after.
    if (!AddressesSomebody(edtemails->text())) {
        ShowInfo(kNoAddress);
        return;
    }
    TInstitutionLetter letter;
    if (composeLetter(letter))
        sendLetter(edtemails->text(), letter);
}
