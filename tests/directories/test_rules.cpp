// The class list of a textbook's class text, the one form of an author's name, and the settings
// that decide the districts list.

#include "IniFile.h"
#include "QtPrinters.h"
#include "TestText.h"
#include "Ucauthors.h"
#include "Ucbooks.h"
#include "Ucregions.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Tables of typed text and expected result pin down the class list and the author's name, and a
// temporary ini file serves the settings. ClassList answers in two parts, a list and a refusal
// text: the first test expects the refusal to end up empty, the second expects an empty list with
// a message. The settings test depends on its order, since its later reads see the keys written
// before them.
TEST(ClassList, FollowsTheRuleOfTheTextbooksDirectory)
{
    struct Case {
        const char *clss;
        const char *list;
    };
    // Twenty classes is the widest range that passes, so "1-20" is expanded in full while the next
    // test refuses "1-21". A reversed range such as "9-5" is no error: list and refusal are both
    // empty.
    const Case cases[] = {
        {"7", "7"},
        {"5-9", "5, 6, 7, 8, 9"},
        {"10 - 11", "10, 11"},
        {"5,7", "5, 6, 7"}, // two runs always make a range
        {"1-4, 7", "1, 2, 3, 4"},
        {"9-5", ""},
        {"05-07", "5, 6, 7"},
        {"07", "07"}, // one run stays as typed
        {"все", ""},
        {"", ""},
        {"1-20", "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20"},
        {"99", "99"},
        {"0099", "0099"},
        {"90-99", "90, 91, 92, 93, 94, 95, 96, 97, 98, 99"},
        {"1-4, 700", "1, 2, 3, 4"}, // runs after the second are ignored
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clss);
        // Starts filled, so the check below proves that ClassList empties an old refusal and does
        // not merely leave it alone.
        QString refusal = U("before");
        EXPECT_EQ(Tbooks::ClassList(U(c.clss), &refusal), U(c.list));
        EXPECT_EQ(refusal, QString());
    }
}

TEST(ClassList, RefusesWhatIsNoSchoolClassInsteadOfExpandingIt)
{
    struct Case {
        const char *clss;
        const char *refusal;
    };
    // The number is checked before the range: "1-100" is also too wide and "200-1" runs backwards,
    // yet both get the message about 99. The twenty-digit number does not fit 64 bits and must
    // still count as more than 99.
    const Case cases[] = {
        {"100", "Класс «100»: номер класса больше 99!"},
        {"1-100", "Класс «1-100»: номер класса больше 99!"},
        {"1-99999999999999999999", "Класс «1-99999999999999999999»: номер класса больше 99!"},
        {"200-1", "Класс «200-1»: номер класса больше 99!"},
        {"1-21", "Класс «1-21»: диапазон больше 20 классов!"},
        {"5 - 90", "Класс «5 - 90»: диапазон больше 20 классов!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clss);
        QString refusal;
        EXPECT_EQ(Tbooks::ClassList(U(c.clss), &refusal), QString());
        EXPECT_EQ(refusal, U(c.refusal));
    }
}

TEST(AuthorName, OnePersonHasOneForm)
{
    // Spaces between initials go, but the one between initials and surname stays, and the order of
    // the parts is kept. The tail is cut in either letter case, with or without its dot.
    const std::pair<const char *, const char *> cases[] = {
        {"Александров А.Д.", "Александров А.Д."},
        {"Александров А. Д.", "Александров А.Д."},
        {"  Александров   А.  Д. ", "Александров А.Д."},
        {"А. Д. Александров", "А.Д. Александров"},
        {"Виленкин Н. Я. и др.", "Виленкин Н.Я."},
        {"Чесноков А.С. и др", "Чесноков А.С."},
        {"Чесноков А.С. И ДР.", "Чесноков А.С."},
        {"и др.", ""},
        {" и  др ", ""},
        {"", ""},
        // Words that only look like the tail or like initials stay.
        {"Идрисов Р.Ф.", "Идрисов Р.Ф."},
        {"Сидоров и Др-ов", "Сидоров и Др-ов"},
        {"Под ред. В. В. Козлова", "Под ред. В.В. Козлова"},
        {"Коллектив авторов", "Коллектив авторов"},
    };
    for (const auto &[name, form] : cases)
        EXPECT_EQ(Tauthors::NameForm(U(name)), U(form)) << name;
}

TEST(RegionSettings, DefaultsAreTheSystemsOwnAndTheHomeRegionIsAlwaysANumber)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("stavrel.wf")));
    TRegionSettings s = TRegionSettings::Read(ini);
    EXPECT_EQ(s.privilegedLogins, (QStringList{U("ulk"), U("admin")}));
    EXPECT_EQ(s.homeRegionRf, U("13"));
    EXPECT_EQ(s.refusal, QString());
    EXPECT_TRUE(s.IsPrivileged(U("ulk")));
    EXPECT_TRUE(s.IsPrivileged(U("admin")));
    // Logins are compared with their letter case, and an empty login has no privilege.
    EXPECT_FALSE(s.IsPrivileged(U("Admin")));
    EXPECT_FALSE(s.IsPrivileged(U("ULK")));
    EXPECT_FALSE(s.IsPrivileged(QString()));

    // The text is split at the commas, the parts are trimmed and the blank middle one is dropped,
    // so two logins remain. A stored list replaces the defaults, which is why "admin" loses its
    // privilege below.
    ini.writeString(TRegionSettings::kSection, TRegionSettings::kPrivilegedKey, U(" chief , ,deputy"));
    ini.writeString(TRegionSettings::kSection, TRegionSettings::kHomeRegionKey, U(" 58 "));
    s = TRegionSettings::Read(ini);
    EXPECT_EQ(s.privilegedLogins, (QStringList{U("chief"), U("deputy")}));
    EXPECT_FALSE(s.IsPrivileged(U("admin")));
    EXPECT_EQ(s.homeRegionRf, U("58"));

    // Whatever is stored, only a number reaches the list's select text.
    ini.writeString(TRegionSettings::kSection, TRegionSettings::kHomeRegionKey, U("13 or true"));
    s = TRegionSettings::Read(ini);
    EXPECT_EQ(s.homeRegionRf, U("13"));
    EXPECT_EQ(s.refusal,
              U("Номер домашнего региона «13 or true» в настройках ([region] home_region_rf) не является целым числом; "
                "используется 13."));
}

} // namespace
