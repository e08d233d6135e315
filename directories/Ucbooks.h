#pragma once
// Textbooks (`books`): title, subject, the authors as one text, publisher and year, the
// class text as typed (clss: "5-9") and the single classes made from it (inclss:
// "5, 6, 7, 8, 9"), and a blocked flag that withdraws a textbook from use. The authors are
// also kept one by one as links (Tcnfbkau); the textbook frame keeps both in step.
//
// List mode 0 shows the textbooks in use without the blocked column, mode 1 all of them
// with it; the textbook frame offers the blocked box and the import only in mode 1.

#include "Ucldb_ado.h"

#include <utility>

class Tcnfbkau;

class Tbooks : public TStandardTable {
    Q_GADGET
public:
    enum Column { Namebook, Predmetid, Authorsbk, Izdvo, Clss, Inclss, Blocked };
    Q_ENUM(Column)

    explicit Tbooks(TCstavrel *db);
    ~Tbooks() override;

    // Several matching textbooks: besides the message, code 1 and the statement, the id of
    // the first one in `value` (the textbook frame shows it).
    TRCmd IdentifyRecord(const QString &excludeId) override;
    // The texts cleaned, then the class list made from a non-empty class text, and an empty
    // blocked flag made "FALSE".
    void NormalizeValues() override;
    // The required values, then a class text beyond any school class is refused.
    bool CheckValues() override;
    // Label: title, authors and publisher joined by "; "; extra: the subject id.
    int CachedIndexOf(const QString &id) override;
    void PrepareView(qint16 mode) override;
    // The textbook edit frame, through the hook the program installs (InstallBookEditor):
    // made once with the caption kEditorCaption, handed the list and the add flag every time.
    void ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload) override;

    // ---- a textbook with its author links, saved as one ---------------------------------
    // A link row as written: link id and author id.
    using TLinks = QList<std::pair<QString, QString>>;
    // The edited textbook and one link per author (ids in order) in one all-or-nothing
    // script. Code 0: the new id in value, the links written in `made`, the stored row read
    // back. Code 1: a statement could not be built (nothing ran) or the script failed.
    TRCmd InsertWithAuthors(Tcnfbkau &links, const QStringList &authorIds, TLinks &made);
    // The edited values written to the current record and, when `replacedLinks` is given,
    // those link rows deleted and one inserted per author, in one all-or-nothing script.
    // Codes as InsertWithAuthors, the id in value.
    TRCmd UpdateWithAuthors(Tcnfbkau &links, const QStringList *replacedLinks, const QStringList &authorIds,
                            TLinks &made);
    // Whether the picked authors (keys) differ from the stored links (extras: author ids) in
    // number or at a position.
    static bool AuthorsChanged(const TSelectRecords &picked, const TSelectRecords &stored);

    static inline const QString kInsertScriptCaption = QStringLiteral("Ошибка добавления учебника!");
    static inline const QString kUpdateScriptCaption = QStringLiteral("Ошибка изменения учебника!");
    static inline const QString kLinkDeleteFailed = QStringLiteral("Ошибка формирования запроса!");
    static inline const QString kLinkInsertFailed = QStringLiteral("Ошибка формирования запроса на сохранение учебника!");

    // The mode of the last PrepareView; the import sets 1 before each textbook it stores.
    qint16 CurrentMode() const { return currentMode; }
    void SetCurrentMode(qint16 mode) { currentMode = mode; }

    // 0 the column name, 1 its caption, 2 its current value, 3 "books." + name; else "error".
    QString GetNamebook(int what) const { return ColumnInfo(Namebook, what); }
    QString GetPredmetid(int what) const { return ColumnInfo(Predmetid, what); }
    QString GetAuthorsbk(int what) const { return ColumnInfo(Authorsbk, what); }
    QString GetIzdvo(int what) const { return ColumnInfo(Izdvo, what); }
    QString GetClss(int what) const { return ColumnInfo(Clss, what); }
    QString GetInclss(int what) const { return ColumnInfo(Inclss, what); }
    QString GetBlocked(int what) const { return ColumnInfo(Blocked, what); }
    void SetNamebook(const QString &v) { SetEdited(Namebook, v); }
    void SetPredmetid(const QString &v) { SetEdited(Predmetid, v); }
    void SetAuthorsbk(const QString &v) { SetEdited(Authorsbk, v); }
    void SetIzdvo(const QString &v) { SetEdited(Izdvo, v); }
    void SetClss(const QString &v) { SetEdited(Clss, v); }
    void SetInclss(const QString &v) { SetEdited(Inclss, v); }
    void SetBlocked(const QString &v) { SetEdited(Blocked, v); }

    // The class list of a class text: one run of digits is the class as typed ("07"); two or
    // more make the range from the first to the second ("5,7" gives "5, 6, 7"; further runs
    // are ignored; a falling range gives ""); no digits give "". A class above 99 or a
    // range of more than 20 classes is no school class: "" and the reason in `refusal`.
    static QString ClassList(const QString &clss, QString *refusal);
    // A run of digits as a class number; anything above kMaxClass (however long) is
    // kMaxClass + 1, so no run overflows.
    static int ClassNumber(const QString &digits);

    static inline const QString kEditorCaption = QStringLiteral("Редактирование таблицы учебников");
    static inline const QString kEditorNoMemory = QStringLiteral("Ошиюка выделения памяти!");
    static constexpr int kMaxClass = 99;
    static constexpr int kMaxRange = 20;

    static const TTableDescription &Description();

private:
    // The link inserts of the authors appended; false (made partly) when one cannot be built.
    static bool AppendLinkInserts(Tcnfbkau &links, const QString &bookId, const QStringList &authorIds,
                                  QStringList &script, TLinks &made);
    // Runs the script; on success the row as stored becomes the record.
    TRCmd RunBookScript(const QStringList &script, const QString &caption, const QString &bookId);

    qint16 currentMode = 0;
    // Why the class text was refused by the last NormalizeValues (empty: it was not).
    QString m_classRefusal;
};
