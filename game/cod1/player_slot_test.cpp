#include "game/cod1/player_slot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "game/cod1/pass_event.h"

namespace brov::game::cod1 {
namespace {

// A slot record the way a server extends the game half beside the engine's
// record.
struct ServerSlotForView : PlayerSlotCod1, engine::ClientConn {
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

    // The engine's record of a used slot is the same table entry's.
    EXPECT_EQ(slots.connection(0), nullptr);
    ASSERT_EQ(slots.connection(1), static_cast<const engine::ClientConn*>(&*table[1]));
    EXPECT_EQ(slots.halves(1).game, slots[1]);
    EXPECT_EQ(slots.halves(1).conn, slots.connection(1));
    EXPECT_EQ(slots.halves(0).game, nullptr);
    EXPECT_EQ(slots.halves(0).conn, nullptr);

    // Writes through the view land in the server's record, the rest of
    // which is untouched.
    slots[1]->command_time = {7, 9};
    EXPECT_EQ(table[1]->command_time, (std::array<std::int32_t, 2>{7, 9}));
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

// The pick written the plain way: each slot's candidate built whole, then
// set against the best so far.
void plain_pass_consider(const PlayerSlotCod1& slot, std::size_t i, std::optional<PassEventCod1>& best) {
    std::optional<PassEventCod1> candidate;
    if (!slot.requests.empty()) candidate = PassEventCod1{i, true, slot.requests.front().packet_count};
    if (!slot.usercmds.empty() && (!candidate || slot.usercmds.front().packet_count < candidate->packet)) {
        candidate = PassEventCod1{i, false, slot.usercmds.front().packet_count};
    }
    if (!candidate) return;
    if (!best || candidate->packet < best->packet ||
        (candidate->packet == best->packet && candidate->command && !best->command)) {
        best = candidate;
    }
}

std::optional<PassEventCod1> plain_pass_pick(const std::vector<PlayerSlotCod1>& slots) {
    std::optional<PassEventCod1> best;
    for (std::size_t i = 0; i < slots.size(); ++i) plain_pass_consider(slots[i], i, best);
    return best;
}

std::optional<PassEventCod1> picked_pass_event(const std::vector<PlayerSlotCod1>& slots) {
    PassEventPickCod1 p;
    for (std::size_t i = 0; i < slots.size(); ++i) p.offer(slots[i], i);
    return p.best();
}

void queue_pass_request(PlayerSlotCod1& slot, std::uint64_t packet) {
    QueuedRequestCod1 q;
    q.request.kind = ClientRequestCod1::Kind::Kill;
    q.packet_count = packet;
    slot.requests.push_back(q);
}

void queue_pass_usercmd(PlayerSlotCod1& slot, std::uint64_t packet) {
    QueuedUserCmdCod1 q;
    q.packet_count = packet;
    slot.usercmds.push_back(q);
}

void expect_same_pass_event(const std::optional<PassEventCod1>& a, const std::optional<PassEventCod1>& b) {
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a) return;
    EXPECT_EQ(a->slot, b->slot);
    EXPECT_EQ(a->command, b->command);
    EXPECT_EQ(a->packet, b->packet);
}

TEST(PassEventPickCod1, NoSlotOrOnlyEmptySlotsOfferNoEvent) {
    EXPECT_FALSE(picked_pass_event({}).has_value());
    EXPECT_FALSE(picked_pass_event(std::vector<PlayerSlotCod1>(5)).has_value());
}

TEST(PassEventPickCod1, LowerPacketThenRequestThenLowerSlot) {
    std::vector<PlayerSlotCod1> slots(4);
    queue_pass_usercmd(slots[0], 7);
    queue_pass_usercmd(slots[1], 7);
    queue_pass_request(slots[2], 7);
    queue_pass_request(slots[3], 7);
    std::optional<PassEventCod1> best = picked_pass_event(slots);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->slot, 2u) << "a request goes before a usercmd of its packet, the lower slot first";
    EXPECT_TRUE(best->command);

    queue_pass_usercmd(slots[3], 6);
    slots[3].requests.clear();
    best = picked_pass_event(slots);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->slot, 3u) << "a lower packet goes first whatever the slot";
    EXPECT_FALSE(best->command);
    EXPECT_EQ(best->packet, 6u);

    // Within one slot the usercmd goes first only when its packet is lower.
    std::vector<PlayerSlotCod1> one(1);
    queue_pass_request(one[0], 4);
    queue_pass_usercmd(one[0], 4);
    best = picked_pass_event(one);
    ASSERT_TRUE(best);
    EXPECT_TRUE(best->command);
    one[0].requests.front().packet_count = 5;
    best = picked_pass_event(one);
    ASSERT_TRUE(best);
    EXPECT_FALSE(best->command);
    EXPECT_EQ(best->packet, 4u);
}

