#pragma once
// The table contract and the record cache.
//
// Every table or view the programs read or change has a class derived from Tdbtable. The
// list frame, the controllers, the one-field editor and the list and editor plug-ins reach a
// table only through its 15 virtual operations, whose slot order is fixed by the plug-ins:
// nothing may be declared before them or between them.
//
// Most table classes follow one standard form; they derive from TStandardTable,
// which does the work from a description of the table's columns (TTableDescription). A class
// then holds its description, its column accessors and whatever it does differently, all in
// its own file (Ucconsts, Uclogconnections are the models).
//
// Every value reaches a statement through the SQL value routines of TdmbADO: texts by the
// apostrophe rule, numbers and ids only when they are numbers (anything else is refused with
// a message and nothing runs), dates as ISO text.

#include "Udmb_ado.h"
#include "Utvsql.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class DataSet;
class QAction;
class QWidget;
class TCstavrel;
class TPluginHandle;
class Tvclfredtrec;
class Tvclfrviewsp;

// The result of a table operation.
struct TRCmd {
    int code = 1;  // 0 done; 1 failed (or refused); 2 nothing found, nothing to do
    QString sql;   // the statement run, or built when the caller asked not to run it
    QString value; // the id or value the operation yields
};

// The record cache of a table and the pick list of the list frame: entries of key (a record
// id), value (its label) and extra text, in the order added. Keys are unique and compare
// without regard to letter case.
class TSelectRecords {
public:
    TSelectRecords() = default;

    // A new key is appended and -1 returned; a known key gets the value and extra and its
    // index is returned.
    int Add(const QString &key, const QString &value, const QString &extra);
    int IndexOf(const QString &key) const;
    QString ValueByKey(const QString &key) const;
    // Indexes from 0 to Count() - 1; anything else gives an empty text.
    QString GetKey(int index) const;
    QString GetValue(int index) const;
    QString GetExtra(int index) const;
    // An index outside 0 to Count() - 1 is ignored.
    void Delete(int index);
    void Clear();
    int Count() const { return int(m_keys.size()); }

private:
    QStringList m_keys;
    QStringList m_values;
    QStringList m_extras;
};

// Owns a controller that the core knows only by its interface (declared in ui/, never
// included here): the table class that makes the controller knows its concrete type and
// hands over the matching deleter with it.
template <class Interface>
class TOwnedController {
public:
    TOwnedController() = default;
    ~TOwnedController() { Reset(); }
    TOwnedController(const TOwnedController &) = delete;
    TOwnedController &operator=(const TOwnedController &) = delete;

    template <class Concrete>
    void Adopt(Concrete *controller)
    {
        Reset();
        m_controller = controller;
        m_delete = [](Interface *p) { delete static_cast<Concrete *>(p); };
    }
    // For a controller whose type only its maker knows: `destroy` deletes it.
    void AdoptWith(Interface *controller, void (*destroy)(Interface *))
    {
        Reset();
        m_controller = controller;
        m_delete = destroy;
    }
    void Reset()
    {
        if (m_controller)
            m_delete(m_controller);
        m_controller = nullptr;
        m_delete = nullptr;
    }
    Interface *get() const { return m_controller; }
    explicit operator bool() const { return m_controller != nullptr; }

private:
    Interface *m_controller = nullptr;
    void (*m_delete)(Interface *) = nullptr;
};

class Tdbtable;

// A text in the one form a column keeps it in (TColumn::form).
using TNameForm = QString (*)(const QString &text);

// What a table hands to the maker of its edit controller. The one-field editor reads all of
// it; an edit frame of a table's own reads the caption and the list part.
struct TEditorSetup {
    QString tableName;
    QString keyField;
    QString nameField;
    QString fieldCaption;
    QString caption;
    QString listKeyField;
    DataSet *list = nullptr;
    QAction *reload = nullptr;
    bool insert = false;
    // The form the name column keeps its values in (TColumn::form); null: as cleaned.
    TNameForm nameForm = nullptr;
};

