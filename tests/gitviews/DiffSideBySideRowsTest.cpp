/*
 * Checks how the lines of one hunk are laid out as pairs of old and new rows, using a table of
 * hunks and the rows they must give. Each case goes through pairSideBySide and its result is
 * compared with the full expected list, in order. Some hunks start at different old and new
 * numbers, so mixing up the two counters would show.
 */
#include "gitviews/DiffSideBySideRows.h"

#include <gtest/gtest.h>

namespace {

using Kind = DiffSideRow::Kind;
using Type = GitDiffLineType;

GitDiffHunk hunk(int oldStart, int newStart, const QList<std::pair<Type, const char *>> &lines)
{
    GitDiffHunk h;
    h.oldStart = oldStart;
    h.newStart = newStart;
    for (const auto &[type, text] : lines)
        h.lines.append({type, QByteArray(text), 0});
    return h;
}

// The text is given without its line end: "gone\r\n" in a hunk must come out as "gone" in the row.
DiffSideRow row(Kind kind, int number, const char *text)
{
    return {kind, number, QString::fromUtf8(text)};
}

const DiffSideRow filler{};

TEST(DiffSideBySideRowsTest, PairingTable)
{
    const struct {
        const char *name;
        GitDiffHunk hunk;
        QList<DiffSideBySidePair> rows;
    } cases[] = {
        {"three deletions then two additions",
         hunk(10, 10, {{Type::deletion, "a\n"}, {Type::deletion, "b\n"}, {Type::deletion, "c\n"},
                       {Type::addition, "x\n"}, {Type::addition, "y\n"}}),
         {{row(Kind::deletion, 10, "a"), row(Kind::addition, 10, "x")},
          {row(Kind::deletion, 11, "b"), row(Kind::addition, 11, "y")},
          {row(Kind::deletion, 12, "c"), filler}}},
        {"additions with nothing to face",
         hunk(1, 1, {{Type::addition, "x\n"}, {Type::addition, "y\n"}}),
         {{filler, row(Kind::addition, 1, "x")}, {filler, row(Kind::addition, 2, "y")}}},
        {"context sends waiting deletions out first; line ends and CR go",
         hunk(5, 7, {{Type::deletion, "gone\r\n"}, {Type::context, "same\r\n"}, {Type::addition, "new\n"}}),
         {{row(Kind::deletion, 5, "gone"), filler},
          {row(Kind::context, 6, "same"), row(Kind::context, 7, "same")},
          {filler, row(Kind::addition, 8, "new")}}},
        {"numbers wider than four digits stay whole",
         hunk(12345, 12346, {{Type::context, "k\n"}, {Type::deletion, "d\n"}}),
         {{row(Kind::context, 12345, "k"), row(Kind::context, 12346, "k")}, {row(Kind::deletion, 12346, "d"), filler}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pairSideBySide(c.hunk), c.rows) << c.name;
}

} // namespace
