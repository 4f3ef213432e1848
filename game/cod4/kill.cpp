/*
 * Turns one kill into a damage effect for the frame, a dead client and queued script work. The
 * services act first, while the client has not yet been marked dead here, and the chosen animation
 * then feeds both the effect and the callback. The notify goes into the queue before the callback.
 * `callback_values` is shared host state that must be filled before the extra arguments are built
 * and cleared after.
 */
#include "game/cod4/kill.h"

#include <vector>

#include "base/internal_error.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/script/context.h"
#include "game/script/damage.h"
#include "game/script/kill_yaw.h"

namespace brov::game::cod4 {

namespace {

gsc::Value entity_arg(entity::EntityHandle h) { return gsc::Value::entity(h.ent_id()); }

}  // namespace

void run_player_killed_callback_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint64_t victim,
                                     gsc::Receiver self, const KillRecordCod4& record, KillServicesCod4& services) {
    // Comes first so that a host of another game fails before anything has changed.
    HostState& cod4 = cod4_host_state(state);
    services.drop_death_grenade(state, ctx, victim, self, record.means_of_death);
    const DeathAnimPick anim = services.pick_death_anim_cod4(cod4, victim);

    DamageEffectCod4 effect;
    effect.attacker_reference = record.attacker_reference;
    effect.direction_flag = record.direction_flag;
    effect.direction = record.direction;
    effect.death_anim = anim;
    if (victim < entity::CLIENT_SLOT_COUNT) {
        if (const std::optional<entity::EntityHandle> live = state.table().entity_handle_at(static_cast<std::uint32_t>(victim))) {
            // The yaw points at the attacker, or at the inflictor when the attacker is the victim.
            // If both are the victim there is no direction, and `yaw_known` keeps its default.
            const entity::EntityHandle* other = record.attacker != *live    ? &record.attacker
                                                : record.inflictor != *live ? &record.inflictor
                                                                            : nullptr;
            if (other) {
                const math::Vec3 p = script::kill_vector_field(state, ctx, *other, "origin");
                const math::Vec3 q = script::kill_vector_field(state, ctx, *live, "origin");
                float yaw = script::kill_yaw_between(p, q).value_or(0.0f);
                // Brings a negative yaw into the range from 0 to 360: -90 becomes 270.
                if (yaw < 0.0f) yaw += 360.0f;
                effect.yaw = script::kill_yaw_int(static_cast<double>(yaw));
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
    script::mark_client_dead(state, client);
    brov::at(state.clients.records, client).health = 0;

    // Read by `extra_callback_args` below, which adds these two values to the seven arguments
    // built here. No animation counts as duration 0.
    cod4.callback_values = {record.time_offset, anim.present ? static_cast<std::int32_t>(anim.duration) : 0};
    if (!self.is_none()) {
        ctx.queue_notify(self, script::intern(ctx, "death"), {entity_arg(record.attacker)});
    }
    // Without bit 0 the script gets a zero vector, not an undefined value.
    const math::Vec3 direction = (record.direction_flag & 1u) != 0 ? record.direction : math::Vec3{};
    std::vector<gsc::Value> args{entity_arg(record.inflictor), entity_arg(record.attacker),
                                 gsc::Value::integer(record.damage), record.means_of_death_value,
                                 record.weapon_value, gsc::Value::vector(direction), record.hit_location_value};
    args = state.extra_callback_args(script::KILLED_CALLBACK, std::move(args));
    const gsc::FuncRef callback = ctx.intern_func_ref(script::CALLBACK_FILE, script::KILLED_CALLBACK);
    ctx.queue_script_call_then_host_op(callback.file, callback.name, self, std::move(args), client);
    // Cleared so that a later callback does not pick up this kill's values.
    cod4.callback_values = {};
}

}  // namespace brov::game::cod4
