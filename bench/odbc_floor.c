/*
 * Runs SQL text straight through the ODBC API and counts the rows and value bytes that come back,
 * keeping none of the values. odbc_floor_run turns the text into UTF-16, executes it and hands
 * each result that has columns to read_rows, which fetches it in blocks. The handle from
 * odbc_floor_connect carries the row count and error text of the latest run until odbc_floor_close
 * frees it, while a refused connection is described in the caller's own buffer.
 */
#include "odbc_floor.h"

#include <sql.h>
#include <sqlext.h>

#include <locale.h>
#include <langinfo.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* psqlODBC's own connection options: a select through a server-side cursor, and its rows a fetch. */
enum { DECLARE_FETCH = 65539, FETCH_ROWS = 65541 };
/* As the data set reads: 512 rows a fetch, 255 bytes bound per cell. */
enum { ROWSET = 512, WIDTH = 256 };

struct odbc_floor {
    SQLHENV env;
    SQLHDBC dbc;
    long long rows;
    char error[1024];
};

/* Takes the first diagnostic record only, so it has to run before the failed handle is freed. */
static void keep_error(char *out, size_t size, SQLSMALLINT type, SQLHANDLE handle)
{
    SQLCHAR state[6] = "", text[900] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (size == 0)
        return;
    if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length)))
        snprintf(out, size, "%s: %s", (const char *)state, (const char *)text);
    else
        snprintf(out, size, "the driver failed without a text");
}

odbc_floor *odbc_floor_connect(const char *attributes, char *error, size_t error_size)
{
    /* Texts bound as SQL_C_CHAR come in the locale's character set: UTF-8, as Qt makes it. */
    setlocale(LC_ALL, "");
    if (strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        setlocale(LC_CTYPE, "C.UTF-8");
    /* Zeroed, so that odbc_floor_close can tell which handles were made when a later step fails. */
    odbc_floor *f = calloc(1, sizeof *f);
    if (!f)
        return NULL;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &f->env))
        || !SQL_SUCCEEDED(SQLSetEnvAttr(f->env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0))
        || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, f->env, &f->dbc))) {
        snprintf(error, error_size, "no ODBC handles");
        odbc_floor_close(f);
        return NULL;
    }
    SQLCHAR out[1024];
    SQLSMALLINT out_length = 0;
    if (!SQL_SUCCEEDED(SQLDriverConnect(f->dbc, NULL, (SQLCHAR *)attributes, SQL_NTS, out, sizeof out, &out_length,
                                       SQL_DRIVER_NOPROMPT))) {
        /* The text is read while the handle still exists. The handle is then freed and nulled
           here, so odbc_floor_close neither disconnects a connection that was never opened nor
           frees it twice. */
        keep_error(error, error_size, SQL_HANDLE_DBC, f->dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, f->dbc);
        f->dbc = SQL_NULL_HDBC;
        odbc_floor_close(f);
        return NULL;
    }
    return f;
}

/* Accepts NULL and a half-made handle. ODBC wants the connection freed before its environment. */
void odbc_floor_close(odbc_floor *f)
{
    if (!f)
        return;
    if (f->dbc) {
        SQLDisconnect(f->dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, f->dbc);
    }
    if (f->env)
        SQLFreeHandle(SQL_HANDLE_ENV, f->env);
    free(f);
}

/* Rows fetched before a failure stay counted. */
long long odbc_floor_rows(const odbc_floor *f) { return f->rows; }
const char *odbc_floor_error(const odbc_floor *f) { return f->error; }

/* The rows of the current result, every column as text into one row-wise buffer. */
static long long read_rows(odbc_floor *f, SQLHSTMT st, SQLSMALLINT columns)
{
    /* Each cell is a length followed by its text. With an 8-byte SQLLEN, three columns make rows
       of 3 * 264 = 792 bytes, and column 1 starts at offset 264; the driver steps from row to row
       by this size. */
    const size_t row_size = (size_t)columns * (WIDTH + sizeof(SQLLEN));
    char *rows = malloc(row_size * ROWSET);
    SQLULEN fetched = 0;
    long long bytes = 0;
    if (!rows)
        return -1;
    SQLSetStmtAttr(st, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)row_size, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(SQLULEN)ROWSET, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    for (SQLSMALLINT c = 0; c < columns; ++c) {
        char *cell = rows + (size_t)c * (WIDTH + sizeof(SQLLEN));
        SQLBindCol(st, (SQLUSMALLINT)(c + 1), SQL_C_CHAR, cell + sizeof(SQLLEN), WIDTH, (SQLLEN *)cell);
    }
    for (;;) {
        const SQLRETURN r = SQLFetchScroll(st, SQL_FETCH_NEXT, 0);
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r)) {
            keep_error(f->error, sizeof f->error, SQL_HANDLE_STMT, st);
            bytes = -1;
            break;
        }
        /* Every value touched: its length as the driver gives it. */
        for (SQLULEN i = 0; i < fetched; ++i)
            for (SQLSMALLINT c = 0; c < columns; ++c) {
                SQLLEN ind;
                memcpy(&ind, rows + i * row_size + (size_t)c * (WIDTH + sizeof(SQLLEN)), sizeof ind);
                /* A null has the negative length SQL_NULL_DATA and adds nothing. A text cut to fit
                   its cell still reports its full length. */
                if (ind > 0)
                    bytes += ind;
            }
        f->rows += (long long)fetched;
    }
    SQLFreeStmt(st, SQL_UNBIND);
    free(rows);
    return bytes;
}

