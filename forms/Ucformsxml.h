#pragma once
// The forms table itself (`formsxml`), for the work on one form: its values document in and
// out of the database, its state "Заполнено", and the frames of the plain forms table. The
// forms list works through the view class Tvformsxml and makes one of these per operation.
//
// The values document of a form (its root "main", under it "values" with the sheets, rows and
// columns of the filled workbook's codes) is stored compressed in `filexml`.

#include "Ucformsbase.h"

#include <memory>

class DataSet;
class TFormValues;

class Tformsxml : public TFormsBase {
    Q_GADGET
public:
    enum Column { Idshablon, Filexml, Idei, Addinf, Dtmchange, Idstate };
    Q_ENUM(Column)

    explicit Tformsxml(TCstavrel *db);
    ~Tformsxml() override;

    // Mode 0: every form the login may see with its template, district, institution and
    // state name.
    void PrepareView(qint16 mode) override;

    // As the other accessors; the values document is binary, its text empty.
    QString GetFilexml(int what) const { return ColumnInfo(Filexml, what); }

    // The values document file as the statement that stores it takes it: compressed, bytea
    // text between apostrophes (FilexmlLiteral). False (after the message) when it cannot be
    // read; the literal is empty then. The record's values are not touched.
    bool SetFilexml(const QString &fileName);
    const QString &FilexmlLiteral() const { return m_filexmlLiteral; }

    // The path of a file holding the values document of form `formId`: the stored one
    // inflated into `folder` (the tmp folder when empty), or, when none is stored, an empty
    // document in the documents folder. Empty when the select failed.
    QString GetFormXmlFile(const QString &formId, const QString &folder);
    // Writes the empty values document to `path` and answers it; empty (after a message) when
    // it cannot be written.
    QString NewFormXmlFile(const QString &path);
    // " update formsxml set idstate=14 where id=<formId>;". False (after the message) when it
    // failed or touched no row.
    bool SetFull(const QString &formId);

    // Reads the filled workbook `workbookPath` into the form's values document and stores it
    // compressed with state 13 in one update. A file that is not a readable workbook changes
    // nothing; one that yields no value replaces the stored values only when the user agrees.
    // True whatever came of it: failures are shown where they happen.
    bool XlsToXml(const QString &formId, const QString &workbookPath);
    // The form's workbook `<idei>_<file name>` in the documents folder, built from its
    // template and stored values, and shown when `show`. The path, or empty after a message.
    QString XmlToXls(const QString &formId, bool show);
    // The summary of the listed forms that carry the current row's template name (column
    // `templateColumn`, the form id in `keyColumn`), saved as `<idei>_sborka_<file name>` in
    // the documents folder and shown. Nothing for an empty list.
    void SborkaXml(DataSet *list, const QString &keyColumn, const QString &templateColumn);

    // The summary reads this many forms at a time ahead, their records and values documents in
    // one request.
    static constexpr int kFormsAhead = 200;

    static inline const QString kDataCaption = QStringLiteral("Не удалось получить данные!");
    static inline const QString kStateCaption = QStringLiteral("Не удалось изменить статус формы!");
    static inline const QString kLoadCaption = QStringLiteral("Не удалось загрузить xml файл в базу данных!");

    static const TTableDescription &Description();

private:
    // Where the workbooks for the user go: the documents folder, else the tmp folder.
    QString OutputFolder() const;
    // GetFormXmlFile's select of a form accepted as a number, and its file from the select's
    // answer.
    static QString FormXmlStatement(const TSqlValue &id);
    QString FormXmlFile(DataSet *answer, const QString &folder);

    QString m_filexmlLiteral;
    // The summary's totals; made on the first summary, cleared by each.
    std::unique_ptr<TFormValues> m_values;
};
