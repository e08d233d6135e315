// The database object against the local cluster: connecting, failures shown and recorded,
// transactions undone, a lost connection found again, and the error file at the end.

#include "DataSet.h"
#include "StavrelVersion.h"
#include "DialogsRecorder.h"
#include "IniFile.h"
#include "IniFile_p.h"
#include "ProgramDatabase.h"
#include "ProgramStatements.h"
#include "ServerTrust.h"
#include "SignedCode.h"
#include "OdbcQuirks.h"
#include "Ukeywords.h"
#include "PeerWatch.h"
#include "QtPrinters.h"
#include "SilentServer.h"
#include "TcpRelay.h"
#include "TestDatabase.h"
#include "TestLogins.h"
#include "TestText.h"
#include "Ucodefiles.h"
#include "Ucreferences.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "Uloginprompt.h"
#include "Uscramble.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

struct ScriptedPrompt final : TLoginPrompt {
    bool accept = true;
    QString login, password;
    int calls = 0;
    bool lastReduced = false;
    bool Ask(bool reduced, QString &l, QString &p) override
    {
        ++calls;
        lastReduced = reduced;
        if (!accept)
            return false;
        if (!reduced)
            l = login;
        p = password;
        return true;
    }
};

QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class DatabaseObject : public testdb::DatabaseTest {
protected:
    dialogs::Recorder boxes;
    ScriptedPrompt prompt;
    TLoginPrompt *promptBefore = nullptr;
    std::unique_ptr<TEnvstavrel> env;
    std::unique_ptr<TCstavrel> db;

    void SetUp() override
    {
        promptBefore = InstallLoginPrompt(&prompt);
        makeObjects(false);
    }
    void TearDown() override
    {
        db.reset();
        env.reset();
        InstallLoginPrompt(promptBefore);
    }

    void makeObjects(bool scramble)
    {
        testdb::makeProgramObjects(dbName, env, db, scramble);
    }

    bool connectAsOwner() { return db->Connect(testdb::adminLogin(), testdb::adminPassword(), false); }
    // The program's database object made anew to reach the server through the relay, with a
    // login time-out long enough for a busy test machine, and connected as the owner.
    bool connectThrough(const TcpRelay &relay)
    {
        settings().writeString(TDatabaseSettings::kSection, TDatabaseSettings::kLoginTimeoutKey, QStringLiteral("5"));
        db = std::make_unique<TCstavrel>(QString(), QString(), QString(), env.get());
        db->SetServer(relay.host());
        db->SetPort(QString::number(relay.port()));
        return connectAsOwner();
    }

    IniFile settings() const { return IniFile(env->SettingsFile()); }
    QString setting(const QString &key) const { return settings().readString(QStringLiteral("errors"), key); }
};

// Which records hold a row whose delete was refused, read from the server's text in either of
// its languages; nothing for another failure.
TEST(RefusedDelete, NamesTheRecordsThatHoldTheRow)
{
    const struct {
        const char *state;
        const char *text;
        const char *said;
    } cases[] = {
        {"23503",
         "UPDATE или DELETE в таблице \"dolzhnosts\" нарушает ограничение внешнего ключа "
         "\"workspaces_dolzhnostid_fkey\" таблицы \"workspaces\"",
         "Должность указана в местах работы."},
        {"23503",
         "update or delete on table \"predmets\" violates foreign key constraint \"books_predmetid_fkey\" on table "
         "\"books\"\nDETAIL: Key (id)=(1) is still referenced from table \"books\".",
         "Предмет указан в учебниках."},
        // A referencing table named with "_", and a key said as a whole.
        {"23503",
         "update or delete on table \"workspaces\" violates foreign key constraint \"od_teachermanage_idtws_fkey\" on "
         "table \"od_teachermanage\"",
         "Место работы указано у наставников участников мероприятий."},
        {"23503",
         "update or delete on table \"od_concurses\" violates foreign key constraint \"od_diplommanage_concurs_fkey\" "
         "on table \"od_diplommanage\"",
         "У мероприятия есть участники."},
        // A table the program does not know, or a key of a name of its own: said generally.
        {"23503", "update or delete on table \"a\" violates foreign key constraint \"test_refs_name_id_fkey\" on table \"test_refs\"",
         "На запись ссылаются другие записи базы данных."},
        {"23503", "update or delete on table \"a\" violates foreign key constraint \"refs\" on table \"b\"",
         "На запись ссылаются другие записи базы данных."},
        // A known table, a column it does not know.
        {"23503", "update or delete on table \"x\" violates foreign key constraint \"workspaces_newcol_fkey\" on table \"workspaces\"",
         "Запись указана в местах работы."},
        // Not a refused delete.
        {"23503",
         "insert or update on table \"workspaces\" violates foreign key constraint \"workspaces_dolzhnostid_fkey\"",
         ""},
        {"23505", "duplicate key value violates unique constraint \"x_pkey\" (delete)", ""},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(S(ReferencedRowText(QString::fromLatin1(c.state), QString::fromUtf8(c.text))), c.said);
    }
}

TEST_F(DatabaseObject, TheConnectionStringIsTheTemplateWithItsFiveSlotsFilled)
{
    const QString s = db->FillConnectionString(QStringLiteral("user1"), QStringLiteral("pw;x}"));
    EXPECT_TRUE(s.startsWith(QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"DSN=dbspg;DATABASE=")
                             + dbName + QStringLiteral(";SERVER=") + testdb::host() + QStringLiteral(";PORT=")
                             + testdb::port() + QStringLiteral(";UID=user1;PWD={pw;x}}};SSLmode=verify-full;pqopt=sslrootcert=")
                             + servertrust::driverOption(servertrust::defaultRootPath()) + QStringLiteral(";ReadOnly=0;")))
        << s.toStdString();
    EXPECT_TRUE(s.contains(QStringLiteral("ExtraSysTablePrefixes=dd_;;LFConversion=1;")));
    EXPECT_TRUE(s.endsWith(QStringLiteral("UseServerSidePrepare=1;LowerCaseIdentifier=0;XaOpt=1\"")));
    db->SetDatabase(QString());
    EXPECT_TRUE(db->FillConnectionString(QString(), QString()).contains(QStringLiteral("DATABASE=;SERVER=")));
}

// An administrator tells in pg_stat_activity which program a session belongs to: its file name
// and the system's version.
TEST_F(DatabaseObject, TheSessionNamesTheProgramAndItsVersion)
{
    ASSERT_TRUE(connectAsOwner()) << boxes.errors().join(u'|').toStdString();
    DataSet q;
    ASSERT_TRUE(db->OpenQuery(&q, QStringLiteral("select application_name from pg_stat_activity where pid = pg_backend_pid();"),
                              QStringLiteral("Ошибка")));
    EXPECT_EQ(q.fieldText(0), QStringLiteral("test_core_database " STAVREL_VERSION));
}

TEST_F(DatabaseObject, LoginsWithCyrillicAndBreakingCharactersConnect)
{
    struct Case {
        QString login;
        QString typed;
        bool scramble;
    };
    const Case cases[] = {
        {QStringLiteral("пользователь_ё"), QStringLiteral("пароль"), true},
        {QStringLiteral("semi_user"), QStringLiteral("p;a}s{s=1"), false},
    };
    for (const Case &c : cases) {
        const QString roleName = c.login + QString::number(QCoreApplication::applicationPid());
        const QString serverPassword = c.scramble ? ScrambleText(c.typed, QString()) : c.typed;
        QString literal = serverPassword;
        literal.replace(u'\'', QStringLiteral("''"));
        testdb::exec(QStringLiteral("postgres"),
                     QStringLiteral("create role \"%1\" login password '%2'").arg(roleName, literal));
        makeObjects(c.scramble);
        // Typed through the dialog, with blanks around that are not part of it.
        prompt.login = QStringLiteral(" ") + roleName + QStringLiteral(" ");
        prompt.password = c.typed;
        EXPECT_TRUE(db->Connect(QString(), QString(), false)) << boxes.errors().join(u'|').toStdString();
        EXPECT_EQ(env->CurrentLogin(), roleName);
        DataSet q;
        ASSERT_TRUE(db->OpenQuery(&q, QStringLiteral("select current_user;"), QStringLiteral("Ошибка")));
        EXPECT_EQ(q.fieldText(0), roleName);
        db.reset();
        testdb::exec(QStringLiteral("postgres"), QStringLiteral("drop role \"%1\"").arg(roleName));
    }
}

TEST_F(DatabaseObject, AWrongPasswordIsShownAndNothingIsOpen)
{
    // Whatever the client's locale: libpq's own words are English under C.
    const std::string kept = setlocale(LC_MESSAGES, nullptr);
    for (const char *locale : {"C", "ru_RU.UTF-8"}) {
        SCOPED_TRACE(locale);
        setlocale(LC_MESSAGES, locale);
        boxes.clear();
        EXPECT_FALSE(db->Connect(testdb::adminLogin(), QStringLiteral("wrong"), false));
        EXPECT_FALSE(db->IsConnected());
        ASSERT_EQ(boxes.errors().size(), 1);
        // Said in Russian, with what to check; the server's reason below as the detail, without
        // libpq's English frame, which the error list keeps.
        EXPECT_TRUE(boxes.errors()[0].startsWith(TdmbADO::kConnectFailed + QStringLiteral("\n\nПодробности: ")))
            << S(boxes.errors()[0]);
        EXPECT_TRUE(boxes.errors()[0].contains(QStringLiteral("не прошёл проверку подлинности"))) << S(boxes.errors()[0]);
        EXPECT_FALSE(boxes.errors()[0].contains(QStringLiteral("wrong")));
        EXPECT_FALSE(boxes.errors()[0].contains(QStringLiteral("connection to server"))) << S(boxes.errors()[0]);
        EXPECT_FALSE(boxes.errors()[0].contains(QStringLiteral("failed"))) << S(boxes.errors()[0]);
    }
    setlocale(LC_MESSAGES, kept.c_str());
    EXPECT_TRUE(db->ErrorList().join(u'\n').contains(QStringLiteral("connection to server"))) << S(db->ErrorList().join(u'\n'));
}

// A login the server refuses for its sessions (its ten open already, or none allowed it for a
// while, as the guard of the sessions does to a login it keeps ending) is told so, not as a
// password or a network to check; the server's words below.
TEST_F(DatabaseObject, ALoginRefusedForItsSessionsIsToldSo)
{
    testdb::TestLogins logins(u"lim"_s);
    const QString login = logins.make(u"user"_s);
    const auto limit = [&](int n) { testdb::exec(u"postgres"_s, u"alter role %1 connection limit %2"_s.arg(login).arg(n)); };
    const auto refused = [&](const char *what) {
        SCOPED_TRACE(what);
        boxes.clear();
        makeObjects(false);
        EXPECT_FALSE(db->Connect(login, logins.password(), false));
        ASSERT_EQ(boxes.errors().size(), 1);
        EXPECT_TRUE(boxes.errors()[0].startsWith(TdmbADO::kLoginSessionsFull.arg(login) + u"\n\nПодробности: "_s))
            << S(boxes.errors()[0]);
        EXPECT_TRUE(boxes.errors()[0].contains(u"слишком много подключений для роли"_s)) << S(boxes.errors()[0]);
    };
    // Ten sessions of the login open.
    limit(10);
    QStringList open;
    for (int i = 0; i < 10; ++i) {
        open << u"limit_session_%1"_s.arg(i);
        ASSERT_TRUE(testdb::open(open.last(), dbName, login, logins.password()).isOpen()) << i;
    }
    refused("the eleventh session");
    for (const QString &name : open) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    // Its entry closed, as the guard closes it.
    limit(0);
    refused("no session allowed");
    limit(-1);
    boxes.clear();
    makeObjects(false);
    EXPECT_TRUE(db->Connect(login, logins.password(), false)) << S(boxes.errors().join(u'|'));
}

