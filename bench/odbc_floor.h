/* The floor of the ODBC stack: plain C through the same driver manager, driver and data source as
 * the programs, connected with the attribute list they use, nothing of this system above it. The
 * benchmarks set what the programs achieve against what the stack itself allows. */
#ifndef BENCH_ODBC_FLOOR_H
#define BENCH_ODBC_FLOOR_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct odbc_floor odbc_floor;

/* Connects with the attribute list (as SQLDriverConnect takes it) in ODBC 3 mode; NULL on
 * failure, with the driver's text in error. */
odbc_floor *odbc_floor_connect(const char *attributes, char *error, size_t error_size);
void odbc_floor_close(odbc_floor *floor);

/* Runs a statement and reads every row of every result, each field as text into row-wise bound
 * buffers, a rowset at a time. chunk_rows 0: the whole result in one exchange; otherwise through
 * the driver's cursor (UseDeclareFetch), chunk_rows at a time, the option put back afterwards.
 * The bytes of the values read, or -1 (the driver's text in the floor's last error). */
long long odbc_floor_run(odbc_floor *floor, const char *sql, int chunk_rows);

/* The number of rows the last odbc_floor_run read, and the driver's text of its failure. */
long long odbc_floor_rows(const odbc_floor *floor);
const char *odbc_floor_error(const odbc_floor *floor);

#ifdef __cplusplus
}
#endif

#endif
