// The data-source set-up program: no arguments (any gives the usage), messages on standard error.
#include "Quarnet.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    return quarnet::run(app.arguments().mid(1), err);
}
