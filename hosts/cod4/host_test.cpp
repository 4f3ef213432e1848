/*
 * Drives a `Cod4Host` through its public entries and checks what changes in its cvars, install,
 * clock and outgoing packets. The level-start tests swap in a level side that loads nothing,
 * either the placeholder or a recorder that notes each call, so the handling of "fs_game" is seen
 * on its own. The frame and packet tests keep the host's default level side but never ask for a
 * load, so they run without a level. Each case builds a fresh host, so no state passes from one to
 * the next.
 */
#include "hosts/cod4/host.h"
#include "hosts/cod4/host_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cvars.h"
#include "engine/game.h"
#include "testing/log_capture.h"
#include "testing/test_output.h"

namespace brov::hosts::cod4 {
namespace {

using brov::testing::count_of;
using brov::testing::LogCapture;
using engine::cvar_string_or;

engine::ServerHost new_server() {
    engine::StartSettings settings{"mp_test", "brov", "war", 8, 0, true, 7};
    return engine::build_server<GameKind::Cod4>(settings, 7);
}

brov::cod4::Cod4Install install_at(const char* dir) {
    return brov::cod4::Cod4Install{dir, std::string(dir) + "/zone", std::nullopt};
}

// With `game` set a game record with its own cvars exists; the load's
// result is `result`.
class RecordingLevel : public Cod4LevelSide {
  public:
    // Empty makes `game_cvars` return null, which sends the level start to the host's own store.
    std::optional<CvarStore> game;
    Status result = ok();
    std::vector<std::string> calls;

