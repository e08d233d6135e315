// The form operations of the forms list against the database: a filled workbook loaded into a
// form, a form shown as its workbook, the summary of the forms of one template, and files that
// must change nothing.

#include "FormsFixture.h"
#include "FormsFixtures.h"
#include "OpenedBooks.h"
#include "ProgramStatements.h"
#include "Ucenvironment.h"
#include "Ucformsxml.h"
#include "Ucshablons.h"
#include "Ucstavrel.h"
#include "Ucvformsxml.h"
#include "Uformsbook.h"
#include "Uformsxmldoc.h"
#include "DataSet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

using namespace forms_test;

class FormsOperations : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        wbtest::runPython(formstest::kMakeForms, {templatePath(), filledPath()});
        // Template 801 gets the fixture's template workbook; no form has values yet.
        Tshablons t(db.get());
        ASSERT_EQ(t.ReadRecord(U("801"), true).code, 0);
        ASSERT_EQ(t.SaveXlsInDb(templatePath()).code, 0);
        testdb::exec(dbName, U("update formsxml set filexml=null, idstate=12 where id in (811, 812)"));
        boxes.clear();
    }

    QString templatePath() const { return files.path() + U("/kadry.xlsx"); }
    QString filledPath() const { return files.path() + U("/25_otchet.xlsx"); }
    QString documents() const { return env->DocumentsFolder().isEmpty() ? env->TmpFolder() : env->DocumentsFolder(); }

    // The stored values document of a form, inflated; empty when none is stored.
    QByteArray storedValues(const QString &id)
    {
        DataSet q;
        EXPECT_TRUE(db->OpenQuery(&q, U("select filexml from formsxml where id=") + id, U("test")));
        const QByteArray packed = q.fieldBytes(0);
        QByteArray out;
        if (!packed.isEmpty()) {
            EXPECT_TRUE(TdmbADO::Inflate(packed, out));
        }
        return out;
    }
    QString state(const QString &id) { return scalar(U("select idstate from formsxml where id=") + id); }

    // The values document that the engine reads from `workbook`, as text.
    std::string expectedValues(const QString &workbook)
    {
        pugi::xml_document doc;
        EXPECT_TRUE(formsdoc::ReadFilledWorkbook(workbook, doc, nullptr));
        return formstest::compact(doc);
    }
    std::string compactText(const QByteArray &document)
    {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_buffer(document.constData(), std::size_t(document.size()), pugi::parse_default | pugi::parse_declaration));
        return formstest::compact(doc);
    }

    OpenedBooks launcher;
};

TEST_F(FormsOperations, AFilledWorkbookIsStoredWithStateLoaded)
{
    Tvformsxml forms(db.get());
    ASSERT_TRUE(forms.SetFull(U("811")));
    ASSERT_EQ(state(U("811")), U("14"));
    EXPECT_TRUE(forms.LoadFile(U("811"), filledPath()));
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(state(U("811")), U("13"));
    const QByteArray stored = storedValues(U("811"));
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(compactText(stored), expectedValues(filledPath()));
    EXPECT_NE(compactText(stored).find("cell_value=\"7\""), std::string::npos);
    // The other form of the template is left alone.
    EXPECT_TRUE(storedValues(U("812")).isEmpty());
    EXPECT_EQ(state(U("812")), U("12"));
}

TEST_F(FormsOperations, AFormIsShownAsItsWorkbookWithItsValues)
{
    Tvformsxml forms(db.get());
    ASSERT_TRUE(forms.LoadFile(U("811"), filledPath()));
    const QString book = forms.ViewEdit(U("811"), true);
    EXPECT_EQ(book, documents() + U("/9001_kadry.xlsx"));
    EXPECT_EQ(launcher.opened, QStringList{book});
    const QVariantMap cells = formstest::readCells(book, {U("Лист1!D8"), U("Лист1!E8"), U("Лист1!A1"), U("Лист1!D4")});
    EXPECT_EQ(cells.value(U("Лист1!D8")).toList(), (QVariantList{"int", 7}));
    EXPECT_EQ(cells.value(U("Лист1!A1")).toList(), (QVariantList{"str", "Форма 1"}));
    EXPECT_EQ(cells.value(U("merged Лист1")).toList(), (QVariantList{"A13:C13"}));
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());

    // A form without values shows the bare template.
    const QString bare = forms.ViewEdit(U("812"), false);
    EXPECT_EQ(bare, documents() + U("/9101_kadry.xlsx"));
    EXPECT_EQ(launcher.opened.size(), 1);
    EXPECT_EQ(formstest::readCells(bare, {U("Лист1!D8")}).value(U("Лист1!D8")).toList().value(0).toString(), U("NoneType"));
}

