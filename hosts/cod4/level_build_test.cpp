/*
 * Builds levels with build_level_cod4 from a small install in a temporary directory and checks
 * what comes out: the calls the game side received, the profile spans booked, and the state left
 * in the load context and the cvars. RecordingGameSide stands in for the game and keeps its
 * inputs, so a test can compare them with what it put into the context. Tests that look at spans
 * call platform::tick_profile_begin before the build and read the names afterwards through
 * booked_span_names. The context carries the mounted file set from one build to the next, which
 * the first test relies on.
 */
#include "hosts/cod4/level_build.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/cvars.h"
#include "platform/tick_profile.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/zip_writer.h"
#include "world/collision/clip_world_testing.h"

namespace brov::hosts::cod4 {
namespace {

// Records what the build asks of the game side, in order, and keeps the
// game start's inputs.
class RecordingGameSide : public LevelGameSideCod4 {
public:
    std::vector<std::string> calls;
    BrushModelTableCod4 inline_models;  // the answer to `inline_model_bounds`
    // Kept only to compare identity. Null means the build never asked for inline models.
    const world::ClipWorld* asked_clip_map = nullptr;
    // Stays empty until the area tree is requested, so a test can tell "not called" from "called
    // with zero bounds".
    std::optional<world::ClipBounds> area_tree_bounds;
    std::optional<GameStartCod4> start;
    // A test sets an error here to make the game start fail. The call and its inputs are recorded
    // either way.
    Status start_result = ok();

