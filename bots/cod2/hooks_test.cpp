/*
 * Runs the CoD2 bot hooks against small hand-made levels and compares what they return, and what
 * they leave in the bot host state, with exact values. A `HookLevel` owns the records and its
 * `view()` lends them to a hook, while the host state carries memory from one call to the next.
 * Cases that span ticks change a record or the level time, take a new view, run the hook and check
 * again. The noise cases also end each tick, because that step sets the time from which the next
 * scan counts launches. Growing one of the level's vectors after a view was taken leaves the
 * view's span dangling, so records are added first.
 */
#include "bots/cod2/hooks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/cvars.h"
#include "game/cod2/pmove_testing.h"
#include "game/cod2/weapon_records.h"
#include "tools/fixtures/d3dbsp.h"

namespace brov::bots::cod2 {
namespace {

using bots::cod2::Cod2BotHostState;
using game::cod2::Cod2ClientRecord;

// Passed to the hooks and formatted into the expected answers alike, so a matching answer shows
// that the id was carried through.
constexpr std::uint32_t SERVER_ID = 123456789;

// A level's records as the hooks read them, with the table of
// configstrings and weapons it owns.
struct HookLevel {
    // The table starts as 2048 empty strings, and a test names only the menus it needs. Menu
    // numbers 0 to 801 fall inside it, since 1246 + 801 = 2047.
    HookLevel() : configstrings(2048) {}

    // Slots skipped by the resize stay empty optionals, that is, not in use: adding slot 5 after
    // slot 3 leaves slot 4 free. The returned reference points into the vector, so an `add_client`
    // that grows it invalidates the reference; fetch the record again through `client()`.
    Cod2ClientRecord& add_client(std::uint64_t slot, const math::Vec3& origin, float yaw = 0.0f) {
        if (clients.size() <= slot) clients.resize(slot + 1);
        Cod2ClientRecord record;
        record.ps = game::cod2::testing::standing_player(origin);
        record.ps.viewangles = {0.0f, yaw, 0.0f};
        clients[slot].emplace(std::move(record));
        return *clients[slot];
    }
    // Throws for a slot past the records. A slot that exists but is empty must not be asked for,
    // because dereferencing an empty optional is undefined.
    Cod2ClientRecord& client(std::uint64_t slot) { return *clients.at(slot); }

    // Weapon 1 a grenade, 2 a rocket with a blast, 3 a rifle without one.
    void add_weapons() {
        using brov::cod2::WeaponEnumIndex;
        namespace t = game::cod2::testing;
        defs.push_back(t::weapon_def({{"weaponType", WeaponEnumIndex{game::cod2::WEAPON_TYPE_GRENADE}},
                                      {"explosionRadius", std::int32_t{256}}}));
        defs.push_back(t::weapon_def({{"weaponType", WeaponEnumIndex{game::cod2::WEAPON_TYPE_PROJECTILE}},
                                      {"explosionRadius", std::int32_t{200}}}));
        // No blast radius is given here, which makes this the weapon whose missile stays silent in
        // the blast test.
        defs.push_back(t::weapon_def({{"weaponType", WeaponEnumIndex{game::cod2::WEAPON_TYPE_BULLET}}}));
        // Entry 0 is left absent, so `defs[0]` becomes weapon 1 and a missile with weapon 0 finds
        // nothing. The loop below must bind each definition by reference: with a copy, the table
        // would hold pointers to a dead local.
        weapons.entries.assign(1, std::nullopt);
        for (const brov::cod2::Cod2WeaponDef& def : defs)
            weapons.entries.push_back(game::cod2::Cod2WeaponEntry{&def});
    }

    // The returned reference lets a test adjust the missile in the same statement, such as marking
    // it exploded. It must not be kept, since the next `push_back` may move the vector's storage.
    game::cod2::Cod2Missile& add_missile(std::uint8_t weapon, std::int32_t launched, const math::Vec3& at,
                                         std::uint32_t entity) {
        game::cod2::Cod2Missile m;
        m.weapon = weapon;
        m.spawn_time = launched;
        m.current_origin = at;
        m.entity.number = entity;
        missiles.push_back(m);
        return missiles.back();
    }

    // Copies no records, so an in-place edit of a client shows through a view already taken.
    // `level_time` and `world` are copied, so changing them needs a new view. The view must not
    // outlive the level.
    Cod2HookGame view() const {
        Cod2HookGame g;
        g.clients = clients;
        g.game_clients = game_clients;
        g.missiles = missiles;
        g.weapons = &weapons;
        g.configstrings = configstrings;
        g.cvars = &cvars;
        g.world = world;
        g.level_time = level_time;
        return g;
    }

