/*
 * Manages the short-lived entities of a level: queued events, artillery strikes and the missiles
 * both shells and grenades become. Spawns go through the host's entity table, and the resulting
 * records land in the temp event queue, the strike list or the missile list, all owned by the
 * host. A strike is stepped through its own entity: each step may queue a marker event, then a
 * shell event, then spawn a shell through `MissileServices`. Frees go through one helper whose
 * hooks let the host drop what it keeps for the entity.
 */
#include "game/combat/temp_entities.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "base/log.h"
#include "game/combat/missile.h"
#include "game/entity/fields.h"
#include "game/host/game_host.h"
#include "game/host/world_record_hooks.h"
#include "game/temp_entity/temp_entity.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::combat {
namespace {

constexpr std::string_view TEMP_ENTITIES_TARGET = "brov_server::game::host";
constexpr std::uint64_t STRIKE_AUDIENCE_TAG = 1;

// The generation goes along with the number, so the free names one particular entity and not just
// whatever holds the slot now. Freeing a queued temp entity also takes its entry out of
// `temp_events.entities`, which the callers below have to allow for.
void free_host_entity(host::GameHost& host, entity::EntityHandle handle) {
    host::WorldRecordHooks hooks(host);
    entity::free_entity(host.table(), hooks, handle.number, handle.generation);
}

// The handle of a client's live entity; none past the client slots.
std::optional<entity::EntityHandle> live_client_entity(host::GameHost& host, std::uint64_t client) {
    // The bound is checked on the full 64-bit value, before the narrowing below; 4294967299 would
    // otherwise be cut down to client 3.
    if (client >= entity::CLIENT_SLOT_COUNT) return std::nullopt;
    const auto number = static_cast<std::uint32_t>(client);
    const std::uint32_t generation = host.table().generation(number);
    if (host.table().get(number, generation) == nullptr) return std::nullopt;
    return entity::EntityHandle{number, generation};
}

// Both strike events share this form: audience tag 1 in the first header word, 0 in the second.
// Fields not set here keep their defaults.
temp_entity::TempEntityEvent strike_event(std::int32_t event, std::int32_t parm, const math::Vec3& point) {
    temp_entity::TempEntityEvent e;
    e.header = {STRIKE_AUDIENCE_TAG, 0};
    e.event = event;
    e.eventParm = parm;
    e.origin = point;
    return e;
}

}  // namespace

// A full table or other spawn error becomes a script error with the same message, and no cell is
// written. The classname goes straight into the cell, so no field setter runs for it.
gsc::VmResult<entity::EntityHandle> LevelMissileServices::spawn_missile_entity(host::GameHost& host,
                                                                               gsc::vm::ScriptCtx& ctx,
                                                                               std::string_view classname) {
    Result<entity::EntityHandle> spawned = host.table().spawn_entity(ctx);
    if (!spawned) return gsc::VmError::custom(spawned.error().message());
    write_entity_cell(host, *spawned, "classname", gsc::Value::string(ctx.intern_exact(classname)));
    return *spawned;
}

// The entity is spawned through the virtual call, so a derived service sees grenades as well as
// rockets. The record is appended last, once filled; a failed spawn returns before the missile
// list is touched.
gsc::VmResult<entity::EntityHandle> LevelMissileServices::launch_grenade(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                         const GrenadeLaunch& launch) {
    gsc::VmResult<entity::EntityHandle> spawned = spawn_missile_entity(host, ctx, "grenade");
    if (!spawned) return spawned;
    write_entity_cell(host, *spawned, "origin", gsc::Value::vector(launch.start));
    damage::MissileRecord record;
    record.entity = *spawned;
    combat::GrenadeRecordLaunch fill;
    // Stays empty when the client number is out of range or its entity is not live; the grenade is
    // launched all the same.
    fill.thrower = live_client_entity(host, launch.client);
    fill.weapon = launch.weapon;
    fill.launch_value = launch.model_index;
    fill.start = launch.start;
    // The grenade keeps the thrower's motion along the throw.
    fill.velocity = combat::grenade_launch_velocity(0, launch.velocity, launch.thrower_velocity);
    fill.fuse = launch.fuse;
    fill.now = launch.time;
    combat::fill_grenade_record(record, fill, host.combat.missile_list, host.randoms.script);
    host.combat.missiles.push_back(record);
    return spawned;
}

