#include "hosts/cod1/console_cmds.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <string>
#include <vector>

#include "cod1/archives.h"
#include "engine/cvars.h"
#include "hosts/cod1/level_start.h"
#include "hosts/cod1/server_state_testing.h"
#include "hosts/cod1/slots_testing.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::hosts::cod1 {
namespace {

using testing::recorded_server;
using testing::RecordedServer;
using Calls = std::vector<std::string>;

// A record whose mounted data is main/pak0.pk3 with the given files and the
// map mp_x.
struct MountedServer {
    brov::testing::TempDir dir;
    RecordedServer r = recorded_server("mp_x");

    explicit MountedServer(std::vector<tools::ZipEntry> files = {}) {
        files.push_back({"maps/mp/mp_x.bsp", "not read here"});
        EXPECT_TRUE(tools::write_zip(dir.path() / "main" / "pak0.pk3", files));
        Result<std::unique_ptr<fs::FileSet>> mounted = brov::cod1::mount_cod1(dir.path() / "main", std::nullopt, false);
        EXPECT_TRUE(mounted);
        if (mounted) r.server.files = std::move(mounted).value();
        r.server.console_capture.emplace();
        r.side->calls.clear();
    }
    ServerStateCod1& server() { return r.server; }
    // Everything printed so far, the chunks and the current text.
    std::string printed() const {
        std::string out;
        for (const std::string& chunk : r.server.console_capture->chunks) out += chunk;
        return out + r.server.console_capture->current;
    }
    void run(std::string text) {
        r.server.console.buffer.push_back(std::move(text));
        Cbuf_Execute_cod1(r.server, platform::Instant{});
    }
};

TEST(ConsoleParse, WordsAndArguments) {
    using namespace console;
    {
        const auto map = std::get<Map>(parse_console_command_cod1("MAP Mp_Harbor"));
        EXPECT_EQ(map.name, "Mp_Harbor");
        EXPECT_EQ(map.path, "maps/mp/Mp_Harbor.bsp");
        EXPECT_FALSE(map.devmap);
    }
    struct MapCase {
        std::string_view line, name, path;
        bool devmap, noautoexec;
    };
    const MapCase maps[] = {
        {"map mp/mp_harbor", "mp_harbor", "maps/mp_harbor.bsp", false, false},
        {"map mp\\mp_harbor", "mp_harbor", "maps/mp_harbor.bsp", false, false},
        {"map Mp/mp_harbor", "Mp/mp_harbor", "maps/mp/Mp/mp_harbor.bsp", false, false},
        {"devmap mp_x NoAutoExec", "mp_x", "maps/mp/mp_x.bsp", true, true},
        {"map mp_x a noautoexec", "mp_x", "maps/mp/mp_x.bsp", false, false},
        {"map", "", "maps/mp/.bsp", false, false},
    };
    for (const MapCase& c : maps) {
        SCOPED_TRACE(c.line);
        const auto map = std::get<Map>(parse_console_command_cod1(c.line));
        EXPECT_EQ(map.name, c.name);
        EXPECT_EQ(map.path, c.path);
        EXPECT_EQ(map.devmap, c.devmap);
        EXPECT_EQ(map.noautoexec, c.noautoexec);
    }
    EXPECT_EQ(std::get<Kick>(parse_console_command_cod1("kick a b")).name, std::nullopt);
    EXPECT_EQ(std::get<Kick>(parse_console_command_cod1("kick \"a b\"")).name, "a b");
    EXPECT_EQ(std::get<Set>(parse_console_command_cod1("set sv_hostname")).pair, std::nullopt);
    const auto set = std::get<Set>(parse_console_command_cod1("seta sv_hostname my   server"));
    EXPECT_EQ(set.word, "seta");
    EXPECT_EQ(set.pair, (std::pair<std::string, std::string>{"sv_hostname", "my server"}));
    EXPECT_EQ(std::get<Say>(parse_console_command_cod1("say")).text, std::nullopt);
    EXPECT_EQ(std::get<Say>(parse_console_command_cod1("   say  hello    there ")).text, "hello there");
    const auto ban = std::get<TempBan>(parse_console_command_cod1("tempBanClient 3"));
    EXPECT_TRUE(ban.by_number);
    EXPECT_EQ(ban.target, "3");
    const auto toggle = std::get<ScriptToggle>(parse_console_command_cod1("SetKillcam 1"));
    EXPECT_EQ(toggle.suffix, "killcam");
    EXPECT_EQ(toggle.word, "SetKillcam");
    EXPECT_EQ(std::get<RemoveBot>(parse_console_command_cod1("removebot a  b")).target, "a b");
    EXPECT_TRUE(std::get<Other>(parse_console_command_cod1("   ")).words.empty());
    EXPECT_EQ(std::get<Other>(parse_console_command_cod1("fast_restart")).words, Calls{"fast_restart"});
}

TEST(ConsoleMap, RunsTheLevelChangeWithTheNameAsTyped) {
    MountedServer m(std::vector<tools::ZipEntry>{{"maps/mp/mp_y.bsp", "map"}});
    m.run("MAP mp_y");
    m.run("map mp/mp_y");
    EXPECT_EQ(m.r.side->calls, (Calls{"change mp_y", "change mp_y"}));
    EXPECT_EQ(m.server().cheats, 0);
    m.r.side->calls.clear();
    m.server().no_level = false;
    m.server().killed = true;
    m.run("devmap MP_X");
    EXPECT_EQ(m.r.side->calls, (Calls{"restart"}));
    EXPECT_EQ(m.server().cheats, 1);
    EXPECT_FALSE(m.server().killed);
    EXPECT_EQ(engine::cvar_string_or(m.server().cvars, "sv_cheats", ""), "1");
}

TEST(ConsoleMap, MissingMapPrintsItsPathAndRunsNothing) {
    MountedServer m;
    apply_cod1_protocol(m.server(), brov::cod1::cod1_protocol_uo());
    m.r.side->calls.clear();
    m.run("map mp_nothere");
    EXPECT_EQ(m.printed(), "Can't find map maps/mp/mp_nothere.bsp\n");
    EXPECT_TRUE(m.r.side->calls.empty());
}

TEST(ConsoleMap, UoRunsTheMapConfigFirstUnlessNoAutoExec) {
    MountedServer m(std::vector<tools::ZipEntry>{{"maps/mp/mp_Foy.bsp", "map"}});
    apply_cod1_protocol(m.server(), brov::cod1::cod1_protocol_uo());
    m.server().settings.gametype = "CTF";
    m.r.side->calls.clear();
    m.run("map mp_Foy");
    m.run("map mp_Foy noautoexec");
    EXPECT_EQ(m.r.side->calls, (Calls{"exec mp_foy_ctf.cfg", "change mp_Foy", "change mp_Foy"}));
}

TEST(ConsoleMap, RefusedChangeIsLoggedAndFatalStopsTheBuffer) {
    brov::testing::LogCapture log("console_map_result.log");
    MountedServer m;
    m.r.side->level_change = LevelChangeResult::refused(make_error("cause").context("the level change is not built yet"));
    m.run("map mp_x; exec next");
    EXPECT_NE(log.text().find("ERROR brov_server::server::console_cmds] map mp_x: the level change is not built yet: cause"),
              std::string::npos)
        << log.text();
    EXPECT_NE(m.printed().find("couldn't exec next"), std::string::npos);
    EXPECT_FALSE(m.server().fatal_error);

    m.r.side->level_change = LevelChangeResult::fatal(make_error("no world"));
    m.run("map mp_x; exec after");
    ASSERT_TRUE(m.server().fatal_error);
    EXPECT_EQ(fmt::format("{:#}", *m.server().fatal_error), "map mp_x: no world");
    EXPECT_EQ(m.server().console.buffer, std::deque<std::string>{" exec after"});
}

TEST(ConsoleExec, FilesRunBeforeWhatFollowsAndMissingOnesPrint) {
    MountedServer m({{"a.cfg", "exec b\nexec c.txt"}, {"b.cfg", "exec d"}, {"cfg.d/x.cfg", ""}, {"c.txt", ""}});
    m.run("exec a; exec cfg.d/x; exec ../../etc/passwd; exec");
    EXPECT_EQ(m.printed(),
              "execing a\nexecing b\ncouldn't exec d\nexecing c.txt\nexecing cfg.d/x\ncouldn't exec ../../etc/passwd\n"
              "exec <filename> : execute a script file\n");
}

TEST(ConsoleBuffer, SplitCommandsRunInOrderBeforeLaterTexts) {
    MountedServer m;
    m.server().console.buffer.push_back("exec one; exec \"two;three\"\nexec four");
    m.server().console.buffer.push_back("exec five");
    Cbuf_Execute_cod1(m.server(), platform::Instant{});
    EXPECT_EQ(m.printed(), "couldn't exec one\ncouldn't exec two;three\ncouldn't exec four\ncouldn't exec five\n");
    EXPECT_EQ(m.server().last_command_arg, "five");
}

TEST(ConsoleBuffer, UnknownWordsWarnAndPrintNothing) {
    brov::testing::LogCapture log("console_unknown.log");
    MountedServer m;
    EXPECT_TRUE(cod1_console_dispatch(m.server(), "   ", platform::Instant{}));
    EXPECT_TRUE(cod1_console_dispatch(m.server(), "fast_restart now", platform::Instant{}));
    EXPECT_TRUE(cod1_console_dispatch(m.server(), "tempbanuser someone", platform::Instant{}));
    EXPECT_EQ(m.printed(), "");
    const std::string text = log.text();
    EXPECT_NE(text.find("WARN  brov_server::server::console_cmds] console: unknown command    \n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("console: unknown command fast_restart now"), std::string::npos);
    EXPECT_NE(text.find("console: unknown command tempbanuser someone"), std::string::npos);
    EXPECT_EQ(m.server().last_command_arg, "someone");
}

TEST(ConsoleBuffer, QuitClosesTheGameLogAndKeepsTheRest) {
    MountedServer m;
    testing::RecordingSlotGame& game = testing::install_recording_game(m.server());
    testing::place_client(m.server(), 0);
    game::level::LevelState& level = testing::install_level(m.server(), 1);
    const std::filesystem::path log_path = m.dir.path() / "games_mp.log";
    const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    m.server().game_log.emplace(fd, log_path.string(), false);
    level.level_time = 61000;
    level.game_log_queue.push_back({60000, "Kill: a\n"});
    m.run("quit; exec later");
    EXPECT_TRUE(m.server().quitting);
    EXPECT_EQ(m.server().console.buffer, std::deque<std::string>{" exec later"});
    EXPECT_FALSE(m.server().game_log);
    EXPECT_NE(std::find(game.calls.begin(), game.calls.end(), "snapshot 0"), game.calls.end());
    const std::vector<std::string> commands = testing::queued_commands(*m.server().slots[0]);
    EXPECT_NE(std::find_if(commands.begin(), commands.end(),
                           [](const std::string& c) { return c.find("EXE_SERVERQUIT") != std::string::npos; }),
              commands.end());
    std::ifstream in(log_path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t kill = text.find("Kill: a");
    ASSERT_NE(kill, std::string::npos) << text;
    EXPECT_NE(text.find("ShutdownGame:", kill), std::string::npos) << text;
}

TEST(ConsoleBuffer, KillServerLeavesNoLevel) {
    MountedServer m;
    testing::install_recording_game(m.server());
    testing::install_level(m.server(), 1);
    m.server().no_level = false;
    testing::place_client(m.server(), 2);
    engine::set_cvar(m.server().level->state->cvars(), "kept", "yes");
    m.run("killserver");
    EXPECT_EQ(m.r.side->calls, (Calls{"tear down"}));
    EXPECT_FALSE(m.server().level);
    EXPECT_TRUE(m.server().no_level);
    EXPECT_TRUE(m.server().killed);
    EXPECT_FALSE(m.server().quitting);
    EXPECT_FALSE(m.server().slots[2]);
    ASSERT_TRUE(m.server().console.saved_cvars);
    EXPECT_EQ(engine::cvar_string_or(*m.server().console.saved_cvars, "kept", ""), "yes");
}

TEST(ConsoleCapture, ChunksAtTheLimitAndCutsAtACharacter) {
    engine::ConsoleCapture capture;
    capture.current.assign(16000, 'a');
    push_console_output_cod1(capture, std::string(500, 'b'));
    ASSERT_EQ(capture.chunks.size(), 1u);
    EXPECT_EQ(capture.chunks[0], std::string(16000, 'a'));
    EXPECT_EQ(capture.current, std::string(500, 'b'));

    engine::ConsoleCapture big;
    std::string text = std::string(16366, 'x') + "\xC3\xA9" + std::string(3630, 'y');
    push_console_output_cod1(big, text);
    ASSERT_EQ(big.chunks.size(), 1u);
    EXPECT_EQ(big.chunks[0], "");
    EXPECT_EQ(big.current, std::string(16366, 'x'));

    engine::ConsoleCapture fits;
    fits.current.assign(16000, 'a');
    push_console_output_cod1(fits, std::string(367, 'b'));
    EXPECT_TRUE(fits.chunks.empty());
    EXPECT_EQ(fits.current.size(), 16367u);
}

}  // namespace
}  // namespace brov::hosts::cod1
