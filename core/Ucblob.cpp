#include "Ucblob.h"

#include "CodeSignature.h"
#include "DataSet.h"
#include "IniFile.h"
#include "Ucenvironment.h"
#include "Ucodefiles.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "Ufolders.h"
#include "Ukeywords.h"
#include "Umyutilites.h"
#include "Uversions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

const TTableDescription &Tblob::Description()
{
    // The content, the file name and the type go in as they are, never cleaned as texts.
    static const TTableDescription d{
        .table = u"blobcontents"_s,
        .key = u"id"_s,
        .caption = u"Сборник файлов"_s,
        .keyCaption = u"id"_s,
        .columns = {
            {.name = u"content"_s, .caption = u"Содержимое"_s, .required = u"Пустой файл!"_s, .clean = TClean::None},
            {.name = u"fname"_s, .caption = u"Имя файла"_s, .required = u"Пустое имени файла!"_s,
             .clean = TClean::None},
            {.name = u"rem"_s, .caption = u"Примечание"_s},
            {.name = u"type"_s, .caption = u"Тип файла"_s, .required = u"Пустое значение типа файла!"_s,
             .clean = TClean::None},
            UnwrittenColumn(u"dtmins"_s, u"Время вставки"_s),
        },
        .readOrder = {u"content"_s, u"fname"_s, u"rem"_s, u"type"_s},
        .identify = {u"fname"_s, u"type"_s},
        .label = u"fname"_s,
        .extra = u"rem"_s,
        .readCaption = kReadCaption,
        .identifyCaption = kReadCaption,
        .insertCaption = u"Не удалось вставить файл в базу данных!"_s,
        .updateCaption = u"Не удалось изменить запись в таблице файлов"_s,
    };
    return d;
}

Tblob::Tblob(TCstavrel *db) : TStandardTable(db, Description()) {}

Tblob::~Tblob() = default;

TRCmd Tblob::ReadRecord(const QString &idText, bool alsoEdited)
{
    TRCmd r;
    if (idText.isEmpty()) {
        r.code = 2;
        return r;
    }
    const TSqlValue id = TdmbADO::SqlNumber(idText, captions.key);
    if (id.IsRefused()) {
        ShowError(id.Refusal());
        return r;
    }
    record.id = id.Sql();
    QString sql = kwSelect + names.key;
    for (int c : {Content, Fname, Rem, Type})
        sql += kwComma + columnNames[c];
    sql += kwFrom + names.table + kwWhere + names.key + kwEquals + id.Sql();
    if (!db->OpenQuery(query.get(), sql, kReadCaption))
        return r;
    if (query->rowCount() == 0) {
        // The values read before stay: a missing row is no reason to forget them.
        r.code = 2;
        query->close();
        return r;
    }
    record.id = query->fieldText(names.key);
    // The content as the bytea escape text: a value that goes back into a statement as it is.
    record.current[Content] = TdmbADO::ByteaText(query->fieldBytes(columnNames[Content]));
    for (int c : {Fname, Rem, Type})
        record.current[c] = query->fieldText(columnNames[c]);
    if (alsoEdited)
        for (int c : {Content, Fname, Rem, Type})
            record.edited[c] = record.current[c];
    r.code = 0;
    r.value = record.id;
    r.sql = sql;
    currentId = record.id;
    query->close();
    return r;
}

TRCmd Tblob::IdentifyRecord(const QString &excludeId)
{
    TRCmd r;
    NormalizeValues();
    MakeSqlValues();
    QString sql = kwSelect + names.key + kwComma + columnNames[Fname] + kwComma + columnNames[Type] + kwFrom + names.table
        + kwWhere + columnNames[Fname] + kwEquals + record.sqlValues[Fname] + kwAnd + columnNames[Type] + kwEquals
        + record.sqlValues[Type];
    if (!excludeId.isEmpty()) {
        const TSqlValue exclude = TdmbADO::SqlNumber(excludeId, captions.key);
        if (exclude.IsRefused()) {
            ShowError(exclude.Refusal());
            return r;
        }
        sql += kwAnd + names.key + kwNotEquals + exclude.Sql();
    }
    if (!db->OpenQuery(query.get(), sql, kReadCaption))
        return r;
    const int rows = query->rowCount();
    record.id = query->fieldText(names.key); // empty when there is no row
    if (rows == 0) {
        r.code = 2;
    } else if (rows == 1) {
        r.code = 0;
        r.value = record.id;
    } else {
        ShowError(kDuplicateMessage);
        r.sql = sql;
    }
    return r;
}

