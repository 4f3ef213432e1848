#pragma once
// The edits of a level's CoD4 player states that the bots' tick tests set
// their cases up with, over the bots' world double and over a real host
// alike. A slot without a player state is an internal error of the test.

#include <cstddef>
#include <cstdint>

#include "cod4/net/wire.h"
#include "game/cod4/host_state.h"
#include "game/cod4/pmove_wire.h"
#include "game/host/level_state.h"
#include "math/vec3.h"

namespace brov::bots::cod4::testing {

// Edits the player state of `slot` through its wire slots.
template <typename Edit>
void edit_player_cod4(game::level::LevelState& level, std::size_t slot, Edit edit) {
    brov::cod4::PlayerStateWireCod4& wire = *game::cod4::cod4_host_state(level).client_records.at(slot).player;
    game::cod4::PlayerStateCod4 ps = game::cod4::read_ps_slots_cod4(wire);
    edit(ps);
    game::cod4::write_ps_slots_cod4(ps, wire);
}

// `otherFlags`, which the player state's write leaves to the game.
inline void set_other_flags_cod4(game::level::LevelState& level, std::size_t slot, std::uint32_t flags) {
    game::cod4::cod4_host_state(level).client_records.at(slot).player->ps[game::cod4::ps_slot_cod4("otherFlags")] =
        flags;
}

// A living player standing on the world at `origin`.
inline void stand_cod4(game::level::LevelState& level, std::size_t slot, const math::Vec3& origin) {
    edit_player_cod4(level, slot, [&](game::cod4::PlayerStateCod4& ps) {
        ps.pm_type = 0;
        ps.pm_flags = 0;
        ps.groundEntityNum = 0;
        ps.origin = origin;
    });
    set_other_flags_cod4(level, slot, game::cod4::OTHER_FLAG_PLAYER_COD4);
    level.client_record(static_cast<std::uint32_t>(slot))->dead = false;
}

}  // namespace brov::bots::cod4::testing
