/*
 * Finds the running level's menu names in its configstring table and hands them to the shared team
 * move, which picks the menu and words the answer. An answer runs at once as a client command of
 * the bot's slot.
 */
#include "bots/cod4/team_move.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "bots/team_move.h"
#include "engine/configstrings.h"
#include "game/host/game_host.h"
#include "game/host/level_state.h"
#include "game/script/load.h"

namespace brov::bots::cod4 {

namespace {

// The running level's menu configstrings, menu 0 first, none past its
// table; empty without a level.
std::span<const std::string> level_menus(BotWorld& world) {
    game::script::Level* level = world.level();
    if (level == nullptr) return {};
    game::level::LevelState& state = *level->state;
    const std::vector<std::string>& table = state.configstrings().table;
    const brov::cod1::CsRange range = state.configstring_layout().range(engine::ConfigStringKind::Menu);
    // `range.last` is inclusive, hence the 1 added, and the table may end before the range does:
    // first 10, last 14 and a table of 12 give two menus.
    const std::size_t end = std::min(std::size_t{range.last} + 1, table.size());
    if (range.first >= end) return {};
    return std::span<const std::string>(table).subspan(range.first, end - range.first);
}

}  // namespace

std::optional<std::uint32_t> find_team_menu_cod4(BotWorld& world) { return find_team_menu(level_menus(world)); }

void switch_bot_team_cod4(BotWorld& world, std::size_t slot, std::uint8_t team) {
    const std::optional<std::string> answer =
        switch_bot_team(world, slot, team, level_menus(world), world.server_id(), world.slot_in_use(slot));
    // There is no answer without a team menu or once the slot's client has left, though the bot's
    // record still takes the new team.
    if (answer) world.run_client_command(slot, *answer);
}

}  // namespace brov::bots::cod4
