/*
 * Drives restarts and map rotations on a demo host and checks what the clients, the cvars and the
 * log see of them. The fixture loads a level and connects two clients, after which a test changes
 * host state, restarts or rotates, and compares. Two signals tell the kinds of restart apart:
 * map_loads grows by one on a full load and stays put on a restart in place, where the low nibble
 * of the server id moves on instead. The restart also advances server_time through its settle
 * frames, which lets a test restart again at once.
 */
#include "hosts/cod4/cycle/restart.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "engine/cvars.h"
#include "engine/front_door_testing.h"
#include "game/cod4/host_state.h"
#include "game/host/level_state.h"
#include "hosts/cod4/clients.h"
#include "platform/tick_profile.h"
#include "hosts/cod4/configstrings.h"
#include "hosts/cod4/console_testing.h"
#include "hosts/cod4/cycle/level_load_testing.h"
#include "hosts/cod4/cycle/rotation.h"
#include "testing/log_capture.h"
#include "testing/test_output.h"

namespace brov::hosts::cod4 {
namespace {

using engine::testing::oob_text;
using testing::DemoHostCod4;

// A running demo level with an active and a primed client, the pause not
// slept.
struct RestartHostCod4 : DemoHostCod4 {
    // The level must be loaded before the clients connect. The queue is emptied last, so packets
    // from the setup do not show up in a test's expectations.
    explicit RestartHostCod4(const tools::Cod4DemoContent& content = {}) : DemoHostCod4(content) {
        expect_load();
        host->pause = [](std::chrono::nanoseconds) {};
        testing::connect_client_cod4(*host, 0, engine::ConnState::Active);
        testing::connect_client_cod4(*host, 1, engine::ConnState::Primed);
        host->outgoing.clear();
    }
    // Empties the queue first, so that outgoing_texts() afterwards shows just what this restart
    // queued. The ASSERT leaves this helper alone, not the calling test.
    void restart(bool fast) {
        host->outgoing.clear();
        const Status restarted = map_restart_cod4(*host, fast);
        ASSERT_TRUE(restarted) << (restarted ? "" : restarted.error().joined());
    }
    std::vector<std::string> outgoing_texts() const {
        std::vector<std::string> out;
        for (const engine::OutgoingPacket& p : host->outgoing) out.emplace_back(p.bytes.begin(), p.bytes.end());
        return out;
    }
};

// Sixteen steps are one full turn of the nibble: a start at 0x10 would go through 0x11 to 0x1F and
// come back to 0x10 on the last. The id is therefore checked at each step and again for equality
// after the loop.
TEST(Cod4MapRestart, SixteenFastRestartsWalkTheLowNibbleRoundAndKeepTheClients) {
    brov::testing::LogCapture log("cod4_restart.log");
    RestartHostCod4 demo;
    Cod4Host& host = *demo.host;
    const std::uint32_t start = host.engine.server_id;
    const int loads = demo.map_loads;
    for (int i = 1; i <= 16; ++i) {
        SCOPED_TRACE(i);
        demo.restart(true);
        EXPECT_EQ(host.engine.server_id & 0xF0u, start & 0xF0u);
        EXPECT_EQ(host.engine.server_id & 0x0Fu, (start + static_cast<std::uint32_t>(i)) & 0x0Fu);
        EXPECT_EQ(demo.cvar("sv_serverid"), std::to_string(host.engine.server_id));
        // The whole queue is compared, so there is one notice for each of the two connected
        // clients and no other packet. The reliable "B" is looked up apart from it, through
        // last_command_cod4.
        EXPECT_EQ(demo.outgoing_texts(), (std::vector<std::string>{oob_text("fastrestart"), oob_text("fastrestart")}));
        for (std::size_t slot : {0u, 1u}) EXPECT_EQ(testing::last_command_cod4(host, slot), "B");
        EXPECT_EQ(host.engine.clients[0].state, engine::ConnState::Active);
        EXPECT_EQ(host.engine.clients[1].state, engine::ConnState::Primed);
        EXPECT_TRUE(host.level_running());
    }
    EXPECT_EQ(host.engine.server_id, start);
    // An unchanged count shows that none of the sixteen passes fell back to a full load, which
    // would read the zone again.
    EXPECT_EQ(demo.map_loads, loads) << "the map zone is not read again";
    EXPECT_EQ(brov::testing::count_of(log.text(), "cod4: mp_demo dm restarted"), 16u);
}

// The flag is read from the old level before it goes and decides the command sent after the new
// one runs. The second restart shows that the flag does not pass into the new level.
TEST(Cod4MapRestart, APersistingLevelSendsN) {
    RestartHostCod4 demo;
    demo.host->running_level->state->level_end.persist = true;
    demo.restart(true);
    EXPECT_EQ(testing::last_command_cod4(*demo.host, 0), "n");
    demo.restart(true);
    EXPECT_EQ(testing::last_command_cod4(*demo.host, 0), "B") << "the new level's flag starts clear";
}

// Covers the two ways into a full load, a plain map_restart and a fast one under another gametype,
// then the early return for a repeat at the same server time.
TEST(Cod4MapRestart, FullReloadsAndTheRepeatAtTheSameTime) {
    struct Case {
        const char* name;
        bool fast;
        bool gametype_changed;
    };
    for (const Case c : {Case{"map_restart", false, false}, Case{"fast_restart after a gametype change", true, true}}) {
        SCOPED_TRACE(c.name);
        RestartHostCod4 demo;
        const int loads = demo.map_loads;
        // The level runs dm; the host last started something else.
        if (c.gametype_changed) demo.host->gametype = "war";
        demo.restart(c.fast);
        EXPECT_EQ(demo.map_loads, loads + 1);
        EXPECT_EQ(demo.host->gametype, "dm");
        // Unlike a restart in place, which leaves an Active client Active, the full load sends it
        // back to Connecting and starts the restart count in the id at 0.
        EXPECT_EQ(demo.host->engine.clients[0].state, engine::ConnState::Connecting);
        EXPECT_EQ(demo.host->engine.server_id & 0x0Fu, 0u);
    }
    RestartHostCod4 demo;
    // The settle frames of a start move server_time past the recorded time, so the two are made
    // equal by hand. The unchanged id and the empty queue show that the call returned before doing
    // anything.
    demo.host->last_level_start = demo.host->server_time;
    const std::uint32_t id = demo.host->engine.server_id;
    demo.restart(true);
    EXPECT_EQ(demo.host->engine.server_id, id);
    EXPECT_TRUE(demo.host->outgoing.empty());
}

// Both blocks are filled with the same byte, but slot 0 alone is flagged complete. Slot 1 is the
// counterpart: its block must not come over, although the old level held one.
TEST(Cod4MapRestart, AClientWithAllItsStatsGetsTheOldLevelsBlockBack) {
    RestartHostCod4 demo;
    Cod4Host& host = *demo.host;
    host.slots[0].stats_flags = STATS_COMPLETE_COD4;
    game::cod4::HostState& old = game::cod4::cod4_host_state(*host.running_level->state);
    std::fill(old.stats_blocks[0].begin(), old.stats_blocks[0].end(), std::uint8_t{0x5A});
    std::fill(old.stats_blocks[1].begin(), old.stats_blocks[1].end(), std::uint8_t{0x5A});
    demo.restart(true);
    const game::cod4::HostState& now = game::cod4::cod4_host_state(*host.running_level->state);
    EXPECT_TRUE(std::all_of(now.stats_blocks[0].begin(), now.stats_blocks[0].end(), [](auto b) { return b == 0x5A; }));
    EXPECT_FALSE(std::all_of(now.stats_blocks[1].begin(), now.stats_blocks[1].end(), [](auto b) { return b == 0x5A; }));
}

// Runs one rotation step with the host's real map change and restart, and returns the console text
// it produced.
std::string rotate(Cod4Host& host) {
    engine::ConsoleCapture capture;
    const Status rotated = map_rotate_cod4(host, capture);
    EXPECT_TRUE(rotated) << (rotated ? "" : rotated.error().joined());
    return testing::captured_cod4(capture);
}

// Three steps over a rotation of two maps. The first takes "gametype dm map mp_demo2" and leaves
// the rest, the second uses up the rest and leaves an empty text, and the third begins again from
// sv_mapRotation, so its row equals the first.
TEST(Cod4MapRotate, WalksTheRotationAndStartsAgain) {
    RestartHostCod4 demo;
    Cod4Host& host = *demo.host;
    const std::string rotation = "gametype dm map mp_demo2 gametype DM map mp_demo";
    set_cvar_cod4(host, "sv_mapRotation", rotation);
    struct Step {
        const char* map;
        const char* gametype;
        const char* left;
    };
    for (const Step s : {Step{"mp_demo2", "dm", " gametype DM map mp_demo"}, Step{"mp_demo", "DM", ""},
                         Step{"mp_demo2", "dm", " gametype DM map mp_demo"}}) {
        SCOPED_TRACE(s.map);
        // Read before the step, because the report prints the place from before the advance. The
        // "-" that the helper can give here stands against an empty text in the report.
        const std::string current = demo.cvar("sv_mapRotationCurrent");
        const std::string report = rotate(host);
        EXPECT_EQ(report, fmt::format("map_rotate...\n\n\"sv_mapRotation\" is:\"{}\"\n\n\"sv_mapRotationCurrent\" "
                                      "is:\"{}\"\n\nSetting g_gametype: {}.\nSetting map: {}.\n",
                                      rotation, current == "-" ? "" : current, s.gametype, s.map));
        EXPECT_EQ(host.map_name, s.map);
        EXPECT_EQ(demo.cvar("sv_mapRotationCurrent"), s.left);
    }
}

// In the first three cases the step names no map and ends in a fast restart, which reads no zone.
// In the fourth the unknown words are reported one by one and skipped, and the map after them is
// still tried.
TEST(Cod4MapRotate, FaultsAndUnknownWords) {
    struct Case {
        const char* rotation;
        const char* tail;
        int loads;  // map zone reads
    };
    const Case cases[] = {
        {"", "No map specified in sv_mapRotation - forcing map_restart.\n", 0},
        {"map", "No map specified after 'map' keyword in sv_mapRotation - forcing map_restart.\n", 0},
        {"gametype", "No gametype specified after 'gametype' keyword in sv_mapRotation - forcing map_restart.\n", 0},
        {"exec x.cfg allow_jeeps 1 map mp_none",
         "Unknown keyword 'exec' in sv_mapRotation.\nUnknown keyword 'x.cfg' in sv_mapRotation.\n"
         "Unknown keyword 'allow_jeeps' in sv_mapRotation.\nUnknown keyword '1' in sv_mapRotation.\n"
         "Setting map: mp_none.\nCan't find map \"mp_none\".\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        RestartHostCod4 demo;
        set_cvar_cod4(*demo.host, "sv_mapRotation", c.rotation);
        const int loads = demo.map_loads;
        const std::uint32_t id = demo.host->engine.server_id;
        const std::string report = rotate(*demo.host);
        // Guards the subtraction below, which would wrap round if the report were shorter than the
        // tail.
        ASSERT_GE(report.size(), std::string_view(c.tail).size());
        EXPECT_EQ(report.substr(report.size() - std::string_view(c.tail).size()), c.tail);
        EXPECT_EQ(demo.map_loads, loads + c.loads);
        // The expected id follows from the tail: a forced restart moves the low nibble on by one,
        // while a map that is not found leaves the id alone.
        const bool restarted = std::string_view(c.tail).find("forcing map_restart") != std::string_view::npos;
        EXPECT_EQ(demo.host->engine.server_id, restarted ? server_id_after_restart_cod4(id) : id);
    }
    // A gametype after the last map changes the gametype, so the restart is
    // a full reload under it.
    RestartHostCod4 demo;
    // Host and cvar agree on war at first, so the rotation's "gametype dm" is what makes them
    // differ. The fast restart it asks for then compares dm with war and loads the map in full.
    demo.host->gametype = "war";
    set_cvar_cod4(*demo.host, "g_gametype", "war");
    set_cvar_cod4(*demo.host, "sv_mapRotation", "gametype dm");
    const int loads = demo.map_loads;
    const std::string report = rotate(*demo.host);
    EXPECT_NE(report.find("Setting g_gametype: dm.\nNo map specified in sv_mapRotation - forcing map_restart.\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(demo.map_loads, loads + 1);
    EXPECT_EQ(demo.host->gametype, "dm");
}

}  // namespace
}  // namespace brov::hosts::cod4

namespace brov::hosts::cod4 {
namespace {

// Runs both kinds of restart, since each has to give the connection a new game client and carry
// its bot flag into the new record. Slot 0, a player, shows that the flag is not set for everyone.
TEST(Cod4MapRestart, ABotsNewGameClientIsMarkedABot) {
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast_restart" : "map_restart");
        RestartHostCod4 demo;
        Cod4Host& host = *demo.host;
        testing::connect_client_cod4(host, 2, engine::ConnState::Active);
        host.engine.clients[2].bot = true;
        demo.restart(fast);
        game::level::LevelState& state = *host.running_level->state;
        ASSERT_NE(state.client_record(2), nullptr);
        EXPECT_TRUE(state.client_record(2)->bot);
        EXPECT_FALSE(state.client_record(0)->bot);
    }
}

// The span encloses the whole settle loop, so its count is 1 however many frames run.
TEST(Cod4MapRestart, TheSettleFramesAreTimedAndTheFrameArchiveStartsAfresh) {
    RestartHostCod4 demo;
    Cod4Host& host = *demo.host;
    platform::SpanTotals spans;
    // Only the thread that began the profile collects.
    std::thread collecting([&] {
        platform::tick_profile_begin();
        demo.restart(true);
        spans = platform::tick_profile_take();
    });
    // The join must come before `spans` is read, as the other thread writes it.
    collecting.join();
    const auto section = std::find_if(spans.begin(), spans.end(),
                                      [](const platform::SpanTotal& s) { return s.name == "console/restart frames"; });
    ASSERT_NE(section, spans.end());
    EXPECT_EQ(section->count, 1u);
    // The settle frames ran, yet the clients' first frame is counted from 0
    // and archived against a new keyframe.
    const game::cod4::EndFrameCod4& archive = game::cod4::cod4_host_state(*host.running_level->state).end_frame;
    // The counter and the keyframe are cleared after the settle frames, but the archive they
    // filled is left, which also proves that the frames ran.
    EXPECT_FALSE(archive.keyframe);
    EXPECT_EQ(archive.frame_counter, 0);
    EXPECT_FALSE(archive.frame_archive.empty());
}

// The old level is gone when the start fails, so the values read here come from the store that the
// host took over before the start.
TEST(Cod4MapRestart, AFailedStartInPlaceKeepsEveryCvarValue) {
    RestartHostCod4 demo;
    Cod4Host& host = *demo.host;
    set_cvar_cod4(host, "sv_hostname", "Kept Host");
    set_cvar_cod4(host, "rcon_password", "kept-secret");
    // A gametype without its script fails the level start; being the one the
    // host runs, the restart is still in place.
    host.gametype = "nosuch";
    // Setting the cvar as well as the host's gametype keeps the two equal; with one of them alone
    // the restart would become a full load and miss the path under test.
    set_cvar_cod4(host, "g_gametype", "nosuch");
    const int loads = demo.map_loads;
    const Status restarted = map_restart_cod4(host, true);
    ASSERT_FALSE(restarted);
    EXPECT_FALSE(host.level_running());
    EXPECT_EQ(demo.cvar("sv_hostname"), "Kept Host");
    EXPECT_EQ(demo.cvar("rcon_password"), "kept-secret");
    EXPECT_EQ(demo.cvar("g_gametype"), "nosuch");
    EXPECT_EQ(demo.map_loads, loads);
    EXPECT_EQ(host.engine.clients[0].state, engine::ConnState::Active);
}

TEST(Cod4MapRestart, TheNewLevelsScriptErrorsAreLoggedBeforeTheRestartLine) {
    // The map's script fails a builtin call as the new level starts.
    tools::Cod4DemoContent content;
    content.map_script = "main()\n{\n\tsetdvar();\n}\n";
    RestartHostCod4 demo(content);
    // Capturing begins after the fixture has loaded its first level, so that the same script's
    // error from that load is not taken for the restart's.
    brov::testing::LogCapture log("cod4_restart_errors.log");
    demo.restart(true);
    const std::string text = log.text();
    const std::size_t error = text.find("cod4 script: ");
    ASSERT_NE(error, std::string::npos) << text;
    EXPECT_LT(error, text.find("cod4: mp_demo dm restarted")) << text;
    // A script error does not fail the start: the restart runs to its end and the client gets its
    // command.
    EXPECT_EQ(testing::last_command_cod4(*demo.host, 0), "B");
}

// The counter dvar survives the restart, so n is 1 in the first level and 2 in the second. A
// brov_fogged of 2 can therefore come only from the new level's thread.
TEST(Cod4MapRestart, WhatTheSettleFramesSetReachesTheClientsBeforeB) {
    // Each level counts itself in a dvar; a thread of its map script waits
    // one frame, then sets a fog of that level's own.
    tools::Cod4DemoContent content;
    content.map_script =
        "main()\n{\n\tn = getdvarint(\"brov_level\") + 1;\n\tsetdvar(\"brov_level\", n);\n"
        "\tlevel thread fog(n);\n}\n\n"
        "fog(n)\n{\n\twait 0.05;\n\tsetdvar(\"brov_fogged\", n);\n\tsetexpfog(0, 0.6931472, 0, 0, 0, n);\n}\n";
    RestartHostCod4 demo(content);
    Cod4Host& host = *demo.host;
    ASSERT_EQ(demo.cvar("brov_fogged"), "1");
    demo.restart(true);
    EXPECT_EQ(demo.cvar("brov_level"), "2");
    EXPECT_EQ(demo.cvar("brov_fogged"), "2") << "the wait ended within the settle frames";
    // A halfway distance of ln 2 makes the density 1.
    const std::string fog = fmt::format("d {} 0 1 0 0 0 2000", engine::cs_layout_cod4().fog_index);
    for (std::size_t slot : {0u, 1u}) {
        SCOPED_TRACE(slot);
        const engine::ReliableCommandRing& ring = host.table.slots.at(slot).ring;
        ASSERT_GE(ring.sequence, 2);
        // The order matters as much as the content: the fog is the last command but one and "B"
        // the last, so the flush must stay ahead of the loop that sends "B".
        EXPECT_EQ(ring.text(ring.sequence - 1), fog);
        EXPECT_EQ(ring.text(ring.sequence), "B");
    }
}

}  // namespace
}  // namespace brov::hosts::cod4
