#pragma once
// A CoD4 bot's usercmds for one bot tick, made from the shared fight step's
// usercmd: the CoD4 buttons, the weapon slot as a CoD4 weapon index, the
// frag grenade held and let go over a throw, the game's weapon-switch
// orders, the jump that starts a climb on a flag-4 route edge, the crouch
// hold, the turret use override, the offhand default, and the tick cut into
// several usercmds while the bot is airborne with its movement flag. Main
// thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "bots/button_table.h"
#include "bots/cod4/state.h"
#include "bots/engage.h"
#include "bots/record.h"
#include "cod4/net/usercmd.h"

namespace brov::bots::cod4 {

// The CoD4 button values of the shared usercmd's bits: attack, melee, use,
// aim down the sights; 0x10, 0x40, 0x80, prone, crouch; jump.
inline constexpr ButtonTable COD4_BUTTON_TABLE{0x1, 0x4, 0x8, 0x800, 0x10, 0x40, 0x80, 0x100, 0x200, 0x400};

// The usercmds a tick is cut into while the bot is airborne with its
// movement flag, by (bot clock / 50) mod 4.
inline constexpr std::array<std::int32_t, 4> USERCMD_COUNTS = {5, 4, 3, 6};

// The turret override's angles become usercmd angles through
// `usercmd_angle_cod4` (cod4/net/usercmd.h), which saturates above
// 2147483520 and gives 0 for NaN.

// The CoD4 buttons the assembly sets by itself.
inline constexpr std::uint32_t COD4_BUTTON_ATTACK = 0x1;
inline constexpr std::uint32_t COD4_BUTTON_USE = 0x8;
inline constexpr std::uint32_t COD4_BUTTON_PRONE = 0x100;
inline constexpr std::uint32_t COD4_BUTTON_CROUCH = 0x200;
inline constexpr std::uint32_t COD4_BUTTON_JUMP = 0x400;
inline constexpr std::uint32_t COD4_BUTTON_ADS = 0x800;
inline constexpr std::uint32_t COD4_BUTTON_FRAG = 0x4000;
inline constexpr std::uint32_t COD4_BUTTON_SMOKE = 0x8000;

// `count` copies of `cmd`, the k-th stamped `bot_clock` + (k x 50) / count;
// a count of 0 is an internal error.
std::vector<brov::cod4::Cod4UserCmd> usercmd_times_cod4(const brov::cod4::Cod4UserCmd& cmd,
                                                        std::int32_t bot_clock, std::int32_t count);

// The bot's CoD4 usercmds for the tick; none without its client view.
// `inputs` is the bot's view of the tick: in play (`self.alive_playing`
// and not `self.dead`), the grenade it may throw (`has_grenade`,
// `self.frag_weapon` as a 1-based slot of its weapon list), the movement
// flag (`self.flag_b10`) and `self.on_ground`. Keeps `frag_hold`,
// `pending_weapon_switch` and `route_edge_done` and takes `use_command`
// (whichever bot it names).
std::optional<std::vector<brov::cod4::Cod4UserCmd>> assemble_usercmds_cod4(Cod4BotHostState& part,
                                                                           std::uint64_t slot,
                                                                           const BotUsercmd& fight,
                                                                           const BotView& inputs);

}  // namespace brov::bots::cod4
