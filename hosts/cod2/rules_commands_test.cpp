// The CoD2 game's own client commands and cheats, run through the level
// rules on the demo level.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "game/builtins/client.h"
#include "game/cod2/commands.h"
#include "game/host/game_host.h"
#include "hosts/cod2/game_rules_testing.h"
#include "testing/log_capture.h"

namespace brov::hosts::cod2 {
namespace {

using testing::GameRulesDemo;

// Sends client commands to the level rules as word lists and checks the reply text together with
// the state the command leaves in the client's record. Three clients are connected first, so slots
// 0 to 2 have records that a test may edit. The accessors reach into the level state itself: what
// a test writes there is what the next command works on, and what the command changed is read back
// the same way. The cheat tests need sv_cheats set to 1 beforehand, since a cheat is otherwise
// answered with GAME_CHEATSNOTENABLED.
struct CommandDemo : GameRulesDemo {
    CommandDemo() { connect_all(3); }
    GameCommandReply run(std::size_t slot, std::vector<std::string> words) {
        return rules->cod2_client_game_command(slot, words);
    }
    // The one reply text the command gave `slot`; empty when none.
    std::string reply(std::size_t slot, std::vector<std::string> words) {
        const GameCommandReply r = run(slot, std::move(words));
        // An empty reply is a valid outcome: setviewpos and the health cheats succeed without a
        // word. A second command, or one meant for another slot, is reported by the checks below,
        // but the first text is still returned because EXPECT does not leave the function.
        if (r.commands.empty()) return {};
        EXPECT_EQ(r.commands.size(), 1u);
        EXPECT_TRUE(r.commands[0].one_client);
        EXPECT_EQ(r.commands[0].slot, slot);
        return r.commands[0].text;
    }
    game::host::ClientGameState& client(std::size_t slot) { return state().clients.records.at(slot); }
    // The pointer found at index w is dereferenced unchecked, so w has to be a weapon the level
    // knows, such as one that weapon() returned.
    const game::weapon::WeaponDef& def(std::uint32_t w) { return *game::builtins::level_weapon_defs(state())[w]; }
    // Counts are filed under the weapon's ammo and clip indexes, not under the weapon index; two
    // weapons with the same ammo index would share one stock.
    std::int32_t stock(std::size_t slot, std::uint32_t w) { return client(slot).ammo[def(w).ammo_index]; }
    std::int32_t clip(std::size_t slot, std::uint32_t w) { return client(slot).ammo_in_clip[def(w).clip_index]; }
    // Writes past the give command, so no cap applies and a test can start from whatever counts it
    // needs.
    void set_ammo(std::size_t slot, std::uint32_t w, std::int32_t s, std::int32_t c) {
        client(slot).ammo[def(w).ammo_index] = s;
        client(slot).ammo_in_clip[def(w).clip_index] = c;
    }
};

TEST(Cod2GameCommands, CheatsNeedSvCheatsAndMatchTheWordWithoutCase) {
    CommandDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    // Refused before sv_cheats is set, so god mode is still off and the next god switches it on.
    EXPECT_EQ(demo.reply(0, {"god"}), "e \"GAME_CHEATSNOTENABLED\"");
    demo.set_cvar("sv_cheats", "1");
    EXPECT_EQ(demo.reply(0, {"GOD"}), "e \"GAME_GODMODE_ON\"");
    EXPECT_EQ(demo.rules->host_state().client_entries[0].flags & 0x1, 0x1u);
    EXPECT_EQ(demo.reply(0, {"god"}), "e \"GAME_GODMODE_OFF\"");
    const struct {
        const char* word;
        const char* on;
        const char* off;
    } toggles[] = {{"demigod", "GAME_DEMI_GODMODE_ON", "GAME_DEMI_GODMODE_OFF"},
                   {"notarget", "GAME_NOTARGETON", "GAME_NOTARGETOFF"},
                   {"NoClip", "GAME_NOCLIPON", "GAME_NOCLIPOFF"},
                   {"ufo", "GAME_UFOON", "GAME_UFOOFF"}};
    for (const auto& t : toggles) {
        SCOPED_TRACE(t.word);
        // Sending the word twice shows that the toggle keeps its state between commands: the first
        // answer is the on text, the second the off text.
        EXPECT_EQ(demo.reply(0, {t.word}), fmt::format("e \"{}\"", t.on));
        EXPECT_EQ(demo.reply(0, {t.word}), fmt::format("e \"{}\"", t.off));
    }
    // The word has to match as a whole, so godmode is not taken for god. The reply repeats it as
    // typed, case included, and an empty word list leaves nothing after the \x15.
    EXPECT_EQ(demo.reply(0, {"godmode"}), "e \"GAME_UNKNOWNCLIENTCOMMAND\x15godmode\"");
    EXPECT_EQ(demo.reply(0, {"GodMode"}), "e \"GAME_UNKNOWNCLIENTCOMMAND\x15GodMode\"");
    EXPECT_EQ(demo.reply(0, {}), "e \"GAME_UNKNOWNCLIENTCOMMAND\x15\"");
}

TEST(Cod2GameCommands, TheDeadAreRefusedCheatsButMaySetTheirViewPosition) {
    CommandDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.set_cvar("sv_cheats", "1");
    // Health 0 is enough to count as dead here; the session state is left as it was.
    demo.client(0).health = 0;
    EXPECT_EQ(demo.reply(0, {"god"}), "e \"GAME_MUSTBEALIVECOMMAND\"");
    EXPECT_EQ(demo.reply(0, {"give", "health"}), "e \"GAME_MUSTBEALIVECOMMAND\"");
    // Three numbers are one short, since yaw is required. The dead client gets the usage text and
    // not the refusal, which shows that setviewpos does not ask whether he is alive.
    EXPECT_EQ(demo.reply(0, {"setviewpos", "10", "20", "30"}), "e \"GAME_USAGE\x15: setviewpos x y z yaw\"");
    // Read before the move, because the expected origin is worked out from the view height at the
    // time of the command.
    const float view_height = demo.record(0).ps.viewHeightCurrent;
    EXPECT_EQ(demo.reply(0, {"setviewpos", "10", "20", "100", "90"}), "");
    const brov::cod2::Cod2PlayerState& ps = demo.record(0).ps;
    // The z given is where the eye goes, so the origin ends a view height lower and one unit up: a
    // view height of 60 would give 100 - 60 + 1 = 41. The brackets fix the order of the float
    // sums, as the comparison is exact.
    EXPECT_EQ(ps.origin, (std::array<float, 3>{10.0f, 20.0f, (100.0f - view_height) + 1.0f}));
    EXPECT_EQ(ps.viewangles, (std::array<float, 3>{0.0f, 90.0f, 0.0f}));
    // Yaw 90 is a quarter of 65536 steps, 16384. The delta is that minus the last command's yaw in
    // 16 bits: a last yaw of 20000 would give -3616, which wraps to 61920.
    EXPECT_EQ(ps.delta_angles[1], (16384 - demo.record(0).last_cmd.angles[1]) & 0xffff);
    demo.set_cvar("sv_cheats", "0");
    EXPECT_EQ(demo.reply(0, {"setviewpos", "10", "20", "100", "90"}), "e \"GAME_CHEATSNOTENABLED\"");
}

TEST(Cod2GameCommands, GiveAndTakeHealth) {
    CommandDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.set_cvar("sv_cheats", "1");
    // Without an amount, give brings 30 up to 100 and take goes down to 1, which is also where
    // taking 500 from 100 stops. A longer word that starts with health counts as health. Results
    // past 2147483647 are held there, also when taking -2147483648 turns into adding.
    const struct {
        std::vector<std::string> words;
        std::int32_t before;
        std::int32_t after;
    } cases[] = {
        {{"give", "health", "50"}, 100, 150},
        {{"give", "health"}, 30, 100},
        {{"take", "health", "500"}, 100, 1},
        {{"take", "health"}, 100, 1},
        {{"take", "health", "20"}, 100, 80},
        {{"give", "healthpack", "5"}, 10, 15},
        {{"give", "health", "2147483647"}, 2147483647, 2147483647},
        {{"take", "health", "-2147483648"}, 100, 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.words, " ")));
        demo.client(0).health = c.before;
        EXPECT_EQ(demo.reply(0, c.words), "");
        EXPECT_EQ(demo.client(0).health, c.after);
    }
}

