#pragma once
// The menu answer a client sends as "mr {server id} {menu} {response}":
// the one reader every game's client command handler uses, so a menu
// answer means the same on each server.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brov::game::commands {

// A menu answer: the menu by its index (0 to 31) or, when `menu_index` is
// none, by `menu_name`.
struct MenuResponse {
    std::optional<std::int32_t> menu_index;
    std::string menu_name;
    std::string response;
    friend bool operator==(const MenuResponse&, const MenuResponse&) = default;
};

// The menus a client may name by index.
inline constexpr std::int32_t MENU_INDEX_COUNT = 32;

// How the menu word is read. `LeadingDigits`: as `parse_int_lenient`, so a
// word without digits is menu 0. `NumberOrName` (CoD4, whose scripts name
// their menus): a word that does not start with a number (after white space
// and a sign) names its menu by its text.
enum class MenuWordRule : std::uint8_t { LeadingDigits, NumberOrName };

// Reads the whole "mr" command text (split by `tokenize_command_text`). A
// text that is not exactly four words still answers, with the empty menu
// name and the response "bad", so the script sees a malformed answer. With
// four words, the second read by `parse_int_lenient` must equal `server_id`
// (an answer to an earlier level's menu is none); the third read the same
// way names the menu by index when it is 0 to 31, else by the word itself;
// the fourth is the response. Never fails.
std::optional<MenuResponse> parse_client_command_words(std::string_view text, std::int32_t server_id,
                                                       MenuWordRule rule = MenuWordRule::LeadingDigits);

}  // namespace brov::game::commands
