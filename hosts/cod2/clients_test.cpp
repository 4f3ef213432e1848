/*
 * Runs the CoD2 connect, userinfo, drop and time-out steps against a fresh host and checks what
 * they leave in a slot's three records, in the clients' command rings, in the log and in the
 * game's recorded calls. Clients enter through the front door with `join` or are put straight into
 * a slot by `place_client`. Time is `host.server_time`, set by hand, so a limit can be tested to
 * the millisecond. The last cases run whole ticks through `Rig`, because the client entries pass
 * from the message step to the archive and depend on the order of the two.
 */
#include "hosts/cod2/clients.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "engine/clients.h"
#include "engine/connect.h"
#include "engine/front_door_testing.h"
#include "engine/cvars.h"
#include "engine/masters.h"
#include "hosts/cod2/bots/admin.h"
#include "hosts/cod2/client_commands.h"
#include "hosts/cod2/host_testing.h"
#include "hosts/cod2/snapshots.h"
#include "testing/log_capture.h"
#include "testing/test_output.h"

namespace brov::hosts::cod2 {
namespace {

using brov::testing::count_of;
using brov::testing::LogCapture;
using engine::ConnState;
using testing::install_recorder;
using testing::RecordingRules;
using testing::new_server;
using testing::place_client;
using testing::ring_of;

TEST(Cod2Clients, ReadRateSnapsUserinfo) {
    struct Case {
        std::string_view userinfo;
        bool lan;
        std::int32_t dedicated;
        std::int32_t rate;
        std::int32_t interval;
        bool www;
    };
    // The rate is 99999 on a LAN unless `dedicated` is 2; otherwise a missing or empty rate gives
    // 5000, and a given one is held between 1000 and 90000. The interval is 1000 / snaps in whole
    // milliseconds with snaps held between 1 and 30: 99 counts as 30 and gives 33, while 0 and an
    // empty value count as 1 and give 1000. With no snaps key it is 50.
    const Case cases[] = {
        {"\\rate\\25000", true, 0, 99999, 50, false},
        {"\\rate\\25000", true, 2, 25000, 50, false},
        {"", false, 0, 5000, 50, false},
        {"\\rate\\", false, 0, 5000, 50, false},
        {"\\rate\\10", false, 0, 1000, 50, false},
        {"\\rate\\200000", false, 0, 90000, 50, false},
        {"\\snaps\\20", false, 0, 5000, 50, false},
        {"\\snaps\\0", false, 0, 5000, 1000, false},
        {"\\snaps\\99", false, 0, 5000, 33, false},
        {"\\snaps\\", false, 0, 5000, 1000, false},
        {"\\cl_wwwDownload\\1", false, 0, 5000, 50, true},
        {"\\cl_wwwDownload\\0", false, 0, 5000, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userinfo);
        const engine::RateSnaps got = engine::read_rate_snaps_userinfo(c.userinfo, c.lan, c.dedicated);
        EXPECT_EQ(got.rate, c.rate);
        EXPECT_EQ(got.snapshot_interval, c.interval);
        EXPECT_EQ(got.www_download, c.www);
    }
}

// Asks for a challenge and connects with it through the CoD2 dispatcher;
// the replies sent.
std::vector<std::string> join(Cod2Host& host, const platform::SocketAddress& from, std::string_view extra = {}) {
    namespace ft = engine::testing;
    ft::dispatch(host, from, "getchallenge", ft::at_ms(1000));
    // Takes the challenge reply out of the sent list, so that the second take below returns the
    // connect's replies alone.
    std::vector<std::string> sent = ft::take_sent(host);
    const std::string prefix = ft::oob_text("challengeResponse ");
    // Without exactly one challenge reply there is no number to connect with. The failure is
    // recorded and the caller gets what was sent, which then fails its own comparison too.
    if (sent.size() != 1 || sent[0].rfind(prefix, 0) != 0) {
        ADD_FAILURE() << "no challenge";
        return sent;
    }
    // The host's clock moves with the dispatch times, 1000 to 1100 ms. A caller that starts at
    // 4000 therefore finds its player seed made at 4100.
    host.server_time += 100;
    // The challenge is whatever follows the reply's prefix. `extra` goes last and must start with
    // its own backslash, since it is joined to the name without a separator.
    const std::string userinfo = "\\protocol\\118\\challenge\\" + sent[0].substr(prefix.size()) + "\\qport\\99" +
                                 "\\name\\Bob" + std::string(extra);
    ft::dispatch(host, from, "connect \"" + userinfo + "\"", ft::at_ms(1100));
    return ft::take_sent(host);
}

TEST(Cod2Clients, AConnectAcceptedByTheFrontDoorGetsTheCod2Record) {
    Cod2Host host(new_server());
    host.server_time = 4000;
    host.intermission_view = ViewPoint{{1, 2, 3}, {10, 90, 0}};
    RecordingRules& game = install_recorder(host);
    // Not a private network address: the record must come out with `lan` false, and the rate of
    // the userinfo then counts instead of the fixed LAN rate.
    const platform::SocketAddress from = platform::SocketAddress::v4(0x50010101, 5000);
    EXPECT_EQ(join(host, from, "\\rate\\4999\\cl_voice\\1"),
              std::vector<std::string>{engine::testing::oob_text("connectResponse")});

    const engine::ClientConn& conn = host.engine.clients[0];
    const engine::ClientNet& net = host.table.slots[0];
    const Cod2Slot& cod2 = host.slots[0];
    EXPECT_TRUE(conn.in_use);
    EXPECT_EQ(conn.state, ConnState::Connecting);
    EXPECT_EQ(conn.remote, from);
    EXPECT_EQ(conn.qport, 99);
    EXPECT_EQ(conn.ping, 999);
    EXPECT_FALSE(conn.lan);
    EXPECT_EQ(net.gamestate_message, -1);
    EXPECT_EQ(net.delta_message, -1);
    EXPECT_EQ(net.pure_state, engine::PureState::Pending);
    EXPECT_EQ(net.chan.qport, 99);
    // Zero means that no sequenced datagram has come yet, which is what the time-out step goes by
    // when it applies the short first limit.
    EXPECT_EQ(net.chan.incoming_sequence, 0);
    EXPECT_EQ(net.chan.outgoing_sequence, 1);
    EXPECT_EQ(net.rate, 4999);
    // A rate below 5000 gives no voice flag, whatever cl_voice says.
    EXPECT_EQ(conn.voice.cl_voice, false);
    EXPECT_EQ(cod2.last_client_command, 0);
    EXPECT_EQ(cod2.seed.commandTime, 4100);
    for (std::uint8_t b : cod2.preset_bytes) EXPECT_EQ(b, 1);
    // The order matters as well as the calls: the game's record has its name before it is set up
    // at the view, whose yaw is the 90 here.
    EXPECT_EQ(game.calls, (std::vector<std::string>{"name 0 Bob", "init 0 1 90"}));
}

TEST(Cod2Clients, ThePlayerSeedStandsAtTheIntermissionView) {
    Cod2Host host(new_server());
    host.server_time = 777;
    host.intermission_view = ViewPoint{{100, -200, 30}, {5, 90, 0}};
    place_client(host, 2, ConnState::Connecting);
    const brov::cod2::Cod2PlayerState& seed = host.slots[2].seed;
    EXPECT_EQ(seed.commandTime, 777);
    EXPECT_EQ(seed.pm_type, 4);
    EXPECT_EQ(seed.pm_flags, 0x01000000);
    EXPECT_EQ(seed.origin, (std::array<float, 3>{100, -200, 30}));
    EXPECT_EQ(seed.viewangles, (std::array<float, 3>{5, 90, 0}));
    // 90 * 65536 / 360 = 16384, a quarter of the 16-bit circle.
    EXPECT_EQ(seed.delta_angles[1], 16384);
    EXPECT_EQ(seed.speed, 400);
    EXPECT_EQ(seed.gravity, 0);
    EXPECT_EQ(seed.groundEntityNum, 1023);
    EXPECT_EQ(seed.eFlags, 2);
    EXPECT_EQ(seed.clientNum, 2);
    EXPECT_EQ(seed.viewHeightTarget, 60);
    EXPECT_EQ(seed.viewHeightCurrent, 60.0f);
    EXPECT_EQ(seed.mins, (std::array<float, 3>{-15, -15, 0}));
    EXPECT_EQ(seed.maxs, (std::array<float, 3>{15, 15, 70}));

    // The seed is made when the client is placed, so the new view needs a new client to show.
    host.intermission_view.angles = {0, -90, 0};
    place_client(host, 3, ConnState::Connecting);
    // -90 degrees is -16384, whose low 16 bits are 0xC000. The field holds the positive 49152, not
    // a negative number.
    EXPECT_EQ(host.slots[3].seed.delta_angles[1], 0xC000);
}

TEST(Cod2Clients, AnglesToShortUnits) {
    // 359.9 gives 65517.8, cut to 65517 and not rounded; 360 gives 65536, whose low 16 bits are 0.
    // 1e30 saturates to 0x7FFFFFFF and keeps 0xFFFF, while -1e30 saturates to 0x80000000 and keeps
    // 0.
    const std::pair<float, std::int32_t> cases[] = {
        {0.0f, 0},       {90.0f, 16384}, {-90.0f, 0xC000}, {359.9f, 65517}, {360.0f, 0},
        {1e30f, 0xFFFF}, {-1e30f, 0},    {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& [degrees, units] : cases) {
        SCOPED_TRACE(degrees);
        EXPECT_EQ(angle_to_short(degrees), units);
    }
}

TEST(Cod2Clients, UserinfoChangesRereadTheRates) {
    Cod2Host host(new_server());
    place_client(host, 1, ConnState::Active, "Bob", platform::SocketAddress::v4(0x50010101, 5000), 1, "\\rate\\8000");
    EXPECT_EQ(host.table.slots[1].rate, 8000);
    // Writing the text changes no rate by itself: the slot's values follow only with the call
    // below. Ten snapshots a second make an interval of 1000 / 10 = 100 ms, and the rate is high
    // enough for the voice flag to count.
    host.engine.clients[1].userinfo = "\\rate\\25000\\snaps\\10\\cl_voice\\1\\cl_wwwDownload\\1";
    cod2_userinfo_changed(host, 1);
    EXPECT_EQ(host.table.slots[1].rate, 25000);
    EXPECT_EQ(host.table.slots[1].snapshot_interval, 100);
    EXPECT_EQ(host.engine.clients[1].voice.cl_voice, true);
    EXPECT_TRUE(host.slots[1].www_download);
    // A free slot is left alone.
    cod2_userinfo_changed(host, 5);
    EXPECT_FALSE(host.engine.clients[5].in_use);
}

TEST(Cod2Clients, AReadUserinfosNameIsKeptByItsRevision) {
    Cod2Host host(new_server());
    place_client(host, 1, ConnState::Active, "Bob");
    engine::ClientConn& conn = host.engine.clients[1];
    conn.userinfo = "\\rate\\25000\\name\\Alice";
    cod2_userinfo_changed(host, 1);
    EXPECT_EQ(host.slots[1].userinfo_name, "Alice");
    // The kept name is good only for the text it was read from. The revision stored beside it is
    // what tells a later reader whether that text is still the current one.
    EXPECT_EQ(host.slots[1].name_revision, conn.userinfo.revision());
    // Slot 1 is the only one in use, so its entry is the first of the list.
    EXPECT_EQ(cod2_client_entries(host, 1, nullptr).at(0).words,
              cod2_client_name_entry(1, "Alice").words);
    // The same text given again is a new revision, and is read again all
    // the same: its name is the text's.
    const std::uint64_t read = conn.userinfo.revision();
    // Written without `cod2_userinfo_changed`, so the slot still keeps "Alice" under the older
    // revision. The entry must notice the mismatch and read the name from the text.
    conn.userinfo = "\\rate\\25000\\name\\Carol";
    EXPECT_NE(conn.userinfo.revision(), read);
    EXPECT_EQ(cod2_client_entries(host, 1, nullptr).at(0).words,
              cod2_client_name_entry(1, "Carol").words);
#if !defined(NDEBUG)
    // A checked build proves the kept name against the text of its
    // revision.
    cod2_userinfo_changed(host, 1);
    // The revision still matches here, so only a comparison with the text itself can find the
    // wrong name. That comparison belongs to checked builds, hence the guard around these lines.
    host.slots[1].userinfo_name = "Mallory";
    EXPECT_THROW((void)cod2_client_entries(host, 1, nullptr), InternalError);
#endif
}

// One reason with what it must put into the rings: `others` is the whole ring of another active
// client, in order, and `own` the single command the dropped client gets.
struct DropCase {
    std::string_view reason;
    std::vector<std::string> others;
    std::string own;
};

TEST(Cod2Clients, DropsTellEveryoneInTheGame) {
    const std::string forty(40, 'n');
    // Plain text is sent after the name to both sides, and the client's own copy ends in PB. A
    // text key is marked with \x14 for the others and goes to the client without the name. A plain
    // disconnect gives the others no "e" line at all. The literals are split after \x15 because a
    // hex escape takes in every hex digit that follows, and the B of Bob is one.
    const DropCase cases[] = {
        {"server error", {"e \"\x15" "Bob^7 server error\"", "J 1"}, "w \"Bob^7 server error\" PB"},
        {"EXE_DISCONNECTED", {"J 1"}, "w \"EXE_DISCONNECTED\""},
        {"PC_PATCH_1_1_DOWNLOADDISCONNECTED",
         {"e \"\x15" "Bob^7 \x14PC_PATCH_1_1_DOWNLOADDISCONNECTED\"", "J 1"},
         "w \"PC_PATCH_1_1_DOWNLOADDISCONNECTED\""},
        {"GAME_KICKED", {"e \"\x15" "Bob^7 \x14GAME_KICKED\"", "J 1"}, "w \"GAME_KICKED\""},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.reason);
        // A new host for each reason: the rings are compared whole, so nothing of an earlier drop
        // may be left in them.
        Cod2Host host(new_server());
        RecordingRules& game = install_recorder(host);
        place_client(host, 0, ConnState::Active, "Ann", platform::SocketAddress::v4(0x50010102, 5000), 2);
        place_client(host, 1, ConnState::Active);
        place_client(host, 2, ConnState::Primed, "Cy", platform::SocketAddress::v4(0x50010103, 5000), 3);
        // The other three clients stand for the states a drop treats differently: active gets
        // everything, primed only "J", connecting nothing.
        place_client(host, 3, ConnState::Connecting, "Di", platform::SocketAddress::v4(0x50010104, 5000), 4);
        LogCapture log("cod2_drop.log");
        cod2_drop_client(host, 1, c.reason);
        EXPECT_EQ(count_of(log.text(), fmt::format("cod2: client 1 dropped: {}", c.reason)), 1u) << log.text();
        EXPECT_EQ(ring_of(host, 0), c.others);
        // A client not yet active keeps only what must be delivered.
        EXPECT_EQ(ring_of(host, 2), std::vector<std::string>{"J 1"});
        EXPECT_TRUE(ring_of(host, 3).empty());
        EXPECT_EQ(ring_of(host, 1), std::vector<std::string>{c.own});
        // Dropped but still in use: the slot stays taken until the time-out step frees it, and
        // this state is what makes a second drop do nothing.
        EXPECT_EQ(host.engine.clients[1].state, ConnState::Dropped);
        EXPECT_TRUE(host.engine.clients[1].in_use);
        EXPECT_EQ(game.calls, std::vector<std::string>{"disconnect 1"});

        // A second drop does nothing.
        cod2_drop_client(host, 1, c.reason);
        EXPECT_EQ(ring_of(host, 1).size(), 1u);
        EXPECT_EQ(game.calls.size(), 1u);
    }
}

TEST(Cod2Clients, ALongNameIsCutTo31Characters) {
    Cod2Host host(new_server());
    const std::string name(40, 'x');
    place_client(host, 0, ConnState::Active, name);
    place_client(host, 1, ConnState::Active, "Ann", platform::SocketAddress::v4(0x50010102, 5000), 2);
    cod2_drop_client(host, 0, "server error");
    const std::string cut(31, 'x');
    // Only the first command is compared, as the "J" for the slot follows it. The 40 characters
    // are cut to 31 in both the others' text and the client's own.
    EXPECT_EQ(ring_of(host, 1).front(), "e \"\x15" + cut + "^7 server error\"");
    EXPECT_EQ(ring_of(host, 0), std::vector<std::string>{"w \"" + cut + "^7 server error\" PB"});
}

TEST(Cod2Clients, ADroppedBotIsFreedAtOnceAndTheLastLeaverWakesTheHeartbeat) {
    Cod2Host host(new_server());
    place_client(host, 0, ConnState::Active);
    place_client(host, 4, ConnState::Active, "Robot", platform::SocketAddress::v4(0, 9), 0);
    host.engine.clients[4].bot = true;
    host.table.slots[4].test_client = true;
    // Any time that is not `HEARTBEAT_NOW` would do: it must survive the bot's drop, since slot 0
    // is still on the server, and be replaced once slot 0 leaves too.
    host.engine.masters.next_heartbeat_time = 5000;
    cod2_drop_client(host, 4, "EXE_KICKED");
    EXPECT_FALSE(host.engine.clients[4].in_use);
    EXPECT_EQ(host.engine.masters.next_heartbeat_time, 5000);
    EXPECT_EQ(ring_of(host, 0), (std::vector<std::string>{"e \"\x15Robot^7 \x14" "EXE_KICKED\"", "J 4"}));

    // A zombie left behind does not count as someone on the server.
    cod2_drop_client(host, 0, "EXE_DISCONNECTED");
    EXPECT_TRUE(host.engine.clients[0].in_use);
    EXPECT_EQ(host.engine.masters.next_heartbeat_time, engine::HEARTBEAT_NOW);
}

TEST(Cod2Clients, TheDropClearsTheChallengesConnectedMark) {
    Cod2Host host(new_server());
    const platform::SocketAddress from = platform::SocketAddress::v4(0x50010101, 5000);
    ASSERT_EQ(join(host, from).size(), 1u);
    bool marked = false;
    // Shows first that the connect did set the mark; otherwise the check after the drop would pass
    // without proving anything.
    for (const engine::ChallengeEntry& e : host.engine.challenges.entries) marked = marked || (e.address == from && e.connected);
    ASSERT_TRUE(marked);
    cod2_drop_client(host, 0, "EXE_DISCONNECTED");
    for (const engine::ChallengeEntry& e : host.engine.challenges.entries) {
        if (e.address == from) {
            EXPECT_FALSE(e.connected);
        }
    }
}

TEST(Cod2Clients, SilentClientsTimeOutOnTheSixthStep) {
    Cod2Host host(new_server());
    // Longer than the 15 s first limit, so that the two clients run into different limits.
    engine::set_cvar(host.cvars, "sv_timeout", "40");
    engine::set_cvar(host.cvars, "sv_zombietime", "2");
    host.server_time = 1000;
    place_client(host, 0, ConnState::Active);  // never sent a sequenced datagram
    place_client(host, 1, ConnState::Active, "Ann", platform::SocketAddress::v4(0x50010102, 5000), 2);
    // A sequence above zero means that sequenced datagrams have come, so this client gets the
    // whole `sv_timeout`.
    host.table.slots[1].chan.incoming_sequence = 7;
    LogCapture log("cod2_timeouts.log");

    // 15 s for the first, 40 s for the other.
    host.server_time = 1000 + 15001;
    // Being past the limit is not enough: each step adds one to the slot's count, and five in a
    // row still leave the client active.
    for (int step = 1; step <= 5; ++step) {
        check_timeouts_cod2(host);
        EXPECT_EQ(host.engine.clients[0].state, ConnState::Active) << step;
    }
    check_timeouts_cod2(host);
    // Free in the same step that drops it: a timed-out client does not wait out the 2 s of
    // `sv_zombietime` as other dropped clients do.
    EXPECT_FALSE(host.engine.clients[0].in_use);
    EXPECT_EQ(count_of(log.text(), "cod2: client 0 dropped: EXE_TIMEDOUT"), 1u);
    EXPECT_TRUE(host.engine.clients[1].in_use);
    // 15001 ms of silence is within this client's 40 s, so its count has not started.
    EXPECT_EQ(host.slots[1].timeout_count, 0);

    // One fresh datagram in between starts the count again.
    host.server_time = 1000 + 40001;
    for (int step = 1; step <= 5; ++step) check_timeouts_cod2(host);
    EXPECT_EQ(host.slots[1].timeout_count, 5);
    // The silence is now zero, so the step resets the count instead of making it the sixth.
    // Without the reset, short gaps far apart would add up to a drop.
    host.engine.clients[1].last_packet_time = host.server_time;
    check_timeouts_cod2(host);
    EXPECT_EQ(host.slots[1].timeout_count, 0);
    EXPECT_EQ(host.engine.clients[1].state, ConnState::Active);
}

TEST(Cod2Clients, ZombiesAreFreedAfterTheZombieTime) {
    Cod2Host host(new_server());
    engine::set_cvar(host.cvars, "sv_zombietime", "2");
    engine::set_cvar(host.cvars, "sv_timeout", "40");
    host.server_time = 5000;
    place_client(host, 0, ConnState::Active);
    cod2_drop_client(host, 0, "EXE_DISCONNECTED");
    LogCapture log("cod2_zombie.log", "debug");
    // Exactly 2000 ms after the drop is not yet past the limit; the slot is freed from 2001 ms on.
    host.server_time = 7000;
    check_timeouts_cod2(host);
    EXPECT_TRUE(host.engine.clients[0].in_use);
    host.server_time = 7001;
    check_timeouts_cod2(host);
    EXPECT_FALSE(host.engine.clients[0].in_use);
    EXPECT_EQ(count_of(log.text(), "cod2: client 0 from CS_ZOMBIE to CS_FREE"), 1u) << log.text();
}

TEST(Cod2Clients, HugeLimitsTimeNobodyOut) {
    Cod2Host host(new_server());
    // 2147483647 s times 1000 does not fit 32 bits: the product would wrap to -1000 and put every
    // client past its limit at once. The limits must hold without wrapping.
    engine::set_cvar(host.cvars, "sv_timeout", "2147483647");
    engine::set_cvar(host.cvars, "sv_zombietime", "2147483647");
    host.server_time = 0;
    place_client(host, 0, ConnState::Active);
    // Takes the client out of the 15 s first limit, which would drop it here whatever `sv_timeout`
    // says.
    host.table.slots[0].chan.incoming_sequence = 3;
    place_client(host, 1, ConnState::Active, "Ann", platform::SocketAddress::v4(0x50010102, 5000), 2);
    cod2_drop_client(host, 1, "EXE_DISCONNECTED");
    host.server_time = 2147483600;
    for (int step = 0; step < 8; ++step) check_timeouts_cod2(host);
    EXPECT_EQ(host.engine.clients[0].state, ConnState::Active);
    EXPECT_TRUE(host.engine.clients[1].in_use);
}

TEST(Cod2Clients, BotsAreNeverTimedOut) {
    Cod2Host host(new_server());
    engine::set_cvar(host.cvars, "sv_timeout", "1");
    place_client(host, 0, ConnState::Active, "Robot", platform::SocketAddress::v4(0, 9), 0);
    host.engine.clients[0].bot = true;
    // 100 s of silence against a limit of 1 s, and more steps than the six a drop needs: the bot
    // flag alone keeps this client.
    host.server_time = 100000;
    for (int step = 0; step < 8; ++step) check_timeouts_cod2(host);
    EXPECT_EQ(host.engine.clients[0].state, ConnState::Active);
}

// The client entries of a frame: made once by the message step and taken
// by the archive after it, their names read from each client's latest
// userinfo whichever path wrote it.

using brov::cod2::ClientState;

// A game that counts its entry completions and keeps the entries of its
// last archive.
class ArchiveRules : public testing::RecordingRules {
  public:
    std::size_t entry_completions = 0;
    std::size_t archives = 0;
    std::vector<ClientState> archived;

