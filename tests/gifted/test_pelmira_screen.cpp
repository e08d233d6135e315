// The gifted-pupils main window on a screen of 1024x768 (offscreen): it opens inside the
// screen, every control of every page within reach, also at the narrowest it may be made.

#include "GiftedFixture.h"
#include "PelmiraFixture.h"
#include "ScreenFit.h"
#include "TestText.h"
#include "Uacademicyear.h"
#include "Upelmira.h"
#include "Uccnss.h"
#include "Ucsl.h"
#include "Ucvsls.h"
#include "Uexportsls.h"
#include "Ufremp.h"
#include "Ufresl.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>
#include <functional>
#include <memory>

namespace {

using namespace Qt::StringLiterals;
using pelmira::Tfmain;

class PelmiraSmallScreen : public pelmiratest::PelmiraTest {
protected:
    const TFixedToday today{QDate(2012, 10, 1)};

    static void SetUpTestSuite() { SetUpSuite(gifted::kRows, u"pscr"_s, {{u"a"_s, {9001}}}); }

    static QStringList Outside(Tfmain &form) { return screenfit::PagesOutside(&form, form.pctbls); }
};

TEST_F(PelmiraSmallScreen, EveryPageHasItsControlsWithinReach)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1024, 768));
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors());
    form.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(screenfit::InsideItsScreen(&form)) << form.width() << 'x' << form.height();
    EXPECT_TRUE(Outside(form).isEmpty()) << S(Outside(form).join(u"\n"_s));

    form.resize(form.minimumSize());
    QCoreApplication::processEvents();
    EXPECT_TRUE(Outside(form).isEmpty()) << S(Outside(form).join(u"\n"_s));
}

// Every label and button shows its whole text, at the size the window opens with and at the
// narrowest it may be made.
TEST_F(PelmiraSmallScreen, EveryLabelAndButtonShowsItsWholeText)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors());
    const QStringList cut = screenfit::PagesCutOpenAndNarrowest(&form, form.pctbls);
    EXPECT_TRUE(cut.isEmpty()) << S(cut.join(u"\n"_s));
}

// The editors of events and pupils, as the record editor shows them, and the export dialog show
// every label and button whole.
TEST_F(PelmiraSmallScreen, TheEditorsAndTheExportDialogShowEveryCaptionWhole)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors());
    Tcnss events(form.db);
    Tsl pupils(form.db);
    Tvsls pupilsSeen(form.db);
    const struct {
        const char *what;
        std::function<QWidget *(QWidget *)> make;
    } windows[] = {
        {"event", [&](QWidget *host) { return new Tfremp(host, &events); }},
        {"pupil", [&](QWidget *host) { return new Tfresl(host, &pupils); }},
        {"pupil seen", [&](QWidget *host) { return new Tfrevsl(host, &pupilsSeen); }},
        {"export", [&](QWidget *) { return new Tfexpsls(nullptr, form.env); }},
    };
    for (const auto &w : windows) {
        SCOPED_TRACE(w.what);
        auto host = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(host.get());
        std::unique_ptr<QWidget> own;
        QWidget *made = w.make(host.get());
        if (made->parentWidget() == host.get())
            layout->addWidget(made);
        else
            own.reset(made);
        QWidget *shown = own ? own.get() : host.get();
        shown->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(screenfit::CutCaptions(shown).isEmpty()) << S(screenfit::CutCaptions(shown).join(u"\n"_s));
    }
}

} // namespace
