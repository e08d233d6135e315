// Opens the list frame on a demo list in a database of its own, for looking at it:
//   look_frame [mode] [--grab file.png]
// With --grab the frame is drawn into the file (under Xvfb or offscreen) and the program ends.

#include "IniFile.h"
#include "ProgramDatabase.h"
#include "TestDatabase.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "Ufrvtbl.h"
#include "Utvsql.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>
#include <memory>

// Creates a database, fills it from a script with 500 rows, connects, and shows a view of
// frame_rows in a list frame with a filter set and rows selected. The window then stays until
// closed, or with a grab file is saved as a picture before the program ends. The database is
// dropped after the event loop returns.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    testdb::loadLocalEnvironment();
    const QStringList args = app.arguments();
    const int mode = args.size() > 1 && !args.at(1).startsWith(QLatin1String("--")) ? args.at(1).toInt() : 1;
    // The index must be above 0, as entry 0 is the program. If no file name follows --grab,
    // value() gives an empty string and the window simply stays open.
    const int grabAt = int(args.indexOf(QStringLiteral("--grab")));
    const QString grabFile = grabAt > 0 ? args.value(grabAt + 1) : QString();

    const QString database = testdb::createDatabase(QStringLiteral("look"));
    QFile script(QStringLiteral(STAVREL_SOURCE_DIR "/bench/frame_rows.sql"));
    if (!script.open(QIODevice::ReadOnly))
        return 1;
    testdb::exec(database, QString::fromUtf8(script.readAll()).replace(QStringLiteral(":rows"), QStringLiteral("500")));

    int rc = 0;
    {
        // The inner scope ends the connection before the drop below, since PostgreSQL refuses to
        // drop a database that still has sessions.
        std::unique_ptr<TEnvstavrel> env;
        std::unique_ptr<TCstavrel> db;
        testdb::makeProgramObjects(database, env, db);
        if (!db->Connect(testdb::adminLogin(), testdb::adminPassword(), false)) {
            testdb::dropDatabase(database);
            return 1;
        }
        const QStringList names{"id", "surname", "name", "patronymic", "address", "born", "salary", "code"};
        const QStringList captions{"Код", "Фамилия", "Имя", "Отчество", "Адрес", "Дата рождения", "Оклад", "Школа"};
        TVSQL view(int(names.size()), 0, env->SettingsFile());
        for (int j = 0; j < names.size(); ++j)
            view.SetColumn(j, names.at(j), captions.at(j));
        view.SetSource(QStringLiteral(" select * from frame_rows"));
        view.SetName(QStringLiteral("vsql_frame_rows"));
        view.LoadColumnOrder();

        // Declared after the view and the connection, so it is destroyed first, taking the frame
        // with it while both still exist.
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("Tfrvtbl"));
        auto *frame = new Tfrvtbl(&window, db.get());
        frame->BindTable(nullptr, &view, mode);
        window.setCentralWidget(frame);
        window.resize(1100, 600);
        frame->cmbxFieldFilt->setCurrentIndex(1);
        frame->edtNameFilt->setText(QStringLiteral("Фамилия1"));
        frame->AReload->trigger();
        frame->grid->SelectRows({1, 3});
        window.show();
        if (!grabFile.isEmpty()) {
            // Fires only once app.exec() runs, giving the window 300 ms to be laid out and
            // painted. The captured references stay valid because exec() blocks within this scope.
            QTimer::singleShot(300, [&] {
                rc = frame->grab().save(grabFile) ? 0 : 1;
                std::printf("%s\n", qPrintable(frame->sttCountRec->text()));
                app.quit();
            });
        }
        app.exec();
    }
    testdb::dropDatabase(database);
    return rc;
}
