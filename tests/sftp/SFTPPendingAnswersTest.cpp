#include "sftp/SFTPPendingAnswers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

SFTPPendingAnswers::Packet status(const QByteArray &body) { return {101, body}; }

} // namespace

// Answers that come before their request is waited for are kept, once; anything else a server
// sends (answers to requests never made, answered already or given up) is dropped, so a
// server that floods the channel never makes it hold more than the requests under way.
TEST(SFTPPendingAnswersTest, OnlyAnswersToRequestsThatWaitAreKept)
{
    SFTPPendingAnswers pending;
    for (uint32_t id = 1; id <= 3; ++id)
        pending.expect(id);

    // An early answer waits for its request, and is handed out once.
    EXPECT_TRUE(pending.keep(2, status("two")));
    EXPECT_FALSE(pending.keep(2, status("two again"))) << "a second answer to the same request";
    EXPECT_FALSE(pending.take(1));
    const std::optional<SFTPPendingAnswers::Packet> two = pending.take(2);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->body, "two");
    EXPECT_FALSE(pending.isExpected(2));
    EXPECT_FALSE(pending.keep(2, status("late"))) << "answered already";

    // A request given up: its answer goes, whether it came before or comes after.
    EXPECT_TRUE(pending.keep(3, status("three")));
    pending.giveUp(3);
    pending.giveUp(1);
    EXPECT_FALSE(pending.take(3));
    EXPECT_FALSE(pending.keep(1, status("one")));
    EXPECT_EQ(pending.keptCount(), 0u);

    // Answers taken as they come, oldest request first, are done with as well.
    for (uint32_t id = 4; id <= 6; ++id)
        pending.expect(id);
    pending.keep(6, status("six"));
    pending.keep(4, status("four"));
    std::vector<uint32_t> order;
    while (std::optional<std::pair<uint32_t, SFTPPendingAnswers::Packet>> next = pending.takeOldest())
        order.push_back(next->first);
    EXPECT_EQ(order, (std::vector<uint32_t>{4, 6}));
    EXPECT_FALSE(pending.keep(4, status("four again")));
    EXPECT_TRUE(pending.isExpected(5));

    // A flood of answers to requests never made holds nothing.
    int kept = 0;
    for (uint32_t id = 7; id < 200000; ++id)
        kept += pending.keep(id, status("unasked"));
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(pending.keptCount(), 0u);
    EXPECT_TRUE(pending.isExpected(5));
}
