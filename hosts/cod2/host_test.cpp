/*
 * Builds a `Cod2Host` in memory and drives it as the main loop would: datagrams through
 * `engine::packet_entry`, console lines through `command_step`, ticks through `frame`, and some
 * steps through the free functions directly. Results are read from the outgoing list, the client
 * slots, the configstrings, captured log text and the tick trace. What surrounds the host is
 * replaced by recorders: `RecordingLevel` for the level side, `RecordingRules` for the game and
 * `VoiceLevelSide` for the voice relay's questions. No test opens a socket; client slots are
 * filled by hand, so each test has to set the address, qport and state it relies on.
 */
#include "hosts/cod2/host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/bans.h"
#include "engine/cvars.h"
#include "engine/game.h"
#include "engine/game_side_testing.h"
#include "engine/reliable.h"
#include "engine/voice.h"
#include "hosts/cod2/bots/admin.h"
#include "hosts/cod2/host_testing.h"
#include "hosts/server_host.h"
#include "platform/tick_trace.h"
#include "platform/tick_trace_testing.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "testing/test_output.h"

namespace brov::hosts::cod2 {
namespace {

using brov::testing::count_of;
using brov::testing::LogCapture;
using engine::cvar_string_or;

using testing::new_server;

// Records every call.
class RecordingLevel : public Cod2LevelSide {
  public:
    // Owned by the test, because the host takes over the level side itself. The vector has to be
    // declared before the host so that it outlives this reference.
    std::vector<std::string>& calls;
    // Kept as the shared pointer, so a test can check that the very same file set was handed over
    // and not an equal copy.
    std::shared_ptr<fs::FileSet> started_on;

