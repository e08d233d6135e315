#include "Ucenvironment.h"

#include <QDir>
#include <QFile>
#include <stdexcept>
#include <utility>
#include <QLibrary>
#include <QStandardPaths>

void TPluginHandle::Set(QLibrary *library)
{
    if (library == m_library)
        return;
    Unload();
    m_library = library;
    ++m_generation;
}

void TPluginHandle::Unload()
{
    if (!m_library)
        return;
    // Its code is about to go, and its windows with it.
    m_unloadGuard = nullptr;
    if (const auto freeForms = reinterpret_cast<void (*)()>(m_library->resolve(kFreeFormsEntry)))
        freeForms();
    m_library->unload();
    delete m_library;
    m_library = nullptr;
    ++m_generation;
}

QString TCEnvironment::LocateProgramFolder()
{
    QString folder = qEnvironmentVariable("STAVREL_HOME");
    if (folder.isEmpty()) {
        // Without a home the data folder would be one under "/": no folder at all, then.
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        if (!QDir::isAbsolutePath(data) && qEnvironmentVariable("HOME").isEmpty())
            return QString();
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/stavrel");
    }
    return QDir::cleanPath(QDir(folder).absolutePath());
}

bool TCEnvironment::SettleProgramFolder(QString *error)
{
    const QString folder = LocateProgramFolder();
    if (folder.isEmpty()) {
        *error = kNoProgramFolder;
        return false;
    }
    // Fixed for the whole run and for the programs it starts, whatever the current folder
    // becomes later.
    if (!qEnvironmentVariable("STAVREL_HOME").isEmpty())
        qputenv("STAVREL_HOME", QFile::encodeName(folder));
    return true;
}

TCEnvironment::TCEnvironment(bool scramblePassword)
    : m_scramblePassword(scramblePassword)
{
    // The program folder first: every other path is built from it. The settings files live
    // there, so it has to exist.
    const QString folder = LocateProgramFolder();
    if (folder.isEmpty())
        throw std::runtime_error(kNoProgramFolder.toStdString());
    QDir().mkpath(folder);

    m_settingsFile = folder + QStringLiteral("/inifile.wf");
    m_secondSettingsFile = folder + QStringLiteral("/repl.ini");
    m_tmpFolder = folder + QStringLiteral("/tmp");
    m_programFolder = folder;
    m_binFolder = folder + QStringLiteral("/bin");
    m_documentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!m_documentsFolder.isEmpty())
        m_documentsFolder = QDir::cleanPath(m_documentsFolder);
    m_currentLogin = QStringLiteral("login");
    // No built-in password: the login dialog gives one at every connection.
    m_listPluginName = kListPluginFile;
    m_editorPluginName = kEditorPluginFile;
}

TCEnvironment::~TCEnvironment()
{
    // Not virtual here: the derived part has already unloaded its own libraries.
    TCEnvironment::UnloadPlugins();
}

void TCEnvironment::UnloadPlugins()
{
    m_editorPlugin.Unload();
    m_listPlugin.Unload();
}

bool TCEnvironment::MayUnloadPlugins() { return m_editorPlugin.MayUnload() && m_listPlugin.MayUnload(); }

QString TCEnvironment::PlacementSection(const QString &formName, const QString &suffix)
{
    return suffix.isEmpty() ? formName : formName + u'_' + suffix;
}

namespace {
const QString kWidth = QStringLiteral("width");
const QString kHeight = QStringLiteral("height");
const QString kLeft = QStringLiteral("left");
const QString kTop = QStringLiteral("top");
} // namespace

void TCEnvironment::SavePlacement(const QString &formName, const QString &suffix,
                                  const QRect &geometry) const
{
    if (SettingsFile().isEmpty())
        return;
    IniFile ini = Settings();
    const IniFile::Batch batch(ini);
    const QString section = PlacementSection(formName, suffix);
    ini.writeInteger(section, kWidth, geometry.width());
    ini.writeInteger(section, kHeight, geometry.height());
    ini.writeInteger(section, kLeft, geometry.x());
    ini.writeInteger(section, kTop, geometry.y());
}

QRect TCEnvironment::LoadPlacement(const QString &formName, const QString &suffix,
                                   const QRect &current) const
{
    if (SettingsFile().isEmpty())
        return current;
    const IniFile ini = Settings();
    const QString section = PlacementSection(formName, suffix);
    const int width = ini.readInteger(section, kWidth, current.width());
    const int height = ini.readInteger(section, kHeight, current.height());
    const int left = ini.readInteger(section, kLeft, current.x());
    const int top = ini.readInteger(section, kTop, current.y());
    return QRect(left, top, width, height);
}
