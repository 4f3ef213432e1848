#pragma once
// What the CoD1/UO frame's end and the snapshot building both ask of a
// frame's states: the leaf a view stands in, an archived state moved to a
// later frame's clock, and whether an entity is sent to every client. Pure
// functions of their inputs.

#include <cstdint>

#include "game/cod1/frame_entity_states.h"
#include "game/cod1/player_state_fields.h"
#include "game/entity/table.h"
#include "game/wire/wire_protocol.h"
#include "math/vec3.h"
#include "world/mapworld.h"

namespace brov::game::cod1 {

// The view's leaf from its origin.
world::Viewer viewer_at(const world::MapWorld& map, const math::Vec3& origin);

// The state itself when `offset` is 0; otherwise a copy whose "pos.trTime",
// "apos.trTime", "time" and "time2" each have `offset` added unless 0.
FrameEntityState shift_archived_state(std::int32_t offset, const FrameEntityState& state,
                                      const game::wire::WireProtocol& protocol);

// A copy of an archived player part moved `offset` ms forward: "commandTime",
// "pm_time", "iFoliageSoundTime", "jumpTime", "viewHeightLerpTime" and
// "shellshockTime" unless 0, "deltaTime" always (where the protocol has it),
// and words 7, 15, 17 and 23 of each archived HUD element unless 0; the live
// HUD list is copied unchanged.
PlayerStateValues shift_archived_state_times(const PlayerStateValues& state, std::int32_t offset,
                                             const game::wire::WireProtocol& protocol);

// Whether `number` names a live entity (below 1024 an entity in use, 1022 the
// world, from 1024 a live HUD element) whose broadcast flag is set or whose
// broadcast time is not 0.
bool entity_is_broadcast(const game::entity::EntityTable& table, std::uint32_t number);

}  // namespace brov::game::cod1
