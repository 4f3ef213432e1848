/*
 * Checks the script trace builtins of a served level against a table of expected answers. A
 * generated map holds the obstacles, and a generated callback script runs each case during the
 * level load and again after a wait, leaving its answers in cvars. The test steps the level, then
 * reads those cvars back. Script and test share the table, and a case's index in it is the number
 * in its cvar names, so both must walk it in the same order.
 */
#include "hosts/cod2/link_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "engine/cvars.h"
#include "game/host/game_host.h"
#include "hosts/cod2/demo_level_testing.h"
#include "tools/fixtures/d3dbsp.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::hosts::cod2 {
namespace {

// Two thin panes across the room's x = 100, one on each side of the middle
// line: the first of a material only sight and bullets stop at, the second
// of one only physics points stop at.
constexpr std::uint32_t SIGHT_PANE_CONTENTS = 0x800u;
constexpr std::uint32_t PHYSICS_PANE_CONTENTS = 0x20000u;

std::string link_trace_room_map() {
    // Both panes span x 100 to 104 and z 0 to 256. The sight pane covers y -64 to -32 and the
    // physics pane y 32 to 64, so traces at y = -48 and y = 48 cross one pane each, and those at y
    // = 0 pass between them.
    tools::D3dbspFile file = tools::scene_cod2_demo_room();
    tools::add_d3dbsp_room_brush(file.map, {100, -64, 0}, {104, -32, 256}, "textures/sight_pane", 0,
                                 SIGHT_PANE_CONTENTS);
    tools::add_d3dbsp_room_brush(file.map, {100, 32, 0}, {104, 64, 256}, "textures/physics_pane", 0,
                                 PHYSICS_PANE_CONTENTS);
    const std::vector<std::uint8_t> bytes = tools::write_d3dbsp(file);
    return std::string(bytes.begin(), bytes.end());
}

// One line through the room and what each builtin must answer. The two sight fields belong to the
// calls with a last argument of 0 and 1; with no player placed by the test, they agree in the
// cases listed.
struct LinkTraceCase {
    std::string_view name;
    math::Vec3 start;
    math::Vec3 end;
    bool bullet_passes;
    bool sight_world_passes;
    bool sight_characters_passes;
    // Where the physics point stops on x.
    float physics_stop_x;
};

const std::vector<LinkTraceCase>& link_trace_cases() {
    static const std::vector<LinkTraceCase> cases = {
        {"open room", {0, 0, 64}, {200, 0, 64}, true, true, true, 200.0f},
        {"through the +x wall", {0, 0, 64}, {400, 0, 64}, false, false, false, 256.0f},
        {"through the -x wall", {0, 0, 64}, {-400, 0, 64}, false, false, false, -256.0f},
        {"through the sight pane", {0, -48, 64}, {200, -48, 64}, false, false, false, 200.0f},
        {"through the physics pane", {0, 48, 64}, {200, 48, 64}, true, true, true, 100.0f},
    };
    return cases;
}

std::string vector_text(const math::Vec3& v) { return fmt::format("({}, {}, {})", v[0], v[1], v[2]); }

// Runs every case at the level load (prefix "brov_load_") and again in the
// first frame (prefix "brov_frame_"), each answer in a cvar of its own.
std::string link_trace_callbacks() {
    std::string traces;
    for (std::size_t i = 0; i < link_trace_cases().size(); ++i) {
        const LinkTraceCase& c = link_trace_cases()[i];
        const std::string from = vector_text(c.start);
        const std::string to = vector_text(c.end);
        // Case 1 of the load run writes brov_load_1_bullet, brov_load_1_sight0, brov_load_1_sight1
        // and brov_load_1_physics. Prepending an empty string turns an answer into text, and of
        // the physics stop only x is kept.
        traces += fmt::format("\tsetcvar(prefix + \"{0}_bullet\", \"\" + bullettracepassed({1}, {2}, 0));\n"
                              "\tsetcvar(prefix + \"{0}_sight0\", \"\" + sighttracepassed({1}, {2}, 0));\n"
                              "\tsetcvar(prefix + \"{0}_sight1\", \"\" + sighttracepassed({1}, {2}, 1));\n"
                              "\tstop = physicstrace({1}, {2});\n"
                              "\tsetcvar(prefix + \"{0}_physics\", \"\" + stop[0]);\n",
                              i, from, to);
    }
    // The second run sits in a thread of its own because it waits, which lets the start callback
    // return first. The player callbacks are defined with empty bodies.
    return "CodeCallback_StartGameType()\n{\n\trun_link_traces(\"brov_load_\");\n\tlevel thread "
           "link_traces_next_frame();\n}\n\n"
           "link_traces_next_frame()\n{\n\twait 0.05;\n\trun_link_traces(\"brov_frame_\");\n}\n\n"
           "run_link_traces(prefix)\n{\n" +
           traces +
           "}\n\nCodeCallback_PlayerConnect()\n{\n}\n\nCodeCallback_PlayerDisconnect()\n{\n}\n\n"
           "CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, "
           "vDir, sHitLoc, timeOffset)\n{\n}\n\n"
           "CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, "
           "timeOffset, deathAnimDuration)\n{\n}\n\nSetupCallbacks()\n{\n}\n";
}

TEST(Cod2LinkServices, TheServedLevelsTraceBuiltinsStopAtItsClipMap) {
    testing::Cod2DemoLevel demo({{"maps/mp/mp_demo.d3dbsp", link_trace_room_map()},
                                 {"maps/mp/gametypes/_callbacksetup.gsc", link_trace_callbacks()}});
    ASSERT_TRUE(demo.started) << demo.started.error().joined();
    // The threaded run resumes only after its 0.05 second wait, so the level has to be stepped
    // before the brov_frame_ cvars exist.
    for (int i = 0; i < 4; ++i) demo.frame();
    // The level's entity traces, turrets and drops trace the world the
    // rules move in.
    ASSERT_NE(demo.rules->world.collision, nullptr);
    EXPECT_EQ(demo.rules->level.state->geometry.collision_world, demo.rules->world.collision.get());
    const CvarStore& cvars = demo.rules->cvars;
    for (const std::string_view prefix : {std::string_view("brov_load_"), std::string_view("brov_frame_")}) {
        for (std::size_t i = 0; i < link_trace_cases().size(); ++i) {
            const LinkTraceCase& c = link_trace_cases()[i];
            SCOPED_TRACE(fmt::format("{}{}: {}", prefix, i, c.name));
            // The fallback text keeps a trace that never ran apart from one that answered 0.
            const auto answer = [&](std::string_view kind) {
                return engine::cvar_string_or(cvars, fmt::format("{}{}_{}", prefix, i, kind), "unset");
            };
            EXPECT_EQ(answer("bullet"), c.bullet_passes ? "1" : "0");
            EXPECT_EQ(answer("sight0"), c.sight_world_passes ? "1" : "0");
            EXPECT_EQ(answer("sight1"), c.sight_characters_passes ? "1" : "0");
            const std::string stop = answer("physics");
            ASSERT_NE(stop, "unset");
            // A stop at a face is kept a hair short of it.
            EXPECT_NEAR(std::strtof(stop.c_str(), nullptr), c.physics_stop_x, 0.5f) << stop;
            // A trace that meets nothing must return its end exactly, so the 0.5 tolerance is not
            // enough here. Cases 0 and 3 take this branch with 200; case 4 stops at 100 on its way
            // to 200 and does not.
            if (c.physics_stop_x == c.end[0]) {
                EXPECT_EQ(std::strtof(stop.c_str(), nullptr), c.end[0]) << stop;
            }
        }
    }
}

}  // namespace
}  // namespace brov::hosts::cod2
