/*
 * Drives a CoD4 host held in memory through single steps of its work: frame length, datagram
 * routing, timeouts, message building, level frames and the containment of a failing frame.
 * new_host makes the host and seat fills a client slot; a test then calls one step and reads the
 * slots, the captured log or the queued datagrams. Datagrams are scrambled and Huffman coded, so
 * plain_message undoes both with the state of the slot's channel, which must not change between
 * sending and decoding. Tests that need a level prepare it in a fixture first and then move it
 * into the host.
 */
#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "cod4/net/huffman.h"
#include "engine/contain.h"
#include "engine/cvars.h"
#include "engine/game.h"
#include "engine/main_loop.h"
#include "game/cod4/level.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"
#include "hosts/cod4/client_msg.h"
#include "hosts/cod4/clients.h"
#include "hosts/cod4/host.h"
#include "testing/log_capture.h"
#include "testing/test_output.h"
#include "tools/fixtures/clipmap_fixture.h"

namespace brov::hosts::cod4 {
namespace {

using brov::game::cod4::ps_slot_cod4;
using brov::testing::LogCapture;

// Each call gives an independent host, so the cases of a loop can start without the cvars, clients
// and datagrams of the case before.
Cod4Host new_host() {
    engine::StartSettings settings{"mp_test", "brov", "war", 8, 0, true, 7};
    return Cod4Host(engine::build_server<GameKind::Cod4>(settings, 7),
                    brov::cod4::Cod4Install{"/g", "/g/zone", std::nullopt});
}

// Puts a client in `slot`, its last packet at `last_packet`.
void seat(Cod4Host& host, std::size_t slot, engine::ConnState state, std::int32_t last_packet) {
    engine::ClientConn& conn = host.engine.clients.at(slot);
    conn.in_use = true;
    conn.state = state;
    conn.last_packet_time = last_packet;
    // Port and name follow from the slot: slot 3 gets port 28963 and the name P3, which keeps
    // clients apart by address and in the log.
    conn.remote = platform::SocketAddress::v4(0x7F000001, static_cast<std::uint16_t>(28960 + slot));
    conn.userinfo = "\\name\\P" + std::to_string(slot);
}

// Values the host does not accept (0, 5, 1001 and text) fall back to 50 ms. An accepted value
// divides 1000: 30 gives 33 ms with a remainder of 10, and 1000 gives 1 ms with none.
TEST(Cod4FrameHost, TheFrameLengthFollowsSvFpsInTheStoreInUse) {
    const struct {
        const char* fps;
        std::int32_t msec;
        std::int32_t remainder;
    } cases[] = {{"0", 50, 0}, {"5", 50, 0}, {"1001", 50, 0}, {"abc", 50, 0}, {"1000", 1, 0}, {"30", 33, 10}};
    Cod4Host host = new_host();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        engine::set_cvar(host.cvars, "sv_fps", c.fps);
        EXPECT_EQ(host.frame_msec(), c.msec);
        // No level runs yet, so cvars_in_use gives the host's own store, the one set above.
        EXPECT_EQ(engine::frame_msec_and_remainder_cod4(host.cvars_in_use()),
                  (std::pair<std::int32_t, std::int32_t>{c.msec, c.remainder}));
        EXPECT_EQ(engine::frame_length_of(host), std::chrono::milliseconds(c.msec));
    }