// A failed connect names the server, port and database tried and the settings file they came from:
// a program whose own settings file is missing (pelmira beside a stavrel.wf) is seen to have taken
// the defaults, not the region's server.
TEST_F(DatabaseObject, AFailedConnectNamesWhereItLookedAndTheSettingsFile)
{
    const QString file = QDir::toNativeSeparators(env->SettingsFile());
    EXPECT_FALSE(db->Connect(testdb::adminLogin(), QStringLiteral("wrong"), false));
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].endsWith(
        u"\n\nПрограмма подключалась к серверу %1, порт %2, база данных %3: так указано в разделе «database» "
        u"файла настроек %4 (чего там нет, взято по умолчанию)."_s.arg(testdb::host(), testdb::port(), dbName, file)))
        << S(boxes.errors()[0]);

    boxes.clear();
    ASSERT_TRUE(QFile::remove(env->SettingsFile()));
    db = std::make_unique<TCstavrel>(QString(), QString(), QString(), env.get());
    db->Connection()->setLoginTimeout(5);
    EXPECT_FALSE(db->Connect(testdb::adminLogin(), testdb::adminPassword(), false));
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].endsWith(
        u"\n\nПрограмма подключалась к серверу localhost, порт 1498, база данных stavrel: файла настроек %1 нет, "
        u"поэтому взяты значения по умолчанию. Впишите адрес сервера в раздел «database» этого файла."_s.arg(file)))
        << S(boxes.errors()[0]);
}

TEST_F(DatabaseObject, ACancelledDialogKeepsTheLoginAndConnectsNothing)
{
    env->SetCurrentLogin(QStringLiteral("before"));
    env->SetCurrentPassword(QStringLiteral("secret"));
    prompt.accept = false;
    EXPECT_FALSE(db->Connect(QString(), QString(), false));
    EXPECT_EQ(prompt.calls, 1);
    EXPECT_FALSE(prompt.lastReduced);
    EXPECT_EQ(env->CurrentLogin(), QStringLiteral("before"));
    EXPECT_EQ(env->CurrentPassword(), QStringLiteral("secret"));
    EXPECT_TRUE(boxes.shown().isEmpty());

    // Asked for the password only: the given one stays when the dialog is cancelled.
    EXPECT_FALSE(db->Connect(QStringLiteral("u s"), QStringLiteral("given"), true));
    EXPECT_TRUE(prompt.lastReduced);
    EXPECT_EQ(env->CurrentLogin(), QStringLiteral("u s"));
    EXPECT_EQ(env->CurrentPassword(), QStringLiteral("given"));
}

// An empty field of the dialog keeps the value of the last connect; an empty password field
// only while the login stays the same, so that no login is sent another login's password.
TEST_F(DatabaseObject, AnEmptyFieldKeepsThePreviousValueButNoPasswordGoesToAnotherLogin)
{
    struct Case {
        const char *what;
        QString login, password; // typed
        QString currentLogin, currentPassword; // afterwards
        bool connects;
    };
    const QString owner = testdb::adminLogin(), secret = testdb::adminPassword();
    const Case cases[] = {
        {"both empty", QString(), QString(), owner, secret, true},
        {"the login again, no password", owner, QString(), owner, secret, true},
        {"the login again in blanks, no password", u' ' + owner + u' ', QString(), owner, secret, true},
        {"another login, no password", QStringLiteral("nobody_else"), QString(), QStringLiteral("nobody_else"),
         QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(connectAsOwner());
        boxes.clear();
        prompt.login = c.login;
        prompt.password = c.password;
        EXPECT_EQ(db->Connect(QString(), QString(), false), c.connects) << S(boxes.errors());
        EXPECT_EQ(env->CurrentLogin(), c.currentLogin);
        EXPECT_EQ(env->CurrentPassword(), c.currentPassword);
        if (c.connects) {
            EXPECT_EQ(testdb::scalar(*db, QStringLiteral("select session_user;")), owner);
        }
    }
}

TEST_F(DatabaseObject, OnlyTheSafeSslModesAreTaken)
{
    struct Case {
        QString mode;
        bool taken;
    };
    // The modes that may send the password in clear, or to a server of any name, are refused.
    const Case cases[] = {
        {QStringLiteral("verify-full"), true},
        {QStringLiteral("require"), true},
        {QStringLiteral("prefer"), false},
        {QStringLiteral("allow"), false},
        {QStringLiteral("disable"), false},
        {QStringLiteral("verify-ca"), false},
        {QStringLiteral("disable;Driver=PostgreSQL Unicode"), false},
        {QStringLiteral("Require"), false},
        // Blanks around a setting are no part of it.
        {QStringLiteral(" require "), true},
        {QStringLiteral("{require}"), false},
        {QString(), false},
    };
    // The settings file outlives the test: the next ones connect with the default again.
    struct Restore {
        QString file;
        ~Restore() { IniFile(file).deleteKey(TDatabaseSettings::kSection, TDatabaseSettings::kSslModeKey); }
    } restore{env->SettingsFile()};
    for (const Case &c : cases) {
        makeObjects(false);
        settings().writeString(TDatabaseSettings::kSection, TDatabaseSettings::kSslModeKey, c.mode);
        db = std::make_unique<TCstavrel>(QString(), QString(), QString(), env.get());
        boxes.clear();
        prompt.calls = 0;
        EXPECT_EQ(db->Connect(testdb::adminLogin(), testdb::adminPassword(), false), c.taken) << c.mode.toStdString();
        EXPECT_EQ(db->IsConnected(), c.taken);
        if (c.taken) {
            EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.errors().join(u'|').toStdString();
            continue;
        }
        ASSERT_EQ(boxes.errors().size(), 1) << c.mode.toStdString();
        EXPECT_EQ(boxes.errors()[0],
                  QStringLiteral("Недопустимый режим SSL «%1» в настройках (раздел «database», ключ «sslmode»)!\n"
                                 "Допустимые значения: verify-full, require.")
                      .arg(c.mode));
        // Refused before anything is asked or sent.
        EXPECT_EQ(prompt.calls, 0);
        EXPECT_FALSE(db->FillConnectionString(QString(), QString()).contains(QStringLiteral("SSLmode=") + c.mode + u';'));
    }
}

// The login's time-out comes from the settings: a loaded server needs seconds for TLS, the
// password exchange and the start of its process.
TEST_F(DatabaseObject, TheLoginTimeOutIsASettingWithALoadedServersDefault)
{
    const struct {
        const char *value; // nullptr: no key
        int seconds;
    } cases[] = {
        {nullptr, TDatabaseSettings::kDefaultLoginTimeout},
        {"30", 30},
        {" 40 ", 40},
        {"1", 2}, // libpq's least
        {"0", TDatabaseSettings::kDefaultLoginTimeout},
        {"-5", TDatabaseSettings::kDefaultLoginTimeout},
        {"десять", TDatabaseSettings::kDefaultLoginTimeout},
    };
    EXPECT_EQ(TDatabaseSettings::kDefaultLoginTimeout, 15);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        IniFile s = settings();
        if (c.value)
            s.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kLoginTimeoutKey, QString::fromUtf8(c.value));
        else
            s.deleteKey(TDatabaseSettings::kSection, TDatabaseSettings::kLoginTimeoutKey);
        // The program's own object, as it reads its settings.
        db = std::make_unique<TCstavrel>(QString(), QString(), QString(), env.get());
        EXPECT_EQ(db->Connection()->loginTimeout(), c.seconds);
    }
}

// A server that takes the connection and never answers (too loaded to) is told as such, with
// the seconds waited, never as a wrong password; a wrong password still is (above).
TEST_F(DatabaseObject, AServerThatNeverAnswersEndsTheLoginWithinItsTimeOutAndIsToldSo)
{
    SilentServer server;
    ASSERT_TRUE(server.isListening());
    settings().writeString(TDatabaseSettings::kSection, TDatabaseSettings::kLoginTimeoutKey, QStringLiteral("2"));
    db = std::make_unique<TCstavrel>(QString(), QString(), QString(), env.get());
    db->SetServer(server.host());
    db->SetPort(server.port());
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(db->Connect(testdb::adminLogin(), testdb::adminPassword(), false));
    const qint64 waited = t.elapsed();
    EXPECT_FALSE(db->IsConnected());
    ASSERT_EQ(boxes.errors().size(), 1);
    // libpq's English "timeout expired" is for the error list; the box is Russian.
    EXPECT_TRUE(boxes.errors()[0].startsWith(TdmbADO::kLoginTimedOut.arg(2) + QStringLiteral("\n\n")))
        << S(boxes.errors()[0]);
    EXPECT_FALSE(boxes.errors()[0].contains(QStringLiteral("timeout"))) << S(boxes.errors()[0]);
    EXPECT_TRUE(db->ErrorList().join(u'\n').contains(QStringLiteral("timeout expired"))) << S(db->ErrorList().join(u'\n'));
    EXPECT_TRUE(boxes.errors()[0].startsWith(QStringLiteral("Сервер базы данных не ответил за 2 с.")));
    EXPECT_FALSE(boxes.errors()[0].contains(QStringLiteral("пароль"))) << S(boxes.errors()[0]);
    EXPECT_LT(waited, 2000 + 5000) << S(boxes.errors()[0]);
}

TEST_F(DatabaseObject, NewQueriesAreOnTheObjectsConnection)
{
    ASSERT_TRUE(connectAsOwner());
    // A plug-in may open the host's query by itself, without OpenQuery.
    std::unique_ptr<DataSet> q(db->NewQuery());
    ASSERT_TRUE(q->open(QStringLiteral("select session_user"))) << q->lastError().text.toStdString();
    EXPECT_EQ(q->fieldText(0), testdb::adminLogin());
    EXPECT_EQ(db->OwnQuery()->connection(), db->Connection());
}

TEST_F(DatabaseObject, StatementsOnAClosedConnectionAreRefusedAndNotRecorded)
{
    DataSet q;
    EXPECT_FALSE(db->OpenQuery(&q, QStringLiteral("select 1;"), QStringLiteral("cap")));
    EXPECT_FALSE(db->ExecCommand(QStringLiteral("select 1;"), QStringLiteral("cap")));
    EXPECT_EQ(boxes.errors(), QStringList(2, QStringLiteral("Отсутствует подключение к базе данных!")));
    EXPECT_TRUE(db->ErrorList().isEmpty());
}

