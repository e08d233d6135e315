// The institutions in the plug-ins the programs load: the list window (tirvan.so) shows the
// institutions list frame and the record-editor host (holmed.so) the institution frames, on
// the suite's districts of the home region. What the user changes reaches the database and
// the list; an ordinary login works with its own district's institutions only.

#include "HostActions.h"
#include "InstitutionsFixture.h"
#include "ModalList.h"
#include "PickerEditor.h"
#include "ScreenFit.h"
#include "HostFixture.h"
#include "Ucei.h"
#include "Ucfrei.h"
#include "Ucfrdb0.h"
#include "Ucfrvedinst.h"
#include "Ucregions.h"
#include "Ucvedinst.h"
#include "Ufrvedinst.h"
#include "Ufrvtbl.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

namespace {

using namespace hostactions;

class InstitutionHosts : public HostFixture {
protected:
    static void SetUpTestSuite()
    {
        StoreFixture::SetUpTestSuite();
        testdb::exec(dbName, QString::fromUtf8(institutions::kFixture));
    }

    std::unique_ptr<Tei> institutionsTable;
    std::unique_ptr<Tvedinst> visible;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(HostFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(PutLibraries({kListPluginFile, kEditorPluginFile}));
        InstallInstitutionEditors();
        InstallInstitutionList();
    }
    void TearDown() override
    {
        CloseHosts();
        institutionsTable.reset();
        visible.reset();
        SetTableEditorHook(Tei::Description().table, nullptr);
        SetTableEditorHook(Tvedinst::Description().table, nullptr);
        SetInstitutionListHook(nullptr);
        StoreFixture::TearDown();
    }

    QString stored(const QString &id)
    {
        return scalar(U("select concat_ws('|', nameedinst, regionid, cityvillage, kindid, typeid, addinformation,"
                        " email, statusei, schmodule, urlei) from edinstitutes where id=")
                      + id);
    }

    // The institutions list window, as the main window opens it.
    Tfrvedinst *openInstitutionsList()
    {
        institutionsTable = std::make_unique<Tei>(db.get());
        institutionsTable->PrepareView(0);
        institutionsTable->OpenListForm(1, 1, false);
        QWidget *window = TopLevel(QStringLiteral("frmlist"));
        EXPECT_TRUE(window) << S(boxes.errors().join('|'));
        return window ? window->findChild<Tfrvedinst *>() : nullptr;
    }

