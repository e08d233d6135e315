// The two institution edit frames offscreen against the local cluster: loading, saving,
// duplicates, look-ups that fail, the school module's memo and the district list by login,
// the kept panel widths, the letter and the site, and the controllers made through the hooks.

#include "InstitutionsFixture.h"
#include "ProgramStatements.h"
#include "Ucei.h"
#include "Ucfrei.h"
#include "Uckedinst.h"
#include "Ucregions.h"
#include "Ucvedinst.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>

#include <QGroupBox>
#include <algorithm>
#include <functional>
#include <memory>

namespace {

using institutions::InstitutionsTest;

// The list holds ids alone, so whatever a frame shows beyond the id was read by the frame itself.
// The order fixes the neighbours the tests count on: 9001, 9002, 9003, 9101, 9201, 9401.
const QString kList = U("select id from edinstitutes order by id");

// The fixture plays the window around a frame: it owns the list the frame walks through and the
// action the frame triggers after a write. Frames are locals of the tests, so they are gone before
// TearDown closes the list they point to.
class InstitutionFrames : public InstitutionsTest {
protected:
    DataSet list;
    QAction reload;
    // Counts the triggers of the action, which tells a save that wrote and refreshed the list from
    // one that found nothing to do.
    int reloads = 0;

    // "teacher" has no right to the school module's memo under the default settings. A test that
    // needs another login sets it before making its frame, because the rights are checked right
    // after construction.
    void SetUp() override
    {
        InstitutionsTest::SetUp();
        env->SetCurrentLogin(U("teacher"));
        // Reopening runs the query again and puts the list on no particular row. Where a test
        // finds the list on the saved institution afterwards, it was the frame that went back to
        // it.
        QObject::connect(&reload, &QAction::triggered, [this] {
            ++reloads;
            db->OpenQuery(&list, kList, U("list"));
        });
    }
    // The settings are erased here because the privileged logins or the panel widths written by
    // one test would otherwise change what a later test's frame starts with.
    void TearDown() override
    {
        env->Settings().eraseSection(TRegionSettings::kSection);
        env->Settings().eraseSection(U("positions"));
        list.close();
        InstitutionsTest::TearDown();
    }

    // The list on the institution of that id, handed to the frame.
    void onRow(TInstitutionFrame &frame, const QString &id)
    {
        // The query is run again on each call, so rows changed by SQL in between are seen and the
        // list leaves whatever row the frame had moved to. A failed ASSERT leaves this helper
        // only, not the test that called it.
        ASSERT_TRUE(db->OpenQuery(&list, kList, U("list")));
        ASSERT_TRUE(list.locate(U("id"), id));
        frame.SetDataSet(&list);
        frame.SetListKeyField(U("id"));
        frame.SetRefreshAction(&reload);
    }

