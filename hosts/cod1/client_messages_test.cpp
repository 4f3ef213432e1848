/*
 * Checks what the server writes into messages to a client: download blocks, web redirects,
 * download refusals and the message of a dropped client. The download tests mount real archives
 * from a temporary folder and run single steps, then compare the raw bytes. The zombie tests call
 * the message writer directly and look at the channel, the command ring and the snapshot ring
 * afterwards. Those tests read the outgoing sequence before the call, because sending moves it on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "cod1/archives.h"
#include "game/host/game_host.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots_testing.h"
#include "hosts/cod1/snapshots.h"
#include "net/cod1_netfields.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/zip_writer.h"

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
    // The expected count is the whole quotient plus one. For snaps 20 the interval is 50 ms, and
    // 90000 x 50 = 4500000, divided by 2048000, gives 2, so 3 blocks. In the last row the product
    // stops at 2147483647, which gives 1048 and so 1049 blocks.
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

// A 1.5 server over a main folder holding the stock pak0 and a mod archive.
struct DownloadStepTest : ::testing::Test {
    // Declared before the server, so it is destroyed after it: the mounted files are let go before
    // their folder is removed.
    brov::testing::TempDir game;
    ServerStateCod1 server = server_cod1(2, 6);
    ClientSlotCod1* slot = nullptr;

    void SetUp() override {
        ASSERT_TRUE(tools::write_zip(game / "main/pak0.pk3", {{"readme.txt", "stock"}}));
        ASSERT_TRUE(tools::write_zip(game / "main/mymod.pk3", {{"readme.txt", std::string(8000, 'm'), false}}));
        Result<std::unique_ptr<fs::FileSet>> mounted = brov::cod1::mount_cod1(game / "main", std::nullopt, false);
        ASSERT_TRUE(mounted) << mounted.error().message();
        server.files = std::shared_ptr<fs::FileSet>(std::move(*mounted));
        slot = &place_client(server, 0, testing::PUBLIC_CLIENT, "Al", CS_CONNECTED);
    }

    // One download step of a message at `rate` for a request of `name`.
    std::vector<std::uint8_t> step(std::string_view name, std::string_view userinfo, std::int32_t rate = 5000) {
        // Each step gets a fresh frame, with the web download settings put in by hand, so whether
        // a client is redirected rests on its userinfo alone.
        MessagesFrameCod1 frame = prepare_client_messages_cod1(server, {}, {});
        frame.www = WwwDownloadCod1{"http://dl.example", false, true};
        server.engine.clients[0].userinfo = std::string(userinfo);
        // A request already in the slot is kept, so a test that wants another name must reset the
        // download first.
        if (!slot->download) {
            slot->download.emplace();
            slot->download->name = std::string(name);
        }
        net::MsgBuf msg;
        download_step_cod15(server.engine.clients[0], *slot, msg, 1000, rate, frame);
        return msg.bytes;
    }

    std::uint64_t mod_size() const { return std::filesystem::file_size(game / "main/mymod.pk3"); }
};

// Lowest byte first, and only the low 32 bits: 258 gives 2, 1, 0, 0.
std::vector<std::uint8_t> le32(std::uint64_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Strings in a message end in a zero byte, which the expected bytes must hold too.
std::vector<std::uint8_t> text_bytes(std::string_view text) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

TEST_F(DownloadStepTest, AClientThatTakesWebDownloadsIsRedirected) {
    const std::vector<std::uint8_t> sent = step("main/mymod.pk3", "\\cl_wwwDownload\\1\\rate\\25000");
    // A redirect has the download operation, then block number 0xFFFF where a data block would
    // have its own number, then the address, the file size and a zero.
    std::vector<std::uint8_t> expected = {6, 0xFF, 0xFF};
    for (std::uint8_t b : text_bytes("http://dl.example/main/mymod.pk3")) expected.push_back(b);
    for (std::uint8_t b : le32(mod_size())) expected.push_back(b);
    for (std::uint8_t b : le32(0)) expected.push_back(b);
    EXPECT_EQ(sent, expected);
    ASSERT_TRUE(slot->download);
    EXPECT_TRUE(slot->www.redirected);
    // The request stays in the slot while the client fetches the file elsewhere, but no block
    // transfer has started.
    EXPECT_FALSE(slot->download->begun);
}

TEST_F(DownloadStepTest, AClientWithoutWebDownloadsGetsTheBlocksItsRateAllows) {
    // snaps 20 at rate 90000: three blocks, the first with the file size.
    const std::vector<std::uint8_t> sent = step("main/mymod.pk3", "\\cl_wwwDownload\\0\\snaps\\20", 90000);
    ASSERT_GE(sent.size(), 9u);
    EXPECT_EQ(std::vector<std::uint8_t>(sent.begin(), sent.begin() + 3), (std::vector<std::uint8_t>{6, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(sent.begin() + 3, sent.begin() + 7), le32(mod_size()));
    std::size_t blocks = 0;
    // Walks the message block by block: one byte of operation, two of number, four of file size in
    // block 0 only, two of length, then the data. A wrong length would land the next round on a
    // byte that is not 6.
    for (std::size_t at = 0; at < sent.size(); ++blocks) {
        ASSERT_EQ(sent[at], 6);
        const std::size_t number = sent[at + 1] | sent[at + 2] << 8;
        EXPECT_EQ(number, blocks);
        at += 3 + (number == 0 ? 4 : 0);
        const std::size_t length = sent[at] | sent[at + 1] << 8;
        at += 2 + length;
    }
    EXPECT_EQ(blocks, 3u);
    ASSERT_TRUE(slot->download);
    EXPECT_TRUE(slot->download->begun);
}

TEST_F(DownloadStepTest, StockAndMissingArchivesAreRefusedAndTheRequestDropped) {
    struct Case {
        std::string_view name;
        std::string_view text;
    };
    const Case cases[] = {
        {"main/pak0.pk3", "EXE_AUTODL_SERVERDISABLED\x15main/pak0.pk3"},
        {"main/missing.pk3", "EXE_AUTODL_FILENOTONSERVER\x15main/missing.pk3"},
        {"../../etc/passwd", "EXE_AUTODL_FILENOTONSERVER\x15../../etc/passwd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset `step` would go on with an earlier request and ignore the new name.
        slot->download.reset();
        // A refusal looks like block 0 with a file size of -1, followed by the reason as text in
        // place of data.
        std::vector<std::uint8_t> expected = {6, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        for (std::uint8_t b : text_bytes(c.text)) expected.push_back(b);
        EXPECT_EQ(step(c.name, "\\cl_wwwDownload\\1"), expected);
        EXPECT_FALSE(slot->download);
    }
}

TEST(ZombieMessageTest, ResendsTheUnacknowledgedCommandsWithAFrameWithoutDelta) {
    ServerStateCod1 server = server_cod1(2, 1);
    ClientSlotCod1& slot = place_client(server, 0);
    engine::ClientConn& slot_conn = server.engine.clients[0];
    (void)queue_server_command_cod1(slot_conn, server.table.slots[0], "print \"a\"");
    (void)queue_server_command_cod1(slot_conn, server.table.slots[0], "disconnect EXE_DISCONNECTED");
    // Stands for the rest of an older, split message; the new message must clear it, or its pieces
    // would mix with the new ones.
    server.table.slots[0].pending_fragments.push_back({1, 2, 3});
    const std::int32_t sequence = server.table.slots[0].chan.outgoing_sequence;
    write_client_message_cod1(server, slot_conn, server.table.slots[0], slot, 500, 0, std::nullopt, {});
    ASSERT_EQ(server.outgoing.size(), 1u);
    EXPECT_TRUE(server.table.slots[0].pending_fragments.empty());
    EXPECT_EQ(server.table.slots[0].ring.last_sent, server.table.slots[0].ring.sequence);
    EXPECT_EQ(server.table.slots[0].chan.outgoing_sequence, sequence + 1);
    // No frame was given, so the ring keeps what it held.
    EXPECT_FALSE(slot.snapshot_frames.at(static_cast<std::uint32_t>(sequence) % FRAME_TIMES_COD1));
}

TEST(ZombieMessageTest, AGivenFrameTakesItsRingEntry) {
    ServerStateCod1 server = server_cod1(2, 1);
    ClientSlotCod1& slot = place_client(server, 0);
    engine::ClientConn& slot_conn = server.engine.clients[0];
    const std::int32_t sequence = server.table.slots[0].chan.outgoing_sequence;
    ClientFrameCod1 frame;
    // One zero for every player field of protocol 1, so the frame has the length that the field
    // table asks for.
    frame.ps.fields.assign(net::cod1_netfield_set(1)->player.size(), 0);
    write_client_message_cod1(server, slot_conn, server.table.slots[0], slot, 700, 4, frame, {});
    const std::optional<ClientFrameCod1>& entry =
        slot.snapshot_frames.at(static_cast<std::uint32_t>(sequence) % FRAME_TIMES_COD1);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->server_time, 700);
    EXPECT_EQ(entry->snap_flags, 4);
    // The entry carries the number its message was sent under, which is the sequence read before
    // the call.
    EXPECT_EQ(entry->message_num, static_cast<std::uint32_t>(sequence));
}

TEST(ZombieMessageTest, AnAcknowledgeAtTheLargestSequenceIsNotSteppedPast) {
    ServerStateCod1 server = server_cod1(2, 1);
    ClientSlotCod1& slot = place_client(server, 0);
    engine::ClientConn& slot_conn = server.engine.clients[0];
    // With both at the largest 32-bit value nothing is pending, and a loop that began at
    // acknowledge + 1 would overflow. The test wants one message out and the acknowledge
    // unchanged.
    server.table.slots[0].ring.acknowledge = std::numeric_limits<std::int32_t>::max();
    server.table.slots[0].ring.sequence = std::numeric_limits<std::int32_t>::max();
    write_client_message_cod1(server, slot_conn, server.table.slots[0], slot, 0, 0, std::nullopt, {});
    EXPECT_EQ(server.table.slots[0].ring.acknowledge, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(server.outgoing.size(), 1u);
}

}  // namespace
}  // namespace brov::hosts::cod1
