/*
 * Edits a workbook template: its name, note, editing deadline and file. LoadRecord brings the
 * list's current row through the table into the controls. On the way back TakeDates must accept
 * the typed deadline before CollectValues runs, and then the table is asked whether anything
 * changed. A picked file is followed by fileChosen and preparedFrom, which a load or a successful
 * save resets, while shownId tells whether a stored record is on show. The view's frame adds a
 * creator row, filled through ShowCreator.
 */
#include "Ufrevshxls.h"

#include "DataSet.h"
#include "DateEdits.h"
#include "Ucenvironment.h"
#include "Ucshablonsbase.h"
#include "Ucstavrel.h"
#include "Ucvshablons.h"
#include "Udmb_ado.h"
#include "Ueditframe.h"
#include "Uformsbook.h"
#include "Ufrformsparts.h"
#include "Umyutilites.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace formsgui;

namespace {

// The form in which the table returns a deadline. The default made in the constructor is written
// the same way, so both can go through ShowDeadline.
const QString kStoredForm = QStringLiteral("dd.MM.yyyy hh:mm:ss");

} // namespace

TShablonsFrame::TShablonsFrame(QWidget *owner, TShablonsBase *table, const QString &name, bool uploadAlwaysOn)
    : QWidget(owner), table(table), db(table->Db()), uploadAlwaysOn(uploadAlwaysOn)
{
    pedt = MakeEditFrameShell(this, name, QSize(450, 290));
    rows = new QVBoxLayout(pedt);
    edtnmform = Captioned<QLineEdit>(pedt, rows, "lnmou", QStringLiteral(" Наименование формы шаблона*"), "edtnmform");

    AOpenshxls = GuardedAction(this, "AOpenshxls", QStringLiteral("Открыть файл шаблона из базы данных"),
                               [this] { AOpenshxlsExecute(); });
    ASaveAs = GuardedAction(this, "ASaveAs", QStringLiteral("Сохранить шаблон как..."), [this] { ASaveAsExecute(); });
    ASaveindb = GuardedAction(this, "ASaveindb", QStringLiteral("Загрузить в базу данных шаблон"),
                              [this] { ASaveindbExecute(); });
    AOpenshxls->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    ASaveindb->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    ASaveAs->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));

    edtfname = AddFileRow(pedt, rows, QStringLiteral(" Файл шаблона*"), &chooseFile,
                          [this](const QString &name) { edtfnameAfterDialog(name); },
                          {{"SpeedButton4", AOpenshxls}, {"SpeedButton2", ASaveindb}, {"SpeedButton1", ASaveAs}});

    edtaddinf = Captioned<QLineEdit>(pedt, rows, "Label5", QStringLiteral(" Примечание"), "edtaddinf");

    AddCaption(pedt, rows, "Label1", QStringLiteral(" Дата и время разрешения редактирования"));
    auto *dateRow = new QHBoxLayout;
    chkdate = new QCheckBox(pedt);
    chkdate->setObjectName(QStringLiteral("chkdate"));
    edtdate = new TDateEdit(pedt);
    edtdate->setObjectName(QStringLiteral("edtdate"));
    edtdate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    edttime = new TDateEdit(pedt, TDateEdit::Kind::Time);
    edttime->setObjectName(QStringLiteral("edttime"));
    edttime->setDisplayFormat(QStringLiteral("hh:mm:ss"));
    // "21-04-2027 11:30" typed into the date is the whole deadline.
    edtdate->SetTimePartner(edttime);
    dateRow->addWidget(chkdate);
    dateRow->addWidget(edtdate, 1);
    dateRow->addWidget(edttime, 1);
    rows->addLayout(dateRow);
    // Qt emits clicked for the user's action but not for setChecked, so loading a record does not
    // come through here and overwrite its deadline.
    connect(chkdate, &QCheckBox::clicked, this, [this](bool on) {
        // A deadline given anew starts at midnight today.
        on ? ShowDeadline(QDateTime(QDate::currentDate(), QTime(0, 0)).toString(kStoredForm)) : ShowNoDeadline();
    });
    // Starts the box unchecked and both edits empty and disabled, so the three agree from the
    // beginning.
    ShowNoDeadline();

    // The file row already holds the address of chooseFile, so it can be filled in after the row
    // is made.
    chooseFile = [this](const QString &filter, QString &file) { return AskOpenFile(this, filter, file); };
    chooseSaveFile = [this](const QString &filter, QString &file) { return AskSaveFile(this, filter, file); };

    ASaveindb->setEnabled(uploadAlwaysOn);
}

TShablonsFrame::~TShablonsFrame() = default;

// The argument matters just for a frame made with uploadAlwaysOn false; otherwise the action stays
// enabled whatever is passed.
void TShablonsFrame::SetUploadEnabled(bool picked) { ASaveindb->setEnabled(uploadAlwaysOn || picked); }

