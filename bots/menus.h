#pragma once
// A bot's answers to the menus the game's scripts open for it: the side
// menus with its requested team, the weapon menus with a weapon of its
// table that the game allows, the reset that forgets the answers, and the
// weapon index a script notes. Shared by the games' bot hosts; each feeds
// its own commands and its own allow test.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bots/record.h"

namespace brov::bots {

// The weapon tables of CoD1 1.1 and 1.5, and of United Offensive.
std::span<const NationWeapons> cod1_weapon_table();
std::span<const NationWeapons> uo_weapon_table();
// The weapon table of CoD2.
std::span<const NationWeapons> cod2_weapon_table();

// Whether the game allows a weapon, by its allow cvar.
using WeaponAllowed = std::function<bool(std::string_view allow_cvar)>;

// A nation named exactly `suffix` gives its list; else the first nation,
// in table order, that begins it and another that is the rest give both,
// the first's list first. None without a match.
std::optional<std::pair<const NationWeapons*, const NationWeapons*>> match_menu_name(
    std::span<const NationWeapons> table, std::string_view suffix);

// The allowed weapons' responses, the first list then the second.
std::vector<std::string> build_menu_responses(const std::pair<const NationWeapons*, const NationWeapons*>& lists,
                                              const WeaponAllowed& allowed);

bool choice_still_offered(const std::optional<std::string>& previous, const std::vector<std::string>& candidates);

// The texts of the menu responses, "mr {server id} {index} {answer}", for
// the items in order; the record keeps what it answered.
std::vector<std::string> join_bot_menus(BotRecord& record, std::uint32_t server_id,
                                        const std::vector<std::string>& items, const WeaponAllowed& allowed);

// A menu open "t N": N with an optional sign; none for anything else.
std::optional<std::int32_t> parse_menu_open(std::string_view text);

// The configstring of menu N (relative to the host's first menu), none
// outside the table.
using MenuText = std::function<const std::string*(std::int64_t n)>;

// A bot's new server commands split: the closes of the server-info
// screens it was shown ("mr {} {} close"), whether a map-restart notice
// "B" came, and the items for `join_bot_menus`: each other command, a menu
// open preceded by "v g_scriptMainMenu {}" with its menu's name.
struct MenuCommandSplit {
    std::vector<std::string> closes;
    bool reset = false;
    std::vector<std::string> items;
};
MenuCommandSplit split_menu_commands(const std::vector<std::string>& commands, const MenuText& menu_text,
                                     std::uint8_t server_id);

}  // namespace brov::bots