    // While a level runs the loop reads the level's store.
    brov::game::cod4::testing::Cod4Level level;
    CvarStore level_cvars;
    engine::set_cvar(level_cvars, "sv_fps", "100");
    level.load(brov::game::cod4::testing::cod4_level_data(), {}, level_cvars);
    ASSERT_TRUE(level.level);
    // The level is moved out of the fixture, so from here on it must be reached through the host.
    host.running_level = std::make_unique<brov::game::script::Level>(std::move(*level.level));
    // The two stores now disagree: 20 in the host's would give 50 ms, 100 in the level's gives 10
    // ms, so the result tells which one was read.
    engine::set_cvar(host.cvars, "sv_fps", "20");
    EXPECT_EQ(engine::frame_length_of(host), std::chrono::milliseconds(10));
    // cvars_in_use now refers to the level's store, so a write through it changes the frame length
    // at once: 1000 / 25 = 40.
    engine::set_cvar(host.cvars_in_use(), "sv_fps", "25");
    EXPECT_EQ(engine::frame_length_of(host), std::chrono::milliseconds(40));
}

// Copies each datagram into vectors that belong to the test, because the host takes ownership of
// the handlers object. Both pointers must be set before a datagram arrives, as they are used
// without a null check. The bytes have to be copied since the span is only a view.
class RecordingHandlers : public Cod4PacketHandlers {
  public:
    std::vector<std::vector<std::uint8_t>>* oob = nullptr;
    std::vector<std::vector<std::uint8_t>>* connected = nullptr;
    void out_of_band(Cod4Host&, const platform::SocketAddress&, std::span<const std::uint8_t> bytes,
                     const engine::PacketTimes&) override {
        oob->emplace_back(bytes.begin(), bytes.end());
    }
    void client_packet(Cod4Host&, const platform::SocketAddress&, std::span<const std::uint8_t> bytes,
                       const engine::PacketTimes&) override {
        connected->emplace_back(bytes.begin(), bytes.end());
    }
};

TEST(Cod4FrameHost, AKilledServerHandlesNoDatagram) {
    std::vector<std::vector<std::uint8_t>> oob;
    std::vector<std::vector<std::uint8_t>> connected;
    Cod4Host host = new_host();
    auto handlers = std::make_unique<RecordingHandlers>();
    handlers->oob = &oob;
    handlers->connected = &connected;
    host.handlers = std::move(handlers);
    const platform::SocketAddress from = platform::SocketAddress::v4(0x7F000001, 5000);
    const std::vector<std::uint8_t> marked = {0xFF, 0xFF, 0xFF, 0xFF, 'g', 'e', 't'};
    const std::vector<std::uint8_t> sequenced = {1, 0, 0, 0, 9, 9};
    const engine::PacketTimes times{};
    {
        // Captured at trace level, so even the least important log line would show: a killed host
        // must discard datagrams without a word.
        LogCapture log("cod4_killed.log", "trace");
        host.killed = true;
        host.connectionless(from, marked, times);
        host.client_packet(from, sequenced, times);
        EXPECT_TRUE(oob.empty());
        EXPECT_TRUE(connected.empty());
        EXPECT_EQ(log.text(), "");
    }
    // The same two datagrams now get through, which shows that the flag alone held them back
    // above.
    host.killed = false;
    host.connectionless(from, marked, times);
    host.client_packet(from, sequenced, times);
    // The out-of-band handler gets the bytes after the four 0xFF marker bytes, while a client
    // packet arrives whole, sequence number included.
    EXPECT_EQ(oob, (std::vector<std::vector<std::uint8_t>>{{'g', 'e', 't'}}));
    EXPECT_EQ(connected, std::vector<std::vector<std::uint8_t>>{sequenced});
}

// server_time stands still during a case, so what advances is the number of checks that find the
// client overdue. One overdue check does not drop a live client; the sixth in a row does. A zombie
// is freed by the first check that finds it overdue.
TEST(Cod4FrameHost, TimeOuts) {
    enum class Step { Silent, Packet };
    const struct {
        const char* what;
        engine::ConnState state;
        std::int32_t silent_for;  // ms before the first step
        // In the packet case five overdue checks come first. The packet then arrives just before
        // the sixth, which would have dropped the client, and the last step finds it on time as
        // well.
        std::vector<Step> steps;
        // The step (1-based) that drops or frees the client; 0 none.
        std::size_t gone_at;
    } cases[] = {
        {"active, silent past sv_timeout", engine::ConnState::Active, 3000, std::vector<Step>(7, Step::Silent), 6},
        {"active, within sv_timeout", engine::ConnState::Active, 1500, std::vector<Step>(8, Step::Silent), 0},
        {"one packet resets the count", engine::ConnState::Active, 3000,
         {Step::Silent, Step::Silent, Step::Silent, Step::Silent, Step::Silent, Step::Packet, Step::Silent}, 0},
        {"connected, past sv_connectTimeout", engine::ConnState::Connecting, 1500,
         std::vector<Step>(7, Step::Silent), 6},
        {"primed, past sv_connectTimeout", engine::ConnState::Primed, 1500, std::vector<Step>(7, Step::Silent), 6},
        {"a zombie past sv_zombietime", engine::ConnState::Dropped, 1200, {Step::Silent}, 1},
        {"a zombie within sv_zombietime", engine::ConnState::Dropped, 800, std::vector<Step>(3, Step::Silent), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Cod4Host host = new_host();
        // The cvars are in seconds and silent_for is in milliseconds: 3000 is past a sv_timeout of
        // 2 and 1500 is within it, but 1500 is past a sv_connectTimeout of 1.
        engine::set_cvar(host.cvars, "sv_timeout", "2");
        engine::set_cvar(host.cvars, "sv_connectTimeout", "1");
        engine::set_cvar(host.cvars, "sv_zombietime", "1");
        host.server_time = 100000;
        seat(host, 3, c.state, host.server_time - c.silent_for);
        LogCapture log("cod4_timeouts.log", "debug");
        std::size_t gone = 0;
        // The loop ends at the first step that loses the client, so `gone` holds that step's
        // number, or 0 if the client lasts through all of them.
        for (std::size_t i = 0; i < c.steps.size() && gone == 0; ++i) {
            // A packet is imitated by its one effect that matters here, the time stamp.
            if (c.steps[i] == Step::Packet) host.engine.clients[3].last_packet_time = host.server_time;
            host.check_timeouts();
            const engine::ClientConn& conn = host.engine.clients[3];
            // A zombie case starts in Dropped, so its state cannot show that something happened;
            // there the slot must fall out of use.
            if (!conn.in_use || (c.state != engine::ConnState::Dropped && conn.state == engine::ConnState::Dropped)) {
                gone = i + 1;
            }
        }
        EXPECT_EQ(gone, c.gone_at);
        if (c.state == engine::ConnState::Dropped) {
            // The log line must come once when the zombie is freed and not at all while it is
            // within its time.
            EXPECT_EQ(brov::testing::count_of(log.text(), "Going from CS_ZOMBIE to CS_FREE for client #3"),
                      c.gone_at != 0 ? 1u : 0u);
            if (c.gone_at != 0) {
                // The slot is a fresh one, open to the next connection.
                EXPECT_FALSE(host.engine.clients[3].in_use);
                EXPECT_EQ(host.slots[3].timeout_count, 0);
            }
        } else if (c.gone_at != 0) {
            // The line starts with slot and name, as given by seat, and names the timeout as the
            // reason.
            EXPECT_EQ(brov::testing::count_of(log.text(), "3:P3 EXE_TIMEDOUT"), 1u);
        }
    }
}

TEST(Cod4FrameHost, ALastPacketInTheFutureIsPulledBackToNow) {
    Cod4Host host = new_host();
    host.server_time = 5000;
    // The stamp is 4000 ms ahead of the server clock. Left there, the client's silence would count
    // as negative until the clock caught up, putting off its timeout.
    seat(host, 1, engine::ConnState::Active, 9000);
    host.check_timeouts();
    EXPECT_EQ(host.engine.clients[1].last_packet_time, 5000);
}

TEST(Cod4FrameHost, TheLargestTimeOutsNeverDropOrFree) {
    Cod4Host host = new_host();
    // This many seconds do not fit in 32 bits as milliseconds: 2147483647 * 1000 wraps to -1000,
    // and with such a limit every client would look overdue.
    engine::set_cvar(host.cvars, "sv_timeout", "2147483647");
    engine::set_cvar(host.cvars, "sv_connectTimeout", "2147483647");
    engine::set_cvar(host.cvars, "sv_zombietime", "2147483647");
    // With last packets at 0, the silence is about as long as a 32-bit clock can show.
    host.server_time = 2000000000;
    seat(host, 0, engine::ConnState::Active, 0);
    seat(host, 1, engine::ConnState::Dropped, 0);
    seat(host, 2, engine::ConnState::Connecting, 0);
    // Ten checks are more than the six that drop an overdue client, so a wrong limit could not
    // hide behind the count.
    for (int i = 0; i < 10; ++i) host.check_timeouts();
    EXPECT_EQ(host.engine.clients[0].state, engine::ConnState::Active);
    EXPECT_TRUE(host.engine.clients[1].in_use);
    EXPECT_EQ(host.engine.clients[2].state, engine::ConnState::Connecting);
}

TEST(Cod4ServerMessages, AServerCommandEntryIsOpFourTheNumberAndLatinOneText) {
    net::MsgBuf msg;
    write_server_command_cod4(msg, 0x01020304, "a\xC3\xA9\xE2\x82\xAC");
    // The number follows the op low byte first. The two UTF-8 bytes of é become the single byte
    // 0xE9, the euro sign has no Latin-1 code and becomes a dot, and a zero byte ends the text.
    EXPECT_EQ(msg.bytes, (std::vector<std::uint8_t>{0x04, 0x04, 0x03, 0x02, 0x01, 'a', 0xE9, '.', 0x00}));
}

// Undoes the netchan's scramble of a server datagram's payload.
std::vector<std::uint8_t> unscrambled_payload(std::span<const std::uint8_t> datagram, std::uint32_t challenge,
                                              std::string_view key_text) {
    // The sequence number is stored low byte first and is not scrambled; it is needed to find the
    // key. The datagram must have at least eight bytes.
    const std::uint32_t sequence = std::uint32_t{datagram[0]} | std::uint32_t{datagram[1]} << 8 |
                                   std::uint32_t{datagram[2]} << 16 | std::uint32_t{datagram[3]} << 24;
    // Bytes 4 to 7 hold the acknowledged command number, also in the clear, so the scrambled part
    // starts at 8.
    std::vector<std::uint8_t> payload(datagram.begin() + 8, datagram.end());
    // Only the low byte of the mix is kept. XOR is its own inverse and the key does not depend on
    // the payload, so running the scramble again restores the plain bytes.
    auto key = static_cast<std::uint8_t>(sequence ^ challenge);
    for (std::size_t k = 0; k < payload.size(); ++k) {
        // An empty key text leaves the key at its starting value for the whole payload.
        if (!key_text.empty()) {
            const auto t = static_cast<std::uint8_t>(key_text[k % key_text.size()]);
            // The key carries over from byte to byte, and the text character is shifted left by
            // one at odd positions. With the text "ab" the start key is mixed with 0x61 for byte 0
            // and then also with 0xC4 for byte 1, which makes 0xA5 in all.
            key = static_cast<std::uint8_t>(key ^ (t << (k & 1)));
        }
        payload[k] ^= key;
    }
    return payload;
}

// Reads four bytes, low byte first, without a bounds check; the caller must know that `at + 3`
// lies inside.
std::uint32_t le32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

// The plain message of a datagram the host queued for `slot`.
std::vector<std::uint8_t> plain_message(Cod4Host& host, std::size_t slot, std::span<const std::uint8_t> datagram) {
    const engine::ClientNet& net = host.table.slots[slot];
    // The scramble is the outer layer, so it has to come off before the Huffman decoding. The key
    // text is the channel's last_client_command, a string, not the number of the same name in
    // host.slots.
    const std::vector<std::uint8_t> payload = unscrambled_payload(datagram, net.chan.challenge,
                                                                  net.chan.last_client_command);
    return brov::cod4::huffman_decode_cod4(*engine::message_code<GameKind::Cod4>(host.engine.huffman), payload);
}

TEST(Cod4ServerMessages, AFinishedMessageAcknowledgesTheLastExecutedClientCommand) {
    Cod4Host host = new_host();
    seat(host, 2, engine::ConnState::Active, 0);
    // Two fields share a name: this number is sent in the header as the acknowledgement, while the
    // channel's text below feeds the scramble key.
    host.slots[2].last_client_command = 77;
    host.table.slots[2].chan.incoming_sequence = 5;
    host.table.slots[2].chan.last_client_command = "say hi";
    net::MsgBuf body;
    body.bytes = {0x01, 0x02, 0x03};
    const std::vector<std::vector<std::uint8_t>> datagrams = send_server_message_cod4(host, 2, body);
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(le32_at(datagrams[0], 4), 77u);
    // The body arrives unchanged, with the op 0x07 added to end the message.
    EXPECT_EQ(plain_message(host, 2, datagrams[0]), (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x07}));
    // Slot 3 was not seated, and sending to such a slot is an internal error, not a message that
    // is quietly lost.
    EXPECT_THROW(send_server_message_cod4(host, 3, body), InternalError);
}

TEST(Cod4ServerMessages, CvarTextAndTheConfigstringComparison) {
    Cod4Host host = new_host();
    // An unknown cvar reads as empty text, and the lookup below ignores case.
    EXPECT_EQ(cvar_string_cod4(host, "no_such_cvar"), "");
    engine::set_cvar(host.cvars, "sv_hostname", "brov");
    EXPECT_EQ(cvar_string_cod4(host, "SV_HOSTNAME"), "brov");
    const std::vector<std::string> a = {"x", "y", "z"};
    const std::vector<std::string> longer = {"x", "y", "z", "p", "q", "r"};
    // Equal tables give no index, even where the range of ten runs past their three entries.
    EXPECT_EQ(changed_configstring_indexes_cod4(a, a, 0, 10), std::vector<std::size_t>{});
    // An entry that only one table has counts as changed, whichever table is longer. Here the
    // range ends before index 5, so that one is not reported.
    EXPECT_EQ(changed_configstring_indexes_cod4(longer, a, 0, 5), (std::vector<std::size_t>{3, 4}));
    EXPECT_EQ(changed_configstring_indexes_cod4(a, longer, 1, 10), (std::vector<std::size_t>{3, 4, 5}));
    const std::vector<std::string> other = {"x", "w"};
    // Index 1 holds different text and index 2 is absent from the shorter table; both count.
    EXPECT_EQ(changed_configstring_indexes_cod4(other, a, 0, 3), (std::vector<std::size_t>{1, 2}));
}

TEST(Cod4LevelState, ReachingTheCod4LayerOfACod2LevelIsContainedAtTheFrame) {
    brov::game::cod4::testing::Cod4Level level;
    level.load();
    ASSERT_TRUE(level.level);
    // The level was loaded for CoD4, but its variant part is swapped for a CoD2 one, so the frame
    // fails as soon as it asks for the CoD4 state.
    level.state().host_variant =
        brov::game::level::new_host_variant(brov::game::rules_profile_of(brov::game::GameProfile::Cod2));
    Cod4Host host = new_host();
    host.configstrings.table.at(0) = "\\mapname\\mp_test";
    host.running_level = std::make_unique<brov::game::script::Level>(std::move(*level.level));
    LogCapture log("cod4_contained.log");
    // As the main loop runs: with containment on.
    engine::contain_state().enabled = true;
    // Containment is a global switch. The destructor turns it off however the test ends, so that
    // later tests do not run with failures swallowed.
    struct Restore {
        ~Restore() { engine::contain_state().enabled = false; }
    } restore;
    const std::int32_t before = host.server_time;
    engine::run_frames_contained(host, platform::Instant{}, 1);
    // Both counts are taken before the second frame, so each stands for one failure.
    EXPECT_EQ(brov::testing::count_of(log.text(), "the frame panicked"), 1u) << log.text();
    EXPECT_EQ(brov::testing::count_of(log.text(), "CoD4 host state on a non-CoD4 host"), 1u) << log.text();
    EXPECT_FALSE(host.command_queue.empty());
    // The server runs on: the next frame is contained the same way.
    engine::run_frames_contained(host, platform::Instant{}, 1);
    // Server time must still move on when frames fail; otherwise a bad level would freeze the
    // clock.
    EXPECT_GT(host.server_time, before);
}

TEST(Cod4FrameHost, ADroppedWeaponFallsAndRestsOnTheFloorThroughTheHostFrame) {
    brov::game::cod4::testing::Cod4Level level;
    level.load();
    ASSERT_TRUE(level.level);
    // The box room's floor is the top of a wall brush at z = 0.
    auto collision = std::make_shared<brov::cod4::collision::CollisionWorldCod4>();
    collision->clip_map = std::make_shared<const world::SharedClipMap>(tools::fixture_cod4_room());
    // The world is attached before the level moves to the host and goes along with it.
    brov::game::cod4::keep_collision_world_cod4(level.cod4(), collision);
    brov::game::cod4::ItemRecordCod4 item;
    item.entity = level.spawn();
    item.weapon = 1;
    // The item starts 40 units above the floor, with both of its positions at the same point.
    item.second_position = {64.0f, 200.0f, 40.0f};
    item.first_position = item.second_position;
    level.cod4().items.push_back(item);
    // The level clock starts at 5000 and the first frame below runs at 5050, so each step covers
    // 50 ms.
    level.state().level_clock.time = 5000;
    Cod4Host host = new_host();
    host.running_level = std::make_unique<brov::game::script::Level>(std::move(*level.level));
    // Taken from the host's level after the move; the fixture no longer holds one.
    brov::game::cod4::HostState& state = brov::game::cod4::cod4_host_state(*host.running_level->state);

    // Falling 40 units takes well under 40 frames of 50 ms.
    std::int32_t time = 5000;
    for (int frame = 0; frame < 40; ++frame) {
        time += 50;
        host.run_level_frame_cod4(time);
        // Checked before items[0] is read, since a frame that removed the item would make that
        // index invalid.
        ASSERT_EQ(state.items.size(), 1u);
        // The first frame must already lower the item, so one that never fell cannot pass as
        // resting.
        if (frame == 0) {
            EXPECT_LT(state.items[0].second_position[2], 40.0f);
        }
        // A trType of 0 means at rest. If all frames pass without it, the check after the loop
        // fails.
        if (state.items[0].trType == 0) break;
    }
    ASSERT_EQ(state.items.size(), 1u);
    const brov::game::cod4::ItemRecordCod4& rested = state.items[0];
    EXPECT_EQ(rested.trType, 0u);
    EXPECT_EQ(rested.ground, world::ENTITY_NUM_WORLD);
    // The item comes to rest about one unit above the floor at z = 0, not on it exactly.
    EXPECT_NEAR(rested.second_position[2], 1.0f, 0.2f);
    EXPECT_EQ(rested.second_position[0], 64.0f);

    // At rest it stays where it lies.
    const math::Vec3 resting = rested.second_position;
    // `time` still holds the frame that ended the loop, so this is the very next one. The
    // positions are compared exactly, because a resting item must not creep.
    host.run_level_frame_cod4(time + 50);
    ASSERT_EQ(state.items.size(), 1u);
    EXPECT_EQ(state.items[0].second_position, resting);
    EXPECT_EQ(state.items[0].trType, 0u);
}

TEST(Cod4ClientMessages, TheRingWrapsOverOneHundredTwentyNineCommands) {
    Cod4Host host = new_host();
    // A snapshot reads configstring 12 and throws if the table is too short, so the table needs at
    // least 13 entries.
    host.configstrings.table.resize(std::max<std::size_t>(host.configstrings.table.size(), 13));
    seat(host, 0, engine::ConnState::Active, 0);
    engine::ReliableCommandRing& ring = host.table.slots[0].ring;
    // The ring has 128 places, so command 129 lands on 129 % 128 = 1 and replaces "c 1".
    for (std::int32_t k = 1; k <= 129; ++k) ring.slots[static_cast<std::size_t>(k) % ring.slots.size()] = "c " + std::to_string(k);
    ring.sequence = 129;
    // Nothing has been acknowledged, so all 129 numbers are still due.
    ring.acknowledge = 0;
    host.slots[0].last_client_command = 41;
    host.outgoing.clear();
    send_client_messages_cod4(host, 0, {}, {});
    ASSERT_EQ(host.outgoing.size(), 1u);
    // The message acknowledges the last client command run.
    EXPECT_EQ(le32_at(host.outgoing[0].bytes, 4), 41u);
    const std::vector<std::uint8_t> plain = plain_message(host, 0, host.outgoing[0].bytes);
    std::vector<std::uint32_t> numbers;
    std::set<std::string> texts;
    std::size_t at = 0;
    // Each entry is the op 0x04, a four-byte number and a text ended by a zero byte. The loop
    // stops at the first other op and leaves `at` there; the last check asks for more than one
    // byte from that point, since a lone end op would be no snapshot.
    while (at < plain.size() && plain[at] == 0x04) {
        numbers.push_back(le32_at(plain, at + 1));
        std::size_t end = at + 5;
        while (end < plain.size() && plain[end] != 0) ++end;
        texts.emplace(plain.begin() + static_cast<std::ptrdiff_t>(at + 5), plain.begin() + static_cast<std::ptrdiff_t>(end));
        at = end + 1;
    }
    ASSERT_EQ(numbers.size(), 129u);
    EXPECT_EQ(numbers.front(), 1u);
    EXPECT_EQ(numbers.back(), 129u);
    // Numbers 1 and 129 both read place 1 and carry "c 129", so 129 entries hold 128 different
    // texts.
    EXPECT_EQ(texts.size(), 128u);
    EXPECT_FALSE(texts.contains("c 1"));
    // Sending moves last_sent up to sequence.
    EXPECT_EQ(ring.last_sent, 129);
    // A snapshot follows the commands.
    EXPECT_GT(plain.size(), at + 1);
}

TEST(Cod4ClientMessages, ConnectedAndPrimedClientsGetNoCommandsAndNoSnapshot) {
    for (engine::ConnState state : {engine::ConnState::Connecting, engine::ConnState::Primed}) {
        Cod4Host host = new_host();
        host.configstrings.table.resize(std::max<std::size_t>(host.configstrings.table.size(), 13));
        seat(host, 4, state, 0);
        engine::ReliableCommandRing& ring = host.table.slots[4].ring;
        ring.slots[1] = "c 1";
        ring.sequence = 1;
        host.outgoing.clear();
        send_client_messages_cod4(host, 4, {}, {});
        ASSERT_EQ(host.outgoing.size(), 1u);
        // The message holds nothing but its end op.
        EXPECT_EQ(plain_message(host, 4, host.outgoing[0].bytes), std::vector<std::uint8_t>{0x07});
        // The waiting command does not count as sent, so it is still due once the client is
        // active.
        EXPECT_EQ(ring.last_sent, 0);
    }
}

TEST(Cod4ClientMessages, TheViewerIsLeftOutOfItsOwnEntityList) {
    Cod4Host host = new_host();
    host.configstrings.table.resize(std::max<std::size_t>(host.configstrings.table.size(), 13));
    // Reading stops at the "x", so the third number becomes 0, as the reference origin below
    // shows.
    host.configstrings.table[12] = "1 2.5 x";
    seat(host, 2, engine::ConnState::Active, 0);
    brov::cod4::EntityMapCod4 visible;
    // Number 2 is the viewer's own, equal to its slot. The others lie on either side of it, so
    // leaving it out must not cut off the rest of the list.
    for (std::uint32_t n : {1u, 2u, 70u}) {
        brov::cod4::EntityStateCod4 s{};
        s[0] = n;
        visible[n] = s;
    }
    send_client_messages_cod4(host, 2, {}, visible);
    const auto& ring = engine::frame_ring<GameKind::Cod4>(host.table.slots[2]);
    // Sending has already advanced outgoing_sequence, so the message just sent has the number
    // before it, and its frame is filed under that number modulo FRAME_RING.
    const std::int32_t sent = host.table.slots[2].chan.outgoing_sequence - 1;
    const auto& frame = ring.frames.at(static_cast<std::uint32_t>(sent) % engine::FRAME_RING);
    ASSERT_TRUE(frame);
    std::vector<std::uint32_t> numbers;
    for (const brov::cod4::EntityStateCod4& s : frame->second.entities) numbers.push_back(s[0]);
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 70}));
    EXPECT_EQ(frame->second.reference_origin, (std::array<float, 3>{1.0f, 2.5f, 0.0f}));
    // No game record was passed in, so the player comes from the placeholder and carries the slot
    // as its client number.
    EXPECT_EQ(frame->second.player.ps[ps_slot_cod4("clientNum")], 2u);
}

