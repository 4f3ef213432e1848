/*
 * Launches a client's thrown grenade and sets up a called artillery barrage. A throw launches the
 * missile first, then finds its record by the returned handle to set the explosion kind and, for a
 * grenade that can take damage, to hold the fuse. A barrage spawns a marker entity, queues a
 * strike that carries the marker and the timetable, and then notifies the caller's entity. When a
 * spawn fails, a warning is logged and the later steps are left out.
 */
#include "game/script/grenades.h"

#include <algorithm>
#include <span>

#include "base/log.h"
#include "game/area/area_tree.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/script/context.h"
#include "game/script/explosion_kinds.h"

namespace brov::game::script {
namespace {

constexpr std::string_view SCRIPT_TARGET = "brov_server::game::script";
constexpr std::int32_t MARKER_DELAY_MS = 250;
constexpr std::int32_t FIRST_STEP_DELAY_MS = 50;
constexpr std::uint64_t CALLER_OWNER_TAG = 1;

// The definition at a weapon index; null past the list or for an empty slot.
const weapon::WeaponDef* weapon_def_at(const Level& level, std::uint8_t weapon) {
    if (!level.weapon_data || weapon >= level.weapon_data->size()) return nullptr;
    const std::optional<weapon::WeaponDef>& slot = (*level.weapon_data)[weapon];
    return slot ? &*slot : nullptr;
}

// Saves the real explosion time, then replaces it with the end of the arming time. With t 10000
// and a fuse ending at 13000, held_fuse_time becomes 13000 and explode_time 10000 +
// GRENADE_ARMING_MS. The save must come first, or the real time is lost.
void hold_fuse(level::LevelState& state, damage::MissileRecord& record, std::int32_t t) {
    record.flags |= MISSILE_FUSE_HELD;
    record.held_fuse_time = record.explode_time;
    record.held_fuse_bytes = {1, 1, 1};
    record.explode_time = t + GRENADE_ARMING_MS;
    const math::Vec3& p = record.position;
    area::AreaLinkParams link;
    link.contents = SHOOTABLE_GRENADE_CONTENTS;
    // The box is centred on the grenade in x and y but rises from its position in z, with one unit
    // added on every side: at z 100 it starts at 99. Keep the grouping of the sums, as float
    // rounding can differ with another order.
    link.absmin = {(p[0] + -SHOOTABLE_GRENADE_HALF_WIDTH) + -1.0f, (p[1] + -SHOOTABLE_GRENADE_HALF_WIDTH) + -1.0f,
                   (p[2] + 0.0f) + -1.0f};
    link.absmax = {(p[0] + SHOOTABLE_GRENADE_HALF_WIDTH) + 1.0f, (p[1] + SHOOTABLE_GRENADE_HALF_WIDTH) + 1.0f,
                   (p[2] + SHOOTABLE_GRENADE_HEIGHT) + 1.0f};
    area::area_link_entity(state.geometry.area_tree, record.entity.number, link);
}

}  // namespace

gsc::VmResult<entity::EntityHandle> launch_grenade_in_throwaway_context(Level& level,
                                                                        const combat::GrenadeLaunch& launch,
                                                                        combat::MissileServices& missiles) {
    ThrowawayCtx scratch(level.vm);
    return missiles.launch_grenade(*level.state, scratch.ctx, launch);
}

void throw_grenade_cod1(Level& level, std::uint64_t client, std::uint8_t weapon, std::int32_t model_index,
                        const math::Vec3& start, const math::Vec3& velocity, const math::Vec3& thrower_velocity,
                        std::int32_t fuse, std::int32_t t, combat::MissileServices& missiles) {
    const combat::GrenadeLaunch launch{model_index, client, weapon, start, velocity, thrower_velocity, fuse, t};
    const gsc::VmResult<entity::EntityHandle> grenade = launch_grenade_in_throwaway_context(level, launch, missiles);
    if (!grenade) {
        log::warn(SCRIPT_TARGET, "the grenade client {} threw was not spawned: {}", client, grenade.error().text());
        return;
    }
    const weapon::WeaponDef* def = weapon_def_at(level, weapon);
    // A missing definition does not stop the throw: the kind falls back to 0, the code of
    // "grenade", and the fuse is not held.
    const std::uint8_t kind = def ? kind_code_for_name(def->projExplosionType) : 0;
    const bool take_damage = def && def->takeDamage;

    level::LevelState& state = *level.state;
    const auto it = std::find_if(state.combat.missiles.begin(), state.combat.missiles.end(),
                                 [&](const damage::MissileRecord& m) { return m.entity == *grenade; });
    if (it == state.combat.missiles.end()) return;
    it->explosion_kind = kind;
    // Only a fuse that ends after the arming time is held; holding a shorter one would move its
    // explosion later instead of sooner.
    if (take_damage && it->explode_time > t + GRENADE_ARMING_MS) hold_fuse(state, *it, t);
}

gsc::VmResult<entity::EntityHandle> spawn_rocket_marker(level::LevelState& state, gsc::vm::Vm& vm,
                                                        const math::Vec3& target) {
    ThrowawayCtx scratch(vm);
    Result<entity::EntityHandle> spawned = state.table().spawn_entity(scratch.ctx);
    if (!spawned) return gsc::VmError::custom(spawned.error().message());
    combat::write_entity_cell(state, *spawned, "classname", gsc::Value::string(scratch.ctx.intern_exact("rocket")));
    combat::write_entity_cell(state, *spawned, "origin", gsc::Value::vector(target));
    return *spawned;
}

void call_artillery_cod1(Level& level, std::uint64_t client, std::uint8_t weapon, const math::Vec3& target,
                         std::int32_t t) {
    const weapon::WeaponDef* def = weapon_def_at(level, weapon);
    // Without a definition there is no timetable to build, so the call ends with no marker and no
    // log line.
    if (def == nullptr) return;
    level::LevelState& state = *level.state;
    const gsc::VmResult<entity::EntityHandle> marker = spawn_rocket_marker(state, level.vm, target);
    if (!marker) {
        log::warn(SCRIPT_TARGET, "the barrage client {} called was not spawned: {}", client, marker.error().text());
        return;
    }

    temp_entity::ArtilleryStrike strike;
    strike.owner = {CALLER_OWNER_TAG, client};
    strike.entity = *marker;
    ArtilleryBarrage& schedule = strike.schedule;
    schedule.min_delay = def->projectileSpacingMin;
    schedule.max_delay = def->projectileSpacingMax;
    schedule.target = target;
    schedule.count = def->projectileCount;
    schedule.radius = static_cast<float>(def->projectileRadius);
    // All three times count from the call: with t 10000 the first step is due at 10050, the first
    // marker at 10250 and the first shell at 10000 plus projectileDelay.
    schedule.next_marker_time = t + MARKER_DELAY_MS;
    schedule.next_shell_time = t + def->projectileDelay;
    schedule.next_step_time = t + FIRST_STEP_DELAY_MS;
    strike.parm = kind_code_for_name(def->projExplosionType);
    strike.shell_speed = def->projectileSpeed;
    strike.shell_value = def->damage;
    strike.shell_flag = weapon;
    // The strike is queued before the notify, and the early returns below leave it in place.
    state.temp_events.artillery_strikes.push_back(strike);

    entity::EntityTable& table = state.table();
    // Checked at 64 bits before narrowing, or a number such as 4294967297 would turn into entity
    // 1.
    if (client >= entity::SLAB_SIZE) return;
    const auto number = static_cast<std::uint32_t>(client);
    const std::uint32_t generation = table.generation(number);
    const entity::GameEntity* caller = table.get(number, generation);
    if (caller == nullptr || !caller->is_client()) return;
    ThrowawayCtx scratch(level.vm);
    const gsc::Atom event = intern(scratch.ctx, "artillery");
    const gsc::Value point = gsc::Value::vector(target);
    level.vm.flush_notifies(gsc::Receiver::entity({number, generation}), event, std::span<const gsc::Value>(&point, 1));
}

}  // namespace brov::game::script
