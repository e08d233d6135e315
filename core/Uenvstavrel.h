#pragma once
// The environment of the two GUI programs: adds to TCEnvironment the documents subfolder,
// the mail folder, the program's own settings file, the sibling program, the four further
// plug-in libraries, the current academic year and the mail sender's objects.

#include "Ucenvironment.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

inline const QString kWorkerCardPluginFile = QStringLiteral("korbel.so");
inline const QString kQueryBuilderPluginFile = QStringLiteral("salvik.so");
inline const QString kStatisticsPluginFile = QStringLiteral("mernot.so");
inline const QString kEventParticipantsPluginFile = QStringLiteral("dravel.so");

// The mail sender keeps its message and SMTP client here between sends; the environment
// owns them without knowing what they are.
class TMailObject {
public:
    virtual ~TMailObject() = default;
};

// How a letter left (TEnvstavrel::SendMail, Umailsender.cpp).
enum class TMailOutcome {
    Sent,           // over SMTP (to the recipients the server accepted)
    SentByFallback, // SMTP failed; the command-line mailer took it
    NotSent,        // refused before sending, or both ways failed
};

// One letter for the mail sender.
struct TMailLetter {
    QString to; // addresses separated by ";" or ","
    QString subject;
    QString replyTo;
    QString attachment; // a file path, or empty
    QString body;
};

// What became of a letter, for the caller to tell.
struct TMailResult {
    TMailOutcome outcome = TMailOutcome::NotSent;
    QString smtpError;     // why SMTP failed; empty when it did not
    QString notSentReason; // why nothing left, for the user; empty when the letter left
    QStringList refused;   // addresses the server refused while the others got the letter
};

// What became of a mailing's letters.
struct TMailingTally {
    int sent = 0;
    int sentByFallback = 0;
    int notSent = 0;
};

struct TAcademicYear {
    int start = 0;
    int end = 0;
    QString text; // "2009-2010"
};

class TEnvstavrel : public TCEnvironment {
public:
    explicit TEnvstavrel(bool scramblePassword);
    ~TEnvstavrel() override;

    // The academic year that `today` falls in; it starts on 1 September.
    static TAcademicYear AcademicYearOf(const QDate &today);

    // Sends one letter to the addresses in `to` (separated by ";" or ","); `attachment` is a
    // file path or empty. Settings and the fallback: Umailsender.h. Tells the user only what did
    // not go: a letter not sent, the addresses the server refused.
    TMailOutcome SendMail(const QString &to, const QString &subject, const QString &replyTo,
                          const QString &attachment, const QString &body);
    // The same without telling anyone: the caller gets the whole outcome.
    TMailResult DeliverMail(const TMailLetter &letter);
    // Sends every letter, then tells the user once how many did not leave at all and which
    // addresses the server refused; nothing when every letter left.
    TMailingTally SendMailing(const QList<TMailLetter> &letters);

    std::unique_ptr<TMailObject> &MailMessage() { return m_mailMessage; }
    std::unique_ptr<TMailObject> &SmtpClient() { return m_smtpClient; }
    const QString &MailFolder() const { return m_mailFolder; }
    const QString &AcademicYear() const { return m_academicYear; }
    // The path of the sibling program vessik.
    const QString &SiblingProgram() const { return m_siblingProgram; }

    const QString &WorkerCardPluginName() const { return m_workerCardPluginName; }
    const QString &QueryBuilderPluginName() const { return m_queryBuilderPluginName; }
    const QString &StatisticsPluginName() const { return m_statisticsPluginName; }
    const QString &EventParticipantsPluginName() const { return m_eventParticipantsPluginName; }

    int AcademicYearStart() const { return m_academicYearStart; }
    int AcademicYearEnd() const { return m_academicYearEnd; }

    TPluginHandle &WorkerCardPlugin() { return m_workerCardPlugin; }
    TPluginHandle &QueryBuilderPlugin() { return m_queryBuilderPlugin; }
    TPluginHandle &StatisticsPlugin() { return m_statisticsPlugin; }
    TPluginHandle &EventParticipantsPlugin() { return m_eventParticipantsPlugin; }

    // Statistics, query builder, worker card, event participants; then the editor and list
    // libraries.
    void UnloadPlugins() override;
    bool MayUnloadPlugins() override;

private:
    std::unique_ptr<TMailObject> m_mailMessage;
    std::unique_ptr<TMailObject> m_smtpClient;
    QString m_mailFolder;
    QString m_academicYear;
    QString m_siblingProgram;
    QString m_workerCardPluginName;
    QString m_queryBuilderPluginName;
    QString m_statisticsPluginName;
    QString m_eventParticipantsPluginName;
    int m_academicYearStart = 0;
    int m_academicYearEnd = 0;
    TPluginHandle m_workerCardPlugin;
    TPluginHandle m_queryBuilderPlugin;
    TPluginHandle m_statisticsPlugin;
    TPluginHandle m_eventParticipantsPlugin;
};
