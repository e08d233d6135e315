// The scrambling command: at a terminal it asks for the password twice without echoing it, and
// an empty password is refused with a message instead of giving a random token.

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

struct TerminalRun {
    int exitCode = -1;
    QByteArray shown, out;
};

// The tool at a terminal of its own, answering each prompt it shows with the next line.
TerminalRun runAtTerminal(const QList<QByteArray> &answers, const QStringList &arguments = {})
{
    TerminalRun r;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return r;
    QProcess p;
    p.setChildProcessModifier([slave] {
        setsid();
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDERR_FILENO);
    });
    p.start(QStringLiteral(STAVREL_SCRAMBLE_TOOL), arguments);
    close(slave);
    if (!p.waitForStarted()) {
        close(master);
        return r;
    }
    for (const QByteArray &answer : answers) {
        const QByteArray prompt = readTerminal(master, ": ");
        r.shown += prompt;
        if (!prompt.endsWith(": "))
            break;
        const QByteArray line = answer + '\n';
        if (write(master, line.constData(), size_t(line.size())) != line.size())
            break;
    }
    if (p.waitForFinished(30000))
        r.exitCode = p.exitCode();
    // All it showed after the last answer: the terminal closes as the tool ends.
    r.shown += readTerminal(master, "\x01");
    close(master);
    r.out = p.readAllStandardOutput().trimmed();
    return r;
}

// At a terminal the password is asked twice, never shown; answers that differ store nothing.
TEST(ScrambleTool, AtATerminalItAsksTwiceWithoutEcho)
{
    const QRegularExpression verifier(QStringLiteral("^SCRAM-SHA-256\\$4096:"));
    const struct {
        const char *what;
        QList<QByteArray> answers;
        QStringList arguments;
        int exitCode;
        const char *prompts, *message;
    } cases[] = {
        {"the same twice", {"s3cret", "s3cret"}, {}, 0, "Пароль: Пароль ещё раз: ", ""},
        {"the verifier, the same twice", {"s3cret", "s3cret"}, {QStringLiteral("--verifier")}, 0,
         "Пароль: Пароль ещё раз: ", ""},
        {"two different", {"s3cret", "s3creT"}, {}, 1, "Пароль: Пароль ещё раз: ", "Пароли не совпадают."},
        {"the verifier, two different", {"s3cret", "secret"}, {QStringLiteral("--verifier")}, 1,
         "Пароль: Пароль ещё раз: ", "Пароли не совпадают."},
        {"an empty one, not asked again", {""}, {QStringLiteral("--verifier")}, 1, "Пароль: ",
         "Пароль не может быть пустым."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const TerminalRun r = runAtTerminal(c.answers, c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode);
        const QString shown = QString::fromUtf8(r.shown).remove(u'\r').remove(u'\n');
        EXPECT_EQ(shown, QString::fromUtf8(c.prompts) + QString::fromUtf8(c.message));
        EXPECT_FALSE(r.shown.contains("s3cret") || r.shown.contains("s3creT")) << r.shown.toStdString();
        if (c.exitCode != 0)
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        else if (c.arguments.isEmpty())
            EXPECT_EQ(QString::fromUtf8(r.out), ScrambleText(QStringLiteral("s3cret"), QString()));
        else
            EXPECT_TRUE(verifier.match(QString::fromUtf8(r.out)).hasMatch()) << r.out.toStdString();
    }
}

} // namespace
