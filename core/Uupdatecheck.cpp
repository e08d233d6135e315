#include "Uupdatecheck.h"

#include "DataSet.h"
#include "IniFile.h"
#include "Ucblob.h"
#include "Ucodefiles.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "Ukeywords.h"
#include "Uversions.h"

#include <QProcess>

using namespace Qt::StringLiterals;

namespace {

void StartUpdaterWhenNewer(const TUpdateCheck &check)
{
    Tblob blob(check.db);
    const QString sql = kwSelect + blob.KeyInfo(0) + kwComma + blob.GetRem(0) + kwFrom + blob.TableInfo(0) + kwWhere
        + blob.GetFname(0) + kwEquals + TdmbADO::SqlText(check.program).Sql() + kwAnd + blob.GetType(0) + kwEquals
        + TdmbADO::SqlText(Tblob::kCodeType).Sql();
    DataSet *query = check.query;
    if (!check.db->OpenQuery(query, sql, Tblob::kRefreshCaption) || query->rowCount() == 0)
        return;
    const QString stored = query->fieldText(blob.GetRem(0));
    query->close();
    if (!CompareVersions(stored, check.version))
        return;
    // The updater is only ever a file the store installed, checked again before it starts.
    const QString updater = check.env->ProgramFolder() + u'/' + kUpdaterProgram;
    if (!MayStartProgram(updater))
        return;
    // The password goes in the environment: a command line is visible to every user.
    check.start(updater, {check.env->CurrentLogin(), check.program, u"Tfmain"_s, check.caption},
                {QString::fromLatin1(kUpdaterPasswordVariable) + u'=' + check.env->CurrentPassword()});
}

} // namespace

void CheckProgramUpdates(const TUpdateCheck &check)
{
    if (!check.db->IsConnected())
        return;
    Tblob blob(check.db);
    // Every file comes through the store's signed install; a refused one keeps the old copy.
    for (const QString &name : check.files)
        blob.RefreshFile(name);
    StartUpdaterWhenNewer(check);
}

QString ExtractStoredDocument(TCstavrel *db, TEnvstavrel *env, const QString &rem, const QString &fname,
                              bool *missing)
{
    Tblob blob(db);
    blob.SetRem(rem);
    blob.SetType(Tblob::kDocType);
    blob.SetFname(fname);
    const TRCmd found = blob.IdentifyRecord(QString());
    if (missing)
        *missing = found.code == 2;
    if (found.code != 0)
        return QString();
    return blob.ExtractFile(found.value, env->TmpFolder());
}

void ClearSettingsAndHelpers(TEnvstavrel *env, const QStringList &files)
{
    IniFile settings = env->Settings();
    {
        const IniFile::Batch once(settings);
        for (const QString &section : settings.sections())
            if (!kConfigurationSections.contains(section, Qt::CaseInsensitive))
                settings.eraseSection(section);
    }
    for (const QString &name : files)
        RemoveCodeFile(env->ProgramFolder() + u'/' + name);
}

void StartDetachedProgram(const QString &program, const QStringList &arguments, const QStringList &environment)
{
    QProcess process;
    process.setArguments(arguments);
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    for (const QString &entry : environment)
        pe.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    process.setProcessEnvironment(pe);
    process.setStandardInputFile(QProcess::nullDevice());
    // What starts is the copy of the bytes that passed their check, never the file again.
    StartCheckedProgram(process, program);
}
