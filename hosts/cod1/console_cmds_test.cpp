/*
 * Drives the server console end to end: text lines are parsed into commands, run against an
 * in-memory server record, and judged by what they print, log, queue for clients or change in the
 * record. Two fixtures carry most tests. MountedServer has a small pak on disk and pushes text
 * through the command buffer, so it covers splitting, exec and map changes, which its recorder
 * only notes as calls. Admin skips the buffer and hands one line to the dispatcher, which suits
 * the player, ban, cvar, bot and report commands. Commands that read or write level cvars need a
 * level installed first, while others are run without one to pin their idle behaviour.
 */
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
#include "engine/stock_cvars.h"
#include <fmt/format.h>
#include "game/entity/hud_slab.h"
#include "game/entity/table.h"
#include "game/host/game_host.h"
#include "gsc/vm/ctx.h"
#include "hosts/cod1/configstring_sync.h"
#include "hosts/cod1/connectionless.h"
#include "hosts/cod1/frame.h"
#include "hosts/cod1/level_start.h"
#include "hosts/cod1/server_state_testing.h"
#include "hosts/cod1/slots_testing.h"
#include "hosts/cod1/snapshots.h"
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
    // Members are destroyed in reverse order, so the directory outlives the record whose file set
    // was mounted from it.
    brov::testing::TempDir dir;
    RecordedServer r = recorded_server("mp_x");

    explicit MountedServer(std::vector<tools::ZipEntry> files = {}) {
        // The record's own map is added to whatever the test supplies, so mp_x can be found in
        // every MountedServer. The content is filler; these tests need the entry's name and not a
        // real map.
        files.push_back({"maps/mp/mp_x.bsp", "not read here"});
        EXPECT_TRUE(tools::write_zip(dir.path() / "main" / "pak0.pk3", files));
        Result<std::unique_ptr<fs::FileSet>> mounted = brov::cod1::mount_cod1(dir.path() / "main", std::nullopt, false);
        EXPECT_TRUE(mounted);
        // A failed mount is reported by the expectation above and leaves the record's files as
        // they were, so value() is not called on an error.
        if (mounted) r.server.files = std::move(mounted).value();
        // printed() dereferences the capture, so it has to be open before a command runs. Clearing
        // the calls afterwards drops anything the setup recorded, and tests can then compare the
        // whole list.
        r.server.console.capture.emplace();
        r.side->calls.clear();
    }
    ServerStateCod1& server() { return r.server; }
    // Everything printed so far, the chunks and the current text.
    std::string printed() const {
        // Finished chunks come first and the unfinished current text last, which gives the order
        // of printing. Nothing is reset here, so a second call also returns the output of earlier
        // runs, unlike Admin::run.
        std::string out;
        for (const std::string& chunk : r.server.console.capture->chunks) out += chunk;
        return out + r.server.console.capture->current;
    }
    void run(std::string text) {
        // The text goes to the back of the queue, so anything an earlier run left in the buffer is
        // executed before it.
        r.server.console.buffer.push_back(std::move(text));
        Cbuf_Execute_cod1(r.server, platform::Instant{});
    }
};

TEST(ConsoleParse, WordsAndArguments) {
    using namespace console;
    {
        // The command word matches in any case, but the map name and the path built from it keep
        // the case that was typed.
        const auto map = std::get<Map>(parse_console_command_cod1("MAP Mp_Harbor"));
        EXPECT_EQ(map.name, "Mp_Harbor");
        EXPECT_EQ(map.path, "maps/mp/Mp_Harbor.bsp");
        EXPECT_FALSE(map.devmap);
    }
    struct MapCase {
        std::string_view line, name, path;
        bool devmap, noautoexec;
    };
    // A lower-case "mp/" or "mp\" prefix is cut from the name, and the path is then built without
    // the mp directory. "Mp/" is not recognised as that prefix, so it stays in the name and the
    // path gets its usual maps/mp/ in front. NoAutoExec matches in any case but only directly
    // after the map name: with "a" in between it is ignored. A bare "map" still parses, with an
    // empty name.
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
    // Kick takes exactly one argument. Two bare words give no name, which later leads to the usage
    // message, while quotes turn "a b" into a single argument.
    EXPECT_EQ(std::get<Kick>(parse_console_command_cod1("kick a b")).name, std::nullopt);
    EXPECT_EQ(std::get<Kick>(parse_console_command_cod1("kick \"a b\"")).name, "a b");
    EXPECT_EQ(std::get<Set>(parse_console_command_cod1("set sv_hostname")).pair, std::nullopt);
    // The value is rebuilt from the remaining words with one space between them, so a run of
    // spaces typed outside quotes shrinks to one.
    const auto set = std::get<Set>(parse_console_command_cod1("seta sv_hostname my   server"));
    EXPECT_EQ(set.word, "seta");
    EXPECT_EQ(set.pair, (std::pair<std::string, std::string>{"sv_hostname", "my server"}));
    EXPECT_EQ(std::get<Say>(parse_console_command_cod1("say")).text, std::nullopt);
    EXPECT_EQ(std::get<Say>(parse_console_command_cod1("   say  hello    there ")).text, "hello there");
    // The target stays text even when the command goes by number; whether it is a valid slot is
    // settled when the command runs.
    const auto ban = std::get<TempBan>(parse_console_command_cod1("tempBanClient 3"));
    EXPECT_TRUE(ban.by_number);
    EXPECT_EQ(ban.target, "3");
    // The suffix is lowered because it becomes part of cvar names, while the word keeps its typed
    // case for the usage message, as ScriptTogglesAndListings shows with SetDrawFriend.
    const auto toggle = std::get<ScriptToggle>(parse_console_command_cod1("SetKillcam 1"));
    EXPECT_EQ(toggle.suffix, "killcam");
    EXPECT_EQ(toggle.word, "SetKillcam");
    EXPECT_EQ(std::get<RemoveBot>(parse_console_command_cod1("removebot a  b")).target, "a b");
    // A blank line is not an error for the parser: it becomes Other with no words, so code
    // handling Other must not assume a first word.
    EXPECT_TRUE(std::get<Other>(parse_console_command_cod1("   ")).words.empty());
    EXPECT_EQ(std::get<Other>(parse_console_command_cod1("fast_restart")).words, Calls{"fast_restart"});
}

// Both spellings of the map must reach the level change as plain mp_y, with the optional mp/
// prefix gone.
TEST(ConsoleMap, RunsTheLevelChangeWithTheNameAsTyped) {
    MountedServer m(std::vector<tools::ZipEntry>{{"maps/mp/mp_y.bsp", "map"}});
    m.run("MAP mp_y");
    m.run("map mp/mp_y");
    EXPECT_EQ(m.r.side->calls, (Calls{"change mp_y", "change mp_y"}));
    EXPECT_EQ(m.server().info.cheats, 0);
    m.r.side->calls.clear();
    // With a level marked as present, naming the record's current map restarts it instead of
    // changing to it, and the comparison ignores case: MP_X counts as mp_x.
    m.server().no_level = false;
    m.server().console.killed = true;
    m.run("devmap MP_X");
    EXPECT_EQ(m.r.side->calls, (Calls{"restart"}));
    EXPECT_EQ(m.server().info.cheats, 1);
    // Starting a map also ends the state left by killserver. The cheat flag is then visible in two
    // places, info.cheats and the sv_cheats cvar, which have to agree.
    EXPECT_FALSE(m.server().console.killed);
    EXPECT_EQ(engine::cvar_string_or(m.server().cvars, "sv_cheats", ""), "1");
}