    // Static, so that the lambdas in the case tables can call it without capturing the fixture.
    // The index is checked first because findText gives -1 for an absent text, and setting -1
    // would quietly empty the box instead of failing.
    static void pick(QComboBox *box, const QString &text)
    {
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << S(text);
        box->setCurrentIndex(i);
    }
};

// A new institution's controls filled in: district 901 picked, the rest chosen.
void fillNew(Tfrei &f, const QString &name)
{
    // The fields are cleared first so that nothing of a record shown earlier stays in the controls
    // that are not set below: the address, the site and the two memos.
    f.ClearFields();
    // The district is not typed into a control: asking for the index of key 901 brings that row
    // into the cache of the regions, and the insert takes the district from there. Clearing that
    // cache later is how a test gets a card without a district.
    f.Regions()->CachedIndexOf(U("901"));
    f.edtnmei->setText(name);
    f.cmbxlocation->setCurrentIndex(f.cmbxlocation->findText(U("Село")));
    f.cmbxstatus->setCurrentIndex(f.cmbxstatus->findText(U("Работает")));
    f.cmbxtei->setCurrentIndex(f.cmbxtei->findText(U("СОШ")));
    f.cmbxkei->setCurrentIndex(f.cmbxkei->findText(U("Школы")));
}

// Walks one frame through a load, a save without changes, a save with changes and the moves along
// the list. The order matters, since each part begins from the state the part before it left.
TEST_F(InstitutionFrames, TheFrameLoadsChangesAndSaves)
{
    Tei t(db.get());
    Tfrei f(nullptr, &t);
    onRow(f, U("9001"));
    f.LoadRecord();
    EXPECT_EQ(f.edtnmei->text(), U("Школа А1"));
    EXPECT_EQ(f.edtreg->text(), U("Район А"));
    EXPECT_EQ(f.cmbxlocation->currentText(), U("Город"));
    EXPECT_EQ(f.cmbxstatus->currentText(), U("Работает"));
    EXPECT_EQ(f.cmbxtei->currentText(), U("СОШ"));
    EXPECT_EQ(f.cmbxkei->currentText(), U("Школы"));
    EXPECT_EQ(f.edtemails->text(), U("a1@x.ru"));
    EXPECT_EQ(f.edturlei->text(), U("a1.ru"));
    EXPECT_EQ(f.mmaddinf->toPlainText(), U("прим."));
    EXPECT_EQ(f.mminfadm->toPlainText(), U("из модуля"));

    // Nothing changed: nothing written, nothing said.
    EXPECT_EQ(f.UpdateData(), 1);
    EXPECT_EQ(boxes.shown().size(), 0);
    EXPECT_EQ(reloads, 0);

    // Single quotes typed in the name are stored as double ones, as the expected row below shows:
    // 'Героев' becomes "Героев". The kind and the status change too, so the kind goes to the table
    // as id 902.
    f.edtnmei->setText(U("Школа А1 им. 'Героев'"));
    pick(f.cmbxkei, U("Сады"));
    pick(f.cmbxstatus, U("Закрыто"));
    EXPECT_EQ(f.UpdateData(), 1);
    EXPECT_EQ(boxes.infos(), QStringList{U("Данные изменены.")});
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(stored(U("9001")), U("Школа А1 им. \"Героев\"|901|Город|902|901|прим.|a1@x.ru|Закрыто|из модуля|a1.ru"));
    // The fixture's rows are inserted once for the suite and shared by its tests, so a test that
    // writes puts the rows back at its end. One left changed would break the expected rows of the
    // others.
    testdb::exec(dbName, U("update edinstitutes set nameedinst='Школа А1', kindid=901, statusei='Работает' where id=9001"));

    // The next row, and the last row stays the last.
    boxes.clear();
    // From 9101 the next ids are 9201 and 9401. The third step finds no further row and keeps 9401
    // shown, and one step back gives 9201 again. Nothing was edited, so no question about saving
    // may appear.
    onRow(f, U("9101"));
    f.LoadRecord();
    f.NextRecord();
    EXPECT_EQ(f.edtnmei->text(), U("Школа В1"));
    f.NextRecord();
    EXPECT_EQ(f.edtnmei->text(), U("Школа чужая"));
    f.NextRecord();
    EXPECT_EQ(f.edtnmei->text(), U("Школа чужая"));
    f.PriorRecord();
    EXPECT_EQ(f.edtnmei->text(), U("Школа В1"));
    EXPECT_EQ(boxes.shown().size(), 0);
}

TEST_F(InstitutionFrames, ANewInstitutionIsStoredOnceAndStartsFromNothing)
{
    Tei t(db.get());
    Tfrei f(nullptr, &t);
    onRow(f, U("9001"));
    f.LoadRecord();
    // Counted before the first attempt: both refused inserts must leave this number as it is, and
    // the accepted one must raise it by exactly one.
    const int before = count(U("edinstitutes"));

    // Not a district picked: the check cannot be made, and that is said.
    f.ClearFields();
    EXPECT_EQ(f.edtreg->text(), QString());
    fillNew(f, U("Школа А9"));
    // Takes away the district that fillNew has just put there and leaves the other controls
    // filled, so the missing district is the one cause of the refusal. Two boxes come of it: an
    // error naming the empty field and a notice that the check failed.
    f.Regions()->Cache()->Clear();
    boxes.clear();
    EXPECT_EQ(f.InsertData(), 0);
    EXPECT_EQ(boxes.infos(), QStringList{U("Ошибка проверки данных.")});
    EXPECT_EQ(boxes.errors(), QStringList{U("Пустое значение поля «ид. района» вместо числа!")});
    EXPECT_EQ(count(U("edinstitutes")), before);

    // The same name in the same district.
    fillNew(f, U("Школа А2"));
    // Row 9002 already has this name in district 901. fillNew has filled the cache of the regions
    // again, so this time the check itself runs and finds the duplicate.
    boxes.clear();
    EXPECT_EQ(f.InsertData(), 0);
    EXPECT_EQ(boxes.infos(), QStringList{U("Такие данные уже присутствуют.")});
    EXPECT_EQ(count(U("edinstitutes")), before);

    // A new one: nothing of the institution shown before (its school-module information,
    // which this login cannot edit) goes with it.
    fillNew(f, U("Школа А9"));
    boxes.clear();
    EXPECT_EQ(f.InsertData(), 1);
    EXPECT_EQ(boxes.infos(), QStringList{U("Данные вставлены.")});
    EXPECT_EQ(count(U("edinstitutes")), before + 1);
    const QString id = scalar(U("select id from edinstitutes where nameedinst='Школа А9'"));
    // The empty places between the bars prove empty strings, not nulls: concat_ws leaves out a
    // null together with its separator, so a null e-mail or site would make the text shorter by
    // one bar.
    EXPECT_EQ(stored(id), U("Школа А9|901|Село|901|901|||Работает||"));
    // The list was on 9001 before the insert. After the refresh it must stand on the new row, so
    // that the next save or move starts from the institution just added.
    EXPECT_EQ(list.fieldText(U("id")), id);
    testdb::exec(dbName, U("delete from edinstitutes where id=") + id);
}

TEST_F(InstitutionFrames, ANameThatCannotBeToldStopsTheSave)
{
    // Added before the frames are made, because a frame reads its pick lists on construction. The
    // doubled apostrophe is SQL quoting: one apostrophe is stored, and the rest of the text
    // belongs to the name.
    testdb::exec(dbName, U("insert into typesedinsts (id, typeedinst) values (903, 'Двойной'), (904, 'Двойной');"
                           " insert into kindsedinsts (id, kindedinst) values (903, 'Вид''; drop table regions; --')"));
    // Each case spoils the type, the kind or both on a fresh frame, and lists the error boxes in
    // the order in which they must come.
    struct Case {
        const char *what;
        std::function<void(Tfrei &)> edit;
        QStringList errors;
    };
    // addItem gives the box a name that has no row in the table, and index -1 leaves it without a
    // name; both end in the same message. A name found in two rows gets a message of its own. In
    // the last case the type fails first and the kind is still looked up, so one save reports
    // both.
    const Case cases[] = {
        {"a type of no row", [](Tfrei &f) { f.cmbxtei->addItem(U("Нет такого")); pick(f.cmbxtei, U("Нет такого")); },
         {U("Ошибка при определении идентификатора типа ОУ!")}},
        {"no type", [](Tfrei &f) { f.cmbxtei->setCurrentIndex(-1); }, {U("Ошибка при определении идентификатора типа ОУ!")}},
        {"a kind of no row", [](Tfrei &f) { f.cmbxkei->addItem(U("Нет'такого")); pick(f.cmbxkei, U("Нет'такого")); },
         {U("Ошибка при определении идентификатора вида ОУ!")}},
        {"a type named twice", [](Tfrei &f) { pick(f.cmbxtei, U("Двойной")); },
         {U("Наименование «Двойной» в справочнике «Справочник типов учреждений» встречается несколько раз!")}},
        {"both", [](Tfrei &f) { pick(f.cmbxtei, U("Двойной")); f.cmbxkei->setCurrentIndex(-1); },
         {U("Наименование «Двойной» в справочнике «Справочник типов учреждений» встречается несколько раз!"),
          U("Ошибка при определении идентификатора вида ОУ!")}},
    };
    const QString before = stored(U("9002"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Tei t(db.get());
        Tfrei f(nullptr, &t);
        onRow(f, U("9002"));
        f.LoadRecord();
        // The name is changed as well, so that there is a valid change that could be written. The
        // row must stay whole all the same: a failed look-up stops the entire save, not just its
        // own column.
        f.edtnmei->setText(U("Школа А2 новая"));
        c.edit(f);
        boxes.clear();
        EXPECT_EQ(f.UpdateData(), 0);
        EXPECT_EQ(boxes.errors(), c.errors);
        EXPECT_EQ(boxes.infos(), QStringList());
        EXPECT_EQ(stored(U("9002")), before);
        // Moving on, the change is still offered for saving. Kept, it cannot be saved yet: the
        // record stays shown as typed, to put the name right; given up, the list moves on.
        boxes.clear();
        // The answers are used up in order. The first move is answered yes, the save fails and the
        // list stays on 9002; the second is answered no, the typed name is dropped and the list
        // goes to 9003.
        boxes.answer({true, false});
        f.NextRecord();
        EXPECT_EQ(boxes.errors(), c.errors);
        EXPECT_EQ(boxes.questions(), QStringList{TInstitutionFrame::kAskSave});
        EXPECT_EQ(list.fieldText(U("id")), U("9002"));
        EXPECT_EQ(f.edtnmei->text(), U("Школа А2 новая"));
        EXPECT_EQ(stored(U("9002")), before);
        f.NextRecord();
        // The boxes are not cleared between the two moves, so the count of two covers both
        // questions.
        EXPECT_EQ(boxes.questions().size(), 2);
        EXPECT_EQ(list.fieldText(U("id")), U("9003"));
        EXPECT_EQ(f.edtnmei->text(), U("Сад А3"));
        EXPECT_EQ(stored(U("9002")), before);
    }
    {
        // A name picked and nothing else changed: a change all the same.
        Tei t(db.get());
        Tfrei f(nullptr, &t);
        onRow(f, U("9002"));
        f.LoadRecord();
        pick(f.cmbxtei, U("Двойной"));
        boxes.clear();
        // Yes to saving: the doubled name stops the save, so the frame must stay on 9002 with the
        // picked type still in its box.
        boxes.answer({true});
        f.NextRecord();
        EXPECT_EQ(boxes.questions(), QStringList{TInstitutionFrame::kAskSave});
        EXPECT_EQ(f.cmbxtei->currentText(), U("Двойной"));
        EXPECT_EQ(list.fieldText(U("id")), U("9002"));
    }
    // A name with an apostrophe is one value: found as such.
    Tei t(db.get());
    Tfrei f(nullptr, &t);
    onRow(f, U("9002"));
    f.LoadRecord();
    pick(f.cmbxkei, U("Вид'; drop table regions; --"));
    boxes.clear();
    EXPECT_EQ(f.UpdateData(), 0);
    EXPECT_EQ(boxes.errors(), QStringList{U("Ошибка при определении идентификатора вида ОУ!")});
    EXPECT_EQ(count(U("regions")) > 0, true);
    testdb::exec(dbName, U("delete from typesedinsts where id in (903, 904); delete from kindsedinsts where id=903"));
}

TEST_F(InstitutionFrames, OnlyAPrivilegedLoginEditsTheSchoolModuleMemo)
{
    // With no setting, admin and ulk may edit in any letter case, and the whole name must match:
    // adminx may not. A setting replaces ulk but not admin: with "chief" ulk loses the right and
    // admin keeps it. The setting is a list with commas, blanks after them are ignored, and letter
    // case does not count there either.
    const struct {
        const char *login;
        const char *privileged; // nullptr: the default setting
        bool editable;
    } cases[] = {
        {"admin", nullptr, true}, {"Admin", nullptr, true}, {"ulk", nullptr, true}, {"ULK", nullptr, true},
        {"teacher", nullptr, false}, {"chief", "chief", true}, {"CHIEF", "chief, deputy", true},
        {"ulk", "chief", false}, {"admin", "chief", true}, {"adminx", nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.login) + " / " + (c.privileged ? c.privileged : "default"));
        // Erased before each case, so that a null means the default and not the list written by
        // the case before.
        env->Settings().eraseSection(TRegionSettings::kSection);
        if (c.privileged)
            env->Settings().writeString(TRegionSettings::kSection, TRegionSettings::kPrivilegedKey, U(c.privileged));
        env->SetCurrentLogin(U(c.login));
        Tei t(db.get());
        Tfrei f(nullptr, &t);
        EXPECT_EQ(f.MemoEditable(), c.editable);
        EXPECT_EQ(f.mminfadm->isReadOnly(), !c.editable);
        Tvedinst v(db.get());
        Tfrvei fv(nullptr, &v);
        EXPECT_EQ(fv.MemoEditable(), c.editable);
    }

    // A read-only memo is never written back; an editable one is.
    for (const char *login : {"teacher", "admin"}) {
        SCOPED_TRACE(login);
        env->Settings().eraseSection(TRegionSettings::kSection);
        env->SetCurrentLogin(U(login));
        Tei t(db.get());
        Tfrei f(nullptr, &t);
        onRow(f, U("9001"));
        f.LoadRecord();
        // Setting the text from code works on a read-only memo too, so the control differs from
        // the stored text for both logins. The site is changed as well, which gives teacher's save
        // something to write while the memo must be left out of it.
        f.mminfadm->setPlainText(U("правка"));
        f.edturlei->setText(U("new-a1.ru"));
        EXPECT_EQ(f.UpdateData(), 1);
        EXPECT_EQ(scalar(U("select schmodule from edinstitutes where id=9001")),
                  U(login) == U("admin") ? U("правка") : U("из модуля"));
        testdb::exec(dbName, U("update edinstitutes set schmodule='из модуля', urlei='a1.ru' where id=9001"));
    }
}

TEST_F(InstitutionFrames, TheDistrictsOfTheVisibleFrameDependOnTheLogin)
{
    // A district without institutions is what tells the two lists apart: it is among all the
    // districts but not among those the institutions name.
    testdb::exec(dbName, U("insert into regions (id, region, idregionrf) values (905, 'Пустой район', 13)"));
    QStringList all = column(U("select region from regions"));
    std::sort(all.begin(), all.end());
    // Here the letter case of the login counts: admin and ulk get every district, while Admin gets
    // the shorter list, although the same Admin may edit the memo in the test above.
    const struct {
        const char *login;
        bool all;
    } cases[] = {{"admin", true}, {"ulk", true}, {"Admin", false}, {"teacher", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.login);
        env->SetCurrentLogin(U(c.login));
        Tvedinst v(db.get());
        Tfrvei f(nullptr, &v);
        QStringList items;
        for (int i = 0; i < f.cmbxreg->count(); ++i)
            items << f.cmbxreg->itemText(i);
        // The owner sees every institution in the view: only the district without one is left out.
        QStringList expected = all;
        if (!c.all)
            expected.removeAll(U("Пустой район"));
        // Both lists are sorted by the same rule before they are compared, so the test checks
        // which districts are offered and says nothing about their order in the box.
        std::sort(items.begin(), items.end());
        EXPECT_EQ(items, expected);
        EXPECT_EQ(f.cmbxreg->currentIndex(), -1);
    }

    // An ordinary login: the districts of its own institutions.
    institutions::OrdinaryLogin login(dbName, U("instfrm"), 902);
    ASSERT_TRUE(connectAs(login.name, login.password));
    {
        // The frame and its table object have a block of their own because they were given the
        // plain pointer from db.get(). They must be gone before db is reset below.
        Tvedinst v(db.get());
        Tfrvei f(nullptr, &v);
        EXPECT_EQ(f.cmbxreg->count(), 1);
        EXPECT_EQ(f.cmbxreg->itemText(0), U("Район Б"));
        // The locations are narrowed in the same way as the districts: 9101 is the one institution
        // of district 902 and lies in "Город", so "Село" is not offered.
        EXPECT_EQ(f.cmbxlocation->count(), 1);
        EXPECT_EQ(f.cmbxlocation->itemText(0), U("Город"));
    }
    // The owner's connection is put back because the clean-up and the fixture's TearDown come
    // after this point and should find db as SetUp had left it.
    db.reset();
    ASSERT_TRUE(connectAs(testdb::adminLogin(), testdb::adminPassword()));
    testdb::exec(dbName, U("delete from regions where id=905"));
}

TEST_F(InstitutionFrames, TheVisibleFrameReadsTheViewAndWritesIds)
{
    Tvedinst v(db.get());
    Tfrvei f(nullptr, &v);
    onRow(f, U("9101"));
    f.LoadRecord();
    EXPECT_EQ(f.cmbxreg->currentText(), U("Район Б"));
    EXPECT_EQ(f.cmbxtei->currentText(), U("СОШ"));
    EXPECT_EQ(f.edtemails->text(), U("b1@x.ru"));
    EXPECT_EQ(f.UpdateData(), 1);
    EXPECT_EQ(boxes.shown().size(), 0);

    // The boxes hold names and the table holds ids: "Район В" must be written as 903 and "Детсад"
    // as 902, while the kind, not touched, stays 901.
    pick(f.cmbxreg, U("Район В"));
    pick(f.cmbxtei, U("Детсад"));
    EXPECT_EQ(f.UpdateData(), 1);
    EXPECT_EQ(boxes.infos(), QStringList{U("Данные изменены.")});
    EXPECT_EQ(stored(U("9101")), U("Школа Б1|903|Город|901|902||b1@x.ru|Работает||b1.ru"));

    // The row is put back by SQL, behind the frame's back. The list is then reopened and the
    // record loaded again, so the next save compares with what is really stored.
    testdb::exec(dbName, U("update edinstitutes set regionid=902, typeid=901 where id=9101"));

    // A district of no row.
    onRow(f, U("9101"));
    f.LoadRecord();
    f.cmbxreg->setCurrentIndex(-1);
    boxes.clear();
    EXPECT_EQ(f.UpdateData(), 0);
    EXPECT_EQ(boxes.errors(), QStringList{U("Ошибка при определении идентификатора района!")});
}

TEST_F(InstitutionFrames, ANameSeveralRowsCarryBlocksOnlyANewChoiceOfIt)
{
    // A second type "СОШ", a second "Район В" of the home region, a "Район А" of another region.
    testdb::exec(dbName, U("insert into typesedinsts (id, typeedinst) values (905, 'СОШ');"
                           " insert into regions (id, region, idregionrf) values (906, 'Район В', 13), (907, 'Район А', 14)"));
    const QString typeTwice = U("Наименование «СОШ» в справочнике «Справочник типов учреждений» встречается несколько раз!");
    const QString districtTwice = U("Наименование «Район В» в справочнике «Справочник районов» встречается несколько раз!");
    // Run after each case, whether it saved or not. It restores just the columns that the cases
    // can change in the three institutions they use.
    const QString reset = U("update edinstitutes set nameedinst='Школа В1', regionid=903, typeid=901 where id=9201;"
                            " update edinstitutes set regionid=901 where id=9001;"
                            " update edinstitutes set typeid=902 where id=9003");
    struct Case {
        const char *what;
        // Chooses both the frame's class and the table object behind it. The edits get the common
        // base class, so a case that needs a control of Tfrvei must have true here.
        bool visible; // Tfrvei, else Tfrei
        const char *id;
        std::function<void(TInstitutionFrame &)> edit;
        QStringList errors; // none: saved
        const char *stored;
    };
    // Makes an edit that picks a district. The cast to Tfrvei is valid because the cases using it
    // are all marked visible; with a Tfrei it would be undefined behaviour.
    const auto district = [](const char *name) {
        return [name](TInstitutionFrame &f) { pick(static_cast<Tfrvei &>(f).cmbxreg, U(name)); };
    };
    // A name is looked up only if it differs from the loaded one. So 9201 keeps type 901 although
    // "СОШ" now also names 905, even when the type was picked away and back. Picked anew for 9003,
    // "СОШ" is ambiguous and refused. Districts of the home region 13 go first: "Район В" is both
    // 903 and 906 there and is refused, "Район А" is 901 there and 907 elsewhere and gives 901,
    // and "Чужой район", known only elsewhere, gives 904.
    const Case cases[] = {
        {"only the name changed, type and district held twice", true, "9201",
         [](TInstitutionFrame &f) { f.edtnmei->setText(U("Школа В1 новая")); }, {},
         "Школа В1 новая|903|Село|901|901|||Работает||"},
        {"only the name changed, the type held twice", false, "9201",
         [](TInstitutionFrame &f) { f.edtnmei->setText(U("Школа В1 новая")); }, {},
         "Школа В1 новая|903|Село|901|901|||Работает||"},
        {"the type picked away and back", true, "9201",
         [](TInstitutionFrame &f) { pick(f.cmbxtei, U("Детсад")); pick(f.cmbxtei, U("СОШ")); }, {},
         "Школа В1|903|Село|901|901|||Работает||"},
        {"a type held twice picked anew", true, "9003", [](TInstitutionFrame &f) { pick(f.cmbxtei, U("СОШ")); },
         {typeTwice}, "Сад А3|901|Село|902|902|||Закрыто||"},
        {"a type held twice picked anew", false, "9003", [](TInstitutionFrame &f) { pick(f.cmbxtei, U("СОШ")); },
         {typeTwice}, "Сад А3|901|Село|902|902|||Закрыто||"},
        {"a district held twice in the home region picked anew", true, "9001", district("Район В"), {districtTwice},
         "Школа А1|901|Город|901|901|прим.|a1@x.ru|Работает|из модуля|a1.ru"},
        {"a district another region names too: the home region's", true, "9201", district("Район А"), {},
         "Школа В1|901|Село|901|901|||Работает||"},
        {"a district only another region names", true, "9201", district("Чужой район"), {},
         "Школа В1|904|Село|901|901|||Работает||"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.visible ? " (frvei)" : " (frei)"));
        Tei t(db.get());
        Tvedinst v(db.get());
        std::unique_ptr<TInstitutionFrame> f;
        if (c.visible)
            f = std::make_unique<Tfrvei>(nullptr, &v);
        else
            f = std::make_unique<Tfrei>(nullptr, &t);
        onRow(*f, U(c.id));
        f->LoadRecord();
        c.edit(*f);
        boxes.clear();
        EXPECT_EQ(f->UpdateData(), c.errors.isEmpty() ? 1 : 0);
        EXPECT_EQ(boxes.errors(), c.errors);
        EXPECT_EQ(stored(U(c.id)), U(c.stored));
        testdb::exec(dbName, reset);
    }
    testdb::exec(dbName, U("delete from typesedinsts where id=905; delete from regions where id in (906, 907)"));
}

