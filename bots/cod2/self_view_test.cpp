/*
 * Builds a small CoD2 level by hand and checks the self view and the projectile point that the bot
 * code derives from it. Each test fills a rig with weapon defs, client records, cvars or missiles,
 * then has the rig bundle them into a host and build the view. Weapons have to be added before
 * they are given, because giving takes the index that adding returned. The rig's tables are
 * public, so a test can change one between two views and see which fact follows from it.
 */
#include "bots/cod2/self_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "game/cod2/pmove_testing.h"
#include "nav/graph_testing.h"

namespace brov::bots::cod2 {
namespace {

using brov::cod2::WeaponEnumIndex;
using game::cod2::testing::weapon_def;

// A level's weapon table, with the defs it points at, and two client slots.
struct Cod2ViewRig {
    // The weapon entries hold raw pointers to these defs. Each def has its own allocation, so the
    // pointers stay good when this vector grows.
    std::vector<std::unique_ptr<brov::cod2::Cod2WeaponDef>> defs;
    game::cod2::Cod2WeaponList weapons;
    std::vector<std::optional<game::cod2::Cod2ClientRecord>> clients;
    std::vector<bots::BotGameState> game{2, bots::BotGameState{100, 100, 0}};
    std::vector<game::cod2::Cod2Missile> missiles;
    CvarStore cvars;
    nav::LevelNavSource level;
    nav::BotNavState nav_state;

