/*
 * Builds the environment's paths, plug-in file names and academic year once, in the constructor,
 * from the folders and date the base class supplies. Teardown runs the other way: mail objects go
 * first, then the plug-ins. MayUnloadPlugins only asks; UnloadPlugins does not consult it.
 */
#include "Uenvstavrel.h"

#include "Uacademicyear.h"

#include <QDir>

TEnvstavrel::TEnvstavrel(bool scramblePassword)
    : TCEnvironment(scramblePassword)
{
    m_siblingProgram = ProgramFolder() + QStringLiteral("/vessik");

    // One level only, and never at the root when the desktop gives no documents folder.
    // A folder that cannot be made is not reported: the path stays as built.
    const bool haveDocuments = !DocumentsFolder().isEmpty();
    // The emptiness test must come before this call, because afterwards the path always holds at
    // least the subfolder name.
    SetDocumentsFolder(DocumentsFolder() + QStringLiteral("/Сорвель_документы"));
    if (haveDocuments)
        QDir().mkdir(DocumentsFolder());

    SetSettingsFile(ProgramFolder() + QStringLiteral("/stavrel.wf"));

    m_mailFolder = ProgramFolder() + QStringLiteral("/mail");
    QDir().mkdir(m_mailFolder);

    m_workerCardPluginName = kWorkerCardPluginFile;
    m_queryBuilderPluginName = kQueryBuilderPluginFile;
    m_statisticsPluginName = kStatisticsPluginFile;
    m_eventParticipantsPluginName = kEventParticipantsPluginFile;

    const TAcademicYear year = AcademicYearOf(Today());
    m_academicYear = year.text;
    m_academicYearStart = year.start;
    m_academicYearEnd = year.end;
}

TEnvstavrel::~TEnvstavrel()
{
    // Explicit resets drop the message before the client; default member destruction would take
    // the client first.
    m_mailMessage.reset();
    m_smtpClient.reset();
    TEnvstavrel::UnloadPlugins();
}

TAcademicYear TEnvstavrel::AcademicYearOf(const QDate &today)
{
    TAcademicYear year;
    // The leading :: is needed: the member AcademicYearStart() hides the free function. A start of
    // 2009 gives end 2010 and "2009-2010".
    year.start = ::AcademicYearStart(today);
    year.end = year.start + 1;
    year.text = QString::number(year.start) + u'-' + QString::number(year.end);
    return year;
}

void TEnvstavrel::UnloadPlugins()
{
    m_statisticsPlugin.Unload();
    m_queryBuilderPlugin.Unload();
    m_workerCardPlugin.Unload();
    m_eventParticipantsPlugin.Unload();
    TCEnvironment::UnloadPlugins();
}

bool TEnvstavrel::MayUnloadPlugins()
{
    // The first refusal ends the chain, so later plug-ins are not asked.
    return m_statisticsPlugin.MayUnload() && m_queryBuilderPlugin.MayUnload() && m_workerCardPlugin.MayUnload()
        && m_eventParticipantsPlugin.MayUnload() && TCEnvironment::MayUnloadPlugins();
}
