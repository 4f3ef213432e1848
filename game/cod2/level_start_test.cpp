/*
 * Starts CoD2 levels from a world built in memory and checks what the load produces: the scripts
 * run, the order of the game steps, the area tree, the configstrings and the random state. A
 * fixture supplies the scripts and a file set without a map, and a recording service object notes
 * the configstrings at the moment each step is called. The last tests pin the game record a level
 * starts with, including where its random ring begins.
 */
#include "game/cod2/level_start.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fs/asset_source.h"
#include "fs/mount_testing.h"
#include "game/area/area_tree.h"
#include "game/cod2/combat.h"
#include "game/cod2/host_state.h"
#include "game/host/game_host.h"
#include "game/script/load_testing.h"
#include "testing/log_capture.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::game::cod2 {
namespace {

using script::testing::load_error_of;
using script::testing::LoadFixture;
using script::testing::script_lines;

// A loaded CoD2 world: two models and an entity text with the world first.
world::BspFileV59 level_start_world() {
    world::BspFileV59 map;
    map.models.resize(2);
    // The first model's box is what the area tree must cover. The second model is there so that
    // the map data has two boxes to carry over.
    map.models[0].mins = {-512, -256, -64};
    map.models[0].maxs = {512, 256, 320};
    map.models[1].mins = {0, 0, 0};
    map.models[1].maxs = {32, 32, 8};
    map.entity_string =
        "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"script_origin\"\n\"origin\" \"8 16 24\"\n}\n";
    return map;
}

// Records the order of the CoD2 steps the load hands to the game rules.
struct Steps : script::LevelLoadServices, script::Cod2LevelLoadServices {
    // The winner string is logged as it stands during the call, so the log shows whether it was
    // set before or after this step.
    void cod2_register_weapon(script::Level& level, std::string_view name) override {
        log.push_back("register " + std::string(name) + " winner=" + winner(level));
    }
    // Slots 22 and 12 are read together because the load fills them at different moments, one
    // before this step and one after it.
    void cod2_init_script_structs(gsc::vm::Vm&, level::LevelState& state) override {
        log.push_back("structs winner=" + state.own.configstrings.table.at(22) + " zero=" +
                      state.own.configstrings.table.at(12));
    }
    void cod2_set_joined_configstring(script::Level& level) override {
        // Notes whether precaching was still allowed at this point; the tests expect the window to
        // be closed by then.
        log.push_back(std::string("joined window=") +
                      (level.state->level_start.precache_window_open ? "open" : "closed"));
    }
    static std::string winner(script::Level& level) { return level.state->own.configstrings.table.at(22); }
    std::vector<std::string> log;
};

// Holds everything one load needs. The inputs point at `steps`, so the fixture has to outlive the
// call to `start`.
struct Cod2Start {
    Cod2Start() {
        // The load reads this script too and fails without it, as a later test shows by erasing
        // it.
        f.scripts["codescripts/struct.gsc"] = "InitStructs() {}\nCreateStruct() {}\n";
        // A file set without any map file.
        EXPECT_TRUE(tools::write_zip(dir.path() / "main" / "pak0.pk3", {{"scripts/readme.txt", "none"}}));
        auto mounted = fs::testing::mount_pk3_fixture(dir.path() / "main", std::nullopt, false);
        // EXPECT is used because gtest's ASSERT macros return from the function and cannot be used
        // in a constructor. The files are therefore replaced only if the mount succeeded.
        EXPECT_TRUE(mounted) << (mounted ? "" : mounted.error().joined());
        if (mounted) f.files = std::move(*mounted);
    }
    script::LevelLoadOutcome start(const world::BspFileV59& map = level_start_world(), script::LevelCarry carry = {}) {
        script::LevelLoadInputs in = f.inputs();
        // One object serves both interfaces, so the CoD2 steps all land in a single log in call
        // order.
        in.services = &steps;
        in.cod2_services = &steps;
        return start_level_cod2(map, "t1", "dm", std::move(in), std::move(carry));
    }