    std::vector<std::optional<Cod2ClientRecord>> clients;
    std::vector<bots::BotGameState> game_clients;
    std::vector<game::cod2::Cod2Missile> missiles;
    // A deque, so the table's pointers stay put.
    std::deque<brov::cod2::Cod2WeaponDef> defs;
    // The entries point into `defs` of this same object, so a copy of a filled level would have a
    // table that points at the original's definitions.
    game::cod2::Cod2WeaponList weapons;
    std::vector<std::string> configstrings;
    CvarStore cvars;
    // Borrowed, not owned: the scene it comes from has to outlive the level.
    const world::CollisionWorld* world = nullptr;
    std::int32_t level_time = 5000;
};

// Pushes the event `event` onto the client's ring, as a move does.
void raise_event(Cod2ClientRecord& record, std::int32_t event) {
    brov::cod2::Cod2PlayerState& ps = record.ps;
    // The ring has four places, so the count is masked with 3 and stepped afterwards: at count 5
    // the event goes to place 1 and the count becomes 6. The count itself does not wrap at four,
    // so it still tells how many events are new since a remembered value. More than four events
    // between two scans overwrite the oldest.
    ps.events[static_cast<std::size_t>(ps.eventSequence) & 3] = event;
    ++ps.eventSequence;
}

// `shoot` becomes the state's shoot flag, which the sight hook tests. Only the case with shooting
// off passes false.
BotHostStateCod2 bots_state(bool shoot = true) { return bots::new_bot_host_state(Cod2BotHostState{}, shoot); }

// The requested team is what a team menu gets answered with, hence the "allies" in the expected
// answers. A record already in the slot is replaced.
bots::BotRecord& add_bot(BotHostStateCod2& state, std::uint64_t slot, std::string team = "allies") {
    bots::BotRecord record;
    record.requested_team = std::move(team);
    record.bot_weapon_table = bots::cod2_weapon_table();
    // The assignment yields the stored record, so the returned reference is good after the local
    // one is gone, and callers can set the view cone or random state through it.
    return state.admin.records[slot] = std::move(record);
}

// One tick of the hooks the noises depend on.
std::vector<bots::NoiseEvent> noise_tick(Cod2BotHostState& state, const HookLevel& level) {
    // Taken anew on each call, so the level time and any missiles added since the last tick are
    // seen.
    const Cod2HookGame game = level.view();
    std::vector<bots::NoiseEvent> noises = gather_noises_cod2(state, &game);
    // Has to follow the scan: it moves the scan's level time into `last_noise_time` and then
    // zeroes it. Without it the next scan would count the same launches as new again.
    end_bot_tick_cod2(state);
    return noises;
}

TEST(Cod2BotNoises, SeveralShotsSinceTheLastTickMakeOneNoiseAtTwoThirdsOfTheViewHeight) {
    HookLevel level;
    level.add_client(0, {10.0f, 20.0f, 30.0f});
    Cod2BotHostState state;
    raise_event(level.client(0), COD2_EV_FIRE_WEAPON);
    // First seen: what it raised before is not heard.
    EXPECT_TRUE(noise_tick(state, level).empty());

    // Three events since the last scan, two of them shots, fill places 1 to 3 of the ring; the
    // shot from before the first scan sits in place 0.
    raise_event(level.client(0), COD2_EV_FIRE_WEAPON);
    raise_event(level.client(0), 3);
    raise_event(level.client(0), COD2_EV_FIRE_WEAPON);
    const std::vector<bots::NoiseEvent> noises = noise_tick(state, level);
    ASSERT_EQ(noises.size(), 1u);
    EXPECT_EQ(noises[0].source, 0);
    // The standing view height is 60, so the noise sits about 40 above the feet, near z 70. The
    // expected value is computed with a float factor and not written as 70, because the comparison
    // is exact.
    EXPECT_EQ(noises[0].point, (math::Vec3{10.0f, 20.0f, 30.0f + 60.0f * 0.6666667f}));
    EXPECT_EQ(noises[0].radius, 2000.0f);
    // Nothing new: silence.
    EXPECT_TRUE(noise_tick(state, level).empty());
}

TEST(Cod2BotNoises, GlassFootstepsAreHeardOtherEventsAndSpectatorsAreNot) {
    HookLevel level;
    level.add_client(0, {0.0f, 0.0f, 0.0f});
    level.add_client(1, {100.0f, 0.0f, 0.0f});
    Cod2BotHostState state;
    EXPECT_TRUE(noise_tick(state, level).empty());

    raise_event(level.client(0), COD2_EV_FOOTSTEP_RUN_GLASS);
    // 11 is one past the glass footstep, so a scan that accepted a range of event numbers would
    // give a second noise here.
    raise_event(level.client(1), 11);
    std::vector<bots::NoiseEvent> noises = noise_tick(state, level);
    ASSERT_EQ(noises.size(), 1u);
    EXPECT_EQ(noises[0].source, 0);

    // A spectator is forgotten; back in the game it is first seen again.
    level.client(0).ps.pm_type = game::cod2::PM_SPECTATOR;
    raise_event(level.client(0), COD2_EV_FIRE_WEAPON);
    EXPECT_TRUE(noise_tick(state, level).empty());
    // The remembered count must be dropped, not just left alone. Had the old count of 1 stayed,
    // the return to the game at count 3 would look like two unheard events and make a noise at
    // once.
    EXPECT_FALSE(state.hooks.event_sequences.contains(0));
    level.client(0).ps.pm_type = game::cod2::PM_NORMAL;
    raise_event(level.client(0), COD2_EV_FIRE_WEAPON);
    EXPECT_TRUE(noise_tick(state, level).empty());
    raise_event(level.client(0), COD2_EV_FIRE_WEAPON);
    EXPECT_EQ(noise_tick(state, level).size(), 1u);
}

TEST(Cod2BotNoises, GrenadesAreRecordedOnceFromAfterThePreviousTickAndAgeOutInOrder) {
    HookLevel level;
    level.add_weapons();
    Cod2BotHostState state;
    // This first tick only sets the bound: ending it leaves 1000 in `last_noise_time`.
    level.level_time = 1000;
    EXPECT_TRUE(noise_tick(state, level).empty());
    EXPECT_EQ(state.hooks.last_noise_time, 1000);

    // With the bound at 1000 and the tick at 1050, a launch counts when it lies after the first
    // and not after the second. 1020 and 1050 pass and 1000 does not, so a launch falls into one
    // tick and never into two.
    level.level_time = 1050;
    // Launched at the previous tick's time: not recorded.
    level.add_missile(1, 1000, {1.0f, 0.0f, 0.0f}, 70);
    level.add_missile(1, 1020, {2.0f, 0.0f, 0.0f}, 71);
    level.add_missile(1, 1050, {3.0f, 0.0f, 0.0f}, 72);
    // The grenade's definition has a blast radius of 256, yet its missile makes no noise: a
    // grenade goes into `live_grenades` instead.
    EXPECT_TRUE(noise_tick(state, level).empty());
    ASSERT_EQ(state.hooks.live_grenades.size(), 2u);
    EXPECT_EQ(state.hooks.live_grenades[0], (bots::cod2::Cod2LiveGrenade{{2.0f, 0.0f, 0.0f}, 1020}));
    EXPECT_EQ(state.hooks.live_grenades[1], (bots::cod2::Cod2LiveGrenade{{3.0f, 0.0f, 0.0f}, 1050}));

    // Still flying next tick: not recorded twice.
    level.level_time = 1100;
    // The bound has moved to 1050, and neither recorded launch lies after it, although both
    // missiles are still in the level.
    noise_tick(state, level);
    EXPECT_EQ(state.hooks.live_grenades.size(), 2u);

    // With the missiles gone, what stays in `live_grenades` is the state's own memory, which ages
    // by level time alone.
    level.missiles.clear();
    // The two ages are now 34999 and 34969 ms, so both stay. One millisecond later the first
    // reaches 35000 and leaves, while the second, at 34970, stays until its own limit.
    level.level_time = 1020 + 34999;
    noise_tick(state, level);
    EXPECT_EQ(state.hooks.live_grenades.size(), 2u);
    level.level_time = 1020 + 35000;
    noise_tick(state, level);
    ASSERT_EQ(state.hooks.live_grenades.size(), 1u);
    EXPECT_EQ(state.hooks.live_grenades[0].time, 1050);
    level.level_time = 1050 + 35000;
    noise_tick(state, level);
    EXPECT_TRUE(state.hooks.live_grenades.empty());
}

TEST(Cod2BotNoises, LiveExplosivesMakeBlastNoisesByEntityNumber) {
    HookLevel level;
    level.add_weapons();
    Cod2BotHostState state;
    level.level_time = 2000;
    // All five missiles share one launch time and place, so only the weapon and the missile's
    // state decide which is heard.
    level.add_missile(2, 1990, {5.0f, 6.0f, 7.0f}, 300);
    level.add_missile(2, 1990, {5.0f, 6.0f, 7.0f}, 301).state = game::cod2::Cod2MissileState::Exploded;
    level.add_missile(3, 1990, {5.0f, 6.0f, 7.0f}, 302);
    // Past the weapon table, and the absent weapon 0.
    level.add_missile(9, 1990, {5.0f, 6.0f, 7.0f}, 303);
    level.add_missile(0, 1990, {5.0f, 6.0f, 7.0f}, 304);
    const std::vector<bots::NoiseEvent> noises = noise_tick(state, level);
    ASSERT_EQ(noises.size(), 1u);
    // The source is the missile's entity number, not its weapon or its place in the list; a
    // client's noise carries the client's slot instead.
    EXPECT_EQ(noises[0], (bots::NoiseEvent{300, {5.0f, 6.0f, 7.0f}, 1500.0f}));
    EXPECT_TRUE(state.hooks.live_grenades.empty());
}

TEST(Cod2BotNoises, NoGameNoNoises) {
    Cod2BotHostState state;
    EXPECT_TRUE(gather_noises_cod2(state, nullptr).empty());
}

// The rewrite of one command against the configstrings.
struct RewriteCase {
    std::string command;
    // In the order they are passed on: the line that names a menu has to come before the command
    // that opens it.
    std::vector<std::string> items;
    std::vector<std::string> closes;
};

TEST(Cod2BotMenus, MenuOpensAreNamedClosedOrPassedOn) {
    std::vector<std::string> cs(2048);
    // Menu N is read at 1246 + N, so these three entries are menus 3, 4 and 5. Menu 5 has an empty
    // name and therefore counts as no menu: its command passes through unchanged.
    cs[1249] = "team_britishgerman";
    cs[1250] = "serverinfo_mp_demo";
    cs[1251] = "";
    // Where 1246 + N would land if the sum wrapped around 2^64.
    cs[1245] = "serverinfo_wrapped";
    cs[0] = "serverinfo_wrapped_to_zero";
    // The largest 64-bit value, for which 1246 + N wraps to 1245; the number below it is 2^64 -
    // 1246 and wraps to 0. Both landing places hold a "serverinfo_" name, so a wrapped lookup
    // would show up as a close instead of the unchanged text.
    const std::string max = "18446744073709551615";
    const std::string wraps_to_zero = "18446744073709550370";
    // Rows give the command, the items and the closes. "t 3 extra" shows that text after the
    // number does not stop the naming and is kept. 18446744073709551616 is 2^64 and no longer fits
    // 64 bits. "t 802" reaches index 2048, the first one past the table.
    const std::vector<RewriteCase> cases = {
        {"t 3", {"v g_scriptMainMenu team_britishgerman", "t 3"}, {}},
        {"t +3", {"v g_scriptMainMenu team_britishgerman", "t +3"}, {}},
        {"t 4", {}, {fmt::format("mr {} 4 close", SERVER_ID)}},
        {"t 5", {"t 5"}, {}},
        {"t 3 extra", {"v g_scriptMainMenu team_britishgerman", "t 3 extra"}, {}},
        {"t -1", {"t -1"}, {}},
        {"t +", {"t +"}, {}},
        {"t x", {"t x"}, {}},
        {"t 3x", {"t 3x"}, {}},
        {"t ", {"t "}, {}},
        {"t 18446744073709551616", {"t 18446744073709551616"}, {}},
        {"t " + max, {"t " + max}, {}},
        {"t " + wraps_to_zero, {"t " + wraps_to_zero}, {}},
        {"t 802", {"t 802"}, {}},
        {"tt 3", {"tt 3"}, {}},
        {"b 3", {"b 3"}, {}},
    };
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(c.command);
        const std::vector<std::string> commands{c.command};
        const Cod2MenuRewrite out = rewrite_menu_commands_cod2(commands, cs, SERVER_ID);
        EXPECT_EQ(out.items, c.items);
        EXPECT_EQ(out.closes, c.closes);
    }
}

TEST(Cod2BotMenus, AServerInfoMenuIsClosedAndNothingElse) {
    // "serverinfo_" alone is long enough; one letter short is a plain menu.
    const std::vector<std::pair<std::string, std::vector<std::string>>> names = {
        {"serverinfo_", {}},
        {"serverinfo_mp_demo", {}},
        {"serverinfo", {"v g_scriptMainMenu serverinfo", "t 3"}},
    };
    for (const auto& [name, items] : names) {
        SCOPED_TRACE(name);
        std::vector<std::string> cs(2048);
        cs[1249] = name;
        const std::vector<std::string> commands{"t 3"};
        const Cod2MenuRewrite out = rewrite_menu_commands_cod2(commands, cs, SERVER_ID);
        EXPECT_EQ(out.items, items);
        // The expected items double as a marker: a row without items wants exactly one close, a
        // row with items wants none. This check has to stop the test on a mismatch, or the read of
        // `closes[0]` below could go past an empty vector.
        ASSERT_EQ(out.closes.size(), items.empty() ? 1u : 0u);
        if (items.empty()) {
            EXPECT_EQ(out.closes[0], fmt::format("mr {} 3 close", SERVER_ID));
        }
    }
}

TEST(Cod2BotMenus, TeamMenuIsAnsweredAndServerInfoClosedFirst) {
    HookLevel level;
    level.configstrings[1249] = "team_britishgerman";
    level.configstrings[1250] = "serverinfo_mp_demo";
    BotHostStateCod2 state = bots_state();
    add_bot(state, 2);
    // Three pending commands give two answers: the print passes the rewrite unchanged and draws no
    // reply.
    state.game.pending_server_commands[2] = {"t 4", "print \"hello\"", "t 3"};
    // No client was added to the level, so the answers come from the pending commands, the bot's
    // record and the configstrings alone.
    const Cod2HookGame game = level.view();
    std::vector<bots::BotCommand> out;
    answer_bot_menus_cod2(state, &game, 2, SERVER_ID, out);
    const std::vector<bots::BotCommand> expected = {{2, fmt::format("mr {} 4 close", SERVER_ID)},
                                                    {2, fmt::format("mr {} 3 allies", SERVER_ID)}};
    EXPECT_EQ(out, expected);
}

TEST(Cod2BotMenus, ABotWithoutPendingCommandsARecordOrAGameGetsNoAnswers) {
    HookLevel level;
    level.configstrings[1249] = "team_britishgerman";
    BotHostStateCod2 state = bots_state();
    add_bot(state, 1);
    // Each call below lacks one thing: slot 0 has commands but no record, slot 1 has a record but
    // no commands, and once slot 1 has both, the game is null. All three append to the same `out`,
    // so one check at the end covers them.
    state.game.pending_server_commands[0] = {"t 3"};
    const Cod2HookGame game = level.view();
    std::vector<bots::BotCommand> out;
    answer_bot_menus_cod2(state, &game, 0, SERVER_ID, out);  // no record
    answer_bot_menus_cod2(state, &game, 1, SERVER_ID, out);  // no pending entry
    state.game.pending_server_commands[1] = {"t 3"};
    answer_bot_menus_cod2(state, nullptr, 1, SERVER_ID, out);
    EXPECT_TRUE(out.empty());
}

// Picks the first allowed weapon of the menu nobody else took, and counts
// its calls.
struct FirstFreeWeapon {
    // A pointer, because `std::function` keeps its own copy of the functor and a count held inside
    // would be lost with that copy.
    int* calls;
    std::optional<std::string> operator()(std::string_view suffix, std::span<const std::string> taken,
                                          const bots::WeaponAllowed& allowed, std::uint64_t) const {
        // Counted before any early return, so this is the number of calls and not of weapons
        // chosen.
        ++*calls;
        const auto lists = bots::match_menu_name(bots::cod2_weapon_table(), suffix);
        // A suffix the weapon table does not know means no weapon for this menu.
        if (!lists) return std::nullopt;
        const std::vector<std::string> candidates = bots::build_menu_responses(*lists, allowed);
        for (const std::string& w : candidates) {
            if (std::find(taken.begin(), taken.end(), w) == taken.end()) return w;
        }
        // When each allowed weapon is taken, the first one is shared rather than none given; the
        // case with a single allowed weapon depends on this.
        return candidates.empty() ? std::nullopt : std::optional(candidates.front());
    }
};

TEST(Cod2BotMenus, TwoBotsAtOneWeaponMenuTakeDifferentWeaponsAndKeepThemAfter) {
    HookLevel level;
    // Menu 1 of the table, so "t 1" opens it; the chooser receives the part after "weapon_".
    level.configstrings[1247] = "weapon_american";
    engine::set_cvar(level.cvars, "scr_allow_m1carbine", "1");
    engine::set_cvar(level.cvars, "scr_allow_m1garand", "1");
    BotHostStateCod2 state = bots_state();
    add_bot(state, 0);
    add_bot(state, 1);
    state.game.pending_server_commands[0] = {"t 1"};
    state.game.pending_server_commands[1] = {"t 1"};
    const Cod2HookGame game = level.view();
    int calls = 0;
    std::vector<bots::BotCommand> out;
    // Slot 0's choice is noted in `weapon_choices` and reaches slot 1 as `taken`. Both calls must
    // share one state with no tick end between them, because the tick end empties that list.
    answer_bot_menus_cod2(state, &game, 0, SERVER_ID, out, FirstFreeWeapon{&calls});
    answer_bot_menus_cod2(state, &game, 1, SERVER_ID, out, FirstFreeWeapon{&calls});
    const std::vector<bots::BotCommand> expected = {{0, fmt::format("mr {} 1 m1carbine_mp", SERVER_ID)},
                                                    {1, fmt::format("mr {} 1 m1garand_mp", SERVER_ID)}};
    EXPECT_EQ(out, expected);
    const std::vector<std::pair<std::uint64_t, std::string>> choices = {{0, "m1carbine_mp"},
                                                                        {1, "m1garand_mp"}};
    EXPECT_EQ(state.game.hooks.weapon_choices, choices);
    EXPECT_EQ(calls, 2);

    // The next tick the same menu again: no new choice, the same weapon.
    end_bot_tick_cod2(state.game);
    state.admin.records.at(1).life_list_b.clear();
    // The tick end emptied the pending commands, so the menu has to be opened again. It emptied
    // `weapon_choices` as well, so the garand that comes back is the choice kept in the bot's
    // record, and the call count stays at 2.
    state.game.pending_server_commands[1] = {"t 1"};
    out.clear();
    answer_bot_menus_cod2(state, &game, 1, SERVER_ID, out, FirstFreeWeapon{&calls});
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, fmt::format("mr {} 1 m1garand_mp", SERVER_ID));
}

