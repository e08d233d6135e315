#pragma once
// The summary of the filled forms of one template: per cell key (sheet name "!" row code "#"
// column code "#": a template may use the same codes on several sheets, and each sheet keeps
// its own totals) the sum, the average over all forms taken, or the count of each distinct
// text, as the codes of the template prescribe; written into a copy of the template. The key
// names the cell in the message about a text that is not a number.
//
// A cell's operation is its row code's, or its column code's when the row's is "no"; "no" on
// both sides, or a code without a known operation, leaves the cell out (it shows
// "Всего - 0"). Totals are held in double precision by TFormValues (the caller's, or one of
// the summary's own); only one values document is held at a time.

#include "Uformsbook.h"
#include "Uformsxmldoc.h"
#include "Uformvalues.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace formsdoc {

class TFormsSummary {
public:
    // `totals` (not owned) takes the sums, averages and counts; without one the summary keeps
    // its own. Begin clears them.
    explicit TFormsSummary(TFormValues *totals = nullptr) : m_values(totals ? totals : &m_ownValues) {}
    TFormsSummary(const TFormsSummary &) = delete;
    TFormsSummary &operator=(const TFormsSummary &) = delete;

    // Reads the codes document; false after a message. Codes without a known operation are
    // named to the user once here.
    bool Begin(const QString &codesPath);
    bool Begin(const pugi::xml_document &codesDoc);

    // One form of the template. It counts in the divisor of averages whatever becomes of its
    // values: a document that cannot be read is named to the user and adds nothing. A
    // document without "values" ends the run: false after "Неверный формат файла!".
    bool AddForm(const QString &valuesPath);
    bool AddForm(const pugi::xml_document &valuesDoc);

    // A form whose values could not be had: it counts in the divisor all the same.
    void CountForm() { m_values->NextRow(); }
    int FormCount() const { return m_values->RowCount(); }
    // The text the cell of the pair on `sheet` gets: the sum, else the average, else the count
    // list ("<text> - <n>;" each, then "Всего - <total>"), numbers with two decimals at most
    // and a decimal comma. Codes are found without regard to letter case, sheets exactly.
    QString ResultText(const QString &sheet, const QString &rowCode, const QString &columnCode) const;
    // The same on the first sheet whose codes hold the pair.
    QString ResultText(const QString &rowCode, const QString &columnCode) const;

    // Every row-code x column-code pair of the codes document written into the template,
    // saved as `outputPath`; the path, or empty after a message (also after a run ended).
    QString Write(const QString &templatePath, const QString &outputPath) const;

private:
    struct TSheetCodes {
        QString name;
        TCodeTable rows;
        TCodeTable columns;
        std::vector<QString> keys;          // by row * columns + column
        std::vector<TOperation> operations; // the same
    };

    void Accumulate(const QString &key, TOperation operation, const char *text);
    static QString CellKey(const QString &sheet, const QString &rowCode, const QString &columnCode);
    // The key as first written: keys that differ in letter case only share one total.
    QString KeyOf(const QString &sheet, const QString &rowCode, const QString &columnCode) const;

    std::vector<TSheetCodes> m_sheets;
    TCodeTable m_keyNames;
    TFormValues m_ownValues;
    TFormValues *m_values;
    bool m_ended = false;
};

// The whole summary over the values documents of the forms, in list order; the path of the
// written workbook, or empty after a message.
QString SummaryWorkbook(const QString &codesPath, const QStringList &valuesPaths, const QString &templatePath,
                        const QString &outputPath);

// The same in one call for the table classes: the template's codes written to the tmp
// folder, the summary `<idei>_sborka_<file name>` saved in `folder`, where idei is the
// institution of the last form taken.
QString MakeSummaryWorkbook(const TTemplateFile &templateFile, const QStringList &valuesPaths, const QString &idei,
                            const QString &tmpFolder, const QString &folder);

} // namespace formsdoc
