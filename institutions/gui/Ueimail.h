#pragma once
// Letters to institutions: the mail dialog ("Рассылка от программы") and the environment's
// mail sender, as the institution frames use them. The frames reach both through function
// members of their own, so that tests capture what would be sent.

#include <QString>
#include <QStringList>

#include <functional>

class TCstavrel;
class Tfrvtbl;

// Whether a recipient text names anybody: separators and blanks alone address nobody. The
// commands check it before the user writes a letter that could not go anywhere.
bool AddressesSomebody(const QString &to);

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

// ---- the site and mail commands of a main window's institutions list --------------------------

// One column of a list frame's rows as texts: the selected rows, or every row in order.
QStringList FrameColumnTexts(Tfrvtbl *frame, const QString &column, bool selectedOnly);

// Where a list's letters and sites go (the windows' function members, replaced by tests).
struct TListMail {
    std::function<bool(TInstitutionLetter &)> compose;
    std::function<void(const QString &to, const TInstitutionLetter &)> send;
    std::function<void(const QStringList &to, const TInstitutionLetter &)> sendMailing;
    std::function<void(const QString &sites)> openSites;
};
// The function members behind a main window's site and mail commands; tests replace them.
struct TMailHooks {
    std::function<bool(TInstitutionLetter &)> composeLetter;
    std::function<void(const QString &to, const TInstitutionLetter &)> sendLetter;
    std::function<void(const QStringList &to, const TInstitutionLetter &)> sendMailing;
    std::function<void(const QString &sites)> openSites;

protected:
    // The mail dialog, the environment's mail sender and the browser. The database object is
    // asked for at each use: a window makes it after its hooks.
    void UseInstitutionMail(const std::function<TCstavrel *()> &db);
    TListMail Mail() const { return {composeLetter, sendLetter, sendMailing, openSites}; }
};
// "Открыть сайт ОУ" / "Открыть сайты всех ОУ": the sites of the selected rows or of every row.
void OpenListSites(Tfrvtbl *frame, const QString &column, bool selectedOnly, const TListMail &mail);
// "Написать письмо": one letter to the selected rows' addresses (else the current row's),
// each followed by ";" and one more ";" at the end; separators alone address nobody.
void SendListLetter(Tfrvtbl *frame, const QString &column, const TListMail &mail);
// "Написать всем": one letter per row whose text holds "@", then "Рассылка окончена" whatever
// became of them (a letter that did not go has been told of).
void SendListMailing(Tfrvtbl *frame, const QString &column, const TListMail &mail);
inline const QString kMailingDone = QStringLiteral("Рассылка окончена");