MissileServices& default_missile_services() {
    // Built on the first call and shared by every caller after that. The class holds no fields, so
    // sharing it carries nothing from one spawn to the next.
    static LevelMissileServices services;
    return services;
}

void write_entity_cell(host::GameHost& host, entity::EntityHandle handle, std::string_view name,
                       const gsc::Value& value) {
    const entity::FieldInfo info = entity::entity_field_index(host.field_maps(), name);
    // The kind decides whether the index means a cell of the entity at all, so it is tested before
    // the index is used.
    if (!entity::is_cell_kind(info.kind)) return;
    entity::GameEntity* e = host.table().get(handle.number, handle.generation);
    // A stale handle and an index past this entity's cells both end here without a word; callers
    // get no sign that nothing was written.
    if (e == nullptr || info.index >= e->cells.size()) return;
    e->cells[info.index] = value;
}

std::optional<entity::EntityHandle> spawn_entity_detached(host::GameHost& host, gsc::AtomTable& atoms,
                                                          gsc::Heap& heap) {
    // The context lives only until this function returns; the handle is a plain number and
    // generation, so it can outlive it.
    gsc::vm::ThrowawayCtx scratch(atoms, heap);
    Result<entity::EntityHandle> spawned = host.table().spawn_entity(scratch.ctx);
    if (!spawned) return std::nullopt;
    return *spawned;
}

void queue_point_event(host::GameHost& host, gsc::AtomTable& atoms, gsc::Heap& heap, std::int32_t parm,
                       const math::Vec3& point) {
    temp_entity::TempEntityEvent e;
    e.event = POINT_EVENT;
    e.eventParm = parm;
    e.origin = point;
    temp_entity::emit_temp_entity(atoms, heap, e, host);
}

// The result says whether the entity belonged to the queue, not whether it was freed: the call
// that frees it still returns true, and the next one returns false.
bool step_queued_temp_entity(host::GameHost& host, entity::EntityHandle handle, std::int32_t level_time) {
    const auto it = std::find_if(host.temp_events.entities.begin(), host.temp_events.entities.end(),
                                 [&](const temp_entity::QueuedTempEntity& q) { return q.handle == handle; });
    if (it == host.temp_events.entities.end()) return false;
    // Subtracting in 64 bits keeps times far apart from overflowing. An event queued at 1000 has
    // age 300 at 1300 and stays; at 1301 its age is 301 and it goes.
    if (static_cast<std::int64_t>(level_time) - it->queued_at >= TEMP_ENTITY_LIFETIME_MS) {
        free_host_entity(host, handle);
    }
    return true;
}

void free_spent_temp_entities(host::GameHost& host, std::int32_t level_time) {
    // Handles are collected first because each free removes an entry from the list this loop
    // walks. The buffer keeps its capacity between frames and must be cleared on entry.
    thread_local std::vector<entity::EntityHandle> spent;
    spent.clear();
    for (const temp_entity::QueuedTempEntity& queued : host.temp_events.entities) {
        if (static_cast<std::int64_t>(level_time) - queued.queued_at >= TEMP_ENTITY_LIFETIME_MS)
            spent.push_back(queued.handle);
    }
    std::sort(spent.begin(), spent.end(),
              [](const entity::EntityHandle& a, const entity::EntityHandle& b) { return a.number < b.number; });
    for (const entity::EntityHandle& handle : spent) (void)step_queued_temp_entity(host, handle, level_time);
}

