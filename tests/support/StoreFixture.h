#pragma once
// Tests of the file store and of what loads code through it: every test gets a program folder
// of its own, a connected database object on the suite's database, and the test program's
// signing key whose public half is the trusted key. put() stores a file the way stavrel-sign does
// (zlib stream, base name, version, Ed25519 signature of name, version and plain bytes), or with a
// signature of the test's choosing.

#include "CodeSignature.h"
#include "DialogsRecorder.h"
#include "IniFile.h"
#include "ProgramDatabase.h"
#include "SignedCode.h"
#include "TestDatabase.h"
#include "TestFiles.h"
#include "Ucstavrel.h"
#include "Udmb_ado.h"
#include "Uenvstavrel.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <optional>

class StoreFixture : public testdb::ProgramDatabaseTest {
protected:
    // The test program's key (SignedCode.h): what the store installs and what a test puts into
    // the program folder itself are signed alike.
    static const QByteArray &publicKey() { return signedcode::keys().publicKey; }
    static const QByteArray &secretKey() { return signedcode::keys().secretKey; }

    QTemporaryDir root;
    QString programFolder;
    QString keyFile;

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        m_savedHome = qgetenv("STAVREL_HOME");
        programFolder = root.filePath(QStringLiteral("program"));
        qputenv("STAVREL_HOME", programFolder.toUtf8());
        keyFile = root.filePath(QStringLiteral("trusted.pub"));
        QString error;
        ASSERT_TRUE(codesign::writeKeyFile(keyFile, publicKey(), false, &error)) << error.toStdString();
        codesign::setTrustedKeyPath(keyFile);

        // The program folder is set before the environment is made.
        ASSERT_NO_FATAL_FAILURE(ProgramDatabaseTest::SetUp());
        testdb::exec(dbName, QStringLiteral("delete from blobcontents;"));
    }

    void TearDown() override
    {
        ProgramDatabaseTest::TearDown();
        codesign::setTrustedKeyPath(QString());
        qputenv("STAVREL_HOME", m_savedHome);
    }

    // Stores `bytes` as the code file `name`, replacing a row of that name; the signature is
    // the right one unless the test gives another (an empty one stores NULL).
    void put(const QString &name, const QByteArray &bytes, const QString &version,
             std::optional<QByteArray> signature = std::nullopt)
    {
        const QByteArray sig = signature ? *signature : codesign::signFile(name, version, bytes, secretKey());
        testdb::exec(dbName, QStringLiteral("delete from blobcontents where fname=%1 and type='upd_dll';"
                                            "insert into blobcontents (content, fname, rem, type, signature)"
                                            " values (%2, %1, %3, 'upd_dll', %4);")
                                 .arg(TdmbADO::SqlText(name).Sql(), TdmbADO::SqlBytea(TdmbADO::Compress(bytes)).Sql(),
                                      TdmbADO::SqlText(version).Sql(),
                                      sig.isEmpty() ? QStringLiteral("NULL") : TdmbADO::SqlBytea(sig).Sql()));
    }

    QString inProgramFolder(const QString &name) const { return env->ProgramFolder() + u'/' + name; }
    // `bytes` as the code file `name` of the program folder, as the store installs it: with its
    // signature for `version` kept beside it.
    void installSigned(const QString &name, const QByteArray &bytes, const QString &version = QStringLiteral("1.0"))
    {
        ASSERT_TRUE(QDir().mkpath(programFolder));
        ASSERT_TRUE(signedcode::install(inProgramFolder(name), bytes, version)) << name.toStdString();
        codesign::setTrustedKeyPath(keyFile);
    }

    static QByteArray readFile(const QString &path) { return readBytes(path); }
    static bool writeFile(const QString &path, const QByteArray &bytes) { return writeBytes(path, bytes); }
    QString recordedVersion(const QString &name) const
    {
        return env->Settings().readString(name, QStringLiteral("version"), QStringLiteral("<none>"));
    }

private:
    QByteArray m_savedHome;
};
