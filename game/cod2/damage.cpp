/*
 * Turns a hit on a player into a damage record, lets the gametype's callback judge it and then
 * applies the outcomes that were queued. cod2_damage_player filters and scales the hit, stores the
 * record and runs the callback; it does not touch the victim's health itself.
 * apply_player_damage_ops then takes the queue from the host, and apply_outcome writes knockback,
 * view feedback and death into the victim's record. The callback must finish before the queue is
 * taken, or its outcomes would wait for a later call.
 */
#include "game/cod2/damage.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "base/text.h"
#include "game/cod2/bullet.h"
#include "game/cod2/combat.h"
#include "game/cod2/combat_arith.h"
#include "game/cod2/draws.h"
#include "math/math.h"

namespace brov::game::cod2 {

namespace {

// An entry of this kind ends a batch: it and everything queued behind it stay unapplied and go
// back to the host.
constexpr std::uint64_t END_MARK = ~std::uint64_t{0};

// The fraction is cut off, so 33 at 0.5 gives 16. The upper bound is the largest float below 2^31;
// anything above it would not fit the cast.
std::int32_t scaled_damage(std::int32_t damage, float multiplier) {
    const float v = static_cast<float>(damage) * multiplier;
    if (std::isnan(v)) return 0;
    if (v > 2147483520.0f) return std::numeric_limits<std::int32_t>::max();
    if (v < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// The heading of a direction in the range from 0 to 360: (0, -1) gives -90 and so 270. A purely
// vertical direction has no heading and counts as 0.
std::int32_t yaw_degrees(const math::Vec3& dir) {
    if (dir[0] == 0.0f && dir[1] == 0.0f) return 0;
    float yaw =
        static_cast<float>(brov::math::atan2(double(dir[1]), double(dir[0])) * 180.0 / std::numbers::pi);
    if (yaw < 0.0f) yaw += 360.0f;
    return saturate_i32(double(yaw));
}

void apply_outcome(Cod2CombatHost& host, const Cod2DamageOutcome& op, float strength) {
    Cod2ClientRecord* target = host.client_record(op.target);
    // Only kind 1 with a foreign attacker is remembered; hurting oneself leaves the earlier last
    // attacker in place.
    if (op.kind == 1 && op.target != op.attacker && target != nullptr)
        target->last_attacker = LastAttacker{op.attacker, host.level_time()};
    if (target == nullptr) return;
    Cod2PlayerState& ps = target->ps;
    if (op.knockback != 0) apply_knockback(ps, op.damage, op.direction, strength);
    std::vector<cod2::Cod2ClientEntry>& entries = host.cod2_state().client_entries;
    if (op.target >= entries.size()) return;
    cod2::Cod2ClientEntry& entry = entries[static_cast<std::size_t>(op.target)];
    // Tested after the knockback, so a player with this flag is still pushed but gets no feedback
    // and does not die, even when the outcome says killed.
    if ((entry.flags & 0x1u) != 0) return;

    // Each point of damage adds 100 to the time still running, up to 750: 3 damage on top of 200
    // give 500, and 10 damage reach the limit at once.
    const std::int32_t timer = std::min(
        750, saturate_i32(double(static_cast<float>(op.damage) * 100.0f + static_cast<float>(ps.damageTimer))));
    ps.damageTimer = timer;
    ps.damageDuration = timer;
    const bool no_direction = op.direction == math::Vec3{0.0f, 0.0f, 0.0f};
    // Without a direction the player's own origin stands in for it, and the hit is marked as
    // coming from the world.
    const math::Vec3 dir = no_direction ? ps.origin : op.direction;
    target->damage_dir = dir;
    const std::int32_t hit_yaw = yaw_degrees(dir);
    // Relative to the current view: a hit yaw of 10 seen at view yaw 90 gives -80, stored as 280.
    float flinch = static_cast<float>(hit_yaw) - ps.viewangles[1];
    if (flinch < 0.0f) flinch += 360.0f;
    ps.flinchYaw = saturate_i32(double(flinch));
    target->damage_taken = saturating_add_i32(target->damage_taken, op.damage);
    if (no_direction) target->damage_from_world = true;

    if (op.killed == 0) return;
    // Saved before both copies of the time are cleared, since the grenade dropped at the end needs
    // what was left of it.
    const std::int32_t fuse = target->weapons.grenadeTimeLeft;
    target->weapons.grenadeTimeLeft = 0;
    ps.grenadeTimeLeft = 0;
    // Read before pm_type is overwritten. A player already dead keeps the view angles and gets no
    // second death animation.
    const bool was_dead = ps.pm_type >= PM_DEAD;
    ps.pm_type = ps.pm_type == PM_NORMAL_LINKED ? PM_DEAD_LINKED : PM_DEAD;
    ps.maxs[2] = 30.0f;
    if (!was_dead) {
        ps.viewangles[0] = 0.0f;
        ps.viewangles[2] = 0.0f;
    }
    target->dead_view = op.death_yaw;
    target->death_time = host.level_time();
    // Looks at no more than 8 entries and stops at the first one that matches the chosen
    // animation, passing on its position in the list, not the animation.
    const std::uint32_t count = std::min<std::uint32_t>(entry.death_anim_count, 8);
    for (std::uint32_t n = 0; n < count; ++n) {
        if (entry.death_anims[n].anim != entry.chosen_death_anim) continue;
        if (!was_dead) host.play_death_anim(op.target, n);
        break;
    }
    if (fuse != 0) {
        level::SharedRandomCod2& random = *host.cod2_state().random;
        // Three separate statements fix the order of the draws from the shared generator; as
        // arguments of one call their order would be open. A draw of 0.5 gives no sideways speed,
        // and the upward speed is never negative for draws from 0 up.
        const auto u1 = static_cast<float>(random_fraction_cod2(random));
        const auto u2 = static_cast<float>(random_fraction_cod2(random));
        const auto u3 = static_cast<float>(random_fraction_cod2(random));
        const math::Vec3 velocity{(u1 * 2.0f - 1.0f) * 160.0f, (u2 * 2.0f - 1.0f) * 160.0f, u3 * 160.0f};
        const math::Vec3 from{ps.origin[0], ps.origin[1], ps.origin[2] + 40.0f};
        (void)host.cod2_launch_grenade(op.target, target->weapons.offhandWeapon, from, velocity, fuse);
    }
}

}  // namespace

float knockback_strength(const Cod2CombatHost& host) {
    const std::optional<std::string> value = host.cvar("g_knockback");
    if (!value || value->empty()) return 1000.0f;
    return static_cast<float>(parse_float_lenient(*value));
}

void apply_knockback(Cod2PlayerState& ps, std::int32_t damage, const math::Vec3& d, float strength) {
    double scale = static_cast<double>(0.3f);
    // The 0x1 flag is tested first, so it wins when both are set.
    if ((ps.pm_flags & 0x1) != 0) {
        scale = static_cast<double>(0.02f);
    } else if ((ps.pm_flags & 0x2) != 0) {
        scale = static_cast<double>(0.15f);
    }
    const std::int32_t knock = saturate_i32(double(damage) * scale);
    // Capped at 60. A standing player hit for 100 gets 30, which at strength 1000 makes a push of
    // 120 along the direction and a knockback time of 60.
    const std::int32_t k = std::min(knock, 60);
    if (knock == 0 || (ps.eFlags & 0x300) != 0) return;
    const auto f = static_cast<float>(double(strength) * k / 250.0);
    for (std::size_t i = 0; i < 3; ++i) ps.velocity[i] += d[i] * f;
    if (ps.pm_time == 0) {
        ps.pm_time = std::min(std::max(2 * k, 50), 200);
        ps.pm_flags |= 0x400;
    }
}

void cod2_damage_player(Cod2CombatHost& host, std::uint64_t target, std::uint64_t attacker,
                        std::optional<std::uint64_t> inflictor, std::uint8_t weapon_index, const math::Vec3& point,
                        std::optional<math::Vec3> direction, std::int32_t damage, std::int32_t damage_flags,
                        std::string_view means_of_death, std::uint32_t hit_location, std::int32_t lag) {
    if (target >= host.client_count()) return;
    const Cod2ClientRecord* record = host.client_record(target);
    if (record == nullptr || record->ps.pm_type > PM_UFO) return;
    const std::optional<Cod2ClientGame> game = host.client_game(target);
    if (!game || !game->takes_damage) return;
    cod2::Cod2HostState& state = host.cod2_state();
    if (target >= state.client_entries.size()) return;
    const cod2::Cod2ClientEntry& entry = state.client_entries[static_cast<std::size_t>(target)];
    if (entry.noclip || entry.ufo) return;
    // Locations past 18 share the last multiplier, which keeps the index inside the tables.
    const std::size_t h = std::min<std::uint32_t>(hit_location, 18);
    const Cod2WeaponRecord* weapon = host.weapons().record(weapon_index);
    // Bullet weapons bring their own multipliers per location; other weapons, and hits without a
    // weapon record, use those of the current hit pose set.
    const float multiplier =
        weapon != nullptr && weapon->weaponType == WEAPON_TYPE_BULLET ? weapon->loc_multipliers[h] : state.hit_pose_set->damage[h];
    const std::int32_t scaled = scaled_damage(damage, multiplier);
    // Dropped before a record exists, so the callback never sees a hit without damage.
    if (scaled <= 0) return;

    Cod2DamageRecord event;
    event.target = target;
    if (attacker != world::ENTITY_NUM_NONE) event.attacker = attacker;
    event.inflictor = inflictor;
    event.damage = scaled;
    event.damage_flags = damage_flags;
    event.means_of_death = std::string(means_of_death);
    event.weapon = weapon != nullptr && !weapon->name.empty() ? weapon->name : hit_location_none_text();
    event.point = point;
    event.direction = direction;
    event.hit_location = std::string(hit_location_text(hit_location));

    host.set_callback_values(lag, 0);
    std::deque<Cod2DamageRecord>& pending = host.pending_damage();
    // Stored before the callback runs. The queue holds the newest 32 records, so a 33rd pushes out
    // the oldest.
    pending.push_back(event);
    while (pending.size() > PENDING_DAMAGE_RECORDS) pending.pop_front();
    // Whatever the callback does, the values are the callback's only.
    struct Clear {
        // Covers leaving by an exception. The explicit reset after the callback is still needed,
        // because this one runs only at the end of the function, after the outcomes have been
        // applied.
        Cod2CombatHost& host;
        ~Clear() { host.set_callback_values(0, 0); }
    } clear{host};
    host.player_damage_callback(event);
    host.set_callback_values(0, 0);
    apply_player_damage_ops(host);
}

void apply_player_damage_ops(Cod2CombatHost& host) {
    // The queue is taken whole, so outcomes queued while these are applied land in a new one and
    // do not disturb the loop.
    std::vector<Cod2DamageOutcome> ops = host.take_player_ops();
    std::vector<Cod2DamageOutcome> others;
    const float strength = knockback_strength(host);
    std::size_t n = 0;
    for (; n < ops.size(); ++n) {
        const Cod2DamageOutcome& op = ops[n];
        if (op.kind == END_MARK) break;
        if (op.kind == 0 || op.kind == 1) {
            apply_outcome(host, op, strength);
        } else {
            others.push_back(op);
        }
    }
    // For kinds 0, 5, 1, end mark, 1 the first and third are applied, and 5, the mark and the last
    // 1 go back in that order.
    for (; n < ops.size(); ++n) others.push_back(ops[n]);
    if (!others.empty()) host.put_back_player_ops(std::move(others));
}

}  // namespace brov::game::cod2