// Over seeded slot tables with few packet numbers, so that ties between
// slots and between a slot's request and usercmd are common, the pick is
// the plain one.
TEST(PassEventPickCod1, SeededTablesPickAsThePlainComparison) {
    std::mt19937 random(385);
    for (int round = 0; round < 4000; ++round) {
        SCOPED_TRACE(round);
        std::vector<PlayerSlotCod1> slots(random() % 10);
        const std::uint64_t spread = 1 + random() % 4;
        const std::uint64_t base = random() % 3 == 0 ? UINT64_MAX - spread : 100;
        for (PlayerSlotCod1& slot : slots) {
            const unsigned requests = random() % 3;
            const unsigned usercmds = random() % 3;
            for (unsigned k = 0; k < requests; ++k) queue_pass_request(slot, base + random() % spread);
            for (unsigned k = 0; k < usercmds; ++k) queue_pass_usercmd(slot, base + random() % spread);
        }
        expect_same_pass_event(picked_pass_event(slots), plain_pass_pick(slots));
        if (::testing::Test::HasFailure()) return;
    }
}


// The queue kept over a pass hands out the events the plain comparison over
// every slot picks, event after event: the slot handed out loses its front
// event and at times gains later ones, and between events other slots lose
// their oldest events or leave the pass. Packet numbers are few
// so that ties are common, and some sit at the top of the range.
TEST(PassEventQueueCod1, SeededPassesHandOutThePlainPicks) {
    std::mt19937 random(4127);
    std::vector<PassEventCod1> room;
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE(round);
        const std::size_t n = random() % 12;
        std::vector<PlayerSlotCod1> slots(n);
        std::vector<bool> out(n, false);
        const std::uint64_t spread = 1 + random() % 5;
        const std::uint64_t base = random() % 3 == 0 ? UINT64_MAX - spread : 100;
        const auto packet = [&] { return base + random() % spread; };
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = random() % 6 == 0;
            std::vector<std::uint64_t> requests(random() % 3);
            std::vector<std::uint64_t> usercmds(random() % 4);
            for (std::uint64_t& p : requests) p = packet();
            for (std::uint64_t& p : usercmds) p = packet();
            std::sort(requests.begin(), requests.end());
            std::sort(usercmds.begin(), usercmds.end());
            for (std::uint64_t p : requests) queue_pass_request(slots[i], p);
            for (std::uint64_t p : usercmds) queue_pass_usercmd(slots[i], p);
        }
        // Datagrams queue a slot's events in packet order.
        const auto later_packet = [&](auto& events) {
            return events.empty() ? packet() : std::max(events.back().packet_count, packet());
        };
        PassEventQueueCod1 queue(std::move(room));
        for (std::size_t i = 0; i < n; ++i)
            if (!out[i]) queue.offer(slots[i], i);
        const auto slot_at = [&](std::size_t i) -> const PlayerSlotCod1* { return out[i] ? nullptr : &slots[i]; };
        for (int step = 0;; ++step) {
            SCOPED_TRACE(step);
            std::optional<PassEventCod1> plain;
            for (std::size_t i = 0; i < n; ++i)
                if (!out[i]) plain_pass_consider(slots[i], i, plain);
            const std::optional<PassEventCod1> kept = queue.next(slot_at);
            expect_same_pass_event(kept, plain);
            if (::testing::Test::HasFailure() || !kept) break;
            PlayerSlotCod1& slot = slots[kept->slot];
            if (kept->command) {
                slot.requests.pop_front();
            } else {
                slot.usercmds.pop_front();
            }
            if (random() % 4 == 0) queue_pass_usercmd(slot, later_packet(slot.usercmds));
            if (random() % 8 == 0) queue_pass_request(slot, later_packet(slot.requests));
            if (random() % 10 == 0) slot.usercmds.keep_newest();
            queue.offer(slot, kept->slot);
            // Another slot loses its front events or leaves.
            if (n > 0 && random() % 3 == 0) {
                const std::size_t other = random() % n;
                if (other == kept->slot) continue;
                PlayerSlotCod1& loser = slots[other];
                switch (random() % 4) {
                    case 0:
                        loser.usercmds.pop_front();
                        break;
                    case 1:
                        if (!loser.requests.empty()) loser.requests.pop_front();
                        break;
                    case 2:
                        loser.usercmds.clear();
                        loser.requests.clear();
                        break;
                    default:
                        out[other] = true;
                        break;
                }
            }
        }
        room = queue.take_room();
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace brov::game::cod1
