#pragma once
// The card window on the local cluster with the list window (tirvan.so) in its program folder,
// so that its pickers open as in the program; a picker is answered by a script, never waited on.

#include "DataSet.h"
#include "IniFile.h"
#include "ModalList.h"
#include "ProgramDatabase.h"
#include "TestText.h"
#include "Ucedttch.h"
#include "Ufrvtbl.h"
#include "Uvteacher.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>
#include <functional>
#include <memory>

namespace cardpages {

inline const QString kLibraries = QStringLiteral(STAVREL_PLUGIN_DIR);

// As the user types: the edit's user-edit signal, which is what reaches the card.
inline void Typed(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    emit edit->textEdited(text);
}

inline QString A(pugi::xml_node node, const char *attribute)
{
    return QString::fromUtf8(node.attribute(attribute).as_string());
}

// Keys typed one by one, as the user types them (the masks see each; any letters).
inline void TypeKeys(QWidget *edit, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &release);
    }
}

// The tree as text: one line per entry, two blanks of indent per level.
inline QString TreeText(const QTreeWidget *tree)
{
    QStringList lines;
    const std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *entry, int level) {
        lines << QString(level * 2, u' ') + entry->text(0);
        for (int i = 0; i < entry->childCount(); ++i)
            walk(entry->child(i), level + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return lines.join(u'\n');
}

// The entry at that path of child positions.
inline QTreeWidgetItem *EntryAt(const QTreeWidget *tree, std::initializer_list<int> path)
{
    QTreeWidgetItem *entry = nullptr;
    for (int i : path) {
        entry = entry ? entry->child(i) : tree->topLevelItem(i);
        if (!entry)
            return nullptr;
    }
    return entry;
}

// Chooses an entry as the user does (the tree's current entry changes).
inline void Choose(Tfvteach &window, std::initializer_list<int> path)
{
    QTreeWidgetItem *entry = EntryAt(window.tvxmlws, path);
    ASSERT_TRUE(entry);
    window.tvxmlws->setCurrentItem(entry);
}

// Runs `open`, which shows a list window modally, and picks the rows with these ids: the first
// one in the single-pick modes, all of them added to the pick list in the others. False when no
// list window came up.
inline bool PickInList(const std::function<void()> &open, const QStringList &ids)
{
    const bool reached = testdb::ActOnModalList(open, [&](QWidget &, Tfrvtbl &frame) {
        const int column = frame.qtbl->fieldIndex(QStringLiteral("id"));
        if (frame.Mode() == 0 || frame.Mode() == 3) {
            frame.qtbl->locate(QStringLiteral("id"), ids.value(0));
        } else {
            QList<int> rows;
            for (int row = 0; row < frame.qtbl->rowCount(); ++row)
                if (ids.contains(frame.qtbl->text(row, column)))
                    rows << row;
            frame.grid->SelectRows(rows);
            frame.AAddSelListExecute();
        }
        frame.ASelect->trigger();
    });
    // The list window goes once closed; its frame reads the table's list definition then.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return reached;
}

// Opens the list window and closes it without a choice.
inline bool CancelList(const std::function<void()> &open)
{
    const bool reached = testdb::ActOnModalList(open, [](QWidget &window, Tfrvtbl &) { window.close(); });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return reached;
}

class CardPagesTest : public testdb::ProgramDatabaseTest {
protected:
    std::unique_ptr<DataSet> list;

    // The program's connection as `login` (the owner when empty), the list window in its
    // program folder and a list of the workers given.
    void Open(const QString &workers, const QString &login = QString(), const QString &password = QString())
    {
        if (!login.isEmpty()) {
            db.reset();
            ASSERT_TRUE(connectAs(login, password));
        }
        IniFile(env->SettingsFile()).eraseSection(Tfvteach::kPositions);
        const QString tirvan = env->ProgramFolder() + QStringLiteral("/tirvan.so");
        if (!QFile::exists(tirvan)) {
            ASSERT_TRUE(QFile::copy(kLibraries + QStringLiteral("/tirvan.so"), tirvan));
        }
        list.reset(db->NewQuery());
        ASSERT_TRUE(db->OpenQuery(list.get(), QStringLiteral("select id from vteachers where id in (") + workers
                                                  + QStringLiteral(") order by id"),
                                  QStringLiteral("list")));
    }
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        list.reset();
        ProgramDatabaseTest::TearDown();
    }

    std::unique_ptr<Tfvteach> Window()
    {
        auto window = std::make_unique<Tfvteach>(db.get(), list.get(), QStringLiteral("id"), 1, false);
        window->OpenCard();
        return window;
    }
    // The window is gone before the libraries, whose windows read its tables' list definitions.
    void Close(std::unique_ptr<Tfvteach> &window)
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace cardpages