TEST(Cod2BotMenus, WithOneAllowedWeaponBothBotsTakeIt) {
    HookLevel level;
    level.configstrings[1247] = "weapon_american";
    engine::set_cvar(level.cvars, "scr_allow_bar", "1");
    BotHostStateCod2 state = bots_state();
    add_bot(state, 0);
    add_bot(state, 1);
    state.game.pending_server_commands[0] = {"t 1"};
    state.game.pending_server_commands[1] = {"t 1"};
    const Cod2HookGame game = level.view();
    int calls = 0;
    std::vector<bots::BotCommand> out;
    answer_bot_menus_cod2(state, &game, 0, SERVER_ID, out, FirstFreeWeapon{&calls});
    // The only candidate, the bar, is already taken by slot 0, so the chooser falls through its
    // loop and returns the front of the list.
    answer_bot_menus_cod2(state, &game, 1, SERVER_ID, out, FirstFreeWeapon{&calls});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].text, fmt::format("mr {} 1 bar_mp", SERVER_ID));
    EXPECT_EQ(out[1].text, fmt::format("mr {} 1 bar_mp", SERVER_ID));
}

TEST(Cod2BotMenus, TheCod2ChoiceGivesTwoBotsDifferentAllowedWeaponsAndKeepsTheirRandomState) {
    HookLevel level;
    level.configstrings[1247] = "weapon_american";
    engine::set_cvar(level.cvars, "scr_allow_m1garand", "1");
    engine::set_cvar(level.cvars, "scr_allow_thompson", "1");
    // Set, but to zero written as a decimal: the weapon must count as not allowed, although the
    // text is neither missing nor a plain "0".
    engine::set_cvar(level.cvars, "scr_allow_shotgun", "0.0");
    BotHostStateCod2 state = bots_state();
    for (std::uint64_t slot : {0u, 1u}) {
        // Gives the slots different states, 0x1234567 and 0x1234569, so the later check notices
        // both an advance and a mix-up between records.
        add_bot(state, slot).rng = 0x1234567 + slot * 2;
        state.game.pending_server_commands[slot] = {"t 1"};
    }
    const Cod2HookGame game = level.view();
    std::vector<bots::BotCommand> out;
    for (std::uint64_t slot : {0u, 1u})
        answer_bot_menus_cod2(state, &game, slot, SERVER_ID, out, &bots::cod2::answer_cod2_menu);
    ASSERT_EQ(state.game.hooks.weapon_choices.size(), 2u);
    // The chooser is handed the random state, so the test does not fix which weapon comes first;
    // it asks only that the two differ and are both allowed.
    const std::string first = state.game.hooks.weapon_choices[0].second;
    const std::string second = state.game.hooks.weapon_choices[1].second;
    EXPECT_NE(first, second);
    for (const std::string& weapon : {first, second})
        EXPECT_TRUE(weapon == "m1garand_mp" || weapon == "thompson_mp");
    // The chooser takes the random state by value, so whatever it draws leaves the record's own
    // state where it was.
    EXPECT_EQ(state.admin.records.at(0).rng, 0x1234567u);
    EXPECT_EQ(state.admin.records.at(1).rng, 0x1234569u);
    const std::vector<bots::BotCommand> expected = {{0, fmt::format("mr {} 1 {}", SERVER_ID, first)},
                                                    {1, fmt::format("mr {} 1 {}", SERVER_ID, second)}};
    EXPECT_EQ(out, expected);
}

