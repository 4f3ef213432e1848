/*
 * Turns queued damage into changes to the victim's player state, spawns queued grenades, and works
 * out damage and notifications for entities that are not players. A player hit is read from the
 * wire record into a player state, changed there and written back, followed by a few slots and
 * stats set directly. Grenades are handled after all hits of the batch. Damage to entities ends in
 * pending script notifications, and explosion damage to a model is measured to the nearest point
 * of its box and needs a clear line to its middle.
 */
#include "game/cod4/damage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "base/text.h"
#include "game/cod4/bullet_hits.h"
#include "game/cod4/collision_world.h"
#include "game/cod4/frame_routines.h"
#include "game/cod4/radius.h"
#include "game/cod4/level.h"
#include "game/cod4/missile_spawn.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/weapon_cache.h"
#include "game/host/client_fields.h"
#include "game/host/level_state.h"
#include "game/traces/entity_traces.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod4 {

namespace {

constexpr std::int32_t EFFECT_NO_KNOCKBACK_FLAG = 4;
constexpr std::int32_t EFFECT_TURRET_USE_FLAGS = 0x300;
constexpr std::int32_t EFFECT_KNOCKBACK_CAP = 60;
constexpr std::int32_t EFFECT_KNOCKBACK_TIME_FLAG = 0x100;
constexpr std::int32_t EFFECT_PRONE_FLAG = 1;
constexpr std::int32_t EFFECT_CROUCH_FLAG = 2;
constexpr std::size_t EFFECT_HEALTH_STAT = 0;
constexpr std::size_t EFFECT_DEAD_YAW_STAT = 1;

// Converting a double outside the 32-bit range is undefined in C++, so the ends are clamped and
// NaN becomes 0. Values in range are cut towards zero: 0.9 gives 0 and -1.7 gives -1.
std::int32_t effect_saturate_i32(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

// An empty cvar counts as unset. Anything else is parsed, so an explicit "0" is kept and does not
// fall back.
double effect_cvar_or(const CvarStore& cvars, std::string_view name, double fallback) {
    const Cvar* cvar = cvar_find(cvars, name);
    if (cvar == nullptr || cvar->value.empty()) return fallback;
    return parse_float_lenient(cvar->value);
}

std::uint32_t effect_stat_word(std::int32_t v) { return static_cast<std::uint32_t>(v); }

}  // namespace

// The struct's own initial values serve as the fallbacks, so a default is changed there and not
// here.
DamageEffectSettingsCod4 damage_effect_settings_cod4(const CvarStore& cvars) {
    DamageEffectSettingsCod4 s;
    s.knockback = effect_cvar_or(cvars, "g_knockback", s.knockback);
    s.time_per_point = effect_cvar_or(cvars, "player_dmgtimer_timePerPoint", s.time_per_point);
    s.max_time = effect_cvar_or(cvars, "player_dmgtimer_maxTime", s.max_time);
    return s;
}

// 100 damage gives 30 standing, 15 crouched and 2 prone; prone wins if both flags are set. The cap
// of 60 is reached at 200 damage standing, while 3 damage gives 0.9, which is cut to 0 and means
// no knockback. A player with either turret flag gets none.
std::int32_t knockback_amount_cod4(const PlayerStateCod4& ps, std::int32_t damage) {
    const float scale = (ps.pm_flags & EFFECT_PRONE_FLAG) != 0 ? 0.02f : (ps.pm_flags & EFFECT_CROUCH_FLAG) != 0 ? 0.15f : 0.30f;
    const std::int32_t k = effect_saturate_i32(static_cast<double>(static_cast<float>(damage) * scale));
    if ((ps.eFlags & EFFECT_TURRET_USE_FLAGS) != 0 || k == 0) return 0;
    return std::min(k, EFFECT_KNOCKBACK_CAP);
}

// Sorts the direction into quarter turns relative to the view: 0 within 45 degrees of it, 2 around
// +90, 1 around 180, 3 around -90. Direction (0, 1, 0) is 90 degrees: a view yaw of 0 gives 2, and
// a view yaw of -90 becomes 270, the difference wraps to 180, and the result is 1.
std::int32_t flinch_code_cod4(const math::Vec3& direction, float view_yaw) {
    float a = 0.0f;
    if (direction[0] != 0.0f || direction[1] != 0.0f) {
        a = std::atan2(direction[1], direction[0]) * (180.0f / std::numbers::pi_v<float>);
        if (a < 0.0f) a += 360.0f;
    }
    // One turn is added at most, so the yaw is expected above -360.
    if (view_yaw < 0.0f) view_yaw += 360.0f;
    const std::int32_t v = effect_saturate_i32(static_cast<double>(view_yaw));
    float d = a - static_cast<float>(v);
    if (d < 0.0f) d += 360.0f;
    if (d < 45.0f || d >= 315.0f) return 0;
    if (d < 135.0f) return 2;
    if (d < 225.0f) return 1;
    return 3;
}

std::int32_t apply_damage_effect_cod4(PlayerStateCod4& ps, const DamageEffectCod4& event,
                                      const DamageEffectSettingsCod4& settings) {
    // Only the lowest bit says whether the direction can be used. Without it the velocity is left
    // alone and the flinch code is 0, but the knockback time and damage timer still run.
    const bool has_direction = (event.direction_flag & 1u) != 0;
    if ((event.damage_flags & EFFECT_NO_KNOCKBACK_FLAG) == 0) {
        const std::int32_t k = knockback_amount_cod4(ps, event.damage);
        if (k != 0) {
            // With a setting of 1000 and k = 30 the strength is 120, so direction (1, 0, 0) adds
            // 120 to the x velocity.
            const double strength = static_cast<double>(k) * settings.knockback / 250.0;
            if (has_direction) {
                for (std::size_t i = 0; i < 3; ++i) {
                    ps.velocity[i] = static_cast<float>(ps.velocity[i] + strength * event.direction[i]);
                }
            }
            // A time that is already running is neither extended nor relabelled. Otherwise the
            // time and its flag are set together; with k = 30 the time is 60, and small hits are
            // raised to 50.
            if (ps.pm_time == 0) {
                ps.pm_time = std::clamp(2 * k, 50, 200);
                ps.pm_flags |= EFFECT_KNOCKBACK_TIME_FLAG;
            }
        }
    }
    const std::int64_t added = effect_saturate_i32(static_cast<double>(event.damage) * settings.time_per_point);
    // The sum is 64-bit because two 32-bit values can overflow. From 500, 20 damage at 100 per
    // point gives 2500, which a maximum of 2000 cuts to 2000. The clamp below then guards the
    // negative end.
    std::int64_t t = static_cast<std::int64_t>(ps.damageTimer) + added;
    const std::int32_t ceiling = effect_saturate_i32(settings.max_time);
    if (t > ceiling) t = ceiling;
    const auto timer = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(t, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    ps.damageTimer = timer;
    ps.damageDuration = timer;
    ps.flinchYawAnim = has_direction ? flinch_code_cod4(event.direction, ps.viewangles[1]) : 0;
    if (event.killed != 0) {
        // Death keeps one distinction: type 1 becomes 8 and every other type 7. If the event
        // carries no death animation, the current animations and their timers stay.
        ps.pm_type = ps.pm_type == 1 ? 8 : 7;
        if (event.death_anim.present) {
            ps.legsAnim = event.death_anim.legs_anim;
            ps.torsoAnim = event.death_anim.torso_anim;
            ps.legsTimer = event.death_anim.legs_timer;
            ps.torsoTimer = event.death_anim.torso_timer;
        }
        ps.weapon = 0;
    }
    return timer;
}

// A slot can be reused, so a listed handle counts only if it equals the live one, generation
// included. After a stale match the search goes on, since a newer handle with the same number may
// follow.
std::optional<entity::EntityHandle> damageable_entity_cod4(const level::LevelState& state, std::uint32_t number) {
    for (const std::uint64_t packed : state.combat.damageable) {
        const entity::EntityHandle h = entity::EntityHandle::unpack(packed);
        if (h.number != number) continue;
        const std::optional<entity::EntityHandle> live = state.table().entity_handle_at(number);
        if (live && *live == h) return h;
    }
    return std::nullopt;
}

// Gives nothing when the weapon is outside the cache or has no move parameters. The record is only
// returned; the caller adds it to the level's missiles.
std::optional<MissileRecordCod4> LevelGrenadeSpawnCod4::spawn_grenade_cod4(script::Level& level,
                                                                      const PendingGrenadeCod4& grenade,
                                                                      const WeaponDefCod4&) {
    const HostState& cod4 = cod4_host_state(*level.state);
    if (grenade.weapon >= cod4.weapon_cache.entries.size()) return std::nullopt;
    // Held by value: the spawn may rebuild the cache.
    const std::shared_ptr<const brov::cod4::WeaponMoveParamsCod4> params =
        cod4.weapon_cache.entries[grenade.weapon].params;
    if (!params) return std::nullopt;
    return game::cod4::spawn_grenade_cod4(level, grenade.owner.number, grenade.origin, grenade.velocity,
                                          grenade.weapon, *params, false, grenade.fuse_ms);
}

// One shared instance for the whole program, created on first use; it holds no data of its own.
GrenadeSpawnCod4& level_grenade_spawn_cod4() {
    static LevelGrenadeSpawnCod4 spawn;
    return spawn;
}

namespace {

void effect_apply_events(level::LevelState& state, HostState& cod4, const std::vector<DamageEffectCod4>& events) {
    if (events.empty()) return;
    const DamageEffectSettingsCod4 settings = damage_effect_settings_cod4(state.cvars());
    for (const DamageEffectCod4& event : events) {
        // Skipped hits are dropped, not kept for later. Both lists are checked because the wire
        // state comes from one and the health from the other.
        if (event.victim >= cod4.client_records.size() || event.victim >= state.clients.records.size()) continue;
        std::optional<brov::cod4::PlayerStateWireCod4>& wire = cod4.client_records[event.victim].player;
        if (!wire) continue;
        PlayerStateCod4 ps = read_ps_slots_cod4(*wire);
        const std::int32_t timer = apply_damage_effect_cod4(ps, event, settings);
        if (event.victim < cod4.end_frame.damage.size()) {
            // The client end frame turns it into the damage count and kick.
            DamageStateCod4& taken = cod4.end_frame.damage[event.victim];
            // Several hits before the client's end frame add up in amount, but only the last one's
            // direction is kept.
            taken.pending_amount += event.damage;
            taken.pending_direction_flag = static_cast<std::int32_t>(event.direction_flag);
            taken.pending_direction = event.direction;
        }
        write_ps_slots_cod4(ps, *wire);
        // The write keeps what the game puts in these slots.
        wire->ps[ps_slot_cod4("damageDuration")] = effect_stat_word(timer);
        wire->ps[ps_slot_cod4("flinchYawAnim")] = effect_stat_word(ps.flinchYawAnim);
        // This stat has to agree with the killed flag: a dead victim shows 0 whatever the client
        // record holds. A survivor shows the record's health, which this code does not lower
        // itself, with negative values shown as 0.
        if (event.killed != 0) {
            wire->stats[EFFECT_HEALTH_STAT] = 0;
            const std::int32_t yaw =
                event.yaw_known != 0 ? event.yaw : effect_saturate_i32(static_cast<double>(ps.viewangles[1]));
            wire->stats[EFFECT_DEAD_YAW_STAT] = effect_stat_word(yaw);
        } else {
            wire->stats[EFFECT_HEALTH_STAT] = effect_stat_word(std::max(state.clients.records[event.victim].health, 0));
        }
    }
}

void effect_spawn_grenades(script::Level& level, HostState& cod4, GrenadeSpawnCod4& grenades) {
    // Taking the list first means a grenade queued during a spawn waits for the next call and
    // cannot disturb this loop. The clear is needed because a moved-from vector has no guaranteed
    // contents.
    std::vector<PendingGrenadeCod4> pending = std::move(cod4.pending_grenades);
    cod4.pending_grenades.clear();
    for (const PendingGrenadeCod4& g : pending) {
        sync_weapon_cache_cod4(cod4);
        if (g.weapon >= cod4.weapon_table.records.size()) continue;
        // A copy, so the definition stays valid if the table changes during the spawn.
        const WeaponDefCod4 def = cod4.weapon_table.records[g.weapon];
        if (std::optional<MissileRecordCod4> made = grenades.spawn_grenade_cod4(level, g, def)) {
            cod4.missiles.push_back(std::move(*made));
        }
    }
}

}  // namespace

// Both queues are emptied even if some entries are skipped, so no hit or grenade is applied twice.
void player_damage_effects_cod4(script::Level& level, GrenadeSpawnCod4& grenades) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    std::vector<DamageEffectCod4> events = std::move(cod4.damage_effects);
    cod4.damage_effects.clear();
    effect_apply_events(state, cod4, events);
    effect_spawn_grenades(level, cod4, grenades);
}

// An attacker who has left is passed on as an empty value, and the damage still notifies. Nothing
// runs here: the notifications join the level's pending list in the order they were made.
void apply_damage_cod4(script::Level& level, entity::EntityHandle target, std::optional<std::uint32_t> attacker_client,
                       const EntityDamageArgsCod4& args) {
    level::LevelState& state = *level.state;
    gsc::Value attacker;
    if (attacker_client) {
        if (const std::optional<entity::EntityHandle> h = host::live_client_handle(state, *attacker_client)) {
            attacker = gsc::Value::entity(h->ent_id());
        }
    }
    std::vector<EntityNotification> notifies;
    {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        notifies = notify_entity_damage(state, scratch.ctx, target, attacker, args.damage, args.flags, args.texts,
                                        args.direction, args.point);
    }
    for (EntityNotification& n : notifies) {
        state.script.pending_notifies.push_back(host::PendingNotify{std::move(n.event), target, std::move(n.args)});
    }
}

// Goes from number to name through the weapon table and from name to definition. Number 0 stands
// for no weapon and gives null, as does a name without a definition.
std::shared_ptr<const Cod4WeaponDef> lookup_weapon_record_cod4(const HostState& cod4, std::uint32_t weapon) {
    if (weapon == 0 || weapon >= cod4.weapon_table.records.size() || cod4.weapon_defs.empty()) return nullptr;
    const auto found = cod4.weapon_defs.find(cod4.weapon_table.records[weapon].name);
    if (found == cod4.weapon_defs.end()) return nullptr;
    return found->second;
}

// Builds the trace body of this one entity on a temporary script context and measures against
// that; an entity that yields no body takes no damage.
std::optional<ModelEntityDamageCod4> radius_damage_model_entity_cod4(script::Level& level,
                                                                     entity::EntityHandle entity,
                                                                     const ExplosionParams& explosion) {
    level::LevelState& state = *level.state;
    std::vector<host::TraceBody> bodies;
    {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        const entity::EntityHandle handles[] = {entity};
        bodies = host::collect_trace_bodies(state, scratch.ctx, handles);
    }
    if (bodies.empty()) return std::nullopt;
    return radius_damage_body_cod4(cod4_host_state(state), bodies.front(), explosion);
}

std::optional<ModelEntityDamageCod4> radius_damage_body_cod4(const HostState& cod4, const host::TraceBody& body,
                                                             const ExplosionParams& explosion) {
    math::Vec3 lo{};
    math::Vec3 hi{};
    math::Vec3 middle{};
    double d2 = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        lo[i] = body.origin[i] + body.mins[i];
        hi[i] = body.origin[i] + body.maxs[i];
        middle[i] = (lo[i] + hi[i]) * 0.5f;
        const float c = explosion.centre[i];
        // Distance outside the box on this axis: for a box from 0 to 10, a centre at 13 is 3 away
        // and one at 4 is 0 away. A centre inside the box is therefore at distance 0 and gets the
        // full inner damage.
        const float out = c < lo[i] ? lo[i] - c : c > hi[i] ? c - hi[i] : 0.0f;
        d2 += static_cast<double>(out) * out;
    }
    const float d = static_cast<float>(std::sqrt(d2));
    // The distance is never negative, so passing this means the radius is above 0 and can be
    // divided by. Written negated, it also turns away a NaN radius.
    if (!(d < explosion.radius)) return std::nullopt;
    LevelExplosionSightCod4 sight(cod4, world::ENTITY_NUM_NONE, world::ENTITY_NUM_NONE, EXPLOSION_SIGHT_MASK_COD4);
    if (!sight.point_visible(explosion.centre, middle)) return std::nullopt;
    const float damage =
        explosion.outer_damage + (explosion.inner_damage - explosion.outer_damage) * (1.0f - d / explosion.radius);
    // The direction runs from the centre to the middle of the box and keeps its length; it is not
    // normalised.
    return ModelEntityDamageCod4{effect_saturate_i32(static_cast<double>(damage)), math::sub(middle, explosion.centre)};
}

}  // namespace brov::game::cod4
