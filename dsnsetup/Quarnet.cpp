#include "Quarnet.h"

#include "IniFile.h"
#include "Ucenvironment.h"
#include "Ufolders.h"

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

// Whether the ini file of the current scope has an entry `dsn` (letter case aside).
bool dataSourceExists(const QByteArray &dsn)
{
    QByteArray names(65536, '\0');
    const int n = SQLGetPrivateProfileString(nullptr, nullptr, "", names.data(), int(names.size()), "ODBC.INI");
    if (n <= 0)
        return false;
    for (const QByteArray &name : names.left(n).split('\0'))
        if (!name.isEmpty() && QString::fromUtf8(name).compare(QString::fromUtf8(dsn), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool writeKey(const QByteArray &dsn, const QString &key, const QString &value)
{
    return SQLWritePrivateProfileString(dsn.constData(), key.toUtf8().constData(), value.toUtf8().constData(),
                                        "ODBC.INI");
}

// The installer's own rule for the ini file of each scope (ODBCSYSINI and ODBCINI, or the
// system's and the home folder's files). The library exports it; only its private header,
// which is not installed, declares it.
extern "C" int _odbcinst_SystemINI(char *fileName, int verify);
extern "C" int _odbcinst_UserINI(char *fileName, int verify);

QString scopeFile(Scope scope)
{
    char name[4096] = {};
    const int found = scope == Scope::System ? _odbcinst_SystemINI(name, 0) : _odbcinst_UserINI(name, 0);
    return found ? QString::fromLocal8Bit(name) : QString();
}

bool driverInstalled(const QByteArray &driver)
{
    char library[1024] = {};
    return SQLGetPrivateProfileString(driver.constData(), "Driver", "", library, sizeof library,
                                      "ODBCINST.INI") > 0
        && library[0] != '\0';
}

QString driverSetting(const QByteArray &driver, const char *key)
{
    char value[64] = {};
    SQLGetPrivateProfileString(driver.constData(), key, "", value, sizeof value, "ODBCINST.INI");
    return QString::fromLatin1(value).trimmed();
}

} // namespace

const QStringList &driverLogKeys()
{
    static const QStringList keys = {QStringLiteral("CommLog"), QStringLiteral("Debug")};
    return keys;
}

bool driverLogsOff(const QString &driver)
{
    for (const QString &key : driverLogKeys()) {
        const QString value = driverSetting(driver.toUtf8(), key.toLatin1().constData());
        if (!value.isEmpty() && value != u'0')
            return false;
    }
    return true;
}

QStringList turnDriverLogsOff(const QString &driver)
{
    const QByteArray name = driver.toUtf8();
    for (const QString &key : driverLogKeys()) {
        const QString value = driverSetting(name, key.toLatin1().constData());
        if ((!value.isEmpty() && value != u'0')
            && !SQLWritePrivateProfileString(name.constData(), key.toLatin1().constData(), "0", "ODBCINST.INI"))
            return installerErrors();
    }
    return {};
}

Attributes dataSourceAttributes()
{
    return {{QStringLiteral("ByteaAsLongVarBinary"), QStringLiteral("1")},
            {QStringLiteral("CommLog"), QStringLiteral("0")},
            {QStringLiteral("Debug"), QStringLiteral("0")},
            {QStringLiteral("SSLmode"), QStringLiteral("verify-full")}};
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

    // An entry that is there already is updated in place: keys an administrator added to it
    // (a server name, a log setting of his own) stay.
    if (dataSourceExists(dsn)) {
        if (!writeKey(dsn, QStringLiteral("Driver"), driver)) {
            out.errors = installerErrors();
            return out;
        }
    } else {
        // The driver's setup library writes the entry when the driver ships one; the
        // PostgreSQL driver of the distribution does not, and then the installer's own
        // profile calls do what the setup library would.
        const QByteArray list = attributeList(name, attributes);
        const bool configured = SQLConfigDataSource(nullptr,
                                                    scope == Scope::System ? ODBC_ADD_SYS_DSN : ODBC_ADD_DSN,
                                                    driverName.constData(), list.constData());
        mode.restore();
        if (!configured && !SQLWriteDSNToIni(dsn.constData(), driverName.constData())) {
            out.errors = installerErrors();
            return out;
        }
    }
    for (const auto &[key, value] : attributes) {
        if (!writeKey(dsn, key, value)) {
            out.errors = installerErrors();
            return out;
        }
    }
    out.ok = true;
    out.file = scopeFile(scope);
    return out;
}

QString registered(Scope scope, const QString &file)
{
    return QStringLiteral("Источник данных ODBC %1 зарегистрирован %2 в файле %3")
        .arg(kDataSourceName,
             scope == Scope::System ? QStringLiteral("для всех пользователей") : QStringLiteral("для текущего пользователя"),
             file);
}

QString usage()
{
    return QStringLiteral("Использование: quarnet\n"
                          "Регистрирует источник данных ODBC %1 и записывает версию программы в %2 папки программы.\n"
                          "Аргументов у программы нет.")
        .arg(kDataSourceName, kSettingsFileName);
}

namespace {

// The driver's logs off in its own section, or the user told that they stay on and why.
void tellDriverLogs(const QString &driver, QTextStream &err)
{
    const QStringList errors = turnDriverLogsOff(driver);
    if (errors.isEmpty())
        return;
    err << driverLogsOn(driver, errors.join(QStringLiteral("; "))) << Qt::endl;
}

} // namespace

QString driverLogsOn(const QString &driver, const QString &reason)
{
    return QStringLiteral("Журналы драйвера ODBC «%1» не отключены (%2): драйвер будет оставлять их во "
                          "временной папке. Запустите quarnet от имени администратора (sudo).")
        .arg(driver, reason);
}

int run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    // Anything on the command line is a mistake: say how the program is used and change nothing.
    if (!arguments.isEmpty()) {
        err << usage() << Qt::endl;
        return 2;
    }
    QString problem;
    if (!TCEnvironment::SettleProgramFolder(&problem)) {
        err << problem << Qt::endl;
        return 1;
    }

    TCEnvironment env(true);
    env.SetSettingsFile(env.ProgramFolder() + u'/' + kSettingsFileName);
    // The temporary folder is made here, one level, as by the other programs: the login's own.
    MakeRealFolder(env.TmpFolder());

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
    if (system.ok) {
        out << registered(Scope::System, system.file) << Qt::endl;
        tellDriverLogs(driver, err);
        return versionWritten ? 0 : 1;
    }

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
    out << registered(Scope::User, user.file) << Qt::endl;
    tellDriverLogs(driver, err);
    return versionWritten ? 0 : 1;
}

} // namespace quarnet
