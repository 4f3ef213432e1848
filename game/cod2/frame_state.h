#pragma once
// The frame state of a CoD2 player: the flat record a CoD2 snapshot carries
// for its receiver (ammunition, the archived and current HUD elements the
// receiver may see, objectives, six status words and the 105 player-state
// values), built from the client record, the client game state and the
// client's CoD2 entry whenever a snapshot or the archive needs it. A
// spectator following another player gets that player's view with its own
// current HUD elements. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "cod2/net/delta.h"
#include "game/cod2/client_objectives.h"
#include "game/cod2/records.h"
#include "game/objective/objective_records.h"

namespace brov::game::host {
class GameHost;
}

namespace brov::game::cod2 {

using Cod2FrameState = brov::cod2::PlayerStateWire;
using Cod2HudRecord = brov::cod2::HudElem;
using Cod2HudArray = brov::cod2::HudArray;

// The flat byte form a follower keeps of the followed player, and back.
Cod2FrameStateBytes frame_state_bytes(const Cod2FrameState& state);
Cod2FrameState frame_state_from_bytes(const Cod2FrameStateBytes& bytes);

// What the frame states are built from: the game host (its CoD2 state, the
// client game states, the HUD slab), the client records by slot, and the
// objectives each client may see by slot (a slot past the list has none).
struct Cod2FrameStateWorld {
    host::GameHost& host;
    std::span<const std::optional<Cod2ClientRecord>> records;
    ClientObjectivesView objectives;
};

// The HUD type on the CoD2 wire: 3 is 6, 4 to 9 are 7 to 12, and a player
// name (14) is 3, the numbering the CoD2 and CoD4 clients share.
std::uint32_t cod2_hud_wire_type(std::uint32_t type);

// The (archived, current) HUD elements viewer `client` of team `team` sees:
// at most 31 each, the first in slot order; zero records after them.
std::pair<Cod2HudArray, Cod2HudArray> cod2_build_hud_arrays(const host::GameHost& host, std::uint32_t client,
                                                            std::uint32_t team);
// The same written over `archived` (skipped when none) and `current`,
// whatever they held, and left of the extent of their records.
void cod2_build_hud_arrays_into(const host::GameHost& host, std::uint32_t client, std::uint32_t team,
                                Cod2HudArray* archived, Cod2HudArray& current);

// Copies `base` and writes the values the movement state owns.
Cod2FrameState cod2_fill_ps_netfields(const Cod2FrameState& base, const brov::cod2::Cod2PlayerState& ps);

net::ObjectiveWire cod2_objective_to_wire(const objective::Objective& objective);

// The frame state of client `a` for a viewer of team `team` (0 none, 1 axis,
// 2 allies, 3 other); none for a free slot or one past the records. A host
// of another game is the internal error "CoD2 host state on a non-CoD2
// host".
std::optional<Cod2FrameState> cod2_build_player_state(const Cod2FrameStateWorld& world, std::size_t a,
                                                      std::uint32_t team);
// The same written over `out`, whatever it held (a snapshot's kept frame
// state serves again); false, with `out` left unspecified, where the other
// gives none.
bool cod2_build_player_state_into(const Cod2FrameStateWorld& world, std::size_t a, std::uint32_t team,
                                  Cod2FrameState& out);

}  // namespace brov::game::cod2
