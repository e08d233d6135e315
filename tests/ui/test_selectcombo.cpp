/*
 * Checks that SelectComboItem selects the first item equal to the text in any letter case, and
 * clears the selection when none matches.
 */
#include "Uselectcombo.h"

#include <QComboBox>
#include <gtest/gtest.h>

TEST(SelectComboItem, PicksTheFirstMatchIgnoringCaseOrNothing)
{
    QComboBox combo;
    combo.addItems({QStringLiteral("Работает"), QStringLiteral("закрыто"), QStringLiteral("Закрыто")});
    const struct {
        QString text;
        int index;
    } cases[] = {
        {QStringLiteral("ЗАКРЫТО"), 1},
        {QStringLiteral("работает"), 0},
        {QStringLiteral("нет такого"), -1},
        {QString(), -1},
    };
    for (const auto &c : cases) {
        // Start from a selected item, so -1 must come from the call.
        combo.setCurrentIndex(0);
        SelectComboItem(&combo, c.text);
        EXPECT_EQ(combo.currentIndex(), c.index) << c.text.toStdString();
    }
}
