/*
 * Turns the events of one client move into game actions, working on state reached through the
 * combat host. cod2_handle_attack_events takes the events in order and either calls a helper here
 * or asks the host to throw or launch. A swing traces from the eye, runs the damage triggers,
 * emits one effect if something was struck, and only then deals damage. Random draws come from the
 * shared generator in the host's state and are taken only when damage follows, so adding or moving
 * a draw changes later results.
 */
#include "game/cod2/melee.h"

#include "base/text.h"
#include "game/cod2/antilag.h"
#include "game/cod2/bullet.h"
#include "game/cod2/bullet_trace.h"
#include "game/cod2/combat_arith.h"
#include "game/cod2/damage.h"
#include "game/cod2/draws.h"
#include "game/cod2/view_axis.h"
#include "game/cod2/weapon_fire.h"
#include "game/combat/combat_tables.h"
#include "game/combat/dir_to_byte.h"
#include "world/entity_numbers.h"

namespace brov::game::cod2 {

namespace {

constexpr std::string_view MOD_MELEE = "MOD_MELEE";

// A missing or empty cvar gives the fallback, but an explicit "0" is kept as 0. That is how a
// server can switch off the corner lines of the swing.
float cvar_or(const Cod2CombatHost& host, std::string_view name, float fallback) {
    const std::optional<std::string> value = host.cvar(name);
    if (!value || value->empty()) return fallback;
    return static_cast<float>(parse_float_lenient(*value));
}

// Steps from the eye by range along axis 0, then by sx * width along axis 1 and sy * height along
// axis 2, rounding to float after each step. From eye (0, 0, 60) looking along x with range 64,
// width and height 10 and signs (1, 1), the end is (64, -10, 70).
math::Vec3 melee_end(const math::Vec3& eye, const math::Axis& axis, float range, float width, float height, float sx,
                     float sy) {
    math::Vec3 e{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto a = static_cast<float>(double(eye[i]) + double(axis[0][i]) * double(range));
        const auto b = static_cast<float>(double(a) + double(axis[1][i]) * (double(sx) * double(width)));
        e[i] = static_cast<float>(double(b) + double(axis[2][i]) * (double(sy) * double(height)));
    }
    return e;
}

// Interpolates in double and rounds once per component. A fraction of 1 gives the end of the line,
// so a missed line still has a usable point for the damage triggers.
math::Vec3 hit_point(const math::Vec3& start, const math::Vec3& end, float fraction) {
    math::Vec3 p{};
    for (std::size_t i = 0; i < 3; ++i)
        p[i] = static_cast<float>(double(start[i]) + double(fraction) * (double(end[i]) - double(start[i])));
    return p;
}

}  // namespace

void cod2_melee_swing(Cod2CombatHost& host, std::uint64_t client) {
    if (client >= host.client_count()) return;
    const Cod2ClientRecord* record = host.client_record(client);
    // Either bit of 0x300 stops the swing before any trace or trigger runs.
    if (record == nullptr || (record->ps.eFlags & 0x300) != 0) return;
    const std::int32_t weapon = record->weapons.weapon & 0xFF;
    const Cod2WeaponRecord* found = host.weapons().record(weapon);
    // A weapon without a record does not cancel the swing: its base damage is 0, and a struck
    // target takes just the random part added below.
    const std::int32_t melee_damage = found != nullptr ? found->meleeDamage : 0;
    const Cod2PlayerState& ps = record->ps;
    const math::Vec3 eye = cod2_leaned_eye(ps, host.level_time());
    const math::Axis axis = view_axis_cod2(ps.viewangles[0], ps.viewangles[1], ps.viewangles[2]);
    const math::Vec3 forward = axis[0];
    const float range = cvar_or(host, "player_meleeRange", 64.0f);
    const float width = cvar_or(host, "player_meleeWidth", 10.0f);
    const float height = cvar_or(host, "player_meleeHeight", 10.0f);
    const AntilagOrigins none;
    // Traces one line whose end is picked by the two signs, (0, 0) being the centre. It writes the
    // contact point through the reference and returns the hit, so both must be taken from the same
    // call.
    auto line = [&](float sx, float sy, math::Vec3& point) {
        const math::Vec3 end = melee_end(eye, axis, range, width, height, sx, sy);
        const BulletHit hit =
            cod2_bullet_trace(host, eye, end, 1, client, MASK_SHOT_COD2, combat::default_hit_priority(), none);
        point = hit_point(eye, end, hit.fraction);
        return hit;
    };
    math::Vec3 point{};
    BulletHit hit = line(0.0f, 0.0f, point);
    // Triggers run once per swing, for the centre line, before it is known whether anything was
    // hit. The corner lines do not run them.
    host.run_damage_triggers(client, MOD_MELEE, eye, point, melee_damage);
    // A hit on a surface with flag 0x10 counts as a miss here and in the corner test. The corners
    // are tried if at least one of width and height is positive.
    if (hit.fraction == 1.0f || (hit.surface_flags & 0x10u) != 0) {
        if (!(width > 0.0f || height > 0.0f)) return;
        bool found_corner = false;
        // The order matters, because the first corner with a valid hit wins and the rest are not
        // traced.
        for (const auto& [sx, sy] : {std::pair{1.0f, 1.0f}, std::pair{1.0f, -1.0f}, std::pair{-1.0f, 1.0f},
                                     std::pair{-1.0f, -1.0f}}) {
            math::Vec3 corner_point{};
            const BulletHit corner = line(sx, sy, corner_point);
            if (corner.fraction < 1.0f && (corner.surface_flags & 0x10u) == 0) {
                hit = corner;
                point = corner_point;
                found_corner = true;
                break;
            }
        }
        // Without a hit the swing ends with no effect, no damage and no random draw.
        if (!found_corner) return;
    }
    Cod2TempEntity effect;
    // The "miss" event covers every contact that is not a player, so a struck entity that then
    // takes damage is also announced with it.
    effect.event = hit.hit_client != 0 ? EV_MELEE_HIT_GAME : EV_MELEE_MISS_GAME;
    effect.parameter = static_cast<std::int32_t>(combat::dir_to_byte(hit.normal));
    effect.origin = point;
    effect.other_entity = hit.hit_client != 0   ? static_cast<std::int32_t>(hit.client)
                          : hit.hit_entity != 0 ? static_cast<std::int32_t>(hit.entity.number)
                                                : world::ENTITY_NUM_WORLD;
    effect.weapon = weapon;
    host.emit_temp_entity(effect);
    level::SharedRandomCod2& random = *host.cod2_state().random;
    if (hit.hit_client != 0) {
        // The draw adds 0 to 4, so a melee damage of 135 becomes 135 to 139. The addition
        // saturates instead of overflowing.
        const std::uint32_t r = next_game_random(random);
        const std::int32_t damage = saturating_add_i32(melee_damage, static_cast<std::int32_t>(r % 5));
        // The swinging player is the inflictor, as a bullet's shooter is.
        cod2_damage_player(host, hit.client, client, client, static_cast<std::uint8_t>(weapon), point, forward, damage,
                           0, MOD_MELEE, hit.part, 0);
    } else if (hit.hit_entity != 0 && host.entity_takes_damage(hit.entity)) {
        const std::uint32_t r = next_game_random(random);
        if (!host.entity_takes_damage(hit.entity)) return;
        Cod2EntityDamage event;
        event.target = hit.entity;
        event.attacker = client;
        event.damage = saturating_add_i32(melee_damage, static_cast<std::int32_t>(r % 5));
        event.means_of_death = std::string(MOD_MELEE);
        event.point = point;
        event.direction = forward;
        host.dispatch_entity_damage(event);
    }
}

void cod2_falling_damage(Cod2CombatHost& host, std::uint64_t client, std::int32_t parameter) {
    // Landings above 99 are capped at the whole maximum health. For example, 25 with a maximum of
    // 120 gives 0.25 * 120 = 30.
    const float g = parameter > 99 ? 1.0f : static_cast<float>(parameter) * 0.01f;
    if (g == 0.0f) return;
    host.set_callback_values(0, 0);
    const std::optional<Cod2ClientGame> game = host.client_game(client);
    // Without a client game the maximum is 0, and the damage callback still runs, with 0 damage.
    const std::int32_t max_health = game ? game->max_health : 0;
    host.player_damage_callback_for_entity(client, saturate_i32(double(g * static_cast<float>(max_health))));
    apply_player_damage_ops(host);
}

void cod2_handle_attack_events(Cod2CombatHost& host, std::uint64_t client, std::span<const Cod2MoveEvent> events) {
    for (const Cod2MoveEvent& e : events) {
        // Tested again before each event, because the actions of an earlier event go through the
        // host and the client's record may not be there afterwards.
        if (client >= host.client_count() || host.client_record(client) == nullptr) return;
        switch (e.event) {
            case 158:
            case 159:
            case 160:
            case 175: {
                // With antilag on, the shot is dated by the client's command time mark instead of
                // the level time. A client with no entry falls back to the level time.
                std::int32_t shot_time = host.level_time();
                if (!antilag_off(host)) {
                    const std::vector<cod2::Cod2ClientEntry>& entries = host.cod2_state().client_entries;
                    shot_time = client < entries.size() ? entries[static_cast<std::size_t>(client)].command_time_mark
                                                        : shot_time;
                }
                cod2_client_fire_weapon(host, client, shot_time);
                break;
            }
            case 164: cod2_melee_swing(host, client); break;
            case 166: {
                const std::int32_t offhand = host.client_record(client)->weapons.offhandWeapon;
                if (const std::optional<FireView> view = cod2_fire_view(host, client))
                    host.cod2_throw_grenade(client, offhand, view->axis, view->eye);
                break;
            }
            case 197: {
                const Cod2ClientRecord* record = host.client_record(client);
                // The grenade starts at the player's origin with zero velocity, and its fuse time
                // is then set to the present level time. A fuse is due once the level time reaches
                // it, so it goes off the next time the missiles run.
                const std::optional<std::size_t> missile = host.cod2_launch_grenade(
                    client, record->weapons.offhandWeapon, record->ps.origin, {0.0f, 0.0f, 0.0f}, 0);
                if (missile) host.set_missile_fuse_time(*missile, host.level_time());
                break;
            }
            default:
                // Events 116 to 138 are landings, with both ends included. Other unlisted events
                // fall through without effect.
                if (e.event >= 116 && e.event <= 138) cod2_falling_damage(host, client, e.parameter);
                break;
        }
    }
}

}  // namespace brov::game::cod2