TEST_F(DatabaseObject, AFailingQueryIsShownAndRecordedOnce)
{
    ASSERT_TRUE(connectAsOwner());
    DataSet q;
    const QString sql = QStringLiteral(" select nosuchcolumn from consts;");
    EXPECT_FALSE(db->OpenQuery(&q, sql, QStringLiteral("Ошибка выполнения запроса!")));
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].startsWith(QStringLiteral("Ошибка выполнения запроса!\n")));
    EXPECT_TRUE(boxes.errors()[0].contains(QStringLiteral("nosuchcolumn")));

    const QStringList &list = db->ErrorList();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0], sql);
    EXPECT_FALSE(list[1].contains(u'\n'));
    EXPECT_FALSE(list[1].contains(u'\r'));
    EXPECT_TRUE(list[1].contains(QStringLiteral("nosuchcolumn")));
    QString cleaned = list[2];
    cleaned.remove(u'\n');
    cleaned.remove(u'\r');
    EXPECT_EQ(list[1], cleaned);
    EXPECT_EQ(list[3], QString(30, u'-'));
    // The statement's leading blank is written, though a read does not return it.
    EXPECT_EQ(setting(QStringLiteral("last_error_sel_sql")), sql.trimmed());
    EXPECT_EQ(setting(QStringLiteral("last_error_sel_msg")), list[1]);

    // The same failure again adds nothing; the same text with another message adds the message.
    EXPECT_FALSE(db->OpenQuery(&q, sql, QStringLiteral("x")));
    EXPECT_EQ(db->ErrorList().size(), 4);
    testdb::exec(dbName, QStringLiteral("alter table consts rename to consts_gone"));
    EXPECT_FALSE(db->OpenQuery(&q, sql, QStringLiteral("x")));
    testdb::exec(dbName, QStringLiteral("alter table consts_gone rename to consts"));
    ASSERT_EQ(db->ErrorList().size(), 5);
    EXPECT_TRUE(db->ErrorList()[4].contains(QStringLiteral("consts")));
    EXPECT_FALSE(q.isOpen());
}

TEST_F(DatabaseObject, RecordingStopsAtTheLengthLimits)
{
    ASSERT_TRUE(connectAsOwner());
    DataSet q;
    auto failingQuery = [](int length) {
        QString sql = QStringLiteral(" select nosuchcolumn from consts; --");
        return sql + QString(length - sql.size(), u'x');
    };
    EXPECT_FALSE(db->OpenQuery(&q, failingQuery(10000), QStringLiteral("x")));
    EXPECT_TRUE(db->ErrorList().isEmpty());
    EXPECT_FALSE(db->OpenQuery(&q, failingQuery(9999), QStringLiteral("x")));
    EXPECT_EQ(db->ErrorList().size(), 4);
}

TEST_F(DatabaseObject, AFailingCommandIsRecordedWithItsOwnKey)
{
    ASSERT_TRUE(connectAsOwner());
    const QString sql = QStringLiteral(" insert into nosuchtable(id) values (1);");
    EXPECT_FALSE(db->ExecCommand(sql, QStringLiteral("Не удалось вставить данные в таблицу!")));
    ASSERT_EQ(db->ErrorList().size(), 4);
    EXPECT_EQ(db->ErrorList()[0], sql);
    EXPECT_EQ(setting(QStringLiteral("last_error_sel_sql")), sql.trimmed());
    EXPECT_EQ(setting(QStringLiteral("last_error_cmd_msg")), db->ErrorList()[1]);
    EXPECT_FALSE(db->ExecCommand(sql, QStringLiteral("x")));
    EXPECT_EQ(db->ErrorList().size(), 4);
}

TEST_F(DatabaseObject, ACommandTellsTheRowsItTouched)
{
    ASSERT_TRUE(connectAsOwner());
    const struct {
        const char *sql;
        qint64 rows;
    } cases[] = {
        {" insert into consts(id, constname, typeconst) values (911, 'a', 'rows'), (912, 'b', 'rows');", 2},
        {" update consts set constname='c' where typeconst='rows';", 2},
        {" update consts set constname='c' where id=99999;", 0},
        {" delete  from consts where id=911;", 1},
        {" delete  from consts where id=911;", 0},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(db->ExecCommand(QString::fromUtf8(c.sql), QStringLiteral("x"))) << c.sql;
        EXPECT_EQ(db->LastRowsAffected(), c.rows) << c.sql;
    }
}

TEST_F(DatabaseObject, AFailedScriptLeavesNothingBehind)
{
    ASSERT_TRUE(connectAsOwner());
    const QString script = QStringLiteral(
        " begin; insert into consts(id, constname, typeconst) values (901, 'a', 'script');"
        " insert into consts(id, constname, typeconst) values (902, 'b', 'script');"
        " insert into consts(id, constname, typeconst) values (901, 'dup', 'script');commit;");
    EXPECT_FALSE(db->ExecCommand(script, QStringLiteral("x")));
    DataSet q;
    ASSERT_TRUE(db->OpenQuery(&q, QStringLiteral("select count(*) from consts where typeconst='script';"), QStringLiteral("x")));
    EXPECT_EQ(q.fieldText(0), QStringLiteral("0"));
    // The connection is usable and outside any transaction: a plain insert stays.
    ASSERT_TRUE(db->ExecCommand(QStringLiteral(" insert into consts(id, constname, typeconst) values (903, 'c', 'script');"),
                                QStringLiteral("x")));
    ASSERT_TRUE(db->OpenQuery(&q, QStringLiteral("select count(*) from consts where typeconst='script';"), QStringLiteral("x")));
    EXPECT_EQ(q.fieldText(0), QStringLiteral("1"));

    const QString good = QStringLiteral(
        " begin; insert into consts(id, constname, typeconst) values (904, 'd', 'script2');"
        " insert into consts(id, constname, typeconst) values (905, 'e', 'script2');commit;");
    EXPECT_TRUE(db->ExecCommand(good, QStringLiteral("x")));
    ASSERT_TRUE(db->OpenQuery(&q, QStringLiteral("select count(*) from consts where typeconst='script2';"), QStringLiteral("x")));
    EXPECT_EQ(q.fieldText(0), QStringLiteral("2"));
}

// The one box of a lost connection: the caption, what became of the statement and of the
// connection in Russian, and the driver's message as the detail.
QString LostBox(const QString &caption, const QString &lost, const QString &connection)
{
    return caption + u'\n' + lost + u' ' + connection + QStringLiteral("\n\nПодробности: ");
}

TEST_F(DatabaseObject, ALostConnectionComesBackButTheFailedStatementReportsFalse)
{
    ASSERT_TRUE(connectAsOwner());
    DataSet q;
    ASSERT_TRUE(db->OpenQuery(&q, QStringLiteral("select pg_backend_pid();"), QStringLiteral("x")));
    const QString pid = q.fieldText(0);
    testdb::exec(dbName, QStringLiteral("select pg_terminate_backend(%1)").arg(pid));

    EXPECT_FALSE(db->OpenQuery(&q, QStringLiteral("select 1;"), QStringLiteral("Ошибка")));
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].startsWith(LostBox(QStringLiteral("Ошибка"), TdmbADO::kLostWhileReading,
                                                     TdmbADO::kReconnected)))
        << S(boxes.errors()[0]);
    EXPECT_TRUE(boxes.errors()[0].contains(QStringLiteral("закрытие подключения"))) << S(boxes.errors()[0]);
    EXPECT_TRUE(db->IsConnected());
    ASSERT_TRUE(db->OpenQuery(&q, QStringLiteral("select pg_backend_pid();"), QStringLiteral("x")));
    EXPECT_NE(q.fieldText(0), pid);

    // A write may have been done before its answer was lost: the box does not say it was not.
    testdb::exec(dbName, QStringLiteral("select pg_terminate_backend(%1)").arg(q.fieldText(0)));
    boxes.clear();
    EXPECT_FALSE(db->ExecCommand(QStringLiteral(" insert into consts(constname, typeconst) values ('x', 'lost');"),
                                 QStringLiteral("x")));
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].startsWith(LostBox(QStringLiteral("x"), TdmbADO::kLostWhileWriting,
                                                     TdmbADO::kReconnected)))
        << S(boxes.errors()[0]);
    EXPECT_TRUE(db->ExecCommand(QStringLiteral(" insert into consts(constname, typeconst) values ('y', 'lost');"),
                                QStringLiteral("x")));
}

// The program's server process ended, as by a restart of the server.
void EndBackend(TCstavrel &db)
{
    const QString pid = testdb::scalar(db, QStringLiteral("select pg_backend_pid();"));
    testdb::exec(QStringLiteral("postgres"), QStringLiteral("select pg_terminate_backend(%1, 5000)").arg(pid));
}

int Rows(TCstavrel &db, const QString &kind)
{
    return testdb::scalar(db, QStringLiteral("select count(*) from consts where typeconst='%1';").arg(kind)).toInt();
}

TEST_F(DatabaseObject, ATransactionKeepsItsStatementsTogetherThroughFailuresAndReads)
{
    ASSERT_TRUE(connectAsOwner());
    const auto insert = [&](int id, const char *kind) {
        return db->ExecCommand(QStringLiteral(" insert into consts(id, constname, typeconst) values (%1, 'n%1', '%2');")
                                   .arg(id)
                                   .arg(QLatin1String(kind)),
                               QStringLiteral("x"));
    };
    const QString pid = testdb::scalar(*db, QStringLiteral("select pg_backend_pid()"));
    // Rolled back after a failed statement in its middle, with reads between the writes
    // (each read through the driver's cursor): nothing of it stays.
    ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x")));
    EXPECT_TRUE(db->InTransaction());
    EXPECT_TRUE(insert(931, "tx"));
    EXPECT_EQ(Rows(*db, QStringLiteral("tx")), 1);
    EXPECT_TRUE(insert(932, "tx"));
    EXPECT_EQ(Rows(*db, QStringLiteral("tx")), 2);
    boxes.clear();
    EXPECT_FALSE(insert(931, "tx"));
    // After the failure nothing more of it runs, and it is not committed: the driver may have
    // rolled it back already, and what followed would be written on its own.
    EXPECT_FALSE(insert(933, "tx"));
    DataSet q;
    EXPECT_FALSE(db->OpenQuery(&q, QStringLiteral("select 1;"), QStringLiteral("x")));
    EXPECT_FALSE(db->CommitTransaction(QStringLiteral("x")));
    EXPECT_TRUE(db->InTransaction());
    // The failure is told once its transaction is rolled back, not while its locks are held.
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    QStringList states;
    boxes.whileShown = [&] {
        states << testdb::scalar(*db, QStringLiteral("select state from pg_stat_activity where pid=") + pid);
    };
    db->RollbackTransaction();
    boxes.whileShown = nullptr;
    EXPECT_FALSE(db->InTransaction());
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].startsWith(QStringLiteral("x\n"))) << S(boxes.errors()[0]);
    EXPECT_EQ(S(states), "active"); // its own question, outside any transaction
    EXPECT_EQ(Rows(*db, QStringLiteral("tx")), 0);

    // Committed: all of it stays; statements after it are on their own again.
    ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x")));
    EXPECT_TRUE(insert(934, "tx"));
    EXPECT_EQ(Rows(*db, QStringLiteral("tx")), 1);
    EXPECT_TRUE(insert(935, "tx"));
    EXPECT_TRUE(db->CommitTransaction(QStringLiteral("x")));
    EXPECT_FALSE(db->InTransaction());
    EXPECT_TRUE(insert(936, "tx"));
    db->RollbackTransaction();
    EXPECT_EQ(Rows(*db, QStringLiteral("tx")), 3);
}

