#pragma once
// The card window's courses, attestations and awards pages as a test drives them: the tree as
// lines of text, an entry chosen as the user clicks it, the context menu's actions, and the
// pickers' list window (the list plug-in copied into the program folder) answered by script.

#include "DataSet.h"
#include "ModalList.h"
#include "ProgramDatabase.h"
#include "TestText.h"
#include "Ucenvironment.h"
#include "Uenvstavrel.h"
#include "Ufrvtbl.h"
#include "Uvtchrecords.h"
#include "Uvteacher.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTreeWidget>
#include <memory>

namespace recordpages {

using namespace Qt::StringLiterals;

// Top-level entries as they are, record entries indented by two blanks.
inline QStringList TreeLines(const QTreeWidget *tree)
{
    QStringList lines;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *year = tree->topLevelItem(i);
        lines << year->text(0);
        for (int j = 0; j < year->childCount(); ++j)
            lines << u"  "_s + year->child(j)->text(0);
    }
    return lines;
}

// The first entry with that text, as the user clicks it.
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

inline void Typed(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    emit edit->textEdited(text);
}

// The node's attribute.
inline QString Attr(pugi::xml_node node, const char *name) { return QString::fromUtf8(node.attribute(name).as_string()); }

// The worker's nodes of one kind that are not marked "delete", in document order.
inline QList<pugi::xml_node> Records(Tedttch *model, const char *element)
{
    QList<pugi::xml_node> out;
    for (pugi::xml_node n : model->WorkerNode().children(element))
        if (Attr(n, "operation") != Tedttch::kDelete)
            out << n;
    return out;
}

// The card window over a list of workers, with the list plug-in in the program folder so
// that the pickers open their list window.
class CardPagesTest : public testdb::ProgramDatabaseTest {
protected:
    std::unique_ptr<DataSet> list;
    std::unique_ptr<Tfvteach> window;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramDatabaseTest::SetUp());
        IniFile(env->SettingsFile()).eraseSection(Tfvteach::kPositions);
        const QString folder = env->ProgramFolder();
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::remove(folder + u'/' + kListPluginFile);
        ASSERT_TRUE(QFile::copy(QStringLiteral(STAVREL_PLUGIN_DIR) + u'/' + kListPluginFile, folder + u'/' + kListPluginFile));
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

    void Open(const QString &listSql)
    {
        list.reset(db->NewQuery());
        ASSERT_TRUE(db->OpenQuery(list.get(), listSql, u"list"_s));
        window = std::make_unique<Tfvteach>(db.get(), list.get(), u"id"_s, 1, false);
        window->OpenCard();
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

} // namespace recordpages
