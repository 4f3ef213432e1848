// Arbitrary server commands and menu configstrings through a bot's menu
// answers (scripts choose both texts): no crash, and every answer is a
// menu response "mr {id} {index} {answer}" of one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "bots/menus.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_bot_menus {

namespace {

using namespace brov;

// The input's lines: the first 8 are menu configstrings 0 to 7, the rest
// server commands.
void split_lines(std::string_view text, std::vector<std::string>& menus, std::vector<std::string>& commands) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line(text.substr(start, end - start));
        (menus.size() < 8 ? menus : commands).push_back(std::move(line));
        start = end + 1;
    }
}

void check_response(const std::string& text) {
    const std::vector<std::string_view> words = split_white_space(text);
    if (words.size() != 4 || words[0] != "mr" || text.find('\n') != std::string::npos) std::abort();
}

}  // namespace

}  // namespace brov_fuzz_bot_menus

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brov_fuzz_bot_menus;
    if (size > 4096) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> menus, commands;
    split_lines(text, menus, commands);
    brov::bots::BotRecord record;
    record.requested_team = "allies";
    record.bot_weapon_table = (size % 2 == 0) ? brov::bots::cod1_weapon_table() : brov::bots::uo_weapon_table();
    const brov::bots::MenuText menu_text = [&](std::int64_t n) -> const std::string* {
        return n >= 0 && n < static_cast<std::int64_t>(menus.size()) ? &menus[static_cast<std::size_t>(n)] : nullptr;
    };
    const brov::bots::MenuCommandSplit split = brov::bots::split_menu_commands(commands, menu_text, 7);
    for (const std::string& close : split.closes) check_response(close);
    if (split.reset) brov::bots::reset_bot_life(record);
    const auto allowed = [](std::string_view cvar) { return cvar.size() % 2 == 0; };
    for (int round = 0; round < 2; ++round) {
        for (const std::string& response : brov::bots::join_bot_menus(record, 7, split.items, allowed)) {
            check_response(response);
        }
    }
    return 0;
}
