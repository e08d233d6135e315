#pragma once
// What a workbook holds behind its public class, shared by the files that do its jobs: the
// container (XlsxZip), reading the package's parts (XlsxReader), the cells of an opened sheet
// (XlsxSheet), saving (XlsxWriter, XlsxFormulaValues).

#include "XlsxCellStore_p.h"
#include "XlsxMemory_p.h"
#include "XlsxNumbers_p.h"
#include "XlsxPackage.h"
#include "XlsxParallelDeflate_p.h"
#include "XlsxZip_p.h"

#include <pugixml.hpp>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace xlsx {
namespace detail {

// The user's messages about a package that cannot be read.
QString notWorkbook(const QString &path);
QString damaged(const QString &path);
QString tooLarge(const QString &path);

} // namespace detail

struct SheetState {
    QString name;
    std::string part; // the sheet's part in the package; empty for a new sheet
    bool loaded = false;
    bool modified = false;
    std::unique_ptr<pugi::xml_document> doc;
    pugi::xml_node root;
    pugi::xml_node sheetData;
    std::string prefix;
    std::map<int, pugi::xml_node> rows;
    std::unordered_map<quint64, pugi::xml_node> cells;
    std::unique_ptr<detail::CellStore> store;
    std::unique_ptr<detail::StreamedRows> streamed; // rows of a new sheet written out already

    // A row its writer finished: no longer read or written (Workbook::finishRows).
    bool rowFinished(int row) const { return streamed && row <= streamed->finishedThrough(); }
};

struct Workbook::Impl {
    QString path;
    Limits limits;
    // Declared before the documents, so it outlives them.
    detail::MemoryBudget budget;
    detail::ZipInput zip;
    std::string workbookPart;
    std::string sharedStringsPart;
    std::string stylesPart;
    bool date1904 = false;
    std::vector<SheetState> sheets;

    std::vector<QString> sharedStrings;
    bool stylesLoaded = false;
    std::vector<detail::DateKind> cellDateKinds;

    bool modified = false;
    bool formulaRemoved = false;
    std::string scratch;

    bool isNew() const { return zip.archive == nullptr; }

    // The container (XlsxZip.cpp).
    bool openArchive(QString *error);
    bool hasPart(const std::string &name) const;
    bool entrySize(zip_uint64_t index, zip_uint64_t *size, QString *error) const;
    bool readEntryInto(zip_uint64_t index, char *data, zip_uint64_t size, QString *error) const;
    bool copyEntries(zip_t *out, const std::map<std::string, std::string> &replaced,
                     const std::string &dropped) const;

    // The package's parts (XlsxReader.cpp).
    bool parsePart(const std::string &name, pugi::xml_document &doc, QString *error);
    // Relationships of a part: id -> (type, resolved target).
    struct Relationship {
        std::string id;
        std::string type;
        std::string target;
    };
    bool readRelationships(const std::string &part, std::vector<Relationship> *out, QString *error);
    bool openPackage(QString *error);
    bool loadStrings(QString *error);
    static QString richText(pugi::xml_node item);
    void loadStyles();
    detail::DateKind dateKindOfStyle(int style);

    // The cells of an opened sheet (XlsxSheet.cpp).
    bool loadSheet(int index, QString *error);
    QString indexSheet(SheetState &sheet);
    bool knownString(pugi::xml_node cell) const;
    QString domCellText(pugi::xml_node cell);
    pugi::xml_node domCell(SheetState &sheet, int row, int column);
    static void extendDimension(SheetState &sheet, int row, int column);
    void setDomCell(SheetState &sheet, int row, int column, const QString &text, CellKind kind);

    // Saving (XlsxWriter.cpp).
    bool patchWorkbook(std::string *out, QString *error);
    bool dropCalcChain(std::map<std::string, std::string> *replaced, std::string *dropped, QString *error);
    bool saveExisting(zip_t *out, std::map<std::string, std::string> &replaced, QString *error);
    bool saveNew(zip_t *out, std::vector<std::string> &generated, std::unique_ptr<detail::DeflatedSheet> &sheet) const;

    // The values of formulas at saving (XlsxFormulaValues.cpp).
    struct CellRange {
        int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    };
    static bool sumRanges(std::string_view formula, std::vector<CellRange> *ranges);
    static bool rangeSum(const SheetState &sheet, const std::vector<CellRange> &ranges, double *sum);
    static bool knownFormulaValue(const SheetState &sheet, pugi::xml_node formula, std::string *value);
    static std::string serializeWithFreshFormulaValues(SheetState &sheet);
};

} // namespace xlsx