    // The record editor on the list's institution of that id.
    template <class Frame>
    Frame *edit(Tdbtable &table, Tfrvtbl &list, const QString &id)
    {
        EXPECT_TRUE(list.qtbl->locate(QStringLiteral("id"), id)) << S(id);
        table.OpenEditorForm(list.qtbl, QStringLiteral("id"), false, false, list.AReload);
        QWidget *editor = TopLevel(QStringLiteral("frmeditor"));
        EXPECT_TRUE(editor) << S(boxes.errors().join('|'));
        return editor ? editor->findChild<Frame *>() : nullptr;
    }
};

TEST_F(InstitutionHosts, TheInstitutionsListOpensInTheListWindowAndARowEditsInTheHost)
{
    Tfrvedinst *listFrame = openInstitutionsList();
    ASSERT_TRUE(listFrame);
    QWidget *list = listFrame->window();
    EXPECT_EQ(list->windowTitle(), Tei::kListCaption);
    EXPECT_EQ(list, institutionsTable->ListHost());
    Tfrvtbl &rows = *listFrame->frtei;
    // The districts of the home region only; read only in the list itself.
    EXPECT_EQ(rows.qtbl->rowCount(), 5);
    EXPECT_FALSE(rows.qtbl->locate(QStringLiteral("id"), QStringLiteral("9401")));
    EXPECT_FALSE(rows.AEditRec->isEnabled());

    auto *frame = edit<Tfrei>(*institutionsTable, rows, U("9002"));
    ASSERT_TRUE(frame);
    QWidget *editor = frame->window();
    EXPECT_EQ(editor->windowTitle(), Tei::kEditorCaption);
    EXPECT_EQ(frame->edtnmei->text(), U("Школа А2"));
    EXPECT_EQ(frame->edtreg->text(), U("Район А"));
    EXPECT_EQ(frame->cmbxkei->currentText(), U("Школы"));

    Typed(frame->edtnmei, U("Школа А2 им. Пушкина"));
    Chosen(frame->cmbxstatus, U("Закрыто"));
    Typed(frame->mmaddinf, U("прим."));
    Press(editor, "btnUpdate");
    EXPECT_EQ(boxes.infos(), QStringList{TInstitutionFrame::kUpdated}) << S(boxes.errors().join('|'));
    EXPECT_EQ(stored(U("9002")), U("Школа А2 им. Пушкина|901|Село|901|901|прим.|a2@x.ru|Закрыто||"));
    ASSERT_TRUE(rows.qtbl->locate(QStringLiteral("id"), QStringLiteral("9002")));
    EXPECT_EQ(rows.qtbl->fieldText(QStringLiteral("nameedinst")), U("Школа А2 им. Пушкина")) << "the list was reloaded";

    // More of the note typed after the save is a change again: closing asks, and the answer
    // saves it.
    boxes.clear();
    Typed(frame->mmaddinf, U(" новое"));
    boxes.answer({true});
    editor->close();
    EXPECT_EQ(boxes.questions(), QStringList{TInstitutionFrame::kAskSave});
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(stored(U("9002")), U("Школа А2 им. Пушкина|901|Село|901|901|прим. новое|a2@x.ru|Закрыто||"));

    testdb::exec(dbName, U("update edinstitutes set nameedinst='Школа А2', statusei='Работает', addinformation=''"
                           " where id=9002"));
}

// On a screen of 1024x768 the institutions list window and the institution editor show every
// label and button whole, the status box its status.
TEST_F(InstitutionHosts, TheListAndTheEditorShowEveryCaptionWhole)
{
    Tfrvedinst *listFrame = openInstitutionsList();
    ASSERT_TRUE(listFrame);
    QWidget *list = listFrame->window();
    list->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(screenfit::CutCaptions(list).isEmpty()) << S(screenfit::CutCaptions(list).join(u'\n'));
    auto *frame = edit<Tfrei>(*institutionsTable, *listFrame->frtei, U("9002"));
    ASSERT_TRUE(frame);
    QWidget *editor = frame->window();
    editor->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(screenfit::InsideItsScreen(editor)) << editor->width() << 'x' << editor->height();
    EXPECT_TRUE(screenfit::CutCaptions(editor).isEmpty()) << S(screenfit::CutCaptions(editor).join(u'\n'));
    ASSERT_FALSE(frame->cmbxstatus->currentText().isEmpty());
    QStyleOptionComboBox option;
    option.initFrom(frame->cmbxstatus);
    const QRect field = frame->cmbxstatus->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                                   QStyle::SC_ComboBoxEditField, frame->cmbxstatus);
    EXPECT_GE(field.width(), frame->cmbxstatus->fontMetrics().horizontalAdvance(frame->cmbxstatus->currentText()))
        << S(frame->cmbxstatus->currentText());
}

TEST_F(InstitutionHosts, ADistrictPickedFromTheListWindowIsAChangeOfTheUsers)
{
    Tfrvedinst *listFrame = openInstitutionsList();
    ASSERT_TRUE(listFrame);
    auto *frame = edit<Tfrei>(*institutionsTable, *listFrame->frtei, U("9003"));
    ASSERT_TRUE(frame);
    QWidget *editor = frame->window();

    auto *button = editor->findChild<QToolButton *>();
    for (auto *b : editor->findChildren<QToolButton *>())
        if (b->defaultAction() == frame->ASelreg)
            button = b;
    ASSERT_TRUE(button && button->defaultAction() == frame->ASelreg);
    const bool reached = testdb::ActOnModalList([&] { button->click(); }, [&](QWidget &window, Tfrvtbl &picker) {
        EXPECT_TRUE(picker.qtbl->locate(QStringLiteral("region"), U("Район Б")));
        picker.ASelect->trigger();
        if (window.isVisible())
            window.close();
    });
    ASSERT_TRUE(reached) << "no modal list of districts";
    EXPECT_EQ(frame->edtreg->text(), U("Район Б"));

    // Closing asks about the district the user picked; the answer saves it.
    boxes.answer({true});
    editor->close();
    EXPECT_EQ(boxes.questions(), QStringList{TInstitutionFrame::kAskSave});
    EXPECT_EQ(stored(U("9003")), U("Сад А3|902|Село|902|902|||Закрыто||"));
    testdb::exec(dbName, U("update edinstitutes set regionid=901 where id=9003"));
}