TEST_F(InstitutionFrames, PanelWidthsAreKeptUnderTheFramesName)
{
    // Both lists follow the order of PanelWidths(): Panel12, Panel29, Panel14, Panel1, GroupBox1.
    // The changed widths all differ from the defaults, so a width that was not kept shows up.
    const QList<int> defaults = {220, 450, 220, 150, 450};
    const QList<int> changed = {300, 400, 420, 200, 500};
    for (const char *name : {"frei", "frvei"}) {
        SCOPED_TRACE(name);
        // Kept outside the lambda because a frame holds a plain pointer to its table object. A new
        // call replaces the object, which is fine only because the frame made before has ended
        // with its block.
        std::unique_ptr<Tei> t;
        std::unique_ptr<Tvedinst> v;
        const auto frame = [&]() -> std::unique_ptr<TInstitutionFrame> {
            if (U(name) == U("frei")) {
                t = std::make_unique<Tei>(db.get());
                return std::make_unique<Tfrei>(nullptr, t.get());
            }
            v = std::make_unique<Tvedinst>(db.get());
            return std::make_unique<Tfrvei>(nullptr, v.get());
        };
        {
            auto f = frame();
            f->resize(1200, 500);
            f->show();
            // The defaults, or as wide as a part needs to show its captions and boxes whole.
            const QWidget *parts[5] = {f->Panel12, f->Panel29, f->Panel14, f->Panel1, f->GroupBox1};
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(f->PanelWidths()[i], std::max(defaults[i], parts[i]->minimumSizeHint().width())) << i;
            // Makes sure that the rule above is really put to the test: if no part needed more
            // than its default, the larger of the two would always be the default.
            EXPECT_GT(f->Panel14->minimumSizeHint().width(), defaults[2]) << "the status and the location need more";
            // The user drags the splitters.
            const int sizes[5][2] = {{900, 300}, {800, 400}, {780, 420}, {220, 200}, {500, 700}};
            for (int i : {0, 1, 2, 4, 3})
                f->splitters[i]->setSizes({sizes[i][0], sizes[i][1]});
            EXPECT_EQ(f->PanelWidths(), changed);
        }
        // Read after the frame's block has ended, by which time the widths must be in the
        // settings. The frame's name begins the key, so the two frames do not overwrite each
        // other's widths.
        EXPECT_EQ(env->Settings().readInteger(U("positions"), U(name) + U("_Panel14_width"), 0), 420);
        EXPECT_EQ(env->Settings().readInteger(U("positions"), U(name) + U("_GroupBox1_width"), 0), 500);
        {
            auto f = frame();
            // Checked before show() and again after it: the widths must be there from
            // construction, and the first layout must not change them.
            EXPECT_EQ(f->PanelWidths(), changed);
            f->resize(1200, 500);
            f->show();
            EXPECT_EQ(f->PanelWidths(), changed);
        }
        {
            // Never shown: what was loaded goes back as it was.
            auto f = frame();
        }
        EXPECT_EQ(env->Settings().readInteger(U("positions"), U(name) + U("_Panel1_width"), 0), 200);
    }
}

