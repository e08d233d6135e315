// Prints the scrambled form of the password read from standard input: the form a database
// role of the system needs as its password. Used by the set-up to make logins; the password
// never appears on a command line.

#include "Uscramble.h"

#include <QTextStream>
#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    std::string line;
    std::getline(std::cin, line);
    const QString scrambled = ScrambleText(QString::fromUtf8(line), QString());
    std::fputs(scrambled.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
