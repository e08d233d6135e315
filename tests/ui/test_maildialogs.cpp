/*
 * Drives the mail compose dialog, the export period dialog and the About box through their own
 * widgets, then checks what the user would see, what the caller gets back and what lands in the
 * settings. The dialogs share the fixture's env, so what one stores on closing becomes the
 * starting state of the next one in the same test. A test that needs defaults therefore has to
 * clear the stored section first. Where an academic year matters, the date is fixed before the
 * dialog or the stepping function runs, so the results do not move with the calendar.
 */
#include "DialogsRecorder.h"
#include "EnvironmentObjectFixture.h"
#include "QtPrinters.h"
#include "Uacademicyear.h"
#include "Uenvstavrel.h"
#include "Uformrss.h"
#include "StavrelVersion.h"
#include "Ulicence.h"
#include "Updexcel.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Adds a recorder to the environment fixture. As a member it is built after the base fixture and
// destroyed before it, so it is there for the whole body of a test.
class Dialogs : public EnvironmentObjectFixture {
protected:
    dialogs::Recorder recorder;
};

// ---- mail compose dialog ----

TEST_F(Dialogs, ComposeSendNeedsASubjectAndAReplyAddress)
{
    // With both fields empty only the subject is reported, so the checks stop at the first
    // failure. A tag of 0 stands for a refused send, 1 for an accepted one.
    const struct {
        QString subject, reply;
        QStringList errors;
        int tag;
    } cases[] = {
        {QString(), QString(), {QStringLiteral("Пустая тема")}, 0},
        {QStringLiteral("Тема"), QString(), {QStringLiteral("Пустой адрес ответа")}, 0},
        {QString(), QStringLiteral("r@x.example"), {QStringLiteral("Пустая тема")}, 0},
        {QStringLiteral(" "), QStringLiteral(" "), {}, 1}, // blanks are not empty
        {QStringLiteral("Тема"), QStringLiteral("r@x.example"), {}, 1},
    };
    for (const auto &c : cases) {
        // The recorder outlives the loop's dialogs. Without this the second case would still hold
        // the first one's message and the comparison of whole lists would fail.
        recorder.clear();
        Tformss dialog(nullptr, env.get(), 0);
        dialog.show();
        dialog.edttheme->setText(c.subject);
        // Set even when the case wants it empty: a dialog starts with the reply address stored by
        // the one before it, here the previous case.
        dialog.edtreply->setText(c.reply);
        dialog.btnSend->click();
        EXPECT_EQ(recorder.errors(), c.errors) << c.subject.toStdString();
        EXPECT_EQ(dialog.Tag(), c.tag);
        // A refused send has to leave the dialog open so that the user can correct the field; an
        // accepted one closes it.
        EXPECT_EQ(dialog.isVisible(), c.tag == 0);
    }
}

