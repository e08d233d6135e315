#pragma once
// Where a program has date and time fields: its main window's own, and those of every record
// editor it installed for a table, each found from the editor's widget tree; and the commands
// of its menus, so that a command added later is looked at. A test compares them with the
// windows the half-typed date tests walk (HalfTypedDates.h).

#include "DataSet.h"
#include "DateEdits.h"
#include "Ucldb_ado.h"
#include "Ucstavrel.h"
#include "Uvclfredtrec.h"

#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace datewindows {

// A table with an editor of its own, and how a test makes the table.
struct EditorOf {
    QString table;
    std::function<std::unique_ptr<Tdbtable>(TCstavrel *)> make;
};

template <class Table>
EditorOf Editor()
{
    return {Table::Description().table, [](TCstavrel *db) { return std::make_unique<Table>(db); }};
}

// The names of the date and time fields under `w`, sorted.
inline QStringList Fields(const QWidget *w)
{
    QStringList names;
    for (const TDateEdit *edit : w->findChildren<TDateEdit *>())
        names << edit->objectName();
    names.sort();
    return names;
}

// The date and time fields of the editor of every table the program installed one for (any
// table or view of the database with an editor hook), made as the record-editor host makes it
// for a new record. A table the test cannot make is named with the fields "not made by the
// test": add it to `known`.
inline QMap<QString, QStringList> EditorFields(TCstavrel *db, const std::vector<EditorOf> &known)
{
    QMap<QString, QStringList> fields;
    DataSet relations;
    db->OpenQuery(&relations, QStringLiteral("select table_name from information_schema.tables where table_schema = 'public'"),
                  QStringLiteral("relations"));
    for (int row = 0; row < relations.rowCount(); ++row) {
        const QString name = relations.text(row, 0);
        const TEditorHook hook = TableEditorHook(name);
        if (!hook)
            continue;
        const auto of = std::find_if(known.begin(), known.end(), [&](const EditorOf &e) { return e.table == name; });
        if (of == known.end()) {
            fields[name] = QStringList{QStringLiteral("not made by the test")};
            continue;
        }
        const std::unique_ptr<Tdbtable> table = of->make(db);
        QWidget owner;
        TEditorSetup setup;
        setup.tableName = name;
        setup.insert = true;
        const TMadeEditor made = hook(&owner, table.get(), nullptr, setup);
        QWidget *frame = made.controller ? made.controller->GetFrame() : nullptr;
        fields[name] = frame ? Fields(frame) : QStringList{QStringLiteral("no editor made")};
        if (made.controller && made.destroy)
            made.destroy(made.controller);
    }
    return fields;
}

// Every command of the window's menus, as "menu/item" without the accelerator marks.
inline QStringList MenuCommands(const QMainWindow &window)
{
    QStringList commands;
    const std::function<void(const QMenu *, const QString &)> walk = [&](const QMenu *menu, const QString &path) {
        for (const QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            const QString name = path + u'/' + QString(a->text()).remove(u'&');
            if (a->menu())
                walk(a->menu(), name);
            else
                commands << name;
        }
    };
    for (const QAction *m : window.menuBar()->actions())
        if (m->menu())
            walk(m->menu(), QString(m->text()).remove(u'&'));
    return commands;
}

} // namespace datewindows
