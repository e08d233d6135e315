// A machine where the data source was never registered: the ODBC files this test program is
// given hold no "dbspg". A program of its own, since the driver manager keeps what it once read
// of those files for the life of the process.

#include "DialogsRecorder.h"
#include "TestText.h"
#include "Ucstavrel.h"
#include "Udmb_ado.h"
#include "Uenvstavrel.h"

#include <gtest/gtest.h>

namespace {

TEST(NoDataSource, ConnectingSaysInOneBoxHowToRegisterIt)
{
    dialogs::Recorder boxes;
    TEnvstavrel env(false);
    TCstavrel db(QString(), QString(), QString(), &env);
    EXPECT_FALSE(db.Connect(QStringLiteral("someone"), QStringLiteral("secret"), false));
    EXPECT_FALSE(db.IsConnected());
    ASSERT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
    const QString box = boxes.errors()[0];
    // The program's text alone: the driver manager's own English words would only repeat it.
    EXPECT_EQ(S(box), S(TdmbADO::kNoDataSource));
    EXPECT_TRUE(box.contains(QStringLiteral("quarnet")) && box.contains(QStringLiteral("scripts/start.sh")));
    EXPECT_FALSE(box.contains(QStringLiteral("secret")));
}

} // namespace
