#pragma once
// The settings file: plain "key=value" lines under "[section]" headers, UTF-8, no escaping.
// Blanks around a key or a value are no part of it; a section written twice is one section,
// and of a key written twice the later one holds. A file written in windows-1251 (the
// programs' earlier settings files) is read as such and written back as UTF-8; a UTF-8 file
// with a stray byte stays UTF-8, the byte read as U+FFFD.
// Sections and keys are found without regard to letter case; a write goes to disk at once.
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

    // False when the file could not be written (the value is then kept in memory only).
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

private:
    QString m_path;
    std::shared_ptr<Document> m_doc;
};