TEST(Cod4ClientMessages, WithoutAGameRecordThePlayerIsThePlaceholder) {
    const struct {
        // With no user command yet (0), the command time is one frame behind the server: 10000 -
        // 50 = 9950. Otherwise it is the time of the last user command.
        std::int32_t last_usercmd;
        std::uint32_t command_time;
    } cases[] = {{0, 9950}, {9990, 9990}};
    for (const auto& c : cases) {
        Cod4Host host = new_host();
        host.server_time = 10000;
        host.intermission_view = {{1.0f, 2.0f, 3.0f}, {0.0f, 90.0f, 0.0f}};
        host.slots[5].last_usercmd_time = c.last_usercmd;
        const brov::cod4::PlayerStateSlots ps = placeholder_player_state_cod4(host, 5, 50).ps;
        EXPECT_EQ(ps[ps_slot_cod4("commandTime")], c.command_time);
        EXPECT_EQ(ps[ps_slot_cod4("eFlags")], 2u);
        EXPECT_EQ(ps[ps_slot_cod4("gravity")], 800u);
        EXPECT_EQ(ps[ps_slot_cod4("dofFarBlur")], 0x3FE66666u);
        EXPECT_EQ(ps[ps_slot_cod4("pm_type")], 4u);
        EXPECT_EQ(ps[ps_slot_cod4("clientNum")], 5u);
        EXPECT_EQ(ps[ps_slot_cod4("throwBackGrenadeOwner")], 1023u);
        // Player state slots are 32-bit words and a float field keeps its bit pattern, so the
        // value is cast back before comparing. The 3 is the height of the intermission view.
        EXPECT_EQ(std::bit_cast<float>(ps[ps_slot_cod4("origin[2]")]), 3.0f);
    }
}

