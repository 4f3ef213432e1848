#include <gtest/gtest.h>

#include <limits>

#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots_testing.h"
#include "hosts/cod1/snapshots.h"
#include "net/cod1_netfields.h"

namespace brov::hosts::cod1 {
namespace {

using testing::place_client;
using testing::server_cod1;

TEST(DownloadBlocksTest, BlocksPerMessageFollowTheRateAndTheSnapshotInterval) {
    struct Case {
        std::string_view userinfo;
        std::int32_t rate;
        std::int32_t blocks;
    };
    const Case cases[] = {
        {"\\snaps\\100", 25000, 1},  // 25000 x 33 / 2048000 = 0
        {"\\snaps\\20", 90000, 3},   // 90000 x 50 / 2048000 = 2
        {"", 90000, 3},              // 20 without snaps
        {"\\snaps\\1", 90000, 44},   // below 2 counts as 1
        {"\\snaps\\0", 90000, 44},
        {"\\snaps\\99", 90000, 2},   // above 30 counts as 30
        {"\\snaps\\1", std::numeric_limits<std::int32_t>::max(), 1049},  // the product saturates
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userinfo);
        EXPECT_EQ(download_blocks_per_message_cod1(c.userinfo, c.rate), c.blocks);
    }
}

TEST(ZombieMessageTest, ResendsTheUnacknowledgedCommandsWithAFrameWithoutDelta) {
    ServerStateCod1 server = server_cod1(2, 1);
    ClientSlotCod1& slot = place_client(server, 0);
    (void)queue_server_command_cod1(slot, "print \"a\"");
    (void)queue_server_command_cod1(slot, "disconnect EXE_DISCONNECTED");
    slot.fragments.push_back({1, 2, 3});
    const std::int32_t sequence = slot.netchan.outgoing_sequence;
    write_client_message_cod1(server, slot, 500, 0, std::nullopt, {});
    ASSERT_EQ(server.outgoing.size(), 1u);
    EXPECT_TRUE(slot.fragments.empty());
    EXPECT_EQ(slot.ring.last_sent, slot.ring.sequence);
    EXPECT_EQ(slot.netchan.outgoing_sequence, sequence + 1);
    // No frame was given, so the ring keeps what it held.
    EXPECT_FALSE(slot.snapshot_frames.at(static_cast<std::uint32_t>(sequence) % FRAME_TIMES_COD1));
}

TEST(ZombieMessageTest, AGivenFrameTakesItsRingEntry) {
    ServerStateCod1 server = server_cod1(2, 1);
    ClientSlotCod1& slot = place_client(server, 0);
    const std::int32_t sequence = slot.netchan.outgoing_sequence;
    ClientFrameCod1 frame;
    frame.ps.fields.assign(net::cod1_netfield_set(1)->player.size(), 0);
    write_client_message_cod1(server, slot, 700, 4, frame, {});
    const std::optional<ClientFrameCod1>& entry =
        slot.snapshot_frames.at(static_cast<std::uint32_t>(sequence) % FRAME_TIMES_COD1);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->server_time, 700);
    EXPECT_EQ(entry->snap_flags, 4);
    EXPECT_EQ(entry->message_num, static_cast<std::uint32_t>(sequence));
}

TEST(ZombieMessageTest, AnAcknowledgeAtTheLargestSequenceIsNotSteppedPast) {
    ServerStateCod1 server = server_cod1(2, 1);
    ClientSlotCod1& slot = place_client(server, 0);
    slot.ring.acknowledge = std::numeric_limits<std::int32_t>::max();
    slot.ring.sequence = std::numeric_limits<std::int32_t>::max();
    write_client_message_cod1(server, slot, 0, 0, std::nullopt, {});
    EXPECT_EQ(slot.ring.acknowledge, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(server.outgoing.size(), 1u);
}

}  // namespace
}  // namespace brov::hosts::cod1
