// The server proves who it is before a password leaves: a server of the tests' own on loopback
// (fake_pg_server.py) that asks for the password in clear text receives none from the programs'
// connection code or from stavrel-sign unless its certificate is signed by the root the
// settings name and is for the name connected to; the user is told which server failed and why.
// The local cluster, whose certificate the set-up's root signs, is reached.

#include "DbConnection.h"
#include "DialogsRecorder.h"
#include "IniFile.h"
#include "OdbcQuirks.h"
#include "ServerTrust.h"
#include "TestDatabase.h"
#include "Udmb_ado.h"
#include "Uenvstavrel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimeZone>
#include <clocale>
#include <memory>

namespace {

QString run(const QString &program, const QStringList &args, const QString &folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError()) + QStringLiteral(" (failed)");
    return {};
}

// The certificates of the tests: a root they trust, and the server certificates of the cases.
class Certificates {
public:
    Certificates()
    {
        make(QStringLiteral("root"), QStringLiteral("test root"), QString(), QString());
        make(QStringLiteral("stranger"), QStringLiteral("stranger root"), QString(), QString());
        make(QStringLiteral("good"), QStringLiteral("127.0.0.1"), QStringLiteral("IP:127.0.0.1,DNS:localhost"),
             QStringLiteral("root"));
        make(QStringLiteral("othername"), QStringLiteral("other.example"), QStringLiteral("DNS:other.example"),
             QStringLiteral("root"));
        // Right names, signed by a root no one was told of (its own).
        make(QStringLiteral("unknown"), QStringLiteral("127.0.0.1"), QStringLiteral("IP:127.0.0.1,DNS:localhost"),
             QStringLiteral("stranger"));
        // Right names and root, out of their dates: over, and not begun.
        makeDated(QStringLiteral("expired"), QStringLiteral("200101000000Z"), QStringLiteral("200201120000Z"));
        makeDated(QStringLiteral("future"), QStringLiteral("400101000000Z"), QStringLiteral("410101000000Z"));
    }
    // The dates of the two certificates above as the box says them (local time).
    static QString Day(const char *utc)
    {
        return QDateTime::fromString(QString::fromLatin1(utc), QStringLiteral("yyyy-MM-dd hh:mm"))
            .toTimeZone(QTimeZone::utc())
            .toLocalTime()
            .toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    }
    QString crt(const QString &name) const { return m_dir.filePath(name + QStringLiteral(".crt")); }
    QString key(const QString &name) const { return m_dir.filePath(name + QStringLiteral(".key")); }
    QString problems;

private:
    void make(const QString &name, const QString &cn, const QString &names, const QString &signer)
    {
        const QStringList newKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                    QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                                    QStringLiteral("-keyout"), key(name), QStringLiteral("-subj"), u'/' + QStringLiteral("CN=") + cn};
        if (signer.isEmpty()) {
            problems += run(QStringLiteral("openssl"),
                            QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-days"),
                                        QStringLiteral("2"), QStringLiteral("-addext"),
                                        QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-out"),
                                        crt(name)} + newKey,
                            m_dir.path());
            return;
        }
        const QString csr = m_dir.filePath(name + QStringLiteral(".csr"));
        const QString ext = m_dir.filePath(name + QStringLiteral(".ext"));
        QFile f(ext);
        if (f.open(QIODevice::WriteOnly))
            f.write("subjectAltName=" + names.toUtf8() + "\nextendedKeyUsage=serverAuth\n");
        f.close();
        problems += run(QStringLiteral("openssl"),
                        QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-out"), csr} + newKey,
                        m_dir.path());
        problems += run(QStringLiteral("openssl"),
                        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"),
                         crt(signer), QStringLiteral("-CAkey"), key(signer), QStringLiteral("-set_serial"),
                         QStringLiteral("%1").arg(qHash(name) % 100000 + 1), QStringLiteral("-days"), QStringLiteral("2"),
                         QStringLiteral("-extfile"), ext, QStringLiteral("-out"), crt(name)},
                        m_dir.path());
    }
    // Signed by the root for 127.0.0.1 with the dates given (YYMMDDHHMMSSZ): openssl's "ca"
    // takes them, which "x509 -req" does not.
    void makeDated(const QString &name, const QString &start, const QString &end)
    {
        const QString csr = m_dir.filePath(name + QStringLiteral(".csr"));
        const QString ext = m_dir.filePath(name + QStringLiteral(".ext"));
        const QString config = m_dir.filePath(name + QStringLiteral(".cnf"));
        const QString index = m_dir.filePath(name + QStringLiteral(".index"));
        const QString serial = m_dir.filePath(name + QStringLiteral(".serial"));
        QFile number(serial);
        if (number.open(QIODevice::WriteOnly))
            number.write(QByteArray::number(quint64(qHash(name) % 0x10000 + 0x1000), 16) + '\n'); // four hex digits
        number.close();
        QFile f(ext);
        if (f.open(QIODevice::WriteOnly))
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n");
        f.close();
        QFile(index).open(QIODevice::WriteOnly);
        QFile c(config);
        if (c.open(QIODevice::WriteOnly))
            c.write(QStringLiteral("[ca]\ndefault_ca=test\n[test]\ndatabase=%1\nnew_certs_dir=%2\nserial=%3\n"
                                   "default_md=sha256\npolicy=any\nunique_subject=no\n[any]\ncommonName=supplied\n")
                        .arg(index, m_dir.path(), serial)
                        .toUtf8());
        c.close();
        problems += run(QStringLiteral("openssl"),
                        {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-out"), csr, QStringLiteral("-newkey"),
                         QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                         QStringLiteral("-nodes"), QStringLiteral("-keyout"), key(name), QStringLiteral("-subj"),
                         QStringLiteral("/CN=127.0.0.1")},
                        m_dir.path());
        problems += run(QStringLiteral("openssl"),
                        {QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-notext"), QStringLiteral("-config"),
                         config, QStringLiteral("-cert"), crt(QStringLiteral("root")), QStringLiteral("-keyfile"),
                         key(QStringLiteral("root")), QStringLiteral("-in"), csr, QStringLiteral("-out"), crt(name),
                         QStringLiteral("-startdate"), start, QStringLiteral("-enddate"), end, QStringLiteral("-extfile"), ext},
                        m_dir.path());
    }
    QTemporaryDir m_dir;
};

