/*
 * Applies missile explosions to a small real level and checks what they leave behind: health,
 * queued "damage" notifies, touched triggers, radius events, the explosion list and spawned
 * explosion entities. ExplosionFixture builds the level with a weapon table, an attacker and a
 * target 128 units from the blast; a test then edits the record from record() and applies it.
 * Tests about entities go through apply() with services that have no collision world. Tests about
 * players or the protocol pass CountingServices, which counts how often a player's reach factor is
 * asked for. A player or trigger has to be linked into the level before the explosion is applied.
 */
#include "game/cod1/missile_explosion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

#include "game/area/area_tree.h"
#include "game/area/relink.h"
#include "game/cod1/explosion_reach.h"
#include "game/damage/combat_records.h"
#include "game/script/context.h"
#include "game/trigger/trigger_record.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/player_slot_testing.h"
#include "game/cod1/pusher.h"
#include "game/cod1/missile_explosion_testing.h"

namespace brov::game::cod1 {
namespace {

using game::entity::EntityHandle;

// Index of the weapon that the fixture defines; its table has two entries, so 1 is the last valid
// index.
constexpr std::uint8_t GRENADE = 1;
// Lies past the end of the two-entry weapon table, so a record carrying it finds no definition.
constexpr std::uint8_t UNDEFINED_WEAPON = 5;

// A level with one defined weapon, an attacker and a damageable-sized target, rebuilt for each
// test or case so that health, notifies and lists start fresh. The 64 player slots stay empty
// until playing_player fills one.
struct ExplosionFixture {
    std::unique_ptr<LevelCod1> level;
    std::vector<std::optional<testing::TestSlotCod1>> slots = std::vector<std::optional<testing::TestSlotCod1>>(64);
    EntityHandle attacker;
    EntityHandle target;