// Edit frames are widget code; tables without widgets reach them through hooks that the
// programs install at start: the one-field editor (InstallOneFieldEditor, ui/Ucfrdb0.h) and
// the frames of single tables, by table name (InstallBookEditor, directories/gui/Ucfrvbks.h). A
// hook makes the controller when `existing` is null, sets it up and returns it; null when
// there is no editor to be had. A new controller comes with the function that deletes it.
struct TMadeEditor {
    Tvclfredtrec *controller = nullptr;
    void (*destroy)(Tvclfredtrec *) = nullptr;
};
using TEditorHook = TMadeEditor (*)(QWidget *owner, Tdbtable *table, Tvclfredtrec *existing,
                                    const TEditorSetup &setup);
void SetOneFieldEditorHook(TEditorHook hook);
TEditorHook OneFieldEditorHook();
// nullptr removes the table's hook.
void SetTableEditorHook(const QString &table, TEditorHook hook);
TEditorHook TableEditorHook(const QString &table);

// The list and editor libraries are loaded by the plug-in loader (InstallPluginLoader,
// Uplugins.h), which brings them up to date through the file store, itself a table of this
// contract: the programs install it at start. The hook makes sure `handle` holds the library
// `fileName`; false when it does not, the user told. Without a hook no library is loaded, and
// OpenListForm and OpenEditorForm show kNoMemory.
using TPluginLoaderHook = bool (*)(TCstavrel *db, TPluginHandle &handle, const QString &fileName);
void SetPluginLoaderHook(TPluginLoaderHook hook);
TPluginLoaderHook PluginLoaderHook();

class Tdbtable {
    // Only so that table classes can declare their enum Column with Q_ENUM: the test of the
    // descriptions reads its names. It adds no virtual function.
    Q_GADGET
public:
    // Two texts: the table name and the key column, or the table caption and the key caption.
    struct TGI {
        QString table;
        QString key;
    };

    explicit Tdbtable(TCstavrel *db);
    Tdbtable(const Tdbtable &) = delete;
    Tdbtable &operator=(const Tdbtable &) = delete;

