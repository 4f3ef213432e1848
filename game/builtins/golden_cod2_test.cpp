// Golden scripts of the CoD2 builtins: every .gsc under
// game/builtins/testdata/cod2 is loaded as the "dm" gametype of a CoD2
// level started on a small loaded world, whose file set holds the weapon
// files below. The callback file hands a connecting player to the
// gametype's `connected()`; then client 0 ("ann") connects and the frames
// run.
//
// After the load, after the connect and after each frame the driver prints
// the script lines and what the builtins queued since the last print, one
// line each:
//
//   cmd <slot> <text>                    a reliable command (slot "all")
//   ammo <client> <kind> <index> <value> an ammunition change
//   damage <victim> <damage> <yaw> <killed>
//
// and, at the end, "cs 7 <text>" and "cs 8 <text>". Comments give the
// frames to run and the expected lines, "frame <i>" before each frame's:
//
//   // frames: <n>
//   // expect: <line>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "fs/mount_testing.h"
#include "game/builtins/builtins_testing.h"
#include "game/builtins/cod2.h"
#include "game/damage/combat_records.h"
#include "game/script/clients.h"
#include "game/script/cod2_start.h"
#include "game/script/golden_testing.h"
#include "game/script/load_testing.h"
#include "testing/log_capture.h"
#include "tools/fixtures/weapon_file.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::game::builtins {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view CALLBACKS = R"(SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
    self maps\mp\gametypes\dm::connected();
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j)
{
}

CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j)
{
    println("killed ", c, " ", d, " ", e, " ", g, " ", h, " ", i, " ", isdefined(j));
}
)";

std::vector<tools::ZipEntry> weapon_files() {
    const std::vector<std::pair<std::string, tools::WeaponKeys>> weapons = {
        {"defaultweapon_mp", {{"weaponSlot", "primary"}, {"clipSize", "10"}, {"startAmmo", "10"}, {"maxAmmo", "20"},
                              {"ammoName", "default"}, {"clipName", "default"}}},
        {"rifle_mp", {{"weaponSlot", "primary"}, {"clipSize", "30"}, {"startAmmo", "60"}, {"maxAmmo", "90"},
                      {"ammoName", "rifle"}, {"clipName", "rifle"}}},
        {"smg_mp", {{"weaponSlot", "primaryb"}, {"clipSize", "20"}, {"startAmmo", "40"}, {"maxAmmo", "80"},
                    {"ammoName", "smg"}, {"clipName", "smg"}}},
        {"frag_mp", {{"weaponSlot", "grenade"}, {"offhandClass", "frag grenade"}, {"clipSize", "1"},
                     {"startAmmo", "2"}, {"maxAmmo", "4"}, {"ammoName", "frag"}, {"clipName", "frag"}}},
        {"frag2_mp", {{"weaponSlot", "grenade"}, {"offhandClass", "frag grenade"}, {"clipSize", "1"},
                      {"startAmmo", "2"}, {"maxAmmo", "4"}, {"ammoName", "frag2"}, {"clipName", "frag2"}}},
        {"zero_mp", {{"clipSize", "0"}, {"startAmmo", "5"}, {"maxAmmo", "5"}, {"ammoName", "z"}, {"clipName", "z"}}},
    };
    std::vector<tools::ZipEntry> out;
    for (const auto& [name, keys] : weapons) out.push_back({"weapons/mp/" + name, tools::weapon_file_text(keys)});
    for (int i = 0; i < 64; ++i) out.push_back({"weapons/mp/w" + std::to_string(i), "WEAPONFILE\\clipSize\\1"});
    return out;
}

world::BspFileV59 cod2_world() {
    world::BspFileV59 map;
    map.models.resize(1);
    map.models[0].mins = {-512, -512, -64};
    map.models[0].maxs = {512, 512, 320};
    map.entity_string = "{\n\"classname\" \"worldspawn\"\n}\n";
    return map;
}

void print_queues(host::GameHost& host, std::vector<std::string>& out) {
    testing::print_commands_and_ammo(host, out);
    for (const damage::DamageRecord& d : std::exchange(damage::combat_state(host).damage_records, {})) {
        out.push_back("damage " + std::to_string(d.victim) + " " + std::to_string(d.damage) + " " +
                      std::to_string(d.yaw) + " " + (d.killed ? "1" : "0"));
    }
}

void run_golden(const script::testing::GoldenScript& g) {
    SCOPED_TRACE(g.name);
    script::testing::LoadFixture f;
    brov::testing::TempDir dir;
    ASSERT_TRUE(tools::write_zip(dir.path() / "main" / "pak0.pk3", weapon_files()));
    auto mounted = fs::testing::mount_pk3_fixture(dir.path() / "main", std::nullopt, false);
    ASSERT_TRUE(mounted) << mounted.error().joined();
    f.files = std::move(*mounted);
    f.scripts["maps/mp/t1.gsc"] = "main() {}\n";
    f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(CALLBACKS);
    f.scripts["maps/mp/gametypes/dm.gsc"] = g.source;
    f.scripts["codescripts/struct.gsc"] = "InitStructs() {}\nCreateStruct() {}\n";
    brov::testing::LogCapture log("golden_cod2_" + g.name + ".log");
    Cod2WeaponLoadServices services;
    script::LevelLoadInputs in = f.inputs();
    in.services = &services;
    script::LevelLoadOutcome r = script::start_level_cod2(cod2_world(), "t1", "dm", std::move(in), {});
    ASSERT_TRUE(r) << r.error().error.joined();
    script::Level& level = *r;
    level::LevelState& state = *level.state;

    std::size_t seen = 0;
    std::vector<std::string> printed = script::testing::script_lines_since(log.text(), seen);
    print_queues(state, printed);
    script::queue_client_event(level, level::ClientEvent{level::ClientEventKind::Connect, 0, "ann"});
    script::run_client_events(level);
    for (const std::string& line : script::testing::script_lines_since(log.text(), seen)) printed.push_back(line);
    print_queues(state, printed);
    std::uint32_t now = 0x12345678u & 0xFFFFFFu;
    for (int i = 1; i <= g.frames; ++i) {
        now += 50;
        (void)level.vm.run_frame(state, now);
        printed.push_back("frame " + std::to_string(i));
        for (const std::string& line : script::testing::script_lines_since(log.text(), seen)) printed.push_back(line);
        print_queues(state, printed);
    }
    printed.push_back("cs 7 " + state.configstrings().table.at(COD2_WEAPON_NAMES_CONFIGSTRING));
    printed.push_back("cs 8 " + state.configstrings().table.at(COD2_WEAPON_FLAGS_CONFIGSTRING));
    EXPECT_EQ(printed, g.expected);
    // The whole run in the file's own form, for reading a mismatch.
    if (printed != g.expected) {
        for (const std::string& line : printed) std::cout << "// expect: " << line << "\n";
    }
}

TEST(GoldenCod2Scripts, EachFilePrintsAndQueuesWhatItsCommentsExpect) {
    const std::vector<stdfs::path> files = script::testing::golden_script_files(
        stdfs::path(BROV_SOURCE_DIR) / "game" / "builtins" / "testdata" / "cod2");
    ASSERT_FALSE(files.empty());
    for (const stdfs::path& p : files) run_golden(script::testing::read_golden_script(p));
}

}  // namespace
}  // namespace brov::game::builtins
