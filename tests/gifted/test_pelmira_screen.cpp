// The gifted-pupils main window on a screen of 1024x768 (offscreen): it opens inside the
// screen, every control of every page within reach, also at the narrowest it may be made.

#include "GiftedFixture.h"
#include "PelmiraFixture.h"
#include "ScreenFit.h"
#include "TestText.h"
#include "Uacademicyear.h"
#include "Upelmira.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>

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

} // namespace
