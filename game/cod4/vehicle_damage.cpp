/*
 * Decides whether a hit on a vehicle counts and turns one that does into lost health and queued
 * notifies. The step function resolves the attacker, asks the filter, passes the hit to
 * `notify_entity_damage` and queues what comes back on the script context it was given. The level
 * function runs that same step on a scratch context and moves the queued rows to the level's
 * pending list, so script and host callers share one set of rules.
 */
#include "game/cod4/vehicle_damage.h"

#include <optional>
#include <string>
#include <vector>

#include "game/cod4/entity_damage.h"
#include "game/host/game_host.h"
#include "game/host/level_state.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod4 {

namespace {

constexpr std::uint32_t ARMOR_PIERCING_FLAG = 2;

}  // namespace

bool mod_flag_cod4(const VehicleDamageFilterCod4& filter, std::string_view means_of_death, std::uint32_t damage_flags,
                   bool heavy) {
    if (means_of_death == "MOD_GRENADE" || means_of_death == "MOD_GRENADE_SPLASH") {
        // The explosion type picks the flag, not the name: a heavy grenade is still ignored when
        // grenade is true but heavy_explosive is false.
        return heavy ? !filter.heavy_explosive : !filter.grenade;
    }
    if (means_of_death == "MOD_EXPLOSIVE") return false;
    if (means_of_death == "MOD_PROJECTILE") return !filter.projectile;
    if (means_of_death == "MOD_PROJECTILE_SPLASH") return !filter.projectile_splash;
    if (means_of_death == "MOD_RIFLE_BULLET" || means_of_death == "MOD_PISTOL_BULLET") {
        // With bullet false and armor_piercing true, flags 2 let the hit through and flags 0 do
        // not; once bullet is true the flags no longer matter.
        return !filter.bullet && ((damage_flags & ARMOR_PIERCING_FLAG) == 0 || !filter.armor_piercing);
    }
    return true;
}

void damage_entity_step_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle target,
                             const VehicleDamageFilterCod4& filter, std::uint32_t attacker_kind,
                             std::uint32_t attacker_client, std::uint32_t explosion_type, std::int32_t damage,
                             std::uint32_t damage_flags, std::string_view means_of_death, const math::Vec3& point,
                             const math::Vec3& direction) {
    gsc::Value attacker;
    if (attacker_kind == 1) {
        // The slot bound keeps a live entity that is not a client from being credited. When the
        // check fails the attacker stays undefined, but the damage still goes on.
        if (const std::optional<entity::EntityHandle> live = host.table().entity_handle_at(attacker_client);
            live && attacker_client < entity::CLIENT_SLOT_COUNT) {
            attacker = gsc::Value::entity(live->ent_id());
        }
    }
    const bool heavy = explosion_type == HEAVY_EXPLOSION_TYPE_COD4;
    // This must come before `notify_entity_damage`, or an ignored hit would still cost health.
    if (mod_flag_cod4(filter, means_of_death, damage_flags, heavy)) return;
    // Direction goes before point here, the reverse of this function's own parameters; both are
    // Vec3, so a swap would compile.
    const std::vector<EntityNotification> notes =
        notify_entity_damage(host, ctx, target, attacker, damage, static_cast<std::int32_t>(damage_flags),
                             EntityDamageTexts{means_of_death, "", "", ""}, direction, point);
    const gsc::Receiver on = gsc::Receiver::entity(target.ent_id());
    for (const EntityNotification& n : notes) ctx.queue_notify(on, script::intern(ctx, n.event), n.args);
}

void damage_entity_level_cod4(script::Level& level, entity::EntityHandle target,
                              const VehicleDamageFilterCod4& filter, std::uint32_t attacker_kind,
                              std::uint32_t attacker_client, std::uint32_t explosion_type, std::int32_t damage,
                              std::uint32_t damage_flags, std::string_view means_of_death, const math::Vec3& point,
                              const math::Vec3& direction) {
    gsc::vm::ThrowawayCtx scratch(level.vm);
    damage_entity_step_cod4(*level.state, scratch.ctx, target, filter, attacker_kind, attacker_client,
                            explosion_type, damage, damage_flags, means_of_death, point, direction);
    for (gsc::vm::NotifyRow& n : scratch.notifies) {
        // A pending notify is built from an entity handle, which a row with another receiver
        // cannot give.
        if (!n.receiver.is_entity()) continue;
        level.state->script.pending_notifies.push_back(host::PendingNotify{
            std::string(level.vm.atoms().text(n.event)), entity::EntityHandle::of(n.receiver.entity_id()),
            std::move(n.args)});
    }
}

}  // namespace brov::game::cod4
