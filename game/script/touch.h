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

#include "game/area/area_tree.h"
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
// The contents the touch search asks the area tree for.
inline constexpr std::uint32_t TOUCH_MASK = 0x405C0008u;

// The bounds of every row of an area tree that the touch search can find
// (linked, with contents that meet `TOUCH_MASK`), drawn once for the tree's
// stamp: a search box that reaches none of them finds nothing, so the search
// passes the tree's walk by. A player's move links his entity after every
// usercmd, which renews the stamp without changing any other row, so the
// think carries the list across such a link. Main thread only, as the tree.
class TouchCandidates {
  public:
    // Whether the list was drawn from a tree with `tree`'s stamp.
    bool holds(const area::AreaTree& tree) const { return drawn_ && stamp_ == tree.stamp; }
    // Draws the list from `tree`.
    void draw(const area::AreaTree& tree);
    // False when `area_entities_in_box(tree, 0, mins, maxs, TOUCH_MASK, ...)`
    // finds nothing; true when it may find something. Draws the list again
    // first when it does not hold.
    bool may_find(const area::AreaTree& tree, const math::Vec3& mins, const math::Vec3& maxs);
    // After a link or unlink of one row whose contents before and after
    // together are `contents`, and nothing else, that took the tree from
    // `stamp_before` to its stamp: a list that held at `stamp_before` holds
    // again when those contents miss the mask, since no row the search can
    // find moved, came or went.
    void follow_link(const area::AreaTree& tree, std::uint64_t stamp_before, std::uint32_t contents);

    std::size_t size() const { return boxes_.size(); }

  private:
    struct Box {
        math::Vec3 absmin;
        math::Vec3 absmax;
    };
    bool drawn_ = false;
    std::uint64_t stamp_ = 0;
    std::vector<Box> boxes_;
    std::vector<std::uint16_t> pending_;
};

// The list the touch search of this thread keeps.
TouchCandidates& touch_candidates();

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
