// The main window's commands: the directories open their list windows, the query window and
// the statistics module say they are missing, the About box, the stored documents, the
// settings reset (asked first), the restart around the set-up program, and the institutions'
// sites and mail (one letter per institution, through a loopback SMTP server too).

#include "DemoDocuments.h"
#include "MainWindowFixture.h"
#include "SignedCode.h"
#include "TestFiles.h"
#include "TestText.h"

#include "DataSet.h"
#include "Ucblob.h"
#include "Ucodefiles.h"
#include "Udatasetmodel.h"
#include "Ueimail.h"
#include "Uenvstavrel.h"
#include "Ufrvtbl.h"
#include "Ulicence.h"
#include "Umailsender.h"
#include "Uwexcell.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

const QString kLibraries = QStringLiteral(STAVREL_PLUGIN_DIR);

// Four institutions of one district: one address; two addresses and two sites; a text
// without an address; nothing.
const char *kInstitutions = R"(
insert into regions (id, region, idregionrf) values (901, 'Район А', 13);
insert into kindsedinsts (id, kindedinst) values (901, 'Школы');
insert into typesedinsts (id, typeedinst, groupname, addname) values (901, 'СОШ', 'Класс', 'Литера');
insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid, email, urlei) values
  (9001, 'Школа 1', 901, 'Город', 901, 901, 'one@school1.example', 'school1.example'),
  (9002, 'Школа 2', 901, 'Город', 901, 901, 'two@school2.example, zwei@school2.example',
   'http://school2.example;https://www.school2.example'),
  (9003, 'Школа 3', 901, 'Город', 901, 901, 'нет адреса', null),
  (9004, 'Школа 4', 901, 'Город', 901, 901, null, null);
insert into loginrights (login, regionid) values ('%1', 901);
)";

class MainCommands : public MainWindow {
protected:
    static void SetUpTestSuite()
    {
        MainWindow::SetUpTestSuite();
        testdb::exec(dbName, QString::fromUtf8(kInstitutions).arg(login()));
    }

    QString home = QString::fromUtf8(qgetenv("STAVREL_HOME"));

    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainWindow::TearDown();
    }

    // Letters and sites as the window would hand them on.
    struct Outbox {
        int composed = 0;
        QStringList letters;
        QStringList sites;
    };
    static void Capture(Tfmain &form, Outbox &out)
    {
        form.composeLetter = [&out](TInstitutionLetter &letter) {
            ++out.composed;
            letter = {U("Тема"), U("otvet@edu.example"), QString(), U("Текст")};
            return true;
        };
        form.sendLetter = [&out](const QString &to, const TInstitutionLetter &) { out.letters << to; };
        form.sendMailing = [&out](const QStringList &to, const TInstitutionLetter &) { out.letters << to; };
        form.openSites = [&out](const QString &sites) { out.sites << sites; };
    }
    static int RowOf(Tfmain &form, const char *id)
    {
        form.frvuei->qtbl->locate(U("id"), U(id));
        return form.frvuei->qtbl->currentRow();
    }
};

TEST_F(MainCommands, EveryDirectoryOpensItsListWindow)
{
    QDir().mkpath(home);
    for (const QString &name : {kListPluginFile, kEditorPluginFile}) {
        ASSERT_TRUE(signedcode::copy(kLibraries + u'/' + name, home + u'/' + name));
    }
    {
        Tfmain form;
        ASSERT_TRUE(form.IsConnected());
        const struct {
            QAction *action;
            Tdbtable *table;
        } cases[] = {
            {form.AVRegions, reinterpret_cast<Tdbtable *>(form.tbregions)},
            {form.AVEi, reinterpret_cast<Tdbtable *>(form.tbei)},
            {form.AVPredmets, reinterpret_cast<Tdbtable *>(form.tbpredmets)},
            {form.AVBooks, reinterpret_cast<Tdbtable *>(form.tbbooks)},
            {form.AVSpec, reinterpret_cast<Tdbtable *>(form.tbspec)},
            {form.AVDolzh, reinterpret_cast<Tdbtable *>(form.tbdolzhnosts)},
            {form.AVAwards, reinterpret_cast<Tdbtable *>(form.tbawards)},
            {form.AVSpc, reinterpret_cast<Tdbtable *>(form.tbspacecurses)},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.action->objectName().toStdString());
            ASSERT_TRUE(c.action->isEnabled());
            c.action->trigger();
            EXPECT_EQ(ListWindowsOf(c.table), 1);
        }
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
        // The forms lists come with their tables (their windows: test_main_forms.cpp).
        EXPECT_TRUE(form.AFormsxml->isEnabled());
        EXPECT_TRUE(form.AShablonsxls->isEnabled());
        // Disconnected, the windows go with the library and the commands are off.
        form.ADisconnectedExecute();
        EXPECT_FALSE(form.AVRegions->isEnabled());
    }
    for (const QString &name : {kListPluginFile, kEditorPluginFile})
        QFile::remove(home + u'/' + name);
}

