#include "DialogsRecorder.h"

#include <gtest/gtest.h>

using dialogs::Kind;

TEST(DialogsRecorder, KeepsTextsAndAnswersFromTheScript)
{
    dialogs::Recorder rec;
    rec.answer({true, false});
    dialogs::error(QStringLiteral("Ошибка подключения"));
    EXPECT_TRUE(dialogs::askYesNo(QStringLiteral("Удалить?")));
    dialogs::info(QString());
    EXPECT_FALSE(dialogs::askYesNo(QStringLiteral("Ещё?")));
    // Beyond the script: No, and counted, so a test can see a question it did not expect.
    EXPECT_FALSE(dialogs::askYesNo(QStringLiteral("Третий?")));

    ASSERT_EQ(rec.shown().size(), 5);
    EXPECT_EQ(rec.errors(), QStringList{QStringLiteral("Ошибка подключения")});
    EXPECT_EQ(rec.infos(), QStringList{QString()});
    EXPECT_EQ(rec.questions().size(), 3);
    EXPECT_EQ(rec.unscripted(), 1);
    EXPECT_EQ(rec.shown()[1].kind, Kind::Question);
}

TEST(DialogsRecorder, NestedRecordersRestoreTheOuterOne)
{
    dialogs::Recorder outer;
    {
        dialogs::Recorder inner;
        dialogs::error(QStringLiteral("inner"));
        EXPECT_EQ(inner.errors().size(), 1);
    }
    dialogs::error(QStringLiteral("outer"));
    EXPECT_EQ(outer.errors(), QStringList{QStringLiteral("outer")});
}

// Boxes of an open transaction wait for its end; the one that ends the last hold shows them in
// the order they came, and a box shown then that holds again waits for its own release.
TEST(DialogsHold, BoxesWaitUntilTheLastHoldEnds)
{
    dialogs::Recorder rec;
    dialogs::hold();
    dialogs::error(QStringLiteral("первая"));
    dialogs::hold();
    dialogs::info(QStringLiteral("вторая"));
    dialogs::release();
    EXPECT_TRUE(rec.shown().isEmpty());
    EXPECT_TRUE(dialogs::held());
    int holdsWhileShown = 0;
    rec.whileShown = [&] { holdsWhileShown += dialogs::held(); };
    dialogs::release();
    EXPECT_FALSE(dialogs::held());
    ASSERT_EQ(rec.shown().size(), 2);
    EXPECT_EQ(rec.shown()[0].text, QStringLiteral("первая"));
    EXPECT_EQ(rec.shown()[1].kind, Kind::Info);
    EXPECT_EQ(holdsWhileShown, 0);
    // A release without a hold changes nothing.
    dialogs::release();
    dialogs::error(QStringLiteral("сразу"));
    EXPECT_EQ(rec.errors().size(), 2);
}
