#pragma once
// The boxes the CoD4 traces test besides the world: one per player that
// stands in the world, then one per mantle block. The level frame rebuilds
// the stored list once per frame with a copy of the brush models of the
// moment, and expires the mantle blocks; a moving client builds the same
// list leaving itself out. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "game/cod4/host_state.h"
#include "game/script/load.h"
#include "game/traces/entity_traces.h"

namespace brov::game::cod4 {

// The player bodies of the client records in slot order, leaving out
// `left_out`, then the bodies of the mantle blocks in list order. A player
// has a body while its slot is in use, `otherFlags` has bit 4, `pm_type` is
// 0, 1 or 6 and `clientNum` is its slot: the box 15 units around its origin
// up to 30 (prone), 50 (crouched) or 70.
std::vector<TraceBody> trace_bodies_phase_cod4(std::span<const ClientRecordCod4> clients,
                                               std::optional<std::uint32_t> left_out,
                                               std::span<const MantleBlockCod4> mantle_blocks);

// The shape a trace tests for a body: a mantle block's owner is its
// mantling client.
host::Cod4EntityShape trace_shape_cod4(const TraceBody& body);

// `out` becomes the shapes of `trace_bodies_phase_cod4`'s bodies, in order,
// without the list of bodies between: a moving client's traces, each
// usercmd, reuse the room of `out`.
void trace_body_shapes_cod4(std::span<const ClientRecordCod4> clients, std::optional<std::uint32_t> left_out,
                            std::span<const MantleBlockCod4> mantle_blocks, std::vector<host::Cod4EntityShape>& out);

// Replaces the stored bodies with the list of every player and block, and
// the stored brush models with the current ones.
void store_trace_bodies_cod4(HostState& state);

// Takes out the mantle blocks whose expiry is not ahead of the level time,
// keeping the order of the others, and frees their entities in order.
void expire_mantle_blocks_cod4(script::Level& level);

}  // namespace brov::game::cod4
