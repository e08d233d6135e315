// The scrambling command: at a terminal it asks for the password without echoing it, and an
// empty password is refused with a message instead of giving a random token.

#include "Uscramble.h"

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace {

struct ToolRun {
    int exitCode = -1;
    QByteArray out, err;
};

ToolRun runPiped(const QByteArray &input, const QStringList &arguments = {})
{
    QProcess p;
    p.start(QStringLiteral(STAVREL_SCRAMBLE_TOOL), arguments);
    p.write(input);
    p.closeWriteChannel();
    ToolRun r;
    if (!p.waitForFinished(30000))
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Reads what the terminal shows until `until` appears (or a few seconds pass).
QByteArray readTerminal(int master, const QByteArray &until)
{
    QByteArray seen;
    for (int i = 0; i < 100 && !seen.contains(until); ++i) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, n);
    }
    return seen;
}

TEST(ScrambleTool, PipedInputIsScrambledAndAnEmptyPasswordRefused)
{
    const ToolRun ok = runPiped("demo\n");
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(ok.out.trimmed()), ScrambleText(QStringLiteral("demo"), QString()));
    EXPECT_TRUE(ok.err.isEmpty());

    for (const QByteArray &empty : {QByteArray(), QByteArray("\n"), QByteArray("\r\n")}) {
        const ToolRun r = runPiped(empty);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(QString::fromUtf8(r.err), QStringLiteral("Пароль не может быть пустым.\n"));
    }
}

// What PostgreSQL stores of a password, with a salt of its own each time; that the server takes
// it for the scrambled password is run by readme_procedures (its logins log in).
TEST(ScrambleTool, VerifierIsSaltedScramAndAnUnknownArgumentRefused)
{
    const QRegularExpression scram(
        QStringLiteral("^SCRAM-SHA-256\\$4096:([A-Za-z0-9+/]{22}==)\\$[A-Za-z0-9+/]{43}=:[A-Za-z0-9+/]{43}=$"));
    QStringList salts;
    for (int i = 0; i < 2; ++i) {
        const ToolRun r = runPiped("demo\n", {QStringLiteral("--verifier")});
        EXPECT_EQ(r.exitCode, 0);
        const QRegularExpressionMatch m = scram.match(QString::fromUtf8(r.out.trimmed()));
        ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
        salts << m.captured(1);
    }
    EXPECT_NE(salts[0], salts[1]);
    EXPECT_EQ(runPiped("\n", {QStringLiteral("--verifier")}).exitCode, 1);

    const QList<QStringList> wrongArguments = {{QStringLiteral("--verify")},
                                               {QStringLiteral("--verifier"), QStringLiteral("x")}};
    for (const QStringList &wrong : wrongArguments) {
        const ToolRun r = runPiped("demo\n", wrong);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains("usage: stavrel-scramble [--verifier]"));
    }
}

TEST(ScrambleTool, AtATerminalItAsksWithoutEcho)
{
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    QProcess p;
    p.setChildProcessModifier([slave] {
        setsid();
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDERR_FILENO);
    });
    p.start(QStringLiteral(STAVREL_SCRAMBLE_TOOL), {});
    ASSERT_TRUE(p.waitForStarted());
    close(slave);
    EXPECT_TRUE(readTerminal(master, "Пароль: ").contains("Пароль: "));
    ASSERT_EQ(write(master, "s3cret\n", 7), 7);
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray shown = readTerminal(master, "\n");
    close(master);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_FALSE(shown.contains("s3cret")) << shown.toStdString();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput().trimmed()), ScrambleText(QStringLiteral("s3cret"), QString()));
}

} // namespace
