#pragma once
// Letters to institutions: the mail dialog ("Рассылка от программы") and the environment's
// mail sender, as the institution frames use them. The frames reach both through function
// members of their own, so that tests capture what would be sent.

#include <QString>
#include <QStringList>

class TCstavrel;

// A letter as the mail dialog leaves it.
struct TInstitutionLetter {
    QString subject;
    QString replyTo;
    QString attachment;
    QString body;
};

// The dialog in its full mode, shown modally: true and the letter when the user chose to send.
bool ComposeInstitutionLetter(TCstavrel *db, TInstitutionLetter &letter);
// One letter to the addresses of `to` through the environment's mail sender.
void SendInstitutionLetter(TCstavrel *db, const QString &to, const TInstitutionLetter &letter);
// The same letter to each address list in turn; the user is told once, at the end, how many
// letters left and how.
void SendInstitutionMailing(TCstavrel *db, const QStringList &to, const TInstitutionLetter &letter);
