#include "Ufrvbks.h"

#include "DataSet.h"
#include "Dialogs.h"
#include "IniFile.h"
#include "Ucauthors.h"
#include "Ucbooks.h"
#include "Uccnfbkau.h"
#include "Ucenvironment.h"
#include "Ucpredmets.h"
#include "Ucstavrel.h"
#include "Ueditframe.h"
#include "Ukeywords.h"
#include "Umyutilites.h"
#include "Uselectcombo.h"
#include "Uwexcell.h"

#include <QAction>
#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kPositions = QStringLiteral("positions");
const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");

// The panels whose widths the settings file keeps, with their defaults.
struct PanelWidth {
    const char *name;
    int byDefault;
};
constexpr PanelWidth kPanelWidths[] = {{"Panel9", 725}, {"Panel6", 618}, {"Panel1", 176}, {"Panel2", 948}};
// The class panel keeps its designed width.
constexpr int kClassWidth = 161;

template <class Edit>
Edit *Named(Edit *edit, const char *name)
{
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QFrame *Panel(QWidget *parent, const char *name)
{
    auto *p = Named(new QFrame(parent), name);
    p->setFrameShape(QFrame::Panel);
    p->setFrameShadow(QFrame::Raised);
    return p;
}

// A row of the frame: a panel filled by an inner panel, which is returned.
QFrame *Row(QVBoxLayout *rows, QWidget *parent, const char *outerName, const char *innerName, QFrame *&outer)
{
    outer = Panel(parent, outerName);
    rows->addWidget(outer);
    auto *fill = new QVBoxLayout(outer);
    fill->setContentsMargins(0, 0, 0, 0);
    QFrame *inner = Panel(outer, innerName);
    fill->addWidget(inner);
    return inner;
}

// A panel with its caption over its control; the caller adds the control.
QVBoxLayout *Column(QWidget *panel, QLabel *&label, const char *labelName, const QString &text)
{
    auto *l = new QVBoxLayout(panel);
    l->setContentsMargins(1, 1, 1, 1);
    l->setSpacing(0);
    label = Named(new QLabel(text, panel), labelName);
    l->addWidget(label);
    return l;
}

// A key of the settings file's section "positions": frame name, "_", panel name, "_width".
QString WidthKey(const QString &frame, const char *panel)
{
    return frame + u'_' + QString::fromLatin1(panel) + QStringLiteral("_width");
}

// "description|patterns|..." as the file dialog takes it: "description (patterns)".
QStringList NameFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') + u')';
    return out;
}

} // namespace

