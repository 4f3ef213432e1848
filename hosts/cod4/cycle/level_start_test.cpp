/*
 * Starts levels on a loaded demo host and compares the result with the setup and cvars that went
 * in. Tests of a whole start go through one helper, which fills a start from the demo host and
 * runs it over the load context the demo already has. A second helper builds a separate setup, so
 * that a test can remove parts without touching the one the host shares. The frame rate, the
 * movement settings, the shock mask and the baseline order are tested by calling their functions
 * directly, with no level start in between.
 */
#include "hosts/cod4/cycle/level_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>

#include "engine/cvars.h"
#include "fs/asset_source_testing.h"
#include "game/cod4/host_state.h"
#include "game/cod4/mantle_anims.h"
#include "game/cod4/model_bodies.h"
#include "game/host/level_state.h"
#include "hosts/cod4/cycle/level_load_testing.h"

namespace brov::hosts::cod4 {
namespace {

using testing::DemoHostCod4;

TEST(Cod4LevelStart, SvFpsOutsideTenToAThousandIsTwenty) {
    // Both ends of the range are accepted, so 10 and 1000 stay while 5 and 1001 become 20. Text
    // that is no number, and empty text, give 20 as well instead of an error.
    const struct {
        const char* fps;
        std::int32_t settled;
    } cases[] = {{"20", 20}, {"30", 30}, {"10", 10}, {"1000", 1000}, {"0", 20},
                 {"5", 20},  {"1001", 20}, {"abc", 20}, {"", 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        CvarStore cvars;
        engine::set_cvar(cvars, "sv_fps", c.fps);
        EXPECT_EQ(level_fps_cod4(cvars), c.settled);
    }
    // A store in which the cvar was never set gives the same 20 as a bad value.
    EXPECT_EQ(level_fps_cod4(CvarStore{}), 20);
}

// A level setup of the loaded demo's zones, built again so that a test can
// take parts out of it.
game::cod4::LevelSetupCod4 demo_setup(DemoHostCod4& demo) {
    // The install is a copy, so naming a user map here leaves the host's own install as it was.
    brov::cod4::Cod4Install install = demo.host->install;
    install.user_map = "mp_demo";
    const std::vector<std::filesystem::path> dirs = brov::cod4::file_search_dirs_cod4(install);
    // The first search directory is passed by itself and the rest follow as a span. The list must
    // hold at least one entry for front() and subspan(1) to be valid.
    Result<std::unique_ptr<fs::FileSet>> archives =
        brov::cod4::open_iwd_archives_cod4(dirs.front(), std::span<const std::filesystem::path>(dirs).subspan(1));
    // The ASSERT macros return without a value, so a helper that returns a setup has to use
    // EXPECT.
    EXPECT_TRUE(archives);
    Result<game::cod4::LevelSetupCod4> setup = game::cod4::cod4_build_weapon_table(
        install, select_setup_zones(demo.side->load.common, demo.side->load.zones.back()), nullptr,
        std::move(*archives));
    EXPECT_TRUE(setup) << (setup ? "" : setup.error().joined());
    return std::move(*setup);
}

// Starts a level on the demo's map with the given setup, frame rate and server time. The carry,
// the previous configstrings and the script directory keep their defaults, so this is a fresh
// start rather than a restart. The frame rate is set on the copied cvars, which lets one test
// start several levels from the same host without one case leaking into the next.
Result<StartedLevelCod4> start_demo_level(DemoHostCod4& demo, std::shared_ptr<const game::cod4::LevelSetupCod4> setup,
                               std::string_view fps, std::int32_t time) {
    LevelStartCod4 s;
    s.setup = std::move(setup);
    s.install = demo.host->install;
    s.map_name = "mp_demo";
    s.gametype = "dm";
    s.entity_text = tools::cod4_demo_entity_string();
    s.cvars = demo.host->cvars;
    engine::set_cvar(s.cvars, "sv_fps", fps);
    s.server_time = time;
    s.seed = 5;
    return start_level_cod4(demo.side->load.context, std::move(s));
}

TEST(Cod4LevelStart, ThePreviousLevelTimeIsOneFrameBeforeTheStart) {
    DemoHostCod4 demo;
    demo.expect_load();
    const struct {
        const char* fps;
        std::int32_t frame;
    } cases[] = {{"20", 50}, {"30", 33}, {"0", 50}, {"5", 50}, {"1001", 50}, {"abc", 50}};
    // The frame is 1000 divided by the settled rate in whole milliseconds: 30 gives 33, so the
    // previous level time is 4000 - 33 = 3967. The refused rates settle at 20 and give 50, hence
    // 3950.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        Result<StartedLevelCod4> started = start_demo_level(demo, demo.host->setup, c.fps, 4000);
        ASSERT_TRUE(started) << started.error().joined();
        const game::level::LevelState& state = *started->level.state;
        game::cod4::HostState& cod4 = game::cod4::cod4_host_state(*started->level.state);
        EXPECT_EQ(state.level_clock.time, 4000);
        EXPECT_EQ(cod4.previous_level_time, 4000 - c.frame);
        EXPECT_EQ(cod4.frame_msec, c.frame);
        // The frame traces run on the setup's collision world.
        EXPECT_TRUE(cod4.trace_world);
    }
}

TEST(Cod4LevelStart, ASetupWithoutCollisionWorldOrPlayerAnimsStillStarts) {
    DemoHostCod4 demo;
    demo.expect_load();
    game::cod4::LevelSetupCod4 setup = demo_setup(demo);
    // The world has to be present before it is taken out, or the test would pass without removing
    // anything.
    ASSERT_TRUE(setup.collision_world);
    setup.collision_world.reset();
    setup.player_anims.reset();
    Result<StartedLevelCod4> started =
        start_demo_level(demo, std::make_shared<const game::cod4::LevelSetupCod4>(std::move(setup)), "20", 100);
    ASSERT_TRUE(started) << started.error().joined();
    EXPECT_FALSE(game::cod4::cod4_host_state(*started->level.state).trace_world);
    // The load context is shared between starts, so it must not hold on to the clip map of the
    // earlier load when the new setup has none.
    EXPECT_FALSE(demo.side->load.context.clip_map);
}

TEST(Cod4LevelStart, TheLevelReadsItsModelsFromTheSetup) {
    DemoHostCod4 demo;
    demo.expect_load();
    Result<StartedLevelCod4> started = start_demo_level(demo, demo.host->setup, "20", 100);
    ASSERT_TRUE(started) << started.error().joined();
    const game::level::LevelState& state = *started->level.state;
    const game::cod4::LevelModelsCod4& models = game::cod4::cod4_host_state(*started->level.state).model_bodies.models;
    // Addresses are compared, not contents: the level must point into the host's setup, and an
    // equal copy would fail here.
    EXPECT_EQ(models.collision.get(), &demo.host->setup->model_collision);
    EXPECT_EQ(models.bone_names.get(), &demo.host->setup->bone_names);
    EXPECT_EQ(models.bone_poses.get(), &demo.host->setup->bone_poses);
    EXPECT_EQ(state.link_services, &game::cod4::link_services_cod4());
    // The animation builtins read the setup's animations, and the model map
    // holds a model for every posed one.
    const game::cod4::HostState& cod4 = game::cod4::cod4_host_state(*started->level.state);
    EXPECT_EQ(cod4.anims.get(), &demo.host->setup->anims);
    EXPECT_EQ(cod4.models.size(), demo.host->setup->bone_poses.size());
}

TEST(Cod4LevelStart, TheMovementSettingsAreTheLevelsRules) {
    DemoHostCod4 demo;
    demo.expect_load();
    // The mask has bits 1 and 4 set and has to come back unchanged in shock_slows.
    const game::cod4::RulesCod4 rules = movement_settings_cod4(0x0012);
    // The two scales are compared as bit patterns, so a difference in the last place of the float
    // already fails.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(rules.sprint_strafe_speed_scale), 0x3F2AC083u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(rules.back_speed_scale), 0x3F333333u);
    EXPECT_EQ(rules.friction, 5.5f);
    EXPECT_EQ(rules.sprint_forward_minimum, 105);
    EXPECT_EQ(rules.perk_weap_rate_multiplier, 0.75f);
    EXPECT_EQ(rules.shock_slows, 0x0012);
    // The mantle list is the one the load interned, read when the settings
    // are made.
    EXPECT_EQ(rules.mantle_anims, game::cod4::default_rules_cod4().mantle_anims);
    // The host's own settings, made during the load, must carry the mask that the same load worked
    // out.
    EXPECT_EQ(demo.host->movement.shock_slows, demo.host->shock_mask);
}

TEST(Cod4LevelStart, TheShockMaskHasABitPerShockThatKeepsMovement) {
    fs::testing::MemorySource source;
    source.kind = GameKind::Cod4;
    source.put("shock/still.shock", "bg_shock_movement 0");
    source.put("shock/moving.shock", "bg_shock_movement 1");
    source.put("shock/default.shock", "bg_shock_movement 1");
    engine::ConfigStrings cs(engine::cs_layout_cod4().table_length);
    // The names are written relative to the start of the shell-shock range, because the bit
    // numbers count from there and not from the start of the table.
    const std::uint32_t first = engine::cs_layout_cod4().range(engine::ConfigStringKind::ShellShock).first;
    cs.table[first + 1] = "moving";
    cs.table[first + 2] = "still";
    cs.table[first + 3] = "";
    cs.table[first + 4] = "unknown";  // falls back to "default"
    // Index 0 of the range is the first name: bit 1.
    cs.table[first] = "still";
    // The bit is the offset in the range plus one. "moving" at offset 1 gives bit 2, and "unknown"
    // at offset 4 gives bit 5 through the default file. The empty name at offset 3 sets nothing
    // but still uses up its number, and both "still" entries leave their bits clear.
    EXPECT_EQ(level_shock_mask_cod4(cs, source), (1u << 2) | (1u << 5));
}

// Makes one zeroed state per number, in the order given, with the number both as the key and in
// word 0. A test can then tell whether a state stayed with its key.
std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> numbered(std::vector<std::uint32_t> numbers) {
    std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> states;
    for (std::uint32_t n : numbers) {
        brov::cod4::EntityStateCod4 state{};
        state[0] = n;
        states.emplace_back(n, state);
    }
    return states;
}

TEST(Cod4LevelStart, BaselinesAreOrderedByEntityNumber) {
    for (std::size_t count : {3u, 30u}) {
        SCOPED_TRACE(count);
        std::vector<std::uint32_t> numbers;
        // The numbers run 1, 8, 15 and so on, leaving gaps, so the map has to go by entity number
        // and not by position. The shuffle is seeded with the count, which makes a failure
        // repeatable.
        for (std::uint32_t i = 0; i < count; ++i) numbers.push_back(i * 7 + 1);
        std::mt19937 random(static_cast<std::uint32_t>(count));
        std::shuffle(numbers.begin(), numbers.end(), random);
        const brov::cod4::EntityMapCod4 map = entity_state_map_cod4(numbered(numbers));
        ASSERT_EQ(map.size(), count);
        std::uint32_t expected = 1;
        for (const auto& [number, state] : map) {
            EXPECT_EQ(number, expected);
            EXPECT_EQ(state[0], number);
            expected += 7;
        }
    }
    // A baseline's angles are quantised as the client decodes them.
    std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> turned(1);
    turned[0].first = 5;
    turned[0].second[0] = 5;
    turned[0].second[1] = 40;  // the table of 17
    turned[0].second[15] = std::bit_cast<std::uint32_t>(0.003f);  // lerp.apos.trBase[0]
    // The result is one step of 360 / 65536 degrees. The input 0.003 is about 0.55 of a step, so
    // it comes out as one whole step, where cutting it off would give 0.
    EXPECT_EQ(entity_state_map_cod4(turned).at(5)[15], std::bit_cast<std::uint32_t>(0.0054931640625f));
}

TEST(Cod4LevelStart, BaselinesKeepHiddenEntities) {
    tools::Cod4DemoContent content;
    // Only the script's entities: the map's trigger would have one too.
    content.entity_string = tools::cod4_demo_entity_string(false);
    content.map_script = "main()\n{\n\tcrate = spawn(\"script_model\", (128, 128, 0));\n\tcrate hide();\n}\n";
    DemoHostCod4 hidden(content);
    hidden.expect_load();
    // The hidden crate is the one entity expected to have a baseline. The second host runs an
    // empty script and must have none, which shows that the count of 1 comes from the crate.
    EXPECT_EQ(hidden.host->baselines.size(), 1u);

    content.map_script = "main()\n{\n}\n";
    DemoHostCod4 empty(content);
    empty.expect_load();
    EXPECT_TRUE(empty.host->baselines.empty());
}

}  // namespace
}  // namespace brov::hosts::cod4
