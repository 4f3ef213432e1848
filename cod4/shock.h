#pragma once
// CoD4 shellshock settings: the "shock/<name>.shock" files a level names, and
// the mask of shellshock slots whose settings affect the player's movement.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brov::cod4 {

enum class ShockScreenType : std::uint8_t { Blurred = 0, Flashed = 1, None = 2 };

// Every field holds its default until the file sets it; times in milliseconds.
struct ShockSettings {
    ShockScreenType screen_type = ShockScreenType::Blurred;
    float view_kick_rate = 0.001f / 0.75f;  // cycles per millisecond
    std::int32_t screen_blur_blend_time_ms = 400;
    std::int32_t screen_blur_blend_fade_time_ms = 1000;
    std::int32_t screen_flash_white_fade_time_ms = 1000;
    std::int32_t screen_flash_shot_fade_time_ms = 1000;
    float view_kick_radius = 0.05f;
    bool sound_enabled = true;
    std::string sound_loop = "shellshock_loop";
    std::string sound_loop_silent = "shellshock_loop_silent";
    std::string sound_end = "shellshock_end";
    std::string sound_end_abort = "shellshock_end_abort";
    std::int32_t sound_fade_in_time_ms = 250;
    std::int32_t sound_fade_out_time_ms = 2500;
    std::int32_t sound_loop_fade_time_ms = 1500;
    std::int32_t sound_loop_end_delay_ms = -3000;
    std::string sound_room_type = "generic";
    float sound_dry_level = 1.0f;
    float sound_wet_level = 0.5f;
    std::int32_t sound_mod_end_delay_ms = 2000;
    std::map<std::string, float> channel_volumes;  // lowercase channel name
    bool look_control = true;
    std::int32_t look_control_fade_time_ms = 2000;
    float look_control_max_pitch_speed = 90.0f;
    float look_control_max_yaw_speed = 90.0f;
    float look_control_mouse_sensitivity_scale = 0.5f;
    bool movement = true;

    bool operator==(const ShockSettings&) const = default;
};

// Lowercased key to value text, as the file's lines leave it; later lines win.
using ShockKeyMap = std::map<std::string, std::string, std::less<>>;

// Never fails: whatever is unusable keeps its default.
ShockSettings parse_shock_settings(std::string_view text);

// The value text of `key`, or `fallback` when the key is absent (a present
// empty value stays empty).
std::string setting_text_or_default(const ShockKeyMap& keys, std::string_view key, std::string_view fallback);
std::map<std::string, float> collect_shock_volumes(const ShockKeyMap& keys);

// Reads a file's text by its path, or nothing when there is none.
using ShockTextReader = std::function<std::optional<std::string>(std::string_view path)>;

// Bit k (1..15) is set when the k-th name's settings, or those of "default"
// when its file is missing, keep movement on. Names past the 15th and empty
// names are not read; bit 0 is never set.
std::uint16_t load_shock_movement_mask(std::span<const std::string> names, const ShockTextReader& read_text);

}  // namespace brov::cod4