TRCmd Tblob::UpdateRecord(bool execute)
{
    TRCmd r;
    r.value = record.id;
    NormalizeValues();
    MakeSqlValues();
    if (!CheckValues())
        return r;
    QString set;
    if (record.current[Content] != record.edited[Content])
        set = columnNames[Content] + kwEquals + record.sqlValues[Content];
    for (int c : {Fname, Rem, Type})
        AppendWithSeparator(set, columnNames[c] + kwEquals + record.sqlValues[c], kwComma);
    const TSqlValue id = TdmbADO::SqlNumber(record.id, captions.key);
    if (id.IsRefused()) {
        ShowError(id.Refusal());
        return r;
    }
    const QString sql = kwUpdate + names.table + kwSet + set + kwWhere + names.key + kwEquals + id.Sql();
    if (execute && !db->ExecCommand(sql, Description().updateCaption))
        return r;
    r.code = 0;
    r.sql = sql;
    if (execute)
        ReadRecord(record.id, true);
    return r;
}

void Tblob::NormalizeValues() { TdmbADO::CleanText(record.edited[Rem]); }

void Tblob::PrepareView(qint16) {}

QString Tblob::ExtractFile(const QString &idText, const QString &folder)
{
    const TSqlValue id = TdmbADO::SqlNumber(idText, captions.key);
    if (id.IsRefused() || id.IsEmpty()) {
        ShowError(id.IsRefused() ? id.Refusal() : kExtractCaption);
        return QString();
    }
    const QString sql = kwSelect + columnNames[Content] + kwComma + columnNames[Fname] + kwFrom + names.table + kwWhere
        + names.key + kwEquals + id.Sql();
    if (!db->OpenQuery(query.get(), sql, kExtractCaption))
        return QString();
    const QString path = db->SaveBlobToFile(query.get(), columnNames[Content], query->fieldText(columnNames[Fname]),
                                            folder, true);
    query->close();
    return path;
}

void Tblob::RefuseFile(const QString &path, const QString &name, const QString &reason)
{
    if (!path.isEmpty())
        QFile::remove(path);
    ShowError(QStringLiteral("Файл ") + name + QStringLiteral(" из базы данных не прошёл проверку подписи и не установлен.\n")
              + reason);
}

bool Tblob::IsSystemCodeFile(const QString &name)
{
    static const QStringList names{kListPluginFile,
                                   kEditorPluginFile,
                                   kWorkerCardPluginFile,
                                   kQueryBuilderPluginFile,
                                   kStatisticsPluginFile,
                                   kEventParticipantsPluginFile,
                                   QStringLiteral("stavrel"),
                                   QStringLiteral("pelmira"),
                                   QStringLiteral("quarnet"),
                                   QStringLiteral("vessik"),
                                   QStringLiteral("tarlum"),
                                   TdmbADO::kErrorReportProgram};
    return names.contains(name);
}

bool Tblob::IsOtherSignature(const QString &id, const QByteArray &signature)
{
    const QString sql = kwSelect + kSignatureColumn + kwFrom + names.table + kwWhere + names.key + kwEquals
        + TdmbADO::SqlNumber(id, captions.key).Sql();
    if (!db->OpenQuery(query.get(), sql, kRefreshCaption))
        return false;
    const QByteArray stored = query->rowCount() == 0 ? QByteArray() : query->fieldBytes(kSignatureColumn);
    query->close();
    return !stored.isEmpty() && stored != signature;
}

bool Tblob::InstallFile(const QString &id)
{
    QString version;
    return Install(id, &version) == TInstall::Done;
}

