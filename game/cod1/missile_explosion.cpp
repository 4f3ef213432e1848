/*
 * Carries one recorded missile explosion out on the level. apply_missile_explosion posts a radius
 * event, deals the recorded damage to the player and the entity struck directly, then works out
 * blast damage for what the area tree finds around the origin, and ends by spawning an explosion
 * entity if asked and listing the explosion. Direct hits come first and the blast loop passes over
 * them, so one explosion doesn't count twice against the same target. Players are damaged through
 * the script callback, plain entities queue their notifies for later, and vehicles flush theirs at
 * once.
 */
#include "game/cod1/missile_explosion.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "game/area/area_tree.h"
#include "game/cod1/entity_pass.h"
#include "game/cod1/explosion_reach.h"
#include "game/cod1/frame.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/player_state_fields.h"
#include "game/cod1/pmove.h"
#include "game/cod1/pusher.h"
#include "game/cod1/sim_ops.h"
#include "game/combat/radius_damage.h"
#include "game/damage/combat_records.h"
#include "game/damage/damage.h"
#include "game/host/game_host.h"
#include "game/script/context.h"
#include "game/script/damage_triggers.h"
#include "game/wire/wire_protocol.h"
#include "gsc/vm/throwaway_ctx.h"
#include "platform/tick_trace.h"

namespace brov::game::cod1 {

// The source keeps its default unless the attacker is given by entity number; other kinds of
// attacker are not resolved here. Only the height of the position is changed, by the fixed raise.
ExplosionRadiusEvent explosion_radius_event(const ExplosionRecordCod1& record) {
    ExplosionRadiusEvent e;
    if (record.attacker && record.attacker->kind == game::script::AttackerRef::Kind::EntityNumber) {
        e.source = static_cast<std::int64_t>(record.attacker->number);
    }
    e.position = {record.origin[0], record.origin[1], record.origin[2] + EXPLOSION_HEARD_RAISE};
    e.radius = EXPLOSION_HEARD_RADIUS;
    return e;
}

// Scales d to length 1, so {3, 4, 0} with length 5 becomes {0.6, 0.8, 0}. The negated comparison
// also catches NaN, and components so large that their squares overflow give an infinite length;
// both return the fallback, as a zero vector does.
math::Vec3 explosion_hit_direction(const math::Vec3& d, const math::Vec3& fallback) {
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(length > 0.0f) || !std::isfinite(length)) return fallback;
    return {d[0] / length, d[1] / length, d[2] / length};
}

}  // namespace brov::game::cod1


