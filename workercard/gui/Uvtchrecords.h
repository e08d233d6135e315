#pragma once
// The worker card's courses, attestations and awards pages: one design, three pages. A page
// lists its records of the working copy under their years, within the period typed in its
// filter bar, and edits the current record. Only the working copy changes; the card is
// written to the database when it is saved.

#include "Ucedttch.h"

#include <QHash>
#include <QString>
#include <QWidget>
#include <memory>

class QAction;
class QComboBox;
class TDateEdit;
class QGroupBox;
class QLineEdit;
class QMenu;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TPickLists;
class TCstavrel;
class Tawards;
class Tdbtable;
class TStandardTable;
class Tqualcategories;
class Tspacecurses;

// What the three pages differ in besides their editors.
struct TRecordPageDesign {
    QString suffix;         // of the control names: "crs" gives tvxmlcrs, edtfkycrs, pmvxmlcrs
    const char *element;    // the working-copy node of the page
    QString splitError;     // a record whose year cannot be told
    QString TCardFilter::*first;
    QString TCardFilter::*last;
    bool days;              // the period is kept as days ("01.01.2011") rather than years
    const char *directoryId; // the node's attribute that names its row of the page's directory
};

class TRecordPage : public QWidget {
public:
    TRecordPage(TCstavrel *db, Tedttch *model, TCardFilter *lf, const TRecordPageDesign &design, QWidget *parent);
    ~TRecordPage() override;

    // Rebuilds the tree within the period of the filter edit and keeps the period in lf; the
    // last record listed becomes current and the editors show it.
    void LoadTree();
    // Fills the editors from the current entry.
    void ShowEditors();
    // Adds a record: a copy of the current entry's record, or a fresh one under the current
    // year entry (or under a new entry when there is none).
    void AddEntry();
    // Enables the menu's add, copy and delete for the current entry.
    void ContextPopup();
    void DeleteEntry();

    // The rows of the page's directory its records name, to be read ahead together (with the
    // directory remembering its reads).
    virtual TStandardTable *Directory() const = 0;
    void AddLookups(QList<std::pair<TStandardTable *, QString>> &reads) const;

    QTreeWidgetItem *CurrentEntry() const { return current; }
    pugi::xml_node RecordNode() const { return record; }
    // Makes the entry of that record current and shows it; a record the tree does not list
    // is shown without an entry.
    void ChooseRecord(pugi::xml_node node);
    // The node an entry carries (none for a year entry).
    pugi::xml_node EntryNode(const QTreeWidgetItem *entry) const { return nodes.value(entry); }
    // Width of the tree as stored in the settings file.
    int TreeWidth() const;
    void SetTreeWidth(int width);

    static inline const QString kPeriodHint = QStringLiteral("Пример: 2009-2010, или 2007-2011");
    static inline const QString kBadPeriod = QStringLiteral("Неверное значение периода!");
    static inline const QString kNewRecord = QStringLiteral("Новая запись");
    static inline const QString kYearSuffix = QStringLiteral(" год");

    QSplitter *splitter;
    QLineEdit *edtfk;
    QToolButton *btnReload, *btnClear;
    QTreeWidget *tree;
    QMenu *menu;
    QGroupBox *gbxedt;
    QAction *AReload, *AReloadTab, *AAdd, *AAddCopy, *AExpand, *ACollapse, *ADel;

protected:
    // The year a record is listed under; false when its date or year cannot be split.
    virtual bool YearKey(pugi::xml_node node, QString &key) const = 0;
    // The text of a record's entry; false when the record is not to be listed.
    virtual bool EntryText(pugi::xml_node node, QString &text) = 0;
    // A copy of `source`, or a fresh record when it is null.
    virtual pugi::xml_node AddNode(pugi::xml_node source) = 0;
    // Fills the editors from the record (none: the empty editors).
    virtual void FillEditors(pugi::xml_node node) = 0;