// A transaction whose begin waits for its first request: sent at the head of a request of
// several statements, or alone before a statement of another kind, and never when nothing of
// the transaction goes to the server.
TEST_F(DatabaseObject, ABeginThatWaitsForTheNextRequestStillHoldsEveryStatementOfItsTransaction)
{
    testdb::ProgramStatements statements;
    ASSERT_TRUE(statements.start(dbName, *db)) << S(statements.error());
    const auto insert = [](int id) {
        return QStringLiteral(" insert into consts(id, constname, typeconst) values (%1, 'n%1', 'tw');").arg(id);
    };
    const auto texts = [](const QList<testdb::LoggedStatement> &entries) {
        QStringList out;
        for (const testdb::LoggedStatement &e : entries)
            out << e.text.trimmed();
        return S(out.join(u'|'));
    };
    std::vector<std::unique_ptr<DataSet>> results;

    // With a request: one exchange, its results the request's own.
    auto asked = statements.asked([&] {
        ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x"), true));
        ASSERT_TRUE(db->OpenQueries({insert(941), QStringLiteral("select count(*) as n from consts where typeconst='tw'")},
                                    results, QStringLiteral("x")));
        ASSERT_EQ(results.size(), size_t(2));
        EXPECT_EQ(S(results[1]->fieldText(QStringLiteral("n"))), "1");
        db->RollbackTransaction();
    });
    // The begin gives the transaction its bound on waiting for the program.
    const std::string begin = S((kwBegin + OdbcQuirks::transactionIdleBound()).trimmed());
    EXPECT_EQ(texts(asked), begin + " insert into consts(id, constname, typeconst) values (941, 'n941', 'tw');select "
                                    "count(*) as n from consts where typeconst='tw';|rollback;");
    EXPECT_EQ(Rows(*db, QStringLiteral("tw")), 0);

    // Before a statement of another kind: alone, and the statement still inside.
    asked = statements.asked([&] {
        ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x"), true));
        ASSERT_TRUE(db->ExecCommand(insert(942), QStringLiteral("x")));
        db->RollbackTransaction();
    });
    EXPECT_EQ(texts(asked), begin + "|insert into consts(id, constname, typeconst) values (942, 'n942', 'tw');|rollback;");
    EXPECT_EQ(Rows(*db, QStringLiteral("tw")), 0);

    // Ended with nothing sent: nothing goes, and the next transaction begins as usual.
    asked = statements.asked([&] {
        ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x"), true));
        EXPECT_TRUE(db->InTransaction());
        db->RollbackTransaction();
        ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x"), true));
        EXPECT_TRUE(db->CommitTransaction(QStringLiteral("x")));
        EXPECT_FALSE(db->InTransaction());
    });
    EXPECT_EQ(texts(asked), "");

    // A request that fails takes its begin with it: nothing stays, told after the rollback.
    boxes.clear();
    ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x"), true));
    EXPECT_FALSE(db->OpenQueries({insert(943), insert(943)}, results, QStringLiteral("x")));
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    EXPECT_FALSE(db->CommitTransaction(QStringLiteral("x")));
    db->RollbackTransaction();
    EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
    EXPECT_EQ(Rows(*db, QStringLiteral("tw")), 0);

    // Committed: all of it stays.
    ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x"), true));
    ASSERT_TRUE(db->OpenQueries({insert(944), insert(945)}, results, QStringLiteral("x")));
    EXPECT_TRUE(db->CommitTransaction(QStringLiteral("x")));
    EXPECT_EQ(Rows(*db, QStringLiteral("tw")), 2);
}

// A request of a transaction too large to reach the server within the transaction's bound on
// idling, on a slow line: the bound is lengthened in an exchange of its own just before it, by a
// second for each 4,000 bytes, for its answer's way back too; and so for a request whose answer
// is that large. A small request goes as ever.
TEST_F(DatabaseObject, ALargeRequestOfATransactionHasTheIdleBoundLengthenedForItsWay)
{
    testdb::ProgramStatements statements;
    ASSERT_TRUE(statements.start(dbName, *db)) << S(statements.error());
    const QStringList large{QStringLiteral("select length('%1') as n").arg(QString(40000, u'x')),
                            QStringLiteral("select current_setting('idle_in_transaction_session_timeout') as b")};
    const qint64 bytes = TdmbADO::JoinStatements(large).toUtf8().size();
    std::vector<std::unique_ptr<DataSet>> results;
    QString bound;
    const auto asked = statements.asked([&] {
        ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x"), true));
        ASSERT_TRUE(db->OpenQueries({QStringLiteral("select 1 as n")}, results, QStringLiteral("x")));
        ASSERT_TRUE(db->OpenQueries(large, results, QStringLiteral("x")));
        ASSERT_EQ(results.size(), size_t(2));
        EXPECT_EQ(S(results[0]->fieldText(QStringLiteral("n"))), "40000");
        bound = results[1]->fieldText(QStringLiteral("b"));
        ASSERT_TRUE(db->OpenQueries({QStringLiteral("select 2 as n")}, results, QStringLiteral("x")));
        db->RollbackTransaction();
    });
    const qint64 seconds = OdbcQuirks::kIdleInTransactionSeconds + (bytes + 3999) / 4000;
    EXPECT_EQ(S(bound), S(QStringLiteral("%1s").arg(seconds)));
    QStringList heads;
    for (const testdb::LoggedStatement &e : asked)
        heads << e.text.trimmed().left(70);
    const QString lengthened = QStringLiteral("set local idle_in_transaction_session_timeout = '%1s';").arg(seconds);
    EXPECT_EQ(S(heads.join(u'|')),
              S(QStringList{(kwBegin + OdbcQuirks::transactionIdleBound() + QStringLiteral("select 1 as n;")).trimmed().left(70),
                            lengthened, (QStringLiteral("select length('") + QString(70, u'x')).left(70),
                            QStringLiteral("select 2 as n;"), QStringLiteral("rollback;")}
                    .join(u'|')));

    // A small request whose caller knows its answer to be large (records read by their ids): the
    // bound is the answer's, with the begin that goes with the request, or in an exchange of its
    // own before it; a small answer leaves the short one.
    const qint64 answer = 60000;
    const QString forAnswer = QStringLiteral(" set local idle_in_transaction_session_timeout = '%1s';")
                                  .arg(OdbcQuirks::kIdleInTransactionSeconds + answer / 4000);
    const QStringList read{QStringLiteral("select current_setting('idle_in_transaction_session_timeout') as b")};
    QStringList bounds;
    const auto readAnswers = statements.asked([&] {
        ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x"), true));
        for (const qint64 bytes : {answer, qint64(100), answer}) {
            ASSERT_TRUE(db->OpenQueries(read, results, QStringLiteral("x"), bytes));
            bounds << results[0]->fieldText(QStringLiteral("b"));
        }
        db->RollbackTransaction();
    });
    const QString longBound = QStringLiteral("%1s").arg(OdbcQuirks::kIdleInTransactionSeconds + answer / 4000);
    EXPECT_EQ(S(bounds.join(u'|')), S(QStringList{longBound, longBound, longBound}.join(u'|')));
    heads.clear();
    for (const testdb::LoggedStatement &e : readAnswers)
        heads << e.text.trimmed().left(70);
    EXPECT_EQ(S(heads.join(u'|')),
              S(QStringList{(kwBegin + forAnswer + read[0]).trimmed().left(70), (read[0] + u';').left(70), forAnswer.trimmed(),
                            (read[0] + u';').left(70), QStringLiteral("rollback;")}
                    .join(u'|')));
}

// A request whose statements are to run again one by one: its failure is neither told nor
// recorded (their own failures will be), a lost connection still comes back and is told, and a
// transaction's failure is kept for its owner as ever. Outside the scope all is as before.
TEST_F(DatabaseObject, AFailureOfARequestRunAgainOneByOneIsLeftToTheStatements)
{
    ASSERT_TRUE(connectAsOwner());
    const QStringList failing{QStringLiteral("select 1 as a"), QStringLiteral("select 1 / 0 as b")};
    std::vector<std::unique_ptr<DataSet>> results;
    {
        const TdmbADO::TRetriedOneByOne retried(db.get());
        EXPECT_FALSE(db->OpenQueries(failing, results, QStringLiteral("x")));
        EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
        EXPECT_TRUE(db->ErrorList().isEmpty());

        EndBackend(*db);
        EXPECT_FALSE(db->OpenQueries({QStringLiteral("select 1 as a")}, results, QStringLiteral("x")));
        ASSERT_EQ(boxes.errors().size(), 1);
        EXPECT_TRUE(boxes.errors()[0].startsWith(LostBox(QStringLiteral("x"), TdmbADO::kLostWhileReading,
                                                         TdmbADO::kReconnected)))
            << S(boxes.errors()[0]);
        EXPECT_TRUE(db->OpenQueries({QStringLiteral("select 1 as a")}, results, QStringLiteral("x")));

        boxes.clear();
        ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x"), true));
        EXPECT_FALSE(db->OpenQueries(failing, results, QStringLiteral("x")));
        EXPECT_FALSE(db->Failure().IsEmpty());
        db->RollbackTransaction();
        EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
    }
    boxes.clear();
    const qsizetype recorded = db->ErrorList().size();
    EXPECT_FALSE(db->OpenQueries(failing, results, QStringLiteral("x")));
    EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
    EXPECT_GT(db->ErrorList().size(), recorded);
}

