/*
 * Feeds the shared team move from the world and sends its answer, if there is one, as the slot's
 * client command.
 */
#include "bots/cod2/team_move.h"

#include <optional>
#include <string>

#include "bots/team_move.h"

namespace brov::bots::cod2 {

void switch_bot_team_cod2(BotWorld& world, std::size_t slot, std::uint8_t team) {
    const std::optional<std::string> answer =
        switch_bot_team(world, slot, team, world.menu_configstrings(), world.server_id(), world.slot_in_use(slot));
    if (answer) world.client_command(slot, *answer);
}

}  // namespace brov::bots::cod2
