/*
 * Asks for a bot's new team in its record and builds the text that answers the team menu. The
 * record is changed and the move logged before find_team_menu runs, so the request stands even
 * when no command is returned.
 */
#include "bots/team_move.h"

#include <fmt/format.h>

#include "base/log.h"
#include "bots/names.h"

namespace brov::bots {

namespace {

constexpr std::string_view ENGINE_BOTS_TARGET = "brov_server::engine::bots";

}  // namespace

std::optional<std::uint32_t> find_team_menu(std::span<const std::string> menus) {
    // The index counts all the menus, not just matching ones: a match in second place gives 1.
    for (std::size_t n = 0; n < menus.size(); ++n) {
        if (menus[n].starts_with("team_")) return static_cast<std::uint32_t>(n);
    }
    return std::nullopt;
}

std::optional<std::string> switch_bot_team(BotGameSide& side, std::size_t slot, std::uint8_t team,
                                           std::span<const std::string> menus, std::uint32_t server_id,
                                           bool slot_in_use) {
    BotAdminState* admin = side.admin();
    if (admin == nullptr) return std::nullopt;
    const auto found = admin->records.find(slot);
    if (found == admin->records.end()) return std::nullopt;
    const std::string_view word = team_word(team, side.dm());
    found->second.requested_team = std::string(word);
    found->second.life_list_b.clear();
    log::info(ENGINE_BOTS_TARGET, "{}: bot {} {} moves to {}", side.game_word(), slot, found->second.name, word);
    const std::optional<std::uint32_t> menu = find_team_menu(menus);
    // No text here means there is nothing to send, not that the move was refused.
    if (!menu || !slot_in_use) return std::nullopt;
    return fmt::format("mr {} {} {}", server_id, *menu, word);
}

}  // namespace brov::bots
