// Prints the scrambled form of the password read from standard input: the form a database
// role of the system needs as its password. Used by the set-up to make logins; the password
// never appears on a command line. At a terminal it asks for the password without echoing
// it; an empty password is refused.

#include "Uscramble.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

std::string readPassword()
{
    std::string line;
    if (!isatty(STDIN_FILENO)) {
        std::getline(std::cin, line);
        return line;
    }
    // Echo off before the prompt: nothing typed after it is ever shown.
    termios before {};
    const bool quiet = tcgetattr(STDIN_FILENO, &before) == 0;
    if (quiet) {
        termios noEcho = before;
        noEcho.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho);
    }
    std::fputs("Пароль: ", stderr);
    std::fflush(stderr);
    std::getline(std::cin, line);
    if (quiet)
        tcsetattr(STDIN_FILENO, TCSANOW, &before);
    std::fputc('\n', stderr);
    return line;
}

} // namespace

int main()
{
    std::string line = readPassword();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty()) {
        // The scrambled form of nothing would be a random token no one could log in with.
        std::fputs("Пароль не может быть пустым.\n", stderr);
        return 1;
    }
    const QString scrambled = ScrambleText(QString::fromUtf8(line), QString());
    std::fputs(scrambled.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