TEST_F(InstitutionFrames, TheLetterAndTheSiteGoWhereTheyAreSent)
{
    Tei t(db.get());
    Tfrei f(nullptr, &t);
    QStringList sent, opened;
    bool confirm = false;
    int composed = 0;
    // The frame's three outward steps are replaced by lambdas that only record, so no letter
    // leaves and no browser opens. The returned value tells the frame whether the letter is to be
    // sent.
    f.composeLetter = [&](TInstitutionLetter &letter) {
        ++composed;
        letter = {U("Тема"), U("me@x.ru"), QString(), U("Текст")};
        return confirm;
    };
    f.sendLetter = [&](const QString &to, const TInstitutionLetter &letter) { sent << to + U("|") + letter.subject + U("|") + letter.body; };
    f.openSites = [&](const QString &sites) { opened << sites; };

    // No address: said before any letter is written.
    for (const char *none : {"", " ; "}) {
        // A lone separator with blanks counts as no address, just like an empty field. The counter
        // stays at 0, which shows that the user is told before having to write anything.
        boxes.clear();
        f.edtemails->setText(U(none));
        f.AOpenMail->trigger();
        EXPECT_EQ(composed, 0);
        EXPECT_EQ(boxes.infos(), QStringList{U("У учреждения нет адреса электронной почты.")});
    }
    EXPECT_EQ(sent, QStringList());

    boxes.clear();
    f.edtemails->setText(U("a@x.ru;b@x.ru"));
    // The letter is composed but not confirmed, so nothing is sent. The second trigger is
    // confirmed and sends once, with both addresses handed over as the one text typed in the
    // field.
    f.AOpenMail->trigger();
    EXPECT_EQ(sent, QStringList());
    confirm = true;
    f.AOpenMail->trigger();
    EXPECT_EQ(sent, QStringList{U("a@x.ru;b@x.ru|Тема|Текст")});

    // The site field is still empty, as no record was loaded, so the action must end without
    // calling the hook.
    f.AOpenURLei->trigger();
    EXPECT_EQ(opened, QStringList());
    f.edturlei->setText(U("a.ru;b.ru"));
    f.AOpenURLei->trigger();
    EXPECT_EQ(opened, QStringList{U("a.ru;b.ru")});
}

