/*
 * Pins how the bot cvars are parsed for both kinds of store and what each skill preset holds. The
 * settings tests feed odd strings through the readers and check clamping, switches and absent
 * values. The preset tests compare each field with a second copy of the table, then check that
 * profiles map back to their levels.
 */
#include "bots/settings.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "engine/cvars.h"

namespace brov::bots {
namespace {

TEST(BotSettings, ClampsAndSwitches) {
    CvarStore cvars;
    // With nothing set, this reader gives the same record as a default one: counts 0 and all
    // switches off.
    EXPECT_EQ(read_bot_settings_cod4(cvars), BotSettings{});
    engine::set_cvar(cvars, "br_bot_skill", "7");
    engine::set_cvar(cvars, "br_bot_minplayers", "-5");
    // Text without a leading number reads as 0, which turns the switch off.
    engine::set_cvar(cvars, "br_bot_shoot", "x");
    // Any value other than 0 switches on, not just 1.
    engine::set_cvar(cvars, "br_bot_names", "2");
    // A leading space and trailing letters are tolerated, so this reads as 1.
    engine::set_cvar(cvars, "br_bot_retreat", " 1abc");
    BotSettings s = read_bot_settings_cod4(cvars);
    EXPECT_EQ(s.skill, 3);
    EXPECT_EQ(s.minplayers, 0);
    EXPECT_FALSE(s.shoot);
    EXPECT_TRUE(s.names);
    EXPECT_TRUE(s.retreat);
    EXPECT_FALSE(s.autobalance);
    // The low end of the skill range, and a player count that passes through because it has only a
    // lower limit.
    engine::set_cvar(cvars, "br_bot_skill", "-2");
    engine::set_cvar(cvars, "br_bot_minplayers", "6");
    s = read_bot_settings_cod4(cvars);
    EXPECT_EQ(s.skill, 0);
    EXPECT_EQ(s.minplayers, 6);
}

}  // namespace
}  // namespace brov::bots

