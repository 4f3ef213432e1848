#include "bots/settings.h"

#include <algorithm>

#include "engine/cvars.h"

namespace brov::bots {

BotSettings read_bot_settings_cod4(const CvarStore& cvars) {
    const auto read = [&](std::string_view name) { return parse_int_lenient(engine::cvar_string_or(cvars, name, "")); };
    BotSettings out;
    out.minplayers = std::max(read("br_bot_minplayers"), 0);
    out.skill = static_cast<std::uint8_t>(std::clamp(read("br_bot_skill"), 0, 3));
    out.autobalance = read("br_bot_autobalance") != 0;
    out.shoot = read("br_bot_shoot") != 0;
    out.names = read("br_bot_names") != 0;
    out.retreat = read("br_bot_retreat") != 0;
    return out;
}

}  // namespace brov::bots