// Statements joined into one request end where the server reads them to end: a "--" comment
// ends its line, and what would open a quote or a comment over the next statement is refused.
TEST(StatementJoin, NoStatementRunsOnIntoTheNext)
{
    const struct {
        QStringList statements;
        const char *joined; // nullptr: refused
        qsizetype open;
    } cases[] = {
        {{u" select 1"_s, u"select 2;"_s, u" select 3 ;  "_s}, " select 1;select 2; select 3 ;  ", -1},
        {{u"select 1 -- the first"_s, u"select 2"_s}, "select 1 -- the first\n;select 2;", -1},
        {{u"select 1; -- said; twice"_s, u"select 2"_s}, "select 1; -- said; twice\nselect 2;", -1},
        {{u"select 1 --"_s, u"select 2\n-- the last\n"_s}, "select 1 --\n;select 2\n-- the last\n;", -1},
        {{u"select '--x;' as a"_s, u"select \"a--b\" from t"_s}, "select '--x;' as a;select \"a--b\" from t;", -1},
        {{u"select 'it''s', E'it\\'s -- no', e'\\\\'"_s}, "select 'it''s', E'it\\'s -- no', e'\\\\';", -1},
        {{u"select $$ ' -- $$, $a$ $$ $a$, $1 /* nested /* */ */"_s},
         "select $$ ' -- $$, $a$ $$ $a$, $1 /* nested /* */ */;", -1},
        {{u"select a$b$c from t"_s, u"select x'01'"_s}, "select a$b$c from t;select x'01';", -1},
        {{u"select 1"_s, u"select 'not closed"_s, u"select 3"_s}, nullptr, 1},
        {{u"select \"not closed"_s}, nullptr, 0},
        {{u"select 1 /* not /* closed */"_s}, nullptr, 0},
        {{u"select 1"_s, u"select $x$ not closed $$"_s}, nullptr, 1},
        {{u"select 'a\\'"_s, u"select E'a\\'"_s}, nullptr, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(S(c.statements.join(u'|')));
        qsizetype open = -1;
        const QString joined = TdmbADO::JoinStatements(c.statements, &open);
        if (!c.joined) {
            EXPECT_TRUE(joined.isNull()) << S(joined);
        } else {
            EXPECT_EQ(S(joined), c.joined);
        }
        EXPECT_EQ(open, c.open);
    }
}

// A string continued on another line (blanks and "--" comments between, a line end among them)
// is one string to the server, of the kind it began as (an escape string's backslashes go on):
// the join reads each statement as the server does, which is asked here for each of them alone.
TEST_F(DatabaseObject, StatementsAreJoinedWhereTheServerEndsThem)
{
    ASSERT_TRUE(connectAsOwner());
    const struct {
        QString statement;
        const char *value; // nullptr: the server finds a string left open
    } cases[] = {
        {u"select E'a'\n'b\\'c' as v"_s, "ab'c"},
        {u"select E'a'  -- on\n  \n -- and on\n'\\\\' as v"_s, "a\\"},
        {u"select 'a\\'\n'b' as v"_s, "a\\b"},
        {u"select 'a' -- c\n'b' as v"_s, "ab"},
        {u"select E'a'\n'\\' as v"_s, nullptr},
        {u"select 'a'  -- a comment: '\n' as v"_s, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(S(c.statement));
        DataSet alone;
        const bool ran = alone.open(*db->Connection(), c.statement);
        qsizetype open = -1;
        const QStringList statements{c.statement, u"select 2 as w"_s};
        const QString joined = TdmbADO::JoinStatements(statements, &open);
        if (c.value) {
            ASSERT_TRUE(ran) << S(alone.lastError().text);
            EXPECT_EQ(S(alone.text(0, 0)), c.value);
            EXPECT_FALSE(joined.isNull());
            std::vector<std::unique_ptr<DataSet>> results;
            ASSERT_TRUE(db->OpenQueries(statements, results, u"x"_s)) << S(boxes.errors());
            ASSERT_EQ(results.size(), size_t(2));
            EXPECT_EQ(S(results[0]->text(0, 0)), c.value);
            EXPECT_EQ(S(results[1]->text(0, 0)), "2");
        } else {
            EXPECT_FALSE(ran);
            EXPECT_TRUE(joined.isNull()) << S(joined);
            EXPECT_EQ(open, 0);
        }
    }
}

// A request whose statements end in comments runs each of them, and one of nothing but blanks
// and comments (which the server does not answer) gets an empty data set; one that gives another
// number of results than statements fails like a failed statement: inside a transaction the
// commit is refused and nothing of it stays; outside one the server committed it, and is told so.
TEST_F(DatabaseObject, ARequestRunsEveryStatementOrFailsItsTransaction)
{
    ASSERT_TRUE(connectAsOwner());
    const auto insert = [](int id) {
        return QStringLiteral(" insert into consts(id, constname, typeconst) values (%1, 'n%1', 'rq');").arg(id);
    };
    std::vector<std::unique_ptr<DataSet>> results;
    EXPECT_TRUE(db->OpenQueries({QStringLiteral("select 1 as a -- the first"), QStringLiteral("select 2 as b")}, results,
                                QStringLiteral("x")))
        << S(boxes.errors());
    EXPECT_EQ(results.size(), size_t(2));
    if (results.size() == 2) {
        EXPECT_EQ(S(results[0]->fieldText(QStringLiteral("a"))), "1");
        EXPECT_EQ(S(results[1]->fieldText(QStringLiteral("b"))), "2");
    }
    const QStringList silent[] = {
        {QStringLiteral("-- only a comment"), QStringLiteral("select 2 as b"), QString(), QStringLiteral(" /* c */ ; ")},
        {QStringLiteral("-- nothing the server answers"), QStringLiteral(";")},
    };
    for (const QStringList &statements : silent) {
        SCOPED_TRACE(S(statements.join(u'|')));
        EXPECT_TRUE(db->OpenQueries(statements, results, QStringLiteral("x"))) << S(boxes.errors());
        ASSERT_EQ(results.size(), size_t(statements.size()));
        for (qsizetype i = 0; i < statements.size(); ++i)
            EXPECT_EQ(results[size_t(i)]->fieldCount(), statements[i].contains(u"select"_s) ? 1 : 0);
        std::vector<std::unique_ptr<DataSet>> tried;
        EXPECT_TRUE(db->TryQueries(statements, tried));
        EXPECT_EQ(tried.size(), size_t(statements.size()));
    }
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());

    const struct {
        const char *what;
        QStringList statements;
        QString told;
        QString toldOutside; // outside a transaction
        int rowsOutside;     // committed by the server all the same
    } cases[] = {
        {"more results than statements",
         {insert(951), QStringLiteral("select 1; select 2")},
         TdmbADO::kResultCount.arg(3).arg(2), TdmbADO::kResultCountCommitted.arg(3).arg(2), 1},
        {"a statement left open", {insert(953), QStringLiteral("select 'no end")}, TdmbADO::kOpenStatement.arg(2),
         TdmbADO::kOpenStatement.arg(2), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool withBegin : {false, true}) {
            boxes.clear();
            ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x"), withBegin));
            EXPECT_FALSE(db->OpenQueries(c.statements, results, QStringLiteral("x")));
            EXPECT_TRUE(results.empty());
            EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
            EXPECT_FALSE(db->ExecCommand(insert(959), QStringLiteral("x"))) << "the transaction goes on";
            EXPECT_FALSE(db->CommitTransaction(QStringLiteral("x")));
            db->RollbackTransaction();
            EXPECT_EQ(boxes.errors(), QStringList{QStringLiteral("x\n") + c.told});
            EXPECT_EQ(Rows(*db, QStringLiteral("rq")), 0);
        }
        // Outside a transaction it is told at once, as it is.
        boxes.clear();
        EXPECT_FALSE(db->OpenQueries(c.statements, results, QStringLiteral("x")));
        EXPECT_EQ(boxes.errors(), QStringList{QStringLiteral("x\n") + c.toldOutside});
        EXPECT_EQ(Rows(*db, QStringLiteral("rq")), c.rowsOutside);
        testdb::exec(dbName, QStringLiteral("delete from consts where typeconst='rq'"));
    }
}

// Statements given up by the server because of other sessions (a deadlock, a serialization
// failure, a lock held longer than the session waits) are told in Russian with the server's
// words below; inside a transaction once it is rolled back, unless its owner took the failure.
TEST_F(DatabaseObject, FailuresOwedToOtherUsersAreToldInRussianAfterTheRollback)
{
    ASSERT_TRUE(connectAsOwner());
    EXPECT_EQ(S(testdb::scalar(*db, QStringLiteral("show lock_timeout"))),
              S(QString::number(OdbcQuirks::kLockWaitSeconds) + u's'));
    const auto raise = [&](const char *state) {
        return db->ExecCommand(QStringLiteral("do $$ begin raise exception 'met another' using errcode = '%1'; end $$")
                                   .arg(QLatin1String(state)),
                               QStringLiteral("x"));
    };
    const struct {
        const char *state;
        QString text;
    } cases[] = {
        {"40P01", TdmbADO::kConcurrencyFailure},
        {"40001", TdmbADO::kConcurrencyFailure},
        {"55P03", TdmbADO::kLockWaitFailure.arg(OdbcQuirks::kLockWaitSeconds)},
        {"23505", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        const QString told = c.text.isEmpty() ? QStringLiteral("x\n") : QStringLiteral("x\n") + c.text + QStringLiteral("\n\nПодробности: ");
        boxes.clear();
        EXPECT_FALSE(raise(c.state));
        ASSERT_EQ(boxes.errors().size(), 1);
        EXPECT_TRUE(boxes.errors()[0].startsWith(told)) << S(boxes.errors()[0]);
        EXPECT_TRUE(boxes.errors()[0].contains(QStringLiteral("met another")));

        boxes.clear();
        ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x")));
        EXPECT_FALSE(raise(c.state));
        EXPECT_EQ(S(db->Failure().sqlState), c.state);
        EXPECT_TRUE(boxes.shown().isEmpty());
        db->RollbackTransaction();
        ASSERT_EQ(boxes.errors().size(), 1);
        EXPECT_TRUE(boxes.errors()[0].startsWith(told)) << S(boxes.errors()[0]);

        // Taken by the transaction's owner: the rollback tells nothing.
        boxes.clear();
        ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x")));
        EXPECT_FALSE(raise(c.state));
        EXPECT_TRUE(db->TakeFailure().text.contains(QStringLiteral("met another")));
        db->RollbackTransaction();
        EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    }
}

// The server speaks Russian (the set-up's lc_messages): the failures the program acts on are still
// told apart, by their codes, and told in the server's words, no English in the box. A row
// another session holds longer than the statement waits, and the server's end of the session.
TEST_F(DatabaseObject, FailuresAreRecognisedByTheirCodesWhileTheServerSpeaksRussian)
{
    ASSERT_TRUE(connectAsOwner());
    ASSERT_EQ(S(testdb::scalar(*db, QStringLiteral("show lc_messages"))), "ru_RU.UTF-8");
    testdb::exec(dbName, QStringLiteral("insert into consts(constname, typeconst) values ('held', 'lockru');"));
    const QString holderName = QStringLiteral("lock holder");
    {
        QSqlDatabase holder = QSqlDatabase::cloneDatabase(testdb::DatabaseTest::db(), holderName);
        ASSERT_TRUE(holder.open());
        ASSERT_TRUE(holder.transaction());
        QSqlQuery hold(holder);
        ASSERT_TRUE(hold.exec(QStringLiteral("update consts set constname = 'held' where typeconst = 'lockru'")));
        ASSERT_TRUE(db->ExecCommand(QStringLiteral("set lock_timeout = '300ms';"), QStringLiteral("x")));
        boxes.clear();
        EXPECT_FALSE(db->ExecCommand(QStringLiteral(" update consts set constname = 'mine' where typeconst = 'lockru';"),
                                     QStringLiteral("Ошибка")));
        holder.rollback();
        holder.close();
    }
    QSqlDatabase::removeDatabase(holderName);
    ASSERT_EQ(boxes.errors().size(), 1);
    QString box = boxes.errors()[0];
    EXPECT_TRUE(box.startsWith(QStringLiteral("Ошибка\n") + TdmbADO::kLockWaitFailure.arg(OdbcQuirks::kLockWaitSeconds)
                               + QStringLiteral("\n\nПодробности: ")))
        << S(box);
    EXPECT_TRUE(box.contains(QStringLiteral("тайм-аута блокировки"))) << S(box);
    EXPECT_EQ(S(LatinWords(box)), "") << S(box);
    EXPECT_TRUE(db->IsConnected());

    EndBackend(*db);
    boxes.clear();
    DataSet q;
    EXPECT_FALSE(db->OpenQuery(&q, QStringLiteral("select 1;"), QStringLiteral("Ошибка")));
    ASSERT_EQ(boxes.errors().size(), 1);
    box = boxes.errors()[0];
    EXPECT_TRUE(box.startsWith(LostBox(QStringLiteral("Ошибка"), TdmbADO::kLostWhileReading, TdmbADO::kReconnected)))
        << S(box);
    EXPECT_TRUE(box.contains(QStringLiteral("закрытие подключения"))) << S(box);
    EXPECT_EQ(S(LatinWords(box)), "") << S(box);
    EXPECT_TRUE(db->IsConnected());
    testdb::exec(dbName, QStringLiteral("delete from consts where typeconst = 'lockru';"));
}

ssize_t diskFull(int, const void *, size_t)
{
    errno = ENOSPC;
    return -1;
}

// A failed statement is recorded in the settings file; when that cannot be written inside a
// transaction, the user hears of it once the transaction has ended, not in the middle of it.
TEST_F(DatabaseObject, ASettingsFileNotWrittenInATransactionIsToldAfterIt)
{
    ASSERT_TRUE(connectAsOwner());
    const IniFileSystemCalls before = iniFileSystemCalls();
    iniFileSystemCalls().write = diskFull;
    ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x")));
    boxes.clear();
    DataSet q;
    EXPECT_FALSE(db->OpenQuery(&q, QStringLiteral("select * from no_such_table;"), QStringLiteral("Запрос")));
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    db->RollbackTransaction();
    iniFileSystemCalls() = before;
    const QString told = IniFile::kNotWritten.arg(QDir::toNativeSeparators(QFileInfo(env->SettingsFile()).absoluteFilePath()),
                                                  qt_error_string(ENOSPC));
    ASSERT_EQ(boxes.errors().size(), 2);
    EXPECT_EQ(boxes.errors()[0], told);
    EXPECT_TRUE(boxes.errors()[1].startsWith(QStringLiteral("Запрос\n"))) << S(boxes.errors()[1]);
}

TEST_F(DatabaseObject, AConnectionLostInATransactionIsNotOpenedAgainUntilItEnds)
{
    ASSERT_TRUE(connectAsOwner());
    const auto insert = [&](int id) {
        return db->ExecCommand(
            QStringLiteral(" insert into consts(id, constname, typeconst) values (%1, 'n%1', 'lostx');").arg(id),
            QStringLiteral("Ошибка"));
    };
    ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x")));
    ASSERT_TRUE(insert(921));
    EndBackend(*db);
    boxes.clear();
    EXPECT_FALSE(insert(922));
    // Whoever began the transaction tells what became of it, with the driver's message.
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    EXPECT_TRUE(db->LostDetail().contains(QStringLiteral("закрытие подключения"))) << S(db->LostDetail());
    EXPECT_FALSE(db->CommitUnknown());
    EXPECT_TRUE(db->TransactionLost());
    EXPECT_FALSE(db->IsConnected());
    // Nothing more runs that could be taken for part of the transaction.
    EXPECT_FALSE(insert(923));
    DataSet q;
    EXPECT_FALSE(db->OpenQuery(&q, QStringLiteral("select 1;"), QStringLiteral("x")));
    EXPECT_FALSE(db->CommitTransaction(QStringLiteral("x")));
    EXPECT_FALSE(db->IsConnected());
    // Ended: the next statement opens the connection again, and nothing of it is there.
    db->RollbackTransaction();
    EXPECT_FALSE(db->TransactionLost());
    EXPECT_EQ(Rows(*db, QStringLiteral("lostx")), 0);
    EXPECT_TRUE(db->IsConnected());
    EXPECT_TRUE(insert(924));
    EXPECT_EQ(Rows(*db, QStringLiteral("lostx")), 1);

    // Lost by the begin itself: the same.
    EndBackend(*db);
    EXPECT_FALSE(db->BeginTransaction(QStringLiteral("x")));
    EXPECT_TRUE(db->TransactionLost());
    db->RollbackTransaction();
    EXPECT_EQ(Rows(*db, QStringLiteral("lostx")), 1);
}

// The answer to the commit never arrives: the server stored the transaction, the program cannot
// know it. It says it does not, tells nobody itself (the transaction's owner does) and the next
// statement runs on a new connection.
TEST_F(DatabaseObject, ACommitWhoseAnswerIsLostIsOfUnknownOutcome)
{
    TcpRelay relay(testdb::host(), testdb::port().toUShort());
    ASSERT_TRUE(relay.isListening());
    db->SetServer(relay.host());
    db->SetPort(QString::number(relay.port()));
    ASSERT_TRUE(connectAsOwner()) << S(boxes.errors());
    ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x")));
    ASSERT_TRUE(db->ExecCommand(QStringLiteral(" insert into consts(id, constname, typeconst) values (941, 'n', 'unknown');"),
                                QStringLiteral("x")));
    boxes.clear();
    relay.dropReplies();
    EXPECT_FALSE(db->CommitTransaction(QStringLiteral("x")));
    EXPECT_GT(relay.droppedBytes(), 0);
    EXPECT_TRUE(db->CommitUnknown());
    EXPECT_TRUE(db->TransactionLost());
    EXPECT_FALSE(db->LostDetail().isEmpty());
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    db->RollbackTransaction();
    // Stored after all; the outcome stays known as unknown until the next transaction begins.
    EXPECT_EQ(Rows(*db, QStringLiteral("unknown")), 1);
    EXPECT_EQ(relay.connections(), 2);
    EXPECT_TRUE(db->CommitUnknown());
    ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x")));
    EXPECT_FALSE(db->CommitUnknown());
    EXPECT_TRUE(db->CommitTransaction(QStringLiteral("x")));
}

// A program that hangs in the middle of a save, behind a relay whose system keeps its connection
// (a proxy, or the program's own machine): the server ends its session, idle in the
// transaction, before another user's wait for the same row runs out, and that user's statement
// goes through without a word. The hung program, once it goes on, finds the connection cut
// within the quiet time and a login's time-out (its server answered no login either), its
// transaction lost, one box to tell it outside a transaction, and connects again once the relay
// passes again.
TEST_F(DatabaseObject, AProgramHungInATransactionLetsGoOfItsLocksAndIsCutOff)
{
    testdb::exec(dbName, QStringLiteral("insert into consts(id, constname, typeconst) values (971, 'n', 'hung')"));
    TcpRelay relay(testdb::host(), testdb::port().toUShort());
    ASSERT_TRUE(relay.isListening());
    ASSERT_TRUE(connectThrough(relay)) << S(boxes.errors());
    ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x")));
    ASSERT_TRUE(db->ExecCommand(QStringLiteral(" update consts set constname = 'hung' where id = 971;"), QStringLiteral("x")));
    relay.goSilent();

    // Another user saves the same row.
    TCstavrel other(QString(), QString(), QString(), env.get());
    ASSERT_TRUE(other.Connect(testdb::adminLogin(), testdb::adminPassword(), false)) << S(boxes.errors());
    boxes.clear();
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(other.ExecCommand(QStringLiteral(" update consts set constname = 'saved' where id = 971;"),
                                  QStringLiteral("y")));
    std::printf("the other user waited %lld ms for the row\n", static_cast<long long>(t.elapsed()));
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(S(testdb::scalar(other, QStringLiteral("select constname from consts where id = 971"))), "saved");

    // The hung program goes on with its save. A wait that nothing ends is ended after two
    // minutes by closing the relay's connections (the failure is then the driver's).
    std::atomic<bool> over{false};
    std::thread rescue([&] {
        for (int i = 0; i < 1200 && !over; ++i)
            QThread::msleep(100);
        if (!over)
            relay.closeAll();
    });
    t.restart();
    EXPECT_FALSE(db->ExecCommand(QStringLiteral(" update consts set constname = 'late' where id = 971;"),
                                 QStringLiteral("x")));
    std::printf("the hung program's statement failed after %lld ms\n", static_cast<long long>(t.elapsed()));
    over = true;
    rescue.join();
    EXPECT_TRUE(db->TransactionLost());
    EXPECT_TRUE(db->LostDetail().startsWith(PeerWatch::kServerSilent.section(u':', 0, 0))) << S(db->LostDetail());
    db->RollbackTransaction();
    EXPECT_TRUE(boxes.errors().isEmpty()) << "the save tells it: " << S(boxes.errors());

    // While the relay still passes nothing, a statement tries to connect once and says so; once
    // it passes again, the next statement connects anew.
    DataSet q;
    EXPECT_FALSE(db->OpenQuery(&q, QStringLiteral("select 1 as one;"), QStringLiteral("Ошибка")));
    ASSERT_EQ(boxes.errors().size(), 1);
    relay.resume();
    ASSERT_TRUE(db->OpenQuery(&q, QStringLiteral("select constname from consts where id = 971;"), QStringLiteral("Ошибка")))
        << S(boxes.errors());
    EXPECT_EQ(S(q.fieldText(0)), "saved");
    EXPECT_EQ(boxes.errors().size(), 1);
}

// A restart of the server ends the program's process, and the first attempt to connect again
// is refused while the server is not back: here the suite's database refuses connections for
// that time, which leaves the other suites on the cluster alone.
TEST_F(DatabaseObject, AfterTheServerComesBackTheNextStatementConnectsAgain)
{
    ASSERT_TRUE(connectAsOwner());
    const auto allow = [](bool on) {
        testdb::exec(QStringLiteral("postgres"),
                     QStringLiteral("alter database %1 with allow_connections %2")
                         .arg(dbName, on ? QStringLiteral("true") : QStringLiteral("false")));
    };
    // Whatever happens below, the suite's database takes connections again afterwards.
    struct Again {
        std::function<void()> allow;
        ~Again() { allow(); }
    } again{[&] { allow(true); }};
    allow(false);
    EndBackend(*db);
    DataSet q;
    boxes.clear();
    EXPECT_FALSE(db->OpenQuery(&q, QStringLiteral("select 1 as one;"), QStringLiteral("Ошибка")));
    EXPECT_FALSE(db->IsConnected());
    // One box for the loss and the failed attempt to connect again.
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].startsWith(LostBox(QStringLiteral("Ошибка"), TdmbADO::kLostWhileReading,
                                                     TdmbADO::kNotReconnected)))
        << S(boxes.errors()[0]);
    // Still refused: each statement tries once and says there is no connection.
    boxes.clear();
    EXPECT_FALSE(db->OpenQuery(&q, QStringLiteral("select 1 as one;"), QStringLiteral("Ошибка")));
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].startsWith(QStringLiteral("Отсутствует подключение к базе данных!\n")
                                             + TdmbADO::kNotReconnected + QStringLiteral("\n\nПодробности: ")))
        << boxes.errors()[0].toStdString();
    // Back: the next statement, a read or a write, connects and runs.
    allow(true);
    boxes.clear();
    ASSERT_TRUE(db->OpenQuery(&q, QStringLiteral("select 1 as one;"), QStringLiteral("Ошибка")));
    EXPECT_EQ(q.fieldText(0), QStringLiteral("1"));
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'|').toStdString();
    EXPECT_TRUE(db->IsConnected());

    // A disconnection by the user is not undone by a statement.
    db->Disconnect();
    EXPECT_FALSE(db->OpenQuery(&q, QStringLiteral("select 1 as one;"), QStringLiteral("Ошибка")));
    EXPECT_FALSE(db->IsConnected());
}