TEST(Cod4ClientMessages, TheClientArchiveFlag) {
    brov::cod4::PlayerStateSlots ps{};
    ps[ps_slot_cod4("origin[0]")] = std::bit_cast<std::uint32_t>(10.0f);
    ps[ps_slot_cod4("commandTime")] = 500;
    // The report is the origin's three coordinates as float bits, then the command time. Y and z
    // stay 0 to match the empty player state.
    auto reported = [](float x, std::uint32_t time) {
        return std::array<std::uint32_t, 4>{std::bit_cast<std::uint32_t>(x), 0, 0, time};
    };
    // The flag is clear only while the report agrees with the server. An offset of 0.09 passes and
    // 0.11 does not, the time must match exactly, and with the cvar at 0 the flag is set even for
    // a perfect match.
    const struct {
        const char* what;
        bool client_archive;
        std::array<std::uint32_t, 4> reported;
        bool set;
    } cases[] = {
        {"sv_clientArchive 0", false, reported(10.0f, 500), true},
        {"at the origin and time", true, reported(10.0f, 500), false},
        {"within 0.1", true, reported(10.09f, 500), false},
        {"past 0.1", true, reported(10.11f, 500), true},
        {"another command time", true, reported(10.0f, 501), true},
    };
    for (const auto& c : cases) EXPECT_EQ(client_archive_flag_cod4(c.client_archive, c.reported, ps), c.set) << c.what;
}

