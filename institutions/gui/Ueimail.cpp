/*
 * Collects address or site texts from a column of a list frame and passes them on to be mailed or
 * opened. The list commands reach the dialog, the sender and the browser only through the
 * functions in TListMail, which TMailHooks supplies from its own members. Both institution senders
 * do nothing when the environment is not a TEnvstavrel. Reading a column can move the dataset's
 * current row, and it is not put back afterwards.
 */
#include "Ueimail.h"

#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "Uformrss.h"
#include "DataSet.h"
#include "Ufrvtbl.h"
#include "Umyutilites.h"
#include "Uversions.h"

// Works on a copy, so the caller's text keeps its separators: "; ;" becomes blank and gives false,
// while "a;" gives true.
bool AddressesSomebody(const QString &to) { return !QString(to).remove(u';').trimmed().isEmpty(); }

bool ComposeInstitutionLetter(TCstavrel *db, TInstitutionLetter &letter)
{
    Tformss dialog(nullptr, db->Environment(), 0);
    dialog.exec();
    if (dialog.Tag() == 0)
        return false;
    // Reached only with a nonzero tag, so a cancelled dialog leaves the caller's letter as it was.
    letter = {dialog.Subject(), dialog.ReplyTo(), dialog.Attachment(), dialog.MessageText()};
    return true;
}

void SendInstitutionLetter(TCstavrel *db, const QString &to, const TInstitutionLetter &letter)
{
    if (auto *env = dynamic_cast<TEnvstavrel *>(db->Environment()))
        env->SendMail(to, letter.subject, letter.replyTo, letter.attachment, letter.body);
}

void TMailHooks::UseInstitutionMail(const std::function<TCstavrel *()> &db)
{
    // Each function holds its own copy of the callback; whatever the callback refers to must live
    // as long as these members.
    composeLetter = [db](TInstitutionLetter &letter) { return ComposeInstitutionLetter(db(), letter); };
    sendLetter = [db](const QString &to, const TInstitutionLetter &letter) { SendInstitutionLetter(db(), to, letter); };
    sendMailing = [db](const QStringList &to, const TInstitutionLetter &letter) {
        SendInstitutionMailing(db(), to, letter);
    };
    openSites = [](const QString &sites) { OpenUrls(sites); };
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

QStringList FrameColumnTexts(Tfrvtbl *frame, const QString &column, bool selectedOnly)
{
    QStringList values;
    if (!frame)
        return values;
    DataSet *data = frame->qtbl;
    if (selectedOnly) {
        for (int row : frame->grid->SelectedRows()) {
            data->setCurrentRow(row);
            values << data->fieldText(column);
        }
        return values;
    }
    data->first();
    const int rows = data->rowCount();
    for (int i = 0; i < rows; ++i) {
        values << data->fieldText(column);
        data->next();
    }
    return values;
}

void OpenListSites(Tfrvtbl *frame, const QString &column, bool selectedOnly, const TListMail &mail)
{
    for (const QString &sites : FrameColumnTexts(frame, column, selectedOnly))
        mail.openSites(sites);
}

void SendListLetter(Tfrvtbl *frame, const QString &column, const TListMail &mail)
{
    if (!frame)
        return;
    QString to;
    const QStringList selected = FrameColumnTexts(frame, column, true);
    // With no row selected, the call above moved nothing, so this still reads the user's current
    // row.
    if (selected.isEmpty())
        to = frame->qtbl->fieldText(column);
    for (const QString &address : selected)
        to += address + u';';
    if (!AddressesSomebody(to))
        return;
    // Added after the check: selected rows "a" and "b" give "a;b;;", a lone current row "a" gives
    // "a;".
    to += u';';
    TInstitutionLetter letter;
    if (mail.compose(letter))
        mail.send(to, letter);
}

void SendListMailing(Tfrvtbl *frame, const QString &column, const TListMail &mail)
{
    if (!frame)
        return;
    TInstitutionLetter letter;
    // Composing comes before the rows are read, so cancelling leaves the list's current row alone
    // and shows no closing message.
    if (!mail.compose(letter))
        return;
    // One letter per institution, to all of its addresses.
    QStringList recipients;
    for (const QString &address : FrameColumnTexts(frame, column, false))
        if (!address.isEmpty() && address.contains(u'@'))
            recipients << address;
    if (!recipients.isEmpty())
        mail.sendMailing(recipients, letter);
    ShowInfo(kMailingDone);
}