// A request whose caller tells nothing of a failure (the export's read-ahead) loses its
// connection to a cut of the watch: the next statement, which finds the connection gone, tells
// why it went, as the box of a single statement cut the same way does; once.
TEST_F(DatabaseObject, ACutDuringAQuietRequestIsToldWithItsReasonByTheNextStatement)
{
    TcpRelay relay(testdb::host(), testdb::port().toUShort());
    ASSERT_TRUE(relay.isListening());
    ASSERT_TRUE(connectThrough(relay)) << S(boxes.errors());
    relay.swallowReplies();
    std::vector<std::unique_ptr<DataSet>> results;
    bool lost = false;
    boxes.clear();
    EXPECT_FALSE(db->TryQueries({u"select 1 as one"_s, u"select 2 as two"_s}, results, &lost));
    EXPECT_TRUE(lost);
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    DataSet q;
    EXPECT_FALSE(db->OpenQuery(&q, u"select 3 as three;"_s, u"Ошибка"_s));
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].startsWith(LostBox(u"Ошибка"_s, TdmbADO::kLostWhileReading, TdmbADO::kReconnected)
                                             + PeerWatch::kAnswerLost.section(u'%', 0, 0)))
        << S(boxes.errors()[0]);
    // The connection made again answers, and says nothing more of it.
    boxes.clear();
    ASSERT_TRUE(db->OpenQuery(&q, u"select 3 as three;"_s, u"Ошибка"_s)) << S(boxes.errors());
    EXPECT_EQ(q.fieldText(0), u"3"_s);
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
}