// The fake server in one of its modes (tls with a certificate's name, plain, blunt).
class FakeServer {
public:
    FakeServer(const QString &mode, const Certificates &certificates, const QString &certificate = QString())
    {
        QStringList args = {qEnvironmentVariable("STAVREL_SOURCE_DIR") + QStringLiteral("/tests/core/fake_pg_server.py"),
                            mode};
        if (!certificate.isEmpty())
            args << certificates.crt(certificate) << certificates.key(certificate);
        m_process.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                          : QStringLiteral("python3"),
                        args);
        if (m_process.waitForReadyRead(10000)) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("port "))
                port = QString::fromLatin1(line.mid(5));
        }
    }
    ~FakeServer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    // What it has seen so far, one event a line.
    QString events()
    {
        m_process.waitForReadyRead(300);
        m_seen += QString::fromUtf8(m_process.readAll());
        return m_seen;
    }
    QString port;

private:
    QProcess m_process;
    QString m_seen;
};

struct Case {
    const char *name;
    const char *mode;
    const char *certificate; // the fake's, for tls
    QString reason;          // the why of the box
};

class ServerProof : public testing::Test {
protected:
    static void SetUpTestSuite() { certificates = std::make_unique<Certificates>(); }
    static void TearDownTestSuite() { certificates.reset(); }
    static std::unique_ptr<Certificates> certificates;

    dialogs::Recorder boxes;
    QTemporaryDir home;

    // A program's environment and database object whose settings name the server and the root.
    std::unique_ptr<TdmbADO> database(TEnvstavrel &env, const QString &port, const QString &root,
                                      const QString &server = QStringLiteral("127.0.0.1"),
                                      const QString &sslMode = TDatabaseSettings::kDefaultSslMode)
    {
        IniFile settings(env.SettingsFile());
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, server);
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, port);
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey,
                             qEnvironmentVariable("STAVREL_DB", QStringLiteral("stavrel")));
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kRootCertificateKey, root);
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kSslModeKey, sslMode);
        auto db = std::make_unique<TdmbADO>(&env);
        db->Connection()->setLoginTimeout(30);
        return db;
    }

    static QString notProven(const QString &port, const QString &why)
    {
        return TdmbADO::kServerNotProven.arg(TdmbADO::kServerAt.arg(QStringLiteral("127.0.0.1"), port), why);
    }

    static std::vector<Case> refusals()
    {
        const QString root = certificates->crt(QStringLiteral("root"));
        return {
            {"TLS with a certificate of a root no one was told of", "tls", "unknown", TdmbADO::kNotSignedByRoot.arg(root)},
            {"TLS with the right root, for another name", "tls", "othername",
             TdmbADO::kCertificateForAnotherName.arg(QStringLiteral("127.0.0.1"))},
            {"no TLS, the password asked for in clear text", "plain", "", TdmbADO::kNoTls},
            {"the TLS request answered by a request for the password", "blunt", "", TdmbADO::kNoTls},
        };
    }
};
std::unique_ptr<Certificates> ServerProof::certificates;

