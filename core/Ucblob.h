#pragma once
// The file store `blobcontents`: files kept in the database as zlib streams. Rows of type
// "upd_dll" hold the plug-in libraries and helper programs that the programs bring into their
// program folder (their version in `rem`); rows of type "doc" hold documents.
//
// Code from the store is never installed unchecked: it is written into a new file of our own
// in the tmp folder, its Ed25519 signature (column `signature`, made by stavrel-sign over the
// file name, the version and the uncompressed bytes) is checked against the trusted public
// key beside the executables, and only then is it renamed into the program folder, the
// signature kept beside it for the check before every load or start (Ucodefiles.h). Only the
// system's programs and plug-ins are installed. The programs themselves never write to the
// store.
//
// A Tblob lives for one request: make it on the database object, use it, delete it.

#include "Ucldb_ado.h"

class Tblob : public TStandardTable {
    Q_GADGET
public:
    enum Column { Content, Fname, Rem, Type, Dtmins };
    Q_ENUM(Column)
    using Tfields = TStandardTable::Tfields;
    using Tdates = TStandardTable::Tdates;
    using Trecord = TStandardTable::Trecord;

    explicit Tblob(TCstavrel *db);
    ~Tblob() override;

    // An empty id gives code 2 and changes nothing; an id without a row gives code 2 and
    // keeps the values read before.
    TRCmd ReadRecord(const QString &id, bool alsoEdited) override;
    // By file name and type; the record id becomes the first row's id (empty when none).
    TRCmd IdentifyRecord(const QString &excludeId) override;
    // Writes the content only when it changed, and always the file name, remark and type.
    TRCmd UpdateRecord(bool execute) override;
    // The remark only: file names and types are taken as they are.
    void NormalizeValues() override;
    // The store has no list view.
    void PrepareView(qint16 mode) override;

    // 0 the column name, 1 its caption, 2 its current value, 3 "blobcontents." + name;
    // otherwise "error". The content is held as the bytea escape text of the stored bytes.
    QString GetFname(int what) const { return ColumnInfo(Fname, what); }
    QString GetRem(int what) const { return ColumnInfo(Rem, what); }
    QString GetType(int what) const { return ColumnInfo(Type, what); }
    void SetFname(const QString &value) { SetEdited(Fname, value); }
    void SetRem(const QString &value) { SetEdited(Rem, value); }
    void SetType(const QString &value) { SetEdited(Type, value); }

    // Writes the file of row `id` into `folder` (the tmp folder when empty) under the base
    // name of its stored name and answers the path; empty after a message on failure.
    QString ExtractFile(const QString &id, const QString &folder);

    // Brings the "upd_dll" file `fileName` into the program folder when the store holds a
    // newer version than the one installed (the version its kept signature covers; for a file
    // without one, the version recorded in the settings file: section = the file name, key
    // "version"), when it holds the same version signed over other bytes (a new build), when
    // the file is missing there, or when it has no signature kept beside it
    // (installed by an earlier build: then only a signed row is taken, silently passed over
    // otherwise). Nothing happens when the store has no such row. A file whose signature does not check out is not installed and its version
    // is not recorded (the user is told). False only when the stored file could not be
    // written: the caller's request ends there.
    bool RefreshFile(const QString &fileName);

    // Fetches row `id` into the tmp folder, checks its signature and renames it into the
    // program folder with the execute bits set, its signature kept beside it. False after a message when any step fails;
    // the file in the program folder is then the one that was there before.
    bool InstallFile(const QString &id);

    // The programs and plug-in libraries of the system: the only files the store installs.
    static bool IsSystemCodeFile(const QString &name);

    static inline const QString kCodeType = QStringLiteral("upd_dll");
    static inline const QString kDocType = QStringLiteral("doc");
    static inline const QString kVersionKey = QStringLiteral("version");
    static inline const QString kNoVersion = QStringLiteral("0.0");
    static inline const QString kSignatureColumn = QStringLiteral("signature");
    static inline const QString kRefreshCaption = QStringLiteral("Ошибка проверки обновлений!");
    static inline const QString kExtractCaption = QStringLiteral("Не удалось получить данные!");
    static inline const QString kReadCaption = QStringLiteral("Не удалось прочитать запись из таблицы файлов");

    static const TTableDescription &Description();

private:
    enum class TInstall { Done, Refused, Failed };
    // Fetches row `id` into a new file of its own in the tmp folder, checks it and renames it
    // into place with its signature kept beside it (`<file>.sig`); `version` is the row's
    // version, the one its signature covers. A row without a signature is refused without a
    // word when `quietWithoutSignature`.
    TInstall Install(const QString &id, QString *version, bool quietWithoutSignature = false);
    // Whether the store holds for row `id` a signature other than `signature` (none, or a read
    // that failed, is no other one).
    bool IsOtherSignature(const QString &id, const QByteArray &signature);
    // The install failed at the signature: tells the user, drops the fetched file.
    void RefuseFile(const QString &path, const QString &name, const QString &reason);
};