TEST(ConsoleMap, MissingMapPrintsItsPathAndRunsNothing) {
    MountedServer m;
    // The protocol is switched before the command runs, and the calls are cleared after the switch
    // so that the empty list below speaks for the map command alone.
    apply_cod1_protocol(m.server(), brov::cod1::cod1_protocol_uo());
    m.r.side->calls.clear();
    m.run("map mp_nothere");
    // The message shows the full path that was looked up, not the name that was typed.
    EXPECT_EQ(m.printed(), "Can't find map maps/mp/mp_nothere.bsp\n");
    EXPECT_TRUE(m.r.side->calls.empty());
}

TEST(ConsoleMap, UoRunsTheMapConfigFirstUnlessNoAutoExec) {
    MountedServer m(std::vector<tools::ZipEntry>{{"maps/mp/mp_Foy.bsp", "map"}});
    apply_cod1_protocol(m.server(), brov::cod1::cod1_protocol_uo());
    // The upper-case gametype shows that the config name is lowered as a whole: mp_Foy with CTF
    // gives mp_foy_ctf.cfg. The level change still receives mp_Foy as typed.
    m.server().settings.gametype = "CTF";
    m.r.side->calls.clear();
    m.run("map mp_Foy");
    m.run("map mp_Foy noautoexec");
    // The config has to run before the level change so that its settings apply to the new level.
    // The second command adds noautoexec and therefore records a change with no exec in front.
    EXPECT_EQ(m.r.side->calls, (Calls{"exec mp_foy_ctf.cfg", "change mp_Foy", "change mp_Foy"}));
}

TEST(ConsoleMap, RefusedChangeIsLoggedAndFatalStopsTheBuffer) {
    brov::testing::LogCapture log("console_map_result.log");
    MountedServer m;
    // A refused change is an ordinary failure: it is logged with its context ahead of its cause,
    // and the buffer goes on. The "couldn't exec next" line proves that the command after the
    // semicolon still ran.
    m.r.side->level_change = LevelChangeResult::refused(make_error("cause").context("the level change is not built yet"));
    m.run("map mp_x; exec next");
    EXPECT_NE(log.text().find("ERROR brov_server::server::console_cmds] map mp_x: the level change is not built yet: cause"),
              std::string::npos)
        << log.text();
    EXPECT_NE(m.printed().find("couldn't exec next"), std::string::npos);
    EXPECT_FALSE(m.server().fatal_error);

    // A fatal result is stored in fatal_error under the command's text and stops execution at
    // once. The rest of the line stays queued with its leading space, because the split removes
    // only the semicolon.
    m.r.side->level_change = LevelChangeResult::fatal(make_error("no world"));
    m.run("map mp_x; exec after");
    ASSERT_TRUE(m.server().fatal_error);
    EXPECT_EQ(fmt::format("{:#}", *m.server().fatal_error), "map mp_x: no world");
    EXPECT_EQ(m.server().console.buffer, std::deque<std::string>{" exec after"});
}

TEST(ConsoleExec, FilesRunBeforeWhatFollowsAndMissingOnesPrint) {
    // An executed file's text goes in front of what is still waiting. Running a queues "exec b"
    // and "exec c.txt"; b then puts "exec d" ahead of "exec c.txt", so d is reported before c.txt
    // is opened. A name without an extension gets .cfg, and the dot in the directory name cfg.d
    // does not count as one. Messages repeat the name as typed.
    MountedServer m({{"a.cfg", "exec b\nexec c.txt"}, {"b.cfg", "exec d"}, {"cfg.d/x.cfg", ""}, {"c.txt", ""}});
    m.run("exec a; exec cfg.d/x; exec ../../etc/passwd; exec");
    EXPECT_EQ(m.printed(),
              "execing a\nexecing b\ncouldn't exec d\nexecing c.txt\nexecing cfg.d/x\ncouldn't exec ../../etc/passwd\n"
              "exec <filename> : execute a script file\n");
}

TEST(ConsoleBuffer, SplitCommandsRunInOrderBeforeLaterTexts) {
    MountedServer m;
    // Semicolons and newlines both end a command, but not inside quotes, so "two;three" stays one
    // argument. The first text is used up completely before the second one starts.
    m.server().console.buffer.push_back("exec one; exec \"two;three\"\nexec four");
    m.server().console.buffer.push_back("exec five");
    Cbuf_Execute_cod1(m.server(), platform::Instant{});
    EXPECT_EQ(m.printed(), "couldn't exec one\ncouldn't exec two;three\ncouldn't exec four\ncouldn't exec five\n");
    // This holds the argument of the command that ran last, so it also shows that "exec five" came
    // at the end.
    EXPECT_EQ(m.server().last_command_arg, "five");
}

