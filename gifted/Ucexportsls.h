#pragma once
// The exchange file "export.sls": for one academic year, the prize-winners of the listed
// institutions with their events, diplomas and mentors, and the workers of those
// institutions, grouped by district. The reader is an outside program, so names, nesting,
// attribute order and value texts are fixed.
//
// The document is built whole, written under a temporary name in the chosen folder, read
// back and only then renamed over "export.sls": a failure anywhere keeps the previous file.
//
// The statements of one district are read ahead level by level (the pupils of its
// institutions, their events and the institutions' workers, the participations' groups and
// mentors, the mentor links, the workers' places, their specialities), every level in as few
// requests as its size allows; the walk then writes the district in its own order from those
// answers. A statement whose answer did not come (its request failed) runs on its own when the
// walk reaches it, so that what fails is told, and ends the export, exactly where it would
// have if every statement had been sent alone.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include <pugixml.hpp>

class TCstavrel;
class DataSet;
class Tod_tmanage;

class TExportSls {
public:
    static inline const QString kFileName = QStringLiteral("export.sls");

    explicit TExportSls(TCstavrel *db);
    ~TExportSls();
    TExportSls(const TExportSls &) = delete;
    TExportSls &operator=(const TExportSls &) = delete;

    // Status texts: panel 1 the pupil or worker being written, panel 2 the institution. An
    // empty text clears the panel. The caller may let its window repaint here.
    std::function<void(int panel, const QString &text)> onProgress;

    // Exports the rows of `institutions` (columns idColumn, nameColumn, regionColumn) for
    // `year` ("2012-2013") into `folder`. True when the file has been renamed into place; the
    // success box is shown only then. The current row of `institutions` moves.
    bool ExportSls(DataSet *institutions, const QString &idColumn, const QString &nameColumn,
                   const QString &regionColumn, const QString &year, const QString &folder);

    // The last export's full path of the file.
    const QString &Path() const { return m_path; }

    // The statements, exactly as sent.
    static QString PupilsSql(const QString &institution, const QString &from, const QString &to);
    static QString EventsSql(const QString &pupil, const QString &institution, const QString &from,
                             const QString &to);
    static QString WorkersSql(const QString &institution, const QString &year);
    static QString WorkerSql(const QString &workplace);
    static QString SpecialitiesSql(const QString &worker);
    static QString GroupSql(const QString &participation);
    static QString MentorTestSql(const QString &participation);

    static inline const QString kSavedText = QStringLiteral("Данные успешно сохранены в файле");
    static inline const QString kMentorError = QStringLiteral("Ошибка определения наставника!");
    static inline const QString kWriteError = QStringLiteral("Не удалось записать файл выгрузки!");

private:
    class TReadAhead;

    bool Walk(pugi::xml_node root, DataSet *institutions, const QString &idColumn,
              const QString &nameColumn, const QString &regionColumn, const QString &year);
    bool WriteInstitution(pugi::xml_node region, const QString &id, const QString &name);
    // Fills one worker element; an element without attributes when the worker cannot be read.
    // False when the connection was lost while the worker was read: the export ends there.
    bool WriteWorkerNode(pugi::xml_node node, const QString &workplace);
    bool Save(const pugi::xml_document &document);
    // Reads ahead what the walk of these institutions (ids) will ask.
    void ReadAhead(const QStringList &institutions);
    // The rows of a statement: its answer read ahead (kept in `held`), or else read now on
    // `own` with the failure told; null when it failed.
    DataSet *Read(std::unique_ptr<DataSet> &held, DataSet *own, const QString &sql, const char *caption);
    void Progress(int panel, const QString &text);

    TCstavrel *m_db;
    std::unique_ptr<DataSet> m_qumain;
    std::unique_ptr<DataSet> m_qu2;
    std::unique_ptr<DataSet> m_qu3;
    std::unique_ptr<Tod_tmanage> m_mentors;
    std::unique_ptr<TReadAhead> m_ahead;
    QString m_from;
    QString m_to;
    QString m_year;
    QString m_path;
    QStringList m_mentorList;
};
