// The data-source set-up program: no arguments (any gives the usage); where it registered the
// data source on standard output, problems on standard error.
#include "Quarnet.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return quarnet::run(app.arguments().mid(1), out, err);
}
