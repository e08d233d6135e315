#pragma once
// The forms table itself (`formsxml`), for the work on one form: its values document in and
// out of the database, its state "Заполнено", and the frames of the plain forms table. The
// forms list works through the view class Tvformsxml and makes one of these per operation.
//
// The values document of a form (its root "main", under it "values" with the sheets, rows and
// columns of the filled workbook's codes) is stored compressed in `filexml`.

#include "Ucformsbase.h"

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

    static inline const QString kDataCaption = QStringLiteral("Не удалось получить данные!");
    static inline const QString kStateCaption = QStringLiteral("Не удалось изменить статус формы!");
    // The values document.
    static inline const char kRootElement[] = "main";
    static inline const char kValuesElement[] = "values";
    static inline const char kSheetElement[] = "sheet";
    static inline const char kValueAttribute[] = "value";
    static inline const QString kValuesTitle = QStringLiteral("Значения ячеек");
    static inline const QString kNoSheet = QStringLiteral("NULL");

    static const TTableDescription &Description();

private:
    QString m_filexmlLiteral;
};