TEST_F(Dialogs, ComposeGivesItsValuesBackAfterAModalSend)
{
    const QString file = root.filePath(QStringLiteral("Отчёт.xlsx"));
    Tformss dialog(nullptr, env.get(), 0);
    // exec() blocks in an event loop of its own, so the fields are filled from a zero timer that
    // fires once that loop runs. The click has to close the dialog, or exec() would not return and
    // the test would hang.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.edttheme->setText(QStringLiteral("Сведения"));
        dialog.edtreply->setText(QStringLiteral("r@x.example"));
        dialog.edtfname->setText(file);
        dialog.mmmail->setPlainText(QStringLiteral("Строка 1\nСтрока 2"));
        dialog.btnSend->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.Tag(), 1);
    // Read after exec() has returned: the caller takes the values from the closed dialog, so they
    // must survive its closing.
    EXPECT_EQ(dialog.Subject(), QStringLiteral("Сведения"));
    EXPECT_EQ(dialog.ReplyTo(), QStringLiteral("r@x.example"));
    EXPECT_EQ(dialog.Attachment(), file);
    EXPECT_EQ(dialog.MessageText(), QStringLiteral("Строка 1\nСтрока 2"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Рассылка от программы"));
}

TEST_F(Dialogs, ComposeRemembersTheReplyAddressHoweverItCloses)
{
    // The send case also sets a subject, since an empty one would be refused and the dialog would
    // stay open.
    const struct {
        const char *how;
        std::function<void(Tformss &)> close;
    } cases[] = {
        {"close box", [](Tformss &d) { d.close(); }},
        {"Отмена", [](Tformss &d) { d.btnClearDates->click(); }},
        {"send", [](Tformss &d) { d.edttheme->setText(QStringLiteral("t")); d.btnSend->click(); }},
    };
    int n = 0;
    for (const auto &c : cases) {
        // Each case has its own address, reply1 to reply3, so a value left in the settings by the
        // previous case cannot pass for this one's.
        const QString reply = QStringLiteral("reply%1@x.example").arg(++n);
        {
            Tformss dialog(nullptr, env.get(), 0);
            dialog.show();
            dialog.edtreply->setText(reply);
            c.close(dialog);
            EXPECT_FALSE(dialog.isVisible()) << c.how;
            // Wrapped in QByteArray to compare the characters; two plain char pointers would be
            // compared by address.
            EXPECT_EQ(dialog.Tag(), QByteArray(c.how) == "send" ? 1 : 0) << c.how;
        }
        EXPECT_EQ(env->Settings().readString(QStringLiteral("mail_rss"), QStringLiteral("formss__reply")), reply) << c.how;
        // The first dialog is already destroyed here, so the address can reach this one only
        // through the settings.
        Tformss next(nullptr, env.get(), 0);
        EXPECT_EQ(next.edtreply->text(), reply) << c.how;
    }
}

TEST_F(Dialogs, ComposeModeOneShowsOnlySubjectReplyAndButtons)
{
    Tformss dialog(nullptr, env.get(), 1);
    // A child widget counts as visible only once its window is shown, so the checks below need
    // this call.
    dialog.show();
    EXPECT_TRUE(dialog.Panel1->isVisible());
    EXPECT_TRUE(dialog.Panel2->isVisible());
    EXPECT_FALSE(dialog.Panel3->isVisible());
    EXPECT_FALSE(dialog.GroupBox1->isVisible());
    EXPECT_TRUE(dialog.btnSend->isVisible());
    EXPECT_TRUE(dialog.btnClearDates->isVisible());
    // The attachment field still exists in mode 1, only hidden. A path put into it must not come
    // out of Attachment().
    dialog.edtfname->setText(QStringLiteral("/etc/hostname"));
    EXPECT_EQ(dialog.Attachment(), QString());
    EXPECT_EQ(dialog.MessageText(), QString());

    Tformss full(nullptr, env.get(), 0);
    full.show();
    EXPECT_TRUE(full.Panel3->isVisible());
    EXPECT_TRUE(full.GroupBox1->isVisible());
    EXPECT_EQ(full.GroupBox1->title(), QStringLiteral(" Текст сообщения "));
    EXPECT_EQ(full.Label2->text(), QStringLiteral("Адрес ответа   "));
}

// ---- export period dialog ----

TEST(StepAcademicYear, StepsFromTheFirstYear)
{
    // The first year alone decides the result: "2007-2011" steps up to "2008-2009", so a range of
    // several years shrinks to one. " 2012/13 " steps down to "2011-2012" in spite of its blanks
    // and slash. Texts with no year to read, and a number as long as 99999999999, come back
    // unchanged.
    const struct {
        const char *text;
        bool up;
        const char *expected;
    } cases[] = {
        {"2009-2010", true, "2010-2011"},  {"2009-2010", false, "2008-2009"}, {"", true, "2011-2012"},
        {"", false, "2009-2010"},          {"2007-2011", true, "2008-2009"},  {"2007-2011", false, "2006-2007"},
        {"учебный год", true, "учебный год"}, {"-", false, "-"},            {"2015", true, "2016-2017"},
        {" 2012/13 ", false, "2011-2012"},  {"99999999999-1", true, "99999999999-1"},
    };
    // An empty box counts as the academic year before the current one (2010-2011 here).
    const TFixedToday today(QDate(2011, 10, 1));
    for (const auto &c : cases)
        EXPECT_EQ(StepAcademicYear(QString::fromUtf8(c.text), c.up), QString::fromUtf8(c.expected))
            << c.text << (c.up ? " up" : " down");
}

TEST(StepAcademicYear, AnEmptyBoxStepsUpToTheCurrentYear)
{
    // The academic year turns on 1 September. On 31 August 2026 the current one is still
    // 2025-2026, so an empty box counts as 2024-2025 and steps to 2025-2026 or 2023-2024. One day
    // later both results are a year further on.
    const struct {
        QDate today;
        const char *up, *down;
    } cases[] = {
        {QDate(2026, 8, 31), "2025-2026", "2023-2024"},
        {QDate(2026, 9, 1), "2026-2027", "2024-2025"},
        {QDate(2027, 2, 28), "2026-2027", "2024-2025"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString());
        const TFixedToday today(c.today);
        EXPECT_EQ(StepAcademicYear(QString(), true), QString::fromLatin1(c.up));
        EXPECT_EQ(StepAcademicYear(QString(), false), QString::fromLatin1(c.down));
    }
}

TEST_F(Dialogs, PeriodDialogStartsAtTheCurrentYearAndTakesTheYearsAsTyped)
{
    const struct {
        QDate today;
        const char *year;
    } days[] = {{QDate(2026, 8, 31), "2025-2026"}, {QDate(2026, 9, 1), "2026-2027"}};
    for (const auto &d : days) {
        SCOPED_TRACE(d.year);
        const TFixedToday today(d.today);
        // Built and destroyed without being closed. The second pass expects 2026-2027, so the year
        // has to come from the date and not from the dialog of the first pass.
        Tfpdexcel dialog(nullptr, env.get());
        EXPECT_EQ(dialog.edtfwrya->text(), QString::fromLatin1(d.year));
    }
    // What is typed is the period, a range of several years too: the report takes it as it is.
    for (const char *typed : {"2022-2023", "2007-2011", "2022"}) {
        SCOPED_TRACE(typed);
        Tfpdexcel dialog(nullptr, env.get());
        dialog.show();
        // Without this choice OK would give the all-years period and ignore the typed text.
        dialog.rbtnpd->click();
        dialog.edtfwrya->setFocus();
        // Key clicks insert at the cursor, so the year already in the box has to be selected to be
        // replaced. Real key events, unlike setText(), would also show up an input mask or a
        // validator that blocks some characters.
        dialog.edtfwrya->selectAll();
        QTest::keyClicks(dialog.edtfwrya, QString::fromLatin1(typed));
        EXPECT_EQ(dialog.edtfwrya->text(), QString::fromLatin1(typed));
        dialog.bbtnOk->click();
        EXPECT_EQ(dialog.Period, QString::fromLatin1(typed));
    }
}

TEST_F(Dialogs, PeriodDialogStartsFromDefaultsAndKeepsThemWithoutOk)
{
    const TFixedToday today(QDate(2011, 10, 1));
    Tfpdexcel dialog(nullptr, env.get());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Период выгрузки"));
    EXPECT_EQ(dialog.edtfwrya->text(), QStringLiteral("2011-2012"));
    EXPECT_TRUE(dialog.rbtnall->isChecked());
    EXPECT_FALSE(dialog.rbtnpd->isChecked());
    for (QCheckBox *box : {dialog.chbxws, dialog.chbxng, dialog.chbxcrs, dialog.chbxatt, dialog.chbxaw})
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_TRUE(dialog.chbxng->isEnabled());

    // From 2011-2012 one step up gives 2012-2013, and two steps down from there give 2010-2011,
    // the text that is stored below.
    dialog.rbtnpd->click();
    dialog.chbxcrs->click();
    dialog.udfwryearUp->click();
    EXPECT_EQ(dialog.edtfwrya->text(), QStringLiteral("2012-2013"));
    dialog.udfwryearDown->click();
    dialog.udfwryearDown->click();
    EXPECT_EQ(dialog.edtfwrya->text(), QStringLiteral("2010-2011"));
    dialog.close();

    // Closed without OK, the result fields keep their initial values: the whole period and all
    // five flags set, although four of the five boxes are unticked at this point.
    EXPECT_EQ(dialog.Period, QStringLiteral("1900-5000"));
    for (bool flag : {dialog.WithWorkplaces, dialog.WithWorkload, dialog.WithCourses, dialog.WithAttestations,
                      dialog.WithAwards})
        EXPECT_TRUE(flag);
    const IniFile ini = env->Settings();
    // The state of the widgets is stored even without OK, separately from the results.
    EXPECT_EQ(ini.readString(QStringLiteral("positions"), QStringLiteral("fpdexcel_edtfwrya_text")),
              QStringLiteral("2010-2011"));
    EXPECT_TRUE(ini.readBool(QStringLiteral("positions"), QStringLiteral("fpdexcel_rbtnpd_bool"), false));
    // The fallback is the opposite of the expected value, here and in the reads around it, so a
    // missing key fails the check.
    EXPECT_FALSE(ini.readBool(QStringLiteral("positions"), QStringLiteral("fpdexcel_rbtnall_bool"), true));
    EXPECT_TRUE(ini.readBool(QStringLiteral("positions"), QStringLiteral("fpdexcel_chbxcrs_bool"), false));
}

TEST_F(Dialogs, PeriodDialogOkGivesThePeriodAndTheFlags)
{
    const struct {
        bool allYears;
        QString typed, period;
    } cases[] = {
        {true, QStringLiteral("2009-2010"), QStringLiteral("1900-5000")},
        {false, QStringLiteral("2009-2010"), QStringLiteral("2009-2010")},
        {false, QStringLiteral("что угодно"), QStringLiteral("что угодно")}, // not validated
    };
    for (const auto &c : cases) {
        // The clicks below toggle. With the boxes stored as ticked by the previous case, they
        // would untick them.
        env->Settings().eraseSection(QStringLiteral("positions")); // each case from the defaults
        Tfpdexcel dialog(nullptr, env.get());
        dialog.show();
        (c.allYears ? dialog.rbtnall : dialog.rbtnpd)->click();
        dialog.edtfwrya->setText(c.typed);
        dialog.chbxws->click();
        dialog.chbxng->click();
        dialog.chbxaw->click();
        dialog.bbtnOk->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.Period, c.period);
        EXPECT_TRUE(dialog.WithWorkplaces);
        EXPECT_TRUE(dialog.WithWorkload);
        EXPECT_FALSE(dialog.WithCourses);
        EXPECT_FALSE(dialog.WithAttestations);
        EXPECT_TRUE(dialog.WithAwards);
    }
}

