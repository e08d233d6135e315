// The signing command puts code into the file store compressed and signed (name, version and
// bytes together), replacing an earlier row of the same name in one transaction, and never
// takes the password from its command line.

#include "CodeSignature.h"
#include "IniFile.h"
#include "TestDatabase.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <zlib.h>

namespace {

// Runs the tool as a separate process against the test database. The temporary directory serves as
// the tool's home, so the settings file and the key pair of one test never meet those of another.
class SignTool : public testdb::DatabaseTest {
protected:
    QTemporaryDir dir;

    // The password travels in the child's environment and not in args. The result is the tool's
    // exit code, or -1 when the process ended abnormally, so a crash cannot pass for the success
    // code 0.
    int run(const QStringList &args, const QString &password = QString(), QString *errors = nullptr)
    {
        QProcess p;
        // The whole system environment is copied first, since the child may need entries such as
        // its library paths; just the two program variables are set over it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("STAVREL_HOME"), dir.path());
        env.insert(QStringLiteral("STAVREL_PASSWORD"), password);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(STAVREL_SIGN_TOOL), args);
        p.waitForFinished(60000);
        if (errors)
            *errors = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // zlib's uncompress has to be told how much room it has, so the caller passes the known size.
    // n goes in as that room and comes back as the length written; a stream that unpacks to more
    // fails the Z_OK check.
    QByteArray inflate(const QByteArray &z, int size)
    {
        QByteArray out(size, '\0');
        uLongf n = uLongf(size);
        EXPECT_EQ(uncompress(reinterpret_cast<Bytef *>(out.data()), &n, reinterpret_cast<const Bytef *>(z.constData()),
                             uLong(z.size())),
                  Z_OK);
        out.resize(int(n));
        return out;
    }
};

TEST_F(SignTool, StoresSignedCompressedCodeOnceUnderItsBaseName)
{
    IniFile settings(dir.filePath(QStringLiteral("stavrel.wf")));
    settings.writeString(QStringLiteral("database"), QStringLiteral("server"), testdb::host());
    settings.writeString(QStringLiteral("database"), QStringLiteral("port"), testdb::port());
    settings.writeString(QStringLiteral("database"), QStringLiteral("database"), dbName);

    const QString pub = dir.filePath(QStringLiteral("code.pub"));
    const QString key = dir.filePath(QStringLiteral("code.key"));
    ASSERT_EQ(run({QStringLiteral("keygen"), pub, key}), 0);

    QByteArray code(300000, '\0');
    // The low byte of the first term repeats every 256 bytes and the shifted term changes with
    // each such block, so neighbouring blocks differ: byte 0 is 0, while byte 256 is 0 ^ 1 = 1.
    for (int i = 0; i < code.size(); ++i)
        code[i] = char((i * 31) ^ (i >> 8));
    QFile f(dir.filePath(QStringLiteral("tirvan.so")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(code);
    // Closing flushes the file, which the tool reads from its own process.
    f.close();

    ASSERT_EQ(run({QStringLiteral("store"), key, f.fileName(), QStringLiteral("1.0.1"), testdb::adminLogin()},
                  testdb::adminPassword()),
              0);
    // The same name with a later version: this run has to replace the row of the run before it.
    ASSERT_EQ(run({QStringLiteral("store"), key, f.fileName(), QStringLiteral("1.0.2"), testdb::adminLogin()},
                  testdb::adminPassword()),
              0);

    QSqlQuery q(db());
    // There is no where clause, so the final next() speaks for the whole table and not just for
    // this name.
    ASSERT_TRUE(q.exec(QStringLiteral("select fname, rem, type, content, signature from blobcontents")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("tirvan.so"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("1.0.2"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("upd_dll"));
    const QByteArray stored = inflate(q.value(3).toByteArray(), code.size());
    EXPECT_EQ(stored, code);
    QString error;
    const QByteArray publicKey = codesign::readKeyFile(pub, codesign::kPublicKeySize, &error);
    // Signed as this file of this version, not as bare bytes.
    EXPECT_TRUE(codesign::verifyFile(QStringLiteral("tirvan.so"), QStringLiteral("1.0.2"), stored,
                                     q.value(4).toByteArray(), publicKey));
    EXPECT_FALSE(codesign::verify(stored, q.value(4).toByteArray(), publicKey));
    EXPECT_FALSE(q.next()) << "a second row for the same file";

    // An insert that fails (a version longer than the column) keeps the row that was there.
    QString failure;
    EXPECT_NE(run({QStringLiteral("store"), key, f.fileName(), QString(300, u'9'), testdb::adminLogin()},
                  testdb::adminPassword(), &failure),
              0);
    EXPECT_FALSE(failure.isEmpty());
    ASSERT_TRUE(q.exec(QStringLiteral("select rem from blobcontents where fname = 'tirvan.so'")));
    ASSERT_TRUE(q.next()) << "the stored row was lost";
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("1.0.2"));
    EXPECT_FALSE(q.next());

    // A wrong password is refused with the driver's message, which does not echo it.
    QString errors;
    EXPECT_NE(run({QStringLiteral("store"), key, f.fileName(), QStringLiteral("9"), testdb::adminLogin()},
                  QStringLiteral("wrong-pass"), &errors),
              0);
    EXPECT_FALSE(errors.contains(QStringLiteral("wrong-pass")));
}

TEST_F(SignTool, RefusesAMissingOrBrokenKey)
{
    // The code file named in the first call exists on a Unix system and the key file does not, so
    // the key is what the tool misses among its files.
    QString errors;
    EXPECT_NE(run({QStringLiteral("store"), dir.filePath(QStringLiteral("none.key")), QStringLiteral("/bin/sh"),
                   QStringLiteral("1"), QStringLiteral("x")},
                  QString(), &errors),
              0);
    EXPECT_FALSE(errors.isEmpty());
    // A command without its arguments has to end with an error code too.
    EXPECT_NE(run({QStringLiteral("store")}), 0);
}

} // namespace
