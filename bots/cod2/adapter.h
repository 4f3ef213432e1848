#pragma once
// The CoD2 bots' brain adapter and weapon-menu choice. The fight step
// writes one usercmd in the games' shared form per bot and tick; a CoD2
// client plays differently (grenades from an offhand slot, stance and jump
// as buttons, held breath, several commands per frame while airborne), so
// `bot_adapter_cod2` turns the shared usercmd into the bot's CoD2 usercmds
// for the tick, applying the grenade-lob aim, the turret and pickup request
// and the stance the game forces. `answer_cod2_menu` picks the weapon a bot
// answers a CoD2 weapon menu with. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bots/cod2/state.h"
#include "bots/engage.h"
#include "bots/menus.h"
#include "bots/record.h"
#include "cod2/net/usercmd.h"
#include "math/vec3.h"

namespace brov::bots::cod2 {

// What the adapter reads of the bot's client, filled by the host from the
// client record each tick.
struct Cod2AdapterClient {
    std::int32_t weapon = 0;
    std::int32_t weapon_state = 0;
    // The flags word of the move's mantle check; 0x8: a mantle is at hand.
    std::int32_t mantle_flags = 0;
    std::int32_t pm_flags = 0;
    std::int32_t ground_entity = 1023;
    std::int32_t move_type = 0;
    math::Vec3 origin{};
    float ads_frac = 0.0f;
    // ms held (while pm flag 0x4000 is set) or left to recover.
    std::int32_t breath_time = 0;
    std::int32_t event_sequence = 0;
    std::array<std::int32_t, 4> events{};
    std::array<std::int32_t, 3> delta_angles{};
    // The current weapon lets a fully aimed player hold breath (the move's
    // own test).
    bool weapon_holds_breath = false;
};

// Whether a standing player box at `origin` starts out of solid.
using Cod2StandClear = std::function<bool(const math::Vec3& origin)>;

// The CoD2 weapon states and the buttons the adapter sets itself.
inline constexpr std::int32_t COD2_WEAPON_STATE_OFFHAND = 14;
inline constexpr std::uint32_t COD2_BUTTON_FIRE = 0x1;
inline constexpr std::uint32_t COD2_BUTTON_USE = 0x8;
inline constexpr std::uint32_t COD2_BUTTON_PRONE = 0x100;
inline constexpr std::uint32_t COD2_BUTTON_CROUCH = 0x200;
inline constexpr std::uint32_t COD2_BUTTON_JUMP = 0x400;
inline constexpr std::uint32_t COD2_BUTTON_AIM = 0x1000;
inline constexpr std::uint32_t COD2_BUTTON_HOLD_BREATH = 0x8000;
inline constexpr std::uint32_t COD2_BUTTON_THROW = 0x10000;
inline constexpr std::uint32_t COD2_BUTTON_LOB_HOLD = 0x20000;
// Ticks a lob may wait for its aim before it is given up.
inline constexpr std::int32_t COD2_LOB_TICKS = 60;

// `bot_adapter_cod2`: the CoD2 usercmds of the bot in `slot` for this tick
// from the fight step's `cmd` and the bot's inputs of the tick. `record`
// null (no bot record) or `client` null (the slot is not in use): none, and
// nothing in `state` changes. Otherwise the tick's lob aim and use request
// are consumed (cleared whatever bot they name), the adapter's memories in
// `state.hooks.adapter` and the lob entries are updated, and one command
// comes back, or 5, 4, 3 or 6 by the level time while the bot is airborne
// with pm flag 0x20, their server times spread over the 50 ms after the
// tick's level time. `stand_clear` is asked only for a bot the game keeps
// crouched while it stands on something.
std::optional<std::vector<brov::cod2::Cod2UserCmd>> bot_adapter_cod2(
    Cod2BotHostState& state, std::uint64_t slot, const BotRecord* record, const Cod2AdapterClient* client,
    const BotUsercmd& cmd, const BotView& inputs, const Cod2StandClear& stand_clear);

// `answer_cod2_menu`: the weapon the bot answers the weapon menu named
// "weapon_" + `suffix` with: among the weapons of the CoD2 table's matching
// nations that `allowed` lets through (a weapon of both nations counts
// twice), those fewest other bots took this tick (`taken`), the one at
// ((seed x 0x9E3779B97F4A7C15) mod 2^64 >> 33) mod their count. None when
// no nation matches or no weapon is allowed.
std::optional<std::string> answer_cod2_menu(std::string_view suffix, std::span<const std::string> taken,
                                            const WeaponAllowed& allowed, std::uint64_t seed);

}  // namespace brov::bots::cod2
