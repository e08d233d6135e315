/*
 * Checks that a window's position and size survive a round trip through the settings file, and
 * that the login dialog has the right layout, ways out and returned texts. The placement tests
 * write with SaveFormPlacement and read with LoadFormPlacement on a different widget, so the
 * settings file is the only channel between the two calls. The modal tests queue their user
 * actions on a zero timer before entering exec or AskLogin, because those calls return only once
 * the dialog has closed.
 */
#include "EnvironmentObjectFixture.h"
#include "QtPrinters.h"
#include "Uenvstavrel.h"
#include "Uformplacement.h"
#include "Upassword.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// ---- window placement ----

class Placement : public EnvironmentObjectFixture {
protected:
    // The object name matters as much as the geometry: the tests expect it as the section name, so
    // two widgets made here share one saved placement. The placement tests never show the widget,
    // so no window manager can alter the numbers given to it.
    static std::unique_ptr<QWidget> form(const QRect &geometry)
    {
        auto w = std::make_unique<QWidget>();
        w->setObjectName(QStringLiteral("Tfmain"));
        w->resize(geometry.size());
        w->move(geometry.topLeft());
        return w;
    }
};

TEST_F(Placement, SavedPlacementComesBackInItsOwnSection)
{
    struct Case {
        QString suffix;
        QString section;
    };
    // The suffix picks the section: an empty one gives "Tfmain", while "pick" gives "Tfmain_pick".
    const Case cases[] = {{QString(), QStringLiteral("Tfmain")}, {QStringLiteral("pick"), QStringLiteral("Tfmain_pick")}};
    const QRect saved(31, 42, 640, 480);
    for (const Case &c : cases) {
        // The temporary widget lives until this statement ends, so the raw pointer is valid for
        // the whole call. It is gone before the load, which therefore has to take the numbers from
        // the file.
        SaveFormPlacement(*env, form(saved).get(), c.suffix);
        const IniFile ini = env->Settings();
        // List equality covers order and length too, so an extra key or a changed order of writing
        // fails here.
        EXPECT_EQ(ini.keys(c.section),
                  (QStringList{QStringLiteral("width"), QStringLiteral("height"), QStringLiteral("left"), QStringLiteral("top")}));
        EXPECT_EQ(ini.readString(c.section, QStringLiteral("width")), QStringLiteral("640"));
        EXPECT_EQ(ini.readString(c.section, QStringLiteral("top")), QStringLiteral("42"));

        // All four starting numbers differ from the saved ones, so a load that skips even one of
        // them is noticed.
        auto restored = form(QRect(5, 6, 100, 90));
        LoadFormPlacement(*env, restored.get(), c.suffix);
        EXPECT_EQ(restored->geometry(), saved) << c.section.toStdString();
    }
    EXPECT_TRUE(QFile::exists(programFolder + QStringLiteral("/stavrel.wf")));
}

TEST_F(Placement, MissingKeysKeepTheCurrentValues)
{
    const QRect current(5, 6, 100, 90);
    auto noSection = form(current);
    LoadFormPlacement(*env, noSection.get(), QString());
    EXPECT_EQ(noSection->geometry(), current);

    IniFile ini = env->Settings();
    // Width is absent and top is not a number, so only height and left can be used. Starting from
    // (5, 6, 100, 90), the load takes left 70 and height 300 and keeps top 6 and width 100, which
    // gives (70, 6, 100, 300). One bad key must not spoil the others.
    ini.writeInteger(QStringLiteral("Tfmain_part"), QStringLiteral("height"), 300);
    ini.writeInteger(QStringLiteral("Tfmain_part"), QStringLiteral("left"), 70);
    ini.writeString(QStringLiteral("Tfmain_part"), QStringLiteral("top"), QStringLiteral("not a number"));
    auto partial = form(current);
    LoadFormPlacement(*env, partial.get(), QStringLiteral("part"));
    EXPECT_EQ(partial->geometry(), QRect(70, 6, 100, 300));
}

TEST_F(Placement, NeitherLoginNorPasswordReachesTheSettingsFile)
{
    env->SetCurrentLogin(QStringLiteral("ivanova_ts"));
    env->SetCurrentPassword(QStringLiteral("Пароль-7391"));
    // The login doubles as the suffix here, so it is bound to appear once, in the section name
    // Tfmain_ivanova_ts. That is why the count below is 1 and not 0.
    SaveFormPlacement(*env, form(QRect(1, 2, 300, 200)).get(), QStringLiteral("ivanova_ts"));
    // The file is read as raw bytes, so a text stored under an unexpected key or section would be
    // found as well.
    QFile file(env->SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains(QStringLiteral("Пароль-7391").toUtf8()));
    EXPECT_EQ(bytes.count("ivanova_ts"), 1); // the section name only
}