    explicit RecordingLevel(std::vector<std::string>& record) : calls(record) {}
    void cod2_exec_default_cfg(Cod2Host&, fs::FileSet&, const fs::AssetSource&) override {
        calls.push_back("exec");
    }
    Status cod2_start_level(Cod2Host&, std::shared_ptr<fs::FileSet> files) override {
        started_on = std::move(files);
        calls.push_back("start");
        return ok();
    }
    // Records the stored cvar and the host's copy at the moment of the call, which shows whether
    // both were already up to date when the rebuild began.
    void cod2_update_iwd_cvars(Cod2Host& host) override {
        calls.push_back("iwd " + cvar_string_or(host.cvars, "sv_hostname", "") + " " + host.hostname);
    }
    void add_bots_at_start_cod2(Cod2Host&, std::uint32_t count, bool shoot) override {
        calls.push_back("bots " + std::to_string(count) + (shoot ? " shoot" : " peaceful"));
    }
};

// Four 0xFF bytes mark a datagram as connectionless. The text is appended without a terminating
// NUL.
std::vector<std::uint8_t> datagram(std::string_view text) {
    std::vector<std::uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

TEST(Cod2Host, GetinfoIsAnsweredThroughThePacketEntry) {
    Cod2Host host(new_server());
    platform::SocketAddress from = platform::SocketAddress::v4(0x7f000001, 4000);
    platform::Instant t = platform::Clock::now();
    std::vector<std::uint8_t> bytes = datagram("getinfo xyz");
    engine::packet_entry(host, from, bytes, engine::PacketTimes{t, t, t});
    ASSERT_EQ(host.outgoing.size(), 1u);
    EXPECT_EQ(host.outgoing[0].to, from);
    std::string reply(host.outgoing[0].bytes.begin(), host.outgoing[0].bytes.end());
    // 17 is the four marker bytes plus the 13 characters of "infoResponse" and its newline.
    EXPECT_EQ(reply.substr(0, 17), "\xFF\xFF\xFF\xFFinfoResponse\n");
    EXPECT_NE(reply.find("\\challenge\\xyz"), std::string::npos) << reply;
}

TEST(Cod2Host, AConnectedDatagramFromNoClientGetsDisconnect) {
    Cod2Host host(new_server());
    platform::Instant t = platform::Clock::now();
    // The first four bytes are not all 0xFF, so this counts as a connected datagram. Bytes 4 and 5
    // are the qport, low byte first: 0x34, 0x12 is 0x1234, which no slot holds.
    std::vector<std::uint8_t> bytes = {1, 0, 0, 0, 0x34, 0x12, 9, 9};
    const platform::SocketAddress from = platform::SocketAddress::v4(0x7f000001, 4000);
    engine::packet_entry(host, from, bytes, engine::PacketTimes{t, t, t});
    ASSERT_EQ(host.outgoing.size(), 1u);
    EXPECT_EQ(host.outgoing[0].to, from);
    // The literal is split because `d` is a hex digit: written in one piece, the last escape would
    // swallow the start of "disconnect".
    EXPECT_EQ(std::string(host.outgoing[0].bytes.begin(), host.outgoing[0].bytes.end()), std::string("\xFF\xFF\xFF\xFF", 4) + "disconnect");
}

// A level's side that gives every client the same team.
class VoiceLevelSide final : public engine::testing::GameSideTesting, public engine::VoiceGame {
  public:
    std::vector<std::size_t> talking;
    bool has_game_state() const override { return true; }
    void voice_packet(engine::ServerHost& host, const platform::SocketAddress& from,
                      std::span<const std::uint8_t> payload) override {
        // Passes itself as the `VoiceGame`, so the relay's questions and talking marks come back
        // to the two overrides below.
        engine::relay_voice_cod2(host, from, payload, this);
    }
    // The same default facts for every slot, so no two clients differ in anything the relay could
    // compare.
    std::optional<engine::VoiceInfo> voice_facts(std::size_t) const override { return engine::VoiceInfo{}; }
    void mark_talking(std::size_t slot) override { talking.push_back(slot); }
    const CvarStore* cvars() const override { return nullptr; }
};
static_assert(engine::FrontDoorGame<VoiceLevelSide>);

TEST(Cod2Host, VoiceDatagramsReachTheRelayThroughThePacketEntry) {
    Cod2Host host(new_server());
    engine::set_cvar(host.cvars, "sv_voice", "1");
    const platform::SocketAddress speaker = platform::SocketAddress::v4(0x0a000001, 28960);
    for (std::size_t slot = 0; slot < 3; ++slot) {
        engine::ClientConn& c = host.engine.clients[slot];
        c.in_use = true;
        c.state = engine::ConnState::Primed;
        // Only slot 0 has the speaker's address. The listeners share another IP and differ by
        // port, so the relay can find the speaker by address and qport alone.
        c.remote = slot == 0 ? speaker : platform::SocketAddress::v4(0x0a000002, static_cast<std::uint16_t>(slot));
        c.qport = static_cast<std::uint16_t>(700 + slot);
        c.voice.cl_voice = true;
    }
    platform::Instant t = platform::Clock::now();
    // "v", its NUL, then qport 700, one frame in the 16-bit layout.
    std::vector<std::uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 'v', 0, 0xBC, 0x02, 1, 2, 0, 0x55, 0x66};
    engine::packet_entry(host, speaker, bytes, engine::PacketTimes{t, t, t});
    EXPECT_TRUE(host.outgoing.empty());
    // The speaker does not hear itself, while both listeners get the one frame, two bytes long.
    EXPECT_TRUE(host.engine.clients[0].voice.queue.empty());
    ASSERT_EQ(host.engine.clients[1].voice.queue.size(), 1u);
    EXPECT_EQ(host.engine.clients[1].voice.queue[0].sender, 0);
    EXPECT_EQ(host.engine.clients[1].voice.queue[0].length, 2);
    EXPECT_EQ(host.engine.clients[2].voice.queue.size(), 1u);

    // Active speakers are heard through the level's facts.
    VoiceLevelSide& side = engine::install_game_side<VoiceLevelSide>(host);
    host.engine.clients[0].state = engine::ConnState::Active;
    // The one-byte length layout: qport 0x02BC (700), a count of 2, then length 1 with 0x11 and
    // length 1 with 0x22. Two more frames take a listener's queue from 1 to 3.
    bytes = {0xFF, 0xFF, 0xFF, 0xFF, 'V', '\n', 0xBC, 0x02, 2, 1, 0x11, 1, 0x22};
    engine::packet_entry(host, speaker, bytes, engine::PacketTimes{t, t, t});
    EXPECT_EQ(side.talking, (std::vector<std::size_t>{0}));
    EXPECT_EQ(host.engine.clients[1].voice.queue.size(), 3u);
    // The same IP from another port speaks for nobody.
    platform::SocketAddress other = speaker;
    // Unlike the drop by packet, which ignores the port, voice has to match the full address; the
    // qport in the datagram is still 700 here.
    other.port = 28961;
    engine::packet_entry(host, other, bytes, engine::PacketTimes{t, t, t});
    EXPECT_EQ(host.engine.clients[1].voice.queue.size(), 3u);
}

TEST(Cod2Host, CommandStepRunsOnlyQuitAndFramesAdvanceFiftyMs) {
    Cod2Host host(new_server());
    host.command_queue.push_back("status");
    host.command_step();
    EXPECT_FALSE(host.quitting);
    EXPECT_TRUE(host.command_queue.empty());
    // Leading blanks, upper case and a trailing argument must not hide the command.
    host.command_queue.push_back("  QUIT now");
    host.command_step();
    EXPECT_TRUE(host.quitting);

    host.server_time = 1000;
    host.frame(platform::Clock::now(), 3);
    // Three frames of 50 ms each: 1000 + 150.
    EXPECT_EQ(host.server_time, 1150);
    // 0x7FFFFFF0 plus 50 (0x32) is 0x80000022, past the largest signed value. The clock must wrap
    // to a negative time, which needs unsigned addition since signed overflow is undefined.
    host.server_time = 0x7FFFFFF0;
    host.frame(platform::Clock::now(), 1);
    EXPECT_EQ(host.server_time, static_cast<std::int32_t>(0x80000022u));
}

TEST(Cod2Host, ServerinfoIsConfigstringZeroOnceWritten) {
    Cod2Host host(new_server());
    EXPECT_EQ(host.serverinfo(), std::nullopt);
    engine::set_configstring(host.configstrings, 0, "\\mapname\\mp_test");
    EXPECT_EQ(host.serverinfo(), std::optional<std::string_view>("\\mapname\\mp_test"));
}

TEST(Cod2Host, SetHostCvarKeepsTheHostnameCopyAndRebuildsTheIwdCvars) {
    std::vector<std::string> calls;
    Cod2Host host(new_server(), std::make_unique<RecordingLevel>(calls));
    // The first record prints the copy beside the stored "sv_hostname", so the copy has to start
    // out equal to it.
    host.hostname = "brov";

    set_host_cvar_cod2(host, "g_speed", "300");
    set_host_cvar_cod2(host, "SV_HostName", "X");
    EXPECT_EQ(cvar_string_or(host.cvars, "g_speed", ""), "300");
    EXPECT_EQ(host.hostname, "X");
    // The second record already reads X twice: both the store and the copy are changed before the
    // iwd cvars are rebuilt.
    EXPECT_EQ(calls, (std::vector<std::string>{"iwd brov brov", "iwd X X"}));

    // With a game record, its cvars follow the host's.
    testing::RecordingRules& game = testing::install_recorder(host);
    set_host_cvar_cod2(host, "g_speed", "190");
    EXPECT_EQ(cvar_string_or(game.cvars, "g_speed", ""), "190");
    EXPECT_EQ(cvar_string_or(host.cvars, "g_speed", ""), "190");
    // The hostname was set before the game record existed. Earlier host settings are not replayed
    // into the game's store; only sets made while it exists reach it.
    EXPECT_EQ(cvar_find(game.cvars, "sv_hostname"), nullptr);
}

TEST(Cod2Host, DefaultLevelStartUsesTheHostsFilesAndTheLevellessSideWarns) {
    std::vector<std::string> calls;
    auto level = std::make_unique<RecordingLevel>(calls);
    // Taken before the pointer is moved. Moving a `unique_ptr` leaves the object where it is, so
    // the reference holds for as long as the host owns the side.
    RecordingLevel& recorder = *level;
    Cod2Host recorded(new_server(), std::move(level));
    recorded.files = std::make_shared<fs::FileSet>();
    ASSERT_TRUE(start_level_cod2_default(recorded));
    EXPECT_EQ(recorder.started_on, recorded.files);

    LogCapture capture("cod2_host_placeholder.log");
    Cod2Host host(new_server(), testing::no_level());
    // A side that starts nothing still reports success; the warning in the log is the only sign.
    EXPECT_TRUE(start_level_cod2_default(host));
    std::string log = capture.text();
    EXPECT_EQ(
        count_of(log, "WARN  brov_server] cod2: this test's level side starts no level"),
        1u)
        << log;
}

TEST(Cod2Host, IwdNamesLeaveOutLocalizedArchives) {
    fs::FileSet files;
    files.archives.push_back(fs::PakArchive{"/g/main/iw_00.iwd", "main", "iw_00", {}, 0, false});
    // The last field, true only here, marks the archive as localized. It decides the omission, and
    // the other two keep their mount order and letter case.
    files.archives.push_back(
        fs::PakArchive{"/g/main/localized_english_iw00.iwd", "main", "localized_english_iw00", {}, 0, true});
    files.archives.push_back(fs::PakArchive{"/g/main/Mod.iwd", "main", "Mod", {}, 0, false});
    EXPECT_EQ(iwd_names_of(files), (std::vector<std::string>{"main/iw_00", "main/Mod"}));
}

TEST(ServerHostSteps, InstallBanListReplacesTheBansAndTheirPath) {
    brov::testing::TempDir t;
    t.file("bans.txt", "42 someone\r\n");
    Cod2Host host(new_server());
    // Old text is planted so that the test can tell a full replacement from one that changes the
    // path and leaves the loaded text behind.
    host.engine.bans.text = "old";
    install_ban_list(host, t / "bans.txt");
    EXPECT_EQ(host.engine.bans.path, t / "bans.txt");
    EXPECT_EQ(host.engine.bans.text, std::nullopt);
    EXPECT_EQ(engine::read_ban_file(host.engine.bans), std::optional<std::string>("42 someone\r\n"));
}

using platform::testing::traced;

TEST(Cod2HostFrames, ATickWithoutFramesRunsOnlyTheNetworkSteps) {
    Cod2Host host(new_server());
    testing::RecordingRules& game = testing::install_recorder(host);
    host.server_time = 1000;
    // With no frame due, the configstring, bot, ping, game and archive steps are all skipped, yet
    // clients are still timed out and sent to.
    const std::vector<std::string> lines = traced("cod2_host_n0.trace", [&] { host.frame(platform::Clock::now(), 0); });
    EXPECT_EQ(host.server_time, 1000);
    EXPECT_TRUE(game.calls.empty());
    EXPECT_EQ(lines, (std::vector<std::string>{"SV_Frame frames 0 svs 1000", "SV_CheckTimeouts",
                                               "SV_SendClientMessages", "SV_MasterHeartbeat"}));
}

TEST(Cod2HostFrames, ThreeFramesRunTheGameAndArchiveThreeTimes) {
    Cod2Host host(new_server());
    testing::RecordingRules& game = testing::install_recorder(host);
    host.server_time = 1000;
    const std::vector<std::string> lines = traced("cod2_host_n3.trace", [&] { host.frame(platform::Clock::now(), 3); });
    EXPECT_EQ(host.server_time, 1150);
    const std::vector<std::string> expected = {
        "SV_Frame frames 3 svs 1000",
        "SV_SetConfigstring 0/1/mirror",
        "SV_BotFrame time 1000",
        "SV_CalcPings",
        "G_RunFrame time 1050",
        "install_test_clients",
        "SV_ArchiveSnapshot",
        "flush_game_commands",
        "G_RunFrame time 1100",
        "install_test_clients",
        "SV_ArchiveSnapshot",
        "flush_game_commands",
        "G_RunFrame time 1150",
        "install_test_clients",
        "flush_game_commands",
        "SV_CheckTimeouts",
        "SV_SendClientMessages",
        "SV_ArchiveSnapshot",
        "SV_MasterHeartbeat",
    };
    // The configstring, bot and ping steps run once per tick, at the starting time 1000. The game
    // then runs at 1050, 1100 and 1150. The first two frames are archived before their command
    // flush, but the last is archived only after the messages went out, so that step can take over
    // what the message step built. An archive moved ahead of the sends would break this order.
    EXPECT_EQ(lines, expected);
    // Each game frame leaves two records in the recorder, so three frames leave six.
    EXPECT_EQ(game.calls.size(), 6u);
    EXPECT_EQ(game.frame_time, 1150);
}

TEST(Cod2HostFrames, TheCarriedFrameCounterNeverRunsBackwards) {
    Cod2Host host(new_server());
    testing::RecordingRules& game = testing::install_recorder(host);
    // Close to the top of the unsigned range on purpose: compared as signed, 0xFFFFFFF0 would be
    // -16 and the game's 5 would wrongly win.
    host.carried_frame_counter = 0xFFFFFFF0u;
    game.frame_counter = 5;
    game.frame_counter_after = 0xFFFFFFF1u;
    host.server_time = 0;
    cod2_game_frame(host);
    EXPECT_EQ(game.calls.front(), "frame 0 counter 0xfffffff0");
    EXPECT_EQ(host.carried_frame_counter, 0xFFFFFFF1u);
    // A smaller carried counter leaves the game's.
    host.carried_frame_counter = 2;
    game.frame_counter = 9;
    game.frame_counter_after = 10;
    cod2_game_frame(host);
    // Index 2 is the first record of the second game frame, as each frame adds two. The larger of
    // 2 and 9 is kept, and the game's value after the frame, 10, is carried on.
    EXPECT_EQ(game.calls[2], "frame 0 counter 0x9");
    EXPECT_EQ(host.carried_frame_counter, 10u);
}

TEST(Cod2HostFrames, TestClientsTakeTheirSlots) {
    Cod2Host host(testing::new_server(64));
    testing::RecordingRules& game = testing::install_recorder(host);
    // Each entry gives a slot, a number that becomes the port of an all-zero IP, and a name. With
    // 64 slots, slot 70 is out of range; neither entry behind it is installed although slots 4 and
    // 5 are free, and the queue still ends up empty.
    game.test_clients_to_queue = {{3, 0x1234, "tester"}, {70, 1, "far"}, {4, 2, ""}, {5, 3, "after"}};
    LogCapture log("cod2_test_clients.log");
    cod2_game_frame(host);
    EXPECT_EQ(count_of(log.text(), "INFO  brov_server::cod2] cod2: test client tester in slot 3"), 1u) << log.text();
    EXPECT_EQ(count_of(log.text(), "WARN  brov_server::cod2] cod2: test client far past sv_maxclients in slot 70"),
              1u);
    EXPECT_EQ(count_of(log.text(), "after"), 0u);
    const engine::ClientConn& conn = host.engine.clients[3];
    EXPECT_TRUE(conn.in_use);
    EXPECT_TRUE(conn.bot);
    EXPECT_TRUE(host.table.slots[3].test_client);
    EXPECT_EQ(conn.state, engine::ConnState::Active);
    EXPECT_EQ(conn.remote, platform::SocketAddress::v4(0, 0x1234));
    EXPECT_EQ(conn.qport, 0);
    EXPECT_EQ(conn.userinfo,
              "\\cg_predictItems\\1\\cl_punkbuster\\0\\cl_anonymous\\0\\color\\4\\head\\default\\model\\multi"
              "\\snaps\\20\\rate\\5000\\name\\tester\\protocol\\118");
    EXPECT_FALSE(host.engine.clients[4].in_use);
    EXPECT_FALSE(host.engine.clients[5].in_use);
    EXPECT_TRUE(game.queued_test_clients.empty());

    // Never timed out, pinged or sent to.
    engine::set_cvar(host.cvars, "sv_timeout", "1");
    host.server_time = 100000;
    for (int i = 0; i < 8; ++i) host.frame(platform::Clock::now(), 1);
    EXPECT_EQ(host.engine.clients[3].state, engine::ConnState::Active);
    EXPECT_EQ(host.engine.clients[3].ping, 999);
    EXPECT_FALSE(host.client_due(3));
    engine::add_server_command_cod2(host, host.table, 3, "print \"x\"");
    // A command for a test client is not stored at all. Nobody would acknowledge it, so stored
    // commands would pile up until the ring overflowed.
    EXPECT_TRUE(testing::ring_of(host, 3).empty());
}

TEST(Cod2HostFrames, WithNoLevelTheBotStepActivatesBotsAndAcknowledgesTheirCommands) {
    Cod2Host host(new_server());
    testing::place_client(host, 0, engine::ConnState::Connecting, "Bot");
    host.engine.clients[0].bot = true;
    engine::ReliableCommandRing& ring = host.table.slots[0].ring;
    // Noted before the push, so that the checks below hold whatever number the ring starts from.
    const std::int32_t queued = ring.sequence;
    ASSERT_TRUE(engine::push_reliable_command(ring, "print hi", true));
    // Without a bot state the step stops at the test clients' commands.
    SV_BotFrame_cod2(host);
    EXPECT_EQ(host.engine.clients[0].state, engine::ConnState::Connecting);

    host.bot_state = std::make_unique<BotHostStateCod2>();
    host.bot_state->game.bots[0] = bots::cod2::new_cod2_bot_state();
    SV_BotFrame_cod2(host);
    EXPECT_EQ(host.engine.clients[0].state, engine::ConnState::Active);
    // The bot step acts as the remote end: it moves the command from the ring to the bot's pending
    // commands, then acknowledges it and marks it sent, which empties the ring.
    EXPECT_EQ(ring.acknowledge, queued + 1);
    EXPECT_EQ(ring.last_sent, queued + 1);
    EXPECT_TRUE(testing::ring_of(host, 0).empty());
    EXPECT_EQ(host.bot_state->game.pending_server_commands.at(0), (std::vector<std::string>{"print hi"}));
}

TEST(Cod2HostFrames, AFailingDatagramDropsTheClientThatSentIt) {
    Cod2Host host(new_server());
    const platform::SocketAddress from = platform::SocketAddress::v4(0x50000001, 5000);
    testing::place_client(host, 2, engine::ConnState::Active, "Two", from, 0x1234);
    // Shares IP and qport with slot 2, so that only slot order can decide which one is dropped.
    testing::place_client(host, 5, engine::ConnState::Active, "Five", from, 0x1234);
    platform::SocketAddress other_port = from;
    other_port.port = 6000;
    // Five bytes drop nobody.
    host.drop_sending_client(other_port, std::vector<std::uint8_t>{1, 0, 0, 0, 0x34});
    EXPECT_EQ(host.engine.clients[2].state, engine::ConnState::Active);
    LogCapture log("cod2_drop_by_packet.log");
    // Comes from port 6000 although both clients are on 5000: the match is on IP and qport 0x1234
    // only, and it stops at the first slot found.
    host.drop_sending_client(other_port, std::vector<std::uint8_t>{1, 0, 0, 0, 0x34, 0x12, 9});
    EXPECT_EQ(host.engine.clients[2].state, engine::ConnState::Dropped);
    EXPECT_EQ(host.engine.clients[5].state, engine::ConnState::Active);
    EXPECT_EQ(count_of(log.text(), "cod2: client 2 dropped: server error"), 1u) << log.text();
    // Another qport matches nobody.
    host.drop_sending_client(from, std::vector<std::uint8_t>{1, 0, 0, 0, 0x35, 0x12, 9});
    EXPECT_EQ(host.engine.clients[5].state, engine::ConnState::Active);
}

TEST(Cod2HostFrames, MovingTheHostKeepsItsHooks) {
    Cod2Host first(new_server());
    testing::place_client(first, 0, engine::ConnState::Active);
    Cod2Host host(std::move(first));
    // Nothing acknowledges these, so 200 are more than the ring holds. The overflow calls the
    // table's drop hook; a hook still aimed at `first` would leave this host's client Active.
    for (int i = 0; i < 200; ++i) engine::add_server_command_cod2(host, host.table, 0, "J " + std::to_string(i));
    // The ring overflowed and the drop went to the moved host.
    EXPECT_EQ(host.engine.clients[0].state, engine::ConnState::Dropped);
    EXPECT_TRUE(host.game_side->has_game_state() == false);
    testing::install_recorder(host);
    // The answer changes from false to true without binding anew in the test, so the game side
    // looks at the moved host's own game state.
    EXPECT_TRUE(host.game_side->has_game_state());
}

TEST(Cod2HostFrames, TheLevellessStartAdvertisesTheIwds) {
    Cod2Host host(new_server(), testing::no_level());
    auto files = std::make_shared<fs::FileSet>();
    files->archives.push_back(fs::PakArchive{"/g/main/iw_00.iwd", "main", "iw_00", {1}, 7, false});
    host.files = files;
    host.engine.server_id = 0xF3;
    engine::set_cvar(host.cvars, "g_gametype", "sd");
    ASSERT_TRUE(start_level_cod2_default(host));
    // The upper four bits go up by one at each level start and the lower four stay. From 0xF3 the
    // upper part would wrap to 0, which is passed over, giving 0x13 and not 0x03; below, 0x23
    // simply becomes 0x33.
    EXPECT_EQ(host.engine.server_id, 0x13u);
    // This bit flips with every start: 0 to 0x04 here, and back to 0 after the second one.
    EXPECT_EQ(host.snap_flag_server_bit, 0x04);
    EXPECT_EQ(host.gametype, "sd");
    EXPECT_EQ(host.pure.checksums, std::vector<std::uint32_t>{7});
    // Each checksum in the list is followed by a space, even the last, and the closing backslash
    // shows that 7 is the only entry.
    EXPECT_NE(host.configstrings.table[1].find("\\sv_iwds\\7 \\"), std::string::npos) << host.configstrings.table[1];
    // The sent copy is brought level with the table during the start, so the next comparison finds
    // no change to send.
    EXPECT_EQ(host.sent_configstrings, host.configstrings.table);
    host.engine.server_id = 0x23;
    ASSERT_TRUE(start_level_cod2_default(host));
    EXPECT_EQ(host.engine.server_id, 0x33u);
    EXPECT_EQ(host.snap_flag_server_bit, 0);
}

}  // namespace
}  // namespace brov::hosts::cod2