    LoadFixture f;
    brov::testing::TempDir dir;
    Steps steps;
};

TEST(Cod2LevelStart, RunsTheScriptsInOrderWithoutReadingAMapFile) {
    Cod2Start s;
    brov::testing::LogCapture log("cod2_level_start.log");
    auto access = std::make_shared<fs::AccessLog>();
    // The lambda limits the guard's lifetime to the load, so the access log is not fed by the
    // checks that follow.
    script::LevelLoadOutcome r = [&] {
        fs::AccessLogGuard guard(access);
        return s.start();
    }();
    ASSERT_TRUE(r) << load_error_of(r);
    EXPECT_EQ(script_lines(log.text()),
              (std::vector<std::string>{"dm main self level", "t1 main self level", "startgametype self undefined"}));
    // `rfind` from position 0 can match only at the start, so this asks that no accessed path
    // begins with the map directory.
    for (const std::string& path : access->paths()) EXPECT_NE(path.rfind("maps/mp/", 0), 0u) << path;
    // These are the script reads counted by the fixture, in load order. They are kept apart from
    // the access log, which is why names under maps/mp may appear here.
    EXPECT_EQ(s.f.reads, (std::vector<std::string>{"maps/mp/gametypes/dm", "maps/mp/gametypes/_callbacksetup",
                                                   "maps/mp/t1", "codescripts/struct"}));
    ASSERT_TRUE(r->map_data);
    EXPECT_EQ(r->map_data->model_boxes.size(), 2u);
    EXPECT_EQ(r->map_data->entity_text, level_start_world().entity_string);
    // The start puts in an empty weapon table, so the pointer must be set while the table has no
    // entries.
    EXPECT_TRUE(r->weapon_data && r->weapon_data->empty());
}

TEST(Cod2LevelStart, TheWinnerAndZeroConfigstringsAndTheCod2StepsComeInOrder) {
    Cod2Start s;
    script::LevelLoadOutcome r = s.start();
    ASSERT_TRUE(r) << load_error_of(r);
    EXPECT_EQ(r->state->own.configstrings.table.at(22), "\\winner\\0");
    EXPECT_EQ(r->state->own.configstrings.table.at(12), "0");
    // The winner is still empty when the default weapon is registered and set by the time the
    // structs are made. Slot 12 is empty even then and holds "0" only after the load.
    EXPECT_EQ(s.steps.log, (std::vector<std::string>{"register defaultweapon_mp winner=",
                                                     "structs winner=\\winner\\0 zero=", "joined window=closed"}));
}

TEST(Cod2LevelStart, TheAreaTreeCoversTheFirstModelOrTheWholeRangeWithoutModels) {
    struct Case {
        const char* name;
        bool models;
        math::Vec3 mins;
        math::Vec3 maxs;
    };
    const Case cases[] = {
        {"two models", true, {-512, -256, -64}, {512, 256, 320}},
        {"no models", false, {-65536, -65536, -65536}, {65536, 65536, 65536}},
    };
    // The second case removes the models, which leaves no box to take, so the tree falls back to
    // 65536 in each direction.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cod2Start s;
        world::BspFileV59 map = level_start_world();
        if (!c.models) map.models.clear();
        script::LevelLoadOutcome r = s.start(map);
        ASSERT_TRUE(r) << load_error_of(r);
        // The expected tree is built directly from the box, so the comparison covers the tree's
        // world part as a whole and not just its bounds.
        EXPECT_EQ(r->state->geometry.area_tree.world, area::build_level_area_tree(c.mins, c.maxs).world);
    }
}

TEST(Cod2LevelStart, AMissingStructScriptFails) {
    Cod2Start s;
    s.f.scripts.erase("codescripts/struct.gsc");
    script::LevelLoadOutcome r = s.start();
    ASSERT_FALSE(r);
    // Only the start of the message is compared, so the reason after the colon may change freely.
    EXPECT_EQ(r.error().error.joined().rfind("loading codescripts/struct: ", 0), 0u) << load_error_of(r);
}

