#pragma once
// Bot names: the nickname table drawn from, the plain bot<N> form and the
// team word a bot connects with.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bots/record.h"

namespace brov::bots {

inline constexpr std::string_view bot_name_prefix = "[BOT] ";

// In the order the draws index.
extern const std::array<std::string_view, 121> BOT_NICKNAMES;

// "allies" 0, "axis" 1 and, for auto (2), "autoassign" in dm and "allies"
// elsewhere.
std::string_view team_word(std::uint8_t team, bool dm);

// No name in use is the prefix followed by `nickname`, byte for byte.
bool nickname_free(std::string_view nickname, const std::vector<std::string>& in_use);
std::vector<std::string_view> collect_free_nicknames(const std::vector<std::string>& in_use);

// The bots' names in slot order.
std::vector<std::string> collect_bot_names(const std::map<std::uint64_t, BotRecord>& bot_map);

// A whole number in 0..n-1.
using NameDraw = std::function<std::uint64_t(std::uint64_t n)>;

// A free nickname drawn among the free ones; with none free, a drawn one
// followed by " 2", " 3", ... up to the first form not in use.
std::string pick_bot_name(const std::vector<std::string>& in_use, const NameDraw& draw);

// The CoD1/UO draw: one step of the state, taken modulo n.
std::uint64_t cod1_name_draw(std::uint64_t& state, std::uint64_t n);

}  // namespace brov::bots
