#pragma once
// The institutions list window's frame: the institutions read-only in a list frame, and
// commands to write to the selected institutions, to each institution of the list, and to
// open the sites of the selected or of all of them. The mail and site columns are columns 6
// and 9 of the list definition, which the frame shares with its table under a settings
// section of its own ("fvedinst_" + table name).

#include "Ueimail.h"

#include <QString>
#include <QWidget>

#include <functional>

class DataSet;
class QFrame;
class QToolButton;
class TCstavrel;
class Tdbtable;
class Tfrvtbl;
class TVSQL;

class Tfrvedinst : public QWidget {
    Q_OBJECT
public:
    // owner: the list host's window; table: the institutions table, not owned.
    Tfrvedinst(QWidget *owner, Tdbtable *table);
    ~Tfrvedinst() override;

    // "Написать письмо": one letter to the selected institutions (the current one when none
    // is selected).
    void ToolButton14Click();
    // "Открыть URL": the sites of the selected institutions.
    void ToolButton15Click();
    // "Написать всем": one letter to each institution of the list that has an address.
    void ToolButton17Click();
    // "Открыть все URL": the site of every institution of the list.
    void ToolButton2Click();

    // Where letters and sites go; tests capture them.
    std::function<bool(TInstitutionLetter &)> composeLetter;
    std::function<void(const QString &to, const TInstitutionLetter &)> sendLetter;
    // One letter to each of the address lists, with one summary at the end.
    std::function<void(const QStringList &to, const TInstitutionLetter &)> sendMailing;
    std::function<void(const QString &sites)> openSites;

    QFrame *ToolBar1 = nullptr;
    QToolButton *ToolButton14 = nullptr;
    QToolButton *ToolButton15 = nullptr;
    QToolButton *ToolButton17 = nullptr;
    QToolButton *ToolButton2 = nullptr;
    QWidget *Panel4 = nullptr;
    Tfrvtbl *frtei = nullptr;

    static inline const QString kNoAddress = QStringLiteral("У выбранных учреждений нет адресов электронной почты.");

private:
    // The grid's selected rows, in row order.
    QList<int> SelectedRows() const;
    // Makes the row current and reads its column.
    QString ValueAt(int row, const QString &column) const;
    // Every row of the list in turn, made the current row; the list stays on the last.
    void ForEachRow(const std::function<void(const DataSet &)> &step);
    QString MailColumn() const;
    QString SiteColumn() const;

    TCstavrel *db;
    TVSQL *view = nullptr;
};
