#pragma once
// The server's own bot cvars read into one settings record, the four skill
// presets a bot's tuning comes from, and the match of a tuning back to its
// level.

#include <cstdint>
#include <optional>

#include "base/text.h"
#include "bots/record.h"

namespace brov::bots {

struct BotSettings {
    std::int32_t minplayers = 0;  // at least 0
    std::uint8_t skill = 0;       // 0 to 3
    bool autobalance = false;
    bool shoot = false;
    bool names = false;
    bool retreat = false;
    friend bool operator==(const BotSettings&, const BotSettings&) = default;
};

// Each `br_bot_*` cvar read with `parse_int_lenient` (absent reads 0):
// minplayers below 0 becomes 0, skill is clamped to 0..3, the four switches
// are true when not 0.
BotSettings read_bot_settings_cod4(const CvarStore& cvars);

// The same rules over a CoD1/UO store, where an absent cvar falls back to
// "0" for minplayers and skill and to "1" for the four switches.
BotSettings read_bot_settings_cod1_store(const CvarStore& cvars);

// The preset of a level; above 3 reads as 3.
SkillProfile skill_preset(std::uint8_t level);

// Every one of the 22 values equal to the level's preset (floats compared
// exactly, so a NaN never matches); levels above 2 compare with 3.
bool bot_skill_matches(const SkillProfile& profile, std::uint8_t level);

// The first level 0..3 whose preset the profile matches; none otherwise.
std::optional<std::uint8_t> matching_skill_level(const SkillProfile& profile);

// The level the combat behaviours tune by: the matching one, else 1.
std::uint8_t effective_skill(const SkillProfile& profile);

}  // namespace brov::bots
