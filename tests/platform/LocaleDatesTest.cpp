#include "platform/LocaleDates.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// The medium date follows the locale's own pattern, not an English one with local words.
TEST(LocaleDatesTest, MediumDateFollowsTheLocalesPattern)
{
    const QLocale before;
    const struct {
        const char *locale;
        const char *expected;
    } cases[] = {
        {"en_US", "Jan 2, 2024"},
        {"de_DE", "02.01.2024"},
        {"fr_FR", "2 janv. 2024"},
        {"ja_JP", "2024/01/02"},
    };
    for (const auto &c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(LocaleDates::mediumDate(QDate(2024, 1, 2)).toStdString(), c.expected) << c.locale;
    }
    QLocale::setDefault(before);
    EXPECT_TRUE(LocaleDates::mediumDate(QDate()).isEmpty());
}

} // namespace
