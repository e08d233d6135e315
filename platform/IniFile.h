#pragma once
// The settings file: plain "key=value" lines under "[section]" headers, UTF-8, no escaping.
// Blanks around a key or a value are no part of it; a section written twice is one section,
// and of a key written twice the later one holds. A file written in windows-1251 (the
// programs' earlier settings files) is read as such and written back as UTF-8. A file that is
// neither (a stray byte in a UTF-8 file or inside a Latin word, a binary file) is read as
// UTF-8 with U+FFFD for what is no character, and is not written in this run: a write would
// lose its bytes. A file that exists but cannot be read is taken for an empty one and is not
// written in this run either.
// Sections and keys are found without regard to letter case; a write goes to disk at once,
// through a new file that takes the old one's place only when every byte of it is on the
// disk: a failed write (a full disk) leaves the old file as it was.
// A write stores this run's changes over the file as it stands on disk at that moment, while
// no other program of the user writes it: programs sharing a settings file keep each other's
// changes, and a value once read is never written back over a newer one. A program that holds
// the file's folder past kFolderWaitMs (stopped or hung) leaves the file as it was: the user is
// told once, and the change is kept in memory, even after every object on the file has gone.
// It goes with a later write that finds the folder free: for a minute after a wait in vain a
// write tries the folder only once (the program would otherwise stop at every write), then
// one waits the whole bound again; what is still kept when the process ends is written then,
// with the whole wait (IniFile_p.h). A file reached
// through symbolic links is written where they lead (every link stays a link), and keeps its
// owner, group and mode; a file whose owner the writer cannot give a new file is written in
// place, the old bytes put back should that fail.
// The user is told once a run for each file why it was not read or not written
// (dialogs::error, which holds it while a database transaction is open).
// Every object on the same path shares one in-memory copy, so a key written through one
// object is read through another at once; a change made by another process is picked up
// when the file's time or size moves.

#include <QString>
#include <QStringList>
#include <memory>

class IniFile {
public:
    explicit IniFile(const QString &path);
    ~IniFile();

    const QString &path() const { return m_path; }

    QString readString(const QString &section, const QString &key, const QString &def = {}) const;
    int readInteger(const QString &section, const QString &key, int def) const;
    bool readBool(const QString &section, const QString &key, bool def) const;

    // False when the file could not be written or is kept from being written in this run
    // (the value is then kept in memory only).
    // A section or key name holding a line break, or starting with "[", ";" or "#", is
    // refused (false, nothing changes): it could not be read back as written.
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, int value);
    bool writeBool(const QString &section, const QString &key, bool value);

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;
    bool deleteKey(const QString &section, const QString &key);
    bool eraseSection(const QString &section);

    struct Document;

    // Writes made through any object on the file while a Batch lives reach the disk once,
    // when the last Batch ends (each write would otherwise rewrite the whole file). Reads see
    // them at once; a write in a batch answers true, since the file is written later.
    class Batch {
    public:
        explicit Batch(const IniFile &file);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        std::shared_ptr<Document> m_doc;
    };

    // What the user is told: the file's path, then the system's reason (%2) or the line of
    // the first byte that is no character (%2).
    static inline const QString kNotWritten = QStringLiteral(
        "Не удалось записать файл настроек «%1»: %2.\n"
        "Прежний файл сохранён без изменений; изменённые настройки могут не сохраниться.");
    static inline const QString kNotRead = QStringLiteral(
        "Не удалось прочитать файл настроек «%1»: %2.\n"
        "Программа работает с настройками по умолчанию и до конца работы не будет записывать этот файл, "
        "чтобы не затереть его.");
    static inline const QString kNotText = QStringLiteral(
        "Файл настроек «%1» не является текстом в кодировке UTF-8 или windows-1251 (первый непонятный байт — "
        "в строке %2), непонятные байты показаны как «�».\n"
        "Чтобы не потерять содержимое файла, программа до конца работы не будет записывать его.");
    // How long a write waits while another program holds the settings' folder, and the reason
    // told when it held it all that time (%1: seconds).
    static constexpr int kFolderWaitMs = 3000;
    static inline const QString kFolderBusy = QStringLiteral(
        "папка файла занята другой программой дольше %1 с (возможно, она зависла)");
    // The reason when the new file holds fewer bytes than were written to it.
    static inline const QString kShortFile = QStringLiteral("в новом файле %1 байт из %2");

private:
    QString m_path;
    std::shared_ptr<Document> m_doc;
};
