#pragma once
// The result of a select, fetched whole into memory: it knows its row count, moves
// First/Next/Prior/Last with Bof/Eof, reads fields as text (the field text forms of the
// system) or as bytes, and locates a row. A grid and code share its current row: a view
// follows currentRowChanged and moves it with setCurrentRow; a table model reads cells
// through text()/rawValue(), which convert only the cell asked for.
//
// Values are kept per column in compact form (integers, doubles, dates as day numbers,
// texts as UTF-8 in blocks with an offset per cell), not as a QVariant or QString per
// cell; a text becomes a QString when it is read.

#include "DbTypes.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <vector>

class DbConnection;
class OdbcStatement;

class DataSet : public QObject {
    Q_OBJECT
public:
    explicit DataSet(QObject *parent = nullptr);
    ~DataSet() override;

    // Runs the statement and fetches all its rows; the current row is then the first.
    // A statement without rows (an insert, a SET) opens with no rows and no fields. Of a
    // text of several statements the first result with columns is kept. On failure the
    // data set is closed and lastError() holds the driver's message.
    bool open(DbConnection &connection, const QString &sql, const QVariantList &parameters = {});
    // The same on the connection given last (to setConnection or to open); the data set
    // does not own it.
    bool open(const QString &sql, const QVariantList &parameters = {});
    void setConnection(DbConnection *connection) { m_connection = connection; }
    // Runs a text of several statements as one request (one exchange with the server) and
    // fetches the rows of each select: one data set per statement, in the text's order (one
    // without rows and fields for a statement that returns none, with rowsAffected()). A
    // failure anywhere fails the whole: `results` is then empty and `error` holds the driver's
    // message.
    static bool openEach(DbConnection &connection, const QString &sql,
                         std::vector<std::unique_ptr<DataSet>> &results, DbError &error);

    // How a select's rows travel. By default the statement goes to the server and every row
    // comes back in one exchange; the driver holds the whole result until it is read here.
    // A data set that may hold as many rows as a region has (a list frame's, an export's, the
    // query window's) is made large: its selects read through the driver's cursor,
    // OdbcQuirks::kFetchRows rows an exchange, and cost two exchanges more, so that the driver
    // never holds more than one such chunk beside the rows kept here. Kept across open and close.
    void setLargeResult(bool large) { m_largeResult = large; }
    bool largeResult() const { return m_largeResult; }
    DbConnection *connection() const { return m_connection; }
    void close();
    bool isOpen() const { return m_open; }
    const DbError &lastError() const { return m_error; }
    QString sql() const { return m_sql; }

    int rowCount() const { return m_rowCount; }
    // Of a statement without rows run by openEach: the rows it touched; -1 otherwise, or when
    // the driver did not say.
    qint64 rowsAffected() const { return m_rowsAffected; }
    bool isEmpty() const { return m_rowCount == 0; }

    // ---- fields -----------------------------------------------------------------------
    int fieldCount() const;
    QString fieldName(int column) const;
    // Case-insensitive; the first field of that name; -1 when there is none.
    int fieldIndex(const QString &name) const;
    bool hasField(const QString &name) const { return fieldIndex(name) >= 0; }
    FieldKind fieldKind(int column) const;

    // ---- navigation -------------------------------------------------------------------
    // Bof is true after first() or a prior() on the first row; Eof after last() or a
    // next() on the last row; both on an empty result. The row stays where it was.
    void first();
    void next();
    void prior();
    void last();
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    int currentRow() const { return m_row; } // 0-based; -1 when there are no rows
    int recNo() const { return m_row + 1; }  // 1-based; 0 when there are no rows
    // Makes a row current (a grid's choice); false and nothing moves when out of range.
    bool setCurrentRow(int row);

    // Moves to the first row whose field text equals the value. With partialKey a text
    // field matches when it begins with the value; other kinds always compare whole, so
    // id 12 never finds 120. Without a match nothing moves and false is returned.
    struct LocateOptions {
        bool partialKey = false;
        bool caseInsensitive = false;
    };
    bool locate(const QString &field, const QString &value, LocateOptions options);
    bool locate(const QString &field, const QString &value) { return locate(field, value, LocateOptions()); }

    // ---- cells ------------------------------------------------------------------------
    // Out-of-range rows or columns read as NULL.
    bool isNull(int row, int column) const;
    QString text(int row, int column) const;       // the field text form; "" for NULL and binary
    QByteArray bytes(int row, int column) const;   // binary as is, anything else as UTF-8 text
    QVariant rawValue(int row, int column) const;  // qlonglong, double, QDate, QTime, QDateTime,
                                                   // bool, QString or QByteArray; null typed

    // The same for the current row, by index or by field name.
    bool fieldIsNull(int column) const { return isNull(m_row, column); }
    bool fieldIsNull(const QString &name) const { return isNull(m_row, fieldIndex(name)); }
    QString fieldText(int column) const { return text(m_row, column); }
    QString fieldText(const QString &name) const { return text(m_row, fieldIndex(name)); }
    QByteArray fieldBytes(int column) const { return bytes(m_row, column); }
    QByteArray fieldBytes(const QString &name) const { return bytes(m_row, fieldIndex(name)); }

signals:
    // Around every open and close, for models that show the data set.
    void aboutToReset();
    void reset();
    void currentRowChanged(int row);

private:
    struct Column;
    struct Rowset;
    // Reads the rows of the statement's current result: describe, bind, then append a
    // rowset at a time, column by column.
    bool fetch(OdbcStatement &statement);
    bool describeColumns(void *stmt);
    // Binds buffers for `rows` rows a fetch; again between fetches to change the size.
    bool bindColumns(void *stmt, Rowset &rowset, size_t rows);
    // Appends a rowset's cells of one column as the rows from firstRow on.
    bool appendColumn(void *stmt, const Rowset &rowset, size_t column, int firstRow);
    bool appendTexts(void *stmt, const Rowset &rowset, size_t column, int firstRow);
    bool appendCell(void *stmt, const Rowset &rowset, size_t column, size_t row, int firstRow);
    bool tooMuchData(const Column &column);
    void moveTo(int row);
    const Column *column(int row, int column) const;

    DbConnection *m_connection = nullptr;
    std::vector<std::unique_ptr<Column>> m_columns;
    int m_rowCount = 0;
    int m_row = -1;
    bool m_bof = true;
    bool m_eof = true;
    bool m_open = false;
    bool m_largeResult = false;
    qint64 m_rowsAffected = -1;
    QString m_sql;
    DbError m_error;
};
