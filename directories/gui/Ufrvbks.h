#pragma once
// The textbook edit frame: title, subject, publisher, class text and the authors of one
// textbook, and in list mode 1 its blocked flag and the import of textbooks from a workbook.
// The authors are picked from the authors directory through the list plug-in; the textbook
// row and its author links are always written in one script, so a failure leaves nothing
// of it.
//
// Every frame works on the textbook table it was made with (its controller's table).

#include "Ucbooks.h"
#include "Ucldb_ado.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class DataSet;
class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QToolButton;
class TCstavrel;
class TWExcell;
class Tauthors;
class Tcnfbkau;
class Tpredmets;
struct TExcelSheet;

class Tfrvbks : public QWidget {
    Q_OBJECT
public:
    // owner: the editor host's window; table: the textbook table, not owned.
    Tfrvbks(QWidget *owner, Tbooks *table);
    ~Tfrvbks() override;

    void SetListKeyField(const QString &name) { listKeyField = name; }
    void SetDataSet(DataSet *data) { list = data; }
    void SetRefreshAction(QAction *action) { refresh = action; }

    // Empties the controls and the author lists; the check box and the table stay.
    void ClearFields();
    // The controls into the table's edited values.
    void FrameToRecord();
    // Whether the textbook of the edited values is stored already (or cannot be told).
    bool BookExists();
    // 1 when the textbook was stored, else 0.
    int InsertBook();
    int UpdateBook();
    void LoadBook();
    void NextBook();
    void PriorBook();
    void LoadSubjects();
    void LoadPanelWidths();
    void SavePanelWidths();

    // The authors picker (the action ASelidsAu) and the import button.
    void ASelidsAuExecute();
    void btnloadbooksClick();

    // The class list the frame derives from a class text: with "-" the numbers from the
    // first to the second run of digits (the first always, so "9-5" gives "9"), otherwise
    // every run as typed ("5 7 9" gives "5, 7, 9"). A range beyond the school classes is
    // not expanded: its runs as typed (the table refuses it when it is written).
    static QString ClassListOf(const QString &clss);

    // The file the import reads: true and the name when the user chose one. The frame asks
    // through odxls; tests put their own chooser here.
    std::function<bool(QString &file)> chooseFile;

    Tbooks *Table() const { return table; }
    Tauthors *Authors() const { return authors.get(); }
    Tcnfbkau *Links() const { return links.get(); }
    Tpredmets *Subjects() const { return subjects.get(); }
    const TSelectRecords &StoredLinks() const { return storedLinks; }
    DataSet *List() const { return list; }
    const QString &ListKeyField() const { return listKeyField; }
    QAction *RefreshAction() const { return refresh; }
    bool ShowMessages() const { return showMessages; }
    bool UpdateExisting() const { return updateExisting; }

    // Controls, named as they are in the settings file and for the host.
    QWidget *pedt = nullptr;
    QFrame *Panel7 = nullptr;
    QFrame *Panel9 = nullptr;
    QLabel *lnmou = nullptr;
    QLineEdit *edtnmbk = nullptr;
    QFrame *Panel4 = nullptr;
    QSplitter *Splitter = nullptr; // Splitter2 between Panel6 and Panel1, Splitter1 after Panel1
    QFrame *Panel6 = nullptr;
    QLabel *Label3 = nullptr;
    QComboBox *cmbxprdm = nullptr;
    QFrame *Panel1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *edtizd = nullptr;
    QFrame *Panel8 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *edtclsbk = nullptr;
    QFrame *Panel2 = nullptr;
    QFrame *Panel29 = nullptr;
    QLabel *Label16 = nullptr;
    QLineEdit *edtau = nullptr;
    QToolButton *btnau = nullptr;
    QFrame *Panel5 = nullptr;
    QFrame *Panel3 = nullptr;
    QCheckBox *chbxblocked = nullptr;
    QPushButton *btnloadbooks = nullptr;
    QAction *ASelidsAu = nullptr;
    QFileDialog *odxls = nullptr; // made when the import first asks for a file

    static inline const QString kSubjectNotFound = QStringLiteral("Ошибка при определении идентификатора предмета!");
    static inline const QString kScriptFailed = Tbooks::kLinkDeleteFailed;
    static inline const QString kSaveScriptFailed = Tbooks::kLinkInsertFailed;
    static inline const QString kNoQuery = QStringLiteral("Ошибка выделения памяти");
    static inline const QString kExists = QStringLiteral("Такие данные уже присутствуют.");
    static inline const QString kCheckFailed = QStringLiteral("Ошибка проверки данных.");
    static inline const QString kInserted = QStringLiteral("Данные вставлены.");
    static inline const QString kUpdated = QStringLiteral("Данные изменены.");
    static inline const QString kAskSave = QStringLiteral("Вы желаете сохранить изменения?");
    static inline const QString kInsertCaption = Tbooks::kInsertScriptCaption;
    static inline const QString kUpdateCaption = Tbooks::kUpdateScriptCaption;
    static inline const QString kLinksCaption = QStringLiteral("Ошибка получения авторов учебника!");
    static inline const QString kFileTitle = QStringLiteral("Файл Excel с учебниками");
    static inline const QString kFileFilter = QStringLiteral("Файлы Excel(*.xls;*.slsx)|*.xls;*.xlsx");

