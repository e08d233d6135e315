// Entry of the personnel program. The main window and the database connection are not
// built yet: the program says what it would do and ends.

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("stavrel 5.2.12: would ask for a login and connect to the data source dbspg "
                "(ODBCINI=%s); the main window is not built yet.\n",
                qgetenv("ODBCINI").constData());
    return 0;
}
