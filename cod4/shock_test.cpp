/*
 * Exercises the settings parser on short texts and the mask loader on an in-memory set of files.
 * The mask tests check the result and also the recorded paths, because which files are read, and
 * in what order, is part of the loader's behaviour. The settings tests compare single fields, or
 * the whole struct with a default-built one.
 */
#include "cod4/shock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace brov::cod4 {
namespace {

// Maps full paths to text, and records the requested paths in order, including those not found.
struct ShockFiles {
    std::map<std::string, std::string, std::less<>> files;
    std::vector<std::string> asked;
    ShockTextReader reader() {
        // The returned function holds a pointer to this object, which must stay alive and in place
        // while the reader is in use.
        return [this](std::string_view path) -> std::optional<std::string> {
            asked.emplace_back(path);
            const auto found = files.find(path);
            if (found == files.end()) return std::nullopt;
            return found->second;
        };
    }
};

TEST(Cod4ShockMask, EmptyListsAndEmptyNamesGiveZero) {
    ShockFiles fs;
    // An empty default file would set bits if it were read, so the zero masks show that empty
    // names don't fall back to it.
    fs.files["shock/default.shock"] = "";
    EXPECT_EQ(load_shock_movement_mask({}, fs.reader()), 0);
    const std::vector<std::string> empty(3);
    EXPECT_EQ(load_shock_movement_mask(empty, fs.reader()), 0);
    EXPECT_TRUE(fs.asked.empty());
}

TEST(Cod4ShockMask, OnlyTheFirstFifteenNamesCount) {
    ShockFiles fs;
    std::vector<std::string> names;
    for (int i = 1; i <= 20; ++i) {
        names.push_back("s" + std::to_string(i));
        fs.files["shock/s" + std::to_string(i) + ".shock"] = i == 3 ? "bg_shock_movement 0" : "";
    }
    // Bits 1 to 15 make 0xFFFE, and clearing bit 3 for the third name leaves 0xFFF6. Names 16 to
    // 20 have files too, yet aren't asked for.
    EXPECT_EQ(load_shock_movement_mask(names, fs.reader()), 0xFFFEu & ~(1u << 3));
    EXPECT_EQ(fs.asked.size(), 15u);
    EXPECT_EQ(fs.asked.back(), "shock/s15.shock");
}

TEST(Cod4ShockMask, MissingFilesFallBackToDefaultEachTime) {
    ShockFiles fs;
    fs.files["shock/here.shock"] = "bg_shock_movement 0";
    // No line here holds a key with a value, so movement stays on. The capital must reach the path
    // unchanged.
    fs.files["shock/Odd.shock"] = "// nothing set\nword\n\n";
    const std::vector<std::string> names = {"gone", "here", "Odd", "lost"};
    // "gone" and "lost" find neither their own file nor a default, and "here" turns movement off,
    // which leaves bit 3.
    EXPECT_EQ(load_shock_movement_mask(names, fs.reader()), 1u << 3);
    fs.files["shock/default.shock"] = "bg_shock_sound 0";
    fs.asked.clear();
    // The default now exists and says nothing about movement, so the two missing names gain bits 1
    // and 4.
    EXPECT_EQ(load_shock_movement_mask(names, fs.reader()), (1u << 1) | (1u << 3) | (1u << 4));
    // The default is read twice, once after each missing file: its text isn't remembered between
    // names.
    EXPECT_EQ(fs.asked, (std::vector<std::string>{"shock/gone.shock", "shock/default.shock", "shock/here.shock",
                                                   "shock/Odd.shock", "shock/lost.shock", "shock/default.shock"}));
}

TEST(Cod4ShockSettings, DefaultsWhenNothingIsSet) {
    const ShockSettings d = parse_shock_settings("");
    const std::int32_t times[] = {d.screen_blur_blend_time_ms,       d.screen_blur_blend_fade_time_ms,
                                  d.screen_flash_white_fade_time_ms, d.screen_flash_shot_fade_time_ms,
                                  d.sound_fade_in_time_ms,           d.sound_fade_out_time_ms,
                                  d.sound_loop_fade_time_ms,         d.sound_loop_end_delay_ms,
                                  d.sound_mod_end_delay_ms,          d.look_control_fade_time_ms};
    EXPECT_EQ(std::vector<std::int32_t>(std::begin(times), std::end(times)),
              (std::vector<std::int32_t>{400, 1000, 1000, 1000, 250, 2500, 1500, -3000, 2000, 2000}));
    EXPECT_EQ(d.view_kick_rate, 0.001f / 0.75f);
    // The parser's fallbacks and the struct's initialisers state the defaults separately, so a
    // change to one must be made to the other.
    EXPECT_EQ(d, ShockSettings{});
    for (const char* text : {"// only a comment\n", "one\nword\r\nlines", "\n\n\r\n", "bg_shock_movement\n"}) {
        EXPECT_EQ(parse_shock_settings(text), ShockSettings{}) << text;
    }
}

TEST(Cod4ShockSettings, MovementKeyLines) {
    struct Case {
        const char* text;
        bool movement;
    };
    // Movement is on by default, so a true result may mean that the key wasn't found, as with the
    // byte order mark, which becomes part of the key. That literal is split because a b straight
    // after \xBF would be read as another hex digit. A value that isn't a number, such as true,
    // counts as off.
    const Case cases[] = {
        {"BG_SHOCK_MOVEMENT 0", false},
        {"bg_shock_movement false", false},
        {"bg_shock_movement true", false},
        {"bg_shock_movement", true},
        {"bg_shock_movement 1 // comment", true},
        {"bg_shock_movement 0 // 1", false},
        {"bg_shock_movement 0\nbg_shock_movement 1", true},
        {"bg_shock_movement 1\r\nbg_shock_movement 0\r\n", false},
        {"bg_shock_movement \"0\"", false},
        {"bg_shock_movement \"\"0\"\"", false},
        {"bg_shock_movement\t0", false},
        {"bg_shock_movement     0", false},
        {"  bg_shock_movement \xC2\xA0 0  ", false},  // U+00A0 is white space too
        {"\xEF\xBB\xBF" "bg_shock_movement 0", true},
        {"bg_shock_movement 0\rbg_shock_sound 1", false},  // one line: its value runs past the carriage return
        {"bg_shock_sound 1\rbg_shock_movement 0", true},  // the movement key is inside the sound value
        {"bg_shock_movement -0", false},
        {"bg_shock_movement 0.0", false},
        {"bg_shock_movement 2.5", true},
        {"bg_shock_movement nan", true},
        {"bg_shock_movement 0x", false},
        {"bg_shock_movement 0 0", false},  // inner space: not a number
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_shock_settings(c.text).movement, c.movement) << c.text;
    }
}