    // ---- the 15 slots, in the plug-ins' order --------------------------------------------
    virtual TRCmd ReadRecord(const QString &id, bool alsoEdited) = 0;                          // 0
    virtual TRCmd IdentifyRecord(const QString &excludeId) = 0;                                // 1
    virtual bool IsChanged() const = 0;                                                        // 2
    virtual TRCmd InsertRecord(bool execute) = 0;                                              // 3
    virtual TRCmd UpdateRecord(bool execute) = 0;                                              // 4
    virtual void SetRecordId(const QString &id) = 0;                                           // 5
    virtual void ResetRecord(int kind) = 0;                                                    // 6
    virtual void MakeSqlValues() = 0;                                                          // 7
    virtual void NormalizeValues() = 0;                                                        // 8
    virtual bool CheckValues() = 0;                                                            // 9
    virtual int CachedIndexOf(const QString &id) = 0;                                          // 10
    virtual void PrepareView(qint16 mode) = 0;                                                 // 11
    virtual void ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload) = 0; // 12
    virtual void ShowList() = 0;                                                               // 13
    virtual void ClearValues() = 0;                                                            // 14
    // After the slots, so that it moves none of them.
    virtual ~Tdbtable();

    // ---- operations of the base --------------------------------------------------------
    // " select nextval('<sequence>')": code 0 and the value, or code 1. An id reserved ahead
    // is taken first, without a statement.
    TRCmd NextId();
    QString NextIdStatement() const;
    // Ids the sequence gave ahead, for the next inserts of a transaction; forgotten by
    // ForgetReservedIds (an id left over is only a gap in the sequence).
    void ReserveIds(const QStringList &ids) { reservedIds += ids; }
    void ForgetReservedIds() { reservedIds.clear(); }
    // " select <outColumn> from <table> where <column>=<value>;": code 0 and outColumn of the
    // first row, 2 when no row matches, 1 when it failed or the value was refused.
    TRCmd GetValue(const QString &column, const TSqlValue &value, const QString &outColumn);
    // Its statement, for a value that was not refused.
    QString GetValueStatement(const QString &column, const TSqlValue &value, const QString &outColumn) const;
    // GetValue of each of outColumns, their statements sent in one request.
    QList<TRCmd> GetValues(const QString &column, const TSqlValue &value, const QStringList &outColumns);
    // " delete  from <table> where <key>=<id>;": an empty id gives code 2, a refused one
    // code 1; nothing runs in either case. No row deleted: code 1 with kNotDeleted.
    TRCmd DeleteById(const TSqlValue &id, bool execute);
    // 0 key column, 1 key caption, 2 currentId, 3 table.key; otherwise "error".
    QString KeyInfo(int what) const;
    // 0 or 3 the table name, 1 or 2 the table caption; otherwise "error".
    QString TableInfo(int what) const;
    TVSQL *GetView() const { return view.get(); }
    // Identify, then insert, or read the stored row and update what differs from it.
    TRCmd SaveRecord(bool execute);
    // A row and its child rows saved as one: the statements (each as the operations build
    // them with execute false) run as one script, kwBegin, the statements, kwCommit, which
    // is all or nothing. False when it failed: the database object has reported it under
    // `caption` and rolled the whole script back.
    bool ExecAllOrNothing(const QStringList &statements, const QString &caption);

    // The list window of the list plug-in for this table (Upluginentries.h): kind 0 shows the
    // table through its list definition, kind 1 the frame of its own list controller; flag 1
    // when the caller reads the pick from the cache as soon as the call returns.
    void OpenListForm(int mode, int kind, bool flag);
    // The record editor of the editor plug-in for the current row of `list` (or a new
    // record when `insert`); `reload` reloads the list after a change.
    void OpenEditorForm(DataSet *list, const QString &keyColumn, bool flag, bool insert, QAction *reload);

    TCstavrel *Db() const { return db; }
    TSelectRecords *Cache() const { return cache.get(); }
    DataSet *Query() const { return query.get(); }
    const QString &SequenceName() const { return sequenceName; }
    int ListMode() const { return listMode; }
    qint16 ViewMode() const { return viewMode; }
    // The plug-ins' windows; null once the library that made them was unloaded.
    QWidget *EditorHost() const;
    QWidget *ListHost() const;
    Tvclfredtrec *EditController() const { return editController.get(); }
    Tvclfrviewsp *ListController() const { return listController.get(); }
    // The table showed an editor of its own instead of handing a controller to the editor
    // plug-in (the original's mark 1 in the controller member).
    bool ShowsOwnEditor() const { return showsOwnEditor; }

    static inline const QString kDuplicateMessage = QStringLiteral("При идентификации записи найдены две одинаковые!");
    static inline const QString kInsertCaption = QStringLiteral("Не удалось вставить данные в таблицу!");
    static inline const QString kUpdateCaption = QStringLiteral("Не удалось изменить запись в таблице");
    // An update or a delete that ran but touched no row: the row is gone, or the login may
    // not change it (the database's row policies refuse without an error).
    static inline const QString kNotChanged =
        QStringLiteral("Запись не изменена: она не найдена или у вас нет прав на её изменение.");
    static inline const QString kNotDeleted =
        QStringLiteral("Запись не удалена: она не найдена или у вас нет прав на её удаление.");
    static inline const QString kGetValueCaption = QStringLiteral("Ошибка получения значения из таблицы");
    static inline const QString kNoMemory = QStringLiteral("Ошибка выделения памяти!");
    // The list loader's own spelling of kNoMemory.
    static inline const QString kListNoMemory = QStringLiteral("Ошиюка выделения памяти!");

