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
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <deque>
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
        Stream &stream = streamOf(bytes);
        QByteArray sig;
        if (signature) {
            sig = *signature;
        } else {
            QByteArray &made = stream.signatures[name + u'\n' + version];
            if (made.isEmpty())
                made = codesign::signFile(name, version, bytes, secretKey());
            sig = made;
        }
        // A library of the sanitizer build packs to megabytes: it goes to the server once for
        // the suite's database, and every put copies it there.
        const QString held = dbName + u'/' + QString::number(stream.id);
        if (!uploaded().contains(held)) {
            testdb::exec(dbName, QStringLiteral("create table if not exists storefixture_streams"
                                                " (id int primary key, stream bytea not null)"));
            testdb::exec(dbName, QStringLiteral("insert into storefixture_streams (id, stream) values (?, ?)"),
                         {stream.id, stream.stream});
            uploaded().insert(held);
        }
        testdb::exec(dbName, QStringLiteral("delete from blobcontents where fname=? and type='upd_dll'"), {name});
        // An empty signature is stored as NULL.
        testdb::exec(dbName,
                     QStringLiteral("insert into blobcontents (content, fname, rem, type, signature)"
                                    " select stream, ?, ?, 'upd_dll', ? from storefixture_streams where id=?"),
                     {name, version, sig.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(sig),
                      stream.id});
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

    // The zlib stream of bytes put lately and the signatures made for them, kept for the run:
    // a library put in every test is packed and signed once.
    struct Stream {
        int id = 0;
        QByteArray bytes, stream;
        QHash<QString, QByteArray> signatures; // by name and version
    };
    static Stream &streamOf(const QByteArray &bytes)
    {
        static std::deque<Stream> kept;
        static int made = 0;
        for (Stream &s : kept)
            if (s.bytes == bytes)
                return s;
        if (kept.size() == 4)
            kept.pop_front();
        kept.push_back(Stream{++made, bytes, TdmbADO::Compress(bytes), {}});
        return kept.back();
    }
    // "database/stream id" of the streams each suite's database holds.
    static QSet<QString> &uploaded()
    {
        static QSet<QString> set;
        return set;
    }
};