TEST(Cod2GameCommands, GiveAmmoGoesToTheCurrentWeaponOrEveryWeapon) {
    CommandDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.set_cvar("sv_cheats", "1");
    const std::uint32_t rifle = demo.weapon("rifle_mp");
    const std::uint32_t smg = demo.weapon("smg_mp");
    demo.client(0).weapon = rifle;
    demo.set_ammo(0, rifle, 0, 50);
    demo.set_ammo(0, smg, 0, 30);
    (void)demo.reply(0, {"give", "ammo", "30"});
    // With an amount the ammo goes to the weapon in hand alone, so the smg keeps its 0.
    EXPECT_EQ(demo.stock(0, rifle), 30);
    EXPECT_EQ(demo.stock(0, smg), 0);
    (void)demo.reply(0, {"give", "ammo"});
    // Without an amount the smg is filled too, though it is not in hand: its empty stock becomes
    // 998, while the rifle, which already had 30, stops at 999.
    EXPECT_EQ(demo.stock(0, rifle), 999) << "capped by maxAmmo";
    EXPECT_EQ(demo.stock(0, smg), 998);
    // An amount at the 32-bit limit is held inside it.
    (void)demo.reply(0, {"give", "ammo", "2147483647"});
    // The sum 999 + 2147483647 does not fit in 32 bits; had it wrapped, the stock would be
    // negative here and not at its cap.
    EXPECT_EQ(demo.stock(0, rifle), 999);
}

