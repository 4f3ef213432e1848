#pragma once
// Weapons lying in the CoD4 world: an entity plus a record in the level
// state's item list (`ItemRecordCod4`). In the frame's touch phase every
// living player takes ammunition from the weapons it touches and the scripts
// hear of each touch and pickup (queued notifies, delivered by the next
// script phase); an emptied weapon goes on the list of entities the frame
// frees in its script-ops phase. In the entity phase the weapons fall, slide
// and come to rest, and those that fall out of the world are removed at
// once. Main thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "game/cod4/host_state.h"
#include "game/host_types/game_host_fwd.h"
#include "game/script/load.h"
#include "game/traces/entity_traces.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// Where the weapon is along its trajectory at `time`: trType 3 moves
// linearly until trTime + trDuration, 5 falls at 800 units/s², any other
// stays at trBase.
math::Vec3 evaluate_item_trajectory_cod4(const ItemRecordCod4& weapon, std::int32_t time);

// Whether a player standing at `origin`, `height` tall, touches the weapon
// at `level_time`: a box test with the stored position, then 36 units
// around and from 88 below to 18 above the trajectory's position.
bool item_touch_test_cod4(const ItemRecordCod4& weapon, const math::Vec3& origin, float height,
                          std::int32_t level_time);

// Drops, keeping the order, every record whose entity is no longer live.
void retain_live_items_cod4(std::vector<ItemRecordCod4>& items, const entity::EntityTable& table);

// (pitch, yaw) of `direction` and the roll that turns `point` about it.
math::Vec3 relative_pitch_to_point_cod4(const math::Vec3& direction, const math::Vec3& point);

// The pickups of one client, applied to the list before the next client's.
// A client number past the client records is an internal error.
void pickup_dropped_weapons_cod4(script::Level& level, std::uint32_t client);

// The world a weapon falls in: the CoD4 world's traces and the clip map's
// contents at a point.
struct DroppedWeaponWorldCod4 {
    const host::Cod4TraceWorld& traces;
    std::function<std::uint32_t(const math::Vec3&)> point_contents;
};

// Writes the weapon's place (its resting or current position and its
// angles) into its entity's "origin" and "angles".
void write_dropped_weapon_place_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const ItemRecordCod4& item);

// The motion step of every dropped weapon, against the world and the brush
// models stored in the level state; each weapon's entity then holds its
// place.
void run_dropped_weapon_motion_cod4(script::Level& level, const DroppedWeaponWorldCod4& world);

}  // namespace brov::game::cod4
