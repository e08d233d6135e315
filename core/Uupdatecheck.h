#pragma once
// The update check of the programs' main windows at every connection: the helper programs of
// the program folder are refreshed through the file store's signed install, and a newer build
// of the program itself starts the updater. Also the documents of the "Помощь" menu.

#include "Udmb_ado.h"
#include "Umailsender.h"

#include <QStringList>

#include <functional>

class DataSet;
class TCstavrel;
class TEnvstavrel;

struct TUpdateCheck {
    TCstavrel *db = nullptr;
    TEnvstavrel *env = nullptr;
    DataSet *query = nullptr;
    QStringList files{};   // helper programs of the program folder (their settings sections too)
    QString program{};     // the program's own row in the file store
    QString version{};     // the running build's version
    QString caption{};     // the main window's caption, for the updater
    // Starts a program with its arguments and extra environment, not waiting for it.
    std::function<void(const QString &program, const QStringList &arguments, const QStringList &environment)> start{};
};

inline const QString kUpdaterProgram = QStringLiteral("tarlum");
inline const char kUpdaterPasswordVariable[] = "STAVREL_PASSWORD";

// Refreshes every file (a refused one keeps the old copy), then starts the updater when the
// stored build of the program is newer. Nothing without a connection.
void CheckProgramUpdates(const TUpdateCheck &check);

// A document of the file store (type "doc") written to the tmp folder; its path, or empty
// when it is missing (`missing`, when given, then tells the store has no such document).
QString ExtractStoredDocument(TCstavrel *db, TEnvstavrel *env, const QString &rem, const QString &fname,
                              bool *missing = nullptr);

// Sections of the settings file that set the program up for its site rather than record what
// a run left behind: the database server, the mail account, and the home region with the
// privileged logins (TRegionSettings::kSection of directories/). Letter case does not count.
inline const QStringList kConfigurationSections = {TDatabaseSettings::kSection, kMailSection,
                                                   QStringLiteral("region")};

// "Очистить ini-файл": every section of the settings file but the configuration sections
// removed (window state, list layouts, filters, the helpers' versions), and the helper
// programs deleted, so that the next check fetches them all again; the next start still
// reaches its server and sends its mail.
// Asks nothing: the command's own name says what it does.
void ClearSettingsAndHelpers(TEnvstavrel *env, const QStringList &files);

// Starts a helper program of the program folder with its arguments and extra environment
// ("NAME=value" entries), its standard input empty, not waiting for it (never through a
// shell): read once and checked, it is started from the copy of the bytes that passed
// (StartCheckedProgram).
void StartDetachedProgram(const QString &program, const QStringList &arguments, const QStringList &environment);