TEST_F(InstitutionFrames, TheTablesMakeTheirControllersOnceThroughTheHooks)
{
    // Registers what ShowEditor needs to make a controller. The table objects know no frame class
    // themselves, so the casts below check that each table was given its own kind.
    InstallInstitutionEditors();
    ASSERT_TRUE(db->OpenQuery(&list, kList, U("list")));
    {
        Tei t(db.get());
        t.ShowEditor(&list, U("id"), true, &reload);
        auto *c = dynamic_cast<TCfrei *>(t.EditController());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetCaption(), U("Редактирование таблицы ОУ"));
        EXPECT_EQ(c->GetTableName(), U("edinstitutes"));
        EXPECT_TRUE(c->IsAddMode());
        EXPECT_EQ(c->Frame()->List(), &list);
        EXPECT_EQ(c->Frame()->RefreshAction(), &reload);
        // The second call must reuse the controller made by the first and just switch it from
        // adding to editing.
        t.ShowEditor(&list, U("id"), false, nullptr);
        EXPECT_EQ(t.EditController(), c);
        EXPECT_FALSE(c->IsAddMode());
        // The list has only just been opened and stands on its first row, so the record loaded is
        // 9001.
        c->LoadRecord();
        EXPECT_EQ(c->Frame()->edtnmei->text(), U("Школа А1"));
    }
    {
        Tvedinst v(db.get());
        v.ShowEditor(&list, U("id"), false, &reload);
        auto *c = dynamic_cast<TCfrvei *>(v.EditController());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetTableName(), U("vedinst"));
        EXPECT_EQ(c->GetCaption(), U("Редактирование таблицы ОУ"));
        v.ShowEditor(&list, U("id"), true, &reload);
        EXPECT_EQ(v.EditController(), c);
        EXPECT_TRUE(c->IsAddMode());
    }
    EXPECT_EQ(boxes.shown().size(), 0);

    // Without the hook there is no editor, and that is said.
    SetTableEditorHook(U("edinstitutes"), nullptr);
    // A new table object is needed here, since one that has already made its controller would go
    // on using it and never ask for the hook.
    Tei t(db.get());
    t.ShowEditor(&list, U("id"), false, &reload);
    EXPECT_EQ(t.EditController(), nullptr);
    EXPECT_EQ(boxes.errors(), QStringList{U("Ошиюка выделения памяти!")});
}

