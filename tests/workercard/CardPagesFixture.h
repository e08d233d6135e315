#pragma once
// The card window on the local cluster with the list window (tirvan.so) in its program folder,
// so that its pickers open as in the program; a picker is answered by a script, never waited on.
// What a test drives the pages with: the tree as lines of text, an entry chosen as the user
// clicks it, the context menu's actions, the filters and the user's edits.

#include "DataSet.h"
#include "DateEdits.h"
#include "IniFile.h"
#include "ModalList.h"
#include "ProgramDatabase.h"
#include "SignedCode.h"
#include "TestText.h"
#include "Ucedttch.h"
#include "Ucenvironment.h"
#include "Uenvstavrel.h"
#include "Ufrvtbl.h"
#include "Uvtchrecords.h"
#include "Uvteacher.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>
#include <functional>
#include <memory>

namespace cardpages {

using namespace Qt::StringLiterals;

inline const QString kLibraries = QStringLiteral(STAVREL_PLUGIN_DIR);

// As the user types: the edit's user-edit signal, which is what reaches the card.
inline void Typed(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    emit edit->textEdited(text);
}

// A date typed whole into its field and the field left, as the user does: then the record has it.
inline void TypedDate(TDateEdit *edit, const QDate &date)
{
    Typed(edit, date.toString(u"dd.MM.yyyy"_s));
    edit->Take();
}

// The node's attribute (A for short).
inline QString Attr(pugi::xml_node node, const char *name) { return QString::fromUtf8(node.attribute(name).as_string()); }
inline QString A(pugi::xml_node node, const char *attribute) { return Attr(node, attribute); }

// The worker's nodes of one kind that are not marked "delete", in document order.
inline QList<pugi::xml_node> Records(Tedttch *model, const char *element)
{
    QList<pugi::xml_node> out;
    for (pugi::xml_node n : model->WorkerNode().children(element))
        if (Attr(n, "operation") != Tedttch::kDelete)
            out << n;
    return out;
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

// The tree as lines: one per entry, two blanks of indent per level.
inline QStringList TreeLines(const QTreeWidget *tree)
{
    QStringList lines;
    const std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *entry, int level) {
        lines << QString(level * 2, u' ') + entry->text(0);
        for (int i = 0; i < entry->childCount(); ++i)
            walk(entry->child(i), level + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return lines;
}

// The same lines as one text.
inline QString TreeText(const QTreeWidget *tree) { return TreeLines(tree).join(u'\n'); }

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

// The first entry of a record page with that text, as the user clicks it.
inline QTreeWidgetItem *Click(TRecordPage *page, const QString &text)
{
    const auto found = page->tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        return nullptr;
    page->tree->setCurrentItem(found.first());
    return found.first();
}

// A context-menu item as the user reaches it: the menu is prepared for the current entry
// first, and a disabled item does nothing.
inline void Menu(TRecordPage *page, QAction *item)
{
    page->ContextPopup();
    item->trigger();
}

// The page's rebuild with a period typed into its filter (Enter).
inline void Filter(TRecordPage *page, const QString &period)
{
    page->edtfk->setText(period);
    emit page->edtfk->returnPressed();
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

// The card window over a list of workers, with the list plug-in in the program folder so
// that the pickers open their list window. `window` is the one OpenWindow opens; a test may
// instead hold windows of its own (Window, Close).
class CardPagesTest : public testdb::ProgramDatabaseTest {
protected:
    std::unique_ptr<DataSet> list;
    std::unique_ptr<Tfvteach> window;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramDatabaseTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(PrepareProgramFolder());
    }
    void TearDown() override
    {
        // The list window goes with its library, before the tables it shows.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != window.get())
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (db)
            db->UnloadPlugins();
        window.reset();
        list.reset();
        ProgramDatabaseTest::TearDown();
    }

    // No window positions from an earlier test, and the built list plug-in in the program folder
    // (copied and signed once, while it stays there as copied).
    void PrepareProgramFolder()
    {
        IniFile(env->SettingsFile()).eraseSection(Tfvteach::kPositions);
        const QString folder = env->ProgramFolder();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(signedcode::copyKept(kLibraries + u'/' + kListPluginFile, folder + u'/' + kListPluginFile));
    }

    // The list the card window walks: the rows of `listSql`.
    void OpenList(const QString &listSql)
    {
        list.reset(db->NewQuery());
        ASSERT_TRUE(db->OpenQuery(list.get(), listSql, u"list"_s));
    }

    // The program's connection as `login` (the owner when empty), the list window in its
    // program folder and a list of the workers given.
    void Open(const QString &workers, const QString &login = QString(), const QString &password = QString())
    {
        if (!login.isEmpty()) {
            db.reset();
            ASSERT_TRUE(connectAs(login, password));
        }
        ASSERT_NO_FATAL_FAILURE(PrepareProgramFolder());
        OpenList(u"select id from vteachers where id in ("_s + workers + u") order by id"_s);
    }

    // `window` over the rows of `listSql`, its card open.
    void OpenWindow(const QString &listSql)
    {
        ASSERT_NO_FATAL_FAILURE(OpenList(listSql));
        window = Window();
    }

    std::unique_ptr<Tfvteach> Window()
    {
        auto card = std::make_unique<Tfvteach>(db.get(), list.get(), u"id"_s, 1, false);
        card->OpenCard();
        return card;
    }
    // The window is gone before the libraries, whose windows read its tables' list definitions.
    void Close(std::unique_ptr<Tfvteach> &card)
    {
        card.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Picks the row of `id` in the list window that `picker` opens; an empty id closes the
    // window without a pick. False when no list window came up.
    static bool Pick(QAction *picker, const QString &id)
    {
        return testdb::ActOnModalList([&] { picker->trigger(); }, [&](QWidget &w, Tfrvtbl &frame) {
            if (!id.isEmpty()) {
                EXPECT_TRUE(frame.qtbl->locate(u"id"_s, id)) << S(id);
                frame.ASelect->trigger();
            }
            if (w.isVisible())
                w.close();
        });
    }
    // The ids the picker's list offered.
    static QStringList Offered(QAction *picker)
    {
        QStringList ids;
        testdb::ActOnModalList([&] { picker->trigger(); }, [&](QWidget &w, Tfrvtbl &frame) {
            for (int r = 0; r < frame.qtbl->rowCount(); ++r)
                ids << frame.qtbl->text(r, frame.qtbl->fieldIndex(u"id"_s));
            w.close();
        });
        return ids;
    }
};

} // namespace cardpages
