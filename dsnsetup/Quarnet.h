#pragma once
// Registration of the ODBC data source through which the GUI programs reach the database,
// and the version record of the set-up program in its settings file.

#include "StavrelVersion.h"

#include <QString>
#include <QTextStream>
#include <QStringList>
#include <utility>
#include <vector>

namespace quarnet {

inline const QString kDataSourceName = QStringLiteral("dbspg");
inline const QString kDefaultDriver = QStringLiteral("PostgreSQL Unicode");
inline const QString kSettingsFileName = QStringLiteral("quarnet.wf");
// The section is the name of the program's file, as the file store keeps it: the GUI
// programs' update check records the version of the file it fetches under the same section.
inline const QString kVersionSection = QStringLiteral("quarnet");
inline const QString kVersionKey = QStringLiteral("version");
inline const QString kVersion = QStringLiteral(STAVREL_VERSION);
// Which driver the data source uses: a setting, since driver names differ between machines.
inline const QString kOdbcSection = QStringLiteral("odbc");
inline const QString kDriverKey = QStringLiteral("driver");

using Attributes = std::vector<std::pair<QString, QString>>;

// What the driver needs on this platform besides the name: binary columns as bytes, no
// driver logs, and a server that proves who it is (sslmode verify-full) for whatever reaches
// the data source without a connection string of the programs' (which say it themselves):
// the driver's own default would send a password in clear. Server, port, database and login
// come with each connection string.
Attributes dataSourceAttributes();

enum class Scope { System, User };

struct Outcome {
    bool ok = false;
    // The installer's messages when the registration was refused.
    QStringList errors;
    // The ODBC file the entry went into, when it was registered.
    QString file;
};

// Registers `name` for `driver` in the given scope. An entry of that name is updated in
// place: its driver and the attributes are set, other keys in it stay.
// A driver the installer does not know is refused.
Outcome registerDataSource(Scope scope, const QString &name, const QString &driver,
                           const Attributes &attributes);

// The driver's own logs (CommLog, Debug in its section of the system's driver list). That
// section decides them whenever none of a program's connections is open, at every disconnection
// and at exit among others, whatever the data source and the connection string say; the
// distribution's driver list turns the communication log on, a file of every statement in the
// temporary folder, readable by everyone.
const QStringList &driverLogKeys();
bool driverLogsOff(const QString &driver);
// Sets the keys that are on to 0, leaving the rest of the section; the installer's messages
// when it could not (the driver list is closed to this user).
QStringList turnDriverLogsOff(const QString &driver);
// What is said when the driver's logs stay on.
QString driverLogsOn(const QString &driver, const QString &reason);

// The text shown for any command-line argument.
QString usage();

// What is said when the data source has been registered: for whom, and in which file.
QString registered(Scope scope, const QString &file);

// The whole run: records the version, registers the data source for all users or, when the
// system's ODBC files are closed to this user, for this user, and says where on `out`.
// Problems go to `err`. The program takes no arguments: with any, only the usage is written
// and the status is 2. Returns the exit status.
int run(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace quarnet
