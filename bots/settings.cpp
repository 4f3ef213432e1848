/*
 * Turns the bot cvars into a settings record and maps skill levels to tuning profiles and back.
 * Both store readers share one template and differ only in what an absent cvar reads as. The
 * presets are the single source for both directions: a level is recognised by comparing a profile
 * with each preset in turn.
 */
#include "bots/settings.h"

#include <algorithm>
#include <array>
#include <string>

#include "engine/cvars.h"

namespace brov::bots {

namespace {

// `read` takes a cvar name and the fallback for an absent one, and may ignore the fallback.
template <typename Read>
BotSettings read_bot_settings_by(Read&& read) {
    BotSettings out;
    out.minplayers = std::max(parse_int_lenient(read("br_bot_minplayers", "0")), 0);
    // The clamp must come before the narrowing cast, or −2 would wrap to 254 instead of becoming
    // 0.
    out.skill = static_cast<std::uint8_t>(std::clamp(parse_int_lenient(read("br_bot_skill", "0")), 0, 3));
    out.autobalance = parse_int_lenient(read("br_bot_autobalance", "1")) != 0;
    out.shoot = parse_int_lenient(read("br_bot_shoot", "1")) != 0;
    out.names = parse_int_lenient(read("br_bot_names", "1")) != 0;
    out.retreat = parse_int_lenient(read("br_bot_retreat", "1")) != 0;
    return out;
}

// One row per level, 0 to 3. The values are positional, in the field order that
// `bot_skill_matches` follows, so a field inserted in the middle of `SkillProfile` shifts those
// after it.
constexpr std::array<SkillProfile, 4> SKILL_PRESETS = {{
    {4, 8, 8, 6, 16, 10.0f, 64.0f, 5.0f, 0.91f, 900.0f, 1.9f, 0.09f, 0.15f, 0.5f, 4, 0.25f, 400.0f, 70, 140, 0.75f,
     100.0f, 18.0f},
    {0, 0, 4, 4, 20, 15.0f, 36.0f, 4.0f, 0.85f, 1000.0f, 1.75f, 0.06f, 0.1f, 0.7f, 3, 0.45f, 400.0f, 100, 200, 1.0f,
     120.0f, 24.0f},
    {0, 0, 3, 4, 30, 22.0f, 32.0f, 2.5f, 0.84f, 1300.0f, 1.5f, 0.045f, 0.075f, 0.8f, 2, 0.6f, 400.0f, 140, 260, 1.25f,
     140.0f, 30.0f},
    {0, 0, 2, 2, 40, 30.0f, 24.0f, 1.5f, 0.80f, 1600.0f, 1.3f, 0.03f, 0.05f, 0.9f, 2, 0.75f, 400.0f, 180, 300, 1.5f,
     160.0f, 36.0f},
}};

}  // namespace

// Drops the fallback, so an absent switch reads as an empty string and ends up off.
BotSettings read_bot_settings_cod4(const CvarStore& cvars) {
    return read_bot_settings_by(
        [&](std::string_view name, std::string_view) { return engine::cvar_string_or(cvars, name, ""); });
}

BotSettings read_bot_settings_cod1_store(const CvarStore& cvars) {
    return read_bot_settings_by(
        [&](std::string_view name, std::string_view fallback) { return engine::cvar_string_or(cvars, name, fallback); });
}

// The level is capped before it indexes the table, so 9 reads row 3.
SkillProfile skill_preset(std::uint8_t level) { return SKILL_PRESETS[std::min<std::uint8_t>(level, 3)]; }

// Fields are compared one by one, so a new tuning field has to be added here too or profiles
// differing in it still match.
bool bot_skill_matches(const SkillProfile& p, std::uint8_t level) {
    const SkillProfile q = skill_preset(level);
    return p.cooldown_extra_base == q.cooldown_extra_base && p.cooldown_extra_span == q.cooldown_extra_span &&
           p.reaction_base == q.reaction_base && p.reaction_span == q.reaction_span &&
           p.memory_ticks == q.memory_ticks && p.turn_step == q.turn_step && p.cone_start == q.cone_start &&
           p.cone_floor == q.cone_floor && p.cone_decay == q.cone_decay &&
           p.error_range == q.error_range && p.move_error_factor == q.move_error_factor &&
           p.lag_seconds == q.lag_seconds && p.motor_error == q.motor_error &&
           p.kick_compensation == q.kick_compensation && p.kick_delay == q.kick_delay &&
           p.strafe_chance == q.strafe_chance && p.ads_distance == q.ads_distance &&
           p.sighting_memory_steps == q.sighting_memory_steps && p.noise_memory_steps == q.noise_memory_steps &&
           p.hearing_scale == q.hearing_scale && p.view_cone == q.view_cone && p.run_yaw_limit == q.run_yaw_limit;
}

// The presets all differ in `memory_ticks` (16, 20, 30, 40), so at most one level can match.
std::optional<std::uint8_t> matching_skill_level(const SkillProfile& profile) {
    for (std::uint8_t level = 0; level < 4; ++level) {
        if (bot_skill_matches(profile, level)) return level;
    }
    return std::nullopt;
}

std::uint8_t effective_skill(const SkillProfile& profile) { return matching_skill_level(profile).value_or(1); }

}  // namespace brov::bots
