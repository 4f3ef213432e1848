/*
 * Splits a client's menu answer into words, checks it against the current server id and reads the
 * menu as an index or a name.
 */
#include "game/commands/menu_response.h"

#include "base/command_text.h"
#include "base/text.h"

namespace brov::game::commands {

namespace {

// Whether `word` starts with a number: white space, an optional sign, then a
// digit.
bool starts_with_number(std::string_view word) {
    word = trim_white_space_start(word);
    std::size_t at = 0;
    // A lone sign leaves `at` at the end of the word, so "-" is no number while "-0" is.
    if (at < word.size() && (word[at] == '+' || word[at] == '-')) ++at;
    return at < word.size() && word[at] >= '0' && word[at] <= '9';
}

}  // namespace

std::optional<MenuResponse> parse_client_command_words(std::string_view text, std::int32_t server_id,
                                                       MenuWordRule rule) {
    std::vector<std::string> words = tokenize_command_text(text);
    // The word count is checked before the server id, so a malformed text answers "bad" even when
    // its id is out of date.
    if (words.size() != 4) return MenuResponse{std::nullopt, "", "bad"};
    if (parse_int_lenient(words[1]) != server_id) return std::nullopt;
    MenuResponse out;
    const std::int32_t menu = parse_int_lenient(words[2]);
    const bool numbered = rule == MenuWordRule::LeadingDigits || starts_with_number(words[2]);
    // A number outside the range falls through to the name: "40" becomes the menu name "40".
    if (numbered && menu >= 0 && menu < MENU_INDEX_COUNT)
        out.menu_index = menu;
    else
        out.menu_name = std::move(words[2]);
    out.response = std::move(words[3]);
    return out;
}

}  // namespace brov::game::commands