    // The area tree has to exist before spawn_at runs, because that links the target into it. The
    // weapon's numbers are picked for easy arithmetic: 200 damage at the centre, 50 at the edge of
    // a 256 unit radius.
    explicit ExplosionFixture(std::int32_t protocol = 6) : level(testing::level_cod1(protocol)) {
        level->state->geometry.area_tree = game::area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
        game::weapon::WeaponTable weapons(2);
        game::weapon::WeaponDef grenade;
        grenade.explosionRadius = 256.0f;
        grenade.explosionInnerDamage = 200;
        grenade.explosionOuterDamage = 50;
        weapons[GRENADE] = grenade;
        level->weapon_data = std::make_shared<const game::weapon::WeaponTable>(std::move(weapons));
        // The attacker gets no shape, contents or origin of its own here; the tests use it just
        // for its entity number.
        attacker = spawn();
        target = spawn_at({128.0f, 0.0f, 0.0f});
        // Far more health than one explosion takes, so the exact damage can be read from what is
        // left.
        set_health(target, 1000);
    }
    EntityHandle spawn() {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        // The result is dereferenced without a check, so the entity table must still have a free
        // entry.
        return *level->state->table().spawn_entity(scratch.ctx);
    }
    // A solid point entity linked at `origin`.
    EntityHandle spawn_at(const math::Vec3& origin) {
        const EntityHandle h = spawn();
        game::entity::GameEntity* e = level->state->table().get(h.number, h.generation);
        e->shape = game::entity::EntityShape::Box;
        e->contents = 1;
        // Shape, contents and origin are set before the relink, which files the entity in the area
        // tree by them. Relinking first would leave the tree with the entity's earlier state.
        game::script::write_origin_closure(level->vm, *level->state, h, origin, 0);
        gsc::vm::ThrowawayCtx scratch(level->vm);
        game::area::relink_entity(*level->state, scratch.ctx, h.number, h.generation);
        return h;
    }
    void set_health(EntityHandle h, std::int32_t health) {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        level->state->set_field_unchecked(scratch.ctx, h.number, h.generation, level->vm.atoms().intern_exact("health"),
                                          gsc::Value::integer(health));
    }
    // Reads the field back without checking that it exists, so it suits entities that were given a
    // health, as the constructor does for the target.
    std::int32_t health(EntityHandle h) {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        return level->state->read_field(scratch.ctx, h.number, h.generation, level->vm.atoms().intern_exact("health"))->as_int();
    }
    // A blast at the world origin, which puts the fixture's target at exactly half the weapon's
    // radius. Without an attacker the optional stays empty, which is how a record says there is
    // none.
    ExplosionRecordCod1 record(std::uint8_t weapon = GRENADE, bool with_attacker = true) {
        ExplosionRecordCod1 r;
        r.weapon = weapon;
        r.means_of_death = "MOD_GRENADE_SPLASH";
        r.origin = {0.0f, 0.0f, 0.0f};
        r.hit_point = {0.0f, 0.0f, 0.0f};
        r.direction = {1.0f, 0.0f, 0.0f};
        if (with_attacker) r.attacker = game::script::AttackerRef::entity_number(attacker.number);
        return r;
    }
    // Counts the "damage" notifies still waiting in the script state for this entity. Nothing in
    // the fixture delivers them, so they remain countable after apply().
    std::size_t notifies_on(EntityHandle h) {
        std::size_t n = 0;
        for (const auto& p : level->state->script.pending_notifies) n += p.receiver == h && p.event == "damage";
        return n;
    }
    void apply(const ExplosionRecordCod1& r) {
        testing::ExplosionServicesTesting services;
        apply_missile_explosion(*level, slots, r, services);
    }
};

// At 128 of 256 units half of the span between outer and inner damage is left: 50 + (200 - 50) *
// 0.5 = 125, and 1000 - 125 = 875.
TEST(MissileExplosion, TheRadiusDamageFallsOffToATargetAndIsQueuedOnIt) {
    ExplosionFixture f;
    f.apply(f.record());
    EXPECT_EQ(f.health(f.target), 875);
    EXPECT_EQ(f.notifies_on(f.target), 1u);
}

// The blast reaches an entity through the frame's damage adapter: the
// damage direction runs from the blast to 24 units above the target's
// origin, as the script's damage callback receives it.
TEST(MissileExplosion, TheDirectionToADamagedScriptModelAimsAboveItsOrigin) {
    ExplosionFixture f;
    f.level->state->combat.damageable.insert(f.target.packed());
    {
        gsc::vm::ThrowawayCtx scratch(f.level->vm);
        f.level->state->set_field_unchecked(scratch.ctx, f.target.number, f.target.generation,
                                            f.level->vm.atoms().intern_exact("classname"),
                                            gsc::Value::string(f.level->vm.atoms().intern_exact("script_model")));
    }
    f.apply(f.record());
    std::optional<math::Vec3> direction;
    // Takes the first vector among the arguments of the target's damage notifies as the direction;
    // vectors after it are ignored, so the check depends on the argument order.
    for (const auto& p : f.level->state->script.pending_notifies) {
        if (p.receiver != f.target || p.event != "damage") continue;
        for (const gsc::Value& v : p.args) {
            if (v.kind() == gsc::ValueKind::Vector && !direction) direction = v.as_vector();
        }
    }
    // The callback's direction is the unit vector along (128, 0, 24).
    ASSERT_TRUE(direction);
    // The length is the root of 16384 + 576, about 130.23, which gives a direction of roughly
    // (0.983, 0, 0.184). Aiming at the origin itself would give (1, 0, 0).
    const float length = std::sqrt(128.0f * 128.0f + 24.0f * 24.0f);
    EXPECT_NEAR((*direction)[0], 128.0f / length, 1e-6f);
    EXPECT_EQ((*direction)[1], 0.0f);
    EXPECT_NEAR((*direction)[2], 24.0f / length, 1e-6f);
}

// The target stands well within the radius, so its untouched health comes from the missing
// attacker. The explosion is listed all the same.
TEST(MissileExplosion, WithoutAnAttackerNoRadiusDamageIsDealt) {
    ExplosionFixture f;
    f.apply(f.record(GRENADE, false));
    EXPECT_EQ(f.health(f.target), 1000);
    EXPECT_EQ(f.notifies_on(f.target), 0u);
    EXPECT_EQ(game::damage::combat_state(*f.level->state).explosions.size(), 1u);
}

// The direct hit takes 30, leaving 970; with the radius damage of 125 on top it would be 845. The
// empty notify queue is a second sign, since radius damage queues a notify on its target. Both
// attacker cases run because the direct hit does not need an attacker.
TEST(MissileExplosion, TheDirectHitIsNotHurtAgainByTheRadiusDamage) {
    for (const bool with_attacker : {true, false}) {
        SCOPED_TRACE(with_attacker);
        ExplosionFixture f;
        f.level->state->combat.damageable.insert(f.target.packed());
        ExplosionRecordCod1 r = f.record(GRENADE, with_attacker);
        r.hit_entity = f.target.number;
        r.entity_damage = 30;
        f.apply(r);
        EXPECT_EQ(f.health(f.target), 970);
        EXPECT_EQ(f.notifies_on(f.target), 0u);
    }
}

// The record asks for a direct hit of 30 on an entity marked damageable, so the health of 1000
// shows that the missing definition alone stops the damage. The sound is raised by 40, from z 30
// to 70, while the listed origin keeps z 30.
TEST(MissileExplosion, AWeaponWithoutDefinitionGivesOnlyTheRadiusEventAndTheListEntry) {
    ExplosionFixture f;
    ExplosionRecordCod1 r = f.record(UNDEFINED_WEAPON);
    r.origin = {10.0f, 20.0f, 30.0f};
    r.hit_entity = f.target.number;
    r.entity_damage = 30;
    f.level->state->combat.damageable.insert(f.target.packed());
    f.apply(r);
    EXPECT_EQ(f.health(f.target), 1000);
    ASSERT_EQ(f.level->radius_events.size(), 1u);
    EXPECT_EQ(f.level->radius_events[0],
              (RadiusEventCod1{f.attacker.number, {10.0f, 20.0f, 70.0f}, EXPLOSION_HEARD_RADIUS}));
    const auto& listed = game::damage::combat_state(*f.level->state).explosions;
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].origin, (math::Vec3{10.0f, 20.0f, 30.0f}));
    EXPECT_TRUE(f.level->explosion_entities.empty());
}

