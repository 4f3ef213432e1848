#pragma once
// The host services around temp entities: the small callers of the temp
// entity queue that need a script context of their own, the queue's
// lifetime rule for the entity pass, and the artillery strike, which the
// entity pass steps through its own entity and which puts marker and shell
// events into the queue and shell missiles into the level's missile list.
//
// Spawning the entity of a missile and launching a grenade belong to the
// missile code; they are reached through `MissileServices`, whose defaults
// do the plain spawns. Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>

#include "game/damage/damage_records.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/temp_entity/temp_entity_event.h"
#include "gsc/atom.h"
#include "gsc/heap.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::combat {

// A queued temp entity stays this long (ms) past its queue time before the
// entity pass frees it.
inline constexpr std::int32_t TEMP_ENTITY_LIFETIME_MS = 301;
// The event queued by `queue_point_event`; the strike's marker event, whose
// shell event is the next number.
inline constexpr std::int32_t POINT_EVENT = 172;
inline constexpr std::int32_t STRIKE_MARKER_EVENT = 4279;
inline constexpr std::int32_t STRIKE_SHELL_EVENT = 4280;
// A shell starts this high above its point and falls this long (ms) later.
inline constexpr float SHELL_DROP_HEIGHT = 1000.0f;
inline constexpr std::int32_t SHELL_FALL_DELAY_MS = 1750;

// A grenade as the thrower lets it go.
struct GrenadeLaunch {
    std::int32_t model_index = 0;
    std::uint64_t client = 0;
    std::uint8_t weapon = 0;
    math::Vec3 start{};
    math::Vec3 velocity{};
    math::Vec3 thrower_velocity{};
    // ms; below 1 means 2500.
    std::int32_t fuse = 0;
    std::int32_t time = 0;
};

// The missile code's spawns.
class MissileServices {
public:
    virtual ~MissileServices() = default;
    // Spawns the entity of a missile and sets its classname.
    virtual gsc::VmResult<entity::EntityHandle> spawn_missile_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                     std::string_view classname) = 0;
    // Spawns a "grenade" entity at the start and appends its missile record,
    // exploding at the launch time plus the fuse.
    virtual gsc::VmResult<entity::EntityHandle> launch_grenade(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                               const GrenadeLaunch& launch) = 0;
};

// The spawns of every served level, whatever its game: a fresh entity of
// the level's table with its classname cell, and a grenade's record in the
// level's missile list. Tests derive from it to watch the calls.
class LevelMissileServices : public MissileServices {
public:
    gsc::VmResult<entity::EntityHandle> spawn_missile_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                             std::string_view classname) override;
    gsc::VmResult<entity::EntityHandle> launch_grenade(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                       const GrenadeLaunch& launch) override;
};
MissileServices& default_missile_services();

// Writes an entity's field cell named `name` directly: no setter, no link.
// A name that is no entity field, a client field or an entity that is not
// live writes nothing.
void write_entity_cell(host::GameHost& host, entity::EntityHandle handle, std::string_view name,
                       const gsc::Value& value);

// `spawn_entity` on a script context of its own whose queues are dropped;
// none, and the error dropped, when the spawn fails.
std::optional<entity::EntityHandle> spawn_entity_detached(host::GameHost& host, gsc::AtomTable& atoms, gsc::Heap& heap);

// Queues event 172 with `parm` at `point`, audience tag 0, every other field
// zero or absent, on a script context of its own.
void queue_point_event(host::GameHost& host, gsc::AtomTable& atoms, gsc::Heap& heap, std::int32_t parm,
                       const math::Vec3& point);

// The entity pass's rule for queued temp entities: false when `handle` has
// no queue entry; otherwise true, and the entity is freed once `level_time`
// is `TEMP_ENTITY_LIFETIME_MS` or more past its queue time.
bool step_queued_temp_entity(host::GameHost& host, entity::EntityHandle handle, std::int32_t level_time);

// The same rule over every queued temp entity, for a frame whose entity pass
// does not step them one by one: each whose lifetime is over is freed, in
// entity-number order, so the numbers come free in the order the pass would
// give them back.
void free_spent_temp_entities(host::GameHost& host, std::int32_t level_time);

// What a shell is spawned with.
struct ShellSpawn {
    temp_entity::StrikeOwner owner;
    std::uint8_t shell_flag = 0;
    math::Vec3 point{};
    // The trajectory's kind, start time and value, and the falling speed.
    damage::MissileTrajectory trajectory;
    float speed = 0.0f;
    std::int32_t parm = 0;
    std::int32_t level_time = 0;
};

// Spawns a "rocket" missile whose "origin" is the point raised by 1000 and
// appends its missile record: the owner, the flag, the handle, the
// trajectory based at the raised point with a vertical velocity of minus the
// speed, the parm and the level time. A
// failed spawn returns its error and appends nothing.
gsc::VmResult<entity::EntityHandle> spawn_artillery_shell(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          const ShellSpawn& shell,
                                                          MissileServices& missiles = default_missile_services());

// Steps the strike whose entity is `handle` (number and generation): false
// when there is none. A done strike is removed, and its entity freed, once
// `level_time` reaches its next step time. Otherwise each marker and shell
// of the step is queued as event 4279 or 4280 with the strike's parm at the
// event's point (a shell takes the front forced shell position when there is
// one), audience tag 1; each shell event is followed by its shell, whose
// failed spawn warns "an artillery shell was not spawned: {}" under
// `brov_server::game::host` and leaves the event queued.
bool run_artillery_strike(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                          std::int32_t level_time, MissileServices& missiles = default_missile_services());
// `run_artillery_strike` on a script context of its own; whether the entity
// is a strike's.
bool run_artillery_entity(host::GameHost& host, gsc::AtomTable& atoms, gsc::Heap& heap, entity::EntityHandle handle,
                          std::int32_t level_time, MissileServices& missiles = default_missile_services());

}  // namespace brov::game::combat