    // The 2 in the first word marks an entry that went through the game, and `completed` puts the
    // same mark into the expected entries. The count tells whether a list was made anew or taken
    // over.
    void complete_client_entry(std::size_t, ClientState& entry) override {
        ++entry_completions;
        entry.words[0] = 2;
    }
    void cod2_archive_snapshot(std::span<const ClientState> entries, std::int32_t) override {
        ++archives;
        // Copies the entries, because the span only views a list that belongs to the caller.
        archived.assign(entries.begin(), entries.end());
    }
};

// A host with three active clients, all called Bob, under a game that counts. `game` points into
// the rules that `host.game_state` owns, so it is good only as long as the host keeps those rules.
struct Rig {
    Cod2Host host{new_server()};
    ArchiveRules* game = nullptr;
    // The last message step's entries.
    std::vector<ClientState> sent;

    Rig() {
        auto rules = std::make_unique<ArchiveRules>();
        game = rules.get();
        host.game_state = std::move(rules);
        for (std::size_t slot = 0; slot < 3; ++slot) place_client(host, slot, ConnState::Active);
    }
    // The network work of a tick, every client due: each one's message,
    // then the step's end.
    void message_step() {
        // One cache for the whole step: the clients share its entries, so three messages cost
        // three completions and not nine.
        FrameCacheCod2 cache;
        for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
            // Makes every client due whatever the clock says, so each step sends to all three.
            host.table.slots[slot].next_snapshot_time = 0;
            if (host.client_due(slot)) SV_SendClientSnapshot_cod2(host, slot, cache);
        }
        // Copied before the cache is handed to `finish_messages`, which ends the step and leaves
        // the list to the archive.
        sent = cache.clients;
        host.finish_messages(cache);
    }
    // One tick of one frame, in the served order.
    void tick() {
        // The archive has to come last: it can take over the message step's list only when no game
        // frame has run in between.
        host.server_time += 50;
        host.run_game_frame();
        host.flush_game_commands();
        message_step();
        host.archive_snapshot();
    }
};

// The entry `name` gives `slot` once the game has completed it.
ClientState completed(std::size_t slot, std::string_view name) {
    ClientState entry = cod2_client_name_entry(slot, name);
    entry.words[0] = 2;
    return entry;
}

void expect_entries(const std::vector<ClientState>& got, const std::vector<std::string>& names) {
    // A wrong size ends this helper before anything is indexed. The index is also the slot number,
    // which holds because slots 0 to 2 are all in use.
    ASSERT_EQ(got.size(), names.size());
    for (std::size_t slot = 0; slot < names.size(); ++slot) {
        SCOPED_TRACE(slot);
        const ClientState want = completed(slot, names[slot]);
        EXPECT_EQ(got[slot].number, want.number);
        EXPECT_EQ(got[slot].words, want.words);
    }
}

TEST(Cod2FrameClientEntries, TheArchiveAfterTheMessageStepTakesItsList) {
    Rig rig;
    rig.tick();
    // Three, not six: the archive completed no entries of its own.
    EXPECT_EQ(rig.game->entry_completions, 3u);
    EXPECT_EQ(rig.game->archives, 1u);
    expect_entries(rig.sent, {"Bob", "Bob", "Bob"});
    expect_entries(rig.game->archived, {"Bob", "Bob", "Bob"});

    // A tick without a frame sends but does not archive; the next frame's
    // archive between two frames, before any message step, makes its own
    // list, with what changed since.
    rig.message_step();
    // Three more for the second message step, while the archive count is untouched.
    EXPECT_EQ(rig.game->entry_completions, 6u);
    place_client(rig.host, 1, ConnState::Active, "Alice");
    rig.host.server_time += 50;
    rig.host.run_game_frame();
    rig.host.archive_snapshot();
    // Nine is the six so far plus three for the archive's own list, which is why Alice is in it.
    EXPECT_EQ(rig.game->entry_completions, 9u);
    expect_entries(rig.game->archived, {"Bob", "Alice", "Bob"});

    // Even at the same server time, a game frame after the message step
    // leaves its list behind.
    rig.message_step();
    place_client(rig.host, 2, ConnState::Active, "Carol");
    // The clock is not moved here, so a list kept by server time alone would still pass for
    // current and show Bob in slot 2.
    rig.host.run_game_frame();
    rig.host.archive_snapshot();
    expect_entries(rig.game->archived, {"Bob", "Alice", "Carol"});
}

TEST(Cod2FrameClientEntries, ANameChangedByAnyWriterIsTheNextFramesName) {
    struct Case {
        std::string_view writer;
        std::function<void(Rig&)> write;
    };
    // Each row changes the name of slot 1 by another way into the userinfo. Rows that connect the
    // client anew set it active again afterwards, since a fresh record is only connecting.
    const Case cases[] = {
        {"userinfo command",
         [](Rig& r) {
             // The command needs the next number after the last one the slot has taken.
             EXPECT_TRUE(cod2_client_command(r.host, 1, r.host.slots[1].last_client_command + 1,
                                             "userinfo \\name\\Alice\\protocol\\118"));
         }},
        {"userinfo reread", [](Rig& r) {
             r.host.engine.clients[1].userinfo = "\\protocol\\118\\name\\Alice";
             cod2_userinfo_changed(r.host, 1);
         }},
        // A userinfo written without being read again still gives its name.
        {"userinfo written alone", [](Rig& r) { r.host.engine.clients[1].userinfo = "\\name\\Alice"; }},
        {"reconnect", [](Rig& r) { place_client(r.host, 1, ConnState::Active, "Alice"); }},
        {"game connect", [](Rig& r) {
             r.host.engine.clients[1].userinfo = "\\name\\Alice\\protocol\\118";
             cod2_client_connect(r.host, 1);
             r.host.engine.clients[1].state = ConnState::Active;
         }},
        {"bot", [](Rig& r) {
             connect_bot_cod2(r.host, 1, "\\name\\Alice");
             r.host.engine.clients[1].state = ConnState::Active;
         }},
        // The test clients the game queues are installed in its frame.
        {"test client", [](Rig& r) { r.game->test_clients_to_queue = {QueuedTestClient{1, 9, "Alice"}}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        Rig rig;
        // The first tick makes and archives entries with the old name, so a list or name wrongly
        // kept would show up as Bob after the write.
        rig.tick();
        expect_entries(rig.game->archived, {"Bob", "Bob", "Bob"});
        c.write(rig);
        rig.tick();
        // Emptied so that the third tick's frame finds no test client to install, and the name has
        // to last by itself.
        rig.game->test_clients_to_queue.clear();
        expect_entries(rig.sent, {"Bob", "Alice", "Bob"});
        expect_entries(rig.game->archived, {"Bob", "Alice", "Bob"});
        // And the name stays for the frames after.
        rig.tick();
        expect_entries(rig.sent, {"Bob", "Alice", "Bob"});
        expect_entries(rig.game->archived, {"Bob", "Alice", "Bob"});
    }
}

}  // namespace
}  // namespace brov::hosts::cod2
