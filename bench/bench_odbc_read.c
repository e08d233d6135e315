/* The ODBC floor of the read benchmark as a whole process: connects through the data source with
 * the programs' attribute list, sets the session up as they do, reads a select's rows (every field
 * as text, row-wise binding) and exits. No Qt, nothing of this system.
 * Usage: bench_odbc_read <select> <rows a fetch, 0 for one exchange>; the attribute list comes in
 * BENCH_ODBC_ATTRIBUTES and the session's set-up statement in BENCH_ODBC_SETUP (the attribute list
 * holds the password: never on a command line). */

#include "odbc_floor.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    const char *attributes = getenv("BENCH_ODBC_ATTRIBUTES"), *setup = getenv("BENCH_ODBC_SETUP");
    char error[1024] = "";
    if (argc != 3 || !attributes)
        return 2;
    odbc_floor *floor = odbc_floor_connect(attributes, error, sizeof error);
    if (!floor) {
        fprintf(stderr, "%s\n", error);
        return 1;
    }
    if (setup && *setup && odbc_floor_run(floor, setup, 0) < 0) {
        fprintf(stderr, "%s\n", odbc_floor_error(floor));
        odbc_floor_close(floor);
        return 1;
    }
    const long long bytes = odbc_floor_run(floor, argv[1], atoi(argv[2]));
    if (bytes < 0)
        fprintf(stderr, "%s\n", odbc_floor_error(floor));
    else
        printf("%lld %lld\n", bytes, odbc_floor_rows(floor));
    odbc_floor_close(floor);
    return bytes < 0 ? 1 : 0;
}
