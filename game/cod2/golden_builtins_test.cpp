// Golden scripts of the CoD2 builtins: every .gsc under
// game/builtins/testdata/cod2 is loaded as the "dm" gametype of a CoD2
// level started on a small loaded world (with a trigger_use "use" and a
// trigger_multiple "many"), whose file set holds the weapon files below
// and the anims and model of `anim_query_files`.
// The callback file hands a connecting player to the gametype's
// `connected()`; then client 0 ("ann") connects and the frames run.
//
// After the load, after the connect and after each frame the driver prints
// what happened since the last print, one line each: the script lines and
// the warnings of the CoD2 builtins in the order logged, the script errors,
// then what the builtins queued:
//
//   <text>                               a script line
//   warn <message>                       a warning of the CoD2 builtins
//   error <text>                         a script error
//   cmd <slot> <text>                    a reliable command (slot "all")
//   ammo <client> <kind> <index> <value> an ammunition change
//   damage <victim> <damage> <yaw> <killed>
//   temp <event> <parm> <other> <attacker> [<vector>]  a temp entity
//
// and, at the end, "looped <effect> <repeat ms>" for each looped effect,
// "slots <index>..." with the player's weapon slot bytes, "cs 7 <text>" and
// "cs 8 <text>". Floats are rounded to 0.001. Comments
// give the frames to run, the flags word of the player's CoD2 record before
// it connects (1 god mode, 2 demigod) and the expected lines, "frame <i>"
// before each frame's:
//
//   // frames: <n>
//   // flags: <n>
//   // expect: <line>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "fs/mount_testing.h"
#include "game/builtins/anim_testing.h"
#include "game/builtins/builtins_testing.h"
#include "game/builtins/cod2.h"
#include "game/damage/combat_records.h"
#include "game/script/clients.h"
#include "game/cod2/host_state.h"
#include "game/cod2/level_start.h"
#include "game/script/golden_testing.h"
#include "game/script/load_testing.h"
#include "game/temp_entity/temp_entity_event.h"
#include "testing/log_capture.h"
#include "tools/fixtures/weapon_file.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::game::cod2 {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view COD2_CALLBACKS = R"(SetupCallbacks()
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
    println("killed ", a getentitynumber(), " ", b getentitynumber(), " ", c, " ", d, " ", e, " ", g, " ", h, " ", i,
        " ", isdefined(j));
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
    map.entity_string =
        "{\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"classname\" \"trigger_use\"\n\"targetname\" \"use\"\n}\n"
        "{\n\"classname\" \"trigger_multiple\"\n\"targetname\" \"many\"\n}\n";
    return map;
}

std::string rounded(float v) {
    const double r = std::round(double{v} * 1000.0) / 1000.0;
    return fmt::format("{}", r == 0.0 ? 0.0 : r);
}

void print_cod2_queues(host::GameHost& host, std::vector<std::string>& out) {
    builtins::testing::print_commands_and_ammo(host, out);
    for (const damage::DamageRecord& d : std::exchange(damage::combat_state(host).damage_records, {})) {
        out.push_back("damage " + std::to_string(d.victim) + " " + std::to_string(d.damage) + " " +
                      std::to_string(d.yaw) + " " + (d.killed ? "1" : "0"));
    }
    for (const temp_entity::QueuedTempEntity& t : std::exchange(host.temp_events.entities, {})) {
        const temp_entity::TempEntityEvent& e = t.event;
        std::string line = fmt::format("temp {} {} {} {}", e.event, e.eventParm, e.otherEntityNum, e.attackerEntityNum);
        if (e.vector_present) {
            for (const float v : e.vector) line += " " + rounded(v);
        }
        out.push_back(std::move(line));
    }
}