TEST(Cod2LevelStart, ALevelSeedSeedsTheCod2RingAndItsSeed) {
    Cod2Start s;
    script::LevelCarry carry;
    // The seed has a bit set above the low 32. Only the low half, 9, may reach the CoD2 state, so
    // a load that mixed in the high half would fail here.
    carry.seed = (std::uint64_t{1} << 32) | 9u;
    script::LevelLoadOutcome r = s.start(level_start_world(), std::move(carry));
    ASSERT_TRUE(r) << load_error_of(r);
    auto& cod2 = *std::get<level::Cod2HostStatePtr>(r->state->host_variant);
    EXPECT_EQ(cod2.random_seed, std::optional<std::uint32_t>(9u));
    math::LaggedState expected = math::seed_crt_random(9);
    // Each call advances the ring it is given; equal first draws show that the level's ring
    // started from seed 9.
    EXPECT_EQ(math::random_next_lagged(cod2.random->borrow().ring()), math::random_next_lagged(expected));
}

TEST(Cod2LevelStart, AFreshCod2HostStateHasItsRingFromSeedOneAndNoSeed) {
    const level::Cod2HostStatePtr cod2 = level::new_cod2_host_state();
    EXPECT_FALSE(cod2->random_seed);
    EXPECT_TRUE(cod2->weapon_names.empty());
    EXPECT_TRUE(cod2->weapon_defs.entries.empty());
    math::LaggedState one = math::seed_crt_random(1);
    // The ring is copied out, so the draw below advances the copy and not the state's own ring.
    math::LaggedState ring = cod2->random->borrow().ring();
    EXPECT_EQ(math::random_next_lagged(ring), math::random_next_lagged(one));
}

TEST(Cod2LevelStart, TheLevelsGameRecordHasSixtyFourFreeClientsAndTheSharedSourceOfSeedOne) {
    Cod2Start s;
    script::LevelLoadOutcome r = s.start();
    ASSERT_TRUE(r) << load_error_of(r);
    ASSERT_EQ(r->state->clients.records.size(), 64u);
    for (const host::ClientGameState& c : r->state->clients.records) EXPECT_FALSE(c.in_use());
    auto& cod2 = *std::get<level::Cod2HostStatePtr>(r->state->host_variant);
    // The client entries and hit poses are lists separate from the level's client records, so each
    // is checked for 64 places of its own.
    ASSERT_EQ(cod2.client_entries.size(), 64u);
    for (const cod2::Cod2ClientEntry& e : cod2.client_entries) {
        EXPECT_FALSE(e.hit_test.valid);
        EXPECT_FALSE(e.identify.present);
    }
    EXPECT_EQ(cod2.hit_poses.size(), 64u);
    EXPECT_TRUE(cod2.item_drops.empty());
    EXPECT_TRUE(cod2.deferred_frees.empty());
    EXPECT_TRUE(cod2.preset_values.empty());
    // The one shared source: no draw yet, the combat seed beside it, and the
    // ring of seed 1, which the C runtime's seed 0 gives too.
    ASSERT_TRUE(cod2.random);
    // Read before anything is drawn from the borrowed ring, so it shows that the load itself used
    // no draw.
    EXPECT_EQ(cod2.random->uses(), 0u);
    // The combat seed starts at a fixed value of its own and is stepped separately from the shared
    // ring.
    EXPECT_EQ(cod2.combat_seed, 0x89ABCDEFu);
    auto borrowed = cod2.random->borrow();
    math::LaggedState zero = math::seed_crt_random(0);
    math::LaggedState one = math::seed_crt_random(1);
    // Drawn once and kept, because a second draw for the second comparison would already be the
    // ring's next number.
    const std::uint32_t first = math::random_next_lagged(borrowed.ring());
    EXPECT_EQ(first, math::random_next_lagged(zero));
    EXPECT_EQ(first, math::random_next_lagged(one));
}

}  // namespace
}  // namespace brov::game::cod2