    CvarStore* game_cvars(Cod4Host&) override { return game ? &*game : nullptr; }
    const brov::game::cod4::ZoneListCod4* zones() const override { return nullptr; }
    void write_serverinfo_cod4(Cod4Host&, std::string_view name, std::string_view value) override {
        calls.push_back(std::string(name) + "=" + std::string(value));
    }
    Status level_load_cod4(Cod4Host& host) override {
        // The mod is read at the moment of the load, so the recorded text also proves that the
        // install was replaced before the load ran.
        calls.push_back("load " + host.install.mod_name.value_or("(no mod)"));
        return result;
    }
    void add_bots_at_start_cod4(Cod4Host&, std::uint32_t, bool) override {}
};

// The cvar is only lower-cased, while the mod name also gets forward slashes and loses the outer
// ones: "\Mods\MyMod\" is stored as "\mods\mymod\" but gives "mods/mymod". "///" has nothing left
// after that and means no mod. Lower-casing touches ASCII letters only, so the "Ä" stays as it is.
TEST(Cod4Host, TheLevelStartTakesTheModFromFsGame) {
    struct Case {
        std::optional<std::string> fs_game;
        std::string lowered;
        std::optional<std::string> mod;
    } cases[] = {
        {"\\Mods\\MyMod\\", "\\mods\\mymod\\", "mods/mymod"},
        {"///", "///", std::nullopt},
        {"", "", std::nullopt},
        {std::nullopt, "", std::nullopt},
        {"MODS/ÄMod", "mods/Ämod", "mods/Ämod"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs_game.value_or("(absent)"));
        Cod4Host host(new_server(), install_at("/old"), testing::no_level());
        // A leftover mod and the "/old" directory show that the whole install is replaced, even
        // when "fs_game" names no mod.
        host.install.mod_name = "stale";
        host.cvars.erase(fold_name("fs_game"));
        if (c.fs_game) engine::set_cvar(host.cvars, "fs_game", *c.fs_game);
        ASSERT_TRUE(start_level_cod4_setup(host, install_at("/games/cod4")));
        EXPECT_EQ(cvar_string_or(host.cvars, "fs_game", "(absent)"), c.lowered);
        EXPECT_EQ(host.install.mod_name, c.mod);
        EXPECT_EQ(host.install.game_dir, "/games/cod4");
    }
}

TEST(Cod4Host, WithAGameRecordFsGameIsReadAndWrittenInTheGamesCvars) {
    auto level = std::make_unique<RecordingLevel>();
    // Taken before the move: the host then owns the recorder, but the object stays at the same
    // address, so the reference holds as long as the host lives.
    RecordingLevel& recorder = *level;
    recorder.game.emplace();
    engine::set_cvar(*recorder.game, "fs_game", "Game\\Mod");
    Cod4Host host(new_server(), install_at("/g"), std::move(level));
    // The capital letter is the check: had the start written to the host's store, it would read
    // "host" afterwards.
    engine::set_cvar(host.cvars, "fs_game", "Host");
    ASSERT_TRUE(start_level_cod4_setup(host, install_at("/g")));
    EXPECT_EQ(cvar_string_or(*recorder.game, "fs_game", ""), "game\\mod");
    EXPECT_EQ(cvar_string_or(host.cvars, "fs_game", ""), "Host");
    // The load sees the install with the mod already in place.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"load game/mod"}));
}

TEST(Cod4Host, TheLoadsErrorIsReturned) {
    auto level = std::make_unique<RecordingLevel>();
    level->result = Error("maps/mp/mp_test.gsc: bad token");
    Cod4Host host(new_server(), install_at("/g"), std::move(level));
    Status status = start_level_cod4_setup(host, install_at("/g"));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "maps/mp/mp_test.gsc: bad token");
}

TEST(Cod4Host, ThePlaceholderSetsInTheHostsCvarsAndWarnsAtTheLoad) {
    LogCapture capture("cod4_host_placeholder.log");
    Cod4Host host(new_server(), install_at("/g"), testing::no_level());
    host.level->write_serverinfo_cod4(host, "sv_hostname", "X");
    EXPECT_EQ(cvar_string_or(host.cvars, "sv_hostname", ""), "X");
    EXPECT_TRUE(start_level_cod4_setup(host, install_at("/g")));
    std::string log = capture.text();
    EXPECT_EQ(
        count_of(log, "WARN  brov_server] cod4: this test's level side starts no level"),
        1u)
        << log;
}

// A frame lasts 1000 / "sv_fps" ms with the remainder cut off, so 30 gives 33 and two frames move
// the clock from 100 to 166. Absent, 5 and 2000 all give 50 ms; without that fallback 2000 would
// divide to 0 and the clock would stand still.
TEST(Cod4Host, FramesFollowSvFps) {
    struct Case {
        std::optional<std::string> sv_fps;
        std::int32_t per_frame;
    } cases[] = {{std::nullopt, 50}, {"20", 50}, {"1000", 1}, {"30", 33}, {"5", 50}, {"2000", 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sv_fps.value_or("(absent)"));
        Cod4Host host(new_server(), install_at("/g"));
        host.cvars.erase(fold_name("sv_fps"));
        if (c.sv_fps) engine::set_cvar(host.cvars, "sv_fps", *c.sv_fps);
        host.server_time = 100;
        host.frame(platform::Clock::now(), 2);
        EXPECT_EQ(host.server_time, 100 + 2 * c.per_frame);
    }
}

TEST(Cod4Host, OutOfBandWordsAreAnsweredUntilKilledAndTheConsoleRunsItsLines) {
    Cod4Host host(new_server(), install_at("/g"));
    platform::Instant t = platform::Clock::now();
    const platform::SocketAddress from = platform::SocketAddress::v4(0x7f000001, 4000);
    std::vector<std::uint8_t> getinfo = {0xFF, 0xFF, 0xFF, 0xFF, 'g', 'e', 't', 'i', 'n', 'f', 'o'};
    engine::packet_entry(host, from, getinfo, engine::PacketTimes{t, t, t});
    ASSERT_EQ(host.outgoing.size(), 1u);
    // Skips the four marker bytes at the front of the reply; the `rfind` from position 0 below is
    // a prefix test.
    const std::string reply(host.outgoing[0].bytes.begin() + 4, host.outgoing[0].bytes.end());
    EXPECT_EQ(reply.rfind("infoResponse\n", 0), 0u) << reply;
    host.outgoing.clear();
    host.command_queue.push_back("killserver");
    // Queued behind "killserver" to show that the kill stops datagrams but not the console: both
    // halves of the line, split at the semicolon, still run in the same step.
    host.command_queue.push_back("set after_kill 1; quit");
    host.command_step();
    EXPECT_TRUE(host.killed);
    EXPECT_TRUE(host.quitting);
    EXPECT_TRUE(host.command_queue.empty());
    EXPECT_EQ(engine::cvar_string_or(host.cvars, "after_kill", "-"), "1");
    engine::packet_entry(host, from, getinfo, engine::PacketTimes{t, t, t});
    EXPECT_TRUE(host.outgoing.empty());
}

}  // namespace
}  // namespace brov::hosts::cod4
