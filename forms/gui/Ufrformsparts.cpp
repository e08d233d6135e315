/*
 * Gives the edit frames their shared steps: a command's exception becomes an error message, and a
 * "description|patterns" filter becomes Qt name filters. A file row works as a chain: its dialog
 * button calls the frame's chooser, hands the chosen name to the frame's callback and then reports
 * an edit, all inside Guarded. AskOpenFile and AskSaveFile both go through AskFile and differ only
 * in the dialog mode.
 */
#include "Ufrformsparts.h"

#include "DataSet.h"
#include "Ucldb_ado.h"
#include "Umyutilites.h"

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace formsgui {

void Guarded(const std::function<void()> &step)
{
    // An exception must not leave a slot into Qt's event loop, so both handlers end it here.
    try {
        step();
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(kActionFailed);
    }
}

bool ReportDuplicate(Tdbtable &table)
{
    const TRCmd r = table.IdentifyRecord(QString());
    // Code 2 means no matching record and is the one result that returns false. Code 0 is a match;
    // any other code counts as a failed check and returns true as well, so a caller that stops on
    // true stores nothing unchecked.
    if (r.code == 2)
        return false;
    ShowInfo(r.code == 0 ? kExists : kCheckFailed);
    return true;
}

QString DialogPattern(const QString &pattern)
{
    static const QLatin1String kKept("_.,*?+#-@{}!<>$%&=^~:");
    QString out;
    for (const char32_t c : pattern.toUcs4()) {
        const bool kept = c < 0x80 && (QChar::isLetterOrNumber(c) || kKept.contains(QLatin1Char(char(c))));
        out += kept ? QChar(char16_t(c)) : QChar(u'?');
    }
    return out;
}

QStringList NameFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList out;
    // Parts are taken in pairs and a last one without a partner is dropped: "A|*.a;*.b|C" gives
    // the single filter "A (*.a *.b)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // An empty pattern would offer nothing: it stands for the description's own.
        const QString patterns = parts[i + 1].isEmpty() ? parts[i] : parts[i + 1];
        QStringList honoured;
        for (const QString &pattern : patterns.split(u';', Qt::SkipEmptyParts))
            honoured << DialogPattern(pattern.trimmed());
        out << parts[i] + QStringLiteral(" (") + honoured.join(u' ') + u')';
    }
    return out;
}

namespace {

bool AskFile(QWidget *parent, const QString &filter, QFileDialog::AcceptMode mode, QString &file)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilters(NameFilters(filter));
    // `file` is written only after an accepted choice; a cancelled dialog leaves the caller's
    // value as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    file = dialog.selectedFiles().constFirst();
    return true;
}

} // namespace

bool AskOpenFile(QWidget *parent, const QString &filter, QString &file)
{
    return AskFile(parent, filter, QFileDialog::AcceptOpen, file);
}

bool AskSaveFile(QWidget *parent, const QString &filter, QString &file)
{
    return AskFile(parent, filter, QFileDialog::AcceptSave, file);
}

QLabel *AddCaption(QWidget *panel, QVBoxLayout *rows, const char *labelName, const QString &caption)
{
    auto *label = new QLabel(caption, panel);
    label->setObjectName(QString::fromLatin1(labelName));
    rows->addWidget(label);
    return label;
}

QAction *GuardedAction(QWidget *frame, const char *name, const QString &hint, const std::function<void()> &run)
{
    auto *a = new QAction(hint, frame);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(hint);
    a->setStatusTip(hint);
    QObject::connect(a, &QAction::triggered, frame, [run] { Guarded(run); });
    return a;
}

QToolButton *SpeedButton(QWidget *parent, const char *name, QAction *action)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setDefaultAction(action);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return b;
}

void AddFileButton(QLineEdit *box, const TChooseFile *choose, const std::function<void(const QString &)> &picked)
{
    QAction *open = box->addAction(box->style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    // The name comes from the box, so the box must be named before this call: "edtfname" gives
    // "edtfname_dialog".
    open->setObjectName(box->objectName() + QStringLiteral("_dialog"));
    // The chooser is held by pointer and must outlive the box; `picked` is copied.
    QObject::connect(open, &QAction::triggered, box, [box, choose, picked] {
        Guarded([&] {
            QString file;
            if (!*choose || !(*choose)(kWorkbookFilter, file) || file.isEmpty())
                return;
            // If this throws, Guarded shows the message and the edit signal below is not sent.
            picked(file);
            // A pick is the user's edit of the box: a host that watches for changes sees it.
            emit box->textEdited(box->text());
        });
    });
}

QLineEdit *AddFileRow(QWidget *panel, QVBoxLayout *rows, const QString &caption, const TChooseFile *choose,
                      const std::function<void(const QString &)> &picked,
                      const QList<std::pair<const char *, QAction *>> &buttons)
{
    AddCaption(panel, rows, "Label3", caption);
    auto *row = new QHBoxLayout;
    auto *box = new QLineEdit(panel);
    box->setObjectName(QStringLiteral("edtfname"));
    box->setReadOnly(true);
    AddFileButton(box, choose, picked);
    row->addWidget(box, 1);
    for (const auto &[name, action] : buttons)
        row->addWidget(SpeedButton(panel, name, action));
    rows->addLayout(row);
    return box;
}

QString CurrentListId(DataSet *list, const QString &keyField)
{
    if (!list || list->rowCount() == 0)
        return QString();
    return list->fieldText(keyField);
}

} // namespace formsgui