protected:
    // Clears the hosts whose library was unloaded since they were made, with the controllers
    // whose frames they held: those windows went with the library.
    void ForgetUnloadedHosts();

    // Table name + "_" + key column + "_seq", from the names set so far.
    void SetNames(const QString &table, const QString &key, const QString &tableCaption, const QString &keyCaption);
    // Makes the list definition when there is none yet.
    TVSQL *EnsureView();
    // An id that a statement may take: false for an empty one (result code 2) and for a
    // refused one (its message shown, code 1).
    static bool AcceptId(const TSqlValue &id, TRCmd &result);
    // After a statement that ran: false, with `message` shown, when it touched no row.
    bool TouchedRows(const QString &message) const;
    // " delete  from <relation> where <key>=<id>;", refused or empty ids as AcceptId. A
    // delete that touched no row is code 1 with kNotDeleted.
    TRCmd DeleteFrom(const QString &relation, const TSqlValue &id, bool execute);
    // ShowEditor through an editor hook: the controller it makes becomes the table's, the
    // one it was handed is set up again. No hook or no controller: `noMemory` is shown.
    void ShowHookedEditor(TEditorHook hook, const TEditorSetup &setup, const QString &noMemory);

    TCstavrel *db;
    std::unique_ptr<TSelectRecords> cache;
    std::unique_ptr<TVSQL> view;
    QWidget *editorHost = nullptr; // not owned: the editor plug-in's window
    QWidget *listHost = nullptr;   // not owned: the list plug-in's window
    // The generation of the plug-in handle each host was made in (TPluginHandle::Generation).
    quint64 editorHostGeneration = 0;
    quint64 listHostGeneration = 0;
    TOwnedController<Tvclfrviewsp> listController;
    TOwnedController<Tvclfredtrec> editController;
    bool showsOwnEditor = false;
    int listMode = 0;
    TGI names;
    TGI captions;
    QString sequenceName;
    QStringList reservedIds;
    QString currentId;
    std::unique_ptr<DataSet> query;
    qint16 viewMode = -1;
};

// ---- the standard form ---------------------------------------------------------------------

// How NormalizeValues cleans a column's edited value.
enum class TClean {
    None,
    Text,   // TdmbADO::CleanText
    Number, // TdmbADO::CleanNumber
};

// How a list names a column: "table.column" or the column alone.
enum class TNaming { Qualified, Bare };

// How MakeSqlValues makes its SQL value.
enum class TLiteral {
    Quoted, // TdmbADO::SqlText: the apostrophe rule, between apostrophes
    Number, // TdmbADO::SqlNumber: the number itself; anything else is refused
    Integer, // TdmbADO::SqlInteger: a whole number; anything else is refused
    IntegerOrNull, // "NULL" when empty, otherwise as Integer
    Date,   // TdmbADO::SqlDate: ISO text between apostrophes
    Null,   // "NULL" whatever the value
    Bool,   // 'true' or 'false' from a truth value as ReadBoolValue reads it; anything else is refused
    None,   // the database fills it: no SQL value, left out of inserts and updates
};

// How UpdateRecord tells that a column changed; None: updates never write it.
enum class TChange {
    Text,  // the texts differ (exact, letter case counts)
    Int,   // !SameIntValue
    Float, // !SameFloatValue
    Bool,  // !SameBoolValue
    None,
};

// One column of a described table, written with designated initializers; what is left out
// takes the defaults of a text column:
//   {.name = u"namebook"_s, .caption = u"Наименование учебника"_s, .required = u"Пусто!"_s},
//   {.name = u"amount"_s, .caption = u"Сумма"_s, .clean = TClean::Number, .literal = TLiteral::Number},
//   {.name = u"born"_s, .caption = u"Дата"_s, .clean = TClean::None, .literal = TLiteral::Date},
// and a column the database fills: .clean None, .literal None, .change None, .compared false.
struct TColumn {
    // Every member has an initializer, so that a description leaves out what it does not
    // need without a warning.
    QString name{};
    QString caption{};
    // CheckValues' message when the edited value is empty; empty: not required.
    QString required{};
    TClean clean = TClean::Text;
    TLiteral literal = TLiteral::Quoted;
    TChange change = TChange::Text;
    // IsChanged compares it.
    bool compared = true;
    // A value that CheckValues counts as empty too ("-1", the picker's "none").
    QString alsoEmpty{};
    // The one form the column's values are stored and compared in, applied after the
    // cleaning, so that one thing is one row however it was typed; null: as cleaned.
    TNameForm form = nullptr;
};

// A column no statement writes and no comparison sees: one the database fills or keeps, read
// when a read order names it, or declared for its name and caption alone.
inline TColumn UnwrittenColumn(const QString &name, const QString &caption)
{
    return {.name = name, .caption = caption, .clean = TClean::None, .literal = TLiteral::None,
            .change = TChange::None, .compared = false};
}