Tfrvbks::Tfrvbks(QWidget *owner, Tbooks *books) : QWidget(owner), table(books), db(books->Db())
{
    pedt = MakeEditFrameShell(this, QStringLiteral("frvbks"), QSize(721, 226));
    auto *rows = new QVBoxLayout(pedt);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // Row 1: the title.
    Panel9 = Row(rows, pedt, "Panel7", "Panel9", Panel7);
    Column(Panel9, lnmou, "lnmou", QStringLiteral("  Наименование учебника*"))
        ->addWidget(edtnmbk = Named(new QLineEdit(Panel9), "edtnmbk"));

    // Row 2: subject, publisher, class, with splitters between them.
    Panel4 = Panel(pedt, "Panel4");
    rows->addWidget(Panel4);
    auto *row2 = new QHBoxLayout(Panel4);
    row2->setContentsMargins(0, 0, 0, 0);
    Splitter = Named(new QSplitter(Qt::Horizontal, Panel4), "Splitter");
    Splitter->setChildrenCollapsible(false);
    row2->addWidget(Splitter);
    Panel6 = Panel(Splitter, "Panel6");
    Column(Panel6, Label3, "Label3", QStringLiteral(" Предмет*"))
        ->addWidget(cmbxprdm = Named(new QComboBox(Panel6), "cmbxprdm"));
    Panel1 = Panel(Splitter, "Panel1");
    Column(Panel1, Label2, "Label2", QStringLiteral("Издательство/Год издания"))
        ->addWidget(edtizd = Named(new QLineEdit(Panel1), "edtizd"));
    Panel8 = Panel(Splitter, "Panel8");
    Column(Panel8, Label1, "Label1", QStringLiteral("Класс*"))
        ->addWidget(edtclsbk = Named(new QLineEdit(Panel8), "edtclsbk"));
    Label1->setAlignment(Qt::AlignCenter);
    Splitter->addWidget(Panel6);
    Splitter->addWidget(Panel1);
    Splitter->addWidget(Panel8);
    Splitter->setStretchFactor(1, 1);

    // Row 3: the authors, read-only, picked through the button.
    Panel29 = Row(rows, pedt, "Panel2", "Panel29", Panel2);
    auto *authorsLine = new QHBoxLayout;
    authorsLine->setSpacing(0);
    Column(Panel29, Label16, "Label16", QStringLiteral(" Авторы*"))->addLayout(authorsLine);
    edtau = Named(new QLineEdit(Panel29), "edtau");
    edtau->setReadOnly(true);
    authorsLine->addWidget(edtau, 1);
    ASelidsAu = new QAction(QStringLiteral("…"), this);
    ASelidsAu->setObjectName(QStringLiteral("ASelidsAu"));
    ASelidsAu->setToolTip(QStringLiteral("Открыть справочник авторов"));
    ASelidsAu->setStatusTip(ASelidsAu->toolTip());
    connect(ASelidsAu, &QAction::triggered, this, [this] { ASelidsAuExecute(); });
    btnau = Named(new QToolButton(Panel29), "btnau");
    btnau->setDefaultAction(ASelidsAu);
    authorsLine->addWidget(btnau);

    // Row 4: the blocked flag and the import, for list mode 1 only.
    Panel5 = Panel(pedt, "Panel5");
    rows->addWidget(Panel5);
    auto *row4 = new QHBoxLayout(Panel5);
    row4->setContentsMargins(1, 1, 1, 1);
    Panel3 = Panel(Panel5, "Panel3");
    Panel3->setFixedWidth(137);
    auto *flag = new QHBoxLayout(Panel3);
    flag->setContentsMargins(4, 0, 0, 0);
    chbxblocked = Named(new QCheckBox(QStringLiteral("Блокировать"), Panel3), "chbxblocked");
    flag->addWidget(chbxblocked);
    row4->addWidget(Panel3);
    btnloadbooks = Named(new QPushButton(QStringLiteral("Загрузить из файла"), Panel5), "btnloadbooks");
    btnloadbooks->setAutoDefault(false);
    connect(btnloadbooks, &QPushButton::clicked, this, [this] { btnloadbooksClick(); });
    row4->addWidget(btnloadbooks);
    row4->addStretch(1);
    Panel3->setVisible(false);
    btnloadbooks->setVisible(false);
    rows->addStretch(1);

    query.reset(db->NewQuery());
    if (!query)
        ShowError(kNoQuery); // after the database object's own message
    authors = std::make_unique<Tauthors>(db);
    links = std::make_unique<Tcnfbkau>(db);
    subjects = std::make_unique<Tpredmets>(db);
    LoadPanelWidths();
    LoadSubjects();
    if (table->CurrentMode() == 0 || table->CurrentMode() == 1) {
        Panel3->setVisible(table->CurrentMode() == 1);
        btnloadbooks->setVisible(table->CurrentMode() == 1);
    }

    chooseFile = [this](QString &file) {
        if (!odxls) {
            odxls = new QFileDialog(this, kFileTitle);
            odxls->setObjectName(QStringLiteral("odxls"));
            odxls->setFileMode(QFileDialog::ExistingFile);
            odxls->setAcceptMode(QFileDialog::AcceptOpen);
            odxls->setNameFilters(NameFilters(kFileFilter));
        }
        if (odxls->exec() != QDialog::Accepted || odxls->selectedFiles().isEmpty())
            return false;
        file = odxls->selectedFiles().constFirst();
        return true;
    };
}

