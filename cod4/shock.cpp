/*
 * Turns shellshock text into settings, and settings into a movement mask. The text is split into a
 * map of lowercased keys to value strings; numbers are then read from it, with a default for a
 * missing or unreadable one, and clamped to the key's range. The mask loader runs this parse on
 * the text it gets through the caller's reader and keeps just the movement switch.
 */
#include "cod4/shock.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "base/text.h"

namespace brov::cod4 {
namespace {

constexpr std::string_view SHOCK_VOLUME_PREFIX = "bg_shock_volume_";

ShockKeyMap shock_key_map(std::string_view text) {
    ShockKeyMap keys;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        // A lone carriage return doesn't end a line, so two settings split by one become a single
        // key with a long value.
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        // The comment is cut before quotes are looked at, so // inside a quoted value ends it too.
        line = trim_white_space(line.substr(0, line.find("//")));
        // The key ends at the first white space character; the value is the
        // rest, trimmed, so the run of white space after the key counts as one.
        std::size_t pos = 0;
        // Trimming the rest of the line shortens it just when pos stands at white space. For "key
        // 0", the rest at pos 3 is " 0", which trims from 2 bytes to 1 and stops the loop.
        while (pos < line.size() && trim_white_space_start(line.substr(pos)).size() == line.size() - pos)
            (void)next_code_point(line, pos);
        // A blank line or a key without a value adds no entry, so the default stands. A quoted
        // empty value gets past this and is stored as empty text.
        if (pos >= line.size()) continue;
        std::string key(line.substr(0, pos));
        for (char& c : key) c = fold_ascii(c);
        // Quotes come off each end separately, however many there are and whether or not they pair
        // up.
        std::string_view value = trim_white_space(line.substr(pos));
        while (!value.empty() && value.front() == '"') value.remove_prefix(1);
        while (!value.empty() && value.back() == '"') value.remove_suffix(1);
        keys.insert_or_assign(std::move(key), std::string(value));
    }
    return keys;
}

// NaN fails both comparisons and comes back unchanged, so callers that can't take it must test for
// it.
float shock_clamp(float value, float low, float high) {
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

// The fallback is clamped too, so a default must lie within its own range to survive.
float shock_number(const ShockKeyMap& keys, std::string_view key, float fallback, float low, float high) {
    const auto found = keys.find(key);
    const std::optional<float> read = found == keys.end() ? std::nullopt : parse_float_strict(found->second);
    return shock_clamp(read.value_or(fallback), low, high);
}

std::int32_t shock_time_ms(const ShockKeyMap& keys, std::string_view key, float fallback, float low, float high) {
    const float seconds = shock_number(keys, key, fallback, low, high);
    // Converting NaN to an integer is undefined. The ranges passed below stay within ±1000
    // seconds, so ±1,000,000 ms fits the result.
    if (std::isnan(seconds)) return 0;
    // The default rounding mode sends halves to the even neighbour.
    return static_cast<std::int32_t>(std::nearbyint(static_cast<double>(seconds) * 1000.0));
}

// An absent key means on, but a value that isn't a number means off, so "true" switches the
// setting off just as "0" does. NaN differs from zero and counts as on.
bool shock_switch(const ShockKeyMap& keys, std::string_view key) {
    const auto found = keys.find(key);
    if (found == keys.end()) return true;
    const std::optional<float> read = parse_float_strict(found->second);
    return read && *read != 0.0f;
}

ShockScreenType shock_screen_type(const ShockKeyMap& keys) {
    std::string text = setting_text_or_default(keys, "bg_shock_screentype", "blurred");
    for (char& c : text) c = fold_ascii(c);
    if (text == "flashed" || text == "1") return ShockScreenType::Flashed;
    if (text == "none" || text == "2") return ShockScreenType::None;
    return ShockScreenType::Blurred;
}

}  // namespace

std::string setting_text_or_default(const ShockKeyMap& keys, std::string_view key, std::string_view fallback) {
    const auto found = keys.find(key);
    return std::string(found == keys.end() ? fallback : std::string_view(found->second));
}

std::map<std::string, float> collect_shock_volumes(const ShockKeyMap& keys) {
    std::map<std::string, float> volumes;
    for (const auto& [key, value] : keys) {
        if (!key.starts_with(SHOCK_VOLUME_PREFIX)) continue;
        // An unreadable volume gets no entry instead of a default. The channel name is what
        // follows the prefix and may be empty.
        if (const std::optional<float> read = parse_float_strict(value))
            volumes.insert_or_assign(key.substr(SHOCK_VOLUME_PREFIX.size()), shock_clamp(*read, 0.0f, 1.0f));
    }
    return volumes;
}

ShockSettings parse_shock_settings(std::string_view text) {
    const ShockKeyMap keys = shock_key_map(text);
    ShockSettings s;
    s.screen_type = shock_screen_type(keys);
    // A period of 2 seconds gives 0.001 / 2 = 0.0005 cycles per millisecond. The lower bound keeps
    // the divisor off zero and the rate at or below 1, which is also the rate for NaN.
    const float period = shock_number(keys, "bg_shock_viewkickperiod", 0.75f, 0.001f, 1000.0f);
    s.view_kick_rate = std::isnan(period) ? 1.0f : 0.001f / period;
    s.screen_blur_blend_time_ms = shock_time_ms(keys, "bg_shock_screenblurblendtime", 0.4f, 0.001f, 10.0f);
    s.screen_blur_blend_fade_time_ms = shock_time_ms(keys, "bg_shock_screenblurblendfadetime", 1.0f, 0.001f, 1000.0f);
    s.screen_flash_white_fade_time_ms = shock_time_ms(keys, "bg_shock_screenflashwhitefadetime", 1.0f, 0.0f, 1000.0f);
    s.screen_flash_shot_fade_time_ms = shock_time_ms(keys, "bg_shock_screenflashshotfadetime", 1.0f, 0.0f, 1000.0f);
    s.view_kick_radius = shock_number(keys, "bg_shock_viewkickradius", 0.05f, 0.0f, 1.0f);
    s.sound_enabled = shock_switch(keys, "bg_shock_sound");
    s.sound_loop = setting_text_or_default(keys, "bg_shock_soundloop", "shellshock_loop");
    s.sound_loop_silent = setting_text_or_default(keys, "bg_shock_soundloopsilent", "shellshock_loop_silent");
    s.sound_end = setting_text_or_default(keys, "bg_shock_soundend", "shellshock_end");
    s.sound_end_abort = setting_text_or_default(keys, "bg_shock_soundendabort", "shellshock_end_abort");
    s.sound_fade_in_time_ms = shock_time_ms(keys, "bg_shock_soundfadeintime", 0.25f, 0.001f, 1000.0f);
    s.sound_fade_out_time_ms = shock_time_ms(keys, "bg_shock_soundfadeouttime", 2.5f, 0.001f, 1000.0f);
    s.sound_loop_fade_time_ms = shock_time_ms(keys, "bg_shock_soundloopfadetime", 1.5f, 0.001f, 1000.0f);
    s.sound_loop_end_delay_ms = shock_time_ms(keys, "bg_shock_soundloopenddelay", -3.0f, -10.0f, 1000.0f);
    s.sound_room_type = setting_text_or_default(keys, "bg_shock_soundroomtype", "generic");
    s.sound_dry_level = shock_number(keys, "bg_shock_sounddrylevel", 1.0f, 0.0f, 1.0f);
    s.sound_wet_level = shock_number(keys, "bg_shock_soundwetlevel", 0.5f, 0.0f, 1.0f);
    s.sound_mod_end_delay_ms = shock_time_ms(keys, "bg_shock_soundmodenddelay", 2.0f, -1000.0f, 1000.0f);
    s.channel_volumes = collect_shock_volumes(keys);
    s.look_control = shock_switch(keys, "bg_shock_lookcontrol");
    s.look_control_fade_time_ms = shock_time_ms(keys, "bg_shock_lookcontrol_fadetime", 2.0f, 0.001f, 1000.0f);
    // The upper bound leaves finite speeds alone and turns infinity into the largest float.
    s.look_control_max_pitch_speed = shock_number(keys, "bg_shock_lookcontrol_maxpitchspeed", 90.0f, 0.0f, FLT_MAX);
    s.look_control_max_yaw_speed = shock_number(keys, "bg_shock_lookcontrol_maxyawspeed", 90.0f, 0.0f, FLT_MAX);
    s.look_control_mouse_sensitivity_scale =
        shock_number(keys, "bg_shock_lookcontrol_mousesensitivityscale", 0.5f, 0.0f, 2.0f);
    s.movement = shock_switch(keys, "bg_shock_movement");
    return s;
}

std::uint16_t load_shock_movement_mask(std::span<const std::string> names, const ShockTextReader& read_text) {
    std::uint16_t mask = 0;
    // A 16-bit mask without bit 0 has room for 15 names.
    const std::size_t count = std::min<std::size_t>(names.size(), 15);
    for (std::size_t k = 1; k <= count; ++k) {
        const std::string& name = names[k - 1];
        if (name.empty()) continue;
        std::optional<std::string> text = read_text("shock/" + name + ".shock");
        // The default is asked for again at each missing name. If it is missing too, the bit stays
        // clear, whereas an existing empty file sets it, since movement is on by default.
        if (!text) text = read_text("shock/default.shock");
        if (!text) continue;
        if (parse_shock_settings(*text).movement) mask = static_cast<std::uint16_t>(mask | (1u << k));
    }
    return mask;
}

}  // namespace brov::cod4
