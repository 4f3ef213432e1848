#pragma once
// The entity pass as the CoD1/UO frame runs it: the per-entity step of
// entities that are not missiles (artillery strikes, linked and moving
// entities, due thinks, turret heat) and the frame's handling of each
// request, a player following its link among them.
//
// Missiles, vehicles and movers reach the pass through their own records,
// which this level does not keep yet: an entity without a missile record
// takes the not-a-missile branch. Main thread only.

#include <cstdint>
#include <optional>
#include <span>

#include "hosts/cod1/entity_pass.h"
#include "world/collision/world.h"

namespace brov::hosts::cod1 {

struct LevelCod1;

// One entity's step for an entity that is no missile: an artillery strike's
// step ends it; otherwise it moves (`run_script_entity`), its due think
// runs (kind 0 frees it), and its turret cools. Yields nothing.
std::optional<EntityPassRequest> run_entity_cod1(LevelCod1& level, EntityPassCursor& cursor,
                                                 game::entity::EntityHandle handle, std::int32_t level_time);

// The whole pass of a frame: the client links are collected, then each
// request is carried out as it comes, until the pass is done or the level
// holds a fatal error.
void run_entity_pass_cod1(LevelCod1& level, std::span<std::optional<ClientSlotCod1>> slots,
                          std::int32_t level_time);

// A ClientLink request: the player of a slot in the world follows its link.
void carry_out_client_link(LevelCod1& level, std::span<std::optional<ClientSlotCod1>> slots, std::uint64_t slot);

}  // namespace brov::hosts::cod1