Tfrvbks::~Tfrvbks()
{
    SavePanelWidths();
}

void Tfrvbks::showEvent(QShowEvent *event)
{
    laidOut = true;
    QWidget::showEvent(event);
}

// ---- panel widths --------------------------------------------------------------------------

void Tfrvbks::LoadPanelWidths()
{
    const IniFile settings = db->Environment()->Settings();
    for (int i = 0; i < 4; ++i)
        loadedWidths[i] = settings.readInteger(kPositions, WidthKey(objectName(), kPanelWidths[i].name),
                                               kPanelWidths[i].byDefault);
    Panel9->resize(loadedWidths[0], Panel9->height());
    Panel2->resize(loadedWidths[3], Panel2->height());
    // Subject and publisher sit side by side in the splitter; the class keeps its width.
    Splitter->setSizes({loadedWidths[1], loadedWidths[2], kClassWidth});
}

void Tfrvbks::SavePanelWidths()
{
    // A frame never shown has no widths of its own: what was loaded goes back.
    const int widths[4] = {laidOut ? Panel9->width() : loadedWidths[0], laidOut ? Panel6->width() : loadedWidths[1],
                           laidOut ? Panel1->width() : loadedWidths[2], laidOut ? Panel2->width() : loadedWidths[3]};
    IniFile settings = db->Environment()->Settings();
    const IniFile::Batch batch(settings);
    for (int i = 0; i < 4; ++i)
        settings.writeInteger(kPositions, WidthKey(objectName(), kPanelWidths[i].name), widths[i]);
}

// ---- the record ----------------------------------------------------------------------------

void Tfrvbks::LoadSubjects()
{
    QStringList items;
    db->LoadDistinctValues(kwSelect + subjects->GetPredmet(0) + kwFrom + subjects->TableInfo(0) + kwOrderBy
                               + QStringLiteral(" 1"),
                           subjects->GetPredmet(0), items, 0);
    // A sorted list, in the order Russian readers expect.
    QCollator order(QLocale(QLocale::Russian, QLocale::Russia));
    std::stable_sort(items.begin(), items.end(),
                     [&](const QString &a, const QString &b) { return order.compare(a, b) < 0; });
    subjectNames = items;
    const QSignalBlocker quiet(cmbxprdm);
    cmbxprdm->clear();
    cmbxprdm->addItems(items);
    cmbxprdm->setCurrentIndex(-1);
}

void Tfrvbks::ClearFields()
{
    edtnmbk->clear();
    edtizd->clear();
    edtau->clear();
    edtclsbk->clear();
    cmbxprdm->setCurrentIndex(-1);
    authors->Cache()->Clear();
    links->Cache()->Clear();
    storedLinks.Clear();
}

QString Tfrvbks::ClassListOf(const QString &clss)
{
    const QStringList g = SplitDigitGroups(clss, false);
    const int count = g.value(0).toInt();
    if (count == 0)
        return QString();
    const QStringList runs = g.mid(1);
    if (!clss.contains(u'-'))
        return runs.join(kwComma);
    const int first = Tbooks::ClassNumber(runs[0]);
    const int last = count > 1 ? Tbooks::ClassNumber(runs[1]) : first;
    if (first > Tbooks::kMaxClass || last > Tbooks::kMaxClass || last - first + 1 > Tbooks::kMaxRange)
        return runs.join(kwComma);
    QString list = QString::number(first);
    for (int n = first + 1; n <= last; ++n)
        AppendWithSeparator(list, QString::number(n), kwComma);
    return list;
}

void Tfrvbks::FrameToRecord()
{
    table->SetNamebook(edtnmbk->text());
    table->SetIzdvo(edtizd->text());
    RecordSubject(cmbxprdm->currentText());
    table->SetAuthorsbk(edtau->text());
    table->SetClss(edtclsbk->text());
    table->SetInclss(ClassListOf(edtclsbk->text()));
    if (table->CurrentMode() == 1)
        table->SetBlocked(chbxblocked->isChecked() ? kTrue : kFalse);
}

