#include "Ucenvironment.h"

#include <QDir>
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
    m_library->unload();
    delete m_library;
    m_library = nullptr;
    ++m_generation;
}

QString TCEnvironment::LocateProgramFolder()
{
    QString folder = qEnvironmentVariable("STAVREL_HOME");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/stavrel");
    return QDir::cleanPath(QDir(folder).absolutePath());
}

TCEnvironment::TCEnvironment(bool scramblePassword)
    : m_scramblePassword(scramblePassword)
{
    // The program folder first: every other path is built from it. The settings files live
    // there, so it has to exist.
    const QString folder = LocateProgramFolder();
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

QString TCEnvironment::PlacementSection(const QString &formName, const QString &suffix)
{
    return suffix.isEmpty() ? formName : formName + u'_' + suffix;
}