TEST(Cod4ClientMessages, DownloadBlocksAndConfigstringTwelve) {
    // A max_rate of 0 sets no limit, while a positive one holds the rate down: over 5000 ms a rate
    // of 90000 gives 220 blocks, but 8 under a limit of 3000. Even a rate of 1 over 1 ms still
    // gives one block.
    const struct {
        std::int32_t rate;
        std::int32_t max_rate;
        std::int32_t interval;
        std::int32_t blocks;
    } cases[] = {{25000, 0, 50, 1}, {90000, 0, 50, 3}, {90000, 0, 5000, 220}, {90000, 500, 5000, 3},
                 {90000, 3000, 5000, 8}, {1, 0, 1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(download_blocks_per_message_cod4(c.rate, c.max_rate, c.interval), c.blocks)
            << c.rate << " " << c.max_rate << " " << c.interval;
    }
    std::vector<std::string> table(13);
    table[12] = "1 2.5 x";
    EXPECT_EQ(configstring_12_floats_cod4(table), (std::array<float, 3>{1.0f, 2.5f, 0.0f}));
    // Leading blanks, a tab between numbers and an exponent are accepted, and the fourth number is
    // ignored.
    table[12] = " -3e1\t4 5 6";
    EXPECT_EQ(configstring_12_floats_cod4(table), (std::array<float, 3>{-30.0f, 4.0f, 5.0f}));
    // With 12 entries the last index is 11, so configstring 12 does not exist.
    table.resize(12);
    EXPECT_THROW(configstring_12_floats_cod4(table), InternalError);
}

}  // namespace
}  // namespace brov::hosts::cod4