void Tfrvbks::RecordSubject(const QString &name)
{
    const TRCmd subject = subjects->GetValue(subjects->GetPredmet(0), TdmbADO::SqlText(name), subjects->KeyInfo(0));
    if (subject.code == 0) {
        table->SetPredmetid(subject.value);
    } else {
        // The value check then refuses the textbook for its missing subject.
        ShowError(kSubjectNotFound);
        table->SetPredmetid(QString());
    }
}

bool Tfrvbks::BookExists()
{
    const TRCmd r = table->IdentifyRecord(QString());
    if (r.code == 2)
        return false;
    if (r.code == 0) {
        if (showMessages)
            ShowInfo(kExists);
        return true;
    }
    ShowInfo(kCheckFailed);
    return true;
}

QStringList Tfrvbks::PickedAuthors() const
{
    const TSelectRecords &picked = *authors->Cache();
    QStringList ids;
    for (int i = 0; i < picked.Count(); ++i)
        ids << picked.GetKey(i);
    return ids;
}

bool Tfrvbks::AfterSave(const TRCmd &saved, const Tbooks::TLinks &made, bool linksWritten, const QString &done)
{
    if (saved.code != 0)
        return false;
    // The stored links become what the database now holds, so a second save works on them
    // and not on what was loaded before.
    if (linksWritten) {
        links->Cache()->Clear();
        storedLinks.Clear();
        for (const auto &[linkId, authorId] : made)
            storedLinks.Add(linkId, saved.value, authorId);
    }
    if (refresh)
        refresh->trigger();
    if (showMessages)
        ShowInfo(done);
    return true;
}

int Tfrvbks::InsertBook()
{
    FrameToRecord();
    return StoreBook(PickedAuthors(), nullptr);
}

int Tfrvbks::StoreBook(const QStringList &authorIds, QString *bookId)
{
    // The table's own check comes first: its message names what is missing, where a look-up
    // by the incomplete values could only fail.
    table->NormalizeValues();
    table->MakeSqlValues();
    if (!table->CheckValues())
        return 0;
    if (BookExists()) {
        if (!updateExisting)
            return 0;
        const TRCmd found = table->IdentifyRecord(QString());
        // Nothing could be told apart: there is no textbook to update.
        if (found.value.isEmpty())
            return 0;
        if (bookId)
            *bookId = found.value;
        table->ReadRecord(found.value, false);
        if (!table->IsChanged())
            return 0;
        return SaveUpdate(LinkMode::Kept);
    }
    Tbooks::TLinks made;
    const TRCmd saved = table->InsertWithAuthors(*links, authorIds, made);
    if (!AfterSave(saved, made, true, kInserted))
        return 0;
    if (bookId)
        *bookId = saved.value;
    db->LocateRecord(list, listKeyField, saved.value);
    return 1;
}

int Tfrvbks::UpdateBook()
{
    FrameToRecord();
    if (!table->IsChanged())
        return 0;
    return SaveUpdate(LinkMode::Compared);
}

int Tfrvbks::SaveUpdate(LinkMode linksMode)
{
    // Changed authors: every stored link goes and every picked author gets one.
    const bool changed = linksMode == LinkMode::Compared && Tbooks::AuthorsChanged(*authors->Cache(), storedLinks);
    QStringList replaced;
    for (int i = 0; changed && i < storedLinks.Count(); ++i)
        replaced << storedLinks.GetKey(i);
    Tbooks::TLinks made;
    const TRCmd saved = table->UpdateWithAuthors(*links, changed ? &replaced : nullptr, PickedAuthors(), made);
    return AfterSave(saved, made, changed, kUpdated) ? 1 : 0;
}

void Tfrvbks::ShowAuthors()
{
    const TSelectRecords &picked = *authors->Cache();
    QStringList names;
    for (int i = 0; i < picked.Count(); ++i)
        names << picked.GetValue(i);
    edtau->setText(names.join(kwComma));
}