TEST_F(ServerProof, AServerThatDoesNotProveItselfGetsNoPasswordAndTheUserIsToldWhy)
{
    ASSERT_EQ(certificates->problems, QString()) << certificates->problems.toStdString();
    for (const Case &c : refusals()) {
        SCOPED_TRACE(c.name);
        FakeServer fake(QString::fromLatin1(c.mode), *certificates, QString::fromLatin1(c.certificate));
        ASSERT_FALSE(fake.port.isEmpty());
        boxes.clear();
        TEnvstavrel env(true);
        auto db = database(env, fake.port, certificates->crt(QStringLiteral("root")));
        EXPECT_FALSE(db->Connect(QStringLiteral("demo"), QStringLiteral("secret-password"), false));
        ASSERT_EQ(boxes.errors().size(), 1);
        EXPECT_TRUE(boxes.errors().front().startsWith(notProven(fake.port, c.reason))) << boxes.errors().front().toStdString();
        EXPECT_FALSE(fake.events().contains(QStringLiteral("password"))) << fake.events().toStdString();
        EXPECT_FALSE(fake.events().contains(QStringLiteral("startup"))) << fake.events().toStdString();
    }
}

// Whatever the client's locale, the box says in Russian why the server was refused, each
// failure by its own reason: a certificate of the root out of its dates (the program looks at it
// itself: OpenSSL's one reason would call it a stranger's), one for another name, one of another
// root, no TLS. libpq's and OpenSSL's words go to the error list only.
TEST_F(ServerProof, EachRefusalIsToldByItsOwnReasonInRussianWhateverTheLocale)
{
    ASSERT_EQ(certificates->problems, QString()) << certificates->problems.toStdString();
    std::vector<Case> cases = refusals();
    cases.push_back({"TLS with the root's certificate, its time over", "tls", "expired",
                     TdmbADO::kCertificateExpired.arg(Certificates::Day("2020-02-01 12:00"))});
    cases.push_back({"TLS with the root's certificate, its time not begun", "tls", "future",
                     TdmbADO::kCertificateNotYetValid.arg(Certificates::Day("2040-01-01 00:00"))});
    const std::string kept = setlocale(LC_ALL, nullptr);
    const QByteArray keptVariable = qgetenv("LC_ALL");
    for (const char *locale : {"C", "ru_RU.UTF-8"}) {
        qputenv("LC_ALL", locale);
        setlocale(LC_ALL, locale);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(locale) + ": " + c.name);
            FakeServer fake(QString::fromLatin1(c.mode), *certificates, QString::fromLatin1(c.certificate));
            ASSERT_FALSE(fake.port.isEmpty());
            boxes.clear();
            TEnvstavrel env(false);
            auto db = database(env, fake.port, certificates->crt(QStringLiteral("root")));
            EXPECT_FALSE(db->Connect(QStringLiteral("demo"), QStringLiteral("secret-password"), false));
            ASSERT_EQ(boxes.errors().size(), 1);
            const QString box = boxes.errors().front();
            EXPECT_TRUE(box.startsWith(notProven(fake.port, c.reason) + QStringLiteral("\n\n"))) << box.toStdString();
            for (const char *foreign : {"failed", "verify", "SSL", "connection to", "Подробности"})
                EXPECT_FALSE(box.contains(QString::fromUtf8(foreign))) << box.toStdString();
            EXPECT_FALSE(db->ErrorList().isEmpty());
            EXPECT_FALSE(fake.events().contains(QStringLiteral("password"))) << fake.events().toStdString();
            EXPECT_FALSE(fake.events().contains(QStringLiteral("startup"))) << fake.events().toStdString();
        }
    }
    setlocale(LC_ALL, kept.c_str());
    if (keptVariable.isNull())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", keptVariable);
}

