#pragma once
// Tests of the host plug-ins, loaded as the programs load them: the libraries are copied from
// the build (STAVREL_PLUGIN_DIR) into the test's program folder with their kept signatures,
// and at the end the windows and the libraries go before the tables they show.

#include "DataSet.h"
#include "HostActions.h"
#include "StoreFixture.h"
#include "Ucldb_ado.h"
#include "Ucenvironment.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <initializer_list>

class HostFixture : public StoreFixture {
protected:
    // Puts the built libraries named into the program folder, replacing what is there.
    void PutLibraries(std::initializer_list<QString> names)
    {
        ASSERT_TRUE(QDir().mkpath(programFolder));
        for (const QString &name : names)
            ASSERT_TRUE(signedcode::copy(QStringLiteral(STAVREL_PLUGIN_DIR) + u'/' + name, inProgramFolder(name)));
        codesign::setTrustedKeyPath(keyFile);
    }
    // Closes every window, deletes what waits for deletion and unloads the libraries.
    void CloseHosts()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (db)
            db->UnloadPlugins();
    }
};

// The record-editor host on the rows of `listSql`: `reload` reads the list again and keeps its
// row (by "id"), as a list frame's reload does.
class EditorHostFixture : public HostFixture {
protected:
    DataSet list;
    QAction reload;
    QString listSql;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(HostFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(PutLibraries({kEditorPluginFile}));
        QObject::connect(&reload, &QAction::triggered, [this] {
            const QString current = list.fieldText(QStringLiteral("id"));
            db->OpenQuery(&list, listSql, QStringLiteral("list"));
            list.locate(QStringLiteral("id"), current);
        });
    }
    void TearDown() override
    {
        CloseHosts();
        env->Settings().eraseSection(QStringLiteral("positions"));
        list.close();
        HostFixture::TearDown();
    }

    // The record editor on the list's row of that id (none: a new record).
    template <class Frame>
    Frame *edit(Tdbtable &table, const QString &sql, const QString &id)
    {
        listSql = sql;
        EXPECT_TRUE(db->OpenQuery(&list, listSql, QStringLiteral("list")));
        if (!id.isEmpty()) {
            EXPECT_TRUE(list.locate(QStringLiteral("id"), id)) << S(id);
        }
        table.OpenEditorForm(&list, QStringLiteral("id"), false, id.isEmpty(), &reload);
        QWidget *editor = hostactions::TopLevel(QStringLiteral("frmeditor"));
        EXPECT_TRUE(editor) << S(boxes.errors());
        return editor ? editor->findChild<Frame *>() : nullptr;
    }
};
