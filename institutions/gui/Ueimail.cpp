#include "Ueimail.h"

#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "Uformrss.h"

bool ComposeInstitutionLetter(TCstavrel *db, TInstitutionLetter &letter)
{
    Tformss dialog(nullptr, db->Environment(), 0);
    dialog.exec();
    if (dialog.Tag() == 0)
        return false;
    letter = {dialog.Subject(), dialog.ReplyTo(), dialog.Attachment(), dialog.MessageText()};
    return true;
}

void SendInstitutionLetter(TCstavrel *db, const QString &to, const TInstitutionLetter &letter)
{
    if (auto *env = dynamic_cast<TEnvstavrel *>(db->Environment()))
        env->SendMail(to, letter.subject, letter.replyTo, letter.attachment, letter.body);
}

void SendInstitutionMailing(TCstavrel *db, const QStringList &to, const TInstitutionLetter &letter)
{
    auto *env = dynamic_cast<TEnvstavrel *>(db->Environment());
    if (!env)
        return;
    QList<TMailLetter> letters;
    for (const QString &addresses : to)
        letters << TMailLetter{addresses, letter.subject, letter.replyTo, letter.attachment, letter.body};
    env->SendMailing(letters);
}
