#include "Quarnet.h"

#include "IniFile.h"
#include "Ucenvironment.h"

#include <QDir>
#include <odbcinst.h>

namespace quarnet {

namespace {

// The installer keeps its configuration mode per process: every registration sets the mode
// of its scope and leaves the installer in its default mode again.
class ConfigMode {
public:
    explicit ConfigMode(UWORD mode) : m_mode(mode) { SQLSetConfigMode(mode); }
    ~ConfigMode() { SQLSetConfigMode(ODBC_BOTH_DSN); }
    ConfigMode(const ConfigMode &) = delete;
    ConfigMode &operator=(const ConfigMode &) = delete;
    // A call such as SQLConfigDataSource sets a mode of its own.
    void restore() const { SQLSetConfigMode(m_mode); }

private:
    UWORD m_mode;
};

// The installer's messages for the last call that failed, oldest first.
QStringList installerErrors()
{
    QStringList out;
    for (WORD i = 1; i <= 8; ++i) {
        DWORD code = 0;
        char text[SQL_MAX_MESSAGE_LENGTH + 1] = {};
        WORD length = 0;
        const RETCODE rc = SQLInstallerError(i, &code, text, sizeof text, &length);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        out << QStringLiteral("%1 (код %2)").arg(QString::fromLocal8Bit(text).trimmed()).arg(code);
    }
    if (out.isEmpty())
        out << QStringLiteral("установщик ODBC не сообщил причину");
    return out;
}

// "key=value" pairs, each closed by NUL, the list closed by a second NUL.
QByteArray attributeList(const QString &name, const Attributes &attributes)
{
    QByteArray list = "DSN=" + name.toUtf8() + '\0';
    for (const auto &[key, value] : attributes)
        list += key.toUtf8() + '=' + value.toUtf8() + '\0';
    list += '\0';
    return list;
}

bool driverInstalled(const QByteArray &driver)
{
    char library[1024] = {};
    return SQLGetPrivateProfileString(driver.constData(), "Driver", "", library, sizeof library,
                                      "ODBCINST.INI") > 0
        && library[0] != '\0';
}

} // namespace

Attributes dataSourceAttributes()
{
    return {{QStringLiteral("ByteaAsLongVarBinary"), QStringLiteral("1")},
            {QStringLiteral("CommLog"), QStringLiteral("0")},
            {QStringLiteral("Debug"), QStringLiteral("0")}};
}

Outcome registerDataSource(Scope scope, const QString &name, const QString &driver,
                           const Attributes &attributes)
{
    const ConfigMode mode(scope == Scope::System ? ODBC_SYSTEM_DSN : ODBC_USER_DSN);
    const QByteArray dsn = name.toUtf8();
    const QByteArray driverName = driver.toUtf8();
    Outcome out;

    // The installer would write an entry for any driver name; one it does not know could
    // never connect.
    if (!driverInstalled(driverName)) {
        const QByteArray text = "Driver '" + driverName + "' is not installed";
        SQLPostInstallerError(ODBC_ERROR_INVALID_NAME, text.constData());
        out.errors = installerErrors();
        return out;
    }

    // A new entry every time: whatever an earlier run or someone else left under this name
    // goes first, so the entry is never doubled and holds no stale keys.
    if (!SQLRemoveDSNFromIni(dsn.constData())) {
        out.errors = installerErrors();
        return out;
    }

    // The driver's setup library writes the entry when the driver ships one; the PostgreSQL
    // driver of the distribution does not, and then the installer's own profile calls do
    // what the setup library would.
    const QByteArray list = attributeList(name, attributes);
    const bool configured = SQLConfigDataSource(nullptr,
                                                scope == Scope::System ? ODBC_ADD_SYS_DSN : ODBC_ADD_DSN,
                                                driverName.constData(), list.constData());
    mode.restore();
    if (!configured && !SQLWriteDSNToIni(dsn.constData(), driverName.constData())) {
        out.errors = installerErrors();
        return out;
    }
    for (const auto &[key, value] : attributes) {
        if (!SQLWritePrivateProfileString(dsn.constData(), key.toUtf8().constData(),
                                          value.toUtf8().constData(), "ODBC.INI")) {
            out.errors = installerErrors();
            return out;
        }
    }
    out.ok = true;
    return out;
}

int run(QTextStream &err)
{
    TCEnvironment env(true);
    env.SetSettingsFile(env.ProgramFolder() + u'/' + kSettingsFileName);
    // The temporary folder is made here, one level, as by the other programs.
    QDir().mkdir(env.TmpFolder());

    // The version is recorded before the registration, so a refused registration keeps it.
    IniFile settings = env.Settings();
    const bool versionWritten = settings.writeString(kVersionSection, kVersionKey, kVersion);
    if (!versionWritten)
        err << QStringLiteral("Не удалось записать версию в файл %1").arg(env.SettingsFile()) << Qt::endl;

    QString driver = settings.readString(kOdbcSection, kDriverKey, kDefaultDriver).trimmed();
    if (driver.isEmpty())
        driver = kDefaultDriver;
    const Attributes attributes = dataSourceAttributes();

    const Outcome system = registerDataSource(Scope::System, kDataSourceName, driver, attributes);
    if (system.ok)
        return versionWritten ? 0 : 1;

    // The system's ODBC files are closed to this user: the data source serves this user only.
    const Outcome user = registerDataSource(Scope::User, kDataSourceName, driver, attributes);
    if (!user.ok) {
        err << QStringLiteral("Источник данных ODBC %1 не зарегистрирован: %2")
                   .arg(kDataSourceName, user.errors.join(QStringLiteral("; ")))
            << Qt::endl;
        return 1;
    }
    err << QStringLiteral("Системный источник данных ODBC %1 не зарегистрирован (%2); "
                          "источник данных зарегистрирован для текущего пользователя.")
               .arg(kDataSourceName, system.errors.join(QStringLiteral("; ")))
        << Qt::endl;
    return versionWritten ? 0 : 1;
}

} // namespace quarnet
