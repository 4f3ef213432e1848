#pragma once
// The CoD4 side of mounted turrets: the turret list the snapshots and the
// bots walk, the per-entity event rings the turret shots announce on, and
// the rewrite of every turret's network state as kind 11. The turret records
// are the level's shared turret table (`host.linking.turrets`); of a record
// this code reads the user, the toggle state and the fired flag (the two
// state flags the client shows), the aim angles and the weapon name. Main
// thread only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cod4/net/wire.h"
#include "game/cod4/host_state.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/turret.h"

namespace brov::game::cod4 {

// The kind of a turret's network state.
inline constexpr std::uint32_t TURRET_ETYPE_COD4 = 11;
// `lerp.eFlags` of a turret: toggle state and fired.
inline constexpr std::uint32_t TURRET_TOGGLE_EFLAG_COD4 = 2;
inline constexpr std::uint32_t TURRET_FIRED_EFLAG_COD4 = 64;

// The turret entities of the table, in the table's own order.
std::vector<entity::EntityHandle> turret_list_cod4(const TurretMap& turrets);

// Word `k` (0 to 2; anything else is an internal error) of
// `lerp.pos.trBase` or `lerp.apos.trBase`, read by name in the table of the
// state's kind; 0 when the kind lacks it.
std::uint32_t turret_state_origin_component(const brov::cod4::EntityStateCod4& state, std::size_t k);
std::uint32_t turret_state_angle_component(const brov::cod4::EntityStateCod4& state, std::size_t k);

// The index of the weapon `name` names among the level's registered weapons
// (1 on), ignoring ASCII case; 0 when none has that name.
std::uint32_t turret_weapon_index_cod4(const HostState& cod4, std::string_view name);

// The event ring of an entity, created empty on first use.
EntityEventRingCod4& entity_event_ring_entry(HostState& cod4, entity::EntityHandle entity);

// Rewrites the state of every turret of the list that has one in `states`:
// 61 zero words with the kind 11 fields, keeping the old state's index,
// angle trajectory type, origin and angles. A turret without a state is
// skipped. Raises the internal error "no entry found for key" for a listed
// turret the table lacks; a CoD1 or CoD2 host is the internal error "CoD4
// host state on a non-CoD4 host".
void write_turret_entity_states_cod4(host::GameHost& host, brov::cod4::EntityMapCod4& states);

// The same over an explicit list, for a caller that holds one.
void write_turret_entity_states_cod4(host::GameHost& host, std::span<const entity::EntityHandle> turrets,
                                     brov::cod4::EntityMapCod4& states);

}  // namespace brov::game::cod4