Tblob::TInstall Tblob::Install(const QString &idText, QString *version, bool quietWithoutSignature)
{
    const TSqlValue id = TdmbADO::SqlNumber(idText, captions.key);
    if (id.IsRefused() || id.IsEmpty()) {
        ShowError(id.IsRefused() ? id.Refusal() : kExtractCaption);
        return TInstall::Failed;
    }
    const QString sql = kwSelect + columnNames[Content] + kwComma + columnNames[Fname] + kwComma + columnNames[Rem]
        + kwComma + kSignatureColumn + kwFrom + names.table + kwWhere + names.key + kwEquals + id.Sql();
    if (!db->OpenQuery(query.get(), sql, kExtractCaption))
        return TInstall::Failed;
    const QString name = query->fieldText(columnNames[Fname]);
    *version = query->fieldText(columnNames[Rem]);
    const QByteArray stream = query->fieldBytes(columnNames[Content]);
    const QByteArray signature = query->fieldBytes(kSignatureColumn);
    query->close();
    if (signature.isEmpty() && quietWithoutSignature)
        return TInstall::Refused;

    // Only the system's own programs and plug-ins are ever replaced: never a settings file,
    // and never anything outside the program folder.
    if (!IsSystemCodeFile(name)) {
        ShowError(QStringLiteral("Файл «") + name
                  + QStringLiteral("» из базы данных не является программой или модулем системы и не установлен."));
        return TInstall::Refused;
    }
    QByteArray bytes;
    if (!TdmbADO::Inflate(stream, bytes)) {
        ShowError(QStringLiteral("Не удалось распаковать файл ") + name + QStringLiteral(" из базы данных!"));
        return TInstall::Failed;
    }

    TCEnvironment *env = db->Environment();
    QString error;
    // A link in place of tmp is never followed: it becomes a folder of our own.
    const QString path = MakeRealFolder(env->TmpFolder()) ? WriteNewFile(env->TmpFolder(), bytes, &error) : QString();
    if (path.isEmpty()) {
        ShowError(QStringLiteral("Не удалось записать файл ") + env->TmpFolder() + u'/' + name + u'\n' + error);
        return TInstall::Failed;
    }

    const QByteArray key = codesign::readKeyFile(codesign::trustedKeyPath(), codesign::kPublicKeySize, &error);
    if (key.isEmpty()) {
        RefuseFile(path, name, error);
        return TInstall::Refused;
    }
    if (signature.isEmpty()) {
        RefuseFile(path, name, QStringLiteral("Файл хранится без подписи."));
        return TInstall::Refused;
    }
    // What is checked is what lies in the file that will be renamed into place.
    QByteArray written;
    if (!ReadOwnFile(path, &written, &error)) {
        QFile::remove(path);
        ShowError(QStringLiteral("Не удалось прочитать файл ") + path + u'\n' + error);
        return TInstall::Failed;
    }
    if (!codesign::verifyFile(name, *version, written, signature, key)) {
        RefuseFile(path, name, kSignatureMismatch);
        return TInstall::Refused;
    }

    // Code: executable for its owner and readable by everyone, as the build installs it.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                    | QFileDevice::ExeOther);
    // The signature goes with the file: every load or start checks the file against it,
    // whatever the store holds by then.
    const QString keptSignature = WriteNewFile(env->TmpFolder(), codesign::keptSignatureText(*version, signature), &error);
    if (keptSignature.isEmpty()) {
        QFile::remove(path);
        ShowError(QStringLiteral("Не удалось записать файл ") + env->TmpFolder() + u'/' + name
                  + codesign::kKeptSignatureSuffix + u'\n' + error);
        return TInstall::Failed;
    }
    // rename() replaces the old file (or a link in its place) in one step: a program that has
    // the old library loaded keeps its copy, and nobody ever sees half a file. Until the
    // signature follows, the new file fails its check, and its version is not recorded, so
    // the next refresh installs it again.
    const QString target = env->ProgramFolder() + u'/' + name;
    for (const auto &[from, to] : {std::pair{path, target}, std::pair{keptSignature, codesign::keptSignaturePath(target)}}) {
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            QFile::remove(path);
            QFile::remove(keptSignature);
            ShowError(QStringLiteral("Не удалось записать файл ") + to + u'\n' + reason);
            return TInstall::Failed;
        }
    }
    return TInstall::Done;
}

bool Tblob::RefreshFile(const QString &fileName)
{
    const QString sql = kwSelect + KeyInfo(0) + kwComma + GetRem(0) + kwFrom + TableInfo(0) + kwWhere + GetFname(0)
        + kwEquals + TdmbADO::SqlText(fileName).Sql() + kwAnd + GetType(0) + kwEquals + TdmbADO::SqlText(kCodeType).Sql();
    if (!db->OpenQuery(query.get(), sql, kRefreshCaption))
        return true;
    if (query->rowCount() == 0) {
        query->close();
        return true;
    }
    const QString id = query->fieldText(KeyInfo(0));
    const QString stored = query->fieldText(GetRem(0));
    query->close();

    TCEnvironment *env = db->Environment();
    IniFile settings = env->Settings();
    const QString target = env->ProgramFolder() + u'/' + TdmbADO::BaseFileName(fileName);
    const bool present = QFileInfo::exists(target);
    // The version a file was installed with lies in its kept signature, which it still passes;
    // the settings file's record may say otherwise (the worker card writes the program's version
    // there at every show), and then the record would hide every later copy of the file.
    QString recorded = settings.readString(fileName, kVersionKey, kNoVersion);
    QString keptVersion;
    QByteArray keptSignature;
    const bool kept = present && ReadInstalledSignature(target, &keptVersion, &keptSignature);
    if (kept)
        recorded = keptVersion;
    const bool newer = CompareVersions(stored, recorded);
    // A build published again under the same version (every build carries the system's
    // version) is other signed bytes: it takes the place of the installed one. An older
    // version is never put back.
    const bool rebuilt = kept && !newer && !CompareVersions(recorded, stored) && IsOtherSignature(id, keptSignature);
    // A file that still passes its kept signature has one; only a file that no longer does is
    // looked at again.
    if (!newer && !rebuilt && present && (kept || HasKeptSignature(target)))
        return true;

    // A file installed before signatures were kept with code is installed again when the
    // store holds a signed copy; without one it stays as it is, and its check refuses it.
    QString installed;
    switch (Install(id, &installed, !newer && !rebuilt && present)) {
    case TInstall::Done: break;
    case TInstall::Refused: return true; // the copy there stays in use
    case TInstall::Failed: return false;
    }
    // The version that was signed with the file is the one recorded.
    settings.writeString(fileName, kVersionKey, installed);
    return true;
}
