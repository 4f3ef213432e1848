/*
 * Runs the self view builder against a small in-memory host and checks weapon choice, the no-view
 * cases, angle conversion, life and movement flags, and explosive sightings. The rig owns the
 * lists that the host only borrows as spans. Tests register a weapon first and then give it to
 * client 0, because giving looks up the weapon's ammunition indices. Each call for a view builds a
 * new one, so a test can edit the snapshot and ask again.
 */
#include "bots/cod4/self_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace brov::bots::cod4 {
namespace {

// Two client slots (the first with a snapshot), a weapon list and a
// gathered source over an empty world.
struct Cod4ViewRig {
    // The second slot starts empty, which serves both as the client without a snapshot and as a
    // target that a test can fill in.
    std::vector<std::optional<Cod4ClientSnapshot>> snapshots{2};
    std::vector<bots::BotGameState> game{2, bots::BotGameState{100, 100, 0}};
    // One absent entry takes index 0, so the first weapon added gets index 1.
    std::vector<Cod4BotWeapon> weapons{1};
    std::vector<Cod4Projectile> projectiles;
    CvarStore cvars;
    nav::BotNavState nav_state;

    Cod4ViewRig() {
        snapshots[0].emplace();
        snapshots[0]->body.view_height = 60;
        snapshots[0]->flags = 0x4;
        auto source = std::make_shared<nav::LevelNavSource>();
        // The builder reads the collision world through this pointer for the projectile search.
        source->collision = std::make_shared<const world::CollisionWorld>();
        nav_state.cod4_nav_source = std::move(source);
    }
    // A weapon at the next index using ammo and clip slot `ammo_slot`.
    std::int32_t add(Cod4BotWeapon w, std::uint32_t ammo_slot) {
        w.present = true;
        // An ammo index set beforehand is kept, while 0 counts as not set. This lets a case put
        // its reserve at index 64 and its clip at a normal index.
        w.ammo_index = w.ammo_index ? w.ammo_index : ammo_slot;
        w.clip_index = ammo_slot;
        weapons.push_back(w);
        return static_cast<std::int32_t>(weapons.size() - 1);
    }
    // Owns weapon `j` in the next slot.
    void give(std::int32_t j, std::int32_t reserve, std::int32_t clip) {
        Cod4ClientSnapshot& s = *snapshots[0];
        // The same word and bit split that the builder reads: index 1 is bit 1 of word 0.
        s.owned[static_cast<std::size_t>(j) / 32] |= 1u << (j % 32);
        const Cod4BotWeapon& w = weapons[static_cast<std::size_t>(j)];
        s.reserve_ammo[w.ammo_index] = reserve;
        s.clip_ammo[w.clip_index] = clip;
        // Slot numbers follow the order of the calls: the first weapon given stands in slot 1, the
        // second in slot 2.
        s.weapon_slots.push_back(j);
    }
    bots::BotSelfView view(std::uint64_t client = 0, bots::BotTargetRecord target = {}) const {
        return build_bot_self_view_cod4({nav_state, std::nullopt, {}, {}}, {snapshots, game, weapons, projectiles, &cvars},
                                        client, target);
    }
};

Cod4BotWeapon of_class(std::uint32_t cls, std::uint32_t offhand = 0) {
    Cod4BotWeapon w;
    w.weapon_class = cls;
    w.offhand_class = offhand;
    return w;
}

TEST(BuildBotSelfViewCod4, WeaponChoicesBySlotAndTheReserveIndexLimit) {
    struct Case {
        const char* what;
        Cod4BotWeapon weapon;
        std::int32_t reserve;
        std::int32_t clip;
        bool usable;
        bool pistol;
        bool primary;
        bool frag;
    };
    Cod4BotWeapon high_reserve = of_class(0);
    // The first reserve index past the limit of 63. The case stores 90 rounds there, yet the
    // weapon must come out unusable.
    high_reserve.ammo_index = 64;
    Cod4BotWeapon clip_only = of_class(0);
    // The 90 reserve rounds of this case must be ignored, leaving only the empty clip to count.
    clip_only.clip_only = true;
    const Case cases[] = {
        {"pistol, empty", of_class(4), 0, 0, false, true, false, false},
        {"rifle, reserve index 64", high_reserve, 90, 0, false, false, false, false},
        {"clip-only rifle, empty clip", clip_only, 90, 0, false, false, false, false},
        {"rifle, loaded", of_class(0), 0, 5, true, false, true, false},
        {"item class", of_class(9), 0, 5, true, false, false, false},
        {"frag", of_class(5, 1), 1, 0, true, false, false, true},
        {"offhand pistol class", of_class(4, 2), 1, 0, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case keeps the weapon at index 1 and slot 1, which the expected masks
        // depend on.
        Cod4ViewRig rig;
        const std::int32_t j = rig.add(c.weapon, 3);
        rig.give(j, c.reserve, c.clip);
        const bots::BotSelfView v = rig.view();
        // Slot numbers start at 1, so slot 1 is bit 1 and bit 0 stays clear. Ownership is expected
        // even for the empty weapons.
        EXPECT_EQ(v.owned_weapons, 1u << 1);
        EXPECT_EQ(v.usable_weapons, c.usable ? 1u << 1 : 0u);
        EXPECT_EQ(v.has_pistol, c.pistol);
        EXPECT_EQ(v.has_primary, c.primary);
        EXPECT_EQ(v.has_frag, c.frag);
        // The first case has no rounds at all and still names its slot, since the pistol choice
        // does not depend on ammunition.
        EXPECT_EQ(v.pistol_weapon, c.pistol ? 1 : bots::NO_WEAPON_CHOICE);
    }
}

TEST(BuildBotSelfViewCod4, TheFirstSlotOfEachKindInWeaponIndexOrderWins) {
    Cod4ViewRig rig;
    Cod4BotWeapon sniper = of_class(0);
    sniper.bolt_action = true;
    sniper.fire_time = 100;
    sniper.rechamber_time = 900;
    sniper.fire_mode = 1;
    sniper.scope = 1;
    // This rifle gets weapon index 1 and the next one index 2; giving them in reverse order is
    // what separates index order from slot order.
    const std::int32_t rifle_a = rig.add(sniper, 1);
    const std::int32_t rifle_b = rig.add(of_class(0), 2);
    // Slots in the other order: rifle_b in slot 1, rifle_a in slot 2.
    rig.give(rifle_b, 0, 5);
    rig.give(rifle_a, 0, 5);
    rig.snapshots[0]->current_weapon = rifle_a;
    const bots::BotSelfView v = rig.view();
    // Slot 2 holds weapon index 1, the lower index, so it wins over slot 1.
    EXPECT_EQ(v.primary_weapon, 2);
    EXPECT_EQ(v.select_weapon, 2);
    // For this bolt-action weapon the rechamber time is added to the fire time: 100 + 900 = 1000.
    EXPECT_EQ(v.shot_interval, 1000);
    EXPECT_FALSE(v.full_auto);
    EXPECT_TRUE(v.scoped);
    EXPECT_EQ(v.clip_ammo, 5);
}

TEST(BuildBotSelfViewCod4, NoSnapshotOrNoSourceGivesNoView) {
    Cod4ViewRig rig;
    EXPECT_EQ(rig.view(1).target.tag, 2u);
    // Client 9 is past the end of the list, whereas client 1 is within it but empty; both must
    // give the no-view tag 2.
    EXPECT_EQ(rig.view(9).target.tag, 2u);
    // With a snapshot and a source, the caller's target tag comes through unchanged; the same call
    // after the source is dropped gives 2.
    EXPECT_EQ(rig.view(0, {1, 0, {}}).target.tag, 1u);
    rig.nav_state.cod4_nav_source.reset();
    EXPECT_EQ(rig.view(0, {1, 0, {}}).target.tag, 2u);
}

TEST(BuildBotSelfViewCod4, DeltaAnglesFlagsAndTargetEye) {
    Cod4ViewRig rig;
    Cod4ClientSnapshot& s = *rig.snapshots[0];
    // Covers a positive, a negative and a not-a-number angle. The expected results are 16384 for
    // 90 degrees, a quarter of 65536, then -8191 for -45 and 0 for the last.
    s.delta_angles_deg = {90.0f, -45.0f, std::nanf("")};
    s.pm_flags = 0x8 | 0x4;
    s.pm_type = 1;
    rig.snapshots[1].emplace();
    rig.snapshots[1]->body.origin = {1, 2, 3};
    rig.snapshots[1]->body.view_height = 60;
    const bots::BotSelfView v = rig.view(0, {3, 1, {}});
    EXPECT_EQ(v.delta_angles, (std::array<std::int32_t, 3>{16384, -8191, 0}));
    ASSERT_TRUE(v.delta_angles_deg.has_value());
    // Only this element is compared, because a not-a-number value is unequal even to itself and
    // would fail a comparison of the whole vector.
    EXPECT_EQ((*v.delta_angles_deg)[1], -45.0f);
    EXPECT_TRUE(v.on_ladder);
    EXPECT_EQ(v.pm_flag_4, 1);
    EXPECT_TRUE(v.alive_and_moving);
    // The target is client 1, whose origin height 3 plus view height 60 gives 63.
    EXPECT_EQ(v.target_eye, (math::Vec3{1, 2, 63}));
    // The reference points at the rig's own snapshot, so the next view sees this change. Clearing
    // the flag alone ends being in play, with the movement type still 1.
    s.flags = 0;
    EXPECT_FALSE(rig.view().alive_and_moving);
    s.flags = 0x4;
    // The lowest movement type that counts as dead.
    s.pm_type = 7;
    EXPECT_TRUE(rig.view().dead);
}

// The fight step and the usercmd cut read "in play" and the movement flag
// from these; left unset, a spawned bot never aims, fires or moves.
TEST(BuildBotSelfViewCod4, InPlayAndTheMovementFlagFollowThePlayerState) {
    struct Case {
        const char* name;
        std::int32_t pm_type;
        std::uint8_t flags;
        std::int32_t pm_flags;
        bool in_play;
        bool movement;
    };
    // The third case keeps the movement flag set while out of play, showing that the two results
    // are independent.
    const Case cases[] = {
        {"playing, movement flag", 0, 0x4, 0x8, true, true},
        {"playing, linked", 1, 0x4, 0, true, false},
        {"not in the game", 0, 0, 0x8, false, true},
        {"dead", 7, 0x4, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cod4ViewRig rig;
        rig.snapshots[0]->pm_type = c.pm_type;
        rig.snapshots[0]->flags = c.flags;
        rig.snapshots[0]->pm_flags = c.pm_flags;
        const bots::BotSelfView v = rig.view();
        EXPECT_EQ(v.alive_playing, c.in_play);
        EXPECT_EQ(v.flag_b10, c.movement);
    }
}

TEST(BuildBotSelfViewCod4, OnlyFragsWithAPositiveValueAreExplosives) {
    struct Case {
        const char* what;
        std::uint32_t offhand;
        float value;
        bool seen;
    };
    // The last case has a positive value but another offhand class, so the value alone is not
    // enough.
    for (const Case& c : {Case{"frag", 1, 1.0f, true}, Case{"frag at 0", 1, 0.0f, false},
                          Case{"smoke", 2, 1.0f, false}}) {
        SCOPED_TRACE(c.what);
        Cod4ViewRig rig;
        Cod4BotWeapon w = of_class(5, c.offhand);
        w.projectile_value = c.value;
        const std::int32_t j = rig.add(w, 1);
        // The projectile lies 100 units along the first axis from a bot at the origin and has no
        // owner, so the cases differ only in the weapon's class and value.
        rig.projectiles.push_back({{100, 0, 0}, false, std::nullopt, j});
        EXPECT_EQ(rig.view().projectile_point.has_value(), c.seen);
    }
}

}  // namespace
}  // namespace brov::bots::cod4
