/*
 * Checks how the detail text of an alert is cut to three lines, once through a finished accessory
 * view and once through the bare elidedLines call. Text that fits must come back unchanged, and
 * the view's size must not depend on how long its texts are.
 */
#include "gitviews/GitAlertHelper.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(GitAlertHelperTest, AccessoryViewKeepsItsSizeAndCutsTheDetailToThreeLines)
{
    const QString many = QStringLiteral("first line\nsecond line\nthird line\nfourth line\nfifth line");
    const std::unique_ptr<QWidget> view(GitAlertHelper::messageAccessoryView(QString(300, QChar('T')), many));
    EXPECT_EQ(view->size(), QSize(380, 80));
    // The checks below rely on the order of the children: the title label first, the detail label
    // second.
    const QList<QLabel *> labels = view->findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), QString(300, QChar('T')));
    const QStringList lines = labels[1]->text().split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("first line"));
    EXPECT_EQ(lines[1], QStringLiteral("second line"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("third line"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QChar(0x2026))) << "the cut shows";

    const std::unique_ptr<QWidget> brief(GitAlertHelper::messageAccessoryView(QStringLiteral("Done"), QStringLiteral("short")));
    EXPECT_EQ(brief->findChildren<QLabel *>().at(1)->text(), QStringLiteral("short"));
    EXPECT_EQ(brief->size(), QSize(380, 80));
}

TEST(GitAlertHelperTest, LongParagraphWrapsIntoAtMostThreeLines)
{
    // This is 999 characters without a line feed, so each line break in the result must come from
    // wrapping.
    const QString words = QStringLiteral("word ").repeated(200).trimmed();
    QFont font;
    const QStringList lines = GitAlertHelper::elidedLines(words, font, 380, 3).split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].endsWith(QChar(0x2026)));
    EXPECT_EQ(GitAlertHelper::elidedLines(QStringLiteral("a b"), font, 380, 3), QStringLiteral("a b"));
}

} // namespace