    Cod2ViewRig() {
        // Index 0 is filled with a blank entry, so the first added weapon gets index 1.
        weapons.entries.resize(1);
        clients.resize(2);
        // Only slot 0 is occupied. Slot 1 exists but stays empty until a test emplaces it, which
        // gives the tests a free slot to ask about.
        clients[0].emplace();
        clients[0]->ps.viewHeightCurrent = 60;
        level.collision = std::make_shared<const world::CollisionWorld>();
    }
    // Adds a weapon at the next index, with its ammo in slot = clip slot = index.
    std::int32_t add(std::initializer_list<game::cod2::testing::FieldValue> fields, std::string name = "test_mp") {
        defs.push_back(std::make_unique<brov::cod2::Cod2WeaponDef>(weapon_def(fields)));
        defs.back()->name = std::move(name);
        // Taken before the push, so the size is the position the new entry will have.
        const auto index = static_cast<std::int32_t>(weapons.entries.size());
        weapons.entries.push_back(game::cod2::Cod2WeaponEntry{defs.back().get(), index, index, 0});
        return index;
    }
    void give(std::int32_t index, std::int32_t reserve, std::int32_t clip, std::size_t client = 0) {
        auto& w = clients[client]->weapons;
        // Ownership is one bit per weapon in 32-bit words: index 1 is bit 1 of word 0, and index
        // 33 would be bit 1 of word 1.
        w.weapons[static_cast<std::size_t>(index) / 32] |= 1u << (index % 32);
        w.ammo[static_cast<std::size_t>(index)] = reserve;
        w.ammoClip[static_cast<std::size_t>(index)] = clip;
    }
    // The host receives pointers to the rig's weapons, cvars and level, so it must not outlive the
    // rig.
    Cod2SelfViewHost host() const { return {clients, game, &weapons, missiles, &cvars, &level}; }
    bots::BotSelfView view(std::uint64_t client = 0, bots::BotTargetRecord target = {}) const {
        return build_bot_self_view_cod2({nav_state, std::nullopt, {}, {}}, host(), client, target);
    }
};

const WeaponEnumIndex PISTOL{4};
const WeaponEnumIndex RIFLE{0};

// Gives the bot a single weapon per case, which ties each flag of the view to that weapon's class
// and ammo.
TEST(BuildBotSelfViewCod2, WeaponChoicesAndAmmo) {
    struct Case {
        const char* what;
        bool clip_only;
        std::int32_t reserve;
        std::int32_t clip;
        WeaponEnumIndex cls;
        bool usable;
        bool primary;
        bool pistol;
    };
    // Rounds in either the clip or the reserve make a weapon usable, except that a clip-only
    // weapon counts its clip alone: 90 in reserve with an empty clip is not usable. A pistol is
    // reported even when empty, while the rifle counts as primary only in the case where it is
    // usable.
    const Case cases[] = {
        {"pistol, empty", false, 0, 0, PISTOL, false, false, true},
        {"pistol, loaded", false, 0, 7, PISTOL, true, false, true},
        {"clip-only rifle, full reserve, empty clip", true, 90, 0, RIFLE, false, false, false},
        {"rifle, reserve only", false, 90, 0, RIFLE, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cod2ViewRig rig;
        const std::int32_t i = rig.add({{"weaponClass", c.cls}, {"clipOnly", c.clip_only}});
        rig.give(i, c.reserve, c.clip);
        const bots::BotSelfView v = rig.view();
        // The rig is new for each case, so the index is 1 and the expected mask is 2.
        EXPECT_EQ(v.owned_weapons, std::uint64_t{1} << i);
        EXPECT_EQ(v.usable_weapons, c.usable ? std::uint64_t{1} << i : 0u);
        EXPECT_EQ(v.has_primary, c.primary);
        EXPECT_EQ(v.has_pistol, c.pistol);
        EXPECT_EQ(v.pistol_weapon, c.pistol ? i : bots::NO_WEAPON_CHOICE);
        EXPECT_FALSE(v.has_frag);
        // No current weapon.
        EXPECT_EQ(v.clip_ammo, 0xFFFF);
        EXPECT_EQ(v.clip_size, 0);
    }
}

// Owns two pistols and two long guns, so the lower index must win in each kind, and holds the
// rifle so that its timings and clip show up in the view.
TEST(BuildBotSelfViewCod2, TheFirstOfEachKindWinsAndTheCurrentWeaponsFacts) {
    Cod2ViewRig rig;
    const std::int32_t pistol_a = rig.add({{"weaponClass", PISTOL}, {"raiseTime", std::int32_t{300}}});
    const std::int32_t pistol_b = rig.add({{"weaponClass", PISTOL}});
    const std::int32_t rifle = rig.add({{"weaponClass", RIFLE}, {"boltAction", true}, {"fireTime", std::int32_t{100}},
                                        {"rechamberTime", std::int32_t{900}}, {"clipSize", std::int32_t{40000}},
                                        {"dropTime", std::int32_t{50}}, {"reloadEmptyTime", std::int32_t{0}},
                                        {"reloadTime", std::int32_t{2000}}},
                                       "kar98k_sniper_mp");
    const std::int32_t smg = rig.add({{"weaponClass", WeaponEnumIndex{2}}});
    const std::int32_t frag = rig.add({{"weaponClass", WeaponEnumIndex{5}}, {"offhandClass", WeaponEnumIndex{1}},
                                       {"cookOffHold", true}});
    // Everything is loaded alike, so ammo cannot decide which weapon is chosen.
    for (const std::int32_t i : {pistol_a, pistol_b, rifle, smg, frag}) rig.give(i, 5, 5);
    rig.clients[0]->weapons.weapon = rifle;
    const bots::BotSelfView v = rig.view();
    EXPECT_EQ(v.pistol_weapon, pistol_a);
    EXPECT_EQ(v.primary_weapon, rifle);
    EXPECT_EQ(v.frag_weapon, frag);
    EXPECT_TRUE(v.frag_cook_hold);
    // For this bolt-action rifle the interval is fireTime plus rechamberTime: 100 + 900.
    EXPECT_EQ(v.shot_interval, 1000);
    // The def's 40000 is capped at 32767, the largest signed 16-bit value.
    EXPECT_EQ(v.clip_size, 32767);
    EXPECT_EQ(v.clip_ammo, 5);
    EXPECT_EQ(v.reload_time, 2000);
    // Dropping the rifle takes 50 and raising the first pistol 300. The second pistol has no
    // raiseTime set here, so 350 also shows which pistol was used.
    EXPECT_EQ(v.pistol_switch_time, 350);
    EXPECT_FALSE(v.full_auto);
    EXPECT_TRUE(v.scoped);
    EXPECT_EQ(v.move_speed_scale, 1.0f);
    EXPECT_EQ(v.select_weapon, rifle);
    // The same rig with slot 0 in the last list of the input: the selection moves from the held
    // rifle to the frag.
    const bots::BotSelfView with_grenade = build_bot_self_view_cod2(
        {rig.nav_state, std::nullopt, {}, std::vector<std::uint64_t>{0}}, rig.host(), 0, {});
    EXPECT_EQ(with_grenade.select_weapon, frag);
}

TEST(BuildBotSelfViewCod2, AFreeOrMissingSlotGivesNoView) {
    Cod2ViewRig rig;
    // Slot 1 is inside the table but empty, 2 is the first index past its end, and 64 is far past
    // it.
    for (const std::uint64_t client : {1u, 2u, 64u}) {
        SCOPED_TRACE(client);
        EXPECT_EQ(rig.view(client).target.tag, 2u);
        EXPECT_EQ(cod2_seen_entry_point(rig.host(), client), std::nullopt);
    }
    // An occupied slot hands the caller's target through, so tag 2 above comes from the missing
    // client.
    EXPECT_EQ(rig.view(0, {1, 0, {}}).target.tag, 1u);
}

// Sets up one player state that touches many fields at once, then marks the bot dead through its
// game state.
TEST(BuildBotSelfViewCod2, StrandedTargetEyeGametypeAndState) {
    Cod2ViewRig rig;
    auto& ps = rig.clients[0]->ps;
    ps.origin = {512, 0, 0};
    ps.pm_type = game::cod2::PM_NORMAL_LINKED;
    ps.groundEntityNum = 1023;
    ps.pm_flags = 0x20;
    // There is no navigation graph yet, and without one the bot is not reported as stranded.
    EXPECT_FALSE(rig.view().stranded);
    // Nodes 0 and 1 link to each other, while the node at x = 512, where the bot stands, has no
    // edges. With the seed point at the origin, the bot's node cannot be reached from it.
    rig.nav_state.nav_graph = std::make_shared<const nav::NavGraph>(
        nav::testing::finished_graph_from({{0, 0, 0}, {32, 0, 0}, {512, 0, 0}}, {{0, 1}, {1, 0}}, 32.0f));
    rig.level.seed_points = {{0, 0, 0}};
    rig.clients[1].emplace();
    rig.clients[1]->ps.origin = {10, 20, 30};
    rig.clients[1]->ps.viewHeightCurrent = 40;
    rig.cvars.insert_or_assign("G_GAMETYPE", Cvar{"sd"});
    const bots::BotSelfView v = rig.view(0, {1, 1, {}});
    EXPECT_TRUE(v.stranded);
    EXPECT_TRUE(v.on_ladder);
    EXPECT_TRUE(v.flag_b10);
    EXPECT_FALSE(v.on_ground);
    EXPECT_TRUE(v.pm_normal_linked);
    EXPECT_TRUE(v.alive_and_moving);
    // The eye is the target's origin raised by its current view height: 30 + 40 = 70.
    EXPECT_EQ(v.target_eye, (math::Vec3{10, 20, 70}));
    EXPECT_TRUE(v.gametype_sd);
    EXPECT_EQ(v.plan_kind, bots::PLAN_NONE);
    // The player state is unchanged here, so this flag alone turns the bot dead.
    rig.game[0].flags = 1;
    EXPECT_TRUE(rig.view().dead);
    EXPECT_FALSE(rig.view().alive_and_moving);
}

// The movement flag follows pm flag 0x20 alone.
TEST(BuildBotSelfViewCod2, TheMovementFlagIsPmFlag0x20) {
    Cod2ViewRig rig;
    // 0x4020 sets another bit beside 0x20 and must still count; ~0x20 sets every bit but that one
    // and must not.
    for (const auto& [flags, set] : std::vector<std::pair<std::int32_t, bool>>{
             {0, false}, {0x20, true}, {0x10, false}, {0x4020, true}, {~0x20, false}}) {
        SCOPED_TRACE(flags);
        rig.clients[0]->ps.pm_flags = flags;
        EXPECT_EQ(rig.view().flag_b10, set);
    }
}

TEST(Cod2SeenEntryPoint, ExplosivesOnlyAndTheBotsOwnWithoutASightTest) {
    struct Case {
        const char* what;
        std::int32_t radius;
        std::int32_t inner;
        std::optional<std::uint64_t> owner;
        math::Vec3 at;
        bool seen;
    };
    // Both the radius and the inner damage must be above zero, and an inner damage of 1 is enough.
    // The last two cases differ only in the owner: the bot in slot 0 knows of its own missile at a
    // place where it does not see that of slot 1.
    const Case cases[] = {
        {"explosive ahead", 256, 1, std::nullopt, {100, 0, 0}, true},
        {"no inner damage", 256, 0, std::nullopt, {100, 0, 0}, false},
        {"no radius", 0, 200, std::nullopt, {100, 0, 0}, false},
        {"another's far behind", 256, 200, 1, {-300, 0, 0}, false},
        {"own far behind", 256, 200, 0, {-300, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cod2ViewRig rig;
        const std::int32_t nade = rig.add({{"explosionRadius", c.radius}, {"explosionInnerDamage", c.inner}});
        game::cod2::Cod2Missile m;
        m.owner = c.owner;
        m.current_origin = c.at;
        m.weapon = static_cast<std::uint8_t>(nade);
        rig.missiles.push_back(m);
        EXPECT_EQ(cod2_seen_entry_point(rig.host(), 0).has_value(), c.seen);
        // The view must agree with the direct query for the same missile.
        EXPECT_EQ(rig.view().projectile_point.has_value(), c.seen);
        // An exploded missile no longer counts, not even the bot's own.
        rig.missiles[0].state = game::cod2::Cod2MissileState::Exploded;
        EXPECT_EQ(cod2_seen_entry_point(rig.host(), 0), std::nullopt);
    }
}

}  // namespace
}  // namespace brov::bots::cod2