TEST_F(Dialogs, PeriodDialogWorkloadFollowsPlacesOfWorkOnlyWhenClicked)
{
    {
        Tfpdexcel dialog(nullptr, env.get());
        dialog.show();
        dialog.chbxws->click();
        dialog.chbxng->click();
        EXPECT_TRUE(dialog.chbxng->isEnabled());
        EXPECT_TRUE(dialog.chbxng->isChecked());
        dialog.chbxws->click(); // unticked: the workload goes with it
        EXPECT_FALSE(dialog.chbxng->isEnabled());
        EXPECT_FALSE(dialog.chbxng->isChecked());
        // Ticking places of work again only enables the workload box; its lost tick does not come
        // back.
        dialog.chbxws->click();
        EXPECT_TRUE(dialog.chbxng->isEnabled());
        EXPECT_FALSE(dialog.chbxng->isChecked());
    }
    // Stored states come back as they were, without the rule.
    IniFile ini = env->Settings();
    // This pair goes against the click rule, which would have cleared and disabled the workload
    // box when places of work was unticked.
    ini.writeBool(QStringLiteral("positions"), QStringLiteral("fpdexcel_chbxng_bool"), true);
    ini.writeBool(QStringLiteral("positions"), QStringLiteral("fpdexcel_chbxws_bool"), false);
    Tfpdexcel restored(nullptr, env.get());
    // The dialog is not shown here, so the stored states have to be applied by its constructor.
    EXPECT_TRUE(restored.chbxng->isChecked());
    EXPECT_TRUE(restored.chbxng->isEnabled());
    EXPECT_FALSE(restored.chbxws->isChecked());
}