TEST(Cod4ShockSettings, ValuesReadClampedAndConverted) {
    const auto with = [](const std::string& line) { return parse_shock_settings(line); };
    EXPECT_EQ(with("bg_shock_screentype FLASHED").screen_type, ShockScreenType::Flashed);
    EXPECT_EQ(with("bg_shock_screentype 1").screen_type, ShockScreenType::Flashed);
    EXPECT_EQ(with("bg_shock_screentype None").screen_type, ShockScreenType::None);
    EXPECT_EQ(with("bg_shock_screentype 2").screen_type, ShockScreenType::None);
    EXPECT_EQ(with("bg_shock_screentype 0").screen_type, ShockScreenType::Blurred);
    EXPECT_EQ(with("bg_shock_screentype bright").screen_type, ShockScreenType::Blurred);
    EXPECT_EQ(with("bg_shock_soundloop \"\"").sound_loop, "");
    EXPECT_EQ(with("bg_shock_soundroomtype Stone Room").sound_room_type, "Stone Room");
    // Clamping happens in seconds, before conversion: 30 becomes 10 and then 10000 ms, and 0
    // becomes 0.001 and then 1 ms.
    EXPECT_EQ(with("bg_shock_screenblurblendtime 30").screen_blur_blend_time_ms, 10000);
    EXPECT_EQ(with("bg_shock_screenblurblendtime 0").screen_blur_blend_time_ms, 1);
    // NaN passes the clamp and is stored as 0, below the 1 ms that the range allows.
    EXPECT_EQ(with("bg_shock_screenblurblendtime nan").screen_blur_blend_time_ms, 0);
    EXPECT_EQ(with("bg_shock_screenblurblendtime 1e-3").screen_blur_blend_time_ms, 1);
    EXPECT_EQ(with("bg_shock_screenblurblendtime .25").screen_blur_blend_time_ms, 250);
    EXPECT_EQ(with("bg_shock_screenblurblendtime 3.").screen_blur_blend_time_ms, 3000);
    // A comma or a unit makes the whole value unreadable; the leading 2 isn't used.
    EXPECT_EQ(with("bg_shock_screenblurblendtime 2,5").screen_blur_blend_time_ms, 400);
    EXPECT_EQ(with("bg_shock_screenblurblendtime 2s").screen_blur_blend_time_ms, 400);
    EXPECT_EQ(with("bg_shock_screenflashwhitefadetime 0.0025").screen_flash_white_fade_time_ms, 2);  // 2.5 to even
    EXPECT_EQ(with("bg_shock_screenflashwhitefadetime 0.0035").screen_flash_white_fade_time_ms, 4);
    // The same -50 ends differently because the two delays have lower bounds of -10 and -1000
    // seconds.
    EXPECT_EQ(with("bg_shock_soundloopenddelay -50").sound_loop_end_delay_ms, -10000);
    EXPECT_EQ(with("bg_shock_soundmodenddelay -50").sound_mod_end_delay_ms, -50000);
    EXPECT_EQ(with("bg_shock_viewkickperiod 0").view_kick_rate, 1.0f);
    EXPECT_EQ(with("bg_shock_viewkickperiod 2").view_kick_rate, 0.0005f);
    EXPECT_EQ(with("bg_shock_viewkickperiod 5000").view_kick_rate, 0.001f / 1000.0f);
    EXPECT_EQ(with("bg_shock_viewkickperiod NaN").view_kick_rate, 1.0f);
    EXPECT_EQ(with("bg_shock_volume_music 1.5").channel_volumes, (std::map<std::string, float>{{"music", 1.0f}}));
    EXPECT_TRUE(with("bg_shock_volume_music loud").channel_volumes.empty());
    EXPECT_EQ(with("bg_shock_volume_ 0.3").channel_volumes, (std::map<std::string, float>{{"", 0.3f}}));
    // Both spellings fold to one key, so 0.25 replaces -1 before volumes are collected. The last
    // line lacks the prefix's closing underscore and names no channel.
    EXPECT_EQ(with("BG_SHOCK_VOLUME_Music -1\nbg_shock_volume_music 0.25\nbg_shock_volume 1").channel_volumes,
              (std::map<std::string, float>{{"music", 0.25f}}));
    EXPECT_EQ(with("bg_shock_lookcontrol_mousesensitivityscale 5").look_control_mouse_sensitivity_scale, 2.0f);
    EXPECT_EQ(with("bg_shock_lookcontrol_maxpitchspeed -1").look_control_max_pitch_speed, 0.0f);
    EXPECT_EQ(with("bg_shock_lookcontrol_maxyawspeed inf").look_control_max_yaw_speed,
              std::numeric_limits<float>::max());
    EXPECT_EQ(with("bg_shock_viewkickradius 0.2").view_kick_radius, 0.2f);
    EXPECT_FALSE(with("bg_shock_sound 0").sound_enabled);
    // The word works by being unreadable as a number, not by its meaning.
    EXPECT_FALSE(with("bg_shock_lookcontrol off").look_control);
}

TEST(Cod4ShockSettings, TextOrDefault) {
    const ShockKeyMap keys = {{"a", ""}, {"b", "Text"}};
    EXPECT_EQ(setting_text_or_default(keys, "a", "d"), "");
    EXPECT_EQ(setting_text_or_default(keys, "b", "d"), "Text");
    EXPECT_EQ(setting_text_or_default(keys, "c", "d"), "d");
}

}  // namespace
}  // namespace brov::cod4
