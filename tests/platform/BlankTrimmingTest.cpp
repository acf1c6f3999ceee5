#include "platform/BlankTrimming.h"

#include <gtest/gtest.h>

TEST(BlankTrimming, RemovesOnlySurroundingSpacesAndTabs)
{
    const struct {
        QString typed;
        QString kept;
    } cases[] = {
        {QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral(" \t "), QStringLiteral("")},
        {QStringLiteral("\t name  "), QStringLiteral("name")},
        {QStringLiteral(" two words "), QStringLiteral("two words")},
        {QStringLiteral(" line\n"), QStringLiteral("line\n")},
        {QStringLiteral("\nline "), QStringLiteral("\nline")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(trimSpacesAndTabs(c.typed), c.kept) << c.typed.toStdString();
}