// The school module's text is loaded by the region as it comes; a login that may not change
// it still saves the rest of its institution's card, and the text stays as it was stored.
TEST_F(InstitutionFrames, AnOrdinaryLoginSavesItsInstitutionWhateverTheSchoolModuleTextHolds)
{
    // The texts are pasted into the update as they stand, so each brings its own quoting: chr(10)
    // gives the line break, and the $$ quotes let the apostrophes stand without doubling.
    const struct {
        const char *what;
        const char *text; // an SQL expression
    } cases[] = {
        {"two blanks", "'Директор:  Иванова И. И.'"},
        {"a line break at the end", "'Данные на 01.09' || chr(10)"},
        {"an apostrophe", "$$ООО 'Ромашка'$$"},
        {"a blank in front", "' отступ'"},
    };
    institutions::OrdinaryLogin login(dbName, U("instsch"), 901);
    ASSERT_TRUE(connectAs(login.name, login.password));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testdb::exec(dbName, U("update edinstitutes set nameedinst='Школа А2', schmodule=") + U(c.text) + U(" where id=9002"));
        // Taken after the update, so it holds the case's text exactly as the table has it, with
        // its blanks, line break or apostrophes.
        const QString before = stored(U("9002"));
        boxes.clear();
        {
            Tvedinst v(db.get());
            Tfrvei f(nullptr, &v);
            onRow(f, U("9002"));
            f.LoadRecord();
            ASSERT_TRUE(f.mminfadm->isReadOnly());
            f.edtnmei->setText(U("Школа А2 новая"));
            EXPECT_EQ(f.UpdateData(), 1) << S(boxes.errors());
        }
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
        QString expected = before;
        // The bar at the end of the pattern ties the replacement to the whole name column. The
        // comparison then covers every other column too, so a single lost blank in the school
        // module's text fails the case.
        expected.replace(U("Школа А2|"), U("Школа А2 новая|"));
        EXPECT_EQ(stored(U("9002")), expected);
    }
    db.reset();
    ASSERT_TRUE(connectAs(testdb::adminLogin(), testdb::adminPassword()));
    testdb::exec(dbName, U("update edinstitutes set nameedinst='Школа А2', schmodule='' where id=9002"));
}