TEST_F(FormsOperations, TheSummaryOfTwoFilledFormsOfOneTemplate)
{
    Tvformsxml forms(db.get());
    ASSERT_TRUE(forms.LoadFile(U("811"), filledPath()));
    ASSERT_TRUE(forms.LoadFile(U("812"), filledPath()));
    // Form 813 belongs to another template and is passed over.
    DataSet list;
    ASSERT_TRUE(db->OpenQuery(&list, U("select f.id, s.nameshablon from formsxml f, shablonsxls s "
                                       "where f.idshablon=s.id order by f.id"), U("test")));
    list.first();
    boxes.clear();
    forms.Sborka(&list, U("id"), U("nameshablon"));
    const QString summary = documents() + U("/9101_sborka_kadry.xlsx");
    ASSERT_EQ(launcher.opened, QStringList{summary});
    const QVariantMap cells = formstest::readCells(summary, {U("Лист1!D8"), U("Лист1!E8"), U("Лист1!A1")});
    EXPECT_EQ(cells.value(U("Лист1!D8")).toList(), (QVariantList{"int", 14}));
    EXPECT_EQ(cells.value(U("Лист1!E8")).toList(), (QVariantList{"int", 3}));
    EXPECT_EQ(cells.value(U("Лист1!A1")).toList(), (QVariantList{"str", "Форма 1"}));

    // An empty list makes nothing.
    DataSet empty;
    ASSERT_TRUE(db->OpenQuery(&empty, U("select id, 'x' as nameshablon from formsxml where id<0"), U("test")));
    launcher.opened.clear();
    boxes.clear();
    forms.Sborka(&empty, U("id"), U("nameshablon"));
    EXPECT_TRUE(launcher.opened.isEmpty());
    EXPECT_TRUE(boxes.shown().isEmpty());
}

// The summary reads its forms ahead, each one's record and values document together: as many
// requests for ten forms as for two, and the same totals as each form read by itself gives.
TEST_F(FormsOperations, TheSummaryOfTenFormsAsksAsOftenAsOfTwo)
{
    Tvformsxml forms(db.get());
    ASSERT_TRUE(forms.LoadFile(U("811"), filledPath()));
    ASSERT_TRUE(forms.LoadFile(U("812"), filledPath()));
    // Eight more schools with the values of form 811; the list stands on 811.
    testdb::exec(dbName, U("insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid) "
                           "select 9200 + g, 'Школа ' || g, 901, 'Город', 901, 901 from generate_series(1, 8) g;"
                           "insert into formsxml (id, idshablon, idei, addinf, filexml, idstate) "
                           "select 820 + g, 801, 9200 + g, '', (select filexml from formsxml where id = 811), 13 "
                           "from generate_series(1, 8) g;"));
    testdb::ProgramStatements statements;
    ASSERT_TRUE(statements.start(dbName, *db)) << S(statements.error());
    QList<qsizetype> requests;
    for (const char *upTo : {"812", "828"}) {
        SCOPED_TRACE(upTo);
        DataSet list;
        ASSERT_TRUE(db->OpenQuery(&list, U("select f.id, s.nameshablon from formsxml f, shablonsxls s where "
                                           "f.idshablon=s.id and f.idshablon=801 and f.id<=%1 order by f.id").arg(upTo),
                                  U("test")));
        list.first();
        launcher.opened.clear();
        boxes.clear();
        const QList<testdb::LoggedStatement> asked =
            statements.asked([&] { forms.Sborka(&list, U("id"), U("nameshablon")); });
        requests << asked.size();
        ASSERT_EQ(launcher.opened.size(), 1);
        const QVariantMap cells = formstest::readCells(launcher.opened[0], {U("Лист1!D8")});
        EXPECT_EQ(cells.value(U("Лист1!D8")).toList(), (QVariantList{"int", 7 * list.rowCount()}));
        // The fixture's four texts in number cells, told for every form.
        EXPECT_EQ(boxes.errors().size(), 4 * list.rowCount()) << S(boxes.errors());
    }
    EXPECT_EQ(requests[0], requests[1]);
}

// Files that are no workbook leave the stored values and the state as they were; a workbook
// without values replaces them only when the user says so.
TEST_F(FormsOperations, BadFilesChangeNothing)
{
    Tvformsxml forms(db.get());
    ASSERT_TRUE(forms.LoadFile(U("811"), filledPath()));
    ASSERT_TRUE(forms.SetFull(U("811")));
    const QByteArray before = storedValues(U("811"));
    QByteArray truncated;
    {
        QFile f(filledPath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        truncated = f.readAll().left(2000);
    }
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"notes.xlsx", QByteArray("Это не книга.\n")},
        {"broken.xlsx", truncated},
        {"empty.xlsx", QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        const QString file = workbook(U(c.name), c.bytes);
        EXPECT_TRUE(forms.LoadFile(U("811"), file));
        ASSERT_EQ(boxes.errors().size(), 1);
        EXPECT_TRUE(boxes.errors()[0].contains(file)) << S(boxes.errors()[0]);
        EXPECT_EQ(storedValues(U("811")), before);
        EXPECT_EQ(state(U("811")), U("14"));
    }

    // The blank template yields no value: No keeps the values, Yes replaces them.
    boxes.clear();
    boxes.answer({false});
    EXPECT_TRUE(forms.LoadFile(U("811"), templatePath()));
    EXPECT_EQ(S(boxes.questions()), S(formsdoc::kNoValuesQuestion));
    EXPECT_EQ(storedValues(U("811")), before);
    EXPECT_EQ(state(U("811")), U("14"));
    boxes.clear();
    boxes.answer({true});
    EXPECT_TRUE(forms.LoadFile(U("811"), templatePath()));
    EXPECT_EQ(compactText(storedValues(U("811"))), expectedValues(templatePath()));
    EXPECT_EQ(state(U("811")), U("13"));

    // An id that is no number runs nothing.
    boxes.clear();
    EXPECT_TRUE(forms.LoadFile(U("811 or true"), filledPath()));
    EXPECT_EQ(boxes.errors().size(), 1);
    EXPECT_EQ(compactText(storedValues(U("811"))), expectedValues(templatePath()));
}

} // namespace