/* UTF-8 to the UTF-16 the programs send statements in (SQLExecDirectW): the driver manager would
 * take a narrow text in a character set of its own choosing. NULL when out of memory. */
static SQLWCHAR *utf16(const char *text, SQLINTEGER *length)
{
    const unsigned char *p = (const unsigned char *)text;
    /* One unit per byte is enough: sequences of one to three bytes give one unit, those of four
       give two. */
    SQLWCHAR *out = malloc((strlen(text) + 1) * sizeof(SQLWCHAR));
    SQLINTEGER n = 0;
    if (!out)
        return NULL;
    while (*p) {
        unsigned long c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= more == 3 ? 0x07 : more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F;
        /* Stops at any byte that is no continuation, the closing zero included, so a cut sequence
           cannot run past the end. */
        for (; more > 0 && (*p & 0xC0) == 0x80; --more)
            c = (c << 6) | (*p++ & 0x3F);
        /* Beyond 16 bits a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, which gives
           0xD83D and 0xDE00. */
        if (c >= 0x10000) {
            c -= 0x10000;
            out[n++] = (SQLWCHAR)(0xD800 + (c >> 10));
            out[n++] = (SQLWCHAR)(0xDC00 + (c & 0x3FF));
        } else {
            out[n++] = (SQLWCHAR)c;
        }
    }
    out[n] = 0;
    *length = n;
    return out;
}

long long odbc_floor_run(odbc_floor *f, const char *sql, int chunk_rows)
{
    SQLHSTMT st = SQL_NULL_HSTMT;
    SQLINTEGER old_declare = 0, old_fetch = 0;
    long long bytes = 0;
    f->rows = 0;
    f->error[0] = 0;
    /* Zero or less leaves the connection's fetch settings alone; otherwise they are changed for
       this run and put back at the end, after a failure too. */
    if (chunk_rows > 0) {
        SQLGetConnectAttr(f->dbc, DECLARE_FETCH, &old_declare, 0, NULL);
        SQLGetConnectAttr(f->dbc, FETCH_ROWS, &old_fetch, 0, NULL);
        SQLSetConnectAttr(f->dbc, DECLARE_FETCH, (SQLPOINTER)1, 0);
        SQLSetConnectAttr(f->dbc, FETCH_ROWS, (SQLPOINTER)(SQLLEN)chunk_rows, 0);
    }
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, f->dbc, &st))) {
        keep_error(f->error, sizeof f->error, SQL_HANDLE_DBC, f->dbc);
        bytes = -1;
    } else {
        SQLINTEGER length = 0;
        SQLWCHAR *text = utf16(sql, &length);
        SQLRETURN r = text ? SQLExecDirectW(st, text, length) : SQL_ERROR;
        free(text);
        /* SQL_NO_DATA from the execution means a statement that changed no rows, and later
           statements of the same text may still have results. */
        while (bytes >= 0 && (SQL_SUCCEEDED(r) || r == SQL_NO_DATA)) {
            SQLSMALLINT columns = 0;
            if (r != SQL_NO_DATA && SQL_SUCCEEDED(SQLNumResultCols(st, &columns)) && columns > 0) {
                const long long b = read_rows(f, st, columns);
                bytes = b < 0 ? -1 : bytes + b;
            }
            r = SQLMoreResults(st);
            /* Here SQL_NO_DATA means no results are left; without the break the loop condition
               would accept it and go round again. */
            if (r == SQL_NO_DATA)
                break;
        }
        /* Skipped when read_rows failed, so the error it kept is not overwritten. */
        if (bytes >= 0 && !SQL_SUCCEEDED(r) && r != SQL_NO_DATA) {
            keep_error(f->error, sizeof f->error, SQL_HANDLE_STMT, st);
            bytes = -1;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    if (chunk_rows > 0) {
        SQLSetConnectAttr(f->dbc, FETCH_ROWS, (SQLPOINTER)(SQLLEN)old_fetch, 0);
        SQLSetConnectAttr(f->dbc, DECLARE_FETCH, (SQLPOINTER)(SQLLEN)old_declare, 0);
    }
    return bytes;
}