// With the level time at 4000 the two times become 4500 and 4100. The weapon has no definition
// here, which shows that the entity depends on the record's flag and not on the weapon.
TEST(MissileExplosion, AFlaggedExplosionSpawnsItsEntityAndAFullTableIsIgnored) {
    ExplosionFixture f;
    f.level->state->level_clock.time = 4000;
    ExplosionRecordCod1 r = f.record(UNDEFINED_WEAPON);
    r.spawn_entity = true;
    f.apply(r);
    ASSERT_EQ(f.level->explosion_entities.size(), 1u);
    const auto& spawned = f.level->explosion_entities[0];
    EXPECT_EQ(spawned.kind, EXPLOSION_ENTITY_KIND);
    EXPECT_EQ(spawned.times, (std::array<std::int32_t, 2>{4500, 4100}));
    EXPECT_TRUE(f.level->state->table().alive(spawned.entity.number, spawned.entity.generation));

    gsc::vm::ThrowawayCtx scratch(f.level->vm);
    // Spawns until the table refuses, so the next explosion finds no free entry.
    while (f.level->state->table().spawn_entity(scratch.ctx)) {
    }
    f.apply(r);
    EXPECT_EQ(f.level->explosion_entities.size(), 1u);
    // Both explosions went to the same level, so the list holds two entries even though the second
    // one got no entity.
    EXPECT_EQ(game::damage::combat_state(*f.level->state).explosions.size(), 2u);
}

// Counts the players whose box passed the candidate test, by the reach
// factor asked for each.
struct CountingServices : testing::ExplosionServicesTesting {
    // Starts at 6 like the fixture's default level; a test for another protocol has to set it here
    // as well as in the fixture.
    std::int32_t protocol_value = 6;
    int asked = 0;
    std::int32_t protocol() override { return protocol_value; }
    // Answers that the whole player is reached, without tracing, so the count depends only on who
    // was asked about.
    float player_reach_factor(const Explosion&, const math::Vec3&, const math::Vec3&) override {
        ++asked;
        return 1.0f;
    }
};

// Puts a living player into the slot and marks its client as in the game. The relink comes last
// because it files the player by the state set before it. The returned reference points into the
// fixture's slots and dies when that slot is filled again.
PlayerCod1& playing_player(ExplosionFixture& f, std::uint64_t slot, const math::Vec3& origin) {
    f.slots[slot].emplace();
    PlayerCod1& p = f.slots[slot]->player.emplace(new_player_cod1(origin, 0.0f, {0, 0, 0}));
    p.move.life_state = LifeState::Playing;
    p.move.dead = false;
    p.move.contents = world::CONTENTS_BODY;
    p.placed = true;
    f.level->state->clients.records.at(slot).in_game = true;
    relink_pushed_player(*f.level, p, slot);
    return p;
}

