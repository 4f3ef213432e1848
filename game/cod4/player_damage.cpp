/*
 * Carries a hit on a player from raw damage to the script's damage callback. A hit that passes the
 * checks is scaled by weapon and body location, turned into a record with names in place of
 * numbers, then into a script event, and the callback runs before the damage effects step. The
 * conversions between these stages read the host state without changing it, so what happens to the
 * player is left to the last two calls.
 */
#include "game/cod4/player_damage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/log.h"
#include "cod4/weapon_move_params.h"
#include "game/cod4/finish_damage.h"
#include "game/combat/combat_tables.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod4 {

namespace {

using brov::cod4::weapon_move_param_cod4;

// The last entry of the multiplier table. It is also the location where weapons without bullets
// scale to 0, and the value that larger locations are clamped to when they are named.
constexpr std::uint32_t GUN_LOCATION = 18;
constexpr std::int32_t BULLET_WEAPON_TYPE_COD4 = 0;
constexpr std::int32_t TURRET_WEAPON_CLASS_COD4 = 7;

// The multipliers' offsets in `HitLocation` order.
constexpr std::array<std::uint16_t, combat::HIT_LOCATION_COUNT> LOCATION_MULTIPLIER_OFFSETS{
    weapon_move_param_cod4("locNone"),          weapon_move_param_cod4("locHelmet"),
    weapon_move_param_cod4("locHead"),          weapon_move_param_cod4("locNeck"),
    weapon_move_param_cod4("locTorsoUpper"),    weapon_move_param_cod4("locTorsoLower"),
    weapon_move_param_cod4("locRightArmUpper"), weapon_move_param_cod4("locLeftArmUpper"),
    weapon_move_param_cod4("locRightArmLower"), weapon_move_param_cod4("locLeftArmLower"),
    weapon_move_param_cod4("locRightHand"),     weapon_move_param_cod4("locLeftHand"),
    weapon_move_param_cod4("locRightLegUpper"), weapon_move_param_cod4("locLeftLegUpper"),
    weapon_move_param_cod4("locRightLegLower"), weapon_move_param_cod4("locLeftLegLower"),
    weapon_move_param_cod4("locRightFoot"),     weapon_move_param_cod4("locLeftFoot"),
    weapon_move_param_cod4("locGun"),
};

// Per-location multipliers apply only to bullet weapons that are not turrets. A weapon without a
// record or parameters takes the other path, with 0 for the gun and 1 elsewhere.
double location_multiplier(const HostState& cod4, std::uint32_t weapon, std::uint32_t location) {
    const WeaponRecordCod4* record = cod4.weapon_cache.weapon(static_cast<std::int32_t>(weapon));
    const brov::cod4::WeaponMoveParamsCod4* params = record != nullptr ? record->params.get() : nullptr;
    const bool bullet = params != nullptr &&
                        params->i32(weapon_move_param_cod4("weaponType")) == BULLET_WEAPON_TYPE_COD4 &&
                        params->i32(weapon_move_param_cod4("weaponClass")) != TURRET_WEAPON_CLASS_COD4;
    if (!bullet) return location == GUN_LOCATION ? 0.0 : 1.0;
    // A location outside the table leaves the damage unscaled and must not reach the array lookup
    // below.
    if (location >= LOCATION_MULTIPLIER_OFFSETS.size()) return 1.0;
    return static_cast<double>(params->f32(LOCATION_MULTIPLIER_OFFSETS[location]));
}

// Converting a double that does not fit is undefined behaviour in C++, so the limits are handled
// first: 3e9 gives 2147483647. NaN fails both comparisons and needs its own test ahead of them.
std::int32_t truncate_to_i32(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

// A playing, connected client with a player state and a live entity.
bool takes_damage(script::Level& level, std::uint32_t victim) {
    // The cheap handle and record checks run first and also guard the indexing. The session state
    // is read last, because it needs a scratch script context.
    level::LevelState& state = *level.state;
    if (!host::live_client_handle(state, victim)) return false;
    HostState& cod4 = cod4_host_state(state);
    if (victim >= cod4.client_records.size() || !cod4.client_records[victim].player) return false;
    if (victim >= state.clients.records.size() || state.clients.records[victim].state != 0) return false;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    return host::read_client_session_state(state, scratch.ctx, victim).state == entity::SessionState::Playing;
}

}  // namespace

std::int32_t location_scaled_damage_cod4(const HostState& cod4, const PlayerHitCod4& hit) {
    // Melee skips the location multiplier and the minimum of 1 alike; the damage comes back as it
    // was given.
    if (hit.means_of_death == combat::MOD_MELEE) return hit.damage;
    const double scaled = static_cast<double>(hit.damage) * location_multiplier(cod4, hit.weapon, hit.hit_location);
    // Fractions are dropped, then the result is raised to at least 1. With 35 damage and a
    // multiplier of 1.5, 52.5 becomes 52; a grenade hit of 40 on the gun scales to 0 and still
    // deals 1.
    return std::max(truncate_to_i32(scaled), 1);
}

PlayerDamageRecordCod4 player_damage_record_cod4(const HostState& cod4, const PlayerHitCod4& hit) {
    PlayerDamageRecordCod4 r;
    // A weapon number without a row leaves the record's name at its default.
    if (hit.weapon < cod4.weapon_table.records.size()) r.weapon = cod4.weapon_table.records[hit.weapon].name;
    r.attacker = hit.attacker;
    r.no_attacker = hit.attacker == NO_ATTACKER_COD4;
    r.inflictor = hit.inflictor;
    r.victim = hit.victim;
    r.damage = hit.damage;
    r.damage_flags = hit.damage_flags;
    r.means_of_death = hit.means_of_death;
    // Clamped before the cast so that the name lookup gets a valid location: 25 is named like 18.
    const auto location = static_cast<combat::HitLocation>(std::min(hit.hit_location, GUN_LOCATION));
    r.hit_location = std::string(combat::hit_location_name(location));
    r.point = hit.point;
    r.direction = unit_direction_cod4(hit.direction);
    return r;
}

script::PlayerDamageEvent player_damage_event_cod4(const PlayerDamageRecordCod4& record) {
    script::PlayerDamageEvent e;
    e.target = record.victim;
    // Without an attacker the event's field keeps its default. The record still holds the marker
    // number, which must not go to scripts as an entity number.
    if (!record.no_attacker) e.attacker = script::AttackerRef::entity_number(record.attacker);
    e.inflictor = record.inflictor;
    e.damage = record.damage;
    e.damage_flags = record.damage_flags;
    e.means_of_death = record.means_of_death;
    e.weapon = record.weapon;
    e.hit_location = record.hit_location;
    e.point = record.point;
    e.direction = record.direction;
    return e;
}

void damage_player_cod4(script::Level& level, LevelFrameStepsCod4& steps, const PlayerHitCod4& hit) {
    level::LevelState& state = *level.state;
    // Has to come before the scaling, whose minimum of 1 would turn a hit of 0 into real damage.
    if (hit.damage <= 0 || !takes_damage(level, hit.victim)) return;
    HostState& cod4 = cod4_host_state(state);
    // The caller's hit stays as it was. The record is built from the copy, so the log line and the
    // script see the scaled damage.
    PlayerHitCod4 scaled = hit;
    scaled.damage = location_scaled_damage_cod4(cod4, hit);
    PlayerDamageRecordCod4 record = player_damage_record_cod4(cod4, scaled);
    log::trace(COMBAT_TARGET_COD4, "damage {} to client {} from {} ({}, {}, {})", record.damage, record.victim,
               record.attacker, record.means_of_death, record.weapon, record.hit_location);
    script::player_damage_callback_from_event(level, {player_damage_event_cod4(record)});
    // Runs after the callback has returned, so it sees whatever the script did to the player.
    steps.player_damage_effects(level);
}

}  // namespace brov::game::cod4