void TShablonsFrame::FileStored()
{
    // Forgetting the pick keeps MoveTo from asking about it again and CollectValues from preparing
    // it a second time. The box keeps its text.
    fileChosen = false;
    preparedFrom.clear();
    SetUploadEnabled(false);
}

void TShablonsFrame::ShowDeadline(const QString &stored)
{
    // The text must match the whole form: "21.04.2027 11:30:00" checks the box and fills both
    // edits, while an empty text or a date without a time counts as no deadline.
    const QDateTime dt = QDateTime::fromString(stored, kStoredForm);
    if (!dt.isValid()) {
        ShowNoDeadline();
        return;
    }
    // The blockers last until the method returns, so listeners do not take these settings for the
    // user's edits.
    const QSignalBlocker a(chkdate), b(edtdate), c(edttime);
    chkdate->setChecked(true);
    for (TDateEdit *edit : {edtdate, edttime})
        edit->setEnabled(true);
    edtdate->setDate(dt.date());
    edttime->setTime(dt.time());
}

void TShablonsFrame::ShowNoDeadline()
{
    const QSignalBlocker a(chkdate), b(edtdate), c(edttime);
    chkdate->setChecked(false);
    edtdate->setDate(QDate());
    edttime->setTime(QTime());
    for (TDateEdit *edit : {edtdate, edttime})
        edit->setEnabled(false);
}

QString TShablonsFrame::DeadlineText() const
{
    // An emptied date is no deadline; an emptied time is midnight.
    if (!chkdate->isChecked() || !edtdate->date().isValid())
        return QString();
    const QTime time = edttime->time().isValid() ? edttime->time() : QTime(0, 0);
    // Written year first, unlike the form ShowDeadline reads: 21.04.2027 with 11:30 becomes
    // "2027-04-21 11:30:00", and with an emptied time "2027-04-21 00:00:00".
    return edtdate->date().toString(Qt::ISODate) + u' ' + time.toString(QStringLiteral("hh:mm:ss"));
}

void TShablonsFrame::ClearFields()
{
    // LoadRecord runs this before reading, so when no row can be read the name, file, note and
    // creator are blank and saving as a file is disabled.
    edtnmform->clear();
    edtfname->clear();
    edtaddinf->clear();
    ShowCreator(false);
    ASaveAs->setEnabled(false);
    fileChosen = false;
    preparedFrom.clear();
    // With no id the frame counts as showing a new record, and picking a file then does not enable
    // ASaveAs.
    shownId.clear();
    // A new record: nothing of the template shown before goes with it.
    table->ResetRecord(0);
}

QString TShablonsFrame::PickedWorkbook() const
{
    // Both callers test for an empty result and go no further with the workbook when they get one.
    return formsdoc::TemplateAsXlsx(edtfname->text(), db->Environment()->TmpFolder());
}

void TShablonsFrame::CollectValues()
{
    table->SetNameshablon(edtnmform->text());
    // A picked workbook is read once per pick; a failure has been shown and leaves the
    // stored workbook as it is.
    if (fileChosen && preparedFrom != edtfname->text()) {
        // Noted before the attempt, so a workbook that fails is not tried and reported again at
        // every collect. Picking it again clears the note and allows another try.
        preparedFrom = edtfname->text();
        const QString workbook = PickedWorkbook();
        if (!workbook.isEmpty())
            table->PrepareXls(workbook);
    }
    table->SetAddinf(edtaddinf->text());
    // An empty text goes to the table when the box is unchecked or the date is empty.
    table->SetDodate(DeadlineText());
}

bool TShablonsFrame::IsDuplicate() { return ReportDuplicate(*table); }

int TShablonsFrame::InsertData()
{
    // A deadline typed that is no date or time is told, and nothing is stored in its place.
    if (!TakeDates(this))
        return 0;
    CollectValues();
    // A duplicate ends with 1 although nothing is stored; 0 stands for refused dates or a failed
    // insert.
    if (IsDuplicate()) {
        ASaveAs->setEnabled(true);
        return 1;
    }
    const TRCmd r = table->InsertRecord(true);
    if (r.code != 0)
        return 0;
    // The refresh has to come before LocateRecord below, which looks for the new key in the list.
    if (refresh)
        refresh->trigger();
    FileStored();
    // From here on the frame shows a stored record, so a later pick may enable ASaveAs.
    shownId = r.value;
    ShowInfo(kInserted);
    db->LocateRecord(list, listKeyField, r.value);
    ASaveAs->setEnabled(true);
    return 1;
}

int TShablonsFrame::UpdateData()
{
    if (!TakeDates(this))
        return 0;
    CollectValues();
    // With nothing changed there is no write, refresh or message, and the result is still 1.
    if (!table->IsChanged()) {
        ASaveAs->setEnabled(true);
        return 1;
    }
    if (table->UpdateRecord(true).code != 0)
        return 0;
    if (refresh)
        refresh->trigger();
    FileStored();
    ShowInfo(kUpdated);
    ASaveAs->setEnabled(true);
    return 1;
}

