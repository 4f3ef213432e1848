#pragma once
// Reading the bots of a getstatus reply in the process tests of the bot
// administration: the (ping, name) rows and the nickname form of a name.
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace brov::test {

// The (ping, name) rows after the reply's first two lines.
inline std::vector<std::pair<int, std::string>> bot_status_rows(const std::string& reply) {
    std::istringstream lines(reply);
    std::string line;
    for (int skip = 0; skip < 2 && std::getline(lines, line);) ++skip;
    std::vector<std::pair<int, std::string>> out;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        int score = 0, ping = 0;
        std::string name;
        if (!(words >> score >> ping)) continue;
        std::getline(words, name);
        const std::size_t open = name.find('"');
        const std::size_t close = name.rfind('"');
        if (open != std::string::npos && close > open) name = name.substr(open + 1, close - open - 1);
        out.emplace_back(ping, name);
    }
    return out;
}

// "[BOT] " and a nickname, not a numbered form.
inline bool bot_nickname_form(const std::string& name) {
    return name.size() > 6 && name.starts_with("[BOT] ") && !std::regex_search(name, std::regex(" [0-9]+$"));
}

// The console text after `from` up to and including the line holding
// `last`; empty until it is there.
inline std::string bot_console_text_after(const std::string& log, std::size_t from, const std::string& last) {
    const std::size_t end = log.find(last, from);
    if (end == std::string::npos) return {};
    return log.substr(from, log.find('\n', end) - from);
}

}  // namespace brov::test
