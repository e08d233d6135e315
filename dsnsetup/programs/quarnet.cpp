// The data-source set-up program: no arguments, messages on standard error.
#include "Quarnet.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    return quarnet::run(err);
}