// A status the list of statuses does not hold (kept from before, or loaded by the region) is
// not emptied by a save of another field: the card either keeps it or says why it cannot.
TEST_F(InstitutionFrames, AStoredStatusOutsideTheListIsNotEmptiedByASaveOfAnotherField)
{
    testdb::exec(dbName, U("update edinstitutes set statusei='Реорганизовано' where id=9002"));
    Tei t(db.get());
    Tfrei f(nullptr, &t);
    onRow(f, U("9002"));
    f.LoadRecord();
    f.edtnmei->setText(U("Школа А2 новая"));
    // The result is left unchecked because both outcomes are allowed. The status in the table
    // decides, and the boxes are printed if it was lost.
    f.UpdateData();
    EXPECT_EQ(scalar(U("select statusei from edinstitutes where id=9002")), U("Реорганизовано")) << S(boxes.errors()) << S(boxes.infos());
    testdb::exec(dbName, U("update edinstitutes set nameedinst='Школа А2', statusei='Работает' where id=9002"));
}


// The frames' sessions with every statement logged, from a connection made after the log was
// set: what the making of a frame and the loading of a record ask the server.
class InstitutionFrameExchanges : public InstitutionFrames {
protected:
    testdb::ProgramStatements statements;

    void SetUp() override
    {
        // A fatal failure inside the base SetUp returns from that function only. This check stops
        // here as well, before db is dereferenced on the next line.
        ASSERT_NO_FATAL_FAILURE(InstitutionFrames::SetUp());
        ASSERT_TRUE(statements.start(dbName, *db)) << S(statements.error());
        env->SetCurrentLogin(U("teacher"));
    }

    void TearDown() override
    {
        statements.stop();
        InstitutionFrames::TearDown();
    }

    // The entries of the program's session while `step` ran.
    QList<testdb::LoggedStatement> asked(const std::function<void()> &step) { return statements.asked(step); }
};

