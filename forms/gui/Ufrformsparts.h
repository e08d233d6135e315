#pragma once
// What the forms and templates frames share: their messages, the captioned rows of an edit
// frame, the file box with its own dialog, the toolbar buttons of an action and the guard that
// keeps a failing command from taking the window with it.

#include <QString>
#include <QStringList>
#include <QList>
#include <QVBoxLayout>

#include <functional>

class DataSet;
class QAction;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;
class Tdbtable;

namespace formsgui {

inline const QString kExists = QStringLiteral("Такие данные уже присутствуют.");
inline const QString kCheckFailed = QStringLiteral("Ошибка проверки данных.");
inline const QString kInserted = QStringLiteral("Данные вставлены.");
inline const QString kUpdated = QStringLiteral("Данные изменены.");
inline const QString kAskSave = QStringLiteral("Вы желаете сохранить изменения?");
// What a command that failed without a message of its own shows.
inline const QString kActionFailed = QStringLiteral("Ошибка выполнения действия!");
// The filter of the file boxes: workbooks first.
inline const QString kWorkbookFilter =
    QStringLiteral("Excel файлы (*.xls)|*.xls*|OO файлы (*.ods)|*.ods|Все файлы (*.*)|*.*");

// Runs a command; an exception it raises is shown (its text, else kActionFailed) and the
// window goes on.
void Guarded(const std::function<void()> &step);

// Whether a record like the edited one of `table` is stored: true after kExists, or after
// kCheckFailed when the check could not be made.
bool ReportDuplicate(Tdbtable &table);

// One pattern of a Windows filter as Qt's file dialog honours it. The dialog drops a filter
// whose patterns hold anything but ASCII letters, digits and a few signs, splits patterns at
// blanks and reads brackets as sets; every such character becomes the one-character wildcard,
// so "9001_Отчёт ОУ.xlsx" still offers that file (and any other name of its shape).
QString DialogPattern(const QString &pattern);
// "description|patterns|..." as the file dialog takes it: "description (patterns)", the
// patterns made honoured.
QStringList NameFilters(const QString &filter);

// Asks for an existing file under `filter` ("description|patterns|..."); false when cancelled.
bool AskOpenFile(QWidget *parent, const QString &filter, QString &file);
// Asks for a file to write under `filter`; false when cancelled.
bool AskSaveFile(QWidget *parent, const QString &filter, QString &file);

// A caption label above its control, both added to `rows` of `panel`.
QLabel *AddCaption(QWidget *panel, QVBoxLayout *rows, const char *labelName, const QString &caption);
template <class Control>
Control *Captioned(QWidget *panel, QVBoxLayout *rows, const char *labelName, const QString &caption,
                   const char *name)
{
    AddCaption(panel, rows, labelName, caption);
    auto *control = new Control(panel);
    control->setObjectName(QString::fromLatin1(name));
    rows->addWidget(control);
    return control;
}

// A command of a frame named by its hint (its buttons show an icon); run through Guarded
// when triggered.
QAction *GuardedAction(QWidget *frame, const char *name, const QString &hint, const std::function<void()> &run);
// A flat button of `action` with its icon.
QToolButton *SpeedButton(QWidget *parent, const char *name, QAction *action);
// A file dialog under a filter ("description|patterns|..."): true and the name when chosen.
using TChooseFile = std::function<bool(const QString &filter, QString &file)>;
// Gives the file box its dialog button: `*choose` asks under kWorkbookFilter (read when the
// button is pressed, so that it may be replaced), `picked` takes the name chosen.
void AddFileButton(QLineEdit *box, const TChooseFile *choose, const std::function<void(const QString &)> &picked);

// The caption and the row of a file box: the box (read only: only its dialog picks a file,
// so that no text is ever looked for in some current folder) with its dialog button, then a
// flat button for each of `buttons` (name, action).
QLineEdit *AddFileRow(QWidget *panel, QVBoxLayout *rows, const QString &caption, const TChooseFile *choose,
                      const std::function<void(const QString &)> &picked,
                      const QList<std::pair<const char *, QAction *>> &buttons);

// The current row's value of `keyField`; empty without a list or a row.
QString CurrentListId(DataSet *list, const QString &keyField);

} // namespace formsgui
