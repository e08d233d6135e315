#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class DataSet;
class QAction;
class QComboBox;
class QSplitter;
class QFrame;
class QLineEdit;
class QVBoxLayout;
class QWidget;
class TCstavrel;
class Tdbtable;
class TStandardTable;

// The shell every record-edit frame shares: its object name (the settings file's keys use
// it), its design size, the editor frames' font (Tahoma, 16 pixels) and the client panel
// `pedt` that fills it. Returns pedt, without a layout of its own.
QWidget *MakeEditFrameShell(QWidget *frame, const QString &name, const QSize &size);

// Pieces of the editor frames' rows, named as in the settings file's keys: a frameless panel;
// a field, its caption (24 pixels, centred vertically) over the control the caller adds to the
// layout returned; a frameless edit; a combo box picked from only, with nothing chosen.
QFrame *EditPanel(QWidget *parent, const char *name);
QVBoxLayout *EditField(QWidget *panel, const QString &caption);
QLineEdit *FlatEdit(QWidget *parent, const char *name);
QComboBox *PickOnly(QWidget *parent, const char *name);
// Gives the pane of the two-pane `splitter` at `kept` (0 the left, 1 the right) `width` and the
// other pane the rest, neither narrower than it needs to show its captions: a width stored for
// a wider window, or for another font, cuts no text.
void SplitKeeping(QSplitter *splitter, int kept, int width);

// A name that several rows of a directory carry: which one is meant cannot be told.
inline const QString kNameTwice = QStringLiteral("Наименование «%1» в справочнике «%2» встречается несколько раз!");

// What the record-edit frames tell the user.
inline const QString kRecordExists = QStringLiteral("Такие данные уже присутствуют.");
inline const QString kRecordCheckFailed = QStringLiteral("Ошибка проверки данных.");
inline const QString kRecordInserted = QStringLiteral("Данные вставлены.");
inline const QString kRecordUpdated = QStringLiteral("Данные изменены.");
inline const QString kAskSaveRecord = QStringLiteral("Вы желаете сохранить изменения?");

// The record operations of an edit frame over the table it saves through, once the frame has
// read its controls into the table's edited values.
// Whether the record is stored already: IdentifyRecord's code; 0 (stored) and 1 (the check
// could not be made) are told the user.
int ReportStoredTwin(Tdbtable &table);
// Stores the record as new: 1 when stored, and then the list is reloaded through `refresh`,
// the user told and the list placed on the new row.
int StoreNewRecord(TCstavrel *db, Tdbtable &table, QAction *refresh, DataSet *list, const QString &listKeyField);
// Writes the record's changes: 1 when written or when nothing changed.
int WriteRecordChanges(Tdbtable &table, QAction *refresh);
// Leaves the record shown for the next or prior row of the list: a changed record is offered
// for saving first. `save` answers whether it saved; when the user wanted the record saved
// and it was not, the list stays where it is and false comes back, so that the record stays
// shown as the user left it (nothing typed is lost).
bool LeaveRecord(bool changed, const std::function<bool()> &save, DataSet *list, bool next);

// Fills a combo box of names with the distinct values of the statement's column, in the
// order Russian readers expect, without a selection. A failed statement leaves the items.
void LoadSortedCombo(TCstavrel *db, QComboBox *box, const QString &sql, const QString &column);

// The caption of a failed read of a frame's lists or names.
inline const QString kListQueryCaption = QStringLiteral("Ошибка выполнения запроса!");

// The pick lists a window fills as it opens, read together: every list's statement goes in one
// request (one exchange with the server), and a statement two lists share is asked once. A list
// is filled by its own function from its statement's rows. When the request fails (told with
// the caption) the statements are read one by one, so that the lists that can be read are
// filled, and a connection that came back fills them all; false when one could not be read.
class TPickLists {
public:
    using Fill = std::function<void(TCstavrel *db, DataSet &rows)>;

    void Add(const QString &sql, Fill fill);
    // A list filled as LoadSortedCombo fills it.
    void AddSorted(QComboBox *box, const QString &sql, const QString &column);
    bool Load(TCstavrel *db, const QString &caption = kListQueryCaption);

private:
    QList<std::pair<QString, Fill>> m_lists;
};

// A combo box, the statement of its names and the column they are read from.
struct TComboList {
    QComboBox *box;
    QString sql;
    QString column;
};
// LoadSortedCombo for several boxes, read together as TPickLists reads them.
void LoadSortedCombos(TCstavrel *db, const QList<TComboList> &lists);

// Reads the record a frame is to show (ReadRecord with the edited values): false when the read
// failed (the table has told it). The table then still holds the record shown before, its id
// included, so that the frame may stay on it and save it.
bool ReadShownRecord(TStandardTable &table, const QString &id);

// The id of the one row of `directory` whose `column` is `name` (a picked name turned back
// into its id): false after `failure` (no such row, or the statement failed) or after
// kNameTwice. The rows are looked for under each of `scopes` in turn (a condition of the
// statement; an empty one: every row) until one of them holds the name.
bool LookUpUniqueId(TCstavrel *db, Tdbtable &directory, const QString &column, const QString &name,
                    const QString &failure, QString &id, const QStringList &scopes = {QString()});

// A directory's name as a combo box showed it with the record loaded, and the id the record
// stores for it. While the box still shows that name the stored id stands and nothing is
// looked up: a name that several rows of the directory carry then blocks only a new choice
// of it, not every save of a record that has it.
struct TShownName {
    QString name; // empty: the box showed none
    QString id;

    void Keep(const QComboBox *box, const QString &storedId);
    void Clear() { *this = {}; }
    bool Keeps(const QString &picked) const { return !name.isEmpty() && !id.isEmpty() && picked == name; }
    // The user picked another name than the one shown.
    bool Changed(const QComboBox *box) const;
};

// The id for the name picked in `box`: the stored one while `shown` keeps it, otherwise
// looked up as LookUpUniqueId does.
bool PickedNameId(TCstavrel *db, const TShownName &shown, const QComboBox *box, Tdbtable &directory,
                  const QString &column, const QString &failure, QString &id, const QStringList &scopes = {QString()});
