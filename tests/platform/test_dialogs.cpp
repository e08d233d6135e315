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
