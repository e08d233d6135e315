/*
 * Gives the edit frames their three-row layout, keeps the widths of the two right-hand panels in
 * the settings, and carries out insert, update and moving between records. Derived frames put
 * their controls in the rows and supply ReadControls. Insert, update and move start alike: typed
 * dates are taken first, then ReadControls copies the controls to the table, and the table's
 * contents decide what is stored. The database object is used as late as the destructor, so it
 * must outlive the frame.
 */
#include "Ufrgifted.h"

#include "DataSet.h"
#include "DateEdits.h"
#include "IniFile.h"
#include "Ucenvironment.h"
#include "Ucstavrel.h"
#include "Ueditframe.h"
#include "Umyutilites.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kPositions = QStringLiteral("positions");
const char *const kPanels[2] = {"Panel14", "Panel29"};
constexpr int kDefaultWidths[2] = {220, 450};
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

QSplitter *Split(QWidget *parent, const char *name)
{
    auto *s = new QSplitter(Qt::Horizontal, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setChildrenCollapsible(false);
    s->setHandleWidth(3);
    s->setFixedHeight(55);
    return s;
}

QString WidthKey(const QString &frame, const char *panel)
{
    // "fremp" with "Panel14" gives "fremp_Panel14_width", so each frame has widths of its own.
    return frame + u'_' + QString::fromLatin1(panel) + QStringLiteral("_width");
}

} // namespace

TGiftedFrame::TGiftedFrame(QWidget *owner, const QString &name, const QSize &size, TStandardTable *edited)
    : QWidget(owner), db(edited->Db()), table(edited)
{
    pedt = MakeEditFrameShell(this, name, size);
    auto *rows = new QVBoxLayout(pedt);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    QFrame *row1 = EditPanel(pedt, "Panel7");
    row1->setFixedHeight(55);
    rows->addWidget(row1);
    rowParts[0] = row1;
    JvxSplitter4 = Split(pedt, "JvxSplitter4");
    rows->addWidget(JvxSplitter4);
    JvxSplitter2 = Split(pedt, "JvxSplitter2");
    rows->addWidget(JvxSplitter2);
    rows->addStretch(1);
    for (QSplitter *s : {JvxSplitter4, JvxSplitter2}) {
        // The left part takes what the frame gains; the right part keeps its width.
        s->addWidget(EditPanel(s, s == JvxSplitter4 ? "Panel6" : "Panel20"));
        s->addWidget(EditPanel(s, s == JvxSplitter4 ? "Panel14" : "Panel29"));
        s->setStretchFactor(0, 1);
        s->setStretchFactor(1, 0);
    }
    rowParts[1] = static_cast<QFrame *>(JvxSplitter4->widget(0));
    rowParts[2] = Panel14 = static_cast<QFrame *>(JvxSplitter4->widget(1));
    rowParts[3] = static_cast<QFrame *>(JvxSplitter2->widget(0));
    Panel29 = static_cast<QFrame *>(JvxSplitter2->widget(1));
    LoadPanelWidths();
}

TGiftedFrame::~TGiftedFrame() { SavePanelWidths(); }

QVBoxLayout *TGiftedFrame::Row1(const QString &caption) { return EditField(rowParts[0], caption); }
QVBoxLayout *TGiftedFrame::Row2Left(const QString &caption) { return EditField(rowParts[1], caption); }
QVBoxLayout *TGiftedFrame::Row2Right(const QString &caption) { return EditField(Panel14, caption); }
QVBoxLayout *TGiftedFrame::Row3Right(const QString &caption) { return EditField(Panel29, caption); }

TDateEdit *TGiftedFrame::Row3Date(const QString &caption, const char *name)
{
    auto *picker = new TDateEdit(rowParts[3]);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setDisplayFormat(kDateFormat);
    picker->setMinimumDate(kNoDate);
    // "No date" shows as an empty field, and an emptied field gives it.
    picker->SetEmptyDate(kNoDate);
    picker->setDate(kNoDate);
    EditField(rowParts[3], caption)->addWidget(picker);
    return picker;
}

QDate TGiftedFrame::DateOf(const QString &text)
{
    // Text that is no date, such as "31.02.2020" or an empty string, and a date before kNoDate all
    // become kNoDate, the picker's lowest date.
    const QDate d = QDate::fromString(text, kDateFormat);
    return d.isValid() && d >= kNoDate ? d : kNoDate;
}

