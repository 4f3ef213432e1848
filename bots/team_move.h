#pragma once
// A bot's team move as the CoD2 and CoD4 bots make it: the bot's record
// asks for the new team and the bot answers the game's team menu at once,
// as a player picking a side would. Each game finds its own menu
// configstrings and sends the answer through its own client-command path.
// Log target "brov_server::engine::bots". Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "bots/host_state.h"

namespace brov::bots {

// The menu number of the first of `menus` (a game's menu configstrings in
// order, the first being menu 0) whose name starts "team_"; none when no
// name does.
std::optional<std::uint32_t> find_team_menu(std::span<const std::string> menus);

// The move of the bot in `slot` to `team` (a `BOT_TEAM_*` value). Without a
// bot record under `slot` in the side's administration nothing changes and
// none is returned. Else the record asks for the team's word ("autoassign"
// for auto in dm), forgets its life list B and "<game>: bot <slot> <name>
// moves to <word>" is logged; the answer "mr <server id> <menu> <word>" to
// send as the slot's next client command is returned when `menus` holds a
// team menu and `slot_in_use`, else none.
std::optional<std::string> switch_bot_team(BotGameSide& side, std::size_t slot, std::uint8_t team,
                                           std::span<const std::string> menus, std::uint32_t server_id,
                                           bool slot_in_use);

}  // namespace brov::bots