    // The directory row of `id` read for display: 0 found, 2 no such row, 1 failed. Unless
    // found, the table's values are empty; an empty id is no row.
    static int ReadDirectory(Tdbtable &table, const QString &id);
    // Key 0 of the table's cache, or an empty text.
    static QString PickedKey(const Tdbtable &table);
    // The table's list window as a picker (list definition in `view` mode, list window in
    // `list` mode); the choice is entry 0 of the table's cache. True when the pick changed
    // it: a cancelled pick leaves the cache as it was.
    static bool Picked(Tdbtable &table, qint16 view, int list);
    // The editor group's rows.
    void AddRow(const QString &label, QWidget *control, QWidget *button = nullptr);
    TDateEdit *NewDateEdit(const QString &name);
    QToolButton *NewPickButton(QAction *action, const QString &hint);
    pugi::xml_node Worker() const { return model->WorkerNode(); }
    // Filling the editors is not an edit: the change handlers pass while it is set.
    bool Filling() const { return filling; }

    TCstavrel *db;
    Tedttch *model;
    bool filling = false;

private:
    void BuildActions();
    void BuildLayout();
    void BuildMenu();
    void ConnectActions();
    bool Listed(pugi::xml_node node) const;
    // The period of the filter edit; false after kBadPeriod.
    bool TakePeriod(qint64 &first, qint64 &last, bool &single, bool &restricts);
    bool YearPass(QStringList &years, qint64 first, qint64 last, bool single, bool restricts);
    void RecordPass(const QStringList &years);
    QTreeWidgetItem *NewEntry(QTreeWidgetItem *parent, const QString &text, pugi::xml_node node);
    void MakeCurrent(QTreeWidgetItem *entry);
    void FillRecordEditors();
    void EntryChanged(QTreeWidgetItem *entry);

    TCardFilter *lf;
    TRecordPageDesign design;
    QTreeWidgetItem *current = nullptr;
    pugi::xml_node record;
    QHash<const QTreeWidgetItem *, pugi::xml_node> nodes;
    int storedWidth = 290;
};

// "Курсы".
class TCoursePage : public TRecordPage {
public:
    TCoursePage(TCstavrel *db, Tedttch *model, TCardFilter *lf, QWidget *parent);
    TStandardTable *Directory() const override;
    ~TCoursePage() override;

    void ASelidScExecute();
    Tspacecurses *Places() const { return places.get(); }

    static inline const QString kPlaceUnread =
        QStringLiteral("Ошибка загрузки сведений по месту прохождения курса!\nИнформация не полная.");

    TDateEdit *edtdtbc, *edtdtec;
    QLineEdit *edtsc, *edtnmprbm;
    QAction *ASelidSc;

protected:
    bool YearKey(pugi::xml_node node, QString &key) const override;
    bool EntryText(pugi::xml_node node, QString &text) override;
    pugi::xml_node AddNode(pugi::xml_node source) override;
    void FillEditors(pugi::xml_node node) override;

private:
    void PlaceChanged();
    void ShowPlace();

    std::unique_ptr<Tspacecurses> places;
};

// "Аттестации".
class TAttestationPage : public TRecordPage {
public:
    TAttestationPage(TCstavrel *db, Tedttch *model, TCardFilter *lf, QWidget *parent);
    TStandardTable *Directory() const override;
    ~TAttestationPage() override;
    void AddPickLists(TPickLists &lists);

    Tqualcategories *Categories() const { return categories.get(); }

    TDateEdit *edtdtatt;
    QComboBox *cmbxattqc;

protected:
    bool YearKey(pugi::xml_node node, QString &key) const override;
    bool EntryText(pugi::xml_node node, QString &text) override;
    pugi::xml_node AddNode(pugi::xml_node source) override;
    void FillEditors(pugi::xml_node node) override;

private:
    void CategoryChosen();

    std::unique_ptr<Tqualcategories> categories;
};

// "Поощрения".
class TAwardPage : public TRecordPage {
public:
    TAwardPage(TCstavrel *db, Tedttch *model, TCardFilter *lf, QWidget *parent);
    TStandardTable *Directory() const override;
    ~TAwardPage() override;

    void ASelidAwExecute();
    // The year spinner: a year up or down from the first number of the year edit.
    void UpDown2ChangingEx(bool up);
    Tawards *Awards() const { return awards.get(); }

    QLineEdit *edtyaw_, *edtawnm;
    QToolButton *UpDown2Up, *UpDown2Down;
    QAction *ASelidAw;

protected:
    bool YearKey(pugi::xml_node node, QString &key) const override;
    bool EntryText(pugi::xml_node node, QString &text) override;
    pugi::xml_node AddNode(pugi::xml_node source) override;
    void FillEditors(pugi::xml_node node) override;

private:
    void AwardChanged();

    std::unique_ptr<Tawards> awards;
};