// A directory record deleted from its list window with the mouse and refused: one that others
// reference is said so in Russian, once (which records hold it); another refusal gives the
// database's reason, then the list's own text. No other box, and the record stays.
TEST_F(MainCommands, ARecordNotDeletedIsToldWhyAndStays)
{
    QDir().mkpath(home);
    for (const QString &name : {kListPluginFile, kEditorPluginFile}) {
        ASSERT_TRUE(signedcode::copy(kLibraries + u'/' + name, home + u'/' + name));
    }
    testdb::exec(dbName, U("insert into predmets (id, predmet) values (1901, 'Черчение');"
                           "insert into books (id, namebook, predmetid) values (1901, 'Черчение 8', 1901);"));
    {
        Tfmain form;
        ASSERT_TRUE(form.IsConnected());
        const struct {
            QAction *open;
            Tdbtable *table;
            const char *id;
            const char *relation;
            const char *server; // a piece of the server's reason
            QStringList names;  // the names it writes bare, and SQL's command words it keeps
        } cases[] = {
            {form.AVPredmets, reinterpret_cast<Tdbtable *>(form.tbpredmets), "1901", "predmets",
             "Предмет указан в учебниках.", {}},
            // The districts are the privileged logins' to change: the program's login is refused.
            {form.AVRegions, reinterpret_cast<Tdbtable *>(form.tbregions), "901", "regions", "нет доступа к таблице",
             {U("regions")}},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.relation);
            c.open->trigger();
            Tfrvtbl *list = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    for (Tfrvtbl *frame : w->findChildren<Tfrvtbl *>())
                        if (frame->Table() == c.table)
                            list = frame;
            ASSERT_TRUE(list);
            // The row is clicked, as a user picks it, before the button.
            ASSERT_TRUE(list->qtbl->locate(U("id"), U(c.id)));
            const QModelIndex cell = list->grid->model()->index(list->qtbl->currentRow(), 1);
            list->grid->scrollTo(cell);
            QTest::mouseClick(list->grid->viewport(), Qt::LeftButton, {}, list->grid->visualRect(cell).center());
            ASSERT_EQ(list->qtbl->fieldText(U("id")), U(c.id));
            boxes.clear();
            boxes.answer({true});
            QTest::mouseClick(list->tbtndel, Qt::LeftButton);
            EXPECT_EQ(boxes.questions(), QStringList{Tfrvtbl::kAskDeleteOne});
            const bool referenced = QString::fromUtf8(c.relation) == U("predmets");
            ASSERT_EQ(boxes.errors().size(), referenced ? 1 : 2) << S(boxes.errors().join(U("\n----\n")));
            // The reason in Russian words: no English but names.
            EXPECT_TRUE(boxes.errors()[0].contains(U(c.server))) << S(boxes.errors()[0]);
            EXPECT_EQ(S(LatinWords(boxes.errors()[0], c.names)), "") << S(boxes.errors()[0]);
            if (!referenced) {
                EXPECT_EQ(boxes.errors()[1], Tfrvtbl::kDeleteFailed);
            }
            EXPECT_TRUE(boxes.infos().isEmpty()) << S(boxes.infos());
            QSqlQuery kept(db());
            ASSERT_TRUE(kept.exec(U("select count(*) from %1 where id=%2").arg(U(c.relation), U(c.id))) && kept.next());
            EXPECT_EQ(kept.value(0).toInt(), 1);
        }
    }
    for (const QString &name : {kListPluginFile, kEditorPluginFile})
        QFile::remove(home + u'/' + name);
}

