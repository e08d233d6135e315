// The workbook's public class; the jobs behind it are in the files named after them
// (XlsxZip, XlsxReader, XlsxSheet, XlsxWriter ...).
#include "XlsxWorkbook_p.h"

#include "XlsxCellRef_p.h"
#include "XlsxXml_p.h"

namespace xlsx {
using namespace detail;

// The methods below tell a new workbook's sheet from an opened one by its store: when there is
// one, cells live there, otherwise they are found through the sheet's cell index.
Workbook::Workbook(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
// Defined here because unique_ptr can destroy Impl only where its type is complete.
Workbook::~Workbook() = default;

std::unique_ptr<Workbook> Workbook::create(const QString &sheetName)
{
    auto impl = std::make_unique<Impl>();
    SheetState sheet;
    sheet.name = sheetName;
    // There is no XML to read for a new sheet, so it counts as loaded from the start.
    sheet.loaded = true;
    sheet.store = std::make_unique<CellStore>();
    impl->sheets.push_back(std::move(sheet));
    return std::unique_ptr<Workbook>(new Workbook(std::move(impl)));
}

std::unique_ptr<Workbook> Workbook::open(const QString &path, QString *error, const Limits &limits)
{
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->limits = limits;
    // The limit must be set before anything is parsed: a budget starts with a limit of 0 and would
    // refuse every allocation charged to it.
    impl->budget.limit = limits.maxParsedBytes;
    if (!impl->openArchive(error) || !impl->openPackage(error))
        return nullptr;
    return std::unique_ptr<Workbook>(new Workbook(std::move(impl)));
}

bool Workbook::isNew() const { return d->isNew(); }
bool Workbook::isModified() const { return d->modified; }
int Workbook::sheetCount() const { return static_cast<int>(d->sheets.size()); }

QString Workbook::sheetName(int sheet) const
{
    return sheet >= 0 && sheet < sheetCount() ? d->sheets[sheet].name : QString();
}

bool Workbook::loadSheet(int sheet, QString *error)
{
    if (sheet < 0 || sheet >= sheetCount()) {
        // The message counts sheets from 1, so index 4 is reported as 5.
        if (error)
            *error = QStringLiteral("Нет листа с номером %1").arg(sheet + 1);
        return false;
    }
    return d->loadSheet(sheet, error);
}

QString Workbook::cellText(int sheet, int row, int column)
{
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns || !loadSheet(sheet, nullptr))
        return QString();
    const SheetState &s = d->sheets[sheet];
    if (s.store) {
        // The cells of finished rows may already have been handed to deflation, so such rows are
        // refused before the store is searched.
        if (s.rowFinished(row))
            return QString();
        const StoredCell *cell = s.store->find(row, column);
        if (!cell)
            return QString();
        // A cell holds an offset and a length into the store's common text buffer. This pointer is
        // used at once, since a later write may move the buffer.
        const char *text = s.store->texts.data() + cell->offset;
        switch (cell->kind) {
        case StoredNumber: return numberFromCanonical(text, cell->length);
        case StoredText: return QString::fromUtf8(text, cell->length);
        default: return QString();
        }
    }
    auto it = s.cells.find(cellKey(row, column));
    return it == s.cells.end() ? QString() : d->domCellText(it->second);
}

bool Workbook::setCellText(int sheet, int row, int column, const QString &text, CellKind kind)
{
    // The range is checked before the sheet is loaded, so a bad position never causes any parsing.
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns || !loadSheet(sheet, nullptr))
        return false;
    SheetState &s = d->sheets[sheet];
    if (!s.store) {
        d->setDomCell(s, row, column, text, kind);
        return true;
    }
    // This comes before the modified flags are set, so a refused write does not mark the workbook
    // as changed.
    if (s.rowFinished(row))
        return false;
    d->modified = true;
    s.modified = true;
    const StoredStyle style = kind == CellKind::CentredText ? StyleCentredText : StyleDefault;
    if (text.isEmpty()) {
        s.store->set(row, column, StoredEmpty, style, nullptr, 0);
        return true;
    }
    std::string canonical;
    // Only CellKind::Value tries for a number: "3,5" is then stored as 3.5, while with the other
    // kinds it stays the text "3,5".
    if (kind == CellKind::Value && LooksLikeNumber(text, &canonical)) {
        s.store->set(row, column, StoredNumber, style, canonical.data(), canonical.size());
        return true;
    }
    // The buffer is shared by all calls and keeps its capacity, which saves an allocation for each
    // text.
    std::string &utf8 = d->scratch;
    utf8.clear();
    appendUtf8(utf8, text);
    s.store->set(row, column, StoredText, style, utf8.data(), utf8.size());
    return true;
}

void Workbook::finishRows(int sheet, int lastRow)
{
    if (sheet < 0 || sheet >= sheetCount() || lastRow < 1)
        return;
    SheetState &s = d->sheets[sheet];
    if (!s.store)
        return;
    // Created on first use, so a sheet whose rows were never finished has no streamed parts.
    if (!s.streamed)
        s.streamed = std::make_unique<StreamedRows>();
    // The level is read at every call, so a change affects just the batches still to come.
    s.streamed->finish(*s.store, std::min(lastRow, kMaxRows), NewSheetDeflateLevel());
}

} // namespace xlsx
