#pragma once
// Binary movers: doors that slide between a closed and an open position,
// rotating doors, and the simple two-state machine of the bobbing and
// pendulum brushes. A use starts a door team opening, the frame step's
// arrival (`Reached_BinaryMover`) places it open and schedules its close, and
// the think timer closes it again after its wait; every transition places the
// whole team and plays the door's sounds (event 172 with the sound index).
// Main thread only, inside the game frame.

#include <cstdint>
#include <optional>
#include <string_view>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/mover/mover_motion.h"
#include "gsc/vm/ctx.h"

namespace brov::game::mover {

// The entity event that plays a sound alias by index.
inline constexpr std::int32_t EVENT_DOOR_SOUND = 172;
// Level time up to which the doors stay silent.
inline constexpr std::int32_t DOOR_SILENT_UNTIL = 4000;
inline constexpr std::string_view BAD_MOVER_STATE = "Reached_BinaryMover: bad moverState";

// The sound slots of a door.
enum DoorSound : std::uint8_t {
    DOOR_CLOSE_END = 0,
    DOOR_OPENING = 1,
    DOOR_CLOSING = 2,
    DOOR_OPEN_END = 3,
    DOOR_OPEN_LOOP = 5,
    DOOR_CLOSE_LOOP = 6,
    DOOR_LOCKED = 7,
};

// The pusher crushes a player it cannot move out of this mover's way
// instead of being blocked by it: the crush flag of the record, read as
// `simple_binary`. Only the simple machine's bobbing and pendulum brushes
// crush: their sine never ends and no blocked reaction answers for them,
// while a door must be blocked to deal its `dmg` and turn back, and a
// script mover to wait for its way to clear.
inline bool mover_crushes(const MoverRecord& record) { return record.simple_binary; }

// The arrival of a mover after its frame step: relinks it in the area tree
// as often as motions ran out, then, for a door, its state step, or, for the
// simple machine, its next state. Motions that never end (linear without
// end, sine) have no arrival.
void Reached_BinaryMover(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity);

// The door think, then the simple machine's return timer.
void mover_trigger_state(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity);
void run_mover_think(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity);
void binary_mover_state_step(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity);

// Places the door in `state` with its trajectories from `time`; nothing for
// a record that is no door.
void set_mover_position(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                        DoorState state, std::int32_t time);
// The same for every member of the entity's team, the entity first.
void set_team_position(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                       DoorState state, std::int32_t time);

// The use of a door or rotator; false (nothing done) without a door record.
bool trigger_mover_chain(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                         std::optional<entity::EntityHandle> activator);

void play_door_sound(host::GameHost& host, entity::EntityHandle entity, std::uint8_t slot);
void set_door_loop_sound(host::GameHost& host, entity::EntityHandle entity, std::uint8_t slot);

// Whether the first player could hear the door: false without one, true
// without a map, else whether their clusters see each other in one area.
bool door_audible(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity);

struct MoverWait {
    bool present = false;
    std::int32_t ms = 0;
};
// The `wait` field; present unless it is -1000 (kept open).
MoverWait read_mover_wait(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity);

// The use of the simple machine; false unless the record has it. A record
// whose sine motion never ends (bobbing, pendulum) is handled and left
// alone.
bool binary_mover_use(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity);
void set_mover_state(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                     BinaryState state, std::int32_t time);

}  // namespace brov::game::mover