TEST(Cod2GameCommands, TakeAmmoEmptiesTheStockBeforeTheClip) {
    CommandDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.set_cvar("sv_cheats", "1");
    const std::uint32_t rifle = demo.weapon("rifle_mp");
    demo.client(0).weapon = rifle;
    // Taking 50 from a stock of 30 and a clip of 40 uses up the stock first and then 20 of the
    // clip, which leaves 20. A negative amount adds to the stock, which ends at 32767 while the
    // clip stays as it is.
    const struct {
        std::int32_t stock, clip;
        std::string amount;
        std::int32_t stock_after, clip_after;
    } cases[] = {{30, 10, "50", 0, 0},
                 {30, 40, "50", 0, 20},
                 {30, 10, "20", 10, 10},
                 {30, 10, "-2147483648", 32767, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        demo.set_ammo(0, rifle, c.stock, c.clip);
        (void)demo.reply(0, {"take", "ammo", c.amount});
        EXPECT_EQ(demo.stock(0, rifle), c.stock_after);
        EXPECT_EQ(demo.clip(0, rifle), c.clip_after);
    }
    demo.set_ammo(0, rifle, 30, 10);
    (void)demo.reply(0, {"take", "ammo"});
    EXPECT_EQ(demo.stock(0, rifle), 0);
    EXPECT_EQ(demo.clip(0, rifle), 0);
}

TEST(Cod2GameCommands, GiveWeaponsFiveIsAWeaponNameAndGiveAllGivesEverything) {
    CommandDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.set_cvar("sv_cheats", "1");
    const std::uint32_t rifle = demo.weapon("rifle_mp");
    const std::uint32_t smg = demo.weapon("smg_mp");
    const std::uint32_t frag = demo.weapon("frag_mp");
    // Counted before the command, so that the check below can tell that an unknown name did not
    // add a weapon to the list.
    const std::size_t names = demo.rules->host_state().weapon_names.size();
    (void)demo.reply(0, {"give", "weapons", "5"});
    EXPECT_EQ(demo.client(0).weapons, 0u) << "no weapon is named \"weapons 5\"";
    EXPECT_EQ(demo.rules->host_state().weapon_names.size(), names);
    (void)demo.reply(0, {"give", "rifle_mp"});
    // Ownership is one bit per weapon index. The shift is done on a 32-bit one, so the test needs
    // the index to be below 32.
    EXPECT_NE(demo.client(0).weapons & (1u << rifle), 0u);
    EXPECT_EQ(demo.client(0).weapon_slots[1], rifle);
    // Put in hand by the test, so that the check after give all has a current weapon to see
    // cleared.
    demo.client(0).weapon = rifle;
    demo.client(0).health = 100;
    (void)demo.reply(0, {"give", "all", "20"});
    EXPECT_EQ(demo.client(0).health, 120);
    const std::uint64_t owned = demo.client(0).weapons;
    EXPECT_NE(owned & (1u << rifle), 0u);
    EXPECT_NE(owned & (1u << smg), 0u);
    EXPECT_NE(owned & (1u << frag), 0u);
    EXPECT_EQ(demo.client(0).weapon, 0u) << "giving every weapon cleared the current one";
    (void)demo.reply(0, {"take", "weapons"});
    // The slot has to be emptied along with the ownership bits, or it would still name a rifle the
    // client no longer owns.
    EXPECT_EQ(demo.client(0).weapons, 0u);
    EXPECT_EQ(demo.client(0).weapon_slots[1], 0u);
}

TEST(Cod2GameCommands, WhereEntityCountAndPrintEntities) {
    CommandDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    const brov::cod2::Cod2PlayerState& ps = demo.record(1).ps;
    // Answered while sv_cheats is still unset. The origin is cut toward zero to whole units, so
    // -12.7 would be shown as -12.
    EXPECT_EQ(demo.reply(1, {"where"}),
              fmt::format("e \"\x15({} {} {})\n\"", static_cast<int>(ps.origin[0]), static_cast<int>(ps.origin[1]),
                          static_cast<int>(ps.origin[2])));
    // With cheats off entitycount stays silent, with neither a log line nor a reply, unlike god,
    // which answers with a refusal.
    EXPECT_TRUE(demo.run(0, {"entitycount"}).log_lines.empty());
    EXPECT_TRUE(demo.run(0, {"entitycount"}).commands.empty());
    demo.set_cvar("sv_cheats", "1");
    const GameCommandReply count = demo.run(0, {"entitycount"});
    ASSERT_EQ(count.log_lines.size(), 1u);
    // Searching from position 0 backwards tests the prefix alone, so the number of entities is
    // left open.
    EXPECT_EQ(count.log_lines[0].rfind("entity count = ", 0), 0u);
    const GameCommandReply listed = demo.run(0, {"printentities"});
    ASSERT_GE(listed.log_lines.size(), 3u);
    EXPECT_EQ(listed.log_lines[0].substr(0, 6), "   0: ");
    EXPECT_NE(listed.log_lines[1].find("', origin: 100.000000 0.000000 "), std::string::npos) << listed.log_lines[1];
    EXPECT_NE(listed.log_lines.back().find("', origin: "), std::string::npos);
}

// The CoD2 chat marks the dead by their health and the spectators by their
// team; a sender that is not alive by its session state reaches only those
// who are not alive either.
TEST(Cod2GameCommands, ChatMarksTheDeadAndKeepsSpectatorsAmongThemselves) {
    CommandDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    // Checks that each line is addressed to a single client and returns the slots in queue order,
    // so the comparisons below cover the order as well.
    const auto recipients = [](const ServerCommandQueue& queue) {
        std::vector<std::size_t> slots;
        for (const QueuedServerCommand& c : queue) {
            EXPECT_TRUE(c.one_client);
            slots.push_back(c.slot);
        }
        return slots;
    };
    const ServerCommandQueue alive = demo.rules->say(0, false, "hi");
    EXPECT_EQ(recipients(alive), (std::vector<std::size_t>{0, 1, 2}));
    ASSERT_FALSE(alive.empty());
    EXPECT_EQ(alive[0].text, "h \"\x15\x15player0^7: ^7hi\"");
    // The lines are handed back to the caller of say and are not also left in the level's own
    // outgoing queue.
    EXPECT_TRUE(demo.state().outgoing.commands.empty());

    // Only the health changes, so client 1 is marked dead in the text but still plays by his
    // session state, and his team mate in slot 0 still gets the line.
    demo.client(1).health = 0;
    const ServerCommandQueue dead = demo.rules->say(1, true, "help");
    EXPECT_EQ(recipients(dead), (std::vector<std::size_t>{0, 1}));
    ASSERT_FALSE(dead.empty());
    EXPECT_EQ(dead[0].text, "i \"\x15\x15(\x14GAME_DEAD\x15)(\x14GAME_ALLIES\x15)player1^7: ^5help\"");

    // A spectator's team chat is chat to all spectators.
    const ServerCommandQueue watcher = demo.rules->say(2, true, "watching");
    EXPECT_EQ(recipients(watcher), (std::vector<std::size_t>{2}));
    ASSERT_FALSE(watcher.empty());
    EXPECT_EQ(watcher[0].text, "h \"\x15\x15(\x14GAME_SPECTATOR\x15)player2^7: ^7watching\"");

    const std::vector<std::string> call = {"callvote", "map", "mp_demo"};
    // The refused call comes first and must not start a vote, since the same call from client 0
    // right after it has to succeed and be announced to everybody.
    const ServerCommandQueue refused = demo.rules->callvote(2, call, demo.host.server_time);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].one_client);
    EXPECT_EQ(refused[0].text, "e \"GAME_NOSPECTATORCALLVOTE\"");
    const ServerCommandQueue called = demo.rules->callvote(0, call, demo.host.server_time);
    ASSERT_EQ(called.size(), 1u);
    EXPECT_FALSE(called[0].one_client);
    EXPECT_EQ(called[0].text, "e \"GAME_CALLEDAVOTE\x15player0\"");
}

}  // namespace
}  // namespace brov::hosts::cod2