    BrushModelTableCod4 inline_model_bounds(const world::ClipWorld& clip_map) override {
        calls.push_back("inline models");
        asked_clip_map = &clip_map;
        return inline_models;
    }
    void build_level_area_tree(const world::ClipBounds& world_bounds) override {
        calls.push_back("area tree");
        area_tree_bounds = world_bounds;
    }
    Status load_level_scripts_cod4(GameStartCod4 game_start) override {
        calls.push_back("game start");
        start = std::move(game_start);
        return start_result;
    }
};

// A CoD4 install: zone/ and one iwd archive in main/.
class Install {
public:
    // The archive must exist before a build runs, because mounting a main/ without any .iwd file
    // is an error. ASSERT macros can't be used in a constructor, so a failed write is added as a
    // failure and the test carries on.
    Install() {
        dir_.dir("zone");
        const Status written = tools::write_zip(dir_ / "main/iw_00.iwd", {{"maps/mp/mp_test.gsc", "main() {}"}});
        if (!written) ADD_FAILURE() << written.error().joined();
        install_.game_dir = dir_.path();
        install_.zone_dir = dir_ / "zone";
    }
    const brov::cod4::Cod4Install& record() const { return install_; }
    const brov::testing::TempDir& dir() const { return dir_; }

private:
    brov::testing::TempDir dir_;
    brov::cod4::Cod4Install install_;
};

// Takes the totals out of the profile, so each call lists only the spans booked since the last
// one. The first test uses this to look at its two builds separately.
std::vector<std::string_view> booked_span_names() {
    std::vector<std::string_view> names;
    for (const platform::SpanTotal& total : platform::tick_profile_take()) names.push_back(total.name);
    return names;
}

// Compares the corners one by one, so that a failure shows whether mins or maxs differ.
void expect_bounds_eq(const world::ClipBounds& actual, const world::ClipBounds& expected) {
    EXPECT_EQ(actual.mins, expected.mins);
    EXPECT_EQ(actual.maxs, expected.maxs);
}

using Names = std::vector<std::string_view>;

// Two builds share one context. The first fills context.file_set, and the second finds it set and
// leaves out the "console/iwds" span.
TEST(LevelBuildCod4, OnlyTheFirstBuildMountsAndBooksTheIwdSpan) {
    platform::tick_profile_begin();
    const Install install;
    LevelLoadContextCod4 context;
    CvarStore cvars;
    RecordingGameSide first;
    ASSERT_TRUE(build_level_cod4(context, install.record(), "mp_test", "war", cvars, false, first));
    // The context has no clip map here, yet the brush model span is still booked: the span covers
    // the step whether or not the game side is asked for models.
    EXPECT_EQ(booked_span_names(), (Names{"console/iwds", "console/brush models", "console/game init"}));
    ASSERT_TRUE(context.file_set);
    EXPECT_TRUE(context.file_set->iwd);
    ASSERT_TRUE(first.start);
    EXPECT_EQ(first.start->file_set, context.file_set);

    // The second level keeps the mounted set, even once the archives are gone.
    std::filesystem::remove_all(install.dir() / "main");
    // Holding a second reference keeps the first set alive, so the pointer comparison below can't
    // succeed through a new set placed at the same address. With main/ deleted, a fresh mount
    // would fail the build.
    const std::shared_ptr<fs::FileSet> mounted = context.file_set;
    RecordingGameSide second;
    ASSERT_TRUE(build_level_cod4(context, install.record(), "mp_other", "dm", cvars, false, second));
    EXPECT_EQ(booked_span_names(), (Names{"console/brush models", "console/game init"}));
    EXPECT_EQ(context.file_set, mounted);
    ASSERT_TRUE(second.start);
    EXPECT_EQ(second.start->file_set, mounted);
    EXPECT_EQ(second.start->map_name, "mp_other");
    EXPECT_EQ(second.start->gametype, "dm");
}

// The mount comes before all other work, so its failure leaves no file set, no game side call and
// no cvar. The span must be booked even on this early return.
TEST(LevelBuildCod4, AMountErrorClosesItsSpanAndStopsTheBuild) {
    struct Case {
        const char* what;
        bool main_dir;  // main/ exists, but holds no archive
        // Only the start is compared, because the temporary directory's path differs from run to
        // run.
        std::string message_start;
    };
    const Case cases[] = {
        {"no main directory", false, "cannot read game dir "},
        {"main without archives", true, "no .iwd archives found in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::tick_profile_begin();
        brov::testing::TempDir dir;
        dir.dir("zone");
        if (c.main_dir) dir.dir("main");
        const brov::cod4::Cod4Install install{dir.path(), dir / "zone", std::nullopt};
        LevelLoadContextCod4 context;
        // With a clip map present, a build that went on after the error would ask for inline
        // models, and game.calls would show it.
        context.clip_map = std::make_shared<world::testing::ScriptedClipWorld>();
        CvarStore cvars;
        RecordingGameSide game;
        const Status built = build_level_cod4(context, install, "mp_test", "war", cvars, true, game);
        ASSERT_FALSE(built);
        EXPECT_TRUE(built.error().message().starts_with(c.message_start)) << built.error().message();
        EXPECT_EQ(booked_span_names(), (Names{"console/iwds"}));
        EXPECT_FALSE(context.file_set);
        EXPECT_TRUE(game.calls.empty());
        EXPECT_TRUE(cvars.empty());
    }
}

// Fills the context with values that differ by axis and by entry, so that a swapped corner, a
// reordered model or a mixed-up table shows as a mismatch in the recorded start.
TEST(LevelBuildCod4, TheGameStartGetsTheClipMapsModelsAndLevelWorld) {
    const Install install;
    LevelLoadContextCod4 context;
    auto clip = std::make_shared<world::testing::ScriptedClipWorld>();
    context.clip_map = clip;
    context.world_bounds = {{-4096, -2048, -512}, {4096, 2048, 1024}};
    context.lookup_tables[0] = {1, 2, 3};
    // Tables 0 and 6 are filled and the ones between stay empty, so the comparison also covers
    // position and empty entries.
    context.lookup_tables[6] = {9};
    context.game_exists = true;
    CvarStore cvars;
    RecordingGameSide game;
    game.inline_models = {{{-1, -2, -3}, {1, 2, 3}}, {{10, 20, 30}, {40, 50, 60}}};
    ASSERT_TRUE(build_level_cod4(context, install.record(), "mp_test", "war", cvars, false, game));

    // The order is part of the check: models are asked for first, then the area tree is built, and
    // the game starts last.
    EXPECT_EQ(game.calls, (std::vector<std::string>{"inline models", "area tree", "game start"}));
    EXPECT_EQ(game.asked_clip_map, clip.get());
    ASSERT_TRUE(game.area_tree_bounds);
    expect_bounds_eq(*game.area_tree_bounds, context.world_bounds);

    ASSERT_TRUE(game.start);
    const GameStartCod4& start = *game.start;
    EXPECT_EQ(start.map_name, "mp_test");
    EXPECT_EQ(start.gametype, "war");
    ASSERT_EQ(start.brush_models.size(), 2u);
    expect_bounds_eq(start.brush_models[0], game.inline_models[0]);
    expect_bounds_eq(start.brush_models[1], game.inline_models[1]);
    EXPECT_EQ(start.lookup_tables, context.lookup_tables);
    EXPECT_EQ(context.lookup_tables[0], (std::vector<std::uint8_t>{1, 2, 3}));  // copied, not taken
    EXPECT_TRUE(start.game_exists);
    ASSERT_TRUE(start.level_world);
    // The level world must refer to the same clip map object as the context, not an equal one.
    EXPECT_EQ(start.level_world->collision.clip_world, clip);
}

// Without a clip map only the inline model request is dropped. The area tree is still built and
// the game still starts, with an empty model table and a null level_world.
TEST(LevelBuildCod4, AMapWithoutAClipMapStartsTheGameWithoutALevelWorld) {
    const Install install;
    LevelLoadContextCod4 context;
    CvarStore cvars;
    RecordingGameSide game;
    ASSERT_TRUE(build_level_cod4(context, install.record(), "mp_test", "war", cvars, false, game));
    EXPECT_EQ(game.calls, (std::vector<std::string>{"area tree", "game start"}));
    ASSERT_TRUE(game.start);
    EXPECT_FALSE(game.start->level_world);
    EXPECT_TRUE(game.start->brush_models.empty());
}

// The error comes back with its text unchanged. All three spans are booked, since the failure
// happens in the last step, whereas a mount error leaves only the first.
TEST(LevelBuildCod4, TheGameStartsErrorIsReturnedAndItsSpanClosed) {
    platform::tick_profile_begin();
    const Install install;
    LevelLoadContextCod4 context;
    CvarStore cvars;
    RecordingGameSide game;
    game.start_result = make_error("maps/mp/mp_test.gsc: no main");
    const Status built = build_level_cod4(context, install.record(), "mp_test", "war", cvars, false, game);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().joined(), "maps/mp/mp_test.gsc: no main");
    EXPECT_EQ(booked_span_names(), (Names{"console/iwds", "console/brush models", "console/game init"}));
}

TEST(LevelBuildCod4, SetsTheLevelCvarsAndClearsModifiedMarksOnRequest) {
    const Install install;
    // Each pass starts with a new context and new cvars, so marks from the "keeping" pass can't
    // leak into the "clearing" pass.
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "clearing" : "keeping");
        LevelLoadContextCod4 context;
        CvarStore cvars;
        engine::set_cvar(cvars, "sv_hostname", "brov");
        engine::set_cvar(cvars, "g_gametype", "dm");
        // Registering gives the cvar a value without marking it modified, unlike the two set_cvar
        // calls above. It is the control case for the loop below.
        engine::register_cvar(cvars, "sv_maxclients", "24");
        RecordingGameSide game;
        ASSERT_TRUE(build_level_cod4(context, install.record(), "mp_test", "war", cvars, clear, game));
        EXPECT_EQ(engine::cvar_string_or(cvars, "g_gametype", ""), "war");
        EXPECT_EQ(engine::cvar_string_or(cvars, "mapname", ""), "mp_test");
        // Three cvars were made above and the build adds mapname. g_gametype is overwritten from
        // "dm" to "war", not added a second time.
        EXPECT_EQ(cvars.size(), 4u);
        for (const auto& [name, cvar] : cvars) {
            SCOPED_TRACE(name);
            // When keeping, sv_hostname, g_gametype and mapname are marked and sv_maxclients is
            // not. When clearing, none of the four is, including the two the build has just set.
            EXPECT_EQ(cvar.modified, !clear && name != "sv_maxclients");
        }
    }
}

}  // namespace
}  // namespace brov::hosts::cod4
