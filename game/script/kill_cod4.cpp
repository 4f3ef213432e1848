/*
 * Carries out a CoD4 player kill: it drops the death grenade, picks the death animation, records a
 * damage effect with the direction to the killer, marks the client dead, and queues the "death"
 * notify and the killed callback for the scripts. The callback is only queued here, so the level
 * state is already that of a dead client when the script runs. The small helpers read script
 * fields as vectors and turn two positions into whole degrees; yaw_towards_entity uses them too,
 * for parties that may be absent or no entity at all.
 */
#include "game/script/kill_cod4.h"

#include <cmath>
#include <limits>
#include <vector>

#include "base/internal_error.h"
#include "game/fields/read.h"
#include "game/script/clients.h"
#include "game/script/context.h"
#include "game/script/damage.h"
#include "math/math.h"

namespace brov::game::script {

namespace {

constexpr double PI = 3.141592653589793;

// Truncation towards zero, saturated to the i32 range, NaN 0.
std::int32_t int_of(double v) {
    // Tested first because NaN fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(v)) return 0;
    // 2147483648 is 2^31, one past the largest value; casting it or anything larger would be
    // undefined.
    if (v >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

math::Vec3 vector_field(level::LevelState& state, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                        std::string_view name) {
    const std::optional<gsc::Value> v = fields::read_script_field(state, ctx, h.number, h.generation, intern(ctx, name));
    // Reading as zero spares the callers a failure path: a party without a usable "origin" counts
    // as standing at 0, 0, 0.
    if (!v || v->kind() != gsc::ValueKind::Vector) return math::Vec3{};
    return v->as_vector();
}

// The degrees of P seen from Q, rounded to single; none when they share x
// and y (the yaw is then 0).
std::optional<float> single_yaw(const math::Vec3& p, const math::Vec3& q) {
    // Without a horizontal offset there is no direction. Returning none leaves it to the caller
    // what that means.
    if (p[0] == q[0] && p[1] == q[1]) return std::nullopt;
    const float dy = p[1] - q[1];
    const float dx = p[0] - q[0];
    // The result runs from -180 to 180. P at (0, -10) seen from Q at (0, 0) gives -90, and callers
    // add 360 to negative values.
    return static_cast<float>(math::atan2(dy, dx) * 180.0 / PI);
}

gsc::Value entity_arg(entity::EntityHandle h) { return gsc::Value::entity(h.ent_id()); }

}  // namespace

// The attacker is tried before the inflictor. A party tagged NonEntity is usable and is taken to
// stand at the world origin, unlike an absent one.
std::int32_t yaw_towards_entity(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint32_t victim,
                                KillParty inflictor, KillParty attacker) {
    const std::optional<entity::EntityHandle> live = state.table().entity_handle_at(victim);
    auto usable = [&](const KillParty& p) {
        if (p.tag == KillParty::Tag::Absent) return false;
        return !(p.tag == KillParty::Tag::Entity && live && p.handle == *live);
    };
    const KillParty* other = usable(attacker) ? &attacker : usable(inflictor) ? &inflictor : nullptr;
    // The victim's own yaw is truncated as it stands, without being brought into 0 to 360.
    if (!other) return live ? int_of(vector_field(state, ctx, *live, "angles")[1]) : 0;
    const math::Vec3 p = other->tag == KillParty::Tag::Entity ? vector_field(state, ctx, other->handle, "origin")
                                                              : math::Vec3{};
    const math::Vec3 q = live ? vector_field(state, ctx, *live, "origin") : math::Vec3{};
    const std::optional<float> yaw = single_yaw(p, q);
    if (!yaw) return 0;
    double w = static_cast<double>(*yaw);
    // Added in double: a yaw of -0.00001 becomes 359.99999 and truncates to 359, where single
    // precision would round the sum to 360.
    if (*yaw < 0.0f) w += 360.0;
    return int_of(w);
}

// One shared object, made on the first call and kept until the program ends, so the reference can
// be held.
KillServicesCod4& no_kill_services_cod4() {
    static KillServicesCod4 services;
    return services;
}

void run_player_killed_callback_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint64_t victim,
                                     gsc::Receiver self, const KillRecordCod4& record, KillServicesCod4& services) {
    cod4::HostState& cod4 = cod4::cod4_host_state(state);
    // Runs while the client is not yet marked dead by this routine and still has its health.
    services.drop_death_grenade(state, ctx, victim, self, record.means_of_death);
    const cod4::DeathAnimPick anim = services.pick_death_anim_cod4(cod4, victim);

    cod4::DamageEffectCod4 effect;
    effect.attacker_reference = record.attacker_reference;
    effect.direction_flag = record.direction_flag;
    effect.direction = record.direction;
    effect.death_anim = anim;
    // The 64-bit number is checked before it is narrowed, so a large value cannot wrap round to a
    // real slot.
    if (victim < entity::CLIENT_SLOT_COUNT) {
        if (const std::optional<entity::EntityHandle> live = state.table().entity_handle_at(static_cast<std::uint32_t>(victim))) {
            // The attacker unless it is the victim, then the inflictor under the same test. When
            // both are the victim, the effect goes out with its yaw fields at their defaults.
            const entity::EntityHandle* other = record.attacker != *live    ? &record.attacker
                                                : record.inflictor != *live ? &record.inflictor
                                                                            : nullptr;
            if (other) {
                const math::Vec3 p = vector_field(state, ctx, *other, "origin");
                const math::Vec3 q = vector_field(state, ctx, *live, "origin");
                float yaw = single_yaw(p, q).value_or(0.0f);
                if (yaw < 0.0f) yaw += 360.0f;
                effect.yaw = int_of(static_cast<double>(yaw));
                // Also set when the two share x and y: the yaw is then a known 0.
                effect.yaw_known = 1;
            }
        }
    }
    effect.victim = victim;
    effect.damage = record.damage;
    effect.damage_flags = record.damage_flags;
    effect.killed = 1;
    cod4.damage_effects.push_back(effect);

    const auto client = static_cast<std::uint32_t>(victim);
    mark_client_dead(state, client);
    brov::at(state.clients, client).health = 0;

    // Filled before extra_callback_args is called and cleared once the callback is queued, so one
    // kill's numbers do not stay behind for the next callback.
    state.callback_extra_ints[0] = record.time_offset;
    state.callback_extra_ints[1] = anim.present ? static_cast<std::int32_t>(anim.duration) : 0;
    // Without a receiver only the notify is left out; the callback below is queued all the same.
    if (!self.is_none()) {
        ctx.queue_notify(self, intern(ctx, "death"), {entity_arg(record.attacker)});
    }
    // The direction counts only when bit 0 of the flag is set; otherwise the script gets a zero
    // vector.
    const math::Vec3 direction = (record.direction_flag & 1u) != 0 ? record.direction : math::Vec3{};
    std::vector<gsc::Value> args{entity_arg(record.inflictor), entity_arg(record.attacker),
                                 gsc::Value::integer(record.damage), record.means_of_death_value,
                                 record.weapon_value, gsc::Value::vector(direction), record.hit_location_value};
    args = state.extra_callback_args(KILLED_CALLBACK, std::move(args));
    const gsc::FuncRef callback = ctx.intern_func_ref(CALLBACK_FILE, KILLED_CALLBACK);
    ctx.queue_script_call_then_host_op(callback.file, callback.name, self, std::move(args), client);
    state.callback_extra_ints = {0, 0};
}

}  // namespace brov::game::script
