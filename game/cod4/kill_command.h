#pragma once
// The one client command the CoD4 game answers itself: "kill", the suicide
// of a living player. It runs the whole death at once: the death grenade,
// the dead state, the damage effects with a random death animation (drained
// at once, so the dead movement type holds before any script runs), "death"
// queued for the next script phase and `CodeCallback_PlayerKilled` started.
// Main thread only.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "game/cod4/client_motion.h"
#include "game/cod4/host_state.h"
#include "game/cod4/kill.h"
#include "game/script/load.h"
#include "math/game_random.h"

namespace brov::game::cod4 {

inline constexpr std::string_view CHEATS_NOT_ENABLED_REPLY_COD4 = "e \"GAME_CHEATSNOTENABLED\"";
inline constexpr std::string_view MUST_BE_ALIVE_REPLY_COD4 = "e \"GAME_MUSTBEALIVECOMMAND\"";

// One of `choices` (not empty) by the next lagged draw of `random`.
DeathAnimPick pick_random_death_anim_cod4(math::LaggedState& random, std::span<const DeathAnimChoiceCod4> choices);

// "kill" from client `slot`: the server command text to send back, or none.
// Nothing happens for a slot without a live client entity or one that is
// dead, spectating or at the intermission; `sv_cheats` 0 or missing and a
// dead client are refused with the two replies. A callback that cannot be
// started is logged and the kill still stands. `services` drops the death
// grenade. Another game is the internal error "CoD4 host state on a
// non-CoD4 host".
std::optional<std::string> game_client_command_cod4(script::Level& level, std::size_t slot,
                                                    KillServicesCod4& services);

}  // namespace brov::game::cod4