TEST(MissileExplosion, APlayerWhoseBoxEdgeIsOneUnitOutsideTheBlastBoxIsStillTested) {
    // The candidate box reaches 1.4142135 x 256 from the blast; the player's
    // box is grown by 1 before the inclusive overlap.
    const float reach = 1.4142135f * 256.0f;
    struct Case {
        const char* what;
        float gap;
        int tested;
    };
    // The two gaps sit just on either side of the limit. With gap 1 the grown box touches the
    // blast box exactly, and touching counts; with 1.01 a hundredth of a unit stays open.
    const Case cases[] = {{"edge 1 outside", 1.0f, 1}, {"edge 1.01 outside", 1.01f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExplosionFixture f;
        // The 15 is half the width of the player's box, so its near face lies at reach + gap. For
        // gap 1 that is about 363.04, and growing the box by 1 brings it back to the reach of
        // about 362.04.
        playing_player(f, 2, {reach + c.gap + 15.0f, 0.0f, 0.0f});
        CountingServices services;
        apply_missile_explosion(*f.level, f.slots, f.record(), services);
        EXPECT_EQ(services.asked, c.tested);
    }
}

TEST(MissileExplosion, ThePlayersOutsideTheGameOrHitDirectlyAreNotTestedForRadiusDamage) {
    struct Case {
        const char* what;
        void (*edit)(ExplosionFixture&, ExplosionRecordCod1&);
        int tested;
    };
    // The first case is the control: the same player at 64 units is tested when nothing is
    // changed. Each later case changes one condition that must exclude the player before the reach
    // factor is asked for.
    const Case cases[] = {
        {"playing", [](ExplosionFixture&, ExplosionRecordCod1&) {}, 1},
        {"not in the game",
         [](ExplosionFixture& f, ExplosionRecordCod1&) {
             f.level->state->clients.records.at(2).in_game = false;
         },
         0},
        {"spectator",
         [](ExplosionFixture& f, ExplosionRecordCod1&) { f.slots[2]->player->move.life_state = LifeState::Spectating; }, 0},
        {"hit directly",
         [](ExplosionFixture&, ExplosionRecordCod1& r) {
             r.hit_player = true;
             r.hit_player_slot = 2;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExplosionFixture f;
        playing_player(f, 2, {64.0f, 0.0f, 0.0f});
        ExplosionRecordCod1 r = f.record();
        // Runs after the player is placed and the record is built, so a case can change either of
        // them.
        c.edit(f, r);
        CountingServices services;
        apply_missile_explosion(*f.level, f.slots, r, services);
        EXPECT_EQ(services.asked, c.tested);
    }
}

// A damage trigger over (984, -16, 0)..(1016, 16, 64), beyond the blast's
// radius damage.
EntityHandle far_damage_trigger(ExplosionFixture& f) {
    // The trigger needs both its record, keyed by the packed handle, and a link in the area tree.
    // The link is made directly with absolute bounds, so the entity's origin plays no part.
    const EntityHandle t = f.spawn();
    game::trigger::TriggerRecord r;
    r.kind = game::trigger::TriggerKind::Damage;
    r.shape.mins = {984, -16, 0};
    r.shape.maxs = {1016, 16, 64};
    r.damage = game::trigger::DamageTriggerData{};
    f.level->state->triggers[t.packed()] = r;
    game::entity::GameEntity* e = f.level->state->table().get(t.number, t.generation);
    e->contents = 0x405C0008u;
    e->mins = r.shape.mins;
    e->maxs = r.shape.maxs;
    game::area::AreaLinkParams params;
    params.absmin = r.shape.mins;
    params.absmax = r.shape.maxs;
    params.contents = e->contents;
    game::area::area_link_entity(f.level->state->geometry.area_tree, t.number, params);
    return t;
}

TEST(MissileExplosion, InUnitedOffensiveADirectEntityHitReachesTheDamageTriggers) {
    struct Case {
        std::int32_t protocol;
        std::int32_t entity_damage;
        std::size_t fired;
    };
    // The trigger fires only with protocol 22 and damage above 0; the other two cases drop one of
    // these conditions each.
    for (const Case& c : {Case{22, 30, 1}, Case{22, 0, 0}, Case{6, 30, 0}}) {
        SCOPED_TRACE(std::to_string(c.protocol) + " damage " + std::to_string(c.entity_damage));
        ExplosionFixture f(c.protocol);
        const EntityHandle t = far_damage_trigger(f);
        f.level->state->combat.damageable.insert(f.target.packed());
        ExplosionRecordCod1 r = f.record(GRENADE, true);
        r.hit_entity = f.target.number;
        r.entity_damage = c.entity_damage;
        // The hit point is the middle of the trigger's box while the blast's origin stays at zero,
        // 984 units away. A touch therefore has to come from the direct hit.
        r.hit_point = {1000.0f, 0.0f, 32.0f};
        CountingServices services;
        services.protocol_value = c.protocol;
        apply_missile_explosion(*f.level, f.slots, r, services);
        // Stops the test on a wrong count, so the index below cannot read an empty list.
        ASSERT_EQ(f.level->state->script.touches.size(), c.fired);
        if (c.fired != 0) {
            EXPECT_EQ(f.level->state->script.touches[0].trigger, t);
        }
    }
}

}  // namespace
}  // namespace brov::game::cod1