// After a lost connection the program connects again with the same time-out, and a server that
// does not answer in it is told as such.
TEST_F(DatabaseObject, AReopenThatTheServerDoesNotAnswerIsToldAsATimeOut)
{
    TcpRelay relay(testdb::host(), testdb::port().toUShort());
    ASSERT_TRUE(relay.isListening());
    ASSERT_TRUE(connectThrough(relay)) << S(boxes.errors());
    relay.holdNewConnections();
    EndBackend(*db);
    DataSet q;
    boxes.clear();
    EXPECT_FALSE(db->OpenQuery(&q, QStringLiteral("select 1 as one;"), QStringLiteral("Ошибка")));
    EXPECT_FALSE(db->IsConnected());
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].startsWith(LostBox(QStringLiteral("Ошибка"), TdmbADO::kLostWhileReading,
                                                     TdmbADO::kNotReconnectedInTime.arg(5))))
        << S(boxes.errors()[0]);
    EXPECT_EQ(relay.connections(), 1);
    // The next statement tries once more, and says so again.
    boxes.clear();
    EXPECT_FALSE(db->OpenQuery(&q, QStringLiteral("select 1 as one;"), QStringLiteral("Ошибка")));
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_EQ(boxes.errors()[0], QStringLiteral("Отсутствует подключение к базе данных!\n") + TdmbADO::kNotReconnectedInTime.arg(5));
}

// The cluster the scripts make: nothing acknowledged is lost to a crash or a power cut, and the
// session of a program cut off (or hung) in the middle of a transaction ends, and with it its
// locks: the server's time-out for a session idle in a transaction, TCP keepalives for a peer
// that went away. Asked in the database postgres: the tests' own databases may commit without
// waiting for the disk.
TEST(TheLocalCluster, IsDurableAndEndsAbandonedSessions)
{
    QSqlDatabase d = testdb::open(QStringLiteral("cluster_settings"), QStringLiteral("postgres"),
                                  testdb::adminLogin(), testdb::adminPassword());
    // A setting in its own unit (seconds, milliseconds), as this session has it.
    const auto setting = [&](const char *name) {
        QSqlQuery q(d);
        return q.exec(QStringLiteral("select setting from pg_settings where name = '%1'").arg(QLatin1String(name)))
                && q.next()
            ? q.value(0).toString()
            : QStringLiteral("<failed>");
    };
    for (const char *name : {"fsync", "synchronous_commit", "full_page_writes"})
        EXPECT_EQ(setting(name), QStringLiteral("on")) << name;
    // Minutes, not the two hours that a lost client keeps its locks otherwise.
    const int idleInTransaction = setting("idle_in_transaction_session_timeout").toInt(); // ms
    EXPECT_GT(idleInTransaction, 0);
    EXPECT_LE(idleInTransaction, 30 * 60 * 1000);
    // Asked over TCP, as the programs connect (over a socket they read 0); without the
    // settings they are the system's: 7200 s before the first probe.
    const int idle = setting("tcp_keepalives_idle").toInt();
    const int interval = setting("tcp_keepalives_interval").toInt();
    const int count = setting("tcp_keepalives_count").toInt();
    EXPECT_GT(idle, 0);
    EXPECT_GT(interval, 0);
    EXPECT_GT(count, 0);
    EXPECT_LE(idle + interval * count, 10 * 60) << idle << " " << interval << " " << count;
    // Nor a quarter of an hour of retransmissions to a client that went away in the middle of
    // an answer, nor a statement run to its end for nobody.
    const int userTimeout = setting("tcp_user_timeout").toInt(); // ms
    EXPECT_GT(userTimeout, 0);
    EXPECT_LE(userTimeout, 2 * 60 * 1000);
    const int check = setting("client_connection_check_interval").toInt(); // ms
    EXPECT_GT(check, 0);
    EXPECT_LE(check, 60 * 1000);
    d.close();
    d = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("cluster_settings"));
}

// The server ends a session left idle in a transaction of the program's (its time-out
// shortened here to a second): the statement that follows finds the connection lost, the
// transaction's owner is told so (it tells the user), nothing of the transaction stays, and the
// next statement connects again. The program's transactions have the short bound, the session
// outside them the long one its large reads need.
TEST_F(DatabaseObject, ASessionLeftIdleInATransactionIsEndedAndTheTransactionIsLost)
{
    ASSERT_TRUE(connectAsOwner());
    const QString pid = testdb::scalar(*db, QStringLiteral("select pg_backend_pid();"));
    const QString bound = QStringLiteral("select current_setting('idle_in_transaction_session_timeout');");
    EXPECT_EQ(testdb::scalar(*db, bound), QStringLiteral("%1min").arg(OdbcQuirks::kIdleInReadSeconds / 60));
    ASSERT_TRUE(db->BeginTransaction(QStringLiteral("x")));
    EXPECT_EQ(testdb::scalar(*db, bound), QStringLiteral("%1s").arg(OdbcQuirks::kIdleInTransactionSeconds));
    ASSERT_TRUE(db->ExecCommand(QStringLiteral("set local idle_in_transaction_session_timeout = '1s';"), QStringLiteral("x")));
    ASSERT_TRUE(db->ExecCommand(QStringLiteral(" insert into consts(id, constname, typeconst) values (961, 'n', 'idle');"),
                                QStringLiteral("x")));
    const auto alive = [&] {
        QSqlQuery q(DatabaseTest::db());
        return q.exec(QStringLiteral("select count(*) from pg_stat_activity where pid = %1").arg(pid)) && q.next()
            && q.value(0).toInt() == 1;
    };
    QElapsedTimer t;
    t.start();
    while (alive() && t.elapsed() < 60000)
        QThread::msleep(100);
    ASSERT_FALSE(alive()) << "the server did not end the session";
    boxes.clear();
    EXPECT_FALSE(db->ExecCommand(QStringLiteral(" insert into consts(id, constname, typeconst) values (962, 'n', 'idle');"),
                                 QStringLiteral("x")));
    EXPECT_TRUE(db->TransactionLost());
    EXPECT_TRUE(db->LostDetail().contains(QStringLiteral("тайм-аута простоя в транзакции"))) << S(db->LostDetail());
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    db->RollbackTransaction();
    EXPECT_EQ(Rows(*db, QStringLiteral("idle")), 0);
    EXPECT_NE(testdb::scalar(*db, QStringLiteral("select pg_backend_pid();")), pid);
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
}

// A transaction whose session the server ended tells its owner why, as far as the server can
// say: ended for idling in it (the programs never idle in one of theirs: what it sent or was sent
// was on the line that long), or by the guard of the sessions (its reason, read over the
// connection opened again, whoever asks about the session of another login hearing nothing), or
// by a command nobody recorded (nothing known). A login's sessions, as the guard ends those only.
TEST_F(DatabaseObject, ATransactionLostWithItsSessionTellsWhyTheServerEndedIt)
{
    testdb::TestLogins logins(u"loss"_s);
    const QString login = logins.make(u"user"_s);
    const QString other = logins.make(u"other"_s);
    const auto owner = [this](const QString &sql) { return testdb::value(DatabaseTest::db(), sql); };
    const auto gone = [&](const QString &pid) {
        const QDeadlineTimer deadline(60000);
        while (owner(u"select count(*) from pg_stat_activity where pid = %1"_s.arg(pid)) != u"0"_s) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
        return true;
    };
    using Loss = TdmbADO::TLoss;
    const struct {
        const char *what;
        std::function<void(const QString &pid)> end;
        Loss::Cause cause;
        const char *reason;
    } cases[] = {
        {"idle in the transaction past its bound", [](const QString &) {}, Loss::LineTooSlow, ""},
        {"the guard: a transaction past its bound",
         [&](const QString &) {
             owner(u"select count(*) from stavrel_end_blockers('1 s', '2 s', '0 s', null, null)"_s);
         },
         Loss::EndedByGuard, "в транзакции"},
        {"an administrator", [&](const QString &pid) { owner(u"select pg_terminate_backend(%1)"_s.arg(pid)); },
         Loss::Unknown, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        owner(u"delete from stavrel_ended_sessions"_s);
        makeObjects(false);
        ASSERT_TRUE(db->Connect(login, logins.password(), false)) << S(boxes.errors().join(u'|'));
        const QString pid = testdb::scalar(*db, u"select pg_backend_pid();"_s);
        ASSERT_TRUE(db->BeginTransaction(u"x"_s));
        if (c.cause == Loss::LineTooSlow) {
            ASSERT_TRUE(db->ExecCommand(u"set local idle_in_transaction_session_timeout = '1s';"_s, u"x"_s));
        }
        c.end(pid);
        ASSERT_TRUE(gone(pid)) << "the session was not ended";
        boxes.clear();
        EXPECT_FALSE(db->ExecCommand(u"select 1;"_s, u"x"_s));
        EXPECT_TRUE(db->TransactionLost());
        db->RollbackTransaction();
        const Loss &loss = db->TransactionLoss();
        EXPECT_EQ(loss.cause, c.cause) << S(db->LostDetail());
        EXPECT_EQ(S(loss.guardReason.left(QString::fromUtf8(c.reason).size())), c.reason);
        EXPECT_FALSE(loss.othersWaited);
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join(u'|'));
        // Asked again, the same; the connection is back.
        EXPECT_EQ(db->TransactionLoss().cause, c.cause);
        EXPECT_NE(testdb::scalar(*db, u"select pg_backend_pid();"_s), pid);
        if (c.cause != Loss::EndedByGuard)
            continue;
        // The record is the login's own: another login, and the owner, hear nothing of it.
        const QString asked = u"select count(*) from stavrel_why_ended(%1)"_s.arg(pid);
        EXPECT_EQ(testdb::scalar(*db, asked), u"1"_s);
        EXPECT_EQ(owner(asked), u"0"_s);
        makeObjects(false);
        ASSERT_TRUE(db->Connect(other, logins.password(), false)) << S(boxes.errors().join(u'|'));
        EXPECT_EQ(testdb::scalar(*db, asked), u"0"_s);
    }
}