    // The import's texts, in the workbook and on the screen.
    static inline const QString kLoaded = QStringLiteral("Загружен");
    static inline const QString kNoSubject = QStringLiteral("Ошибка. Не найден предмет.");
    static inline const QString kNoAuthors = QStringLiteral("Ошибка. Не найдено ни одного автора.");
    static inline const QString kAuthorNotFound = QStringLiteral("Ошибка. Не найден автор ");
    static inline const QString kAuthorLookupFailed = QStringLiteral("Ошибка при определении автора ");
    static inline const QString kAuthorInsertFailed = QStringLiteral("Ошибка при вставке автора ");
    static inline const QString kManual = QStringLiteral("Ошибка. Требует ручной обработки. id = ");
    static inline const QString kImportDone = QStringLiteral("Загрузка завершена");
    // Where the statuses went when the chosen file was read through a converted copy (added to
    // kImportDone), and the questions about a copy converted before.
    static inline const QString kStatusesIn = QStringLiteral("Статусы строк записаны в книгу %1");
    static inline const QString kAskGoOnIn =
        QStringLiteral("Статусы прошлой загрузки этого файла записаны в книгу %1.\nПродолжить загрузку по ней?");
    static inline const QString kAskOverwrite =
        QStringLiteral("Перезаписать книгу %1 новой копией файла %2? Статусы прошлой загрузки в ней пропадут.");

    // Columns of the import sheet.
    enum ImportColumn {
        colTitle = 1,
        colAuthors = 2,
        colClass = 3,
        colPublisher = 4,
        colSubject = 5,
        colStatus = 10,
        colStatement = 11,
        colMessage = 12,
    };
    // The import saves the workbook before reading these rows (110, 120, ...).
    static bool SavesBeforeRow(int row) { return row > 100 && row % 10 == 0; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Whether an update compares the picked authors with the stored links. A textbook found
    // by an insert (the import) keeps its links: they were not read.
    enum class LinkMode { Compared, Kept };
    // The edited values of the current record written, with the links as `linksMode` says.
    int SaveUpdate(LinkMode linksMode);
    // The edited textbook stored with these authors: checked, then inserted, or with
    // updateExisting an equal stored one updated. 1 when stored; `bookId` (when given) gets
    // the id of the textbook inserted or matched, and stays empty otherwise.
    int StoreBook(const QStringList &authorIds, QString *bookId);
    // After a save: the frame takes on what was stored (the made links become the stored
    // ones when `linksWritten`), reloads the list and says `done`. False when it failed.
    bool AfterSave(const TRCmd &saved, const Tbooks::TLinks &made, bool linksWritten, const QString &done);
    QStringList PickedAuthors() const;
    // The subject id of a subject name into the edited values (empty, after a message, when
    // there is none).
    void RecordSubject(const QString &name);
    void ShowAuthors();
    // Offers to save what changed, then loads the next or the previous row of the list.
    void MoveTo(bool next);
    // The link rows of a textbook into the stored links and the picked authors (emptied by the
    // caller), in link-id order; false when they could not be read.
    bool ReadLinks(const QString &bookId);
    // One row of the import through the table objects; the row's status (empty: column 10
    // keeps what was written). `notes` gets what goes to the row's message column.
    QString ImportRow(int row, const QString &title, const TExcelSheet &sheet, QStringList &notes);
    // An .xls or .ods file has its statuses saved in "<name>.xlsx" beside it. When that
    // workbook is there from an import before, the import goes on in it, or overwrites it
    // when the user says so; false: the user wants neither.
    bool WorkbookToOpen(QString &file);
    static QString ImportSummary(const QString &statusesIn);

    Tbooks *table;
    QString listKeyField;
    TCstavrel *db;
    std::unique_ptr<DataSet> query;
    DataSet *list = nullptr;
    QAction *refresh = nullptr;
    std::unique_ptr<Tauthors> authors;
    std::unique_ptr<Tcnfbkau> links;
    std::unique_ptr<Tpredmets> subjects;
    TSelectRecords storedLinks;
    // The subjects as listed, for the import.
    QStringList subjectNames;
    std::unique_ptr<TWExcell> excel;
    bool showMessages = true;
    bool updateExisting = false;
    // The panel widths as loaded; a frame that was never laid out saves them back as they were.
    int loadedWidths[4] = {};
    bool laidOut = false;
};