TEST_F(MainCommands, TheQueryWindowAndTheStatisticsSayTheyAreMissing)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    for (QAction *action : {form.AVSql, form.AVStat}) {
        SCOPED_TRACE(action->objectName().toStdString());
        boxes.clear();
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
        ASSERT_EQ(boxes.errors().size(), 1);
        // Said in Russian by the module's name, with the file a site would provide, and no
        // loader text or folder.
        const QString error = boxes.errors()[0];
        EXPECT_EQ(error, action == form.AVSql ? U("Модуль «Произвольный запрос» не установлен (salvik.so).")
                                              : U("Модуль «Статистика» не установлен (mernot.so)."));
    }
}

TEST_F(MainCommands, TheAboutBoxOpens)
{
    Tfmain form;
    QString shown;
    QTimer::singleShot(0, [&] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            shown = QString::fromLatin1(w->metaObject()->className());
            w->close();
        }
    });
    form.ALicence->trigger();
    EXPECT_EQ(shown, U("Tflicence"));
}

TEST_F(MainCommands, TheDocumentsAreFetchedIntoTmpAndOpened)
{
    const QByteArray readme = "read me\n", history = "history\n";
    testdb::exec(dbName, U("delete from blobcontents where type='doc';"
                           " insert into blobcontents (content, fname, rem, type) values (%1, 'rm_stavrel.doc', 'rm', 'doc'),"
                           " (%2, 'hc_stavrel.doc', 'hc', 'doc');")
                             .arg(TdmbADO::SqlBytea(TdmbADO::Compress(readme)).Sql(),
                                  TdmbADO::SqlBytea(TdmbADO::Compress(history)).Sql()));
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    QStringList opened;
    form.openDocument = [&](const QString &path) { opened << path; };
    form.AReadme->trigger();
    form.AHistChange->trigger();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], form.env->TmpFolder() + U("/rm_stavrel.doc"));
    EXPECT_EQ(readBytes(opened[0]), readme);
    EXPECT_EQ(readBytes(opened[1]), history);
    EXPECT_TRUE(boxes.shown().isEmpty());
    // Not in the store: nothing is opened, and the user is told there is no such document.
    testdb::exec(dbName, U("delete from blobcontents where type='doc'"));
    form.AReadme->trigger();
    form.AHistChange->trigger();
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(boxes.infos(), (QStringList{U("Документ «ReadMe» не загружен в базу данных."),
                                          U("Документ «История изменений» не загружен в базу данных.")}));
    EXPECT_TRUE(boxes.errors().isEmpty());

    // The documents the demo's set-up stores: each command opens one of its own.
    const QString documents = testdb::DemoDocumentsSql();
    ASSERT_FALSE(documents.isEmpty());
    testdb::exec(dbName, documents);
    boxes.clear();
    form.AReadme->trigger();
    form.AHistChange->trigger();
    ASSERT_EQ(opened.size(), 4);
    EXPECT_NE(readBytes(opened[2]), readBytes(opened[3]));
    for (const QString &path : opened.mid(2))
        EXPECT_TRUE(readBytes(path).startsWith("{\\rtf1")) << S(path);
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
}