// The fake would have seen a password: a server that proves itself (the root's certificate
// for 127.0.0.1) asks for it and gets it, and the box is not the one above.
TEST_F(ServerProof, TheFakeSeesThePasswordOfALoginToAServerThatProvedItself)
{
    ASSERT_EQ(certificates->problems, QString()) << certificates->problems.toStdString();
    FakeServer fake(QStringLiteral("tls"), *certificates, QStringLiteral("good"));
    TEnvstavrel env(false);
    auto db = database(env, fake.port, certificates->crt(QStringLiteral("root")));
    EXPECT_FALSE(db->Connect(QStringLiteral("demo"), QStringLiteral("secret"), false));
    EXPECT_TRUE(fake.events().contains(QStringLiteral("password ") + QString::fromLatin1(QByteArray("secret").toHex())))
        << fake.events().toStdString();
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_FALSE(boxes.errors().front().contains(QStringLiteral("не подтвердил"))) << boxes.errors().front().toStdString();
}

// The unsafe setting does what the README says of it: no check, the password goes.
TEST_F(ServerProof, TheUnverifiedSettingSendsThePasswordToAnyTlsServer)
{
    ASSERT_EQ(certificates->problems, QString()) << certificates->problems.toStdString();
    FakeServer fake(QStringLiteral("tls"), *certificates, QStringLiteral("unknown"));
    TEnvstavrel env(false);
    auto db = database(env, fake.port, QString(), QStringLiteral("127.0.0.1"), QStringLiteral("require"));
    EXPECT_FALSE(db->Connect(QStringLiteral("demo"), QStringLiteral("secret"), false));
    EXPECT_TRUE(fake.events().contains(QStringLiteral("password "))) << fake.events().toStdString();
}

TEST_F(ServerProof, TheLocalServerIsReachedWithItsRootAndRefusedWithAnother)
{
    {
        // The set-up's root, where the programs' default leads (the tests are told where it is).
        TEnvstavrel env(false);
        auto db = database(env, testdb::port(), QString(), testdb::host());
        EXPECT_TRUE(db->Connect(testdb::adminLogin(), testdb::adminPassword(), false)) << boxes.errors().join(u'\n').toStdString();
        EXPECT_EQ(boxes.errors(), QStringList());
    }
    {
        boxes.clear();
        TEnvstavrel env(false);
        auto db = database(env, testdb::port(), certificates->crt(QStringLiteral("root")), testdb::host());
        EXPECT_FALSE(db->Connect(testdb::adminLogin(), testdb::adminPassword(), false));
        ASSERT_EQ(boxes.errors().size(), 1);
        EXPECT_TRUE(boxes.errors().front().startsWith(TdmbADO::kServerNotProven.arg(
            TdmbADO::kServerAt.arg(testdb::host(), testdb::port()),
            TdmbADO::kNotSignedByRoot.arg(certificates->crt(QStringLiteral("root"))))))
            << boxes.errors().front().toStdString();
    }
}

