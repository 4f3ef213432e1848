// Golden scripts of the CoD4 trace, radius damage, number and vector
// builtins: every .gsc under game/cod4/testdata/combat is the callback file
// of a CoD4 level whose collision world comes from a map zone holding the
// trace yard of the clip map fixtures (a floor at z = 0, a stone wall across
// x in [300, 316], a pillar at x in [100, 110], y in [-4, 20], a wood wall
// across x in [-416, -400]; see `tools::fixture_cod4_yard`). Header lines
// besides frames:
//
//   // player: <client> <x> <y> <z>        a playing client standing there
//   // weapon: <name> <fire time in ms>    a weapon table row with its definition
//   // models: crates                      the level's models are the "crate" and
//                                          "lid" collision models
//
// What a script says it appends to the cvar "said", each line ended by ";".
// After each frame, "frame <n>", then the said lines and the script errors
// as "error <text>"; the frames run 50 ms apart from level time 1000.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cod4/collision/collision_world.h"
#include "cod4/zone_testing.h"
#include "game/cod4/bullet_testing.h"
#include "game/cod4/explosion_testing.h"
#include "game/cod4/model_bodies_testing.h"
#include "game/script/golden_testing.h"
#include "tools/fixtures/clipmap_fixture.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::game::cod4 {
namespace {

namespace stdfs = std::filesystem;

// The trace yard laid out as a map zone's clip map, the zone walked as a
// level load walks it, and the collision world built from what it holds;
// built once.
std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> trace_yard_world_cod4() {
    static const std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> world = [] {
        tools::FfRoomClipZone zone;
        zone.clip.name = "maps/mp/mp_yard.d3dbsp";
        zone.room = tools::ff_laid_out_room(tools::fixture_cod4_yard(true));
        return testing::clip_zone_world_cod4(zone);
    }();
    if (!world) ADD_FAILURE() << "the trace yard's collision world did not build";
    return world;
}

struct CombatGolden {
    explicit CombatGolden(const stdfs::path& file) : golden(script::testing::read_golden_script(file)) {
        room.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = golden.source;
        Cod4LevelData data = testing::cod4_level_data();
        if (golden.source.find("\n// models: crates\n") != std::string::npos) {
            data.models = testing::crate_and_lid_models_cod4();
        }
        const std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> yard = trace_yard_world_cod4();
        if (!yard || !room.enter_room(1000, std::move(data), yard)) return;
        script::testing::for_each_golden_header(golden.source, [&](const std::string& key, auto& words) {
            if (key == "player:") {
                std::uint32_t c = 0;
                math::Vec3 o{};
                words >> c >> o[0] >> o[1] >> o[2];
                room.player(c, o);
            } else if (key == "weapon:") {
                WeaponDefCod4 def;
                std::int32_t fire_time = 0;
                words >> def.name >> fire_time;
                auto full = std::make_shared<Cod4WeaponDef>();
                full->def = def;
                full->def.fire_time = fire_time;
                room.cod4().weapon_defs[def.name] = full;
                room.cod4().weapon_table.records.push_back(def);
            }
        });
        take_printed();
    }

    void run() {
        script::testing::run_golden_frames(*room.level, golden, printed, [](int) {}, [this] { take_printed(); });
    }

    void take_printed() {
        for (std::string& line : testing::take_said_lines(room.state().cvars())) printed.push_back(std::move(line));
        for (std::string& line : script::testing::script_errors_since(room.level->vm, errors)) {
            printed.push_back(std::move(line));
        }
    }

    script::testing::GoldenScript golden;
    testing::GrenadeRoomCod4 room;
    std::vector<std::string> printed;
    std::size_t errors = 0;
};

TEST(Cod4CombatGolden, EachFilePrintsWhatItsCommentsExpect) {
    const std::vector<stdfs::path> files =
        script::testing::golden_script_files(stdfs::path(BROV_SOURCE_DIR) / "game" / "cod4" / "testdata" / "combat");
    ASSERT_FALSE(files.empty());
    for (const stdfs::path& p : files) {
        SCOPED_TRACE(p.filename().string());
        CombatGolden g(p);
        ASSERT_TRUE(g.room.level);
        g.run();
    }
}

}  // namespace
}  // namespace brov::game::cod4