// ---- About box ----

TEST(Licence, ShowsTheDistributionAndRightsStatements)
{
    Tflicence box(nullptr);
    box.show();
    EXPECT_EQ(box.objectName(), QStringLiteral("flicence"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("О программе"));
    EXPECT_EQ(box.width(), 319);
    // Only a lower bound, unlike the width: the height depends on how many lines the wrapped text
    // takes in the font at hand.
    EXPECT_GE(box.height(), 175);
    const QString text = box.StaticText1->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("\n\n\n ")));
    EXPECT_TRUE(text.contains(QStringLiteral("бесплатно")));
    EXPECT_TRUE(text.contains(QStringLiteral("Все права на программу принадлежат")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Версия ") + QStringLiteral(STAVREL_VERSION))) << text.toStdString();
    EXPECT_EQ(box.StaticText1->frameShadow(), QFrame::Sunken);
    // The paragraphs are wrapped by the label, not broken by hand, and shown whole.
    for (const QString &paragraph : text.split(QStringLiteral("\n\n"))) {
        SCOPED_TRACE(paragraph.toStdString());
        // The text opens with three line breaks, so splitting at pairs leaves an empty piece and
        // then one that starts with a single break. trimmed() drops that one, and only breaks
        // inside a paragraph are caught.
        EXPECT_FALSE(paragraph.trimmed().contains(u'\n'));
    }
    // heightForWidth() gives the height the wrapped text needs at the label's present width; a
    // smaller label would cut off the last lines.
    EXPECT_GE(box.StaticText1->height(), box.StaticText1->heightForWidth(box.StaticText1->width()));
}

} // namespace