// What the standard form needs to know of a table, written with designated initializers
// like its columns. Column lists name the columns; an empty order list means the column
// order. The column order is the order of the class's enum Column (one test walks every
// class and checks it).
struct TTableDescription {
    // Every member has an initializer, as in TColumn.
    QString table{};
    QString key{};
    QString caption{};
    QString keyCaption{};
    // The order of the value sets and of the column accessors.
    QList<TColumn> columns{};
    // ReadRecord's select list after the key.
    QStringList readOrder{};
    // IdentifyRecord's conditions, in statement order (none: every record is new).
    QStringList identify{};
    // What IdentifyRecord puts after the exclusion of a record, when it excludes one.
    QString identifyExclusionEnd{};
    // The order in which UpdateRecord lists changed columns.
    QStringList updateOrder{};
    // InsertRecord's column list after the key (columns of TLiteral::None are left out).
    QStringList insertOrder{};
    // The order in which CheckValues tests the required columns.
    QStringList requiredOrder{};
    // The relation that inserts and deletes (DeleteRecord) go to, when not the table itself.
    QString relation{};
    // The relation that updates go to, when not the table itself (a view read and inserted
    // into whose updates go to its table).
    QString updateTable{};
    // What CachedIndexOf stores as label and extra (none: empty): a column, or a pattern in
    // which every "{column}" stands for that column's current value.
    QString label{};
    QString extra{};
    QString labelPattern{};
    QString extraPattern{};
    QString readCaption{};
    QString identifyCaption{};
    QString insertCaption = Tdbtable::kInsertCaption;
    QString updateCaption = Tdbtable::kUpdateCaption;

    // Names as statements and lists use them, for this table's own lists and for the lists
    // of other tables that join it. "table.column", "table.key":
    QString Qualified(int column) const;
    QString QualifiedKey() const;
    // A list item of a column (or of the key): "table.column as column" with its caption;
    // TNaming::Bare gives "column as column".
    TViewItem Item(int column, TNaming naming = TNaming::Qualified) const;
    TViewItem KeyItem(TNaming naming = TNaming::Qualified) const;
};

// A truth value as the data layer gives it ("True", "False") or a caller sets it: a number (0
// is false) or true/false in any letter case; anything else is no truth value.
std::optional<bool> ReadBoolValue(const QString &text);

class TStandardTable : public Tdbtable {
public:
    // One text per column, in the column order.
    using Tfields = QStringList;
    using Tdates = QStringList;
    struct Trecord {
        QString id;
        Tdates current;   // as read
        Tdates edited;    // as set by the caller or an edit frame
        Tdates sqlValues; // made by MakeSqlValues
    };

    // `description` must outlive the object (a class keeps it in a static).
    TStandardTable(TCstavrel *db, const TTableDescription &description);
    ~TStandardTable() override;

