#include "game/cod1/player_slot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brov::game::cod1 {
namespace {

// A slot record the way a server extends the game part.
struct ServerSlotForView : PlayerSlotCod1 {
    std::string channel;
};

std::size_t names_seen(ConstPlayerSlotsCod1 slots) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (const PlayerSlotCod1* slot = slots[i]; slot != nullptr && !slot->name.empty()) ++n;
    return n;
}

TEST(PlayerSlotsCod1, FreeSlotsAreNullAndUsedOnesAreTheTableEntries) {
    std::vector<std::optional<ServerSlotForView>> table(3);
    table[1].emplace();
    table[1]->name = "Ann";
    table[1]->channel = "kept";

    const PlayerSlotsCod1 slots(table);
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(slots[2], nullptr);
    ASSERT_EQ(slots[1], static_cast<PlayerSlotCod1*>(&*table[1]));

    // Writes through the view land in the server's record, the rest of
    // which is untouched.
    slots[1]->state = CS_ACTIVE;
    EXPECT_EQ(table[1]->state, CS_ACTIVE);
    EXPECT_EQ(table[1]->channel, "kept");

    // The mutable view, the table and a const span all read as a const view.
    EXPECT_EQ(names_seen(slots), 1u);
    EXPECT_EQ(names_seen(table), 1u);
    const std::vector<std::optional<ServerSlotForView>>& const_table = table;
    EXPECT_EQ(names_seen(std::span<const std::optional<ServerSlotForView>>(const_table)), 1u);
    EXPECT_TRUE(ConstPlayerSlotsCod1().empty());
}

std::vector<std::uint64_t> queued_packets(const UserCmdQueueCod1& queue) {
    std::vector<std::uint64_t> out;
    for (const QueuedUserCmdCod1& q : queue) out.push_back(q.packet_count);
    return out;
}

// The ring's room is reused once its head has moved on: pushes and pops that
// wrap round its end, and a growth from a wrapped ring, keep the oldest
// first; a bound kept by popping the front leaves the newest.
TEST(UserCmdQueueCod1, KeepsArrivalOrderAcrossWrapAndGrowth) {
    UserCmdQueueCod1 queue;
    std::vector<std::uint64_t> expected;
    std::uint64_t next = 1;
    auto push = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            QueuedUserCmdCod1 q;
            q.cmd.server_time = static_cast<std::int32_t>(next * 10);
            q.packet_count = next;
            queue.push_back(q);
            expected.push_back(next++);
        }
    };
    auto pop = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            queue.pop_front();
            expected.erase(expected.begin());
        }
    };
    push(12);
    pop(10);
    push(13);  // wraps round the first room
    EXPECT_EQ(queued_packets(queue), expected);
    push(20);  // grows from a wrapped ring
    EXPECT_EQ(queued_packets(queue), expected);
    EXPECT_EQ(queue.front().packet_count, expected.front());
    EXPECT_EQ(queue.front().cmd.server_time, static_cast<std::int32_t>(expected.front() * 10));
    while (queue.size() > 4) pop(1);
    EXPECT_EQ(queued_packets(queue), expected);
    queue.keep_newest();
    EXPECT_EQ(queued_packets(queue), std::vector<std::uint64_t>{next - 1});
    queue.clear();
    expected.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.begin(), queue.end());
    push(3);
    EXPECT_EQ(queued_packets(queue), expected);
}

}  // namespace
}  // namespace brov::game::cod1
