// The floor of the read benchmark: a plain libpq program that connects to a database of the
// local cluster as its owner over TLS, reads a select's result into memory, touches every value
// and exits. No Qt, nothing of this system: what the read costs at the least.
// Usage: bench_libpq_read <database> <select>; the connection comes from the environment of the
// benchmarks (STAVREL_PGHOST, STAVREL_PGPORT, STAVREL_PGADMIN, STAVREL_PGADMIN_PASSWORD, and the root
// certificate the server is checked against, STAVREL_PGROOTCERT).

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *variable(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const char *keys[] = {"host", "port", "user", "password", "dbname", "sslmode", "sslrootcert", nullptr};
    const char *values[] = {variable("STAVREL_PGHOST"),  variable("STAVREL_PGPORT"),
                            variable("STAVREL_PGADMIN"), variable("STAVREL_PGADMIN_PASSWORD"),
                            argv[1],                     "verify-full",
                            variable("STAVREL_PGROOTCERT"), nullptr};
    PGconn *conn = PQconnectdbParams(keys, values, 0);
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(conn));
        PQfinish(conn);
        return 1;
    }
    PGresult *result = PQexec(conn, argv[2]);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s", PQresultErrorMessage(result));
        PQclear(result);
        PQfinish(conn);
        return 1;
    }
    long long bytes = 0;
    const int rows = PQntuples(result), columns = PQnfields(result);
    for (int i = 0; i < rows; ++i)
        for (int c = 0; c < columns; ++c)
            bytes += PQgetisnull(result, i, c) ? 0 : static_cast<long long>(std::strlen(PQgetvalue(result, i, c)));
    std::printf("%lld\n", bytes);
    PQclear(result);
    PQfinish(conn);
    return 0;
}