TEST(ConsoleBuffer, UnknownWordsWarnAndPrintNothing) {
    brov::testing::LogCapture log("console_unknown.log");
    MountedServer m;
    // The dispatcher returns true for blank and unknown lines too, so its result does not tell
    // whether a command was recognised.
    EXPECT_TRUE(cod1_console_dispatch(m.server(), "   ", platform::Instant{}));
    EXPECT_TRUE(cod1_console_dispatch(m.server(), "fast_restart now", platform::Instant{}));
    // The same word works on protocol 6 in the ConsoleTempBan tests. On this record's protocol it
    // gets the unknown-command warning instead.
    EXPECT_TRUE(cod1_console_dispatch(m.server(), "tempbanuser someone", platform::Instant{}));
    EXPECT_EQ(m.printed(), "");
    const std::string text = log.text();
    // The raw line is logged untrimmed: one space from the message plus the three typed ones make
    // the four before the newline.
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
    level.level_clock.time = 61000;
    // A log line is left waiting in the level, stamped a second before the level clock, to show
    // that quitting writes pending lines out before the log is closed.
    level.outgoing.game_log.push_back({60000, "Kill: a\n"});
    m.run("quit; exec later");
    EXPECT_TRUE(m.server().quitting);
    // Quit stops the buffer just as a fatal error does, so "exec later" is still queued and has
    // not run.
    EXPECT_EQ(m.server().console.buffer, std::deque<std::string>{" exec later"});
    EXPECT_FALSE(m.server().game_log);
    // The connected client needs both of these to learn of the shutdown: the quit message queued
    // as a command and a last snapshot sent to it.
    EXPECT_NE(std::find(game.calls.begin(), game.calls.end(), "snapshot 0"), game.calls.end());
    const std::vector<std::string> commands = testing::queued_commands(m.server().table.slots[0]);
    EXPECT_NE(std::find_if(commands.begin(), commands.end(),
                           [](const std::string& c) { return c.find("EXE_SERVERQUIT") != std::string::npos; }),
              commands.end());
    std::ifstream in(log_path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t kill = text.find("Kill: a");
    ASSERT_NE(kill, std::string::npos) << text;
    // The search starts at the kill line, so it passes only if the pending line was written before
    // the shutdown line.
    EXPECT_NE(text.find("ShutdownGame:", kill), std::string::npos) << text;
}

TEST(ConsoleBuffer, KillServerLeavesNoLevel) {
    MountedServer m;
    testing::install_recording_game(m.server());
    testing::install_level(m.server(), 1);
    m.server().no_level = false;
    testing::place_client(m.server(), 2);
    // The value is put in the level's own store, which goes away with the level. It can be found
    // afterwards only if killserver copies the cvars to saved_cvars before the level is dropped.
    engine::set_cvar(m.server().level->state->cvars(), "kept", "yes");
    m.run("killserver");
    EXPECT_EQ(m.r.side->calls, (Calls{"tear down"}));
    EXPECT_FALSE(m.server().level);
    EXPECT_TRUE(m.server().no_level);
    EXPECT_TRUE(m.server().console.killed);
    // Killing the server ends the level and its clients but not the process, so the quitting flag
    // stays clear.
    EXPECT_FALSE(m.server().quitting);
    EXPECT_FALSE(m.server().slots[2]);
    ASSERT_TRUE(m.server().console.saved_cvars);
    EXPECT_EQ(engine::cvar_string_or(*m.server().console.saved_cvars, "kept", ""), "yes");
}

// A record of `protocol` with a capture open; `run` dispatches one line at
// `now` and gives what it printed.
struct Admin {
    ServerStateCod1 server;
    // A fixed clock that a test moves by hand, so times such as lastmsg and the zombie stamps can
    // be compared exactly.
    platform::Instant now = testing::at_ms(50'000);

    explicit Admin(std::int32_t protocol = 6, std::uint64_t slots = 8) : server(testing::server_cod1(slots, protocol)) {
        server.console.capture.emplace();
    }
    std::string run(std::string_view line) {
        // A fresh capture for each line discards earlier output, so the result belongs to this
        // command alone.
        server.console.capture.emplace();
        (void)cod1_console_dispatch(server, line, now);
        std::string out;
        for (const std::string& chunk : server.console.capture->chunks) out += chunk;
        return out + server.console.capture->current;
    }
    // Installs a level that matches the record's protocol and marks it as running. Call it before
    // touching level_cvars_cod1, whose result the tests dereference.
    game::level::LevelState& level() {
        game::level::LevelState& state = testing::install_level(server, server.protocol.number);
        server.no_level = false;
        return state;
    }
    // A ban list that has no text yet reads as empty here, so tests cannot tell the two apart.
    std::string bans() const { return server.engine.bans.text.value_or(""); }
};

TEST(ConsoleLookup, NumbersRefuseWithTheirMessages) {
    Admin a;
    testing::place_client(a.server, 1);
    struct Case {
        std::string_view line, printed;
    };
    // Text that is not all digits, "-1" included, is a bad number, while digits that name no slot
    // are a bad client slot. With 8 slots the valid ones are 0 to 7, so 8 is refused. Values far
    // too large for a slot number print as -1 and must not wrap round to a real slot. An existing
    // but empty slot is "not active". The usage text says kicknum even when clientkick was typed.
    const Case cases[] = {
        {"clientkick 3x", "Bad slot number: 3x\n"},
        {"clientkick -1", "Bad slot number: -1\n"},
        {"clientkick 8", "Bad client slot: 8\n"},
        {"clientkick 99999999999999999999", "Bad client slot: -1\n"},
        {"clientkick 18446744073709551615", "Bad client slot: -1\n"},
        {"clientkick 2", "Client 2 is not active\n"},
        {"clientkick", "Usage: kicknum <client number>\n"},
        {"clientkick 1 2", "Usage: kicknum <client number>\n"},
        {"kick", "Usage: kick <player name>\nkick all = kick everyone\n"},
        {"kick nobody", "Player nobody is not on the server\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(a.run(c.line), c.printed);
        // Checked after every case, because a refused number must never fall through to a
        // connected client.
        EXPECT_TRUE(a.server.slots[1]);
    }
}

TEST(ConsoleLookup, NamesMatchWithoutColourCodesOrCase) {
    for (std::string_view typed : {"bob", "^1bob", "BOB"}) {
        SCOPED_TRACE(typed);
        // A new record for each spelling, since a successful kick takes Bob out of his slot.
        Admin a;
        testing::place_client(a.server, 0, testing::PUBLIC_CLIENT, "alice");
        testing::place_client(a.server, 2, testing::PUBLIC_CLIENT, "^1Bob");
        a.run(fmt::format("kick {}", typed));
        EXPECT_TRUE(a.server.slots[0]);
        EXPECT_FALSE(a.server.slots[2]);
        // A kicked client leaves its slot but lives on as a zombie at the same index, stamped with
        // the time of the command.
        ASSERT_TRUE(a.server.zombies[2]);
        EXPECT_EQ(a.server.zombies[2]->last_packet_instant, a.now);
    }
}

TEST(ConsoleKick, ClientKickDropsAndAZombieIsKeptSilently) {
    Admin a;
    a.server.server_time = 12'000;
    testing::place_client(a.server, 1, testing::PUBLIC_CLIENT, "second");
    const std::string printed = a.run("clientkick 1");
    EXPECT_EQ(printed, "1:second EXE_PLAYERKICKED\n");
    EXPECT_FALSE(a.server.slots[1]);
    ASSERT_TRUE(a.server.zombies[1]);
    // The drop stamps two clocks: the instant on the slot record and the server time in the
    // engine's client entry. Both have to move together.
    EXPECT_EQ(a.server.engine.clients[1].last_packet_time, 12'000);

    // A zombie alone: nothing printed, two more seconds from this command.
    a.server.zombies[1]->last_packet_instant = testing::at_ms(1);
    // Both stamps are set back to old values first, so that the refresh below cannot pass by
    // accident.
    a.server.engine.clients[1].last_packet_time = 1;
    a.server.server_time = 20'000;
    a.now = testing::at_ms(90'000);
    EXPECT_EQ(a.run("clientkick 1"), "");
    ASSERT_TRUE(a.server.zombies[1]);
    EXPECT_EQ(a.server.zombies[1]->last_packet_instant, a.now);
    EXPECT_EQ(a.server.engine.clients[1].last_packet_time, 20'000);
}

TEST(ConsoleKick, KickAllSaysSoAndKicksEveryone) {
    Admin a;
    testing::place_client(a.server, 0, testing::PUBLIC_CLIENT, "one");
    testing::place_client(a.server, 3, testing::PUBLIC_CLIENT, "two");
    a.server.engine.clients[3].bot = true;
    // The name lookup comes first, so its failure message is printed before "all" is taken as
    // everyone. The test compares only the start because the kick lines follow, and slot 3 shows
    // that bots are included.
    const std::string printed = a.run("kick ALL");
    EXPECT_TRUE(printed.starts_with("Player ALL is not on the server\n")) << printed;
    EXPECT_FALSE(a.server.slots[0]);
    EXPECT_FALSE(a.server.slots[3]);

    // A player named all is kicked alone.
    Admin b;
    testing::place_client(b.server, 0, testing::PUBLIC_CLIENT, "one");
    testing::place_client(b.server, 1, testing::PUBLIC_CLIENT, "all");
    b.run("kick all");
    EXPECT_TRUE(b.server.slots[0]);
    EXPECT_FALSE(b.server.slots[1]);
}

TEST(ConsoleBan, LocalNetworkClientsAreNeverWritten) {
    // A loopback address stands for the local network. On both protocols the client stays and the
    // ban text is empty; they differ in the message, which protocol 6 omits and protocol 1 still
    // prints.
    const platform::SocketAddress local = testing::v4(127, 0, 0, 1);
    {
        Admin a(6);
        testing::place_client(a.server, 0, local, "lan");
        EXPECT_EQ(a.run("banClient 0"), "");
        EXPECT_TRUE(a.server.slots[0]);
        EXPECT_EQ(a.bans(), "");
    }
    {
        Admin a(1);
        testing::place_client(a.server, 0, local, "lan");
        EXPECT_EQ(a.run("banClient 0"), "lan was banned from coming back\n");
        EXPECT_TRUE(a.server.slots[0]);
        EXPECT_EQ(a.bans(), "");
    }
}

TEST(ConsoleBan, PublicClientsAreWrittenOnceAndKickedOnLaterPatches) {
    // The ban list identifies a client by a signed 32-bit number derived from its address, so a
    // new connection from the same address meets the same entry.
    const std::string guid = i32_to_string(engine::ipv4_guid_number(testing::PUBLIC_CLIENT));
    Admin a(22);
    // The newline in the name must not reach the ban text, where one line is one ban. It is
    // dropped, and the entry reads "cheater".
    testing::place_client(a.server, 0, testing::PUBLIC_CLIENT, "cheat\ner");
    a.run("banClient 0");
    EXPECT_EQ(a.bans(), guid + " cheater\r\n");
    EXPECT_FALSE(a.server.slots[0]);

    // The same address again: no second line, nobody kicked, nothing said.
    testing::place_client(a.server, 1, testing::PUBLIC_CLIENT, "again");
    EXPECT_EQ(a.run("banUser again"), "");
    EXPECT_EQ(a.bans(), guid + " cheater\r\n");
    EXPECT_TRUE(a.server.slots[1]);

    // 1.1 writes and keeps the client.
    Admin old(1);
    testing::place_client(old.server, 4, testing::PUBLIC_CLIENT, "^2Old");
    // The message keeps the colour code of the name, whereas the written line has it removed.
    EXPECT_EQ(old.run("banUser old"), "^2Old was banned from coming back\n");
    EXPECT_EQ(old.bans(), guid + " Old\r\n");
    EXPECT_TRUE(old.server.slots[4]);
    EXPECT_EQ(old.run("banUser"), "Usage: banUser <player name>\n");
    EXPECT_EQ(old.run("banClient"), "Usage: banClient <client number>\n");
}

TEST(ConsoleBan, UnbanCountsTheRemovedLines) {
    Admin a(6);
    ASSERT_TRUE(engine::append_ban(a.server.engine.bans, "123", "Bob"));
    ASSERT_TRUE(engine::append_ban(a.server.engine.bans, "456", "bob"));
    // Names are compared without colour codes or case, so both bob entries go and the count is 2.
    // The message prints the typed name with its code stripped.
    EXPECT_EQ(a.run("unbanUser ^1Bob"), "unbanned 2 user(s) named Bob\n");
    EXPECT_EQ(a.run("unbanUser Bob"), "no banned user has name Bob\n");
    EXPECT_EQ(a.run("unbanUser"), "Usage: unban <client name>\n");

    Admin old(1);
    old.run("unbanUser Bob");
    // On protocol 1 the command prints nothing, not even a message about the empty slot.
    EXPECT_EQ(old.run("tempBanClient 0"), "");
}

TEST(ConsoleTempBan, RecordsTheGuidAndTheSeventeenthReplacesTheOldest) {
    Admin a(6, 1);
    std::vector<std::int32_t> guids;
    for (std::uint8_t i = 1; i <= 17; ++i) {
        const platform::SocketAddress address = testing::v4(203, 0, 113, i);
        testing::place_client(a.server, 0, address, "p");
        // The kick in the previous round left a zombie at this index; it is removed so that each
        // round starts with only the new client.
        a.server.zombies[0].reset();
        // Each ban gets a later time than the one before, which makes the first round's entry the
        // oldest and so the one to be replaced.
        a.server.server_time = 1000 * i;
        const std::int32_t guid = engine::ipv4_guid_number(address);
        guids.push_back(guid);
        // Forty characters reach just past the longest guid: 21 for the kick line with its
        // newline, 8 for "p (guid ", and 11 for a signed 32-bit number such as -2147483648.
        EXPECT_EQ(a.run("tempBanClient 0").substr(0, 40),
                  fmt::format("0:p EXE_PLAYERKICKED\np (guid {}) was kicked for cheating\n", guid).substr(0, 40));
        EXPECT_FALSE(a.server.slots[0]);
    }
    auto held = [&](std::int32_t guid) {
        return std::any_of(a.server.engine.kick_bans.begin(), a.server.engine.kick_bans.end(),
                           [&](const engine::KickBan& b) { return b.number == guid; });
    };
    // After 17 bans the list holds 16 of these guids: the first is gone and rounds 2 to 17 are all
    // present.
    EXPECT_FALSE(held(guids[0]));
    for (std::size_t i = 1; i < guids.size(); ++i) EXPECT_TRUE(held(guids[i])) << i;
    EXPECT_EQ(a.run("tempBanUser"), "Usage: tempBanUser <player name>\n");
    EXPECT_EQ(a.run("tempBanClient"), "Usage: tempBanClient <client number>\n");
}

// A temporary ban lasts its seconds of game time: under timescale 0.5 each
// 50 ms frame moves the game clock 25 ms, so 300 s of ban take 600 s of
// server time, and neither the offset nor the server time holds it longer.
TEST(ConsoleTempBan, LastsItsSecondsOfGameTimeUnderATimescale) {
    Admin a(6);
    (void)a.level();
    // The ban length is set in the level's store and the timescale in the server's own, so the
    // level has to exist by now.
    engine::set_cvar(*level_cvars_cod1(a.server), "sv_kickBanTime", "300");
    engine::set_cvar(a.server.cvars, "timescale", "0.5");
    a.server.server_time = 500'000;
    // A non-zero offset makes server time differ from game time from the start, so a ban measured
    // on the wrong clock would end at the wrong moment.
    a.server.time_base = 200'000;
    testing::place_client(a.server, 0, testing::PUBLIC_CLIENT, "p");
    a.run("tempBanClient 0");
    auto challenge_reply = [&]() {
        // Earlier replies are dropped first, so element 0 is the answer to this request.
        a.server.outgoing.clear();
        cod1_hook_connectionless(a.server, testing::oob_datagram("getchallenge"), testing::PUBLIC_CLIENT, a.now);
        return testing::reply_texts(a.server).at(0);
    };
    auto run_frames = [&](int frames) {
        // The hook's result is added to the clock just as a frame would do, 25 ms at timescale
        // 0.5. The calls also move server time by the full 50 ms, as the check below shows.
        for (int i = 0; i < frames; ++i) a.server.server_time += cod1_hook_frame_msec(a.server);
    };
    const std::int32_t server_time_at_kick = server_time_cod1(a.server);
    // 299000 / 25 is 11960 frames: game time moves 299 s, one short of the ban, and server time
    // 11960 * 50 ms = 598 s. The client is still refused although far more than 300 s of server
    // time have gone by.
    run_frames(299'000 / 25);
    EXPECT_EQ(game_time_cod1(a.server), 500'000 + 299'000);
    EXPECT_EQ(server_time_cod1(a.server) - server_time_at_kick, 2 * 299'000);
    EXPECT_EQ(challenge_reply(), "error\n\x15You are temporarily banned from this server");
    // 80 more frames bring game time to 301 s after the kick, past the 300 s limit, so the
    // challenge is answered again.
    run_frames(2'000 / 25);
    EXPECT_TRUE(challenge_reply().starts_with("challengeResponse ")) << challenge_reply();
}

TEST(ConsoleStatus, HeaderRowsAndAnEmptyLine) {
    const std::string header =
        "map: mp_test\nnum score ping name            lastmsg address               qport rate\n"
        "--- ----- ---- --------------- ------- --------------------- ----- -----\n";
    Admin a;
    EXPECT_EQ(a.run("status"), header + "\n");

    a.server.info.dedicated = 1;
    ClientSlotCod1& loading = testing::place_client(a.server, 0, testing::v4(127, 0, 0, 1, 28961), "load", CS_CONNECTED, 7);
    // The lastmsg column is the time since the last packet, so this gives 250. The client is only
    // connected, hence CNCT in place of a ping.
    loading.last_packet_instant = a.now - std::chrono::milliseconds(250);
    ClientSlotCod1& bot = testing::place_client(a.server, 3, testing::PUBLIC_CLIENT, "bot", CS_ACTIVE, 0);
    engine::ClientConn& bot_conn = a.server.engine.clients[3];
    bot.pseudo_port = 4;
    bot_conn.ping = 0;
    // The rate of 500 is below what the table shows: the row prints 1000.
    bot_conn.userinfo = "\\name\\bot\\rate\\500";
    bot.last_packet_instant = a.now;
    // The slot record is copied to the zombies before the slot is reset, because place_client
    // returns a reference into that slot.
    a.server.zombies[5].emplace(testing::place_client(a.server, 5, testing::PUBLIC_CLIENT, "gone"));
    a.server.slots[5].reset();
    a.server.engine.clients[5].state = engine::ConnState::Dropped;
    // A last packet one second in the future must print as 0 and not as a negative number.
    a.server.zombies[5]->last_packet_instant = a.now + std::chrono::seconds(1);
    EXPECT_EQ(a.run("status"), header +
                                   "  0     0 CNCT load                250 127.0.0.1:28961           7 99999\n"
                                   "  3     0    0 bot                   0 00000000.000000000000:4    0  1000\n"
                                   "  5     0 ZMBI                       0 203.0.113.7:28960      1000  5000\n"
                                   "\n");
    // With dedicated at 1 the loopback client's row showed 99999. At 2 its own rate counts, and
    // 100000 is cut to 90000.
    a.server.info.dedicated = 2;
    a.server.engine.clients[0].userinfo = "\\rate\\100000";
    EXPECT_NE(a.run("status").find("127.0.0.1:28961           7 90000\n"), std::string::npos);
}

TEST(ConsoleStatus, RowColumns) {
    // Oversized values in one row: a ping of 123456 is capped at 9999, while the long name is
    // printed whole, pushes the later columns right and runs straight into the seven-digit
    // lastmsg. Nothing is cut to keep the table aligned.
    StatusRowCod1 row{12, -5, StatusRowCod1::Column::Ping, 123456, "a name longer than sixteen", 1234567,
                      "1.2.3.4:5", 65535, 25000};
    EXPECT_EQ(format_status_row_cod1(row), " 12    -5 9999 a name longer than sixteen1234567 1.2.3.4:5             65535 25000\n");
}

TEST(ConsoleInfo, ListingsPadKeysAndMarkAMissingValue) {
    struct Case {
        std::string_view info, listing;
    };
    // Keys are padded to 20 columns, so the 20-letter key touches its value. A key at the very end
    // with no separator after it is marked as missing its value, but "\a\" has the separator and
    // so an empty value. The leading backslash is optional, and a pair with an empty key prints
    // nothing.
    const Case cases[] = {
        {"", ""},
        {"\\a\\1\\bb\\2", "a                   1\nbb                  2\n"},
        {"a\\1\\last", "a                   1\nlast                MISSING VALUE\n"},
        {"\\abcdefghijklmnopqrst\\v", "abcdefghijklmnopqrstv\n"},
        {"\\a\\1\\\\x", "a                   1\n"},
        {"\\a\\", "a                   \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        EXPECT_EQ(info_string_listing(c.info), c.listing);
    }
    Admin a;
    a.server.configstrings.table.resize(2);
    // Configstring 0 feeds serverinfo and 1 feeds systeminfo, so the table needs at least two
    // entries before either command runs. An empty string prints the heading alone.
    a.server.configstrings.table[0] = "\\sv_hostname\\brov";
    a.server.configstrings.table[1] = "";
    EXPECT_EQ(a.run("serverinfo"), "Server info settings:\nsv_hostname         brov\n");
    EXPECT_EQ(a.run("systeminfo"), "System info settings:\n");
    testing::place_client(a.server, 1, testing::PUBLIC_CLIENT, "who");
    EXPECT_EQ(a.run("dumpuser who"), "userinfo\n--------\nname                who\n");
    EXPECT_EQ(a.run("dumpuser"), "Usage: info <userid>\n");
}

TEST(ConsoleSay, ReachesClientsHoldingAGamestateAndPrintsNothing) {
    Admin a;
    testing::place_client(a.server, 0, testing::PUBLIC_CLIENT, "in", CS_ACTIVE);
    testing::place_client(a.server, 1, testing::PUBLIC_CLIENT, "loading", CS_CONNECTED);
    brov::testing::LogCapture log("console_say.log");
    EXPECT_EQ(a.run("say hello"), "");
    // The literal is split after \x15 because a hex escape takes every hex digit that follows;
    // joined, the c of "console" would become part of the character code.
    const std::vector<std::string> said = {"h \"\x15" "console: hello\""};
    EXPECT_EQ(testing::queued_commands(a.server.table.slots[0]), said);
    // The connected client has no gamestate yet, so the chat line is not queued for it.
    EXPECT_TRUE(testing::queued_commands(a.server.table.slots[1]).empty());
    EXPECT_NE(log.text().find("say: console: hello"), std::string::npos);
}

TEST(ConsoleMasters, HeartbeatAndGameCompleteStatus) {
    Admin a(1);
    EXPECT_EQ(a.run("heartbeat"), "");
    // The command moves the due time far below zero, so it is already past at any ordinary server
    // time.
    EXPECT_EQ(a.server.engine.masters.next_heartbeat_time, -9999999);

    // A fixed answer replaces the name lookup, so the test needs no network and the single report
    // has a destination.
    a.server.engine.resolver = [](std::string_view) { return std::optional(testing::v4(198, 51, 100, 1, 20510)); };
    a.server.outgoing.clear();
    a.run("gamecompletestatus abc");
    ASSERT_EQ(a.server.outgoing.size(), 1u);
    const std::string report = testing::oob_text(a.server.outgoing[0].bytes);
    EXPECT_TRUE(report.starts_with("gameCompleteStatus\n")) << report;
    EXPECT_NE(report.find("\\challenge\\abc"), std::string::npos) << report;

    // On 1.1 a challenge that does not fit any more sends nothing.
    const std::string challenge = "abcdefghijklmnopqrstuvwxyz";
    for (std::size_t n = 800; n < 1024; ++n) {
        set_serverinfo_cvar(a.server, "sv_hostname", std::string(n, 'h'));
        const net::InfoString info = build_serverinfo_cod1(a.server);
        // Adding the key costs 11 characters for "\challenge\" plus the challenge itself, here 26.
        // The loop lengthens the hostname until the total reaches 1024, that is, until the server
        // info alone is at least 987 long.
        if (net::info_text_length(info) + challenge.size() + 11 >= 1024) break;
    }
    // Makes sure the long hostname really is in the info string. Without it the loop could end
    // with a short info string, and the silence below would prove nothing.
    ASSERT_NE(net::format_info_string(build_serverinfo_cod1(a.server)).find("hhhh"), std::string::npos);
    a.server.outgoing.clear();
    a.run("gamecompletestatus " + challenge);
    EXPECT_TRUE(a.server.outgoing.empty());
}

TEST(ConsoleCvars, PendingGametypeLatchesAndClears) {
    Admin a;
    a.level();
    // The running level has dm. A different value is kept in settings.gametype for the next start,
    // and the level's own cvar stays dm throughout.
    engine::set_cvar(*level_cvars_cod1(a.server), "g_gametype", "dm");
    EXPECT_EQ(a.run("set g_gametype tdm"), "g_gametype will be changed upon restarting.\n");
    EXPECT_EQ(a.server.settings.gametype, "tdm");
    EXPECT_EQ(a.run("set g_gametype tdm"), "");
    // Returning to the running value cancels the pending change, so there is nothing to announce.
    EXPECT_EQ(a.run("set g_gametype dm"), "");
    EXPECT_EQ(a.server.settings.gametype, "dm");
    EXPECT_EQ(engine::cvar_string_or(*level_cvars_cod1(a.server), "g_gametype", ""), "dm");
}

TEST(ConsoleCvars, ProtectionRules) {
    Admin a;
    a.level();
    CvarStore& cvars = *level_cvars_cod1(a.server);
    auto make = [&](std::string_view name, std::uint32_t flags) {
        engine::set_cvar(cvars, name, "old");
        // The flags go on after the cvar exists. They overwrite whatever set_cvar gave it, so each
        // case tests only the flags named.
        cvar_find_mut(cvars, name)->flags = flags;
    };
    make("latched", engine::CVAR_LATCH);
    // Read only wins over latched when both flags are set; otherwise the new value would be stored
    // for the restart.
    make("fixed", engine::CVAR_ROM | engine::CVAR_LATCH);
    make("init", engine::CVAR_INIT);
    make("cheat", engine::CVAR_CHEAT);
    EXPECT_EQ(a.run("set latched new"), "latched will be changed upon restarting.\n");
    // Repeating the value that is already latched is silent, just as with the gametype.
    EXPECT_EQ(a.run("set latched new"), "");
    EXPECT_EQ(cvar_find(cvars, "latched")->value, "old");
    EXPECT_EQ(cvar_find(cvars, "latched")->latched, std::optional<std::string>("new"));
    EXPECT_EQ(a.run("latched"), "\"latched\" is:\"old^7\" default:\"old^7\"\nlatched: \"new\"\n");
    // Setting a latched cvar to its current value drops the waiting one, so a restart would change
    // nothing.
    EXPECT_EQ(a.run("set latched old"), "");
    EXPECT_FALSE(cvar_find(cvars, "latched")->latched);
    EXPECT_EQ(a.run("set FIXED new"), "FIXED is read only.\n");
    EXPECT_EQ(a.run("set init new"), "init is write protected.\n");
    EXPECT_EQ(a.run("set cheat new"), "cheat is cheat protected.\n");
    a.server.info.cheats = 1;
    EXPECT_EQ(a.run("set cheat new"), "");
    EXPECT_EQ(cvar_find(cvars, "cheat")->value, "new");

    EXPECT_EQ(a.run("seta fresh 1"), "");
    ASSERT_TRUE(cvar_find(cvars, "fresh"));
    EXPECT_NE(cvar_find(cvars, "fresh")->flags & engine::CVAR_ARCHIVE, 0u);
    // Naming a cvar as the command sets it, but from the first word only: "two three" stores
    // "two", whereas set joins all its words.
    EXPECT_EQ(a.run("fresh two three"), "");
    EXPECT_EQ(cvar_find(cvars, "fresh")->value, "two");
    EXPECT_EQ(a.run("set"), "usage: set <variable> <value>\n");
    EXPECT_EQ(a.run("seta x"), "usage: seta <variable> <value>\n");
}

TEST(ConsoleCvars, CheatsFollowDevmapAndMap) {
    for (const bool devmap : {true, false}) {
        SCOPED_TRACE(devmap);
        MountedServer m;
        m.run(devmap ? "devmap mp_x" : "map mp_x");
        // The level is installed after the command, because the recorder only notes the change.
        // The cheat state set by map or devmap must therefore live outside the level and still
        // apply here.
        testing::install_level(m.server(), 1);
        m.server().no_level = false;
        CvarStore& cvars = *level_cvars_cod1(m.server());
        engine::set_cvar(cvars, "r_cheat", "0");
        cvar_find_mut(cvars, "r_cheat")->flags = engine::CVAR_CHEAT;
        m.run("set r_cheat 1");
        EXPECT_EQ(cvar_find(cvars, "r_cheat")->value, devmap ? "1" : "0");
    }
}

TEST(ConsoleCvars, ScriptTogglesAndListings) {
    Admin a;
    a.level();
    // One toggle writes both the scr_ and the ui_ cvar. The value is stored as typed: "abc" is
    // accepted although the usage text asks for an integer.
    EXPECT_EQ(a.run("setkillcam abc"), "");
    EXPECT_EQ(engine::cvar_string_or(*level_cvars_cod1(a.server), "scr_killcam", ""), "abc");
    EXPECT_EQ(engine::cvar_string_or(*level_cvars_cod1(a.server), "ui_killcam", ""), "abc");
    EXPECT_EQ(a.run("SetDrawFriend"), "Usage: SetDrawFriend <integer>\n");
    // The index count is the size of the whole store, so a filter shortens the listing but not
    // this number.
    const auto indexes = [](const CvarStore& store) { return fmt::format("{} cvar indexes\n", store.size()); };
    EXPECT_EQ(a.run("cvarlist scr_kill*"), engine::list_cvars(*level_cvars_cod1(a.server), "scr_kill*") +
                                                indexes(*level_cvars_cod1(a.server)));

    Admin none;
    // Shows which store is listed: the level's when one is running, otherwise the cvars saved from
    // the last level, and the seeded stock set when nothing was saved.
    const CvarStore stock = engine::seed_retail_cvars_cod1(1);
    EXPECT_EQ(none.run("cvarlist"), engine::list_cvars(stock) + indexes(stock));
    none.server.console.saved_cvars.emplace();
    engine::set_cvar(*none.server.console.saved_cvars, "saved", "1");
    EXPECT_EQ(none.run("cvarlist"), engine::list_cvars(*none.server.console.saved_cvars) +
                                        indexes(*none.server.console.saved_cvars));
}

TEST(ConsoleCvars, CvarlistEndsWithTheTotalsAndTheIndexCount) {
    Admin none;
    none.server.console.saved_cvars.emplace();
    CvarStore& saved = *none.server.console.saved_cvars;
    engine::set_cvar(saved, "alpha", "1");
    engine::set_cvar(saved, "beta", "2");
    engine::set_cvar(saved, "gamma", "3");
    const std::string all = none.run("cvarlist");
    EXPECT_TRUE(all.ends_with("\n3 total cvars\n3 cvar indexes\n")) << all;
    EXPECT_NE(all.find(" alpha \"1\"\n"), std::string::npos);
    const std::string some = none.run("cvarlist b*");
    EXPECT_EQ(some.find(" alpha "), std::string::npos);
    EXPECT_NE(some.find(" beta \"2\"\n"), std::string::npos);
    EXPECT_TRUE(some.ends_with("\n3 total cvars\n3 cvar indexes\n")) << some;
    EXPECT_EQ(render_cvarlist_cod1(none.server, ""), all);
}

// A bot side that records what it is asked and lists the record's slots.
class RecordingBots final : public BotsCod1 {
public:
    std::vector<std::pair<std::uint8_t, std::optional<std::uint8_t>>> added;
    std::size_t capacity = 64;
    std::map<std::size_t, std::uint8_t> presets;
    std::map<std::size_t, std::uint8_t> teams;

    Result<std::size_t> add_bot(ServerStateCod1&, std::uint8_t team, const bots::BotSettings&,
                                std::optional<std::uint8_t> skill) override {
        // Fails once the capacity is used up, so a test can make a request for many bots stop
        // halfway. A success only records the request and places no client, which leaves the
        // number of free slots unchanged.
        if (added.size() >= capacity) return make_error("no free slot for a bot");
        added.emplace_back(team, skill);
        return added.size();
    }
    std::vector<bots::BotRow> list_bots(ServerStateCod1& server) override {
        std::vector<bots::BotRow> rows;
        for (std::size_t index = 0; index < server.slots.size(); ++index) {
            // Humans are listed as well, marked through the bot flag, so callers have to filter. A
            // slot without an entry in teams keeps the row's default team.
            if (!server.slots[index]) continue;
            bots::BotRow row;
            row.slot = index;
            row.score = client_score_cod1(server, index);
            row.bot = server.engine.clients[index].bot;
            row.pinned = server.bots.manager.pinned.contains(index);
            if (auto t = teams.find(index); t != teams.end()) row.team = t->second;
            rows.push_back(row);
        }
        return rows;
    }
    bool skill_matches(ServerStateCod1&, std::size_t slot, std::uint8_t level) override {
        auto found = presets.find(slot);
        return found != presets.end() && found->second == level;
    }
};

struct BotAdmin : Admin {
    // Not owned: the server's bots.console holds the object, so this pointer is valid only as long
    // as that is not replaced.
    RecordingBots* bots = nullptr;
    testing::RecordingSlotGame* game = nullptr;
    BotAdmin() {
        auto side = std::make_unique<RecordingBots>();
        // The pointer is taken before the move, after which the unique_ptr is empty.
        bots = side.get();
        server.bots.console = std::move(side);
        game = &testing::install_recording_game(server);
        level();
    }
    void bot(std::size_t slot, std::string name, std::int32_t score) {
        ClientSlotCod1& record = testing::place_client(server, slot, testing::PUBLIC_CLIENT, name);
        engine::ClientConn& record_conn = server.engine.clients[slot];
        record_conn.bot = true;
        record.pseudo_port = static_cast<std::uint16_t>(slot + 1);
        // The name is moved only here, after place_client has read it; the other order would pass
        // on a moved-from string.
        server.bots.manager.records[slot].name = std::move(name);
        // Scores are indexed by slot, so the list grows to slot + 1 entries before the write, and
        // gaps stay empty.
        if (game->scores.size() <= slot) game->scores.resize(slot + 1);
        game->scores[slot] = std::to_string(score);
    }
};

TEST(ConsoleBots, AddBotWords) {
    BotAdmin a;
    EXPECT_EQ(a.run("addbot"), "adding 1 bot(s)\n");
    EXPECT_EQ(a.server.bots.manager.manual_count, 1u);
    // Without a team the bots are only queued, and the recorder's list further down holds nothing
    // from these commands. A given skill is queued once per bot, so two bots make {1, 1}.
    EXPECT_TRUE(a.server.bots.manager.pending_additions);
    EXPECT_EQ(a.run("addbot auto 2 skill 1"), "adding 2 bot(s)\n");
    EXPECT_EQ(a.server.bots.manager.pending_skills, (std::deque<std::uint8_t>{1, 1}));
    EXPECT_EQ(a.run("addbot axis 3 skill 7"), "added 3 bot(s) to axis\n");
    using Added = std::vector<std::pair<std::uint8_t, std::optional<std::uint8_t>>>;
    // A named team adds at once. Team 1 is axis here, and the skill of 7 was lowered to 3, the top
    // of the range in the usage text.
    EXPECT_EQ(a.bots->added, (Added{{1, 3}, {1, 3}, {1, 3}}));
    // Each has a missing or malformed number. A skill of -1 or 256 is refused outright, unlike 7,
    // which is brought into range.
    for (std::string_view bad : {"addbot skill", "addbot 3x", "addbot +", "addbot skill -1", "addbot skill 256"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(a.run(bad), "usage: addbot [allies|axis|auto] [count] [skill 0-3]\n");
    }
    EXPECT_EQ(a.run("addbot 0"), "addbot: no free public slot\n");
    // Three bots are already recorded, so only one more succeeds. The reply gives the number
    // really added, not the ten asked for.
    a.bots->capacity = 4;
    EXPECT_EQ(a.run("addbot allies 10"), "added 1 bot(s) to allies\n");

    Admin idle;
    EXPECT_EQ(idle.run("addbot"), "addbot: no level is running\n");
}

TEST(ConsoleBots, PrivateSlotsAreNotOffered) {
    BotAdmin a;
    engine::set_cvar(*level_cvars_cod1(a.server), "sv_privateClients", "2");
    // Slots 0 and 1 are reserved as private and stay empty while 2 to 7 are filled. Free slots
    // therefore exist, but none that may be given to a bot.
    for (std::size_t i = 2; i < 8; ++i) testing::place_client(a.server, i);
    EXPECT_EQ(count_free_public_slots_cod1(a.server), 0u);
    EXPECT_EQ(a.run("addbot 5"), "addbot: no free public slot\n");
    a.server.slots[4].reset();
    EXPECT_EQ(count_free_public_slots_cod1(a.server), 1u);
}

TEST(ConsoleBots, RemoveBotOrderNamesAndCounts) {
    {
        BotAdmin a;
        a.bot(1, "Low", 0);
        a.bot(4, "AlsoLow", 0);
        a.bot(6, "High", 9);
        a.server.bots.manager.manual_count = 3;
        // With no argument the lowest score goes first. Low and AlsoLow tie at 0, and the higher
        // slot is taken, so slot 4 leaves. The manual count drops with each removal, from 3 to 2.
        EXPECT_EQ(a.run("removebot"), "4:AlsoLow EXE_PLAYERKICKED\nremoved AlsoLow\n");
        EXPECT_EQ(a.server.bots.manager.manual_count, 2u);
        // A count above the number of bots removes those that are left, lowest score first, and
        // brings the manual count from 2 to 0.
        EXPECT_EQ(a.run("removebot 99"), "1:Low EXE_PLAYERKICKED\n6:High EXE_PLAYERKICKED\nremoved Low\nremoved High\n");
        EXPECT_EQ(a.server.bots.manager.manual_count, 0u);
    }
    {
        BotAdmin a;
        a.bot(2, "[BOT] Smith", 0);
        a.bot(3, "Smith", 5);
        a.server.bots.manager.pinned = {2, 3};
        // The "[BOT] " prefix, colour codes, case and outer spaces do not count when names are
        // compared, so both bots match Smith. One command removes one bot and also unpins its
        // slot.
        EXPECT_EQ(a.run("removebot  Smith "), "2:[BOT] Smith EXE_PLAYERKICKED\nremoved [BOT] Smith\n");
        EXPECT_EQ(a.server.bots.manager.pinned, (std::set<std::uint64_t>{3}));
        EXPECT_EQ(a.run("removebot ^1smith"), "3:Smith EXE_PLAYERKICKED\nremoved Smith\n");
        EXPECT_EQ(a.run("removebot Jones"), "removebot: no bot named Jones\n");
        engine::set_cvar(*level_cvars_cod1(a.server), "br_bot_minplayers", "4");
        // No bots are left by now, so only the hint is printed: with a minimum of 4 players set,
        // removed bots would be replaced.
        EXPECT_EQ(a.run("removebot all"), "br_bot_minplayers 4 tops the bots back up; set it to 0 to keep them out\n");
    }
}

TEST(ConsoleBots, ListBotsRowsAndSummary) {
    BotAdmin a;
    // The human adds to the summary's player count but gets no row, even with a team set.
    testing::place_client(a.server, 0, testing::PUBLIC_CLIENT, "human");
    a.bots->teams[0] = bots::BOT_TEAM_AXIS;
    const std::string summary =
        "1 human player(s); manual 0, br_bot_minplayers 0, br_bot_autobalance 1, br_bot_shoot 1, br_bot_skill 1, "
        "br_bot_retreat 1\n";
    EXPECT_EQ(a.run("listbots"), "num team    score pinned skill name\n0 bot(s), " + summary);
    a.bot(3, "Smith", 7);
    a.bot(5, "Off", -2);
    a.bots->teams[3] = bots::BOT_TEAM_ALLIES;
    a.bots->presets[3] = 2;
    a.server.bots.manager.pinned = {3};
    EXPECT_EQ(a.run("listbots"), "num team    score pinned skill name\n"
                                 "  3 allies      7 yes    2     Smith\n"
                                 "  5 -          -2 no     -     Off\n"
                                 "2 bot(s), " + summary);
    EXPECT_EQ(bot_skill_index(a.server, 5), std::nullopt);
    EXPECT_EQ(bot_skill_index(a.server, 0), std::nullopt);
}

TEST(ConsoleReports, StringBuckets) {
    // With no strings, subtrees 0 to 15 hold one free block each: 1 + 2 + 4 + ... + 32768 = 65535.
    // That is one bucket short of 65536, so subtree 16 has none.
    const std::string empty = format_string_usage_report({});
    for (int i = 0; i <= 15; ++i) {
        EXPECT_NE(empty.find(fmt::format("{} subtree has 1 * {} = {} free buckets\n", i, 1 << i, 1 << i)),
                  std::string::npos) << i;
    }
    EXPECT_NE(empty.find("16 subtree has 0 * 65536 = 0 free buckets\n"), std::string::npos);
    EXPECT_NE(empty.find("total memory alloc buckets: 0 (0 instances)\ntotal memory free buckets: 65535\n"),
              std::string::npos);
    struct Case {
        std::size_t length, buckets;
    };
    // Longer strings take more buckets: length 3 needs 1, lengths 8 and 11 need 2, and 27 needs 4.
    // An empty string still occupies one.
    for (const Case c : {Case{3, 1}, Case{8, 2}, Case{27, 4}, Case{0, 1}, Case{11, 2}}) {
        SCOPED_TRACE(c.length);
        EXPECT_NE(format_string_usage_report({c.length})
                      .find(fmt::format("total memory alloc buckets: {} (1 instances)\n", c.buckets)),
                  std::string::npos);
    }
}

TEST(ConsoleReports, ScriptUsageGroupsStacks) {
    const std::string stars = "********************************\n";
    const UsageFrame inner{"maps/mp/gametypes/dm", 2, 3, 1, 77};
    const UsageFrame outer{"maps/mp/gametypes/dm", 9, 0, 1, 80};
    // Rows with the same stack are merged: the first and third give count 2 and 1.5 + 2.0 = 3.5,
    // printed as 3 because the fraction is cut. The second has only the outer frame and stays a
    // group of its own. An object type with a count of 0 gets no line.
    std::vector<UsageRow> rows = {{{inner, outer}, 1.5, 1.0}, {{outer}, 4.0, 0.0}, {{inner, outer}, 2.0, 0.0}};
    const std::vector<EntityTypeUsage> types = {{"entity", 3, 6.0}, {"hudelem", 0, 0.0}};
    EXPECT_EQ(format_script_usage_report(rows, types, nullptr),
              stars + "count: 2, var usage: 3, endon usage: 1\n@ 77\ncalled from:\n@ 80\n"
                      "count: 1, var usage: 4, endon usage: 0\n@ 80\n" +
                  stars + "ent type 'entity'... count: 3, var usage: 6\n" + stars);
    const ScriptSourceReader reader = [](std::string_view) { return std::optional<std::string>("one\n\ttwo\n"); };
    EXPECT_EQ(format_script_usage_report({{{inner}, 1.0, 0.0}, {{outer}, 1.0, 0.0}}, {}, &reader),
              stars + "count: 1, var usage: 1, endon usage: 0\n(file 'maps\\mp\\gametypes\\dm.gsc', line 2)\n two\n   *\n"
                      "count: 1, var usage: 1, endon usage: 0\n(file 'maps\\mp\\gametypes\\dm.gsc', line 9)\n" +
                  stars + stars);
    Admin a;
    // Without a level both reports print nothing at all, not even the separator lines.
    EXPECT_EQ(a.run("scriptusage"), "");
    EXPECT_EQ(a.run("stringusage"), "");
}

TEST(ConsoleReports, ScriptUsageCountsEntitiesAndHudElements) {
    const std::string stars = "********************************\n";
    Admin a;
    game::level::LevelState& state = a.level();
    LevelCod1& level = *a.server.level;
    gsc::vm::NotifyQueue notifies;
    gsc::vm::CallQueue calls;
    // The context works on the level's own atoms and heap, so whatever is spawned through it is
    // seen by the usage count.
    gsc::vm::ScriptCtx ctx(level.vm.atoms(), level.vm.heap(), notifies, calls, level.vm.level(), level.vm.game());
    game::entity::EntityTable& table = state.table();

    // A level with no objects prints neither row.
    EXPECT_EQ(a.run("scriptusage"), stars + stars + stars);
    // The rows exist even when nothing is alive; leaving out those with a count of 0 is the
    // formatter's work.
    const std::vector<EntityTypeUsage> none = object_usage_rows_cod1(a.server);
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(none[0].name, "entity");
    EXPECT_EQ(none[0].count, 0u);
    EXPECT_EQ(none[1].name, "hudelem");
    EXPECT_EQ(none[1].count, 0u);

    (void)*table.spawn_entity(ctx);
    (void)*table.spawn_entity(ctx);
    const std::vector<EntityTypeUsage> two = object_usage_rows_cod1(a.server);
    EXPECT_EQ(two[0].count, 2u);
    EXPECT_GT(two[0].var_usage, 0.0);
    EXPECT_EQ(two[1].count, 0u);
    const std::string with_entities = a.run("scriptusage");
    EXPECT_NE(with_entities.find(fmt::format("ent type 'entity'... count: 2, var usage: {}\n",
                                             static_cast<std::int32_t>(two[0].var_usage))),
              std::string::npos)
        << with_entities;
    EXPECT_EQ(with_entities.find("hudelem"), std::string::npos);

    const game::entity::NewHudElemRules rules{state.field_lookups().hud, state.rules().hud_fontscale_default};
    ASSERT_TRUE(game::entity::alloc_hud_elem(table.hud_slab(), level.vm.heap(), state.field_maps(), rules));
    const std::vector<EntityTypeUsage> mixed = object_usage_rows_cod1(a.server);
    EXPECT_EQ(mixed[0].count, 2u);
    EXPECT_EQ(mixed[1].count, 1u);
    const std::string both = a.run("scriptusage");
    const std::size_t entity_row = both.find("ent type 'entity'... count: 2, ");
    const std::size_t hud_row = both.find(fmt::format("ent type 'hudelem'... count: 1, var usage: {}\n",
                                                      static_cast<std::int32_t>(mixed[1].var_usage)));
    ASSERT_NE(entity_row, std::string::npos) << both;
    ASSERT_NE(hud_row, std::string::npos) << both;
    // The order of the rows is fixed, entities before hud elements.
    EXPECT_LT(entity_row, hud_row);
    EXPECT_TRUE(both.ends_with("\n" + stars)) << both;

    // A script value held in an entity's own struct adds to its usage.
    std::vector<game::entity::EntityHandle> live;
    table.collect_live_entity_handles(game::entity::Slab::Entities, live);
    ASSERT_FALSE(live.empty());
    const gsc::StructId own = table.get(live[0].number, live[0].generation)->script_struct;
    // Nothing is spawned here, so the count of entities stays the same and only the new field on
    // the struct can raise the usage.
    level.vm.heap().struct_set(own, level.vm.atoms().intern_exact("extra"), gsc::Value::integer(5));
    EXPECT_GT(object_usage_rows_cod1(a.server)[0].var_usage, mixed[0].var_usage);

    Admin idle;
    EXPECT_TRUE(object_usage_rows_cod1(idle.server).empty());
}

TEST(ConsoleSupport, PrintWithoutACaptureOnlyLogs) {
    Admin a;
    // With no capture open, printing must still reach the log and must not open a capture on its
    // own.
    a.server.console.capture.reset();
    brov::testing::LogCapture log("console_print_only.log");
    console_print_cod1(a.server, "just logged\n");
    EXPECT_FALSE(a.server.console.capture);
    EXPECT_NE(log.text().find("just logged"), std::string::npos);

    a.server.engine.challenges.entries[3].challenge = 5;
    clear_challenges_cod1(a.server);
    EXPECT_EQ(a.server.engine.challenges.entries[3].challenge, 0);
    // Clearing resets the entries in place, so the table keeps its full size and indexes into it
    // stay valid.
    EXPECT_EQ(a.server.engine.challenges.entries.size(), engine::CHALLENGE_ENTRIES);
}

TEST(ConsoleSupport, MixedCaseMapNamesAreFound) {
    MountedServer m;
    // The pak holds mp_x in lower case. The file is found regardless of case, and the name is
    // passed on as typed.
    m.run("map MP_X");
    EXPECT_EQ(m.r.side->calls, (Calls{"change MP_X"}));
}

}  // namespace
}  // namespace brov::hosts::cod1
