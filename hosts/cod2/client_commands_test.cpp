/*
 * Drives cod2_client_command on a fresh host whose slot 0 holds an active client, with a recording
 * game in place of real rules. Texts mostly go in through the fixture's helper, which numbers them
 * in order; the tests then read the recorder's calls, the slot's state, the client's ring of
 * server commands and the captured log. Game commands share one flood window, so a test that needs
 * several of them to get through moves the server time on between them, switches protection off or
 * leaves the active state.
 */
#include "hosts/cod2/client_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cvars.h"
#include "fs/pak_checksum.h"
#include "hosts/cod2/host_testing.h"
#include "testing/log_capture.h"
#include "testing/test_output.h"

namespace brov::hosts::cod2 {
namespace {

using brov::testing::count_of;
using brov::testing::LogCapture;
using engine::ConnState;
using testing::install_recorder;
using testing::new_server;
using testing::place_client;
using testing::RecordingRules;
using testing::ring_of;

class Cod2ClientCommands : public ::testing::Test {
  protected:
    Cod2Host host{new_server()};
    // Declared after the host because its initializer uses it.
    RecordingRules& game = install_recorder(host);

    void SetUp() override {
        place_client(host, 0, ConnState::Active);
        // The client's next command is therefore number 5.
        host.slots[0].last_client_command = 4;
    }
    // Runs `text` as the client's next command.
    bool run(std::string_view text) {
        // Taking the number from the slot each time means no gap can arise, even after an ignored
        // command.
        return cod2_client_command(host, 0, host.slots[0].last_client_command + 1, text);
    }
};

TEST_F(Cod2ClientCommands, SequencesRunOnceAndAGapDrops) {
    host.server_time = 10000;
    EXPECT_TRUE(cod2_client_command(host, 0, 5, "kill"));
    EXPECT_EQ(host.slots[0].last_client_command, 5);
    EXPECT_EQ(host.table.slots[0].chan.last_client_command, "kill");
    // The same number again answers true but isn't run twice: the recorder holds a single "kill
    // 0".
    EXPECT_TRUE(cod2_client_command(host, 0, 5, "kill"));
    EXPECT_EQ(game.calls, std::vector<std::string>{"kill 0"});
    LogCapture log("cod2_lost.log");
    // Number 6 was never sent, so 7 is a gap.
    EXPECT_FALSE(cod2_client_command(host, 0, 7, "kill"));
    EXPECT_EQ(count_of(log.text(), "cod2: client 0 dropped: EXE_LOSTRELIABLECOMMANDS"), 1u);
    EXPECT_EQ(host.engine.clients[0].state, ConnState::Dropped);
    // A free slot answers false.
    EXPECT_FALSE(cod2_client_command(host, 6, 1, "kill"));
}

TEST_F(Cod2ClientCommands, FloodProtectionLetsOneCommandThroughPer800Ms) {
    LogCapture log("cod2_flood.log", "debug");
    // Both later passes fall exactly on the end of a window, 101700 and 102500; they run because
    // only a flood time strictly later than the server time blocks.
    for (std::int32_t at : {0, 500, 900, 1700, 2500}) {
        host.server_time = 100000 + at;
        // A flooded command still answers true: it is ignored, but the caller may go on reading.
        EXPECT_TRUE(run("say hi"));
    }
    // 0 runs; 500 and 900 are flooded; 1700 is exactly 800 after 900; 2500 again.
    EXPECT_EQ(game.calls, (std::vector<std::string>{"say 0 all hi", "say 0 all hi", "say 0 all hi"}));
    EXPECT_EQ(count_of(log.text(), "cod2: client 0: text ignored: say hi"), 2u) << log.text();
}

TEST_F(Cod2ClientCommands, ExemptCommandsLeaveTheFloodTimeAlone) {
    host.server_time = 5000;
    EXPECT_TRUE(run("say one"));
    EXPECT_EQ(host.slots[0].next_reliable_time, 5800);
    host.server_time = 5100;
    EXPECT_TRUE(run("TEAM allies"));
    // The trailing blank is what makes it exempt. Its result shows up in the client's ring as "b
    // 0", not among the recorded calls.
    EXPECT_TRUE(run("score "));
    EXPECT_TRUE(run(fmt::format("mr {} 2 allies", host.engine.server_id)));
    // An answer to another level's menu reaches nobody.
    EXPECT_TRUE(run(fmt::format("mr {} 2 axis", host.engine.server_id + 1)));
    EXPECT_EQ(host.slots[0].next_reliable_time, 5800);
    EXPECT_EQ(game.calls, (std::vector<std::string>{"say 0 all one", "game 0 TEAM", "mr 0 2  allies"}));
    EXPECT_EQ(ring_of(host, 0), std::vector<std::string>{"b 0"});
    // "team" without a blank is not exempt: flooded, and it moves the time.
    EXPECT_TRUE(run("team"));
    // The server time is still 5100, so the ignored command moves the window's end to 5100 + 800.
    EXPECT_EQ(host.slots[0].next_reliable_time, 5900);
    EXPECT_EQ(game.calls.size(), 3u);
}

TEST_F(Cod2ClientCommands, FloodProtectionOffOrNotActive) {
    host.server_time = 1000;
    engine::set_cvar(host.cvars, "sv_floodProtect", "0");
    EXPECT_TRUE(run("say a"));
    EXPECT_TRUE(run("say b"));
    engine::set_cvar(host.cvars, "sv_floodProtect", "1");
    // The flood check applies to active clients only, so both commands below run at the same
    // server time.
    host.engine.clients[0].state = ConnState::Primed;
    EXPECT_TRUE(run("say c"));
    EXPECT_TRUE(run("say d"));
    EXPECT_EQ(game.calls.size(), 4u);
}

TEST_F(Cod2ClientCommands, EngineCommandsRunWhileFloodedAndWithoutALevel) {
    host.server_time = 1000;
    EXPECT_TRUE(run("say x"));
    // Keeps the recorder alive outside the host, so that `game` can still be read at the end of
    // the test.
    std::unique_ptr<Cod2Rules> held = std::move(host.game_state);
    // The time stays at 1000 while the window ends at 1800, so this and the commands after it
    // arrive flooded.
    EXPECT_TRUE(run("vdr"));
    EXPECT_TRUE(run("userinfo \\name\\Zed\\rate\\30000"));
    EXPECT_EQ(host.engine.clients[0].userinfo, "\\name\\Zed\\rate\\30000");
    EXPECT_EQ(host.table.slots[0].rate, 30000);
    EXPECT_TRUE(run("muteplayer 3"));
    EXPECT_TRUE(host.engine.clients[0].voice.muted[3]);
    EXPECT_TRUE(run("unmuteplayer 3"));
    EXPECT_FALSE(host.engine.clients[0].voice.muted[3]);
    // A game command without a level does nothing.
    EXPECT_TRUE(run("kill"));
    EXPECT_EQ(game.calls, std::vector<std::string>{"say 0 all x"});
}

TEST_F(Cod2ClientCommands, UserinfoKeeps1023Characters) {
    // The key part takes 6 characters, so 1017 of the 2000 x's are kept. The quotes below make the
    // whole text one argument.
    const std::string long_text = "\\name\\" + std::string(2000, 'x');
    EXPECT_TRUE(run("userinfo \"" + long_text + "\""));
    EXPECT_EQ(host.engine.clients[0].userinfo, long_text.substr(0, 1023));
    EXPECT_TRUE(run("userinfo"));
    EXPECT_EQ(host.engine.clients[0].userinfo, "");
}

TEST_F(Cod2ClientCommands, PureChecksums) {
    fs::PakArchive archive{"/g/main/iw_00.iwd", "main", "iw_00", {11, 22}, 5, false};
    host.checksum_feed = 0x5151;
    host.pure.pure_checksums = {fs::pak_pure_checksum(archive, host.checksum_feed)};
    const std::uint32_t sum = host.pure.pure_checksums[0];
    const std::uint32_t proof = host.checksum_feed ^ sum ^ 1u;
    LogCapture log("cod2_cp.log");
    // Both numbers are sent as signed decimals, hence the casts.
    EXPECT_TRUE(run(fmt::format("cp @ {} {}", static_cast<std::int32_t>(sum), static_cast<std::int32_t>(proof))));
    EXPECT_EQ(host.table.slots[0].pure_state, engine::PureState::Passed);
    EXPECT_EQ(count_of(log.text(), "cod2: client 0 cp ok"), 1u) << log.text();
    EXPECT_TRUE(run("vdr"));
    EXPECT_EQ(host.table.slots[0].pure_state, engine::PureState::Pending);
    // The state is Pending again by now, so the Failed below can only come from this second
    // answer.
    EXPECT_TRUE(run("cp @ 12 34"));
    EXPECT_EQ(host.table.slots[0].pure_state, engine::PureState::Failed);
    EXPECT_EQ(count_of(log.text(), "cod2: client 0 cp bad"), 1u);
}

TEST_F(Cod2ClientCommands, AnAcknowledgementOutOfOrderDrops) {
    host.slots[0].download.name = "main/iw_09.iwd";
    host.slots[0].download.stream.emplace();
    host.slots[0].download.stream->size = 100000;
    // With block 2 as the last acknowledged, an acknowledgement of 3 doesn't fit and breaks the
    // download.
    host.slots[0].download.stream->acked_block = 2;
    LogCapture log("cod2_nextdl.log");
    EXPECT_FALSE(run("nextdl 3"));
    EXPECT_EQ(count_of(log.text(), "cod2: client 0 dropped: broken download"), 1u) << log.text();
}

TEST_F(Cod2ClientCommands, DownloadRequestsAndStops) {
    EXPECT_TRUE(run("download " + std::string(80, 'f')));
    // The request asks for 80 characters and 63 are kept.
    EXPECT_EQ(host.slots[0].download.name, std::string(63, 'f'));
    EXPECT_TRUE(run("stopdl"));
    EXPECT_TRUE(host.slots[0].download.name.empty());
}

TEST_F(Cod2ClientCommands, DisconnectAnswersFalse) {
    EXPECT_FALSE(run("disconnect"));
    EXPECT_EQ(host.engine.clients[0].state, ConnState::Dropped);
    // This call comes from dropping the client; the word itself never reaches the game's command
    // path.
    EXPECT_EQ(game.calls, std::vector<std::string>{"disconnect 0"});
}

TEST_F(Cod2ClientCommands, GameCommands) {
    host.server_time = 100;
    // Without a message the game isn't called, yet the window still moves to 900, which is why the
    // time goes on to 1100 before the next chat.
    EXPECT_TRUE(run("say"));
    EXPECT_TRUE(game.calls.empty());
    host.server_time += 1000;
    // Leading blanks, runs of blanks and the trailing comment all vanish: the game gets "hello
    // there".
    EXPECT_TRUE(run("  say_team   hello    there  // not this"));
    host.server_time += 1000;
    // Only the word Userinfo in this case is the engine's.
    game.game_reply.log_lines = {"a line"};
    game.game_reply.commands = {QueuedServerCommand{0, true, 0, "print \"x\""}};
    LogCapture log("cod2_game_command.log");
    EXPECT_TRUE(run("Userinfo \\name\\Nope"));
    EXPECT_EQ(host.engine.clients[0].userinfo.find("Nope"), std::string::npos);
    EXPECT_EQ(count_of(log.text(), "INFO  brov_server::cod2] a line"), 1u) << log.text();
    EXPECT_EQ(ring_of(host, 0), std::vector<std::string>{"print \"x\""});
    host.server_time += 1000;
    EXPECT_TRUE(run("callvote map mp_x"));
    // The vote is recorded with its 3 words and the server time, 100 plus three steps of 1000.
    EXPECT_EQ(game.calls, (std::vector<std::string>{"say 0 team hello there", "game 0 Userinfo", "callvote 0 3 3100"}));

    // A player in pm_type 5 runs only chat and the scoreboard.
    game.player_pm_type = 5;
    game.calls.clear();
    host.server_time += 1000;
    EXPECT_TRUE(run("kill"));
    host.server_time += 1000;
    EXPECT_TRUE(run("say still"));
    EXPECT_EQ(game.calls, std::vector<std::string>{"say 0 all still"});
}

TEST_F(Cod2ClientCommands, TheFloodTimeWrapsAtTheEndOfTheServerTime) {
    // Only 47 below the largest 32-bit value, so adding 800 wraps to -2147482896.
    host.server_time = 2147483600;
    EXPECT_TRUE(run("say late"));
    EXPECT_EQ(game.calls, std::vector<std::string>{"say 0 all late"});
    EXPECT_EQ(host.slots[0].next_reliable_time, static_cast<std::int32_t>(2147483600u + 800u));
    EXPECT_EQ(wrapping_time_add(0x7FFFFFFF, 1), static_cast<std::int32_t>(0x80000000u));
}

TEST_F(Cod2ClientCommands, TheSecondWordBecomesTheLastCommandArgument) {
    // The argument is noted before the command is dispatched, so an engine word sets it too, and a
    // later command without one clears it.
    EXPECT_TRUE(run("vdr one two"));
    EXPECT_EQ(host.last_command_arg, "one");
    EXPECT_TRUE(run("vdr"));
    EXPECT_EQ(host.last_command_arg, "");
}

}  // namespace
}  // namespace brov::hosts::cod2
