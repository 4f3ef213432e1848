#pragma once
// The two HUD arrays a CoD4 client's player state carries: the archived one,
// replayed with an archived view (the killcam), and the live one, each of 31
// wire elements filled from the level's HUD slab for that client, the first
// matching elements in slot order. Main thread only.

#include <array>
#include <cstdint>

#include "cod4/net/delta.h"
#include "cod4/net/wire.h"
#include "game/script/load.h"

namespace brov::game::cod4 {

using HudArrayCod4 = std::array<brov::cod4::HudElemCod4, brov::cod4::HUD_ELEMS_COD4>;
struct HudArraysCod4 {
    HudArrayCod4 archived{};
    HudArrayCod4 live{};
};

// The wire `type` of an element type: 3 is 6, 4 to 9 are 7 to 12, 14 is 3,
// any other unchanged.
std::uint32_t hud_wire_type_cod4(std::uint32_t type);

// The arrays for `client` of `team` (0 to 3): an element goes to a client
// when its owner team is 0 or `team` and its owner client 1023 or `client`;
// its "archived" field picks the array; an element of type 0, or past the
// 31 of its array, is left out.
HudArraysCod4 cod4_build_hud_arrays(script::Level& level, std::uint32_t client, std::uint32_t team);

// Builds the client's arrays with its team and stores the live one, and the
// archived one only when `copy_archived` is set; nothing for a free record
// or a client without a live entity.
void client_team_hud_cod4(script::Level& level, std::uint32_t client, bool copy_archived);

}  // namespace brov::game::cod4