bool Tfrvbks::ReadLinks(const QString &bookId)
{
    const TSqlValue id = TdmbADO::SqlNumber(bookId, table->KeyInfo(1));
    if (id.IsRefused()) {
        ShowError(id.Refusal());
        return false;
    }
    if (!query)
        return false;
    const QString key = links->KeyInfo(0);
    if (!db->OpenQuery(query.get(),
                       kwSelect + key + kwFrom + links->TableInfo(0) + kwWhere + links->GetBookid(0) + kwEquals + id.Sql()
                           + kwOrderBy + key,
                       kLinksCaption))
        return false;
    for (query->first(); !query->eof(); query->next()) {
        links->CachedIndexOf(query->fieldText(key));
        authors->CachedIndexOf(links->GetAuthorid(2));
        storedLinks.Add(links->KeyInfo(2), links->GetBookid(2), links->GetAuthorid(2));
    }
    return true;
}

void Tfrvbks::LoadBook()
{
    ClearFields();
    if (!list || list->rowCount() == 0)
        return;
    // A row gone from the table meanwhile leaves the frame empty.
    if (table->ReadRecord(list->fieldText(listKeyField), true).code != 0)
        return;
    edtnmbk->setText(table->GetNamebook(2));
    if (subjects->ReadRecord(table->GetPredmetid(2), true).code == 0)
        SelectComboItem(cmbxprdm, subjects->GetPredmet(2));
    edtizd->setText(table->GetIzdvo(2));
    edtclsbk->setText(table->GetClss(2));
    if (!ReadLinks(table->KeyInfo(2)))
        return;
    ShowAuthors();
    if (table->CurrentMode() == 1)
        chbxblocked->setChecked(SameBoolValue(table->GetBlocked(2), kTrue));
}

void Tfrvbks::NextBook() { MoveTo(true); }

void Tfrvbks::PriorBook() { MoveTo(false); }

void Tfrvbks::MoveTo(bool next)
{
    FrameToRecord();
    if (table->IsChanged() && AskYesNo(kAskSave))
        UpdateBook();
    if (list)
        next ? list->next() : list->prior();
    LoadBook();
}

void Tfrvbks::ASelidsAuExecute()
{
    // The list opens with the textbook's authors picked and leaves the user's pick in the
    // authors table's cache.
    authors->PrepareView(0);
    authors->OpenListForm(4, 0, true);
    const QString before = edtau->text();
    ShowAuthors();
    // The picker is how the user edits the read-only authors line.
    if (edtau->text() != before)
        emit edtau->textEdited(edtau->text());
}

// ---- the import ----------------------------------------------------------------------------