namespace brov::game::cod1 {

namespace {

// Straight down, used when a directly hit player's record has no usable direction. The negative
// zeros compare equal to plain zeros but keep their sign bit.
constexpr math::Vec3 NO_PLAYER_DIRECTION{-0.0f, -0.0f, -1.0f};

// A slot can be out of range, empty, or filled without a player, so the three tests must stay in
// this order.
bool in_world(PlayerSlotsCod1 slots, std::uint64_t slot) {
    return slot < slots.size() && slots[slot] && slots[slot]->player;
}

// The game-side record of the slot says the player is playing.
bool playing(LevelCod1& level, PlayerSlotsCod1 slots, std::uint64_t slot) {
    const game::host::ClientGameState* record = level.state->client_record(static_cast<std::uint32_t>(slot));
    // The record's in_game flag and the player's own session state must both agree. in_world has
    // to come before the session test, which dereferences the slot and its player.
    return record != nullptr && record->in_game && in_world(slots, slot) && slots[slot]->player->session() == LifeState::Playing;
}

// Null when the level has no weapon data, the index is past its end, or the entry is empty. The
// pointer reaches into the level's own weapon data, so it must not outlive that.
const game::weapon::WeaponDef* weapon_def(const LevelCod1& level, std::uint8_t weapon) {
    if (!level.weapon_data || weapon >= level.weapon_data->size()) return nullptr;
    const auto& def = (*level.weapon_data)[weapon];
    return def ? &*def : nullptr;
}

// The world's number is looked up straight in the table; other numbers go through pass_handle_at,
// as in the blast loop.
std::optional<game::entity::EntityHandle> live_target(const game::entity::EntityTable& table, std::uint32_t number) {
    if (number == world::ENTITY_NUM_WORLD) return table.entity_handle_at(number);
    return pass_handle_at(table, number);
}

}  // namespace

// The target carries nothing but its origin, set in both origin fields; the rest stays at
// defaults, so the result depends on the explosion's centre and that one point.
float explosion_reach_factor(const world::CollisionWorld* world, const Explosion& explosion, const math::Vec3& origin) {
    game::damage::RadiusPlayerTarget target;
    target.origin = origin;
    target.state_origin = origin;
    return game::damage::visible_fraction(world, explosion.center, target);
}


// True for an entity listed as damageable, as a mover, or as a missile in flight. Missiles are
// kept in a plain list, so they are searched last, by handle.
bool entity_takes_damage(LevelCod1& level, game::entity::EntityHandle entity) {
    const game::level::LevelState& state = *level.state;
    if (state.combat.damageable.contains(entity.packed()) || state.movers.contains(entity.packed()))
        return true;
    return std::any_of(state.combat.missiles.begin(), state.combat.missiles.end(),
                       [&](const game::damage::MissileRecord& m) { return m.entity == entity; });
}

// Damages a non-vehicle entity and appends the resulting notifies to pending_notifies, so scripts
// waiting on them do not run inside this call. An absent or unresolvable attacker is passed on as
// an empty handle.
void dispatch_explosion_damage(LevelCod1& level, game::entity::EntityHandle target, const math::Vec3& target_origin,
                               const game::damage::DamageDetails& details, std::int32_t damage,
                               const std::optional<game::script::AttackerRef>& attacker) {
    game::level::LevelState& state = *level.state;
    std::optional<game::entity::EntityHandle> resolved;
    if (attacker) resolved = game::script::resolve_entity_ref(level, *attacker);
    gsc::vm::ThrowawayCtx scratch(level.vm);
    for (game::damage::Notify& n :
         game::damage::damage_entity_from_frame(state, scratch.ctx, resolved, target_origin, details, target, damage)) {
        state.script.pending_notifies.push_back({std::move(n.event), target, std::move(n.args)});
    }
}

// Unlike dispatch_explosion_damage, this flushes each notify on the vehicle immediately, so script
// code may run before the blast loop reaches its next target.
void dispatch_vehicle_explosion_damage(LevelCod1& level, game::entity::EntityHandle vehicle, std::int32_t damage,
                                       const std::optional<game::script::AttackerRef>& attacker,
                                       const math::Vec3& point, std::string_view means_of_death,
                                       game::script::VehicleServices& vehicles) {
    std::optional<game::entity::EntityHandle> resolved;
    if (attacker) resolved = game::script::resolve_entity_ref(level, *attacker, vehicles);
    const auto notifies = game::script::vehicle_damage_closure(level.vm, *level.state, vehicle, attacker, resolved,
                                                               point, damage, means_of_death, vehicles);
    for (const auto& [event, args] : notifies) {
        level.vm.flush_notifies(gsc::Receiver::entity(gsc::EntId{vehicle.number, vehicle.generation}), event, args);
    }
}

void spawn_explosion_entity(LevelCod1& level) {
    game::level::LevelState& state = *level.state;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    auto spawned = state.table().spawn_entity(scratch.ctx);
    // With no entity to be had, the explosion goes on without one. Otherwise its two times are
    // counted from the level clock: at 12000 they are 12500 and 12100.
    if (!spawned) return;
    level.explosion_entities.push_back(
        {*spawned, EXPLOSION_ENTITY_KIND, {state.level_clock.time + 500, state.level_clock.time + 100}});
}

// Damage for direct hits arrives ready in the record; only blast damage is computed here. A weapon
// without a definition skips all damage, yet the radius event, the explosion entity and the final
// listing still happen.
void apply_missile_explosion(LevelCod1& level, PlayerSlotsCod1 slots,
                             const ExplosionRecordCod1& record, ExplosionServicesCod1& services) {
    game::level::LevelState& state = *level.state;
    platform::tick_trace("G_ExplodeMissile weapon {}", static_cast<int>(record.weapon));
    const ExplosionRadiusEvent heard = explosion_radius_event(record);
    level.radius_events.push_back({static_cast<std::uint32_t>(heard.source), heard.position, heard.radius});

    const bool uo = services.protocol() == 22;
    if (const game::weapon::WeaponDef* def = weapon_def(level, record.weapon)) {
        std::optional<game::script::AttackerRef> attacker = record.attacker;
        std::optional<game::entity::EntityHandle> resolved;
        if (attacker) {
            resolved = game::script::resolve_entity_ref(level, *attacker, services.vehicles());
            // An attacker that no longer resolves is replaced by the first slot in the script
            // events, while `resolved` stays empty for the damage triggers. An absent attacker
            // stays absent.
            if (!resolved) attacker = game::script::AttackerRef::first_slot();
        }
        std::string weapon_name;
        bool named = false;
        // On protocol 22 an explosion without an attacker reports "none" even if the weapon has a
        // name.
        if (uo && !record.attacker) {
            weapon_name = "none";
        } else if (const auto name = game::wire::weapon_name_by_index(state.weapon_list, record.weapon)) {
            weapon_name = std::string(*name);
            named = true;
        }

        // The player may have left or stopped playing since the record was made, so the state is
        // checked again before the callback.
        if (record.hit_player && playing(level, slots, record.hit_player_slot)) {
            game::script::PlayerDamageEvent e;
            e.target = record.hit_player_slot;
            e.attacker = attacker;
            e.damage = record.player_damage;
            e.damage_flags = record.damage_words[0];
            e.means_of_death = record.means_of_death;
            // On protocol 22 a name that was not found goes out as an empty string; on other
            // protocols it becomes "none". The blast loop below uses "none" for both.
            e.weapon = named || uo ? weapon_name : "none";
            e.hit_location = "none";
            e.point = record.origin;
            e.direction = explosion_hit_direction(record.direction, NO_PLAYER_DIRECTION);
            game::script::player_damage_callback_from_event(level, {std::move(e)}, services.vehicles());
        }

        if (record.hit_entity) {
            const std::optional<game::entity::EntityHandle> hit = live_target(state.table(), *record.hit_entity);
            // The entity must still exist, be of a kind that takes damage, and have at least 1
            // point coming.
            if (hit && entity_takes_damage(level, *hit) && record.entity_damage >= 1) {
                game::script::EntityDamageEvent e;
                e.target = *hit;
                e.attacker = attacker;
                e.details.means_of_death = record.means_of_death;
                e.details.damage = record.entity_damage;
                e.details.point = record.hit_point;
                e.details.direction = explosion_hit_direction(record.direction, {0.0f, 0.0f, 0.0f});
                e.details.damage_flags = record.damage_words[0];
                game::script::dispatch_entity_damage(level, e, services.vehicles());
            }
            // Triggers do not depend on the test above: any nonzero damage runs them, even if the
            // struck entity is gone or takes no damage.
            if (uo && record.entity_damage != 0) {
                DamageTriggerEventCod1 trigger;
                trigger.attacker = resolved ? static_cast<std::int64_t>(resolved->number) : -1;
                trigger.start = record.hit_point;
                // Start and end are the same point, so the trigger event covers the hit point
                // rather than a path.
                trigger.end = record.hit_point;
                trigger.damage = record.entity_damage;
                trigger.means_of_death = game::script::means_of_death_position(state, record.means_of_death);
                gsc::vm::ThrowawayCtx scratch(level.vm);
                run_damage_triggers(scratch.ctx, resolved, level, trigger);
            }
        }

        // Without an attacker there is no blast damage at all, only the direct hits above.
        if (record.attacker) {
            // Radii below 1 count as 1, so a weapon with radius 0 still searches a small cube.
            const float radius = std::max(def->explosionRadius, 1.0f);
            const Explosion blast{record.origin, radius, static_cast<float>(def->explosionInnerDamage),
                                  static_cast<float>(def->explosionOuterDamage)};
            const float reach = game::damage::CANDIDATE_CUBE_SCALE * radius;
            const math::Vec3 lo{record.origin[0] - reach, record.origin[1] - reach, record.origin[2] - reach};
            const math::Vec3 hi{record.origin[0] + reach, record.origin[1] + reach, record.origin[2] + reach};
            std::vector<std::uint32_t> found;
            // The numbers are collected before any damage is dealt. Callbacks in the loop can then
            // change the level, which is why each candidate is checked again when its turn comes.
            // The cube only gathers candidates; explosion_touches_bounds narrows them.
            game::area::area_entities_in_box(state.geometry.area_tree, 0, lo, hi, 0xFFFFFFFFu, found);
            for (std::uint32_t number : found) {
                if (number < slots.size() && in_world(slots, number)) {
                    if (!playing(level, slots, number)) continue;
                    // Already damaged by the direct hit.
                    if (record.hit_player && record.hit_player_slot == number) continue;
                    const PlayerCod1& p = *slots[number]->player;
                    ExplosionTarget target;
                    target.origin = p.move.ps.origin;
                    // A player neither linked nor placed is measured from whole coordinates, cut
                    // toward zero: 103.7 becomes 103 and -103.7 becomes -103.
                    if (!(p.entity_link && p.entity_link->linked) && !p.placed) {
                        for (float& v : target.origin) v = std::trunc(v);
                    }
                    std::tie(target.mins, target.maxs) = pushed_player_box(p);
                    if (!explosion_touches_bounds(blast, target)) continue;
                    const ClientViewPoint view = client_view_point(*slots[number]);
                    // The reach factor is taken with the player's eye point as well as the origin,
                    // then fed into the sampled damage. No value back means the blast does not
                    // hurt this player.
                    const float factor = services.player_reach_factor(blast, target.origin, view.eye);
                    const std::optional<std::int32_t> damage =
                        explosion_damage_sampled(blast, target, services.world(), factor);
                    if (!damage) continue;
                    game::script::PlayerDamageEvent e;
                    e.target = number;
                    e.attacker = attacker;
                    e.damage = *damage;
                    e.damage_flags = record.damage_words[0];
                    e.means_of_death = record.means_of_death;
                    e.weapon = weapon_name.empty() ? "none" : weapon_name;
                    e.hit_location = "none";
                    e.point = record.origin;
                    // Points from the blast to 24 units above the player's origin and is not
                    // scaled to length 1. A blast at {0, 0, 10} and a player at {100, 0, 0} give
                    // {100, 0, 14}.
                    e.direction = {target.origin[0] - record.origin[0], target.origin[1] - record.origin[1],
                                   target.origin[2] + 24.0f - record.origin[2]};
                    game::script::player_damage_callback_from_event(level, {std::move(e)}, services.vehicles());
                    continue;
                }
                // Numbers below the slot count belong to clients; one without a player must not
                // fall through and be treated as an entity.
                if (number < slots.size()) continue;
                const std::optional<game::entity::EntityHandle> h = pass_handle_at(state.table(), number);
                // The directly hit entity is left out even if it took no damage above.
                if (!h || (record.hit_entity && *record.hit_entity == number)) continue;
                const game::entity::GameEntity* e = state.table().get(h->number, h->generation);
                // The bounds used below come from the area tree's link record, so the number must
                // be within that table and the entity still linked.
                if (e == nullptr || number >= state.geometry.area_tree.links.size() ||
                    !state.geometry.area_tree.links[number].linked()) {
                    continue;
                }
                ExplosionTarget target;
                // Marks the bounds as world positions, since they are copied from the link. The
                // entity's own mins and maxs go separately to the damage trace.
                target.absolute = true;
                target.entity = *h;
                target.origin = game::script::read_origin_angles_for_turret(level.vm, state, *h).first;
                target.mins = state.geometry.area_tree.links[number].absmin;
                target.maxs = state.geometry.area_tree.links[number].absmax;
                if (!explosion_touches_bounds(blast, target)) continue;
                const std::optional<std::int32_t> damage =
                    explosion_damage_traced(blast, target, e->mins, e->maxs, services.world(), {});
                if (!damage) continue;
                if (services.vehicles().is_vehicle(state, *h)) {
                    dispatch_vehicle_explosion_damage(level, *h, *damage, attacker, record.origin,
                                                      record.means_of_death, services.vehicles());
                } else {
                    game::damage::DamageDetails details;
                    details.means_of_death = record.means_of_death;
                    details.damage = *damage;
                    details.point = record.origin;
                    details.damage_flags = record.damage_words[0];
                    dispatch_explosion_damage(level, *h, target.origin, details, *damage, attacker);
                }
            }
        }
    }
    if (record.spawn_entity) spawn_explosion_entity(level);
    game::damage::ExplosionRecord listed;
    listed.origin = record.origin;
    // Reads the record's original attacker, not the first-slot replacement. With 64 slots, entity
    // number 70 is not listed as a player and the client fields keep their defaults.
    if (record.attacker && record.attacker->kind == game::script::AttackerRef::Kind::EntityNumber &&
        record.attacker->number < slots.size()) {
        listed.attacker_is_player = true;
        listed.attacker_client = static_cast<std::uint32_t>(record.attacker->number);
    }
    game::damage::combat_state(state).explosions.push_back(listed);
}

}  // namespace brov::game::cod1