void TShablonsFrame::LoadRecord()
{
    ClearFields();
    const QString id = CurrentListId(list, listKeyField);
    if (id.isEmpty() || table->ReadRecord(id, true).code != 0)
        return;
    // Set after a successful read, so a row that could not be read leaves the id empty.
    shownId = id;
    edtnmform->setText(table->GetNameshablon(2));
    edtfname->setText(table->GetFilename(2));
    edtaddinf->setText(table->GetAddinf(2));
    ShowCreator(true);
    ShowDeadline(table->GetDodate(2));
    // The box now shows the stored file name and not a picked path, so in the view's frame
    // uploading waits for a new pick.
    SetUploadEnabled(false);
    ASaveAs->setEnabled(true);
}

void TShablonsFrame::MoveTo(bool next)
{
    // A deadline that cannot be taken keeps the user on this record, with nothing collected and
    // the list not moved.
    if (!TakeDates(this))
        return;
    CollectValues();
    // The pick is tested on its own, so the question is asked even if the table reports no change,
    // as it may when the workbook could not be prepared.
    if ((table->IsChanged() || fileChosen) && AskYesNo(kAskSave))
        UpdateData();
    if (list)
        next ? list->next() : list->prior();
    // The load drops a workbook picked and not saved.
    LoadRecord();
}

void TShablonsFrame::NextRecord() { MoveTo(true); }

void TShablonsFrame::PriorRecord() { MoveTo(false); }

void TShablonsFrame::edtfnameAfterDialog(const QString &name)
{
    if (name.isEmpty())
        return;
    edtfname->setText(name);
    fileChosen = true;
    // Makes the same path count as new, so a workbook changed on disk and picked again is read
    // afresh.
    preparedFrom.clear();
    SetUploadEnabled(true);
    // ASaveAs writes out the stored template, which a record not yet inserted does not have.
    if (!shownId.isEmpty())
        ASaveAs->setEnabled(true);
}

void TShablonsFrame::AOpenshxlsExecute()
{
    const QString id = CurrentListId(list, listKeyField);
    if (id.isEmpty())
        return;
    // Extracts the stored template of the list's current row, whatever file is picked in the box.
    // An empty path means there is nothing to show.
    const QString path = table->ExtractXls(id, QString(), true);
    if (!path.isEmpty())
        formsdoc::ShowWorkbook(path);
}

void TShablonsFrame::ASaveAsExecute()
{
    const QString id = CurrentListId(list, listKeyField);
    if (id.isEmpty())
        return;
    // The save dialog offers the extension of the name in the box: "report.xls" gives the pattern
    // "*.xls" and the filter "*.xls||*.xls", and a name without an extension gives "*".
    const QString suffix = QFileInfo(edtfname->text()).suffix();
    const QString pattern = u'*' + (suffix.isEmpty() ? QString() : u'.' + suffix);
    QString target;
    // An unset function is treated like a cancelled dialog, since calling an empty std::function
    // throws.
    if (!chooseSaveFile || !chooseSaveFile(pattern + QStringLiteral("||") + pattern, target))
        return;
    const QString path = table->ExtractXls(id, target, false);
    if (!path.isEmpty() && AskYesNo(kAskOpen))
        formsdoc::ShowWorkbook(path);
}

void TShablonsFrame::ASaveindbExecute()
{
    // Only a picked file is uploaded: the stored name the box shows is no file here.
    if (!fileChosen) {
        ShowError(TShablonsBase::kNoWorkbook);
        return;
    }
    // CollectValues is not called here, so the name, note and deadline in the controls are not
    // taken up by the upload.
    const QString workbook = PickedWorkbook();
    if (!workbook.isEmpty() && table->SaveXlsInDb(workbook).code == 0)
        ShowInfo(kUploaded);
}

// ---- the frame of the templates view -----------------------------------------------------------

Tfrevshxls::Tfrevshxls(QWidget *owner, Tvshablons *table)
    : TShablonsFrame(owner, table, QStringLiteral("frevshxls"), false), view(table)
{
    // The base constructor has already laid out its rows, so the creator comes below the deadline,
    // and the stretch must follow it to stay last.
    edtcreated = Captioned<QLineEdit>(pedt, Rows(), "Label2", QStringLiteral(" Создатель"), "edtcreated");
    edtcreated->setReadOnly(true);
    Rows()->addStretch(1);
}

void Tfrevshxls::ShowCreator(bool loaded)
{
    // ClearFields passes false to blank the name; LoadRecord passes true once the record has been
    // read, when the view holds the right one.
    edtcreated->setText(loaded ? view->GetUsername(2) : QString());
}
