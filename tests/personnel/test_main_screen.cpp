// The personnel main window on a screen of 1024x768 (offscreen): it opens inside the screen,
// every control of every page within reach, a stored place kept when it fits; the filter bars
// at the top of their pages also without a connection.

#include "MainWindowFixture.h"
#include "ScreenFit.h"
#include "TestText.h"
#include "DataSet.h"
#include "Uenvstavrel.h"
#include "Upagebar.h"
#include "Ufrdb0.h"
#include "Ufreformxml.h"
#include "Ufrevshxls.h"
#include "Ufrvbks.h"
#include "Uformout.h"
#include "Uformrss.h"
#include "Ufres.h"
#include "Ulicence.h"
#include "Upassword.h"
#include "Updexcel.h"
#include "Uvteacher.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>
#include <functional>
#include <memory>

namespace {

using namespace Qt::StringLiterals;

class SmallScreen : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        IniFile(settingsPath).eraseSection(u"fmain"_s);
    }

    static QStringList Outside(Tfmain &form) { return screenfit::PagesOutside(&form, form.pctbls); }
};

TEST_F(SmallScreen, TheScreenIs1024x768)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1024, 768));
}

TEST_F(SmallScreen, EveryPageHasItsControlsWithinReach)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors().join(u'|'));
    form.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(screenfit::InsideItsScreen(&form)) << form.geometry().width() << 'x' << form.geometry().height();
    EXPECT_TRUE(Outside(form).isEmpty()) << S(Outside(form).join(u"\n"_s));

    // The narrowest the window may be made keeps them within reach too.
    form.resize(form.minimumSize());
    QCoreApplication::processEvents();
    EXPECT_LE(form.minimumWidth(), 640);
    EXPECT_TRUE(Outside(form).isEmpty()) << S(Outside(form).join(u"\n"_s));

    // An institution's full name shows whole on its own line.
    form.pctbls->setCurrentWidget(form.tshwkrs);
    form.lounm->setText(u"МБОУ «Заречная средняя общеобразовательная школа № 1 имени Героя Советского Союза И. И. Иванова»"_s);
    form.resize(1000, 700);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.lounm->IsCut());
}

// Every label and button shows its whole text, at the size the window opens with and at the
// narrowest it may be made.
TEST_F(SmallScreen, EveryLabelAndButtonShowsItsWholeText)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors().join(u'|'));
    const QStringList cut = screenfit::PagesCutOpenAndNarrowest(&form, form.pctbls);
    EXPECT_TRUE(cut.isEmpty()) << S(cut.join(u"\n"_s));
}

// The worker card, the edit frames and the dialogs of the personnel program show every label and
// button whole.
TEST_F(SmallScreen, TheCardAndTheDialogsShowEveryCaptionWhole)
{
    Tfmain form;
    ASSERT_TRUE(form.IsConnected()) << S(boxes.errors().join(u'|'));
    {
        // A new worker's card: every page with its controls.
        Tfvteach card(form.db, form.frvwr->qtbl, u"id"_s, 1, true);
        ASSERT_TRUE(card.OpenCard()) << S(boxes.errors().join(u'|'));
        card.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(screenfit::InsideItsScreen(&card))
            << card.x() << ',' << card.y() << ' ' << card.width() << 'x' << card.height() << " min " << card.minimumWidth()
            << 'x' << card.minimumHeight() << " screen " << card.screen()->availableGeometry().width() << 'x'
            << card.screen()->availableGeometry().height();
        EXPECT_TRUE(screenfit::PagesCut(&card, card.pctbls).isEmpty())
            << S(screenfit::PagesCut(&card, card.pctbls).join(u"\n"_s));
    }
    // The edit frames of the record editor, each as the editor shows it.
    const struct {
        const char *what;
        std::function<QWidget *(QWidget *)> make;
    } frames[] = {
        {"template", [&](QWidget *host) { return new Tfrevshxls(host, form.tbvshablons); }},
        {"form", [&](QWidget *host) { return new Tvfreformxml(host, form.tbvformsxml); }},
        {"textbook", [&](QWidget *host) { return new Tfrvbks(host, form.tbbooks); }},
        {"one field", [&](QWidget *host) { return new Tfrdb0(host, form.db); }},
    };
    for (const auto &f : frames) {
        SCOPED_TRACE(f.what);
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        layout->addWidget(f.make(&host));
        host.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(screenfit::CutCaptions(&host).isEmpty()) << S(screenfit::CutCaptions(&host).join(u"\n"_s));
    }
    const struct {
        const char *what;
        std::function<QWidget *()> make;
    } dialogs[] = {
        {"login", [] { return new TFPassword(nullptr); }},
        {"letter", [&] { return new Tformss(nullptr, form.env, 0); }},
        {"export period", [&] { return new Tfpdexcel(nullptr, form.env); }},
        {"about", [] { return new Tflicence(nullptr); }},
        {"result", [&] { return new Tfres(nullptr, form.env); }},
        {"output", [&] { return new Tfout(nullptr, form.env); }},
    };
    for (const auto &d : dialogs) {
        SCOPED_TRACE(d.what);
        std::unique_ptr<QWidget> window(d.make());
        window->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(screenfit::CutCaptions(window.get()).isEmpty()) << S(screenfit::CutCaptions(window.get()).join(u"\n"_s));
    }
}

TEST_F(SmallScreen, AStoredPlaceWinsWhenItFitsTheScreen)
{
    struct Case {
        const char *what;
        QRect stored;
        QRect opened;
    };
    const Case cases[] = {
        {"fits", QRect(40, 50, 640, 480), QRect(40, 50, 640, 480)},
        {"larger than the screen", QRect(0, 0, 1280, 1000), QRect(0, 0, 1024, 768)},
        {"partly off the screen", QRect(900, 600, 600, 400), QRect(424, 368, 600, 400)},
        {"on a screen that is gone", QRect(1400, 100, 800, 600), QRect(224, 100, 800, 600)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            IniFile s(settingsPath);
            s.writeInteger(u"fmain"_s, u"left"_s, c.stored.x());
            s.writeInteger(u"fmain"_s, u"top"_s, c.stored.y());
            s.writeInteger(u"fmain"_s, u"width"_s, c.stored.width());
            s.writeInteger(u"fmain"_s, u"height"_s, c.stored.height());
        }
        Tfmain form;
        EXPECT_EQ(QRect(form.pos(), form.size()), c.opened);
    }
}

TEST_F(SmallScreen, WithoutAConnectionTheFilterBarsStayAtTheTop)
{
    prompt.accept = false;
    Tfmain form;
    ASSERT_FALSE(form.IsConnected());
    form.show();
    for (int page = 0; page < form.pctbls->count(); ++page) {
        form.pctbls->setCurrentIndex(page);
        QCoreApplication::processEvents();
        QWidget *sheet = form.pctbls->widget(page);
        const auto *bar = sheet->findChild<TFlowLayout *>();
        ASSERT_NE(bar, nullptr) << page;
        EXPECT_LE(bar->parentWidget()->y(), 2) << S(form.pctbls->tabText(page));
        EXPECT_LT(bar->parentWidget()->height(), sheet->height() / 2) << S(form.pctbls->tabText(page));
    }
}

} // namespace