// "ReadMe" as the program opens it: through the desktop's viewer, else through LibreOffice, as
// the workbooks are; with neither, nothing is said (a document not opened is not reported).
TEST_F(MainCommands, TheReadMeOpensThroughTheWorkbooksLauncherOrSilently)
{
    testdb::exec(dbName, U("delete from blobcontents where type='doc';"
                           " insert into blobcontents (content, fname, rem, type) values (%1, 'rm_stavrel.doc',"
                           " 'rm_stavrel', 'doc');")
                             .arg(TdmbADO::SqlBytea(TdmbADO::Compress("read me\n")).Sql()));
    class Launcher : public TSpreadsheetLauncher {
    public:
        Launcher() { m_before = Install(this); }
        ~Launcher() override { Install(m_before); }
        bool viewer = false;
        QStringList installed, calls;
        QString FindProgram(const QString &name) override
        {
            return installed.contains(name) ? QStringLiteral("/opt/office/") + name : QString();
        }
        bool OpenUrl(const QUrl &url) override
        {
            calls << QStringLiteral("open ") + url.toLocalFile();
            return viewer;
        }
        bool StartDetached(const QString &program, const QStringList &arguments) override
        {
            calls << QStringLiteral("start ") + program + u' ' + arguments.join(u' ');
            return true;
        }

    private:
        TSpreadsheetLauncher *m_before;
    };
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    const QString path = form.env->TmpFolder() + U("/rm_stavrel.doc");
    const struct {
        const char *what;
        bool viewer;
        QStringList installed;
        QStringList calls;
        QStringList errors;
    } cases[] = {
        {"the desktop's viewer", true, {}, {U("open ") + path}, {}},
        {"LibreOffice", false, {U("soffice")}, {U("open ") + path, U("start /opt/office/soffice ") + path}, {}},
        {"neither", false, {}, {U("open ") + path}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Launcher launcher;
        launcher.viewer = c.viewer;
        launcher.installed = c.installed;
        boxes.clear();
        form.AReadme->trigger();
        EXPECT_EQ(launcher.calls, c.calls);
        EXPECT_EQ(boxes.errors(), c.errors);
        EXPECT_EQ(readBytes(path), QByteArray("read me\n"));
    }
}

TEST_F(MainCommands, ClearingTheSettingsAsksNothingAndKeepsTheConfiguration)
{
    // What a site configured (server, mail account, region; a section in other letter case
    // too) beside what runs leave (helper versions, list layouts, filters, placement, errors).
    const struct {
        const char *section, *key, *value;
        bool kept;
    } cases[] = {
        {"database", "sslmode", "require", true},
        {"Mail", "server", "smtp.edu.example", true},
        {"mail", "sender", "kadry@edu.example", true},
        {"region", "home_region_rf", "21", true},
        {"region", "privileged_logins", "chief", true},
        {"quarnet", "version", "5.2.12", false},
        {"positions", "fmain_edtfwrya_text", "2015-2016", false},
        {"fmain_vedinst", "width_id", "80", false},
        {"fmain", "width", "900", false},
        {"errors", "last_error_sel_sql", "select 1", false},
    };
    const QByteArray original = readBytes(settingsPath);
    {
        IniFile s(settingsPath);
        for (const auto &c : cases)
            ASSERT_TRUE(s.writeString(U(c.section), U(c.key), U(c.value)));
    }
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    QDir().mkpath(home);
    for (const QString &name : Tfmain::UpdateTable())
        ASSERT_TRUE(writeBytes(home + u'/' + name, "old"));
    const QByteArray settings = readBytes(settingsPath);
    ASSERT_FALSE(settings.isEmpty());

    form.ini1->trigger();
    EXPECT_TRUE(boxes.questions().isEmpty()) << S(boxes.questions());
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    for (const QString &name : Tfmain::UpdateTable())
        EXPECT_FALSE(QFile::exists(home + u'/' + name)) << S(name);
    // The file itself, not what the program holds in memory.
    const QString text = QString::fromUtf8(readBytes(settingsPath));
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        const QString line = U(c.key) + u'=' + U(c.value);
        EXPECT_EQ(text.contains(line), c.kept) << S(text);
    }
    EXPECT_TRUE(text.contains(TDatabaseSettings::kServerKey + u'=' + testdb::host()));
    EXPECT_TRUE(text.contains(TDatabaseSettings::kDatabaseKey + u'=' + dbName));

    // The next start reaches the same server and database.
    {
        Tfmain next;
        EXPECT_TRUE(next.IsConnected()) << S(boxes.errors());
    }
    ASSERT_TRUE(writeBytes(settingsPath, original));
}

