// Golden scripts of the vehicle builtins: every .gsc under
// game/vehicle/testdata is loaded as the map script of a UO level whose map
// holds three vehicles ("jeep" of type 1, "tank" of type 2, "art" of type 5,
// none with weapons) and a script_model "prop", with the vehicle files in
// the level's archives. The level is stepped in frames of 50 ms; the load
// leaves the precache window closed for the frames, as the first wait does.
// The callback file prints every argument of each callback. Printed are the
// scripts' lines and, in their place, each script error as
// "error <kind and text>"; "frame <i>" comes before each frame's. Comments
// give the frames to run and the expected lines:
//
//   // frames: <n>
//   // expect: <line>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/host/game_host.h"
#include "game/script/golden_testing.h"
#include "game/script/load_testing.h"
#include "testing/log_capture.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::game::vehicle {
namespace {

namespace stdfs = std::filesystem;

tools::Bsp59Map vehicle_room() {
    tools::Bsp59Map map = tools::scene_box_room();
    map.record.entity_string +=
        "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"jeep_test\"\n\"targetname\" \"jeep\"\n"
        "\"model\" \"xmodel/jeep\"\n\"origin\" \"0 0 16\"\n\"spawnflags\" \"1\"\n}\n"
        "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"tank_test\"\n\"targetname\" \"tank\"\n"
        "\"origin\" \"150 150 16\"\n}\n"
        "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"art_test\"\n\"targetname\" \"art\"\n"
        "\"origin\" \"-150 -150 16\"\n}\n"
        "{\n\"classname\" \"script_model\"\n\"targetname\" \"prop\"\n\"origin\" \"0 100 16\"\n}\n";
    return map;
}

// The load fixture's callbacks with damage and kill callbacks that print
// every argument they are started with.
constexpr std::string_view EVERY_ARGUMENT_CALLBACKS = R"(
CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc)
{
    println("PlayerDamage ", eInflictor getentitynumber(), " ", eAttacker getentitynumber(), " ", iDamage, " ",
        iDFlags, " ", sMeansOfDeath, " ", sWeapon, " ", vPoint, " ", isdefined(vDir), " ", sHitLoc);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc)
{
    println("PlayerKilled ", iDamage, " ", sMeansOfDeath, " ", sWeapon, " ", isdefined(vDir), " ", sHitLoc);
}
)";

std::string every_argument_callbacks() {
    const std::string_view base = script::testing::CALLBACKS_GSC;
    return std::string(base.substr(0, base.find("CodeCallback_PlayerDamage"))) + std::string(EVERY_ARGUMENT_CALLBACKS);
}

// The printed lines and script errors of a captured log, in order.
std::vector<std::string> printed_lines(const std::string& log) {
    std::vector<std::string> out;
    constexpr std::string_view SCRIPT = "script: ";
    constexpr std::string_view ERROR = "gsc: script error, thread runs on, in ";
    std::size_t pos = 0;
    while (pos < log.size()) {
        const std::size_t end = std::min(log.find('\n', pos), log.size());
        const std::string_view line(log.data() + pos, end - pos);
        if (const std::size_t at = line.find(ERROR); at != std::string_view::npos) {
            // "file::function:line: error"
            const std::string_view where = line.substr(at + ERROR.size());
            const std::size_t colons = where.find("::");
            const std::size_t text = where.find(": ", colons == std::string_view::npos ? 0 : colons + 2);
            out.push_back("error " + std::string(where.substr(text == std::string_view::npos ? 0 : text + 2)));
        } else if (const std::size_t s = line.find(SCRIPT); s != std::string_view::npos) {
            out.emplace_back(line.substr(s + SCRIPT.size()));
        }
        pos = end + 1;
    }
    return out;
}

void run_golden(const script::testing::GoldenScript& g) {
    SCOPED_TRACE(g.name);
    script::testing::LoadFixture f(vehicle_room());
    const auto file = [](std::string_view body) { return "VEHICLEFILE" + std::string(body); };
    const Status written = tools::write_zip(
        f.dir.path() / "main" / "zz_vehicles.pk3",
        {{"vehicles/jeep_test", file("\\type\\4 wheel\\minsX\\-50\\minsY\\-30\\minsZ\\0\\maxsX\\50\\maxsY\\30"
                                     "\\maxsZ\\60")},
         {"vehicles/tank_test", file("\\type\\tank\\minsX\\-120\\minsY\\-60\\minsZ\\0\\maxsX\\120\\maxsY\\60"
                                     "\\maxsZ\\80\\bulletdamage\\1\\dmgScaleFront\\20\\dmgScaleSide\\20"
                                     "\\dmgScaleBehind\\20")},
         {"vehicles/art_test", file("\\type\\artillery\\minsX\\-40\\minsY\\-40\\minsZ\\0\\maxsX\\40"
                                    "\\maxsY\\40\\maxsZ\\50\\dmgScaleFront\\100\\dmgScaleSide\\100"
                                    "\\dmgScaleBehind\\100")}});
    ASSERT_TRUE(written) << written.error().joined();
    auto mounted = tools::mount_bsp59_map(f.dir.path(), "pak0.pk3", "maps/mp/t1.bsp", vehicle_room());
    ASSERT_TRUE(mounted) << mounted.error().joined();
    f.files = std::move(*mounted);
    f.scripts["maps/mp/t1.gsc"] = g.source;
    f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = every_argument_callbacks();
    brov::testing::LogCapture log("golden_vehicle_" + g.name + ".log");
    script::LevelLoadOutcome r = f.load("t1", "dm", {}, RULES_UO);
    ASSERT_TRUE(r) << r.error().error.joined();
    script::Level& level = *r;
    level::LevelState& state = *level.state;
    state.level_start.precache_window_open = false;
    std::vector<std::string> printed = printed_lines(log.text());
    const std::uint32_t start = level.vm.script_time();
    for (int i = 1; i <= g.frames; ++i) {
        const std::size_t before = printed_lines(log.text()).size();
        state.level_clock.time += 50;
        (void)level.vm.run_frame(state, start + static_cast<std::uint32_t>(i) * 50);
        const std::vector<std::string> now = printed_lines(log.text());
        printed.push_back("frame " + std::to_string(i));
        printed.insert(printed.end(), now.begin() + static_cast<std::ptrdiff_t>(before), now.end());
    }
    EXPECT_EQ(printed, g.expected);
}

TEST(GoldenVehicleScripts, EachFilePrintsWhatItsCommentsExpect) {
    const std::vector<stdfs::path> files =
        script::testing::golden_script_files(stdfs::path(BROV_SOURCE_DIR) / "game" / "vehicle" / "testdata");
    ASSERT_FALSE(files.empty());
    for (const stdfs::path& p : files) run_golden(script::testing::read_golden_script(p));
}

}  // namespace
}  // namespace brov::game::vehicle