QString TGiftedFrame::DateText(const TDateEdit *picker, const QString &stored) const
{
    // A saved record without a date stays without one: an untouched picker gives an empty text,
    // equal to the stored one, and not a false change. A new record, or one whose stored date was
    // emptied, gets kNoDate as text.
    if (picker->date() == kNoDate && stored.isEmpty() && !table->Record().id.isEmpty())
        return QString();
    return picker->date().toString(kDateFormat);
}

bool TGiftedFrame::PickedId(const TShownName &shown, const QComboBox *box, Tdbtable &directory, const QString &column,
                            const QString &failure, QString &id)
{
    return PickedNameId(db, shown, box, directory, column, failure, id);
}

// ---- panel widths --------------------------------------------------------------------------

void TGiftedFrame::LoadPanelWidths()
{
    const IniFile settings = db->Environment()->Settings();
    for (int i = 0; i < 2; ++i)
        loadedWidths[i] = settings.readInteger(kPositions, WidthKey(objectName(), kPanels[i]), kDefaultWidths[i]);
    // In the constructor the splitters have no real size yet, so the widths only wait in
    // loadedWidths until the first show.
    if (laidOut)
        ApplyPanelWidths();
}

void TGiftedFrame::ApplyPanelWidths()
{
    QSplitter *rows[2] = {JvxSplitter4, JvxSplitter2};
    for (int i = 0; i < 2; ++i)
        SplitKeeping(rows[i], 1, loadedWidths[i]);
}

void TGiftedFrame::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show applies them; a later one would undo what the user has dragged since.
    if (!laidOut) {
        laidOut = true;
        ApplyPanelWidths();
    }
}

QList<int> TGiftedFrame::PanelWidths() const
{
    // A frame never shown has no true panel widths; returning the loaded ones lets the destructor
    // write back what was read.
    if (!laidOut)
        return {loadedWidths[0], loadedWidths[1]};
    return {Panel14->width(), Panel29->width()};
}

void TGiftedFrame::SavePanelWidths()
{
    const QList<int> widths = PanelWidths();
    IniFile settings = db->Environment()->Settings();
    const IniFile::Batch batch(settings);
    for (int i = 0; i < 2; ++i)
        settings.writeInteger(kPositions, WidthKey(objectName(), kPanels[i]), widths[i]);
}

// ---- the record ----------------------------------------------------------------------------

void TGiftedFrame::ClearFields() { table->ResetRecord(0); }

int TGiftedFrame::CheckDuplicate() { return ReportStoredTwin(*table); }

int TGiftedFrame::InsertData()
{
    if (!TakeDates(this) || !ReadControls())
        return 0;
    // A stored twin is the record the user meant: the answer is yes. A check that failed
    // stored nothing, and says so.
    const int found = CheckDuplicate();
    // 0 is a stored twin and counts as success, 2 is no twin and goes on to store; any other
    // answer ends with 0.
    if (found != 2)
        return found == 0 ? 1 : 0;
    return StoreNewRecord(db, *table, refresh, list, listKeyField);
}

int TGiftedFrame::UpdateData()
{
    // The order matters: a date that cannot be taken stops before the controls are copied, and a
    // failed ReadControls stops before anything is written.
    return TakeDates(this) && ReadControls() ? WriteRecordChanges(*table, refresh) : 0;
}

void TGiftedFrame::MoveTo(bool next)
{
    // A date typed that is no date is told; the user stays on the record to put it right.
    if (!TakeDates(this))
        return;
    // A record whose names cannot be told cannot be saved (their messages were shown): the
    // user who wants it saved stays on it to put them right.
    const bool readable = ReadControls();
    // Failed look-ups leave the table's ids as they were, so IsChanged may see nothing where the
    // user picked a new name; NamesChanged fills that gap.
    const bool changed = table->IsChanged() || (!readable && NamesChanged());
    // Noted before the move: if the next record cannot be shown, the list goes back to this row
    // and again matches the controls.
    const int row = list ? list->currentRow() : -1;
    if (LeaveRecord(changed, [this, readable] { return readable && UpdateData() == 1; }, list, next) && !ShowListRecord()
        && list)
        list->setCurrentRow(row);
}

void TGiftedFrame::NextRecord() { MoveTo(true); }

void TGiftedFrame::PriorRecord() { MoveTo(false); }
