#include "filesystem/FileFilter.h"
#include "filesystem/FileItem.h"
#include "filesystem/GroupBy.h"
#include "filesystem/SortDescriptor.h"

#include <gtest/gtest.h>

namespace {

FileItem item(const QString &name, qint64 size = 0, bool hidden = false, const QDateTime &modified = {})
{
    FileItem result;
    result.name = name;
    result.size = size;
    result.isHidden = hidden;
    result.dateModified = modified;
    result.dateCreated = modified;
    result.kind = FileKind::forName(name, false);
    return result;
}

const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000);

} // namespace

TEST(GroupBy, IsBuiltOnlyFromItsExactRawValues)
{
    const struct {
        QString text;
        std::optional<GroupBy> expected;
    } cases[] = {
        {"none", GroupBy::none},     {"size", GroupBy::size},       {"kind", GroupBy::kind},
        {"modified", GroupBy::modified}, {"created", GroupBy::created}, {"added", GroupBy::added},
        {"Size", std::nullopt},      {"date", std::nullopt},        {"", std::nullopt},
        {" size", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(groupByFromRawValue(c.text), c.expected) << c.text.toStdString();
        if (c.expected) {
            EXPECT_EQ(rawValue(*c.expected), c.text);
        }
    }
}

TEST(SortDescriptor, CriteriaAndOrdersRoundTripThroughTheirTexts)
{
    const struct {
        SortCriterion criterion;
        QString text;
    } criteria[] = {
        {SortCriterion::name, "name"},
        {SortCriterion::size, "size"},
        {SortCriterion::dateModified, "dateModified"},
        {SortCriterion::dateCreated, "dateCreated"},
        {SortCriterion::dateAdded, "dateAdded"},
        {SortCriterion::kind, "kind"},
    };
    for (const auto &c : criteria) {
        EXPECT_EQ(toText(c.criterion), c.text);
        EXPECT_EQ(sortCriterionFromText(c.text), c.criterion);
    }
    EXPECT_EQ(toText(SortOrder::ascending), "ascending");
    EXPECT_EQ(toText(SortOrder::descending), "descending");
    EXPECT_EQ(sortOrderFromText("descending"), SortOrder::descending);

    for (const QString text : {"Name", "date", "modified", ""})
        EXPECT_FALSE(sortCriterionFromText(text)) << text.toStdString();
    for (const QString text : {"up", "Ascending", "asc"})
        EXPECT_FALSE(sortOrderFromText(text)) << text.toStdString();
}

TEST(FileFilter, PassesItemsByItsCase)
{
    const struct {
        const char *label;
        FileFilter filter;
        FileItem item;
        bool passes;
    } cases[] = {
        {"size at min", FileFilter::sizeRange(10, 20), item("a", 10), true},
        {"size inside", FileFilter::sizeRange(10, 20), item("a", 15), true},
        {"size at max", FileFilter::sizeRange(10, 20), item("a", 20), true},
        {"size below", FileFilter::sizeRange(10, 20), item("a", 9), false},
        {"size above", FileFilter::sizeRange(10, 20), item("a", 21), false},
        {"negative bounds are signed", FileFilter::sizeRange(-5, 0), item("a", 0), true},
        {"date at start", FileFilter::dateRange(t0, t0.addDays(1)), item("a", 0, false, t0), true},
        {"date at end", FileFilter::dateRange(t0, t0.addDays(1)), item("a", 0, false, t0.addDays(1)), true},
        {"date before", FileFilter::dateRange(t0, t0.addDays(1)), item("a", 0, false, t0.addSecs(-1)), false},
        {"date after", FileFilter::dateRange(t0, t0.addDays(1)), item("a", 0, false, t0.addDays(2)), false},
        {"hidden rejected", FileFilter::showHidden(false), item(".git", 0, true), false},
        {"visible passes", FileFilter::showHidden(false), item("a"), true},
        {"hidden shown", FileFilter::showHidden(true), item(".git", 0, true), true},
        {"search ignores case", FileFilter::searchText("Rep"), item("report.txt"), true},
        {"search misses", FileFilter::searchText("Rep"), item("notes.txt"), false},
        {"empty search passes", FileFilter::searchText(""), item("notes.txt"), true},
        {"search beyond ASCII", FileFilter::searchText("ÄPFEL"), item("äpfel.txt"), true},
        {"type matches", FileFilter::fileType(FileKind::image()), item("photo.png"), true},
        {"type differs", FileFilter::fileType(FileKind::image()), item("clip.mp4"), false},
        {"other by text", FileFilter::fileType(FileKind::other("md")), item("README.md"), true},
        {"other text differs", FileFilter::fileType(FileKind::other("md")), item("notes.csv"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.filter.passes(c.item), c.passes) << c.label;
}

TEST(FileFilter, SameKindAndEquality)
{
    const struct {
        const char *label;
        FileFilter a;
        FileFilter b;
        bool sameKind;
        bool equal;
    } cases[] = {
        {"other md and md", FileFilter::fileType(FileKind::other("md")), FileFilter::fileType(FileKind::other("md")),
         true, true},
        {"other md and txt", FileFilter::fileType(FileKind::other("md")), FileFilter::fileType(FileKind::other("txt")),
         false, false},
        {"image and video", FileFilter::fileType(FileKind::image()), FileFilter::fileType(FileKind::video()), false,
         false},
        {"size ranges with other bounds", FileFilter::sizeRange(0, 10), FileFilter::sizeRange(5, 10), true, false},
        {"equal size ranges", FileFilter::sizeRange(0, 10), FileFilter::sizeRange(0, 10), true, true},
        {"date ranges with other bounds", FileFilter::dateRange(t0, t0.addDays(1)),
         FileFilter::dateRange(t0, t0.addDays(2)), true, false},
        {"show hidden true and false", FileFilter::showHidden(true), FileFilter::showHidden(false), true, false},
        {"search texts", FileFilter::searchText("a"), FileFilter::searchText("b"), true, false},
        {"different cases", FileFilter::showHidden(false), FileFilter::searchText(""), false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FileFilter::isSameKind(c.a, c.b), c.sameKind) << c.label;
        EXPECT_EQ(FileFilter::isSameKind(c.b, c.a), c.sameKind) << c.label;
        EXPECT_EQ(c.a == c.b, c.equal) << c.label;
    }
}