// What happened since the last print, in the order the file header gives.
struct Printer {
    void print(script::Level& level, const brov::testing::LogCapture& log, std::vector<std::string>& out) {
        for (std::string& line : script::testing::printed_log_lines_since(log.text(), log_lines, COD2_LOG_TARGET)) {
            out.push_back(std::move(line));
        }
        for (std::string& line : script::testing::script_errors_since(level.vm, errors)) out.push_back(std::move(line));
        print_cod2_queues(*level.state, out);
    }
    static constexpr std::string_view COD2_LOG_TARGET = "brov_server::game::builtins::cod2";
    std::size_t log_lines = 0;
    std::size_t errors = 0;
};

// The "// flags: <n>" comment of a script: the flags word of client 0's
// CoD2 record before it connects (1 god mode, 2 demigod); 0 without one.
std::uint32_t client_flags(const std::string& source) {
    constexpr std::string_view FLAGS = "// flags: ";
    const std::size_t at = source.find(FLAGS);
    return at == std::string::npos ? 0u : static_cast<std::uint32_t>(std::stoul(source.substr(at + FLAGS.size())));
}

void run_cod2_golden(const script::testing::GoldenScript& g) {
    SCOPED_TRACE(g.name);
    script::testing::LoadFixture f;
    brov::testing::TempDir dir;
    std::vector<tools::ZipEntry> files = weapon_files();
    for (tools::ZipEntry& e : builtins::testing::anim_query_files(GameKind::Cod2)) files.push_back(std::move(e));
    ASSERT_TRUE(tools::write_zip(dir.path() / "main" / "pak0.pk3", files));
    auto mounted = fs::testing::mount_pk3_fixture(dir.path() / "main", std::nullopt, false);
    ASSERT_TRUE(mounted) << mounted.error().joined();
    f.files = std::move(*mounted);
    f.scripts["maps/mp/t1.gsc"] = "main() {}\n";
    f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(COD2_CALLBACKS);
    f.scripts["maps/mp/gametypes/dm.gsc"] = g.source;
    f.scripts["codescripts/struct.gsc"] = "InitStructs() {}\nCreateStruct() {}\n";
    brov::testing::LogCapture log("golden_cod2_" + g.name + ".log");
    builtins::Cod2WeaponLoadServices services;
    script::LevelLoadInputs in = f.inputs();
    in.services = &services;
    in.cod2_services = &services;
    script::LevelLoadOutcome r = start_level_cod2(cod2_world(), "t1", "dm", std::move(in), {});
    ASSERT_TRUE(r) << r.error().error.joined();
    script::Level& level = *r;
    level::LevelState& state = *level.state;

    Printer printer;
    std::vector<std::string> printed;
    printer.print(level, log, printed);
    builtins::cod2_client_record(state, 0).flags = client_flags(g.source);
    script::queue_client_event(level, level::ClientEvent{level::ClientEventKind::Connect, 0, "ann"});
    script::run_client_events(level);
    printer.print(level, log, printed);
    std::uint32_t now = level.vm.script_time();
    for (int i = 1; i <= g.frames; ++i) {
        now += 50;
        (void)level.vm.run_frame(state, now);
        printed.push_back("frame " + std::to_string(i));
        printer.print(level, log, printed);
    }
    for (const auto& [handle, effect] : state.looped_effects) {
        printed.push_back("looped " + std::to_string(effect.effect_index) + " " + std::to_string(effect.event_parm));
    }
    std::string slots = "slots";
    for (const std::uint8_t w : state.clients.records[0].weapon_slots) slots += " " + std::to_string(w);
    printed.push_back(slots);
    printed.push_back("cs 7 " + state.configstrings().table.at(builtins::COD2_WEAPON_NAMES_CONFIGSTRING));
    printed.push_back("cs 8 " + state.configstrings().table.at(builtins::COD2_WEAPON_FLAGS_CONFIGSTRING));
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
    for (const stdfs::path& p : files) run_cod2_golden(script::testing::read_golden_script(p));
}

}  // namespace
}  // namespace brov::game::cod2
