#pragma once
// The parts of a new workbook: its sheet written from the cell store, and the parts around it.

#include "XlsxCellStore_p.h"

#include <QString>

#include <string>

namespace xlsx::detail {

// The XML of a stored sheet: its head, its rows one at a time, its tail.
class SheetXml {
public:
    explicit SheetXml(const CellStore &store) : m_store(store) {}

    size_t rowCount() const { return m_store.rows.size(); }

    void head(std::string &out) const;
    void tail(std::string &out) const;
    void row(std::string &out, size_t index) const;

private:
    const CellStore &m_store;
};

std::string newContentTypes();
std::string newRootRels();
std::string newWorkbook(const QString &sheetName);
std::string newWorkbookRels();
std::string newStyles();

} // namespace xlsx::detail