TEST_F(Placement, AnEmptySettingsPathWritesNothing)
{
    // With no path the save must be dropped and the load must keep the widget's geometry. The last
    // check makes sure that no settings file appears in the program folder instead.
    env->SetSettingsFile(QString());
    SaveFormPlacement(*env, form(QRect(1, 2, 300, 200)).get(), QString());
    auto w = form(QRect(5, 6, 100, 90));
    LoadFormPlacement(*env, w.get(), QString());
    EXPECT_EQ(w->geometry(), QRect(5, 6, 100, 90));
    EXPECT_FALSE(QFile::exists(programFolder + QStringLiteral("/stavrel.wf")));
}

// ---- login dialog ----

// Runs the dialog modally; `act` runs once it shows. A dialog still open after five seconds
// is closed so that a fault cannot hang the run.
int runModal(TFPassword &dialog, const std::function<void()> &act)
{
    bool acted = false;
    // A zero timer fires only when an event loop runs, so `act` is called from inside exec(). The
    // captured references stay valid because this function does not return before exec() does.
    QTimer::singleShot(0, &dialog, [&] {
        acted = true;
        act();
    });
    // The result -1 is neither Accepted nor Rejected, so a timed-out dialog also fails the
    // callers' result checks. With the dialog as context object, the timer is dropped once the
    // dialog is destroyed and cannot touch a later one.
    QTimer::singleShot(5000, &dialog, [&] { dialog.done(-1); });
    const int result = dialog.exec();
    EXPECT_TRUE(acted);
    return result;
}

