#pragma once
// Workbooks as .xlsx packages, read and written without a spreadsheet program.
//
// An opened workbook keeps the package as it came. Only a sheet that was written to is
// rebuilt (its XML is patched in place: styles, formulas and merged cells of the sheet stay),
// and at saving every other part is copied as it was: styles, names, other sheets, drawings.
// A workbook whose cells changed asks its reader to recalculate formulas on load, and the
// formulas of a patched sheet are saved without their cached values, so that every reader
// computes them anew. A plain sum over cells of its sheet that hold no formula ("SUM(D4:D8)")
// is saved with its value computed here, so that a reader that does not calculate (a mail or
// file preview) still shows it; nothing else is evaluated.
//
// A new workbook keeps its cells in a compact store (no XML tree) and streams its sheet
// XML into the package at saving, so a large export costs little more than its texts; rows
// its writer says are finished are deflated as they come and cost only their share of the file.
//
// Packages come from outside (institutions send them back), so opening is bounded: file
// size, number of entries, unpacked size of the package and of one part, and the memory that
// parsed parts take (counted as they are parsed: a small file can unpack to a huge tree); XML
// with a DTD, two parts of one name, and cells or rows past the sheet's edge are refused.
// Messages are the program's own texts for the user.

#include <QString>
#include <QStringList>

#include <memory>

namespace xlsx {

struct Limits {
    qint64 maxFileBytes = 200LL * 1024 * 1024;
    qint64 maxUnpackedBytes = 1024LL * 1024 * 1024;
    int maxEntries = 10000;
    // One part unpacked, and the parsed parts with the layer's indexes of rows, cells and
    // strings: with the file itself, opening stays under about 1 GB.
    qint64 maxPartBytes = 256LL * 1024 * 1024;
    qint64 maxParsedBytes = 640LL * 1024 * 1024;
};

// How a written text is stored.
enum class CellKind {
    Value,       // a text that is a plain number ("12", "-3,5", "0.25") becomes a number
    Text,        // always a text
    CentredText, // a text in a cell formatted as text ("@") and centred
};

// Whether the spreadsheet program would take the text for a plain number: an optional
// minus, digits without leading zeros, at most one decimal mark ("," or ".") followed by
// digits, at most 15 significant digits; no blanks, no exponent. Such a text loses nothing
// when stored as a number. On success `canonical` gets the number with "." as its mark.
bool LooksLikeNumber(const QString &text, std::string *canonical = nullptr);

// The deflate level of the sheet of a new workbook: zlib's default, 6 (level 1 wrote a large
// export a tenth of a second faster for a file 30 % larger), unless set otherwise for the
// process, as a comparison with another writer at another level does. 0 to 9 as zlib counts them.
void SetNewSheetDeflateLevel(int level);
int NewSheetDeflateLevel();

class Workbook {
public:
    ~Workbook();
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    // A new workbook with one empty sheet.
    static std::unique_ptr<Workbook> create(const QString &sheetName);
    // Opens an .xlsx (or .xlsm) package; nullptr and a message when it cannot be read.
    static std::unique_ptr<Workbook> open(const QString &path, QString *error, const Limits &limits = Limits());

    // Writes the package to `path` (through a temporary file in the same folder, so a
    // failed save leaves the old file as it was). False and a message on failure.
    bool save(const QString &path, QString *error);

    bool isNew() const;
    // Whether a cell has been written since opening.
    bool isModified() const;

    // Worksheets in workbook order (chart sheets are not worksheets); indexes from 0.
    int sheetCount() const;
    QString sheetName(int sheet) const;
    // Reads a sheet's cells when that has not happened yet; false and a message when the
    // sheet's XML cannot be read. Cell access calls it itself.
    bool loadSheet(int sheet, QString *error);

    // Rows and columns from 1. The value as text: numbers with a decimal comma in their
    // shortest form, date cells as dd.MM.yyyy (with the time when it has one), booleans as
    // True/False, a formula's last computed value; empty for a blank cell, an error value, a
    // cell out of range or a sheet that cannot be read.
    QString cellText(int sheet, int row, int column);
    // An empty text clears the cell's value (its formatting stays). False when the cell or
    // sheet does not exist or cannot be read.
    bool setCellText(int sheet, int row, int column, const QString &text, CellKind kind = CellKind::Value);
    // For a sheet of a new workbook: its rows 1 to `lastRow` are complete. Once enough of them
    // have come they are deflated on other cores and no longer held as cells, so a large export
    // costs little more memory than its file. Their cells can then be neither read (an empty
    // text) nor written (false). Nothing for a sheet of an opened workbook.
    void finishRows(int sheet, int lastRow);

    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;

    struct Impl;

private:
    explicit Workbook(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace xlsx