TEST_F(InstitutionFrameExchanges, OpeningAnInstitutionAsksEachThingOnceInAFewExchanges)
{
    Tei t(db.get());
    Tvedinst v(db.get());
    // The numbers are upper limits, so a frame that asks less still passes. The table objects are
    // made beforehand, and what their construction may ask is not counted.
    const struct {
        const char *what;
        std::function<std::unique_ptr<TInstitutionFrame>()> make;
        int making;  // the pick lists
        int loading; // a level of the record's tree a request
    } cases[] = {
        // The institution, then its district, type and kind.
        {"frei", [&] { return std::make_unique<Tfrei>(nullptr, &t); }, 1, 2},
        // The view's row and the table's, both by the list's id.
        {"frvei", [&] { return std::make_unique<Tfrvei>(nullptr, &v); }, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TInstitutionFrame> frame;
        const QList<testdb::LoggedStatement> made = asked([&] { frame = c.make(); });
        EXPECT_LE(made.size(), c.making) << S(testdb::StatementLog::listed(made));
        // Run outside the measured steps: the query that opens the list belongs to the test and
        // would otherwise be charged to the frame.
        onRow(*frame, U("9001"));
        const QList<testdb::LoggedStatement> loaded = asked([&] { frame->LoadRecord(); });
        EXPECT_LE(loaded.size(), c.loading) << S(testdb::StatementLog::listed(loaded));
        // The two logs are joined before the check, so a statement sent once by the construction
        // and once more by the load counts as a repeat, though each log alone would look clean.
        EXPECT_EQ(testdb::StatementLog::askedAgain(made + loaded), QStringList())
            << S(testdb::StatementLog::listed(made + loaded));
        EXPECT_EQ(frame->edtnmei->text(), U("Школа А1"));
        EXPECT_EQ(frame->cmbxtei->currentText(), U("СОШ"));
        EXPECT_EQ(frame->cmbxkei->currentText(), U("Школы"));
        EXPECT_EQ(frame->cmbxstatus->currentText(), U("Работает"));
        // The next record costs as much as the first, the lists being read already.
        const QList<testdb::LoggedStatement> next = asked([&] { frame->NextRecord(); });
        EXPECT_LE(next.size(), c.loading) << S(testdb::StatementLog::listed(next));
        EXPECT_EQ(testdb::StatementLog::askedAgain(next), QStringList()) << S(testdb::StatementLog::listed(next));
        EXPECT_EQ(frame->edtnmei->text(), U("Школа А2"));
        EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join(u'|'));
    }
    // The plain pointer gives access to what only Tfrei has, the district's text and the regions,
    // while the unique_ptr declared next owns the frame.
    auto *frei = new Tfrei(nullptr, &t);
    const std::unique_ptr<TInstitutionFrame> owned(frei);
    onRow(*frei, U("9101"));
    frei->LoadRecord();
    EXPECT_EQ(frei->edtreg->text(), U("Район Б"));
    // Loading the record also puts its district into the cache of the regions, at index 0. That is
    // the place a later save takes the id from, so the text shown and the id must belong together.
    EXPECT_EQ(frei->Regions()->Cache()->GetKey(0), U("902"));
}

// The program's server process ended, as by a dropped link: the frame's next read fails. The
// frame and the list stay on the institution shown, after one message, and what is typed
// afterwards is saved to that institution.
TEST_F(InstitutionFrames, AReadThatFailsLeavesTheInstitutionShown)
{
    Tei t(db.get());
    Tvedinst v(db.get());
    const struct {
        const char *what;
        std::function<std::unique_ptr<TInstitutionFrame>()> make;
    } cases[] = {
        {"frei", [&] { return std::make_unique<Tfrei>(nullptr, &t); }},
        {"frvei", [&] { return std::make_unique<Tfrvei>(nullptr, &v); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TInstitutionFrame> frame = c.make();
        onRow(*frame, U("9002"));
        frame->LoadRecord();
        for (const char *step : {"next", "prior", "load"}) {
            SCOPED_TRACE(step);
            // The process id is asked anew at each step, as the one before has been ended. The
            // 5000 makes the server wait up to that many milliseconds for the process to go, so
            // the frame's next read surely meets a broken connection.
            testdb::exec(dbName, U("select pg_terminate_backend(%1, 5000)").arg(scalar(U("select pg_backend_pid()"))));
            boxes.clear();
            if (QByteArray(step) == "next")
                frame->NextRecord();
            else if (QByteArray(step) == "prior")
                frame->PriorRecord();
            else
                frame->LoadRecord();
            // Exactly one box: the failure must be told, but not once for each query of the load.
            // List and frame must agree on 9002 afterwards, or a later save would write one
            // institution's fields into another's row.
            EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors().join(u'|'));
            EXPECT_EQ(list.fieldText(U("id")), U("9002"));
            EXPECT_EQ(frame->edtnmei->text(), U("Школа А2"));
            EXPECT_EQ(frame->cmbxtei->currentText(), U("СОШ"));
            EXPECT_EQ(frame->cmbxlocation->currentText(), U("Село"));
        }
        boxes.clear();
        // Typed after three failed reads in a row. The save needs a working connection again and
        // must find the loaded values still in place to compare with.
        frame->edturlei->setText(U("a2.ru"));
        EXPECT_EQ(frame->UpdateData(), 1);
        EXPECT_EQ(boxes.infos(), QStringList{TInstitutionFrame::kUpdated}) << S(boxes.errors().join(u'|'));
        EXPECT_EQ(stored(U("9002")), U("Школа А2|901|Село|901|901||a2@x.ru|Работает||a2.ru"));
        // 9003 and 9001 are the rows the failed steps forward and back were heading for. Both must
        // be unchanged, which shows that the save did not follow a half-made move.
        EXPECT_EQ(stored(U("9003")), U("Сад А3|901|Село|902|902|||Закрыто||"));
        EXPECT_EQ(stored(U("9001")), U("Школа А1|901|Город|901|901|прим.|a1@x.ru|Работает|из модуля|a1.ru"));
        testdb::exec(dbName, U("update edinstitutes set urlei='' where id=9002"));
    }
}

} // namespace
