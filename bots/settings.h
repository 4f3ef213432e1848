#pragma once
// The server's own bot cvars read into one settings record. CoD4 reads them
// here; the CoD2 bot host follows the same rules.

#include <cstdint>

#include "base/text.h"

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

}  // namespace brov::bots