TEST(LoginDialog, HasTheRowsLabelsAndButtonsOfTheForm)
{
    TFPassword dialog;
    dialog.show();
    EXPECT_EQ(dialog.objectName(), QStringLiteral("TFPassword"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Регистрация пользователя"));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dialog.size(), QSize(284, 76));

    const auto label = [&](const char *name) { return dialog.findChild<QLabel *>(QString::fromLatin1(name)); };
    // Stops the test here, since the lines below use the pointers without checking them.
    ASSERT_TRUE(label("Label1") && label("Label2"));
    EXPECT_EQ(label("Label1")->text(), QStringLiteral("  Пользователь: "));
    EXPECT_EQ(label("Label2")->text(), QStringLiteral("  Пароль:             "));
    // 85 pixels unless the font needs more for the whole text; the edits line up.
    EXPECT_GE(label("Label1")->width(), 85);
    EXPECT_GE(label("Label1")->width(), label("Label1")->fontMetrics().horizontalAdvance(label("Label1")->text()));
    EXPECT_EQ(label("Label2")->width(), label("Label1")->width());
    EXPECT_EQ(label("Label1")->parent()->objectName(), QStringLiteral("Panel3"));
    EXPECT_EQ(label("Label2")->parent()->objectName(), QStringLiteral("Panel1"));

    auto *user = dialog.findChild<QLineEdit *>(QStringLiteral("edtUser"));
    auto *password = dialog.findChild<QLineEdit *>(QStringLiteral("edtPassword"));
    ASSERT_TRUE(user && password);
    EXPECT_EQ(user->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password), u'*');
    EXPECT_EQ(user->geometry().top(), label("Label1")->geometry().top());

    auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("bbtnOk"));
    auto *cancel = dialog.findChild<QPushButton *>(QStringLiteral("bbtnCancel"));
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(ok->text(), QStringLiteral("Ok"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->geometry().topLeft(), QPoint(94, 3));
    EXPECT_EQ(cancel->geometry().topLeft(), QPoint(191, 3));
    EXPECT_EQ(ok->width(), 91);
    EXPECT_EQ(cancel->width(), 91);
    EXPECT_EQ(ok->parent()->objectName(), QStringLiteral("Panel2"));
    EXPECT_EQ(dialog.Tag(), 0);
}

TEST(LoginDialog, EnterAcceptsWithTheTextsTrimmed)
{
    struct Case {
        QString user, password;
        QString trimmedUser, trimmedPassword;
    };
    // Control characters are trimmed from the ends like blanks: "\x01 sec ret \x7f" becomes "sec
    // ret", with the inner blank kept. Texts that trim to nothing are still accepted, so a caller
    // can receive an empty login and password.
    const Case cases[] = {
        {QStringLiteral("ivanova"), QStringLiteral("secret"), QStringLiteral("ivanova"), QStringLiteral("secret")},
        {QStringLiteral("  ivanova\t "), QStringLiteral("\x01 sec ret \x7f"), QStringLiteral("ivanova"), QStringLiteral("sec ret")},
        {QStringLiteral("\n"), QStringLiteral("  "), QString(), QString()},
    };
    for (const Case &c : cases) {
        TFPassword dialog;
        const int result = runModal(dialog, [&] {
            dialog.edtUser->setText(c.user);
            dialog.edtPassword->setText(c.password);
            // Return is pressed in the edit, so acceptance must come from the dialog's handling of
            // the key and not from a click on Ok.
            QTest::keyClick(dialog.edtPassword, Qt::Key_Return);
        });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(dialog.Tag(), 1);
        EXPECT_EQ(dialog.edtUser->text(), c.trimmedUser);
        EXPECT_EQ(dialog.edtPassword->text(), c.trimmedPassword);
    }
}

TEST(LoginDialog, EveryOtherWayOutIsNotAccepted)
{
    struct Case {
        const char *way;
        std::function<void(TFPassword &)> leave;
    };
    const Case cases[] = {
        {"cancel", [](TFPassword &d) { QTest::mouseClick(d.bbtnCancel, Qt::LeftButton); }},
        {"escape", [](TFPassword &d) { QTest::keyClick(d.edtUser, Qt::Key_Escape); }},
        {"window closed", [](TFPassword &d) { d.close(); }},
    };
    for (const Case &c : cases) {
        TFPassword dialog;
        const int result = runModal(dialog, [&] {
            dialog.edtUser->setText(QStringLiteral("ivanova"));
            c.leave(dialog);
        });
        EXPECT_EQ(result, QDialog::Rejected) << c.way;
        EXPECT_EQ(dialog.Tag(), 0) << c.way;
    }
}

TEST(LoginDialog, TheReducedFormShowsOnlyThePasswordRow)
{
    TFPassword dialog(nullptr, true);
    dialog.show();
    EXPECT_TRUE(dialog.IsReduced());
    EXPECT_FALSE(dialog.Panel3->isVisible());
    EXPECT_TRUE(dialog.Panel1->isVisible() && dialog.Panel2->isVisible());
    // Hiding the user row takes 24 pixels off the full form's height of 76, and the password row
    // moves up to the top.
    EXPECT_EQ(dialog.size(), QSize(284, 52));
    EXPECT_EQ(dialog.Panel1->geometry().top(), 0);
    EXPECT_TRUE(dialog.bbtnOk->isVisible());

    // Reducing through the setter before the first show must give the same form as the constructor
    // argument.
    TFPassword later;
    later.SetReduced(true);
    later.show();
    EXPECT_EQ(later.size(), QSize(284, 52));
    EXPECT_FALSE(later.Panel3->isVisible());
}

TEST(LoginDialog, AskLoginGivesTheTypedTextsOnlyWhenAccepted)
{
    struct Case {
        bool reduced;
        bool accept;
        QString login, password;
    };
    // " petrov " is typed in all the cases. The reduced form has no user row, so an accepted
    // answer changes only the password and the login stays "ivanova". Cancelling leaves both
    // variables as they were.
    const Case cases[] = {
        {false, true, QStringLiteral("petrov"), QStringLiteral("pw")},
        {true, true, QStringLiteral("ivanova"), QStringLiteral("pw")},
        {false, false, QStringLiteral("ivanova"), QStringLiteral("old")},
    };
    for (const Case &c : cases) {
        QString login = QStringLiteral("ivanova");
        QString password = QStringLiteral("old");
        // Closes a dialog that the test failed to answer, so that the run cannot hang.
        QTimer guard;
        // The guard belongs to one pass of the loop, so it dies with its case and cannot close the
        // next case's dialog.
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget *w = QApplication::activeModalWidget())
                w->close();
        });
        guard.start(5000);
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<TFPassword *>(QApplication::activeModalWidget());
            // A failed assertion leaves only this lambda; the dialog then stays open until the
            // guard closes it.
            ASSERT_TRUE(dialog);
            dialog->edtUser->setText(QStringLiteral(" petrov "));
            dialog->edtPassword->setText(QStringLiteral("pw "));
            (c.accept ? dialog->bbtnOk : dialog->bbtnCancel)->click();
        });
        EXPECT_EQ(AskLogin(nullptr, c.reduced, login, password), c.accept);
        EXPECT_EQ(login, c.login);
        EXPECT_EQ(password, c.password);
    }
}

} // namespace