    TRCmd ReadRecord(const QString &id, bool alsoEdited) override;
    // ReadRecord's statement for an id that passed SqlNumber, and the columns its row holds
    // after the key, in order: for a caller that sends it along with others.
    QString ReadStatement(const TSqlValue &id) const;
    const QList<int> &ReadColumns() const { return m_read; }
    // The values by column of the current row of a result of ReadStatement (all empty when it
    // gave no row).
    QStringList ReadValues(const DataSet &row) const;
    // The record as ReadRecord leaves it after its statement gave that row (an empty id: none),
    // its values by column.
    void TakeRecord(const QString &id, const QStringList &values, bool alsoEdited);
    // While on, every read is remembered (found or not) and the same id read again is answered
    // from memory: a window that fills its pages asks each name once. Off forgets them all.
    void RememberReads(bool on);
    // A read answered ahead (ReadAheadRemembered), remembered as if ReadRecord had made it.
    void RememberRead(const TSqlValue &id, bool found, const QStringList &values);
    bool Remembers(const TSqlValue &id) const { return m_remember && m_remembered.contains(id.Sql()); }
    bool RemembersReads() const { return m_remember; }
    TRCmd IdentifyRecord(const QString &excludeId) override;
    // IdentifyRecord's statement, not sent: code 0 with it in sql, 2 when the table
    // identifies nothing (every record is new), 1 when a value was refused (told).
    TRCmd IdentifyStatement(const QString &excludeId);
    // IdentifyRecord's answer from the rows its statement gave (told when several).
    TRCmd Identified(const DataSet &rows, const QString &sql) const;
    bool IsChanged() const override;
    TRCmd InsertRecord(bool execute) override;
    TRCmd UpdateRecord(bool execute) override;
    void SetRecordId(const QString &id) override;
    void ResetRecord(int kind) override;
    void MakeSqlValues() override;
    void NormalizeValues() override;
    bool CheckValues() override;
    int CachedIndexOf(const QString &id) override;
    // Stores the mode only; a class with a list overrides it (see StandardView, DefineView).
    void PrepareView(qint16 mode) override;
    // No editor and no list window: a class that has them overrides these.
    void ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload) override;
    void ShowList() override;
    void ClearValues() override;

    const Trecord &Record() const { return record; }
    const Tfields &ColumnNames() const { return columnNames; }
    const Tfields &ColumnCaptions() const { return columnCaptions; }
    int ColumnCount() const { return int(columnNames.size()); }
    // The Get accessor of a column: 0 name, 1 caption, 2 current value, 3 table.column;
    // otherwise "error".
    QString ColumnInfo(int column, int what) const;
    // The Set accessor: the column's edited value.
    void SetEdited(int column, const QString &value);
    QString Edited(int column) const;
    // " delete  from <relation> where <key>=<id>;" through the description's relation (the
    // table when it names none): an empty id gives code 2, a refused one code 1 with its
    // message; nothing runs in either case. The record is not touched. No row deleted (gone,
    // or hidden from the login): code 1 with kNotDeleted.
    TRCmd DeleteRecord(const QString &id, bool execute);
    // The relation that inserts and deletes go to.
    const QString &WriteRelation() const;
    // Whether a typed value is the stored one by the column's own change test ("0,5" is 0.5,
    // "false" is False; an untidy stored text is the tidy one typed).
    static bool SameValue(const TColumn &column, const QString &stored, const QString &typed);

protected:
    const TTableDescription &Description() const { return m_description; }
    // For PrepareView: makes the list definition when missing, stores the mode and tells
    // whether it differs from the mode before (then the view is to be defined anew).
    bool EnterViewMode(qint16 mode);
    // The standard list: the key, then the given columns, over the table alone:
    // " select table.key as key, table.c as c ... from table". A class adds relations,
    // joins and conditions to it, or declares a list of its own.
    TViewDeclaration StandardView(const QList<int> &columns, TNaming naming = TNaming::Qualified) const;
    // The table's list definition from a declaration: name "vsql_" + table, both keys the
    // key column, the column order from the settings file.
    void DefineView(const TViewDeclaration &declaration);
    // The first refusal among the SQL values of these columns (empty: none).
    QString RefusalOf(const QList<int> &columns) const;
    // The label or extra of CachedIndexOf from the current values: the column, else the pattern.
    QString CachedText(int column, const QString &pattern) const;

    Tfields columnNames;
    Tfields columnCaptions;
    Trecord record;

private:
    int IndexOfColumn(const QString &name) const;
    QList<int> Resolve(const QStringList &names, bool emptyMeansAll) const;
    static QString Cleaned(QString text);
    bool Differs(int column) const;

    const TTableDescription &m_description;
    QList<int> m_read;
    QList<int> m_identify;
    QList<int> m_update;
    QList<int> m_written;
    QList<int> m_required;
    int m_label = -1;
    int m_extra = -1;
    // The refusal of each column's SQL value, made with it by MakeSqlValues.
    QStringList m_refusals;
    bool m_remember = false;
    struct TRemembered {
        bool found;
        QStringList values;
    };
    QHash<QString, TRemembered> m_remembered;
};

// Reads of several tables' records sent together in one request, each remembered by its table
// (which must be remembering): ReadRecord then answers them without a statement. An id that
// is empty, no number, or remembered already is not asked. False when the request failed (told
// with the caption); the reads then go one by one.
bool ReadAheadRemembered(TCstavrel *db, const QList<std::pair<TStandardTable *, QString>> &reads,
                         const QString &caption);

// Tables remembering their reads for as long as it lives.
class TRememberedReads {
public:
    explicit TRememberedReads(QList<TStandardTable *> tables);
    ~TRememberedReads();
    TRememberedReads(const TRememberedReads &) = delete;
    TRememberedReads &operator=(const TRememberedReads &) = delete;

private:
    QList<TStandardTable *> m_tables;
};
