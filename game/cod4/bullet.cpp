/*
 * Follows a bullet from muzzle to end point and hands out its impacts and damage. fire_bullet_cod4
 * builds the shot's parameters and picks one of two walks: the penetrating one measures the
 * thickness of what it passes and lowers the damage multiplier by it, the simple one goes on
 * through shoot-through surfaces and, for rifle bullets, through players and other entities. Both
 * report hits through apply_bullet_hit_cod4, which turns distance and the current multiplier into
 * damage. The world is reached through the trace function and the services object, whose
 * level-backed version stands at the end; the penetration table is loaded on first use and kept in
 * the bullet state.
 */
#include "game/cod4/bullet.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "game/cod4/combat_services.h"
#include "game/cod4/damage.h"
#include "game/cod4/host_state.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/host/level_state.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/unit_vec.h"

namespace brov::game::cod4 {

namespace {

constexpr std::string_view BULLET_TARGET_COD4 = "brov_server::game::cod4::bullet";
constexpr std::string_view BULLET_PEN_HEADER = "BULLET_PEN_TABLE";
constexpr std::array<std::string_view, 3> PENETRATION_TYPE_NAMES{"small", "medium", "large"};
constexpr std::array<std::string_view, SURFACE_TYPE_COUNT_COD4> SURFACE_TYPE_NAMES{
    "default", "bark",  "brick", "carpet", "cloth",   "concrete", "dirt",    "flesh",   "foliage",     "glass",
    "grass",   "gravel", "ice",  "metal",  "mud",     "paper",    "plaster", "rock",    "sand",        "snow",
    "water",   "wood",  "asphalt", "ceramic", "plastic", "rubber", "cushion", "fruit", "paintedmetal"};
constexpr float DEFAULT_PEN_MULTIPLIER = 2.0f;
// The square of 30 units, since it is compared with squared distances.
constexpr float DEFAULT_MIN_FX_DIST_SQUARED = 900.0f;
// Compared with the dot product of surface normal and flight direction. For unit vectors -1 is a
// head-on hit and -0.125 a path about 7 degrees off the surface; values above that count as
// grazing.
constexpr float GRAZING_DOT = -0.125f;

// A double holds each 32-bit integer exactly, so the limits can be compared directly. The fraction
// is cut off toward zero, and a NaN gives 0.
std::int32_t bullet_saturate_i32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(value);
}

math::Vec3 bullet_step(const math::Vec3& p, const math::Vec3& dir, float scale) {
    return {p[0] + dir[0] * scale, p[1] + dir[1] * scale, p[2] + dir[2] * scale};
}

float bullet_distance_squared(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

float bullet_distance(const math::Vec3& a, const math::Vec3& b) { return std::sqrt(bullet_distance_squared(a, b)); }

// Where the ray goes on past a hit: from an entity's hit point with the
// entity skipped, from just behind a world surface met head on; none for a
// grazing world hit.
struct ContinuePoint {
    math::Vec3 start{};
    std::optional<std::uint32_t> skip;
};
std::optional<ContinuePoint> continue_past(const BulletImpactCod4& hit, const math::Vec3& dir) {
    if (hit.entity_hit) return ContinuePoint{hit.position, hit.entity};
    const float d = math::dot_xy_then_z(hit.normal, dir);
    if (d > GRAZING_DOT) return std::nullopt;
    // Dividing by the dot product keeps the new start 0.135 units behind the surface at whatever
    // angle it was met: head on (d = -1) the step along the ray is 0.135, at d = -0.5 it is 0.27.
    // The grazing test above keeps d away from zero, where the step would grow without limit.
    return ContinuePoint{bullet_step(hit.position, dir, -0.135f / d), std::nullopt};
}

float min_fx_distance_squared(BulletServicesCod4& services) {
    const std::optional<std::string> value = services.cvar("bullet_penetrationMinFxDist");
    if (!value || value->empty()) return DEFAULT_MIN_FX_DIST_SQUARED;
    const auto d = static_cast<float>(parse_float_lenient(*value));
    // Squared here so that callers can compare squared distances without a root. A cvar of 10
    // gives 100.
    return d * d;
}

bool penetration_mode(BulletServicesCod4& services, const BulletWeaponCod4& weapon) {
    if (weapon.penetrate_type == 0) return false;
    const std::optional<std::string> value = services.cvar("bullet_penetrationEnabled");
    // Just the exact text "0" switches penetration off; an unset or empty cvar leaves it on.
    return !value || *value != "0";
}

// A team-mate of the attacker, whom a rifle bullet stops at without
// friendly fire; a missing team on either side, or a victim on "free",
// counts as an enemy.
bool passes_through(BulletServicesCod4& services, std::uint32_t attacker, std::uint32_t victim) {
    const std::optional<std::string> friendly_fire = services.cvar("scr_friendlyfire");
    if (friendly_fire && parse_int_lenient(*friendly_fire) != 0) return true;
    const std::optional<std::string> mine = services.session_team(attacker);
    const std::optional<std::string> theirs = services.session_team(victim);
    // "free" is asked of the victim before the teams are compared. Otherwise two players who are
    // both on "free" would compare equal and pass for team-mates.
    if (!mine || !theirs || *theirs == "free") return true;
    return *mine != *theirs;
}

// Each step makes two traces: one onward to the next hit, and one backward from there to the
// surface just entered, which finds where the bullet left the material. The distance between entry
// and exit is the thickness, paid for out of params.multiplier before the next hit takes damage.
// The walk ends when nothing more is hit, the material lets nothing through, the multiplier is
// used up or the step limit is reached.
void fire_penetrating(BulletServicesCod4& services, const BulletTraceFnCod4& trace, BulletParamsCod4& params,
                      const BulletWeaponCod4& weapon, const math::Vec3& end, std::int32_t shot_time,
                      const AntilagTableCod4& antilag) {
    const math::Vec3& dir = params.dir;
    // The first ray skips the attacker, whose own body may lie around the start point.
    BulletRayCod4 ray{params.first_start, end, params.attacker, weapon.rifle_bullet, 0, true, &antilag};
    std::optional<BulletImpactCod4> hit = trace(ray);
    if (!hit) return;
    apply_bullet_hit_cod4(services, weapon, params, *hit, 0, shot_time, true);
    const float min_fx = min_fx_distance_squared(services);
    for (int step = 0; step < PENETRATION_STEPS_COD4; ++step) {
        const float depth =
            load_bullet_pen_table(services, params.attacker_client, weapon.penetrate_type, hit->surface_type);
        // Written as a negated comparison so that a NaN depth stops the bullet too. Without a
        // loaded table the depth is 0, and the shot ends at its first hit.
        if (!(depth > 0.0f)) return;
        const std::optional<ContinuePoint> from = continue_past(*hit, dir);
        if (!from) return;
        ray = BulletRayCod4{from->start, end, from->skip, weapon.rifle_bullet, hit->surface_type, false, &antilag};
        const std::optional<BulletImpactCod4> next = trace(ray);

        math::Vec3 exit_start = end;
        std::optional<std::uint32_t> exit_skip;
        if (next && next->entity_hit) {
            exit_start = next->position;
            // The backward ray starts on the next entity, so that entity is skipped; otherwise the
            // ray could hit it at once and take it for the exit.
            exit_skip = next->entity;
        } else if (next) {
            const float d = math::dot_xy_then_z(next->normal, dir);
            // Backs off to 0.01 units in front of the next surface so that the backward ray does
            // not start in it: at d = -0.5 the step back is 0.02 along the ray. For grazing or
            // averted surfaces it is held at 0.08, which is 0.01 / 0.125, the value at the grazing
            // limit.
            exit_start = bullet_step(next->position, dir, -(d > GRAZING_DOT ? 0.08f : -0.01f / d));
        } else if (hit->entity_hit) {
            exit_skip = hit->entity;
        }
        // Ends a little before the entry point, so the backward ray spans the full thickness of
        // the material.
        const math::Vec3 exit_end = bullet_step(hit->position, dir, -0.01f);
        ray = BulletRayCod4{exit_start, exit_end, exit_skip, weapon.rifle_bullet, next ? next->surface_type : 0,
                            false, &antilag};
        const std::optional<BulletImpactCod4> exit = trace(ray);

        bool show = false;
        bool solid = false;
        if (!exit) {
            // No exit surface was found. With a further hit the bullet goes on at no cost to the
            // multiplier, and the impact there is shown if it lies far enough from the last one.
            if (!next) return;
            show = bullet_distance_squared(next->position, hit->position) > min_fx;
        } else {
            float thickness = bullet_distance(hit->position, exit->position);
            // The backward ray began or stayed inside solid matter, so its hit point says nothing
            // about an exit. The whole length of that ray is charged as thickness instead.
            if (exit->all_solid || (next && next->start_solid && exit->start_solid)) {
                thickness = bullet_distance(exit_start, exit_end);
                solid = true;
            }
            // Even a paper-thin sheet costs one unit, so a found exit lowers the multiplier by a
            // measurable amount.
            thickness = std::max(thickness, 1.0f);
            float exit_depth =
                load_bullet_pen_table(services, params.attacker_client, weapon.penetrate_type, exit->surface_type);
            // The smaller of the entry and exit depths counts, so the harder of the two materials
            // decides. A NaN exit depth falls back to the entry depth.
            if (std::isnan(exit_depth) || depth < exit_depth) exit_depth = depth;
            if (!(exit_depth > 0.0f)) return;
            // With a depth of 40, a wall 10 units thick takes 0.25, so a multiplier of 1 drops to
            // 0.75. Losses add up over the walls of one shot, and at 0 or below the bullet is
            // spent.
            params.multiplier -= thickness / exit_depth;
            if (!(params.multiplier > 0.0f)) return;
            show = bullet_distance_squared(exit->position, next ? next->position : end) > min_fx;
            // An exit effect needs a known exit, enough distance to the next hit, and a next
            // surface that does not carry the no-mark flag.
            if (show && !solid && (!next || (next->surface_flags & SURF_NO_MARK_COD4) == 0)) {
                services.impact(params.attacker, weapon, *exit, shot_time, BULLET_EXIT_FLAG_COD4);
            }
        }
        if (!next) return;
        hit = next;
        // When the bullet ran through solid matter up to this point, the hit gets neither effect
        // nor damage, but the walk still goes on from it.
        if (!solid) apply_bullet_hit_cod4(services, weapon, params, *hit, DAMAGE_FLAG_PENETRATION_COD4, shot_time, show);
    }
}

// Traces from hit to hit without measuring thickness. Players, entities and shoot-through surfaces
// use up the same fixed number of traces.
void fire_simple(BulletServicesCod4& services, const BulletTraceFnCod4& trace, BulletParamsCod4& params,
                 const BulletWeaponCod4& weapon, const math::Vec3& end, std::int32_t shot_time,
                 const AntilagTableCod4& antilag) {
    ContinuePoint from{params.first_start, params.attacker};
    for (int traced = 0; traced < SIMPLE_BULLET_TRACES_COD4; ++traced) {
        const BulletRayCod4 ray{from.start, end, from.skip, weapon.rifle_bullet, 0, traced == 0, &antilag};
        const std::optional<BulletImpactCod4> hit = trace(ray);
        if (!hit) return;
        apply_bullet_hit_cod4(services, weapon, params, *hit, 0, shot_time, true);
        // Tested before the entity rules, so a shoot-through surface leaves the multiplier as it
        // is and lets pistol bullets on as well.
        if ((hit->surface_flags & SURF_SHOOT_THROUGH_COD4) != 0) {
            const std::optional<ContinuePoint> past = continue_past(*hit, params.dir);
            if (!past) return;
            from = *past;
            continue;
        }
        if (!hit->entity_hit) return;
        if (hit->entity != params.attacker) {
            if (!weapon.rifle_bullet || !passes_through(services, params.attacker, hit->entity)) return;
            // Halved after the hit was applied: the first body takes the full multiplier, the
            // second 0.5, the third 0.25. Running into the attacker costs nothing.
            params.multiplier *= 0.5f;
        }
        // The skip entry holds one entity, so from here on the body just hit is skipped in place
        // of the attacker.
        from = ContinuePoint{hit->position, hit->entity};
    }
}

}  // namespace

BulletWeaponCod4 bullet_weapon_cod4(std::uint32_t index, std::string_view name,
                                    const brov::cod4::WeaponMoveParamsCod4& params) {
    using brov::cod4::weapon_move_param_cod4;
    BulletWeaponCod4 w;
    w.index = index;
    w.name = std::string(name);
    w.damage = params.i32(weapon_move_param_cod4("damage"));
    w.min_damage = params.i32(weapon_move_param_cod4("minDamage"));
    w.max_damage_range = params.f32(weapon_move_param_cod4("maxDamageRange"));
    w.min_damage_range = params.f32(weapon_move_param_cod4("minDamageRange"));
    w.rifle_bullet = params.flag(weapon_move_param_cod4("rifleBullet"));
    w.armor_piercing = params.flag(weapon_move_param_cod4("armorPiercing"));
    // 0 sends the weapon down the simple path; 1, 2 and 3 pick the small, medium and large rows of
    // the penetration table.
    w.penetrate_type = params.i32(weapon_move_param_cod4("penetrateType"));
    return w;
}

// Reads the header followed by keys and values in turn, split by backslashes:
// BULLET_PEN_TABLE\small_bark\20 sets table[1][1] to 20. A wrong header yields none, while a
// header alone yields a table of zeros.
std::optional<BulletPenTable> parse_bullet_pen_table(std::string_view text) {
    const std::size_t header_end = text.find('\\');
    if (text.substr(0, header_end) != BULLET_PEN_HEADER) return std::nullopt;
    std::map<std::string, std::string, std::less<>> pairs;
    std::size_t at = header_end == std::string_view::npos ? text.size() : header_end + 1;
    while (at < text.size()) {
        const std::size_t key_end = text.find('\\', at);
        // A last key without a value is dropped.
        if (key_end == std::string_view::npos) break;
        const std::string key = fold_name(text.substr(at, key_end - at));
        const std::size_t value_start = key_end + 1;
        // For the last value find returns npos, which min turns into the end of the text; the
        // position then moves past the end and the loop stops.
        const std::size_t value_end = std::min(text.find('\\', value_start), text.size());
        // When a key comes twice, the later value wins.
        pairs.insert_or_assign(key, std::string(text.substr(value_start, value_end - value_start)));
        at = value_end + 1;
    }
    // Starts at zero, and a pair of type and surface that the text does not list stays there,
    // which stops a bullet. Row 0 and column 0 are not filled, so type 0 and the "default" surface
    // stop it too.
    BulletPenTable table{};
    for (std::size_t type = 1; type < PENETRATION_TYPE_COUNT_COD4; ++type) {
        for (std::size_t surface = 1; surface < SURFACE_TYPE_COUNT_COD4; ++surface) {
            const std::string key = fmt::format("{}_{}", PENETRATION_TYPE_NAMES[type - 1], SURFACE_TYPE_NAMES[surface]);
            if (const auto found = pairs.find(key); found != pairs.end()) {
                table[type][surface] = static_cast<float>(parse_float_lenient(found->second));
            }
        }
    }
    return table;
}

float load_bullet_pen_table(BulletServicesCod4& services, std::uint32_t client, std::int32_t penetration_type,
                            std::uint32_t surface_type) {
    BulletPenStateCod4& pen = services.bullet_state().pen;
    if (!pen.tried) {
        // Set before the read, so a missing or malformed file is tried and warned about once and
        // not again for each bullet.
        pen.tried = true;
        if (const std::optional<std::string> text = services.read_file(BULLET_PEN_TABLE_FILE_COD4)) {
            pen.table = parse_bullet_pen_table(*text);
            if (!pen.table) log::warn(BULLET_TARGET_COD4, "cod4: info/bullet_penetration_mp is no BULLET_PEN_TABLE");
        }
    }
    if (!pen.table || penetration_type < 0 || penetration_type >= static_cast<std::int32_t>(PENETRATION_TYPE_COUNT_COD4) ||
        surface_type < 1 || surface_type >= SURFACE_TYPE_COUNT_COD4) {
        return 0.0f;
    }
    float depth = (*pen.table)[static_cast<std::size_t>(penetration_type)][surface_type];
    // The perk scales what the table gives, so entry and exit depths both profit: 20 becomes 40
    // with the default factor. An unset cvar, or one that reads as 0, uses that default.
    if ((services.perks(client) & PERK_BULLET_PENETRATION_COD4) != 0) {
        const std::optional<std::string> value = services.cvar("perk_bulletPenetrationMultiplier");
        float multiplier = value ? static_cast<float>(parse_float_lenient(*value)) : 0.0f;
        if (multiplier == 0.0f) multiplier = DEFAULT_PEN_MULTIPLIER;
        depth *= multiplier;
    }
    return depth;
}

std::int32_t bullet_range_damage_cod4(const BulletWeaponCod4& weapon, float distance, float multiplier) {
    const float near = weapon.max_damage_range;
    const float far = weapon.min_damage_range;
    std::int32_t damage = weapon.damage;
    // Full damage holds below the near range, and at any distance when both ranges or both damages
    // are equal. Testing far against near also keeps the division below from dividing by zero.
    if (distance >= near && far != near && weapon.damage != weapon.min_damage) {
        damage = weapon.min_damage;
        if (distance < far) {
            // For damage 40 falling to 20 between 1000 and 2000 units, a hit at 1500 has t = 0.5
            // and gives 30; from 2000 on it stays 20. A multiplier of 0.5 then turns 30 into 15.
            const float t = (distance - near) / (far - near);
            const double blend = static_cast<double>(weapon.damage) * (1.0 - static_cast<double>(t)) +
                                 static_cast<double>(weapon.min_damage) * static_cast<double>(t);
            // Narrowing to float before the cut matters: a blend a hair under 30 rounds to 30 as a
            // float, where cutting the double would give 29.
            damage = bullet_saturate_i32(static_cast<double>(static_cast<float>(blend)));
        }
    }
    return bullet_saturate_i32(static_cast<double>(damage) * static_cast<double>(multiplier));
}

void apply_bullet_hit_cod4(BulletServicesCod4& services, const BulletWeaponCod4& weapon,
                           const BulletParamsCod4& params, const BulletImpactCod4& hit, std::int32_t damage_flags,
                           std::int32_t shot_time, bool show_impact) {
    if (show_impact) services.impact(params.attacker, weapon, hit, shot_time, BULLET_IMPACT_FLAG_COD4);
    // Distance is taken from the muzzle, not from the last surface passed, so range falloff covers
    // the whole flight.
    const std::int32_t damage =
        bullet_range_damage_cod4(weapon, bullet_distance(hit.position, params.first_start), params.multiplier);
    const std::int32_t flags = damage_flags | (weapon.armor_piercing ? 2 : 0);
    const std::string_view means_of_death = weapon.rifle_bullet ? "MOD_RIFLE_BULLET" : "MOD_PISTOL_BULLET";
    // Script entities are settled first and return, so they neither enter the hit log nor set the
    // time offset.
    if (hit.script_entity) {
        services.damage_entity(hit, params.attacker_client, damage, flags, means_of_death, params.dir);
        return;
    }
    // World hits and the attacker's own body end here: the impact is shown, but nobody is hurt.
    if (!hit.player_hit || hit.entity == params.attacker_client) return;
    services.bullet_state().hit_log.append({params.attacker_client, hit.entity, hit.hit_location});
    // The offset is how far the shot lies in the past: at level time 5000 a shot fired at 4900
    // gives 100. It has to be set before damage_player and put back to 0 after it, or later damage
    // from another cause would carry this shot's lag.
    services.set_damage_time_offset(services.level_time() - shot_time);
    PlayerHitCod4 damage_hit;
    damage_hit.victim = hit.entity;
    damage_hit.attacker = params.attacker_client;
    damage_hit.weapon = weapon.index;
    damage_hit.damage = damage;
    damage_hit.damage_flags = flags;
    damage_hit.means_of_death = std::string(means_of_death);
    damage_hit.direction = params.dir;
    damage_hit.point = hit.position;
    damage_hit.hit_location = hit.hit_location;
    services.damage_player(damage_hit);
    services.set_damage_time_offset(0);
}

void fire_bullet_cod4(BulletServicesCod4& services, const BulletTraceFnCod4& trace, std::uint32_t attacker,
                      std::uint32_t attacker_client, const BulletWeaponCod4& weapon, const math::Vec3& start,
                      const math::Vec3& end, std::int32_t shot_time, const AntilagTableCod4& antilag) {
    BulletParamsCod4 params;
    params.attacker = attacker;
    params.attacker_client = attacker_client;
    params.first_start = start;
    // Both walks step along this direction by distances in map units, so it has to have length 1.
    params.dir = math::unit_vec3_and_len({end[0] - start[0], end[1] - start[1], end[2] - start[2]}, true).unit;
    if (penetration_mode(services, weapon)) {
        fire_penetrating(services, trace, params, weapon, end, shot_time, antilag);
    } else {
        fire_simple(services, trace, params, weapon, end, shot_time, antilag);
    }
}

BulletStateCod4& LevelBulletServicesCod4::bullet_state() { return cod4_host_state(*level_.state).bullets; }

std::optional<std::string> LevelBulletServicesCod4::cvar(std::string_view name) {
    const Cvar* found = cvar_find(level_.state->cvars(), name);
    if (found == nullptr) return std::nullopt;
    return found->value;
}

std::uint32_t LevelBulletServicesCod4::perks(std::uint32_t client) {
    const HostState& cod4 = cod4_host_state(*level_.state);
    // A client number outside the records has no perks, so no bounds check is needed by callers.
    return client < cod4.client_records.size() ? cod4.client_records[client].perks : 0;
}

std::optional<std::string> LevelBulletServicesCod4::session_team(std::uint32_t entity) {
    gsc::vm::ThrowawayCtx scratch(level_.vm);
    return host::client_field_text(*level_.state, scratch.ctx, entity, "sessionteam");
}

std::int32_t LevelBulletServicesCod4::level_time() { return level_.state->level_clock.time; }

std::optional<std::string> LevelBulletServicesCod4::read_file(std::string_view name) {
    host::GameDataFiles* files = level_.state->server.files;
    // Without a file source the table counts as missing, and penetrating weapons then stop at
    // their first hit.
    if (files == nullptr) return std::nullopt;
    return files->read_text(name);
}

void LevelBulletServicesCod4::impact(std::uint32_t attacker, const BulletWeaponCod4& weapon,
                                     const BulletImpactCod4& hit, std::int32_t shot_time, std::int32_t flag) {
    (void)shot_time;
    HostState& cod4 = cod4_host_state(*level_.state);
    BulletTraceCod4 trace;
    // The entity tag and number are filled in for entity hits alone; a world hit leaves them at
    // their defaults.
    if (hit.entity_hit) {
        trace.entity_tag = 1;
        trace.entity_number = hit.entity;
    }
    trace.fraction = hit.fraction;
    trace.surface_flags = hit.surface_flags;
    trace.point = hit.position;
    gsc::vm::ThrowawayCtx scratch(level_.vm);
    client_side_bullet_event(*level_.state, scratch.ctx, attacker, weapon.name, trace, hit.normal, flag,
                             cod4.weapon_names);
}

void LevelBulletServicesCod4::damage_entity(const BulletImpactCod4& hit, std::uint32_t attacker_client,
                                            std::int32_t damage, std::int32_t flags, std::string_view means_of_death,
                                            const math::Vec3& dir) {
    if (!hit.script_entity) return;
    EntityDamageArgsCod4 args;
    args.damage = damage;
    args.flags = flags;
    args.texts = EntityDamageTexts{means_of_death, hit.model_name, hit.second_name, hit.part_name};
    args.direction = dir;
    args.point = hit.position;
    apply_damage_cod4(level_, *hit.script_entity, attacker_client, args);
}

void LevelBulletServicesCod4::set_damage_time_offset(std::int32_t offset) {
    // The value lives in shared callback state that outlasts the call, which is why the caller
    // clears it after the damage.
    cod4_host_state(*level_.state).callback_values.lag_ms = offset;
}

void LevelBulletServicesCod4::damage_player(const PlayerHitCod4& hit) { damage_player_cod4(level_, steps_, hit); }

}  // namespace brov::game::cod4
