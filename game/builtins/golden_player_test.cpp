// Golden scripts of the player builtins: every .gsc under
// game/builtins/testdata is loaded as the "dm" gametype of a CoD 1.1 level
// whose weapons are the player fixture's (rifle_mp with its alternate
// launcher_mp, the clip-only grenade_mp, the turret-class mg_mp and
// bar_mp), registered as a precache would leave them, and whose files hold
// the anims and model of `anim_query_files`. The callback file
// hands a connecting player to the gametype's `connected()`; then client 0
// ("ann") connects and the frames run.
//
// After the load, after the connect and after each frame the driver prints
// what the builtins queued for the game frame since the last print: the
// reliable commands, then the ammunition changes, the client ops and the
// spawns, each queue in its order, one line each:
//
//   cmd <slot> <text>                    a reliable command (slot "all")
//   ammo <client> <kind> <index> <value> an ammunition change
//   op <client> <kind> <x> <y> <z>       a client op with its vector
//   spawn <client> <mode> <x> <y> <z> <yaw>
//
// Comments give the frames to run and the expected lines, "frame <i>"
// before each frame's:
//
//   // frames: <n>
//   // expect: <line>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/float_text.h"
#include "fs/mount_testing.h"
#include "game/builtins/anim_testing.h"
#include "game/builtins/builtins_testing.h"
#include "game/builtins/client_testing.h"
#include "game/script/clients.h"
#include "game/script/golden_testing.h"
#include "game/script/load_testing.h"
#include "testing/log_capture.h"

namespace brov::game::builtins {
namespace {

namespace stdfs = std::filesystem;

// The weapon list the level's weapons are indexed by; the host keeps a view
// of it.
const std::string WEAPON_NAMES = "rifle_mp launcher_mp grenade_mp mg_mp bar_mp";

std::string vector_text(const math::Vec3& v) {
    return float_text(v[0]) + " " + float_text(v[1]) + " " + float_text(v[2]);
}

// Moves the records queued since the last call into `out` as lines.
void print_player_queues(host::GameHost& host, std::vector<std::string>& out) {
    testing::print_commands_and_ammo(host, out);
    for (const host::ClientOp& op : std::exchange(host.clients.ops, {})) {
        out.push_back("op " + std::to_string(op.client) + " " + std::to_string(op.kind) + " " + vector_text(op.vector));
    }
    for (const host::PendingSpawn& s : std::exchange(host.clients.spawns, {})) {
        out.push_back("spawn " + std::to_string(s.client) + " " +
                      std::to_string(static_cast<int>(s.spawn_mode)) + " " + vector_text(s.origin) + " " +
                      float_text(s.yaw));
    }
}

void run_player_golden(const script::testing::GoldenScript& g) {
    SCOPED_TRACE(g.name);
    script::testing::SteppedLevel s;
    s.f.scripts["maps/mp/t1.gsc"] = "main() {}\n";
    s.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(testing::CONNECT_TO_DM_CALLBACKS);
    s.f.scripts["maps/mp/gametypes/dm.gsc"] = g.source;
    // The anims and model of the animation and model queries beside the map.
    const stdfs::path main_dir = s.f.dir.path() / "main";
    ASSERT_TRUE(tools::write_zip(main_dir / "pak1.pk3", testing::anim_query_files(GameKind::Cod1)));
    auto mounted = fs::testing::mount_pk3_fixture(main_dir, std::nullopt, false);
    ASSERT_TRUE(mounted) << mounted.error().joined();
    s.f.files = std::move(*mounted);
    brov::testing::LogCapture log("golden_player_" + g.name + ".log");
    s.load();
    ASSERT_TRUE(s.level);
    level::LevelState& state = *s.level->state;
    testing::PlayerFixture weapons(RULES_COD1_1_1);
    state.assets.weapons = weapons.level->assets.weapons;
    state.weapon_list.names = WEAPON_NAMES;
    // The five weapons stand registered, as a gametype's precache would
    // leave them.
    for (std::size_t i = 1; i <= 5 && i < state.items.flags.size(); ++i) state.items.flags[i] = true;

    std::size_t seen = 0;
    std::vector<std::string> printed = script::testing::script_lines_since(log.text(), seen);
    print_player_queues(state, printed);
    script::queue_client_event(*s.level, level::ClientEvent{level::ClientEventKind::Connect, 0, "ann"});
    script::run_client_events(*s.level);
    for (const std::string& line : script::testing::script_lines_since(log.text(), seen)) printed.push_back(line);
    print_player_queues(state, printed);
    for (int i = 1; i <= g.frames; ++i) {
        s.frame(50);
        printed.push_back("frame " + std::to_string(i));
        for (const std::string& line : script::testing::script_lines_since(log.text(), seen)) printed.push_back(line);
        print_player_queues(state, printed);
    }
    EXPECT_EQ(printed, g.expected);
}

TEST(GoldenPlayerScripts, EachFilePrintsAndQueuesWhatItsCommentsExpect) {
    const std::vector<stdfs::path> files =
        script::testing::golden_script_files(stdfs::path(BROV_SOURCE_DIR) / "game" / "builtins" / "testdata");
    ASSERT_FALSE(files.empty());
    for (const stdfs::path& p : files) run_player_golden(script::testing::read_golden_script(p));
}

}  // namespace
}  // namespace brov::game::builtins
