#include "game/cod4/radius.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/internal_error.h"
#include "game/cod4/frame_routines.h"
#include "game/host/game_host.h"
#include "net/codec.h"

namespace brov::game::cod4 {

using gsc::Value;

namespace {

constexpr std::string_view CALLBACK_FILE = "maps/mp/gametypes/_callbacksetup";
constexpr std::string_view PLAYER_DAMAGE_CALLBACK = "CodeCallback_PlayerDamage";
constexpr std::int32_t HEALTH_FLOOR = -999;

entity::EntityHandle target_handle(const RadiusTarget& t) {
    return entity::EntityHandle{t.first, static_cast<std::uint32_t>(t.second)};
}

bool player_is_playing(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle player) {
    const Value state = host.get_field(ctx, player.number, player.generation, ctx.intern_exact("sessionstate"));
    return state.kind() == gsc::ValueKind::String && ctx.atoms().text(state.as_atom()) == "playing";
}

// One player target; true when its callback was queued.
bool hurt_player(host::GameHost& host, gsc::vm::ScriptCtx& ctx, HostState& state, std::size_t job_index,
                 std::uint32_t number) {
    if (state.players_ignore_radius_damage) return false;
    const std::optional<entity::EntityHandle> player = host.table().entity_handle_at(number);
    if (!player || !player_is_playing(host, ctx, *player)) return false;
    if (!state.services->client_in_use(host, number)) return false;
    std::optional<std::vector<Value>> args =
        state.services->player_damage_args(host, ctx, state.radius_jobs.at(job_index), number);
    if (!args) return false;
    std::vector<Value> full = host.extra_callback_args(PLAYER_DAMAGE_CALLBACK, std::move(*args));
    ctx.queue_script_call_then_host_op(ctx.intern_exact(CALLBACK_FILE), ctx.intern_exact(PLAYER_DAMAGE_CALLBACK),
                                       gsc::Receiver::entity(player->ent_id()), std::move(full),
                                       HOST_OP_COD4_RADIUS_DAMAGE);
    return true;
}

}  // namespace

void cod4_radius_damage_impl(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    HostState& state = cod4_host_state(host);
    while (true) {
        if (state.radius_jobs.empty()) return;
        const std::size_t job_index = state.radius_jobs.size() - 1;
        RadiusDamageJob& job = state.radius_jobs[job_index];
        if (job.next >= job.targets.size()) {
            state.radius_jobs.pop_back();
            state.players_ignore_radius_damage = false;
            return;
        }
        const RadiusTarget target = job.targets[job.next++];
        if (target.kind == 0) {
            if (target.second > UINT32_MAX) continue;
            if (hurt_player(host, ctx, state, job_index, static_cast<std::uint32_t>(target.second))) return;
            continue;
        }
        const entity::EntityHandle handle = target_handle(target);
        if (target.kind == 1) {
            const std::optional<BlastHit> hit = state.services->blast_hit(host, job, handle);
            if (!hit) continue;
            const bool class_6 = job.has_weapon && state.services->weapon_class_is_6(job.weapon);
            const RadiusDamageJob& j = state.radius_jobs[job_index];
            std::vector<EntityNotification> notes =
                cod4_vehicle_radius_damage(host, ctx, handle, Value::entity(j.attacker.ent_id()), hit->damage,
                                           RADIUS_DAMAGE_FLAGS, j.means_of_death, class_6, hit->direction, hit->point);
            if (!notes.empty()) state.services->deliver(host, ctx, handle, std::move(notes));
            continue;
        }
        if (!host.combat.damageable.contains(handle.packed())) continue;
        const std::optional<BlastHit> hit = state.services->blast_hit(host, job, handle);
        if (!hit) continue;
        std::vector<EntityNotification> notes =
            state.services->entity_damage_notifications(host, ctx, handle, state.radius_jobs[job_index], *hit);
        if (!notes.empty()) state.services->deliver(host, ctx, handle, std::move(notes));
    }
}

std::vector<EntityNotification> cod4_vehicle_radius_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                           entity::EntityHandle vehicle, const Value& attacker,
                                                           float amount, std::uint32_t flags,
                                                           std::string_view means_of_death, bool weapon_class_6,
                                                           const math::Vec3& direction, const math::Vec3& point) {
    HostState& state = cod4_host_state(host);
    const auto it = std::find_if(state.vehicles.begin(), state.vehicles.end(),
                                 [&](const HelicopterCod4& v) { return v.entity == vehicle; });
    if (it == state.vehicles.end()) return {};
    if (state.services->vehicle_unharmed(it->definition, means_of_death, flags, weapon_class_6)) return {};
    const std::int32_t n = std::max(net::trunc_to_i32(amount), 1);
    const std::int64_t health = std::int64_t{it->health} - n;
    it->health = static_cast<std::int32_t>(std::max<std::int64_t>(health, HEALTH_FLOOR));
    const Value empty = Value::string(ctx.intern_exact(""));
    std::vector<EntityNotification> out;
    out.push_back(EntityNotification{
        "damage",
        {Value::integer(n), attacker, Value::vector(unit_or_zero_cod4(direction)), Value::vector(point),
         Value::string(ctx.intern_exact(means_of_death)), empty, empty, empty,
         Value::integer(static_cast<std::int32_t>(flags))}});
    if (health <= 0) out.push_back(EntityNotification{"death", {attacker}});
    return out;
}

}  // namespace brov::game::cod4

namespace brov::game::host {

void GameHostHooks::cod4_radius_damage(GameHost& host, gsc::vm::ScriptCtx& ctx) {
    cod4::cod4_radius_damage_impl(host, ctx);
}

}  // namespace brov::game::host