TEST(Cod2BotAdapterView, TheClientRecordFillsTheAdaptersView) {
    HookLevel level;
    Cod2ClientRecord& record = level.add_client(0, {1.0f, 2.0f, 3.0f});
    // The fields get values that differ from one another, so two of them swapped in the adapter's
    // view would fail a check.
    record.weapons.weapon = 2;
    record.weapons.weaponstate = 14;
    record.weapons.fWeaponPosFrac = 1.0f;
    record.ps.mantleState.flags = 0x8;
    record.ps.pm_flags = 0x4020;
    record.ps.groundEntityNum = 1023;
    record.ps.pm_type = 1;
    record.ps.holdBreathTimer = 250;
    record.ps.eventSequence = 6;
    record.ps.events = {141, 0, 140, 7};
    record.ps.delta_angles = {10, 20, 30};
    game::cod2::Cod2WeaponRecords weapons;
    // Records 0 and 1 stay as the resize made them and only record 2 gets the overlay reticle.
    // Making weapon 1 current at the end therefore turns the hold-breath test off with the same
    // table.
    weapons.records.resize(3);
    game::cod2::Cod2WeaponRecord scope;
    scope.adsOverlayReticle = 1;
    weapons.records[2] = scope;
    const bots::cod2::Cod2AdapterClient client = adapter_client_cod2(record, &weapons);
    EXPECT_EQ(client.weapon, 2);
    EXPECT_EQ(client.weapon_state, 14);
    EXPECT_EQ(client.mantle_flags, 0x8);
    EXPECT_EQ(client.pm_flags, 0x4020);
    EXPECT_EQ(client.ground_entity, 1023);
    EXPECT_EQ(client.move_type, 1);
    EXPECT_EQ(client.origin, (math::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(client.ads_frac, 1.0f);
    EXPECT_EQ(client.breath_time, 250);
    EXPECT_EQ(client.event_sequence, 6);
    // The ring is handed over in storage order. At sequence 6 the next event would go to place 2,
    // yet nothing is rotated, so a reader has to index it by the sequence.
    EXPECT_EQ(client.events, (std::array<std::int32_t, 4>{141, 0, 140, 7}));
    EXPECT_EQ(client.delta_angles, (std::array<std::int32_t, 3>{10, 20, 30}));
    EXPECT_TRUE(client.weapon_holds_breath);
    EXPECT_FALSE(adapter_client_cod2(record, nullptr).weapon_holds_breath);
    record.weapons.weapon = 1;
    EXPECT_FALSE(adapter_client_cod2(record, &weapons).weapon_holds_breath);
}

// A bot in slot 0 hurt by the player in slot 1.
struct AttackRig {
    AttackRig() {
        level.add_client(0, {0.0f, 0.0f, 0.0f});
        level.add_client(1, {100.0f, 0.0f, 0.0f});
        level.level_time = 10000;
        note();  // the first look remembers the counter
    }
    // `at` is the level time of the hit, to be read against the rig's clock of 10000. The step of
    // `damageEvent` is what marks the hit as new; changing only the attacker or direction would
    // leave the counter the hook compares unchanged.
    void hurt(std::int32_t at, bool from_world = false) {
        Cod2ClientRecord& bot = level.client(0);
        bot.last_attacker = game::cod2::LastAttacker{1, at};
        bot.damage_dir = {0.25f, -0.5f, 0.75f};
        bot.damage_from_world = from_world;
        ++bot.ps.damageEvent;
    }
    // The reference is into the state, so the next call overwrites what it refers to. Tests that
    // check several fields copy the note first.
    const bots::cod2::Cod2AttackerNote& note() {
        const Cod2HookGame game = level.view();
        note_attacker_cod2(state, &game, 0);
        return state.hooks.attacker_note;
    }
    HookLevel level;
    Cod2BotHostState state;
};

TEST(Cod2BotAttackerNote, AFreshHitMakesANotePublishedWhileYoungAndTheAttackerPlays) {
    AttackRig rig;
    EXPECT_EQ(rig.state.hooks.attacker_note.valid, 0);
    // The hit is 500 ms old when the hook looks at 10000, recent enough to make a note; the next
    // test shows that 1000 ms is too old.
    rig.hurt(9500);
    const bots::cod2::Cod2AttackerNote note = rig.note();
    EXPECT_EQ(note.valid, 1);
    EXPECT_EQ(note.bot, 0u);
    EXPECT_EQ(note.attacker, 1u);
    // The age runs from the tick that made the note and not from the hit, so it is 0 here although
    // the hit came 500 ms earlier.
    EXPECT_EQ(note.age, 0);
    // The vector takes x and y of the damage direction, and the amount takes its z.
    EXPECT_EQ(note.vector, (std::array<float, 2>{0.25f, -0.5f}));
    EXPECT_EQ(note.amount, 0.75f);

    rig.level.level_time = 10000 + 1999;
    EXPECT_EQ(rig.note().valid, 1);
    EXPECT_EQ(rig.note().age, 1999);
    rig.level.level_time = 10000 + 2000;
    EXPECT_EQ(rig.note().valid, 0);

    // Setting the clock back gives an age of 500 and the note is valid again: expiry is judged on
    // each call and does not erase the remembered attacker.
    rig.level.level_time = 10500;
    EXPECT_EQ(rig.note().valid, 1);
    // The note is still young, so only the attacker's move type can make it invalid; after that,
    // the emptied slot does the same.
    rig.level.client(1).ps.pm_type = game::cod2::PM_DEAD;
    EXPECT_EQ(rig.note().valid, 0);
    rig.level.clients[1].reset();
    EXPECT_EQ(rig.note().valid, 0);
}

TEST(Cod2BotAttackerNote, AnOldHitAndAHitFromTheWorld) {
    {
        AttackRig rig;
        rig.hurt(9000);  // 1000 ms before
        EXPECT_EQ(rig.note().valid, 0);
    }
    {
        AttackRig rig;
        rig.hurt(9999, true);
        const bots::cod2::Cod2AttackerNote note = rig.note();
        EXPECT_EQ(note.valid, 1);
        // `hurt` set a direction of (0.25, -0.5, 0.75), but a hit from the world publishes zeros
        // in its place while the note itself stays valid.
        EXPECT_EQ(note.vector, (std::array<float, 2>{0.0f, 0.0f}));
        EXPECT_EQ(note.amount, 0.0f);
    }
    {
        AttackRig rig;
        // This time the bot's own slot is emptied, not the attacker's.
        rig.level.clients[0].reset();
        EXPECT_EQ(rig.note().valid, bots::cod2::COD2_NO_ATTACKER_NOTE);
    }
}

// A bot in slot 0 at the room's west side looking east, an enemy in slot 1
// 45 degrees to its left.
struct SightRig {
    SightRig() {
        level.world = game::cod2::testing::box_room().level.collision.get();
        // Yaw 0 looks along +x, and the enemy lies 100 along x and 100 along y from the bot, which
        // gives the 45 degrees.
        level.add_client(0, {-100.0f, 0.0f, 0.125f});
        level.add_client(1, {0.0f, 100.0f, 0.125f});
    }
    bots::Sighting sight(const BotHostStateCod2& state) {
        const Cod2HookGame game = level.view();
        return bot_sight_cod2(state, &game, 0, teams);
    }
    HookLevel level;
    // Team codes by client slot. They have to differ for slot 1 to count as an enemy.
    std::vector<std::int32_t> teams{1, 2};
};

TEST(Cod2BotSight, TheConeIsTheProfilesAnd120WithoutARecord) {
    SightRig rig;
    BotHostStateCod2 state = bots_state();
    const bots::Sighting seen = rig.sight(state);
    EXPECT_TRUE(seen.seen);
    EXPECT_EQ(seen.slot, 1u);
    // The cone is a full angle, so half of it is compared with the enemy's 45 degrees: 120 gives
    // 60 and 100 gives 50, which reach it, while 60 gives 30 and does not.
    add_bot(state, 0).skill.view_cone = 60.0f;
    EXPECT_FALSE(rig.sight(state).seen);
    state.admin.records.at(0).skill.view_cone = 100.0f;
    EXPECT_TRUE(rig.sight(state).seen);
    // The attacker of the bot's note is seen outside the cone.
    state.admin.records.at(0).skill.view_cone = 60.0f;
    state.game.hooks.attacker_note = {0, 0, 1, 0, 0, {}, 0.0f};
    EXPECT_TRUE(rig.sight(state).seen);
}

TEST(Cod2BotSight, NoSightingForASpectatorANoWorldOrNoGame) {
    SightRig rig;
    BotHostStateCod2 state = bots_state();
    rig.level.client(0).ps.pm_type = game::cod2::PM_SPECTATOR;
    EXPECT_FALSE(rig.sight(state).seen);
    // Put back to normal so that the missing world alone explains the next result.
    rig.level.client(0).ps.pm_type = game::cod2::PM_NORMAL;
    rig.level.world = nullptr;
    EXPECT_FALSE(rig.sight(state).seen);
    EXPECT_FALSE(bot_sight_cod2(state, nullptr, 0, rig.teams).seen);
}

TEST(Cod2BotSight, WithShootingOffNoEnemyIsSeenWhileNoisesAndMenusGoOn) {
    SightRig rig;
    rig.level.configstrings[1249] = "team_britishgerman";
    BotHostStateCod2 state = bots_state(false);
    add_bot(state, 0);
    Cod2HookGame game = rig.level.view();
    EXPECT_FALSE(bot_sight_cod2(state, &game, 0, rig.teams).seen);

    // The result is dropped on purpose: this scan makes the clients known. Without it the shot
    // raised next would belong to a client first seen and stay unheard.
    gather_noises_cod2(state.game, &game);
    // `game` was taken before this edit, but its span refers to the same record, so the second
    // scan sees the new event.
    raise_event(rig.level.client(1), COD2_EV_FIRE_WEAPON);
    EXPECT_EQ(gather_noises_cod2(state.game, &game).size(), 1u);
    state.game.pending_server_commands[0] = {"t 3"};
    std::vector<bots::BotCommand> out;
    answer_bot_menus_cod2(state, &game, 0, SERVER_ID, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, fmt::format("mr {} 3 allies", SERVER_ID));
}

TEST(Cod2BotViewSource, SummariesOfTheClients) {
    HookLevel level;
    level.add_client(0, {1.0f, 2.0f, 3.0f}).ps.velocity = {4.0f, 5.0f, 6.0f};
    level.add_client(1, {0.0f, 0.0f, 0.0f}).ps.pm_type = game::cod2::PM_NORMAL_LINKED;
    level.add_client(2, {0.0f, 0.0f, 0.0f}).ps.pm_type = game::cod2::PM_SPECTATOR;
    level.add_client(3, {0.0f, 0.0f, 0.0f});
    level.add_client(5, {0.0f, 0.0f, 0.0f});
    // Slot 5 differs from slot 0 in these two fields: ground entity 1023 makes `on_ground` false,
    // and pm flag 0x20 makes `move_flag` true.
    level.client(5).ps.groundEntityNum = 1023;
    level.client(5).ps.pm_flags = 0x20;
    // Slot 3 marked dead; slot 5 lies past the game's flags and is not.
    level.game_clients.resize(4);
    // Slot 3 keeps a normal move type, so bit 0 of this word is the only thing that can make it
    // not alive.
    level.game_clients[3].flags = 1;
    const Cod2HookGame game = level.view();

    const std::optional<bots::PlayerView> first = bot_view_source_cod2(&game, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->origin, (math::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(first->velocity, (math::Vec3{4.0f, 5.0f, 6.0f}));
    EXPECT_TRUE(first->alive);
    EXPECT_TRUE(first->on_ground);
    EXPECT_FALSE(first->move_flag);

    EXPECT_TRUE(bot_view_source_cod2(&game, 1)->alive);
    EXPECT_FALSE(bot_view_source_cod2(&game, 2)->alive);
    EXPECT_FALSE(bot_view_source_cod2(&game, 3)->alive);
    EXPECT_EQ(bot_view_source_cod2(&game, 4), std::nullopt);  // free record
    const std::optional<bots::PlayerView> last = bot_view_source_cod2(&game, 5);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->alive);
    EXPECT_FALSE(last->on_ground);
    EXPECT_TRUE(last->move_flag);
    EXPECT_EQ(bot_view_source_cod2(&game, 6), std::nullopt);  // past the records
    EXPECT_EQ(bot_view_source_cod2(nullptr, 0), std::nullopt);
}

TEST(Cod2BotTickEnd, ClearsWhatLastsOneTickAndKeepsTheMemories) {
    Cod2BotHostState state;
    auto& h = state.hooks;
    // The fields the tick end clears are first moved off their cleared values, because a fresh
    // state would pass the checks below without the call.
    state.pending_server_commands[1] = {"t 3"};
    h.weapon_choices = {{1, "bar_mp"}};
    h.level_time = 7000;
    h.gametype_is_dm = true;
    h.turrets.push_back({});
    h.look_override.active = true;
    h.attacker_note = {1, 1, 2, 0, 10, {}, 0.0f};
    h.use_request.kind = 3;
    h.live_grenades.push_back({{}, 6500});
    h.event_sequences[1] = 4;
    h.attacker_memory[1].damage_count = 2;

    end_bot_tick_cod2(state);
    // Shows the order inside the tick end: the level time is copied before it is set to 0. The
    // other way round, 0 would arrive here and the next scan would take old launches as new.
    EXPECT_EQ(h.last_noise_time, 7000);
    EXPECT_TRUE(state.pending_server_commands.empty());
    EXPECT_TRUE(h.weapon_choices.empty());
    EXPECT_TRUE(h.turrets.empty());
    EXPECT_FALSE(h.look_override.active);
    EXPECT_EQ(h.attacker_note.valid, bots::cod2::COD2_NO_ATTACKER_NOTE);
    EXPECT_EQ(h.use_request.kind, bots::cod2::COD2_NO_USE_REQUEST);
    EXPECT_EQ(h.level_time, 0);
    EXPECT_FALSE(h.gametype_is_dm);
    EXPECT_EQ(h.live_grenades.size(), 1u);
    // These memories compare one tick with the next. If the event counts were cleared, each client
    // would be first seen on every tick and its shots would never be heard.
    EXPECT_EQ(h.event_sequences.at(1), 4);
    EXPECT_EQ(h.attacker_memory.at(1).damage_count, 2);
}

TEST(Cod2BotAdapterView, TheStandingTestOnTheDemoLevel) {
    // The demo level's room as the level loads it.
    const std::unique_ptr<game::cod2::testing::Scene> demo =
        game::cod2::testing::load_scene(tools::scene_cod2_demo_room());
    ASSERT_NE(demo, nullptr);
    // Borrowed from `demo`, which has to stay in scope until the last check.
    const world::CollisionWorld* world = demo->level.collision.get();
    ASSERT_NE(world, nullptr);
    // On the open floor a player stands; half inside the room's patch it
    // does not.
    EXPECT_TRUE(stand_clear_cod2(world, {-128.0f, -128.0f, 0.125f}));
    // The box spans -15 to 15 in x and y and 8 to 78 in z here, and starts in the patch's solid.
    // The next line asks about the same point without a world, so there only the null world can
    // make the answer true.
    EXPECT_FALSE(stand_clear_cod2(world, {0.0f, 0.0f, 8.0f}));
    EXPECT_TRUE(stand_clear_cod2(nullptr, {0.0f, 0.0f, 8.0f}));
}

}  // namespace
}  // namespace brov::bots::cod2
