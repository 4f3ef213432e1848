// Golden level scripts: every .gsc under game/script/testdata is loaded as
// the map script of a level ("maps/mp/t1", gametype "dm" with the fixture
// callbacks), every .gsc under game/script/testdata/gametypes as the "dm"
// gametype (map script an empty `main`), and stepped with `Vm::run_frame`.
// Its comments state what the scripts print through `println` and the
// other builtins that log a "script: " line:
//
//   // frames: <n>        after the load, frames 1 to n run, frame i up to
//                         i * 50 ms past the start time (a pass wakes the
//                         waits due before its time, so a wait of 0.05 from
//                         the load resumes in frame 2)
//   // cvar: <name> <v>   the server holds the cvar with that value (the rest
//                         of the line) before the load
//   // expect: <line>     the next printed line; the driver adds "frame <i>"
//                         before each frame's lines

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/host/game_host.h"
#include "game/script/golden_testing.h"
#include "game/script/load_testing.h"
#include "testing/log_capture.h"

namespace brov::game::script {
namespace {

namespace stdfs = std::filesystem;

using testing::GoldenScript;

std::vector<stdfs::path> golden_files(const stdfs::path& folder) {
    return testing::golden_script_files(stdfs::path(BROV_SOURCE_DIR) / "game" / "script" / folder);
}

// Loads the level with the golden file in place of the script `role` (a path
// with ".gsc"), runs its frames and compares the lines.
void run_golden(const GoldenScript& g, const std::string& role) {
    SCOPED_TRACE(g.name);
    testing::LoadFixture f;
    f.scripts["maps/mp/t1.gsc"] = "main() {}\n";
    f.scripts["maps/mp/gametypes/dm.gsc"] = "main() { maps\\mp\\gametypes\\_callbacksetup::SetupCallbacks(); }\n";
    f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = "SetupCallbacks() {}\nCodeCallback_StartGameType() {}\n";
    f.scripts[role] = g.source;
    CvarStore cvars;
    for (const auto& [name, value] : g.cvars) cvars.insert_or_assign(name, Cvar{value});
    brov::testing::LogCapture log("golden_level_" + g.name + ".log");
    LevelLoadOutcome r = load_level_scripts_cod1(RULES_COD1_1_1, "t1", "dm", f.inputs(cvars), {});
    ASSERT_TRUE(r) << r.error().error.joined();
    std::vector<std::string> printed = testing::script_lines(log.text());
    const std::uint32_t start = r->vm.script_time();
    for (int i = 1; i <= g.frames; ++i) {
        const std::size_t before = testing::script_lines(log.text()).size();
        (void)r->vm.run_frame(*r->state, start + static_cast<std::uint32_t>(i) * 50);
        std::vector<std::string> now = testing::script_lines(log.text());
        printed.push_back("frame " + std::to_string(i));
        printed.insert(printed.end(), now.begin() + static_cast<std::ptrdiff_t>(before), now.end());
    }
    EXPECT_EQ(printed, g.expected);
}

TEST(GoldenLevelScripts, EachFilePrintsWhatItsCommentsExpect) {
    const std::vector<stdfs::path> files = golden_files("testdata");
    ASSERT_FALSE(files.empty());
    for (const stdfs::path& p : files) run_golden(testing::read_golden_script(p), "maps/mp/t1.gsc");
}

TEST(GoldenLevelScripts, EachGametypePrintsWhatItsCommentsExpect) {
    const std::vector<stdfs::path> files = golden_files(stdfs::path("testdata") / "gametypes");
    ASSERT_FALSE(files.empty());
    for (const stdfs::path& p : files) run_golden(testing::read_golden_script(p), "maps/mp/gametypes/dm.gsc");
}

}  // namespace
}  // namespace brov::game::script