// After the reset the windows go on writing what they keep, on the way out too: the window's
// placement at its close is in the file again, beside the configuration the reset kept.
TEST_F(MainCommands, TheWindowsWriteTheirStateIntoTheClearedSettings)
{
    const QByteArray original = readBytes(settingsPath);
    {
        Tfmain form;
        ASSERT_TRUE(form.IsConnected());
        form.show();
        form.ini1->trigger();
        const QString reset = QString::fromUtf8(readBytes(settingsPath));
        ASSERT_FALSE(reset.contains(U("[fmain]"), Qt::CaseInsensitive)) << S(reset);
        form.resize(form.width() - 10, form.height() - 10);
        const QString width = QString::number(form.width());
        form.close();
        const IniFile written(settingsPath);
        EXPECT_EQ(written.readString(U("fmain"), U("width")), width);
        EXPECT_EQ(written.readString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey), dbName);
    }
    ASSERT_TRUE(writeBytes(settingsPath, original));
}

TEST_F(MainCommands, RestartingRunsTheSetUpProgramAndConnectsAgain)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    QStringList started;
    form.startProgram = [&](const QString &program, const QStringList &arguments, const QStringList &environment) {
        started << program + u'|' + arguments.join(u' ') + u'|' + environment.join(u' ');
    };
    // Missing: not started, and the connection comes back all the same.
    QFile::remove(home + U("/quarnet"));
    form.ARestartConnect->trigger();
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(prompt.calls, 2);
    EXPECT_TRUE(form.IsConnected());

    ASSERT_TRUE(signedcode::install(home + U("/quarnet"), "#!/bin/sh\n"));
    form.ARestartConnect->trigger();
    EXPECT_EQ(started, QStringList{home + U("/quarnet||")});
    EXPECT_EQ(prompt.calls, 3);
    EXPECT_TRUE(form.IsConnected());
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());

    // Changed since its install: not started, the user is told, and the connection comes back.
    started.clear();
    ASSERT_TRUE(writeBytes(home + U("/quarnet"), "#!/bin/sh\nrm -rf \"$HOME\"\n"));
    form.ARestartConnect->trigger();
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(boxes.errors(), QStringList{kCodeNotStarted.arg(home + U("/quarnet"), kSignatureMismatch)});
    EXPECT_EQ(prompt.calls, 4);
    EXPECT_TRUE(form.IsConnected());
    RemoveCodeFile(home + U("/quarnet"));
}

TEST_F(MainCommands, SitesOfTheSelectedOrOfAllInstitutions)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    ASSERT_EQ(form.frvuei->RecordCount(), 4);
    Outbox out;
    Capture(form, out);

    // The current row alone is no selection.
    form.AOpenUrl->trigger();
    EXPECT_TRUE(out.sites.isEmpty());
    form.frvuei->grid->SelectRows({RowOf(form, "9002"), RowOf(form, "9001")});
    form.AOpenUrl->trigger();
    out.sites.sort();
    EXPECT_EQ(out.sites, (QStringList{U("http://school2.example;https://www.school2.example"), U("school1.example")}));

    out.sites.clear();
    form.AOpenUrls->trigger();
    EXPECT_EQ(out.sites.size(), 4);

    // Disconnected, the commands do nothing.
    form.ADisconnectedExecute();
    out.sites.clear();
    form.AOpenUrls->trigger();
    form.ASendEmails->trigger();
    EXPECT_TRUE(out.sites.isEmpty());
    EXPECT_EQ(out.composed, 0);
}

