// The CoD4 demo install as `make_demo_install --game cod4` writes it: its
// map zone loads into a map with the demo's entities, its clip map builds a
// collision world with a floor under each spawn, its common zone walks, and
// the tool writes the same bytes every time.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cod4/collision/collision_world.h"
#include "cod4/install.h"
#include "cod4/map_zone.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "world/entity_text.h"

namespace brov::test {
namespace {

namespace stdfs = std::filesystem;

// Single quotes stop the shell from expanding anything inside them, and a quote in the text closes
// the string, adds an escaped quote and opens the string again: it's becomes 'it'\''s'. An empty
// string becomes '', which the shell still passes as one argument.
std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int run_make_demo_install(const stdfs::path& dir) {
    const std::string command = shell_quoted(std::string(BROV_TOOLS_DIR) + "/make_demo_install") + " --game cod4 " +
                                shell_quoted(dir.string());
    // std::system returns a wait status, not an exit code: an exit with 2 has to be unpacked with
    // WEXITSTATUS before it compares equal to 2. A command ended by a signal has no exit code and
    // gives -1, which matches none of the codes the tests expect.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The tool run with `words` from inside `cwd`, so a directory it should not
// have written lands where the test can see it.
int run_make_demo_install_in(const stdfs::path& cwd, const std::string& words) {
    // The words stay unquoted so that the shell splits them: "--game cod4 --help" reaches the tool
    // as three arguments. The tool's path is resolved after the cd, so BROV_TOOLS_DIR has to be
    // absolute. With && the tool does not run in the wrong directory when the cd fails.
    const std::string command = "cd " + shell_quoted(cwd.string()) + " && " +
                                shell_quoted(std::string(BROV_TOOLS_DIR) + "/make_demo_install") + " " + words +
                                " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Maps each regular file's path to its bytes. The paths are relative to the root, so trees under
// two different temporary directories compare equal when their files do. Directories themselves
// are skipped, so an empty one does not show in the result.
std::map<std::string, std::string> tree_files(const stdfs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : stdfs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        out[stdfs::relative(entry.path(), dir).string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

TEST(Cod4DemoZone, TheMapZoneLoadsAndItsFloorHolds) {
    brov::testing::TempDir dir;
    ASSERT_EQ(run_make_demo_install(dir.path()), 0);
    const std::optional<cod4::Cod4Install> install = cod4::find_zone_dir_cod4(dir.path());
    ASSERT_TRUE(install);
    Result<cod4::LoadedMapZone> loaded = cod4::load_map_zone(*install, "english", "mp_demo");
    ASSERT_TRUE(loaded) << loaded.error().joined();
    EXPECT_EQ(loaded->map.name, "maps/mp/mp_demo.d3dbsp");

    const std::vector<world::SpawnArgs>& entities = loaded->map.entities;
    // The checks below index up to entities[5], so a wrong count has to end the test here.
    ASSERT_EQ(entities.size(), 6u);
    std::vector<std::string> classes;
    // An entity without a classname adds an empty string, so the comparison below fails and prints
    // the list instead of the test dereferencing a missing value.
    for (const world::SpawnArgs& e : entities) classes.push_back(e.first("classname") ? *e.first("classname") : "");
    EXPECT_EQ(classes, (std::vector<std::string>{"worldspawn", "mp_global_intermission", "mp_dm_spawn", "mp_dm_spawn",
                                                 "trigger_multiple", "misc_turret"}));
    EXPECT_EQ(*entities[4].first("model"), "*1");
    // The mounted gun: its weapon named, its model in the map zone.
    ASSERT_TRUE(entities[5].first("weaponinfo") && entities[5].first("model"));
    EXPECT_EQ(*entities[5].first("weaponinfo"), tools::COD4_DEMO_TURRET_WEAPON);
    EXPECT_EQ(*entities[5].first("model"), tools::COD4_DEMO_TURRET_MODEL);
    ASSERT_EQ(loaded->zone.kept.xmodels.size(), 1u);
    EXPECT_EQ(loaded->zone.kept.xmodels[0].name, tools::COD4_DEMO_TURRET_MODEL);
    EXPECT_EQ(*entities[1].first("origin"), "128 128 96");
    EXPECT_EQ(*entities[2].first("origin"), "64 200 16");
    EXPECT_EQ(*entities[2].first("angles"), "0 90 0");
    EXPECT_EQ(*entities[3].first("origin"), "200 200 16");
    EXPECT_EQ(*entities[3].first("angles"), "0 180 0");

    Result<std::shared_ptr<const cod4::collision::CollisionWorldCod4>> world =
        cod4::collision::build_collision_world_cod4(loaded->zone, {});
    ASSERT_TRUE(world) << world.error().joined();
    // Entities 2 and 3 are the two "mp_dm_spawn" points in the class list checked above.
    for (std::size_t i = 2; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::optional<math::Vec3> spawn = world::parse_vec3(*entities[i].first("origin"));
        ASSERT_TRUE(spawn);
        // The trace takes only x and y from the spawn and runs from 48 above zero to 48 below it.
        // The box's lowest corner has z 0, so the trace position on a hit is the height of the
        // box's underside, and thus of the floor.
        const math::Vec3 start{(*spawn)[0], (*spawn)[1], 48};
        const math::Vec3 end{(*spawn)[0], (*spawn)[1], -48};
        const world::ClipTraceResult hit = (*world)->clipmap_trace_box(start, end, {-15, -15, 0}, {15, 15, 70},
                                                                       cod4::collision::COD4_DEFAULT_TRACE_MASK);
        // The box has to start in open space and hit something on the way: a fraction of 1 would
        // mean it fell the whole 96 units without meeting a floor.
        EXPECT_EQ(hit.startsolid, 0u);
        EXPECT_LT(hit.fraction, 1.0f);
        // Turns the fraction back into a height: 0.5 gives 48 + 0.5 * (-48 - 48) = 0. The quarter
        // unit of slack allows for a trace that stops just short of the surface.
        EXPECT_NEAR(start[2] + hit.fraction * (end[2] - start[2]), 0.0f, 0.25f);
        EXPECT_EQ(hit.normal, (math::Vec3{0, 0, 1}));
        EXPECT_NE(hit.walkable, 0u);
    }
}

TEST(Cod4DemoZone, TheCommonZoneWalksAndTheToolWritesTheSameBytes) {
    brov::testing::TempDir first;
    brov::testing::TempDir second;
    // The two runs differ only in their target directory, so a path, a time or an unstable order
    // that leaked into the output would show as a difference between the trees.
    ASSERT_EQ(run_make_demo_install(first.path()), 0);
    ASSERT_EQ(run_make_demo_install(second.path()), 0);
    Result<cod4::FastfileHeader> header = cod4::open_fastfile(first / "zone/english/common_mp.ff");
    ASSERT_TRUE(header) << header.error().joined();
    // The walk takes the header over by move, so the header must not be read after this call.
    Result<cod4::ZoneAssets> common = cod4::walk_zone_assets_srv(std::move(*header), false);
    ASSERT_TRUE(common) << common.error().joined();
    // The default weapon, "codescripts/struct", the two gametype scripts,
    // the gametype list, a string table, the rifle, the player model, the
    // player anim tree, the player anim script and the turret weapon.
    EXPECT_EQ(common->entries.size(), 11u);
    // Guards the [0] below: the player model has to be the only model kept from this zone.
    ASSERT_EQ(common->kept.xmodels.size(), 1u);
    EXPECT_EQ(common->kept.xmodels[0].name, tools::COD4_DEMO_PLAYER_MODEL);
    std::vector<std::string> weapons;
    for (const auto& w : common->kept.weapons) weapons.push_back(w.name);
    EXPECT_EQ(weapons, (std::vector<std::string>{"defaultweapon_mp", std::string(tools::COD4_DEMO_RIFLE),
                                                 std::string(tools::COD4_DEMO_TURRET_WEAPON)}));

    const std::map<std::string, std::string> a = tree_files(first.path());
    const std::map<std::string, std::string> b = tree_files(second.path());
    // The total catches an extra file that the checks by name would miss. The common zone is not
    // looked up by name here because it was already opened above.
    EXPECT_EQ(a.size(), 8u);
    EXPECT_EQ(a.count("zone/english/mp_demo.ff"), 1u);
    EXPECT_EQ(a.count("zone/english/mp_demo2.ff"), 1u);
    for (std::string_view zone : tools::COD4_DEMO_EMPTY_ZONES)
        EXPECT_EQ(a.count(fmt::format("zone/english/{}.ff", zone)), 1u) << zone;
    EXPECT_EQ(a.count("main/iw_00.iwd"), 1u);
    // Compares names and bytes at once. EXPECT_EQ would print the binary contents of both trees on
    // a mismatch.
    EXPECT_TRUE(a == b);
}

TEST(Cod4DemoZone, AnOptionWhereTheDirectoryGoesIsRefusedAndNothingIsWritten) {
    // The refused word stands alone or follows a valid "--game cod4", and a bare "-" counts as an
    // option too.
    for (const char* words : {"--help", "--game cod4 --help", "-x", "--game cod4 -"}) {
        SCOPED_TRACE(words);
        // Each case gets its own directory, so what one case leaves behind cannot fail the next. A
        // tool that took "--help" for a directory name would create it in here.
        brov::testing::TempDir cwd;
        EXPECT_EQ(run_make_demo_install_in(cwd.path(), words), 2);
        EXPECT_TRUE(stdfs::is_empty(cwd.path()));
    }
}

}  // namespace
}  // namespace brov::test