class ErrorFileAtTheEnd : public DatabaseObject {};

TEST_F(ErrorFileAtTheEnd, WrittenOnlyAfterFailuresAndWithoutThePassword)
{
    const QString reportLog = env->ProgramFolder() + QStringLiteral("/bolvex.log");
    const QString reporter = env->ProgramFolder() + QStringLiteral("/bolvex");
    QFile::remove(reportLog);
    ASSERT_TRUE(signedcode::install(reporter, "#!/bin/sh\nprintf 'args:%s|%s|%s\\nsecret:%s\\n' \"$1\" \"$2\" \"$3\" \"$STAVREL_PASSWORD\" > \""
                                                  + reportLog.toUtf8() + "\"\n"));

    // A run without failures: no file, no report.
    ASSERT_TRUE(connectAsOwner());
    const QString errorFile = db->ErrorFile();
    QFile::remove(errorFile); // left by the suites before
    EXPECT_EQ(errorFile, env->TmpFolder() + QStringLiteral("/err_") + testdb::adminLogin() + QStringLiteral(".txt"));
    db.reset();
    EXPECT_FALSE(QFile::exists(errorFile));
    EXPECT_FALSE(QFile::exists(reportLog));

    makeObjects(false);
    ASSERT_TRUE(connectAsOwner());
    DataSet q;
    EXPECT_FALSE(db->OpenQuery(&q, QStringLiteral(" select broken from nowhere;"), QStringLiteral("x")));
    const QStringList expected = db->ErrorList();
    db.reset();
    const QString text = readFile(errorFile);
    EXPECT_EQ(text, expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    EXPECT_FALSE(text.contains(testdb::adminPassword()));
    EXPECT_FALSE(readFile(env->SettingsFile()).contains(testdb::adminPassword()));

    QElapsedTimer t;
    t.start();
    while (!QFile::exists(reportLog) && t.elapsed() < 10000)
        QThread::msleep(20);
    QThread::msleep(50);
    const QString report = readFile(reportLog);
    EXPECT_TRUE(report.startsWith(QStringLiteral("args:") + testdb::adminLogin() + u'|' + errorFile + QStringLiteral("|\n")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("secret:") + testdb::adminPassword()));
    EXPECT_TRUE(boxes.errors().filter(QStringLiteral("проверку подписи")).isEmpty()) << S(boxes.errors());

    // A reporter changed since its install is not started, and the user hears why.
    QFile::remove(reportLog);
    {
        QFile f(reporter);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("echo more >> \"" + reportLog.toUtf8() + "\"\n");
    }
    makeObjects(false);
    ASSERT_TRUE(connectAsOwner());
    EXPECT_FALSE(db->OpenQuery(&q, QStringLiteral(" select broken from nowhere;"), QStringLiteral("x")));
    boxes.clear();
    db.reset();
    EXPECT_EQ(boxes.errors(), QStringList{kCodeNotStarted.arg(reporter, kSignatureMismatch)});
    QThread::msleep(300);
    EXPECT_FALSE(QFile::exists(reportLog));
    RemoveCodeFile(reporter);
}

TEST(ErrorFileName, KeepsOnlyFileNameSafeCharacters)
{
    EXPECT_EQ(TdmbADO::ErrorFileName(QStringLiteral("user1")), QStringLiteral("err_user1.txt"));
    EXPECT_EQ(TdmbADO::ErrorFileName(QStringLiteral("../../etc/x")), QStringLiteral("err_______etc_x.txt"));
    EXPECT_EQ(TdmbADO::ErrorFileName(QStringLiteral("Пётр")), QStringLiteral("err_Пётр.txt"));
}

// A setting or a typed login is one value of the string, whatever it spells: the slots filled
// after it (the login, the password) go into their own places only. Filled in turn, a server
// named "PWD=" became a slot of its own and took the password, which then went to the name
// service as a host name and came back in the error box.
TEST_F(DatabaseObject, ASettingThatSpellsALaterSlotKeepsItsValueAndTheSecretStaysInItsPlace)
{
    const struct {
        const char *what;
        QString server, port, database, login;
    } cases[] = {
        {"server", QStringLiteral("PWD="), testdb::port(), dbName, QStringLiteral("user1")},
        {"server naming the login slot", QStringLiteral("hostUID="), testdb::port(), dbName, QStringLiteral("user1")},
        {"port", testdb::host(), QStringLiteral("PWD="), dbName, QStringLiteral("user1")},
        {"database", testdb::host(), testdb::port(), QStringLiteral("basePWD="), QStringLiteral("user1")},
        {"login as typed", testdb::host(), testdb::port(), dbName, QStringLiteral("userPWD=")},
    };
    const QString password = QStringLiteral("Secret42");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        db->SetServer(c.server);
        db->SetPort(c.port);
        db->SetDatabase(c.database);
        QString problem;
        const QList<OdbcQuirks::Attribute> attributes =
            OdbcQuirks::parseConnectionString(db->FillConnectionString(c.login, password), &problem);
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        QMap<QString, QString> value;
        for (const OdbcQuirks::Attribute &a : attributes)
            value.insert(a.name.toUpper(), a.value);
        EXPECT_EQ(value.value(QStringLiteral("SERVER")), c.server);
        EXPECT_EQ(value.value(QStringLiteral("PORT")), c.port);
        EXPECT_EQ(value.value(QStringLiteral("DATABASE")), c.database);
        EXPECT_EQ(value.value(QStringLiteral("UID")), c.login);
        EXPECT_EQ(value.value(QStringLiteral("PWD")), password);
    }

    // Connecting with such a server fails, and the box says so without the password.
    makeObjects(false);
    db->SetServer(QStringLiteral("PWD="));
    EXPECT_FALSE(connectAsOwner());
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_FALSE(boxes.errors()[0].contains(testdb::adminPassword())) << boxes.errors()[0].toStdString();
}

} // namespace

// A database whose schema is of another version than the programs' is not worked with: its rules
// and functions are not those the programs rely on. Said at the connect, naming both versions, and
// at a connect again after a lost connection (the database may have been changed meanwhile).
// A database whose administrator made repeatable read its default (alter database … set
// default_transaction_isolation): the database takes a change of a login's rights or of an
// institution's district only at read committed, and the programs' sessions run at it whatever
// the server's default, in a statement of their own and in a script's transaction alike.
TEST_F(DatabaseObject, TheProgramsWorkAtReadCommittedWhateverTheDatabasesDefault)
{
    const QString database = testdb::createDatabase(u"isolation"_s);
    testdb::exec(u"postgres"_s,
                 u"alter database %1 set default_transaction_isolation = 'repeatable read'"_s.arg(database));
    testdb::exec(database, u"insert into regions (id, region, idregionrf) values (901, 'Район А', 13), (902, 'Район Б', 13);"
                           " insert into kindsedinsts (id, kindedinst) values (901, 'Школы');"
                           " insert into typesedinsts (id, typeedinst, groupname, addname) values (901, 'СОШ', 'Класс', 'Литера');"
                           " insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid, statusei)"
                           " values (9001, 'Школа А1', 901, 'Город', 901, 901, 'Работает');"_s);
    {
        testdb::TestLogins logins(u"iso"_s);
        const QString admin = logins.make(u"adm"_s, true);
        const QString user = logins.make(u"user"_s);
        testdb::makeProgramObjects(database, env, db);
        ASSERT_TRUE(db->Connect(admin, logins.password(), false)) << S(boxes.errors().join(u'|'));
        // The database's default reached the session (what RESET would give back); the
        // program's own level holds.
        EXPECT_EQ(testdb::scalar(*db, u"select reset_val from pg_settings where name = 'default_transaction_isolation';"_s),
                  u"repeatable read"_s);
        EXPECT_EQ(testdb::scalar(*db, u"select current_setting('transaction_isolation');"_s), u"read committed"_s);
        EXPECT_TRUE(db->ExecCommand(u" insert into loginrights (login, regionid) values ('%1', 901);"_s.arg(user), u"x"_s))
            << S(boxes.errors().join(u'|'));
        EXPECT_TRUE(db->ExecCommand(u" begin; update edinstitutes set regionid=902 where id=9001;"
                                    " insert into loginrights (login, idei) values ('%1', 9001);commit;"_s.arg(user),
                                    u"x"_s))
            << S(boxes.errors().join(u'|'));
        EXPECT_EQ(testdb::column(*db, u"select coalesce(regionid::text, 'i' || idei) from loginrights"
                                      " where login = '%1' order by 1;"_s.arg(user)),
                  (QStringList{u"901"_s, u"i9001"_s}));
        EXPECT_EQ(testdb::scalar(*db, u"select regionid from edinstitutes where id=9001;"_s), u"902"_s);
        db.reset();
        env.reset();
    }
    testdb::dropDatabase(database);
}

TEST_F(DatabaseObject, ADatabaseOfAnotherSchemaVersionIsRefusedNamingBothVersions)
{
    const int ours = TdmbADO::kSchemaVersion;
    ASSERT_GE(ours, 2);
    const QString steps = QStringLiteral("stavrel_schema_steps");
    struct Case {
        QString change;
        QString undo;
        QString told;
    };
    const Case cases[] = {
        {QStringLiteral("update %1 set version = version - 1 where version = %2").arg(steps).arg(ours),
         QStringLiteral("update %1 set version = version + 1 where version = %2").arg(steps).arg(ours - 1),
         TdmbADO::kSchemaOlder.arg(ours - 1).arg(ours)},
        {QStringLiteral("insert into %1 (version, name) values (%2, 'later')").arg(steps).arg(ours + 1),
         QStringLiteral("delete from %1 where version = %2").arg(steps).arg(ours + 1),
         TdmbADO::kSchemaNewer.arg(ours + 1).arg(ours)},
        // Made before versions were recorded: no table, no answer.
        {QStringLiteral("alter table %1 rename to %1_away").arg(steps),
         QStringLiteral("alter table %1_away rename to %1").arg(steps), TdmbADO::kSchemaUnversioned.arg(ours)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change.toStdString());
        testdb::exec(dbName, c.change);
        boxes.clear();
        EXPECT_FALSE(connectAsOwner());
        EXPECT_FALSE(db->IsConnected());
        EXPECT_EQ(boxes.errors(), QStringList{c.told});

        // Connected while the version matched, then the connection is lost: it does not come back.
        testdb::exec(dbName, c.undo);
        ASSERT_TRUE(connectAsOwner()) << S(boxes.errors().join(u'|'));
        EXPECT_EQ(db->DatabaseSchemaVersion(), ours);
        testdb::exec(dbName, c.change);
        EndBackend(*db);
        boxes.clear();
        DataSet q;
        EXPECT_FALSE(db->OpenQuery(&q, QStringLiteral("select 1;"), QStringLiteral("Ошибка")));
        EXPECT_FALSE(db->IsConnected());
        ASSERT_EQ(boxes.errors().size(), 1);
        // The driver's words of the loss, then why the connection does not come back.
        EXPECT_TRUE(boxes.errors()[0].endsWith(u'\n' + c.told)) << S(boxes.errors()[0]);
        testdb::exec(dbName, c.undo);
    }
    EXPECT_TRUE(connectAsOwner());
}
