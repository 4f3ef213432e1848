/*
 * Pins down three steps of the CoD4 bot adapter: queued server commands become menu answers and
 * weapon-switch orders, player views and projectile rows become noises, and a damage counter
 * becomes an attacker note. The steps keep their memory in maps and vectors that the caller passes
 * in, so the tests build these by hand and read them back afterwards. For gunfire and attackers
 * the order of calls matters: the first look at a client only stores its counter, and a later call
 * reports what changed since. NoiseRig and AttackerRig hold that memory between calls, while the
 * case tables carry the boundary values.
 */
#include "bots/cod4/adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "base/internal_error.h"
#include "cod4/net/delta.h"
#include "game/cod4/pmove_wire.h"

namespace brov::bots::cod4 {
namespace {

using game::entity::EntityHandle;

constexpr std::uint32_t SERVER_ID = 77;

// Menu names with a team menu at 3, a class menu at 5, "changeclass" at 9
// and an unset name at 1.
std::vector<std::string> menu_names(bool with_class_menu = true) {
    // Twelve names make 11 the last valid index, so "t 12" is the first number past the end.
    std::vector<std::string> names(12);
    names[0] = "main";
    names[3] = "team_marinesopfor";
    names[5] = "changeclass_marines";
    names[6] = "class_opfor";
    if (with_class_menu) names[9] = "changeclass";
    return names;
}

// The requested team is the text that comes back as the last word of a team menu answer, as in "mr
// 77 3 axis".
BotRecord team_bot(const char* team = "allies") {
    BotRecord record;
    record.requested_team = team;
    return record;
}

// Pending commands go three ways. "a N" is taken out and stored as an order, "t N" for a class
// menu is taken out and sets class_due, and the rest stays in items in its old order. A "t N" that
// names another menu gets a "v g_scriptMainMenu" line put in front of it.
TEST(Cod4BotAdapterMenus, CommandsPassOnOrBecomeOrders) {
    struct Case {
        std::vector<std::string> pending;
        std::vector<std::string> items;
        // Left unset where the orders map must stay empty.
        std::optional<WeaponSwitchOrder> order;
        bool class_due;
    };
    // 4294967295 is the largest number 32 bits hold, so one more fails to parse and the command
    // passes on unchanged, as do negative and missing numbers. Of two orders the later one stays.
    // Text after a menu number is tolerated, as in "t +3 x". The menu called exactly "changeclass"
    // passes on like a team menu and does not make a class due.
    const Case cases[] = {
        {{"a 7"}, {}, WeaponSwitchOrder{7, 20}, false},
        {{"a  +12 "}, {}, WeaponSwitchOrder{12, 20}, false},
        {{"a 4294967295"}, {}, WeaponSwitchOrder{4294967295u, 20}, false},
        {{"a 4294967296"}, {"a 4294967296"}, std::nullopt, false},
        {{"a -1", "a +", "a x", "a", "ab 3"}, {"a -1", "a +", "a x", "a", "ab 3"}, std::nullopt, false},
        {{"a 3", "a 4"}, {}, WeaponSwitchOrder{4, 20}, false},
        {{"t 3"}, {"v g_scriptMainMenu team_marinesopfor", "t 3"}, std::nullopt, false},
        {{"n", "t +3 x", "e"},
         {"n", "v g_scriptMainMenu team_marinesopfor", "t +3 x", "e"},
         std::nullopt,
         false},
        {{"t 1"}, {"t 1"}, std::nullopt, false},
        {{"t 12"}, {"t 12"}, std::nullopt, false},
        {{"t 99999999999999999999"}, {"t 99999999999999999999"}, std::nullopt, false},
        {{"t -3", "t", "t x"}, {"t -3", "t", "t x"}, std::nullopt, false},
        {{"t 5"}, {}, std::nullopt, true},
        {{"t 6", "t 0"}, {"v g_scriptMainMenu main", "t 0"}, std::nullopt, true},
        {{"t 9"}, {"v g_scriptMainMenu changeclass", "t 9"}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pending.front());
        // A new map for each case, so that an order left by one row cannot satisfy the next.
        std::map<std::uint64_t, WeaponSwitchOrder> orders;
        const Cod4MenuPass pass = pass_menu_commands_cod4(orders, 4, c.pending, menu_names());
        EXPECT_EQ(pass.items, c.items);
        EXPECT_EQ(pass.class_due, c.class_due);
        if (c.order) {
            EXPECT_EQ(orders.at(4), *c.order);
        } else {
            EXPECT_TRUE(orders.empty());
        }
    }
    std::map<std::uint64_t, WeaponSwitchOrder> orders;
    // Index 5 still holds "changeclass_marines" here, so a name that merely starts with
    // changeclass does not stand in for the exact one.
    EXPECT_FALSE(
        pass_menu_commands_cod4(orders, 4, std::vector<std::string>{"t 5"}, menu_names(false)).class_due)
        << "no menu named changeclass";
}

TEST(Cod4BotAdapterMenus, AnOrderNeverReachesTheMenuAnswers) {
    std::map<std::uint64_t, WeaponSwitchOrder> orders;
    std::map<std::uint64_t, std::uint32_t> classes;
    BotRecord record = team_bot();
    const std::vector<std::string> pending{"a 7"};
    std::vector<BotCommand> out;
    bot_adapter_cod4(orders, classes, &record, 2, &pending, menu_names(), SERVER_ID, out);
    EXPECT_TRUE(out.empty());
    // An unset noted_number shows that the 7 of the order did not reach the record as if it were a
    // menu number.
    EXPECT_FALSE(record.noted_number.has_value());
    EXPECT_EQ(orders.at(2), (WeaponSwitchOrder{7, 20}));
}

TEST(Cod4BotAdapterMenus, TeamMenusAnswerThroughTheSharedMenuAnswers) {
    std::map<std::uint64_t, WeaponSwitchOrder> orders;
    std::map<std::uint64_t, std::uint32_t> classes;
    BotRecord record = team_bot("axis");
    const std::vector<std::string> pending{"t 3", "t 3"};
    std::vector<BotCommand> out;
    bot_adapter_cod4(orders, classes, &record, 2, &pending, menu_names(), SERVER_ID, out);
    // The words after "mr" are the server id, the menu's index and the answer.
    EXPECT_EQ(out, (std::vector<BotCommand>{{2, "mr 77 3 axis"}})) << "a menu is answered once";
    EXPECT_TRUE(classes.empty());
}

TEST(Cod4BotAdapterMenus, AClassAnswerComesAfterTheMenuAnswers) {
    std::map<std::uint64_t, WeaponSwitchOrder> orders;
    std::map<std::uint64_t, std::uint32_t> classes;
    BotRecord record = team_bot();
    // The class menu is queued first on purpose: its answer must still come out last.
    const std::vector<std::string> pending{"t 5", "t 3"};
    std::vector<BotCommand> out;
    bot_adapter_cod4(orders, classes, &record, 2, &pending, menu_names(), SERVER_ID, out);
    // The class answer carries index 9, that of "changeclass", although the menu that asked for it
    // was number 5.
    EXPECT_EQ(out, (std::vector<BotCommand>{{2, "mr 77 3 allies"}, {2, "mr 77 9 assault_mp,0"}}));
    EXPECT_EQ(classes.at(2), 0u);

    out.clear();
    const std::vector<std::string> again{"t 6"};
    // The class stored by the first call is used again. A new count would find class 0 taken once
    // and the others free, and would answer with specops.
    bot_adapter_cod4(orders, classes, &record, 2, &again, menu_names(), SERVER_ID, out);
    EXPECT_EQ(out, (std::vector<BotCommand>{{2, "mr 77 9 assault_mp,0"}}))
        << "a class_ menu, the bot's class";

    out.clear();
    const std::vector<std::string> five{"t 5"};
    // The bot still has its class, but with no "changeclass" index to address there is nothing to
    // send.
    bot_adapter_cod4(orders, classes, &record, 2, &five, menu_names(false), SERVER_ID, out);
    EXPECT_TRUE(out.empty()) << "without a changeclass menu";
}

// The choice counts the classes stored for the bots and takes the lowest index among the least
// used. The first five bots get 0 to 4; the sixth finds each taken once and starts again at 0.
TEST(Cod4BotAdapterMenus, BotsTakeTheLeastTakenClassInTurn) {
    std::map<std::uint64_t, WeaponSwitchOrder> orders;
    std::map<std::uint64_t, std::uint32_t> classes;
    const std::vector<std::string> pending{"t 5"};
    std::vector<std::string> answers;
    for (std::uint64_t bot = 0; bot < 6; ++bot) {
        // The record is new for each bot, so only the shared classes map carries the counts from
        // one bot to the next.
        BotRecord record = team_bot();
        std::vector<BotCommand> out;
        bot_adapter_cod4(orders, classes, &record, bot, &pending, menu_names(), SERVER_ID, out);
        ASSERT_EQ(out.size(), 1u);
        answers.push_back(out[0].text);
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"mr 77 9 assault_mp,0", "mr 77 9 specops_mp,0",
                                                 "mr 77 9 heavygunner_mp,0", "mr 77 9 demolitions_mp,0",
                                                 "mr 77 9 sniper_mp,0", "mr 77 9 assault_mp,0"}));
    // A gap left by a bot that went is filled first; a stored class past
    // the table counts for none.
    classes.erase(1);
    // With bot 1 gone the counts for classes 0 to 4 are 2, 0, 1, 1, 1. The 7 lies past the five
    // classes and must not be used as an index into the counts, so bot 6 takes class 1.
    classes[40] = 7;
    BotRecord record = team_bot();
    std::vector<BotCommand> out;
    bot_adapter_cod4(orders, classes, &record, 6, &pending, menu_names(), SERVER_ID, out);
    EXPECT_EQ(out.at(0).text, "mr 77 9 specops_mp,0");
}

