#pragma once
// What one run of a program knows about its surroundings: the program folder and the folders
// and files in it, the settings file, the login of the current connection and the plug-in
// libraries. The data-source set-up program uses TCEnvironment alone; the two GUI programs
// use TEnvstavrel (Uenvstavrel.h).
//
// The program folder is $STAVREL_HOME when set, otherwise the XDG data folder + "/stavrel"
// (~/.local/share/stavrel); never the current folder. Paths have no trailing "/".
//
// The members keep their order: the plug-in libraries are built against this declaration.

#include "IniFile.h"

#include <QRect>
#include <QString>
#include <QVariant>
#include <array>
#include <functional>

class QLibrary;

// Plug-in libraries in the program folder.
inline const QString kListPluginFile = QStringLiteral("tirvan.so");
inline const QString kEditorPluginFile = QStringLiteral("holmed.so");

// A library's optional entry that deletes the windows it made, called before it is unloaded. Its
// own unloading does the same; a library the sanitizers' build keeps in memory is not unloaded.
inline constexpr char kFreeFormsEntry[] = "_FreeForms";

// An owned plug-in library: empty until a loader sets it.
class TPluginHandle {
public:
    TPluginHandle() = default;
    ~TPluginHandle() { Unload(); }
    TPluginHandle(const TPluginHandle &) = delete;
    TPluginHandle &operator=(const TPluginHandle &) = delete;

    QLibrary *get() const { return m_library; }
    QLibrary *operator->() const { return m_library; }
    explicit operator bool() const { return m_library != nullptr; }

    // Takes `library` over; one held before is unloaded first.
    void Set(QLibrary *library);
    // Unloads and deletes the library and empties the handle; nothing when empty. It asks
    // nobody: whoever takes the library away on purpose asks MayUnload first.
    void Unload();
    // Asked before the library held now is taken away on purpose (a disconnection, a new
    // connection, the end of the program); forgotten when the library goes. What the library
    // made may have to be finished while its code is there, such as a card window whose edits
    // are saved first; false keeps the library, and the window with its edits.
    void SetUnloadGuard(std::function<bool()> guard) { m_unloadGuard = std::move(guard); }
    bool MayUnload() { return !m_library || !m_unloadGuard || m_unloadGuard(); }
    // Changes whenever a library is loaded into the handle or unloaded from it: what a
    // library made (its windows) lives no longer than the generation it was made in.
    quint64 Generation() const { return m_generation; }

private:
    QLibrary *m_library = nullptr;
    quint64 m_generation = 0;
    std::function<bool()> m_unloadGuard;
};

class TCEnvironment {
public:
    explicit TCEnvironment(bool scramblePassword);
    virtual ~TCEnvironment();
    TCEnvironment(const TCEnvironment &) = delete;
    TCEnvironment &operator=(const TCEnvironment &) = delete;

    // $STAVREL_HOME, otherwise the XDG data folder + "/stavrel"; absolute, without a trailing
    // "/". Empty when neither STAVREL_HOME nor HOME (nor an absolute XDG_DATA_HOME) is set:
    // constructing an environment then throws with kNoProgramFolder.
    static QString LocateProgramFolder();
    // Run once by each program at start, before anything else: a relative STAVREL_HOME
    // becomes absolute for this run and the programs it starts. False with `error` set when
    // there is no program folder; the program says so and stops.
    static bool SettleProgramFolder(QString *error);
    static inline const QString kNoProgramFolder = QStringLiteral(
        "Не задана папка программы: не установлены переменные окружения STAVREL_HOME и HOME.");

    // Added to the font size of the list grids and result windows.
    int GetFontDelta() const { return m_fontDelta; }
    void SetFontDelta(int delta) { m_fontDelta = delta; }

    // Whether the database password is sent in its scrambled form.
    bool ScramblesPassword() const { return m_scramblePassword; }

    // Kept between calls by the string-grid export.
    std::array<QVariant, 9> &AutomationValues() { return m_automationValues; }

    const QString &SettingsFile() const { return m_settingsFile; }
    void SetSettingsFile(const QString &path) { m_settingsFile = path; }
    IniFile Settings() const { return IniFile(m_settingsFile); }
    // "repl.ini" of the program folder; nothing opens it.
    const QString &SecondSettingsFile() const { return m_secondSettingsFile; }
    const QString &TmpFolder() const { return m_tmpFolder; }
    const QString &ProgramFolder() const { return m_programFolder; }
    const QString &BinFolder() const { return m_binFolder; }
    // The user's documents folder (empty when the desktop has none).
    const QString &DocumentsFolder() const { return m_documentsFolder; }

    // The login and password of the current connection. They live here only: never in the
    // settings file.
    const QString &CurrentLogin() const { return m_currentLogin; }
    void SetCurrentLogin(const QString &login) { m_currentLogin = login; }
    const QString &CurrentPassword() const { return m_currentPassword; }
    void SetCurrentPassword(const QString &password) { m_currentPassword = password; }

    const QString &ListPluginName() const { return m_listPluginName; }
    const QString &EditorPluginName() const { return m_editorPluginName; }
    TPluginHandle &ListPlugin() { return m_listPlugin; }
    TPluginHandle &EditorPlugin() { return m_editorPlugin; }

    // The editor library, then the list library. Runs at disconnection and at destruction;
    // a library may be loaded again afterwards.
    virtual void UnloadPlugins();
    // Whether every library may go now (each handle's MayUnload, in the order UnloadPlugins
    // takes them); stops at the first that may not.
    virtual bool MayUnloadPlugins();

    // Window placement in the settings file: section = the form's object name, followed by
    // "_" and the suffix when the suffix is not empty; keys "width" and "height" (client
    // size), "left" and "top". Missing keys keep the current values. The widget side is
    // SaveFormPlacement and LoadFormPlacement (gui/Uformplacement.h).
    void SavePlacement(const QString &formName, const QString &suffix, const QRect &geometry) const;
    QRect LoadPlacement(const QString &formName, const QString &suffix, const QRect &current) const;
    static QString PlacementSection(const QString &formName, const QString &suffix);

protected:
    void SetDocumentsFolder(const QString &path) { m_documentsFolder = path; }

private:
    int m_fontDelta = 0;
    bool m_scramblePassword;
    std::array<QVariant, 9> m_automationValues;
    QString m_settingsFile;
    QString m_secondSettingsFile;
    QString m_tmpFolder;
    QString m_programFolder;
    QString m_binFolder;
    QString m_documentsFolder;
    QString m_currentLogin;
    QString m_currentPassword;
    QString m_listPluginName;
    QString m_editorPluginName;
    TPluginHandle m_listPlugin;
    TPluginHandle m_editorPlugin;
};
