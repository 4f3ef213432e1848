#pragma once
// The console's bot commands shared by the games: the team and count words
// of addbot, the removal of bots by count, name or all at once, and the bot
// listing. A game's console reaches its bots, its bot manager and its drop
// through a `BotConsole`; the texts go to that console's output.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bots/record.h"
#include "bots/settings.h"

namespace brov::bots {

inline constexpr std::uint8_t BOT_TEAM_ALLIES = 0;
inline constexpr std::uint8_t BOT_TEAM_AXIS = 1;
inline constexpr std::uint8_t BOT_TEAM_AUTO = 2;

// One client slot in use, in slot order. `team` is 0 allies, 1 axis, 2 any
// other.
struct BotRow {
    std::uint64_t slot = 0;
    std::int32_t score = 0;
    std::uint8_t team = BOT_TEAM_AUTO;
    bool bot = false;
    bool pinned = false;
    // Alive and playing: the balancer never moves such a bot.
    bool in_play = false;
};

// The bots' administration: what the console asks for, what the upkeep
// keeps, the bot map (`records`) and the draws of names and seeds. The
// upkeep acts on the manual count and the pending flag at its next run.
struct BotManager {
    std::uint64_t manual_count = 0;
    bool pending_additions = false;
    // Levels queued by addbot for the bots the upkeep adds.
    std::deque<std::uint8_t> pending_skills;
    // Bots added to a named team: the balancer never moves them.
    std::set<std::uint64_t> pinned;
    std::map<std::uint64_t, BotRecord> records;
    bool upkeep_ran = false;
    std::int32_t last_upkeep = 0;
    // The levels given explicitly; a change of br_bot_skill leaves them.
    std::map<std::uint64_t, std::uint8_t> explicit_skills;
    // The pers team text last logged per bot.
    std::map<std::uint64_t, std::string> team_memory;
    // xorshift64* states of the name draws and of the seeds.
    std::uint64_t name_draws = 1;
    std::uint64_t seed_draws = 1;
    // What the last upkeep pushed into the live bots.
    bool applied_shoot = true;
    std::uint8_t applied_skill = 1;
};

// "allies" 0, "axis" 1, "auto" and "autoassign" 2, ASCII case ignored;
// none for any other word.
std::optional<std::uint8_t> parse_bot_team(std::string_view word);

// An optional "+", then decimal digits fitting in 64 bits; none for
// anything else (an empty text, a sign alone, another character).
std::optional<std::uint64_t> parse_count(std::string_view text);

// addbot's words: the team, the count (default 1) and the skill (capped at
// 3); none for a word that is neither or a "skill" without a number.
struct AddBotRequest {
    std::uint8_t team = BOT_TEAM_AUTO;
    std::uint64_t count = 1;
    std::optional<std::uint8_t> skill;
};
std::optional<AddBotRequest> parse_addbot_words(const std::vector<std::string>& words);

// A game's side of the removal.
class BotConsole {
public:
    virtual ~BotConsole() = default;
    virtual std::vector<BotRow> bot_rows() = 0;
    virtual BotManager& manager() = 0;
    virtual BotSettings settings() = 0;
    // Drops the bot of `slot` with "EXE_PLAYERKICKED", its bot records
    // purged first.
    virtual void drop_bot(std::uint64_t slot) = 0;
    virtual void output(std::string_view text) = 0;
};

// removebot: `target` trimmed ("1" when absent) is "all", a count taken
// from the lowest scores (the higher slot first among equals), or a name
// compared without colour codes and case, also after "[BOT] ". An unknown
// name outputs "removebot: no bot named {}\n" and changes nothing.
void remove_bots(BotConsole& console, std::optional<std::string_view> target);

// The listing's skill column: the first of the levels 0, 1, 2 whose preset
// `matches`, else 3 when it matches, else none.
template <typename Matches>
std::optional<std::uint8_t> first_matching_skill(Matches&& matches) {
    for (std::uint8_t level = 0; level < 4; ++level) {
        if (matches(level)) return level;
    }
    return std::nullopt;
}

// The settings line of listbots' summary: the names and values of
// minplayers, autobalance, shoot, skill and retreat.
std::string bot_settings_summary(const BotSettings& settings);
// The same line appended to `text`.
void append_bot_settings_summary(const BotSettings& settings, std::string& text);

}  // namespace brov::bots