// A root that cannot be used stops the connect before any password is asked for or sent.
TEST_F(ServerProof, ARootThatCannotBeUsedIsRefusedBeforeAnythingIsSent)
{
    FakeServer fake(QStringLiteral("plain"), *certificates);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/root ' folder-XXXXXX"));
    QFile junk(dir.filePath(QStringLiteral("junk.crt")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a certificate\n");
    junk.close();
    const struct {
        const char *name;
        QString root;
        QString why;
    } cases[] = {
        {"missing", dir.filePath(QStringLiteral("none.crt")), QStringLiteral("файла нет или его нельзя прочитать")},
        {"no certificate in it", junk.fileName(),
         QStringLiteral("в файле нет сертификата (ожидается текст «-----BEGIN CERTIFICATE-----»)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        TEnvstavrel env(false);
        auto db = database(env, fake.port, c.root);
        EXPECT_FALSE(db->Connect(QStringLiteral("demo"), QStringLiteral("secret"), false));
        EXPECT_EQ(boxes.errors(), QStringList{TdmbADO::kRootUnusable.arg(c.root, c.why)});
    }
    EXPECT_EQ(fake.events(), QString()) << "nothing reached the server";
}

// Any path that names the root's file is that file, whatever it holds (what the driver decodes,
// libpq's quotes and separators, the attribute list's): the server it signed is reached, and one
// of another root is not, though the path spells an option that would trust that other root.
TEST_F(ServerProof, ARootsPathIsThatFileAndAddsNoOption)
{
    ASSERT_EQ(certificates->problems, QString()) << certificates->problems.toStdString();
    QTemporaryDir dir;
    const QString stranger = certificates->crt(QStringLiteral("stranger"));
    const QStringList names = {
        QStringLiteral("a%27b.crt"),  QStringLiteral("a%3Bb.crt"),   QStringLiteral("a+b.crt"),
        QStringLiteral("it's.crt"),   QStringLiteral("a\\b.crt"),    QStringLiteral("a b.crt"),
        QStringLiteral("a;b=c.crt"),  QStringLiteral("{a}.crt"),     QStringLiteral("a\"b.crt"),
        QStringLiteral("a%2Bb%25.crt"),
        // Read twice, it would end the value and add the stranger's root after it.
        QStringLiteral("x%27 sslrootcert=%27") + stranger,
        QStringLiteral("x' sslrootcert='") + stranger,
        QStringLiteral("x\\' sslmode=disable sslrootcert=") + stranger,
    };
    FakeServer good(QStringLiteral("tls"), *certificates, QStringLiteral("good"));
    FakeServer unknown(QStringLiteral("tls"), *certificates, QStringLiteral("unknown"));
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString root = dir.path() + u'/' + name;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(root).path()));
        ASSERT_TRUE(QFile::copy(certificates->crt(QStringLiteral("root")), root));
        {
            boxes.clear();
            const qsizetype before = good.events().count(QStringLiteral("password "));
            TEnvstavrel env(false);
            auto db = database(env, good.port, root);
            EXPECT_FALSE(db->Connect(QStringLiteral("demo"), QStringLiteral("secret"), false));
            EXPECT_GT(good.events().count(QStringLiteral("password ")), before)
                << boxes.errors().join(u'\n').toStdString();
        }
        {
            boxes.clear();
            TEnvstavrel env(false);
            auto db = database(env, unknown.port, root);
            EXPECT_FALSE(db->Connect(QStringLiteral("demo"), QStringLiteral("secret"), false));
            ASSERT_EQ(boxes.errors().size(), 1);
            EXPECT_TRUE(boxes.errors().front().startsWith(notProven(unknown.port, TdmbADO::kNotSignedByRoot.arg(root))))
                << boxes.errors().front().toStdString();
            EXPECT_FALSE(unknown.events().contains(QStringLiteral("password"))) << unknown.events().toStdString();
        }
        QFile::remove(root);
    }
}

// stavrel-sign connects as the programs do: a server that does not prove itself gets neither
// the password nor the code, and the tool says why.
TEST_F(ServerProof, TheSigningToolSendsNothingToAServerThatDoesNotProveItself)
{
    ASSERT_EQ(certificates->problems, QString()) << certificates->problems.toStdString();
    QTemporaryDir dir;
    const auto tool = [&](const QStringList &args, QString *errors) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("STAVREL_HOME"), dir.path());
        env.insert(QStringLiteral("STAVREL_PASSWORD"), QStringLiteral("secret"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(STAVREL_SIGN_TOOL), args);
        p.waitForFinished(60000);
        *errors = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    QString errors;
    const QString key = dir.filePath(QStringLiteral("code.key"));
    ASSERT_EQ(tool({QStringLiteral("keygen"), dir.filePath(QStringLiteral("code.pub")), key}, &errors), 0) << errors.toStdString();
    QFile code(dir.filePath(QStringLiteral("tirvan.so")));
    ASSERT_TRUE(code.open(QIODevice::WriteOnly));
    code.write("code");
    code.close();
    for (const Case &c : refusals()) {
        SCOPED_TRACE(c.name);
        FakeServer fake(QString::fromLatin1(c.mode), *certificates, QString::fromLatin1(c.certificate));
        IniFile settings(dir.filePath(QStringLiteral("stavrel.wf")));
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, QStringLiteral("127.0.0.1"));
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, fake.port);
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kRootCertificateKey,
                             certificates->crt(QStringLiteral("root")));
        EXPECT_NE(tool({QStringLiteral("store"), key, code.fileName(), QStringLiteral("1.0.1"), QStringLiteral("demo")},
                       &errors),
                  0);
        EXPECT_TRUE(errors.contains(notProven(fake.port, c.reason))) << errors.toStdString();
        EXPECT_FALSE(fake.events().contains(QStringLiteral("password"))) << fake.events().toStdString();
    }
}

} // namespace