gsc::VmResult<entity::EntityHandle> spawn_artillery_shell(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          const ShellSpawn& shell, MissileServices& missiles) {
    gsc::VmResult<entity::EntityHandle> spawned = missiles.spawn_missile_entity(host, ctx, "rocket");
    if (!spawned) return spawned;
    // The shell starts above its target: a point at height 9 gives a start at 1009. The event
    // queued by the strike keeps the unraised point.
    const math::Vec3 raised{shell.point[0], shell.point[1], shell.point[2] + SHELL_DROP_HEIGHT};
    host.set_field_unchecked(ctx, spawned->number, spawned->generation, ctx.intern_exact("origin"),
                             gsc::Value::vector(raised));
    damage::MissileRecord record;
    record.entity = *spawned;
    record.owner_tag = shell.owner.tag;
    record.owner = shell.owner.operand;
    record.shell_flag = shell.shell_flag;
    // Kind, start time and value come from the caller; base and velocity are always replaced, so
    // setting them in `ShellSpawn` has no effect.
    damage::MissileTrajectory trajectory = shell.trajectory;
    trajectory.base = raised;
    trajectory.velocity = {0.0f, 0.0f, -shell.speed};
    record.trajectory = trajectory;
    record.parm = shell.parm;
    record.launch_time = shell.level_time;
    combat::ShellRecordLaunch fill;
    // Tag 0 means no owner. The slot count is then passed on purpose, as the first number
    // `live_client_entity` turns down.
    fill.owner =
        live_client_entity(host, shell.owner.tag != 0 ? shell.owner.operand : entity::CLIENT_SLOT_COUNT);
    // A strike's shells carry the waiting kind in their trajectory.
    fill.kind = static_cast<MissileKind>(shell.trajectory.kind);
    fill.origin = shell.point;
    fill.fall_speed = shell.speed;
    fill.drop_time = shell.trajectory.start_time;
    combat::fill_shell_record(record, fill);
    host.combat.missiles.push_back(record);
    return spawned;
}

bool run_artillery_strike(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                          std::int32_t level_time, MissileServices& missiles) {
    temp_entity::ArtilleryStrikeList& strikes = host.temp_events.artillery_strikes;
    // The whole handle is compared, so a later entity that reuses the number under a new
    // generation does not step an old strike.
    auto it = std::find_if(strikes.begin(), strikes.end(),
                           [&](const temp_entity::ArtilleryStrike& s) { return s.entity == handle; });
    if (it == strikes.end()) return false;
    if (it->schedule.finished) {
        if (level_time >= it->schedule.next_step_time) {
            // The iterator is dead after the erase, but `handle` was passed by value and still
            // names the entity to free.
            strikes.erase(it);
            free_host_entity(host, handle);
        }
        return true;
    }
    // This advances the schedule inside the list entry, so it has to run before the copy is taken;
    // a step made on the copy would be lost.
    const BarrageSpawns step = artillery_barrage_step(it->schedule, level_time, host.randoms.script, *host.randoms.game);
    // Queueing and spawning below may grow the list; work from a copy.
    const temp_entity::ArtilleryStrike strike = *it;
    if (step.marker) {
        temp_entity::queue_temp_entity(host, ctx, strike_event(STRIKE_MARKER_EVENT, strike.parm, *step.marker));
    }
    if (step.shell) {
        math::Vec3 point = *step.shell;
        std::deque<math::Vec3>& forced = host.randoms.forced.shell_positions;
        if (!forced.empty()) {
            // The step has already chosen its point; a forced position only replaces it. One is
            // used up per shell, and markers take none.
            point = forced.front();
            forced.pop_front();
        }
        temp_entity::queue_temp_entity(host, ctx, strike_event(STRIKE_SHELL_EVENT, strike.parm, point));
        ShellSpawn shell;
        shell.owner = strike.owner;
        shell.shell_flag = strike.shell_flag;
        shell.point = point;
        shell.trajectory.kind = static_cast<std::uint32_t>(damage::MissileKind::WaitingShell);
        // The fall is counted from this step: a shell dropped at 3000 gets start time 4750.
        shell.trajectory.start_time = level_time + SHELL_FALL_DELAY_MS;
        shell.speed = strike.shell_speed;
        shell.trajectory.value = strike.shell_value;
        shell.parm = strike.parm;
        shell.level_time = level_time;
        const gsc::VmResult<entity::EntityHandle> spawned = spawn_artillery_shell(host, ctx, shell, missiles);
        if (!spawned)
            log::warn(TEMP_ENTITIES_TARGET, "an artillery shell was not spawned: {}", spawned.error().text());
    }
    return true;
}

// The context is scratch and ends with the call, while the changes to the strike, queue and
// missile lists stay in the host.
bool run_artillery_entity(host::GameHost& host, gsc::AtomTable& atoms, gsc::Heap& heap, entity::EntityHandle handle,
                          std::int32_t level_time, MissileServices& missiles) {
    gsc::vm::ThrowawayCtx scratch(atoms, heap);
    return run_artillery_strike(host, scratch.ctx, handle, level_time, missiles);
}

}  // namespace brov::game::combat