namespace brov::bots {
namespace {

TEST(BotSettings, Cod1ReadsAbsentSwitchesOnAndAbsentCountsZero) {
    CvarStore cvars;
    const BotSettings absent = read_bot_settings_cod1_store(cvars);
    EXPECT_EQ(absent.minplayers, 0);
    EXPECT_EQ(absent.skill, 0);
    // The opposite of the other reader, where the same empty store leaves the four switches off.
    EXPECT_TRUE(absent.autobalance && absent.shoot && absent.names && absent.retreat);
    struct Case {
        const char* skill;
        std::uint8_t level;
    };
    // Covers both clamps, text without a number, and a number followed by letters, which keeps its
    // 2.
    for (const Case& c : {Case{"7", 3}, Case{"-2", 0}, Case{"abc", 0}, Case{"2abc", 2}}) {
        SCOPED_TRACE(c.skill);
        engine::set_cvar(cvars, "br_bot_skill", c.skill);
        EXPECT_EQ(read_bot_settings_cod1_store(cvars).skill, c.level);
    }
    engine::set_cvar(cvars, "br_bot_minplayers", "-5");
    EXPECT_EQ(read_bot_settings_cod1_store(cvars).minplayers, 0);
}

// The expected values are written out again instead of taken from the source table, so an
// accidental edit or a shifted column there fails here.
TEST(SkillPresets, EqualTheTableFieldByField) {
    struct Row {
        std::uint32_t counts[9];
        float floats[13];
    };
    // Counts: fields 1 to 5, 15, 18, 19; floats: 6 to 14, 16, 17, 20 to 22.
    const std::array<Row, 4> table = {{
        {{4, 8, 8, 6, 16, 4, 70, 140, 0}, {10, 64, 5.0f, 0.91f, 900, 1.9f, 0.09f, 0.15f, 0.5f, 0.25f, 400, 0.75f, 100}},
        {{0, 0, 4, 4, 20, 3, 100, 200, 0}, {15, 36, 4.0f, 0.85f, 1000, 1.75f, 0.06f, 0.1f, 0.7f, 0.45f, 400, 1.0f, 120}},
        {{0, 0, 3, 4, 30, 2, 140, 260, 0}, {22, 32, 2.5f, 0.84f, 1300, 1.5f, 0.045f, 0.075f, 0.8f, 0.6f, 400, 1.25f, 140}},
        {{0, 0, 2, 2, 40, 2, 180, 300, 0}, {30, 24, 1.5f, 0.80f, 1600, 1.3f, 0.03f, 0.05f, 0.9f, 0.75f, 400, 1.5f, 160}},
    }};
    // The last field of the profile, kept beside the table because a row's floats end at the view
    // cone.
    const std::array<float, 4> run_yaw = {18, 24, 30, 36};
    for (std::uint8_t level = 0; level < 4; ++level) {
        SCOPED_TRACE(static_cast<int>(level));
        const SkillProfile p = skill_preset(level);
        const Row& r = table[level];
        EXPECT_EQ(p.cooldown_extra_base, r.counts[0]);
        EXPECT_EQ(p.cooldown_extra_span, r.counts[1]);
        EXPECT_EQ(p.reaction_base, r.counts[2]);
        EXPECT_EQ(p.reaction_span, r.counts[3]);
        EXPECT_EQ(p.memory_ticks, r.counts[4]);
        EXPECT_EQ(p.kick_delay, r.counts[5]);
        EXPECT_EQ(p.sighting_memory_steps, r.counts[6]);
        EXPECT_EQ(p.noise_memory_steps, r.counts[7]);
        EXPECT_EQ(p.turn_step, r.floats[0]);
        EXPECT_EQ(p.cone_start, r.floats[1]);
        EXPECT_EQ(p.cone_floor, r.floats[2]);
        EXPECT_EQ(p.cone_decay, r.floats[3]);
        EXPECT_EQ(p.error_range, r.floats[4]);
        EXPECT_EQ(p.move_error_factor, r.floats[5]);
        EXPECT_EQ(p.lag_seconds, r.floats[6]);
        EXPECT_EQ(p.motor_error, r.floats[7]);
        EXPECT_EQ(p.kick_compensation, r.floats[8]);
        EXPECT_EQ(p.strafe_chance, r.floats[9]);
        EXPECT_EQ(p.ads_distance, 400.0f);
        EXPECT_EQ(p.hearing_scale, r.floats[11]);
        EXPECT_EQ(p.view_cone, r.floats[12]);
        EXPECT_EQ(p.run_yaw_limit, run_yaw[level]);
        EXPECT_TRUE(bot_skill_matches(p, level));
        // The search returns the first match, so getting each level back also proves that no
        // earlier preset equals it.
        EXPECT_EQ(matching_skill_level(p), level);
    }
    // The cap applies on both sides: level 9 yields preset 3, and comparing against level 7 uses
    // preset 3.
    EXPECT_TRUE(bot_skill_matches(skill_preset(9), 3));
    EXPECT_TRUE(bot_skill_matches(skill_preset(3), 7));
    // A fresh record carries level 1.
    EXPECT_TRUE(bot_skill_matches(BotRecord{}.skill, 1));
}

TEST(SkillPresets, AProfileMatchingNoPresetListsNoneAndCountsAsLevelOne) {
    SkillProfile odd = skill_preset(3);
    // Level 3 turns by 30, so one value of the 22 being off is enough to match no preset.
    odd.turn_step = 31.0f;
    EXPECT_EQ(matching_skill_level(odd), std::nullopt);
    EXPECT_EQ(effective_skill(odd), 1);
    // A NaN is unequal even to itself, so such a profile can match no level.
    odd.turn_step = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(bot_skill_matches(odd, 3));
    EXPECT_EQ(effective_skill(skill_preset(2)), 2);
}

}  // namespace
}  // namespace brov::bots