// The district picker of the institution editor, and a district's editor opened from it: the
// editor takes input over the picker, the institution editor keeps what was typed in it, a
// district saved is the one the picker then stands on, in every order the user tries to close.
TEST_F(InstitutionHosts, ADistrictEditedFromThePickerLeavesTheInstitutionEditorWhole)
{
    InstallOneFieldEditor();
    Tfrvedinst *listFrame = openInstitutionsList();
    ASSERT_TRUE(listFrame);
    auto *frame = edit<Tfrei>(*institutionsTable, *listFrame->frtei, U("9003"));
    ASSERT_TRUE(frame);
    QWidget *editor = frame->window();
    QToolButton *button = nullptr;
    for (auto *b : editor->findChildren<QToolButton *>())
        if (b->defaultAction() == frame->ASelreg)
            button = b;
    ASSERT_TRUE(button);
    for (const bool save : {false, true}) {
        for (const pickereditor::TOrder order : pickereditor::kOrders) {
            SCOPED_TRACE(std::string(save ? "saved, " : "dropped, ") + pickereditor::Name(order));
            Typed(frame->edtnmei, U("Сад А3 новый"));
            boxes.clear();
            QString current;
            pickereditor::TSteps steps;
            steps.behind = editor;
            steps.open = [&] { button->click(); };
            steps.place = [](Tfrvtbl &f) { EXPECT_TRUE(f.qtbl->locate(QStringLiteral("id"), QStringLiteral("902"))); };
            steps.inEditor = [&](QWidget &districtEditor, Tfrvtbl &) {
                auto *name = districtEditor.findChild<QLineEdit *>(QStringLiteral("edtvalfld"));
                ASSERT_TRUE(name);
                ASSERT_TRUE(pickereditor::TypeThroughPlatform(name, QStringLiteral(" 2")));
                if (save) {
                    pickereditor::Press(districtEditor, "btnUpdate");
                    EXPECT_EQ(boxes.infos(), QStringList{Tfrdb0::kUpdated}) << S(boxes.errors().join('|'));
                    return;
                }
                boxes.answer({false});
                pickereditor::Press(districtEditor, "btnNext");
                ASSERT_TRUE(pickereditor::TypeThroughPlatform(name, QStringLiteral("y")));
                boxes.answer({false});
                pickereditor::Press(districtEditor, "btnClose");
            };
            steps.afterEditor = [&](Tfrvtbl &picker) {
                current = picker.qtbl->fieldText(QStringLiteral("region"));
                picker.ASelect->trigger();
            };
            pickereditor::ExpectHeld(pickereditor::Run(steps, order));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(editor->isVisible());
            EXPECT_EQ(frame->edtnmei->text(), U("Сад А3 новый")) << "the institution's typing is kept";
            const QString expected = save ? U("Район Б 2") : U("Район В");
            EXPECT_EQ(current, expected) << "the picker stands on the district edited";
            EXPECT_EQ(frame->edtreg->text(), expected);
            EXPECT_EQ(scalar(U("select region from regions where id=902")), save ? U("Район Б 2") : U("Район Б"));
            testdb::exec(dbName, U("update regions set region='Район Б' where id=902"));
        }
    }
    // Closing the institution editor asks about its own changes only.
    boxes.clear();
    boxes.answer({false});
    editor->close();
    EXPECT_EQ(boxes.questions(), QStringList{TInstitutionFrame::kAskSave});
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(stored(U("9003")), U("Сад А3|901|Село|902|902|||Закрыто||"));
    SetOneFieldEditorHook(nullptr);
}