QString Tfrvbks::ImportRow(int row, const QString &title, const TExcelSheet &sheet, QStringList &notes)
{
    table->SetNamebook(title);
    table->SetIzdvo(excel->GetCell(row, colPublisher, sheet));

    // The subject as listed, letter case included. An empty cell is left to the table's check,
    // which names what is missing.
    QString subject = excel->GetCell(row, colSubject, sheet);
    NormalizeBlanks(subject);
    if (subject.isEmpty())
        table->SetPredmetid(QString());
    else if (subjectNames.contains(subject))
        RecordSubject(subject);
    else
        return kNoSubject;

    QString clss = excel->GetCell(row, colClass, sheet);
    ReplaceAll(clss, QStringLiteral(" "), QString());
    table->SetClss(clss);
    table->SetInclss(ClassListOf(clss));

    QString authorsText = excel->GetCell(row, colAuthors, sheet);
    NormalizeBlanks(authorsText);
    table->SetAuthorsbk(authorsText);
    const QStringList pieces = SplitToList(authorsText, QStringLiteral(",;"));
    QStringList authorIds;
    for (const QString &piece : pieces) {
        const QString name = Tauthors::NameForm(piece);
        // "и др." names nobody.
        if (name.isEmpty())
            continue;
        authors->SetAuthor(name);
        TRCmd r = authors->IdentifyRecord(QString());
        if (r.code == 2) {
            // Stored at once, outside the textbook's script: it stays whatever the textbook's fate.
            excel->SetCell(row, colStatus, kAuthorNotFound + piece, sheet);
            r = authors->InsertRecord(true);
            if (r.code == 1) {
                notes << kAuthorInsertFailed + piece;
                excel->SetCell(row, colStatement,
                               kwInsertInto + authors->TableInfo(0) + kwOpenParen + authors->GetAuthor(0) + kwCloseParen
                                   + kwValues + kwOpenParen + TdmbADO::SqlText(name).Sql() + kwCloseParen
                                   + kwSemicolon,
                               sheet);
                return QString();
            }
        }
        if (r.code != 0)
            return kAuthorLookupFailed + piece;
        // One link per author, however often the cell names them.
        if (!authorIds.contains(r.value))
            authorIds << r.value;
    }
    if (authorIds.isEmpty())
        return kNoAuthors;
    // Written as not blocked.
    table->SetCurrentMode(1);
    table->SetBlocked(kFalse);
    // The row's own textbook: the stored one it matched, or none; never one of another row.
    QString bookId;
    if (StoreBook(authorIds, &bookId) == 1)
        return kLoaded;
    return kManual + bookId;
}

bool Tfrvbks::WorkbookToOpen(QString &file)
{
    const QFileInfo info(file);
    const QString suffix = info.suffix().toLower();
    if (suffix != QLatin1String("xls") && suffix != QLatin1String("ods"))
        return true;
    // Where the workbook layer saves a converted workbook.
    const QString converted = info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral(".xlsx");
    if (!QFileInfo::exists(converted))
        return true;
    if (AskYesNo(kAskGoOnIn.arg(converted))) {
        file = converted;
        return true;
    }
    return AskYesNo(kAskOverwrite.arg(converted, info.fileName()));
}

QString Tfrvbks::ImportSummary(const QString &statusesIn)
{
    return statusesIn.isEmpty() ? kImportDone : kImportDone + u'\n' + kStatusesIn.arg(statusesIn);
}

void Tfrvbks::btnloadbooksClick()
{
    // However the import ends, the frame speaks again and refuses textbooks already stored.
    const auto restore = qScopeGuard([this] {
        showMessages = true;
        updateExisting = false;
    });
    QString chosen;
    if (!chooseFile || !chooseFile(chosen))
        return;
    QString file = chosen;
    if (!WorkbookToOpen(file))
        return;
    if (!excel)
        excel = std::make_unique<TWExcell>();
    updateExisting = true;
    QString statusesIn;
    try {
        excel->QuitExcel();
        const TExcelApp app = excel->GetExcel();
        const TExcelSheet sheet = excel->OpenBook(file, app);
        statusesIn = app->path;
        showMessages = false;
        // The rows go through the table objects; the controls are left empty.
        ClearFields();
        for (int row = 2;; ++row) {
            // The statuses of a long file survive an import broken off.
            if (SavesBeforeRow(row))
                excel->SaveBook(app);
            const QString title = excel->GetCell(row, colTitle, sheet);
            if (title.isEmpty())
                break;
            if (TextsEqual(excel->GetCell(row, colStatus, sheet), kLoaded, true))
                continue;
            // The tables' and the database's messages are shown as they come; the message
            // column takes the author that could not be stored.
            QStringList notes;
            const QString status = ImportRow(row, title, sheet, notes);
            if (!status.isEmpty())
                excel->SetCell(row, colStatus, status, sheet);
            if (!notes.isEmpty())
                excel->SetCell(row, colMessage, notes.join(u'\n'), sheet);
        }
        excel->CloseBook(true, app);
    } catch (const TExcelError &e) {
        ShowError(e.Message());
        return;
    }
    ShowInfo(ImportSummary(statusesIn != chosen ? statusesIn : QString()));
}
