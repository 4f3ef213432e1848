#include "game/commands/menu_response.h"

#include "base/command_text.h"
#include "base/text.h"

namespace brov::game::commands {

std::optional<MenuResponse> parse_client_command_words(std::string_view text, std::int32_t server_id) {
    std::vector<std::string> words = tokenize_command_text(text);
    if (words.size() != 4) return MenuResponse{std::nullopt, "", "bad"};
    if (parse_int_lenient(words[1]) != server_id) return std::nullopt;
    MenuResponse out;
    const std::int32_t menu = parse_int_lenient(words[2]);
    if (menu >= 0 && menu < MENU_INDEX_COUNT)
        out.menu_index = menu;
    else
        out.menu_name = std::move(words[2]);
    out.response = std::move(words[3]);
    return out;
}

}  // namespace brov::game::commands