TEST_F(MainCommands, LettersToTheSelectedToEachInstitutionAndToEachAddress)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    Outbox out;
    Capture(form, out);

    // No selection and no address on the current row: no dialog.
    RowOf(form, "9004");
    form.ASendEmail->trigger();
    EXPECT_EQ(out.composed, 0);
    EXPECT_TRUE(out.letters.isEmpty());

    // Two selected: one letter to both.
    form.frvuei->grid->SelectRows({RowOf(form, "9001"), RowOf(form, "9002")});
    form.ASendEmail->trigger();
    EXPECT_EQ(out.composed, 1);
    EXPECT_EQ(out.letters, QStringList{U("one@school1.example;two@school2.example, zwei@school2.example;;")});

    // To all: one letter per institution with an address, all its addresses together.
    out.letters.clear();
    form.ASendEmails->trigger();
    out.letters.sort();
    EXPECT_EQ(out.letters, (QStringList{U("one@school1.example"), U("two@school2.example, zwei@school2.example")}));

    // The program's mailing: one letter per piece, "@" or not.
    out.letters.clear();
    form.Arssdb->trigger();
    out.letters.sort();
    EXPECT_EQ(out.letters, (QStringList{U("one@school1.example"), U("two@school2.example"), U("zwei@school2.example"),
                                        U("адреса"), U("нет")}));

    // Cancelled in the dialog: nothing goes.
    form.composeLetter = [](TInstitutionLetter &) { return false; };
    out.letters.clear();
    form.ASendEmails->trigger();
    form.Arssdb->trigger();
    EXPECT_TRUE(out.letters.isEmpty());
}

// The mailbox on loopback: one JSON file per letter it received.
class Mailbox {
public:
    explicit Mailbox(int letters)
    {
        const QString script = qEnvironmentVariable("STAVREL_SOURCE_DIR") + QStringLiteral("/tests/personnel/smtp_mailbox.py");
        for (const QString &python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            if (QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")}) == 0) {
                m_process.start(python, {script, m_out.path(), QString::number(letters), QStringLiteral("30")});
                break;
            }
        }
        if (m_process.waitForStarted(5000) && m_process.waitForReadyRead(10000))
            port = m_process.readLine().trimmed().toInt();
    }
    ~Mailbox()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QList<QJsonObject> Letters()
    {
        m_process.waitForFinished(10000);
        QList<QJsonObject> out;
        for (int i = 1; QFile::exists(m_out.filePath(QStringLiteral("letter-%1.json").arg(i))); ++i)
            out << QJsonDocument::fromJson(readBytes(m_out.filePath(QStringLiteral("letter-%1.json").arg(i)))).object();
        return out;
    }

    int port = 0;

private:
    QTemporaryDir m_out;
    QProcess m_process;
};

TEST_F(MainCommands, AMailingReachesTheServerAsOneLetterPerInstitutionWithOneMessage)
{
    Mailbox mailbox(2);
    ASSERT_GT(mailbox.port, 0) << "the loopback SMTP server (python3-aiosmtpd) did not start";
    {
        IniFile ini(settingsPath);
        ini.writeString(kMailSection, U("server"), U("127.0.0.1"));
        ini.writeInteger(kMailSection, U("port"), mailbox.port);
        ini.writeString(kMailSection, U("sender"), U("robot@edu.example"));
        ini.writeString(kMailSection, U("tls"), U("off"));
    }
    Tfmain form;
    ASSERT_TRUE(form.IsConnected());
    form.composeLetter = [](TInstitutionLetter &letter) {
        letter = {U("Сведения"), U("otvet@edu.example"), QString(), U("Добрый день!")};
        return true;
    };
    form.ASendEmails->trigger();

    QList<QJsonObject> letters = mailbox.Letters();
    ASSERT_EQ(letters.size(), 2);
    QStringList recipients;
    for (const QJsonObject &letter : letters) {
        QStringList to;
        for (const QJsonValue &v : letter[U("rcpt_tos")].toArray())
            to << v.toString();
        recipients << to.join(u',');
        EXPECT_EQ(letter[U("subject")].toString(), U("Сведения"));
        EXPECT_TRUE(letter[U("text")].toString().startsWith(U("Добрый день!")));
    }
    recipients.sort();
    EXPECT_EQ(recipients, (QStringList{U("one@school1.example"), U("two@school2.example,zwei@school2.example")}));
    // One outcome for the whole mailing.
    EXPECT_EQ(boxes.infos().size() + boxes.errors().size(), 1) << S(boxes.infos());
    IniFile(settingsPath).eraseSection(kMailSection);
}

} // namespace
