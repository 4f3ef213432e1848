#pragma once
// What a player's box does to the entities it walks into: the touch pass
// raises "touch" both ways, gives touched items to the player, activates
// touched triggers by their kind (multiple, once, hurt, door or platform,
// mount) and queues "trigger" for the scripts; a hurt trigger that fires also
// starts the player damage callback. The look-at check finds the look-at
// trigger a client's view ray picks and queues "trigger" on it.
//
// Nothing here delivers a notify: "touch" goes to the level's pending
// notifies, "trigger" to its touch records (the pending notifies once 256
// are queued), and the script phase of the frame delivers them in that
// order. Field reads, pickups, mover starts and sound events run on a
// throwaway script context, so what they queue there is dropped. Invalid,
// free and stale numbers are skipped silently. Main thread only.

#include <cstdint>
#include <span>
#include <vector>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/script/load.h"
#include "game/traces/shapes.h"
#include "game/trigger/trigger_record.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::script {

// The notify "trigger" on a trigger reaches the scripts through this: a touch
// record while fewer than 256 are queued (true), otherwise nothing changes
// and the caller queues the notify itself (false).
bool push_touch_record(level::LevelState& state, entity::EntityHandle trigger, entity::EntityHandle activator);

// Queues "trigger" on `trigger` with `activator`: a touch record, or the
// pending notify when the records are full.
void queue_trigger_notify(level::LevelState& state, entity::EntityHandle trigger, entity::EntityHandle activator);

// The trigger record of the entity, or null; the map's keys order by
// number, then generation.
const trigger::TriggerRecord* trigger_record(const level::LevelState& state, entity::EntityHandle handle);
trigger::TriggerRecord* trigger_record(level::LevelState& state, entity::EntityHandle handle);

// Sets the live entity's think to `kind` (0 frees it, 5 only clears the
// think), due `delay` ms after the level time, saturating at the i32 range.
// Nothing for a free or stale handle.
void schedule_think(level::LevelState& state, entity::EntityHandle handle, std::uint32_t kind, std::int64_t delay);

// The entities the box of the player at `origin` touches, in the area
// query's order: items by their origin's offset from the player, and
// entities with a trigger record of a touchable kind whose volume overlaps
// the box (from the player's `ClientGameState` height).
std::vector<entity::EntityHandle> collect_touched_entities(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                           std::uint64_t number, const math::Vec3& origin);

// The room of one touch search, kept by its caller from one search to the
// next: the area query's entity numbers and the touched entities.
struct TouchLists {
    std::vector<std::uint32_t> found;
    std::vector<entity::EntityHandle> touched;
};
// `collect_touched_entities` into `lists.touched`, whatever both lists held.
void collect_touched_entities_into(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint64_t number,
                                   const math::Vec3& origin, TouchLists& lists);

// The touch pass of the player entity `number` at `origin`, `time` being the
// command time in milliseconds. Nothing happens for a number that is no live
// client entity, or whose client is not in game (state word 2 or more).
void touch_entity_triggers(Level& level, std::uint64_t number, std::int32_t time, const math::Vec3& origin);

// Starts the door or platform that owns a mover trigger (through the host's
// `trigger_mover_chain`) when its mover exists, is unlocked and rests in
// state 0, 7 or 10.
void activate_mover_trigger(level::LevelState& state, gsc::vm::ScriptCtx& ctx, const trigger::TriggerRecord& record,
                            entity::EntityHandle activator);

// The look-at check of `client` at `time`: the view inputs the frame stored
// in the client's `ClientGameState` select the look-at trigger its view ray
// picks; the result is stored there and a found trigger gets "trigger". A
// client that is not in game only has its found flag cleared.
// `bodies` are the players' hit bodies of the frame, which block a pick
// behind them (posed with `pose` when given).
void lookat_trigger_check(Level& level, std::uint64_t client, std::int32_t time,
                          std::span<const host::HitBody> bodies = {}, const host::PoseContext* pose = nullptr);

}  // namespace brov::game::script
