// Prints the scrambled form of the password read from standard input: the form a database
// role of the system needs as its password. Used by the set-up to make logins; the password
// never appears on a command line. At a terminal it asks for the password twice without
// echoing it (a typing error, unseen, would be stored as the password); an empty password is
// refused.
//   stavrel-scramble --verifier   prints instead the SCRAM-SHA-256 verifier of the scrambled
//       form, as PostgreSQL stores a password: a role made with it gets the password without
//       the password itself reaching the server, its log or a statement.

#include "Uscramble.h"

#include <QByteArray>

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

std::string readLine()
{
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string askPassword(const char *prompt)
{
    // Echo off before the prompt: nothing typed after it is ever shown.
    termios before {};
    const bool quiet = tcgetattr(STDIN_FILENO, &before) == 0;
    if (quiet) {
        termios noEcho = before;
        noEcho.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho);
    }
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const std::string line = readLine();
    if (quiet)
        tcsetattr(STDIN_FILENO, TCSANOW, &before);
    std::fputc('\n', stderr);
    return line;
}

QByteArray hmac(const QByteArray &key, const QByteArray &message)
{
    unsigned char out[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char *>(key.constData()), key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(message.constData()), message.size());
    crypto_auth_hmacsha256_final(&state, out);
    return QByteArray(reinterpret_cast<const char *>(out), sizeof out);
}

// SCRAM-SHA-256 as PostgreSQL stores it (RFC 5802, RFC 7677): PBKDF2-HMAC-SHA-256 of the
// password over a random salt, 4096 rounds, then the stored and the server key. The scrambled
// form is ASCII letters, digits, '-' and '_', which SASLprep leaves as they are.
std::string scramVerifier(const QByteArray &password)
{
    constexpr int rounds = 4096;
    QByteArray salt(16, '\0');
    randombytes_buf(salt.data(), salt.size());
    QByteArray u = hmac(password, salt + QByteArray("\0\0\0\1", 4));
    QByteArray salted = u;
    for (int i = 1; i < rounds; ++i) {
        u = hmac(password, u);
        for (int j = 0; j < salted.size(); ++j)
            salted[j] = char(salted[j] ^ u[j]);
    }
    const QByteArray clientKey = hmac(salted, "Client Key");
    unsigned char stored[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(stored, reinterpret_cast<const unsigned char *>(clientKey.constData()), clientKey.size());
    const QByteArray serverKey = hmac(salted, "Server Key");
    sodium_memzero(salted.data(), salted.size());
    sodium_memzero(u.data(), u.size());
    return "SCRAM-SHA-256$" + std::to_string(rounds) + ":" + salt.toBase64().toStdString() + "$"
        + QByteArray(reinterpret_cast<const char *>(stored), sizeof stored).toBase64().toStdString() + ":"
        + serverKey.toBase64().toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    const bool verifier = argc == 2 && std::strcmp(argv[1], "--verifier") == 0;
    if (argc > 2 || (argc == 2 && !verifier)) {
        std::fputs("usage: stavrel-scramble [--verifier]\n", stderr);
        return 2;
    }
    if (sodium_init() < 0) {
        std::fputs("libsodium could not start\n", stderr);
        return 1;
    }
    const bool terminal = isatty(STDIN_FILENO);
    const std::string line = terminal ? askPassword("Пароль: ") : readLine();
    if (line.empty()) {
        // The scrambled form of nothing would be a random token no one could log in with.
        std::fputs("Пароль не может быть пустым.\n", stderr);
        return 1;
    }
    if (terminal && askPassword("Пароль ещё раз: ") != line) {
        std::fputs("Пароли не совпадают.\n", stderr);
        return 1;
    }
    const QString scrambled = ScrambleText(QString::fromUtf8(line), QString());
    const std::string out = verifier ? scramVerifier(scrambled.toUtf8()) : scrambled.toStdString();
    std::fputs(out.c_str(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