// An institution saved as new that is already stored (its name in its district) is refused,
// and the editor window knows it was not saved: what was typed is still a change, and closing
// asks about it instead of dropping it.
TEST_F(InstitutionHosts, AnInstitutionRefusedAsStoredAlreadyStaysAnUnsavedChange)
{
    Tfrvedinst *listFrame = openInstitutionsList();
    ASSERT_TRUE(listFrame);
    auto *frame = edit<Tfrei>(*institutionsTable, *listFrame->frtei, U("9002"));
    ASSERT_TRUE(frame);
    QWidget *editor = frame->window();
    const QString count = scalar(U("select count(*) from edinstitutes"));
    Typed(frame->edtnmei, U("Школа А1"));
    Press(editor, "btnInsert");
    EXPECT_EQ(boxes.infos(), QStringList{TInstitutionFrame::kExists}) << S(boxes.errors().join('|'));
    EXPECT_EQ(scalar(U("select count(*) from edinstitutes")), count);

    boxes.clear();
    boxes.answer({false});
    editor->close();
    EXPECT_EQ(boxes.questions(), QStringList{TInstitutionFrame::kAskSave});
    EXPECT_EQ(stored(U("9002")), U("Школа А2|901|Село|901|901||a2@x.ru|Работает||"));
}

TEST_F(InstitutionHosts, AnOrdinaryLoginEditsItsOwnInstitutionsThroughTheView)
{
    institutions::OrdinaryLogin login(dbName, U("insthost"), 901);
    db->UnloadPlugins();
    ASSERT_TRUE(connectAs(login.name, login.password));

    visible = std::make_unique<Tvedinst>(db.get());
    visible->PrepareView(0);
    visible->OpenListForm(1, 0, false);
    QWidget *list = TopLevel(QStringLiteral("frmlist"));
    ASSERT_TRUE(list) << S(boxes.errors().join('|'));
    auto *rows = list->findChild<Tfrvtbl *>();
    ASSERT_TRUE(rows);
    // The database decides: the login's district only.
    QStringList ids;
    for (int r = 0; r < rows->qtbl->rowCount(); ++r)
        ids << rows->qtbl->text(r, rows->qtbl->fieldIndex(QStringLiteral("id")));
    ids.sort();
    EXPECT_EQ(ids, (QStringList{U("9001"), U("9002"), U("9003")}));

    ASSERT_TRUE(rows->qtbl->locate(QStringLiteral("id"), QStringLiteral("9001")));
    rows->AEditRec->trigger();
    QWidget *editor = TopLevel(QStringLiteral("frmeditor"));
    ASSERT_TRUE(editor) << S(boxes.errors().join('|'));
    auto *frame = editor->findChild<Tfrvei *>();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->cmbxreg->count(), 1);
    EXPECT_EQ(frame->cmbxreg->currentText(), U("Район А"));
    EXPECT_EQ(frame->edtemails->text(), U("a1@x.ru"));
    EXPECT_TRUE(frame->mminfadm->isReadOnly()) << "not a privileged login";

    Typed(frame->edtemails, U("a1@x.ru;school1@x.ru"));
    Chosen(frame->cmbxtei, U("Детсад"));
    Press(editor, "btnUpdate");
    EXPECT_EQ(boxes.infos(), QStringList{TInstitutionFrame::kUpdated}) << S(boxes.errors().join('|'));
    ASSERT_TRUE(rows->qtbl->locate(QStringLiteral("id"), QStringLiteral("9001")));
    EXPECT_EQ(rows->qtbl->fieldText(QStringLiteral("emails")), U("a1@x.ru;school1@x.ru")) << "the list was reloaded";

    // Back to the owner to read what was stored; the ids came back from the names.
    CloseHosts();
    visible.reset();
    ASSERT_TRUE(connectAs(testdb::adminLogin(), testdb::adminPassword()));
    EXPECT_EQ(stored(U("9001")), U("Школа А1|901|Город|901|902|прим.|a1@x.ru;school1@x.ru|Работает|из модуля|a1.ru"));
    testdb::exec(dbName, U("update edinstitutes set email='a1@x.ru', typeid=901 where id=9001"));
}

} // namespace