TEST(Cod4BotAdapterMenus, WithoutARecordOnlyTheOrdersAreKept) {
    std::map<std::uint64_t, WeaponSwitchOrder> orders;
    std::map<std::uint64_t, std::uint32_t> classes;
    const std::vector<std::string> pending{"t 3", "a 9", "t 5"};
    std::vector<BotCommand> out;
    // A null record stops the menu and class answers, yet the order between them is still taken
    // out and stored.
    bot_adapter_cod4(orders, classes, nullptr, 2, &pending, menu_names(), SERVER_ID, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(classes.empty());
    EXPECT_EQ(orders.at(2), (WeaponSwitchOrder{9, 20}));
    BotRecord record = team_bot();
    bot_adapter_cod4(orders, classes, &record, 3, nullptr, menu_names(), SERVER_ID, out);
    EXPECT_TRUE(out.empty()) << "no pending commands";
}

// A live player at `origin` with view height 60 whose ring holds `events`
// with sequence `sequence`.
ClientView player(std::int32_t sequence, std::array<std::int32_t, 4> events = {}, math::Vec3 origin = {}) {
    ClientView view;
    view.pm_type = 0;
    // Rows further down with otherFlags 0 are not treated as players, so a live view needs this
    // value.
    view.otherFlags = 4;
    view.origin = origin;
    view.viewHeightCurrent = 60.0f;
    view.events.eventSequence = sequence;
    view.events.events = events;
    return view;
}

// Keeps the arguments of gather_noises_cod4 alive between calls. The first three members are
// memory that the call itself updates; the views and the game are input that a test edits before
// calling again.
struct NoiseRig {
    std::vector<NoiseEvent> gather() {
        return gather_noises_cod4(fire_event_seen, seen_blast_ids, remembered, views, game);
    }
    // The event sequence last seen for each client; a client without an entry gets a silent first
    // look.
    std::unordered_map<std::uint64_t, std::int32_t> fire_event_seen;
    // Blasts and flying projectiles already dealt with, kept while their rows are still listed.
    std::vector<EntityHandle> seen_blast_ids;
    // The resting projectiles of the previous call. One that is missing from the next call's rows
    // may be the origin of a blast.
    std::vector<Cod4ProjectileRow> remembered;
    ClientViews views;
    Cod4AdapterGame game;
};

// Events sit in a ring of four, at the slot given by the sequence modulo 4. Going from 10 to 11
// reads slot 2, and from 14 to 16 reads slots 2 and 3. Going from 10 to 16 has overwritten the
// oldest two, so only 12 to 15 are read, which are slots 0 to 3.
TEST(Cod4BotAdapterNoises, GunfireIsHeardFromTheEventsSinceTheLastLook) {
    struct Case {
        const char* name;
        std::int32_t first;
        std::int32_t then;
        std::array<std::int32_t, 4> events;
        bool heard;
    };
    const Case cases[] = {
        {"26 raised", 10, 11, {0, 0, 26, 0}, true},
        {"27 raised", 10, 11, {0, 0, 27, 0}, true},
        {"another event", 10, 11, {0, 0, 25, 0}, false},
        {"fire in an older slot", 10, 11, {0, 0, 0, 26}, false},
        {"two new slots", 14, 16, {26, 0, 0, 0}, false},
        {"two new slots, fire in the second", 14, 16, {0, 0, 0, 27}, true},
        {"a jump of 6 looks at the last four", 10, 16, {26, 0, 0, 0}, true},
        {"nothing new", 10, 10, {26, 26, 26, 26}, false},
        {"a sequence that went back", 10, 8, {26, 26, 26, 26}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoiseRig rig;
        rig.views[5] = player(c.first, c.events, {100.0f, 200.0f, 10.0f});
        EXPECT_TRUE(rig.gather().empty()) << "a first look hears nothing";
        // The ring was full from the start, so moving the sequence is the only thing that can make
        // a shot new.
        rig.views[5].events.eventSequence = c.then;
        const std::vector<NoiseEvent> noises = rig.gather();
        if (c.heard) {
            // The noise is placed two thirds of the view height above the origin: 10 + 60 * 2/3
            // gives about 50.
            EXPECT_EQ(noises,
                      (std::vector<NoiseEvent>{{5, {100.0f, 200.0f, 10.0f + 60.0f * 0.6666667f}, 2000.0f}}));
        } else {
            EXPECT_TRUE(noises.empty());
        }
        // The sequence is stored even when it went back from 10 to 8, so later shots are measured
        // from the new value.
        EXPECT_EQ(rig.fire_event_seen.at(5), c.then);
    }
}

TEST(Cod4BotAdapterNoises, OnlyLivePlayersFireAndTheOthersAreForgotten) {
    struct Case {
        const char* name;
        std::int32_t pm_type;
        std::int32_t other_flags;
        bool dead;
    };
    const Case cases[] = {
        {"pm_type 2", 2, 4, false},
        {"not a player view", 1, 0, false},
        {"dead in the game", 0, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoiseRig rig;
        rig.views[1] = player(10, {26, 26, 26, 26});
        rig.views[1].pm_type = c.pm_type;
        rig.views[1].otherFlags = c.other_flags;
        rig.game.dead = {0, c.dead ? std::uint8_t{1} : std::uint8_t{0}};
        // With 8 seen and the sequence at 10, slots 0 and 1 would count as shots, so only the
        // live-player test keeps this silent. Dropping the entry makes the next live look a first
        // look again.
        rig.fire_event_seen[1] = 8;
        EXPECT_TRUE(rig.gather().empty());
        EXPECT_FALSE(rig.fire_event_seen.contains(1));
    }
    NoiseRig rig;
    // Added out of order, so the ascending sources expected below do not simply mirror the order
    // of insertion.
    for (std::uint64_t client : {9u, 2u, 6u}) rig.views[client] = player(4, {27, 27, 27, 27});
    rig.views[1] = player(4, {26, 26, 26, 26});
    rig.views[1].pm_type = 1;
    (void)rig.gather();
    // Going from 4 to 5 opens slot 0 alone, hence a single noise for each client.
    for (auto& [client, view] : rig.views) view.events.eventSequence = 5;
    std::vector<std::int64_t> sources;
    for (const NoiseEvent& noise : rig.gather()) sources.push_back(noise.source);
    EXPECT_EQ(sources, (std::vector<std::int64_t>{1, 2, 6, 9})) << "ascending, one each; pm_type 1 plays";
}

constexpr std::uint32_t FRAG_WEAPON = 3;
constexpr std::uint32_t SMOKE_WEAPON = 4;
constexpr std::uint32_t ROCKET_WEAPON = 5;
constexpr std::uint32_t RIFLE_WEAPON = 1;

// Indexed by weapon number, with 5 the last valid one. Of these rows the frag and the rocket are
// audible: the first value must be non-zero, and a second value of 2 silences the smoke weapon.
std::vector<Cod4NoiseWeapon> noise_weapons() {
    std::vector<Cod4NoiseWeapon> weapons(6);
    weapons[FRAG_WEAPON] = {256, 1};
    weapons[SMOKE_WEAPON] = {256, 2};
    weapons[ROCKET_WEAPON] = {300, 0};
    weapons[RIFLE_WEAPON] = {0, 0};
    return weapons;
}

// The defaults describe a projectile at rest that belongs to client 7; state and eflags are given
// for one in flight.
Cod4ProjectileRow projectile(std::uint32_t number, std::uint32_t weapon, math::Vec3 position,
                             std::optional<std::uint64_t> source = 7, std::int32_t state = 0,
                             std::uint32_t eflags = 0) {
    return Cod4ProjectileRow{source, EntityHandle{number, 1}, weapon, position, eflags, state};
}

// A blast row names no source, which is why blasts have to be matched with projectiles that
// vanished. The 2 in the handle keeps it distinct from a projectile with the same number.
Cod4BlastRow blast(std::uint32_t number, std::uint32_t weapon, math::Vec3 position) {
    return Cod4BlastRow{EntityHandle{number, 2}, weapon, position};
}

TEST(Cod4BotAdapterNoises, TheWeaponTest) {
    const std::vector<Cod4NoiseWeapon> weapons = noise_weapons();
    EXPECT_TRUE(explosive_audible(weapons, FRAG_WEAPON));
    EXPECT_TRUE(explosive_audible(weapons, ROCKET_WEAPON));
    EXPECT_FALSE(explosive_audible(weapons, SMOKE_WEAPON));
    EXPECT_FALSE(explosive_audible(weapons, RIFLE_WEAPON));
    // A weapon number past the table is inaudible and must not be used to read it.
    EXPECT_FALSE(explosive_audible(weapons, 6));
    EXPECT_FALSE(explosive_audible(weapons, std::numeric_limits<std::uint32_t>::max()));
}

TEST(Cod4BotAdapterNoises, ABlastIsHeardWithTheSourceOfTheGrenadeThatVanishedNearest) {
    NoiseRig rig;
    rig.game.weapons = noise_weapons();
    rig.game.projectiles = {projectile(40, FRAG_WEAPON, {0, 0, 0}, 7),
                            projectile(41, FRAG_WEAPON, {500, 0, 0}, 8),
                            projectile(42, SMOKE_WEAPON, {0, 0, 0}, 9)};
    EXPECT_TRUE(rig.gather().empty()) << "grenades at rest state make no noise";
    // The smoke grenade is remembered too; the weapon test is applied to blasts and flights, not
    // to this list.
    EXPECT_EQ(rig.remembered, rig.game.projectiles);

    rig.game.projectiles = {};
    rig.game.blasts = {blast(60, SMOKE_WEAPON, {0, 0, 0}), blast(61, FRAG_WEAPON, {490, 10, 0})};
    // The blast lies about 14 units from grenade 41 and 490 from grenade 40, so it takes source 8.
    // The noise stands at the blast's position, not at the grenade's.
    EXPECT_EQ(rig.gather(), (std::vector<NoiseEvent>{{8, {490, 10, 0}, 1500.0f}}));
    // The memory is replaced by the current rows, so a vanished grenade can be matched only in the
    // call that first misses it.
    EXPECT_TRUE(rig.remembered.empty());
    EXPECT_EQ(rig.seen_blast_ids, (std::vector<EntityHandle>{{61, 2}})) << "a smoke blast is never marked";
    EXPECT_TRUE(rig.gather().empty()) << "the same blast record is heard once";
    EXPECT_TRUE(rig.gather().empty());
    rig.game.blasts = {};
    (void)rig.gather();
    EXPECT_TRUE(rig.seen_blast_ids.empty()) << "pruned once the record is gone";
}

// Each blast looks for the nearest vanished projectile of its own weapon and uses it up. If that
// one has no source, the blast makes no noise and does not fall back on one further away.
TEST(Cod4BotAdapterNoises, BlastsMatchVanishedProjectilesOfTheirWeaponOnce) {
    const std::vector<Cod4NoiseWeapon> weapons = noise_weapons();
    const std::vector<Cod4ProjectileRow> remembered = {
        projectile(40, FRAG_WEAPON, {100, 0, 0}, 7), projectile(41, ROCKET_WEAPON, {0, 0, 0}, 8),
        projectile(42, FRAG_WEAPON, {-100, 0, 0}, 9), projectile(43, FRAG_WEAPON, {0, 0, 500}, std::nullopt),
        projectile(44, FRAG_WEAPON, {0, 50, 0}, 10)};
    // Grenade 44 is still listed and so has not vanished, though it lies closer to some of the
    // blasts than the rest.
    const std::vector<Cod4ProjectileRow> current = {projectile(44, FRAG_WEAPON, {0, 50, 0}, 10)};
    EXPECT_EQ(vanished_projectiles(remembered, current),
              (std::vector<Cod4ProjectileRow>{remembered[0], remembered[1], remembered[2], remembered[3]}));
    struct Case {
        const char* name;
        std::vector<Cod4BlastRow> blasts;
        std::vector<std::int64_t> sources;
    };
    // A blast at {0, 100, 0} is equally far from 40 and 42, and the earlier row wins. With two
    // blasts at {100, 0, 0} the first uses up 40, so the second takes 42, 200 units away. In the
    // last case the third blast gets the sourceless 43 and the fourth finds nothing left.
    const Case cases[] = {
        {"the nearest has no source", {blast(60, FRAG_WEAPON, {0, 0, 450})}, {}},
        {"the earlier of two at one distance", {blast(60, FRAG_WEAPON, {0, 100, 0})}, {7}},
        {"each vanished one once",
         {blast(60, FRAG_WEAPON, {100, 0, 0}), blast(61, FRAG_WEAPON, {100, 0, 0})},
         {7, 9}},
        {"its own weapon only", {blast(60, ROCKET_WEAPON, {100, 0, 0})}, {8}},
        {"a third blast finds the sourceless one",
         {blast(60, FRAG_WEAPON, {100, 0, 0}), blast(61, FRAG_WEAPON, {-100, 0, 0}),
          blast(62, FRAG_WEAPON, {0, 0, 0}), blast(63, FRAG_WEAPON, {0, 0, 0})},
         {7, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EntityHandle> seen;
        std::vector<std::int64_t> sources;
        for (const NoiseEvent& noise : blast_noises_cod4(seen, remembered, current, c.blasts, weapons)) {
            EXPECT_EQ(noise.radius, 1500.0f);
            sources.push_back(noise.source);
        }
        EXPECT_EQ(sources, c.sources);
        // Blasts without a source are marked as well, so they are not matched again in a later
        // call.
        EXPECT_EQ(seen.size(), c.blasts.size()) << "every audible blast is marked";
    }
}

TEST(Cod4BotAdapterNoises, ExplosivesInFlightAreHeardOnce) {
    const std::vector<Cod4NoiseWeapon> weapons = noise_weapons();
    // Flight is heard when the state is 1 and eflags has 0x20. Row 41 fails on the state, row 42
    // on the flag and row 43 on its weapon. Row 44 passes but has no source, so it is marked
    // without making a noise.
    const std::vector<Cod4ProjectileRow> flying = {
        projectile(40, ROCKET_WEAPON, {1, 2, 3}, 7, 1, 0x20),
        projectile(41, ROCKET_WEAPON, {4, 5, 6}, 8, 0, 0x20),
        projectile(42, ROCKET_WEAPON, {7, 8, 9}, 9, 1, 0x10),
        projectile(43, SMOKE_WEAPON, {0, 0, 0}, 10, 1, 0x20),
        projectile(44, FRAG_WEAPON, {0, 0, 0}, std::nullopt, 1, 0x20)};
    EXPECT_TRUE(flying[0].audible_in_flight());
    EXPECT_FALSE(flying[1].audible_in_flight());
    EXPECT_FALSE(flying[2].audible_in_flight());
    std::vector<EntityHandle> seen;
    EXPECT_EQ(blast_noises_cod4(seen, {}, flying, {}, weapons),
              (std::vector<NoiseEvent>{{7, {1, 2, 3}, 1500.0f}}));
    EXPECT_EQ(seen, (std::vector<EntityHandle>{{40, 1}, {44, 1}}));
    EXPECT_TRUE(blast_noises_cod4(seen, {}, flying, {}, weapons).empty());
    EXPECT_EQ(seen.size(), 2u) << "still listed, still marked";
}

TEST(Cod4BotAdapterNoises, GunfireComesBeforeTheBlasts) {
    NoiseRig rig;
    rig.game.weapons = noise_weapons();
    rig.views[3] = player(1);
    (void)rig.gather();
    // Going from 1 to 2 reads slot 1, where the 26 is. The rocket appears in the same call, so
    // both kinds of noise meet in one result.
    rig.views[3] = player(2, {0, 26, 0, 0});
    rig.game.projectiles = {projectile(40, ROCKET_WEAPON, {9, 9, 9}, 5, 1, 0x20)};
    const std::vector<NoiseEvent> noises = rig.gather();
    ASSERT_EQ(noises.size(), 2u);
    EXPECT_EQ(noises[0].source, 3);
    EXPECT_EQ(noises[1].source, 5);
    EXPECT_TRUE(rig.remembered.empty()) << "only projectiles whose state word is 0 are remembered";
}

// A bot whose player state holds `damage_event`.
struct AttackerRig {
    AttackerRig() {
        slots.fill(0);
        // The third entry views the rig's own slots, so a later damage() shows in the next note()
        // without assigning again. A copied rig would still look at the slots of the first.
        game.player_states = {{}, {}, slots};
        // Client 2 is the victim throughout; its direction has length 5, which makes the unit
        // vector {0, 0.6, 0.8}.
        game.damage_directions = {std::nullopt, std::nullopt, math::Vec3{0.0f, 3.0f, 4.0f}};
        game.dead = {0, 0, 0};
        views[1] = player(0);
        views[2] = player(0);
    }
    void damage(std::int32_t event) { slots[damage_event_slot_cod4()] = static_cast<std::uint32_t>(event); }
    // By default the remembered hit came from client 1 at time 1000, so a hit's age is the clock
    // minus 1000.
    AttackerNote note(std::int32_t clock, std::optional<RememberedHit> hit = RememberedHit{1, 1000}) {
        return note_attacker_cod4(trackers, views, game, hit, clock, 2);
    }

    brov::cod4::PlayerStateSlots slots{};
    Cod4AdapterGame game;
    ClientViews views;
    // Per victim: the last damage counter, and the attacker, time and direction taken when it last
    // changed.
    std::map<std::uint64_t, AttackerTracker> trackers;
};

TEST(Cod4BotAdapterAttacker, DamageEventIsFoundByName) {
    // Field offsets are in bytes and the slots are 32 bits wide, so 312 / 4 gives slot 78.
    EXPECT_EQ(damage_event_slot_cod4(), 78u);
    const auto row =
        std::find_if(brov::cod4::PLAYER_STATE_FIELDS_COD4.begin(), brov::cod4::PLAYER_STATE_FIELDS_COD4.end(),
                     [](const auto& r) { return r.name == std::string_view("damageEvent"); });
    ASSERT_NE(row, brov::cod4::PLAYER_STATE_FIELDS_COD4.end());
    EXPECT_EQ(row->offset, 312u);
}

TEST(Cod4BotAdapterAttacker, AHitIsAttributedWhileUnder1000MsOld) {
    struct Case {
        std::int32_t seen_at;
        bool attributed;
    };
    // The hit was at 1000: at 1999 it is 999 ms old and counts, at 2000 it is 1000 ms old and does
    // not.
    for (const Case c : {Case{1000, true}, Case{1999, true}, Case{2000, false}, Case{5000, false}}) {
        SCOPED_TRACE(c.seen_at);
        AttackerRig rig;
        rig.damage(3);
        EXPECT_EQ(rig.note(900), (AttackerNote{2, false, 0, 0, {}})) << "a first look takes the counter";
        rig.damage(4);
        const AttackerNote note = rig.note(c.seen_at);
        EXPECT_EQ(note.present, c.attributed);
        EXPECT_EQ(rig.trackers.at(2).direction_known, c.attributed);
        if (c.attributed) {
            // The age is 0 even at 1999, because it runs from the moment of attribution and not
            // from the hit.
            EXPECT_EQ(note, (AttackerNote{2, true, 1, 0, {0.0f, 0.6f, 0.8f}}));
        }
        // The counter is taken over even when the hit is too old, so the same change is not looked
        // at again later.
        EXPECT_EQ(rig.trackers.at(2).damage_event, 4);
    }
}

TEST(Cod4BotAdapterAttacker, ANewDamageEventWithoutAMemoryHasNoAttacker) {
    AttackerRig rig;
    (void)rig.note(1000, std::nullopt);
    rig.damage(1);
    EXPECT_EQ(rig.note(1010, std::nullopt), (AttackerNote{2, false, 0, 0, {}}));
    // The change is still recorded with its time, 1010, but with no attacker and no direction.
    EXPECT_EQ(rig.trackers.at(2), (AttackerTracker{1, false, 0, 1010, {}}));
}

TEST(Cod4BotAdapterAttacker, AnAttributedHitIsReportedForAgesUpTo1999) {
    AttackerRig rig;
    (void)rig.note(1000);
    rig.damage(1);
    // Attribution happens at 1100, and the ages below count from there. The counter then stays
    // still, so the later calls only report the stored hit.
    ASSERT_TRUE(rig.note(1100).present);
    for (const std::int32_t age : {0, 1, 1500, 1999}) {
        SCOPED_TRACE(age);
        const AttackerNote note = rig.note(1100 + age);
        EXPECT_TRUE(note.present);
        EXPECT_EQ(note.age, static_cast<std::uint32_t>(age));
        EXPECT_EQ(note.attacker, 1u);
    }
    // 3100 - 1100 reaches the limit of 2000. Only present turns false; the attacker and the age
    // are still filled in.
    const AttackerNote old = rig.note(3100);
    EXPECT_FALSE(old.present);
    EXPECT_EQ(old.age, 2000u);
    EXPECT_EQ(old.attacker, 1u);
}

TEST(Cod4BotAdapterAttacker, TheAttackerMustPlay) {
    struct Case {
        const char* name;
        std::int32_t pm_type;
        std::int32_t other_flags;
        bool dead;
        bool has_view;
    };
    const Case cases[] = {
        {"playing", 1, 4, false, true},        {"pm_type 2", 2, 4, false, true},
        {"no player view", 0, 0, false, true}, {"dead in the game", 0, 4, true, true},
        {"no view", 0, 4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttackerRig rig;
        (void)rig.note(1000);
        // The attacker's view is changed after the first look and together with the new damage
        // event, so the test falls on the moment of attribution.
        rig.damage(1);
        rig.views[1].pm_type = c.pm_type;
        rig.views[1].otherFlags = c.other_flags;
        rig.game.dead[1] = c.dead ? 1 : 0;
        if (!c.has_view) rig.views.erase(1);
        EXPECT_EQ(rig.note(1100).present, std::string_view(c.name) == "playing");
    }
}

// A vector that cannot be scaled to length 1, being missing, zero, infinite or not a number,
// becomes zero, so no such value gets into the note.
TEST(Cod4BotAdapterAttacker, TheHitDirectionIsMadeUnitLengthOrZero) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::optional<math::Vec3> given;
        math::Vec3 direction;
    };
    const Case cases[] = {
        {math::Vec3{0.0f, 3.0f, 4.0f}, {0.0f, 0.6f, 0.8f}},
        {math::Vec3{-2.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}},
        {std::nullopt, {}},
        {math::Vec3{}, {}},
        {math::Vec3{inf, 0.0f, 0.0f}, {}},
        {math::Vec3{std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f}, {}},
    };
    for (const Case& c : cases) {
        AttackerRig rig;
        rig.game.damage_directions[2] = c.given;
        (void)rig.note(1000);
        rig.damage(1);
        EXPECT_EQ(rig.note(1100).direction, c.direction);
    }
}

TEST(Cod4BotAdapterAttacker, WithoutAPlayerStateNoAttacker) {
    AttackerRig rig;
    // An empty entry means that the client has no player state: the note is blank and no tracker
    // is made.
    rig.game.player_states[2] = {};
    EXPECT_EQ(rig.note(1000), (AttackerNote{2, false, 0, 0, {}}));
    EXPECT_TRUE(rig.trackers.empty());
    // Client 40 lies past the three entries and is treated the same way.
    EXPECT_EQ(note_attacker_cod4(rig.trackers, rig.views, rig.game, std::nullopt, 0, 40),
              (AttackerNote{40, false, 0, 0, {}}));
    // Ten slots cannot hold slot 78. A state that is present but too short is an internal error,
    // unlike an empty one.
    const std::array<std::uint32_t, 10> short_slots{};
    rig.game.player_states[2] = short_slots;
    EXPECT_THROW((void)rig.note(1000), InternalError);
}

// A missing client gives null and no entry is created, so callers have to check before they read
// the view.
TEST(Cod4BotAdapterViews, ClientViewOfIsALookup) {
    ClientViews views;
    views[4] = player(9);
    ASSERT_NE(client_view_of(views, 4), nullptr);
    EXPECT_EQ(client_view_of(views, 4)->events.eventSequence, 9);
    EXPECT_EQ(client_view_of(views, 5), nullptr);
}

}  // namespace
}  // namespace brov::bots::cod4
