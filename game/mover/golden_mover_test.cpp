// Golden scripts of the mover methods: every .gsc under game/mover/testdata
// is loaded as the map script of a CoD 1.1 level on a room whose map holds
// a script_brushmodel ("brush"), two script_models ("model", "renamed"), a
// script_origin ("spot") and a func_rotating held until its first use
// ("spinner"). Scripts cannot write a classname, so after the load the
// driver writes "script_vehicle" into "renamed"'s and "script_model" into
// "spinner"'s. The level is then stepped in frames of 50 ms of level time: the notifies the last frame's
// mover steps raised, then the scripts, then the mover step of every entity
// with a mover record whose held flag is clear (the entity pass's share of
// the frame).
//
// After the load and after each frame the driver prints what happened since
// the last print: the script lines, then the script errors, then a line for
// every mover record that is new or changed (its motions compared field by
// field), naming the entity by its targetname, else its number:
//
//   <text>                                  a script line
//   error <text>                            a script error
//   record <name> move <trType> rotate <trType>
//
// Comments give the frames to run and the printed lines, "frame <i>" before
// each frame's:
//
//   // frames: <n>
//   // expect: <line>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/mover/mover_step.h"
#include "game/script/golden_testing.h"
#include "game/script/load_testing.h"
#include "gsc/vm/throwaway_ctx.h"
#include "testing/log_capture.h"
#include "tools/fixtures/bsp59.h"

namespace brov::game::mover {
namespace {

namespace stdfs = std::filesystem;

tools::Bsp59Map mover_room() {
    tools::Bsp59Map map = tools::scene_box_room();
    world::BspFileV59& r = map.record;
    const std::uint32_t brush = tools::add_box_brush(r, {-8, 96, 0}, {8, 112, 16}, 0);
    const std::uint32_t spinner = tools::add_box_brush(r, {-8, -112, 0}, {8, -96, 16}, 0);
    r.models.push_back({{-8, 96, 0}, {8, 112, 16}, 0, 0, 0, 0, brush, 1});
    r.models.push_back({{-8, -112, 0}, {8, -96, 16}, 0, 0, 0, 0, spinner, 1});
    r.entity_string +=
        "{\n\"classname\" \"script_brushmodel\"\n\"model\" \"*1\"\n\"targetname\" \"brush\"\n}\n"
        "{\n\"classname\" \"script_model\"\n\"origin\" \"64 0 0\"\n\"targetname\" \"model\"\n}\n"
        "{\n\"classname\" \"script_model\"\n\"origin\" \"0 32 0\"\n\"targetname\" \"renamed\"\n}\n"
        "{\n\"classname\" \"script_origin\"\n\"origin\" \"-64 0 0\"\n\"targetname\" \"spot\"\n}\n"
        "{\n\"classname\" \"func_rotating\"\n\"model\" \"*2\"\n\"spawnflags\" \"2\"\n\"targetname\" "
        "\"spinner\"\n}\n";
    return map;
}

std::string motion_key(const MoverMotion& m) {
    const net::Trajectory& t = m.trajectory;
    const auto v = [](const math::Vec3& x) { return fmt::format("{} {} {}", x[0], x[1], x[2]); };
    return fmt::format("{} {} {} {} {} {} {} {} {} {} {} {} {} {} {}", static_cast<int>(t.trType), t.trTime,
                       t.trDuration, v(t.trBase), v(t.trDelta), m.active, m.pending.has_value(), m.speed,
                       m.glide_time, m.decelerate_time, v(m.a), v(m.b), v(m.c), m.completion_token,
                       m.single_precision);
}

// Prints what happened since the last print, as the file header gives it.
struct Printer {
    void print(script::Level& level, const brov::testing::LogCapture& log, std::vector<std::string>& out) {
        for (std::string& line : script::testing::script_lines_since(log.text(), lines)) out.push_back(std::move(line));
        for (std::string& line : script::testing::script_errors_since(level.vm, errors)) out.push_back(std::move(line));
        level::LevelState& state = *level.state;
        gsc::vm::ThrowawayCtx scratch(level.vm);
        for (const auto& [key, record] : state.movers) {
            const std::string now = motion_key(record.move()) + " | " + motion_key(record.rotate());
            const auto it = seen.find(key);
            if (it != seen.end() && it->second == now) continue;
            seen[key] = now;
            const entity::EntityHandle h = entity::EntityHandle::unpack(key);
            const std::optional<gsc::Value> name =
                state.read_field(scratch.ctx, h.number, h.generation, scratch.ctx.intern_exact("targetname"));
            out.push_back(fmt::format("record {} move {} rotate {}",
                                      name && name->kind() == gsc::ValueKind::String
                                          ? std::string(scratch.ctx.atoms().text(name->as_atom()))
                                          : std::to_string(h.number),
                                      static_cast<int>(record.move().trajectory.trType),
                                      static_cast<int>(record.rotate().trajectory.trType)));
        }
    }
    std::size_t lines = 0;
    std::size_t errors = 0;
    std::map<std::uint64_t, std::string> seen;
};

// Writes `classname` into the entity whose targetname is `name`.
void rename(script::Level& level, std::string_view name, std::string_view classname) {
    level::LevelState& state = *level.state;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    gsc::vm::ScriptCtx& ctx = scratch.ctx;
    for (std::uint32_t n = 0; n < world::ENTITY_NUM_WORLD; ++n) {
        const std::optional<entity::EntityHandle> h = state.table().entity_handle_at(n);
        if (!h) continue;
        const std::optional<gsc::Value> t = state.read_field(ctx, h->number, h->generation, ctx.intern_exact("targetname"));
        if (!t || t->kind() != gsc::ValueKind::String || ctx.atoms().text(t->as_atom()) != name) continue;
        ASSERT_FALSE(fields::host_set_field_unchecked(state, ctx, h->number, h->generation, ctx.intern_exact("classname"),
                                                      gsc::Value::string(ctx.intern_exact(classname))));
        return;
    }
    ADD_FAILURE() << "no entity " << name;
}

void run_golden(const script::testing::GoldenScript& g) {
    SCOPED_TRACE(g.name);
    script::testing::LoadFixture f(mover_room());
    f.scripts["maps/mp/t1.gsc"] = g.source;
    brov::testing::LogCapture log("golden_mover_" + g.name + ".log");
    script::LevelLoadOutcome r = f.load();
    ASSERT_TRUE(r) << r.error().error.joined();
    script::Level& level = *r;
    level::LevelState& state = *level.state;
    rename(level, "renamed", "script_vehicle");
    rename(level, "spinner", "script_model");
    std::vector<std::string> printed;
    Printer printer;
    printer.print(level, log, printed);
    const std::uint32_t start = level.vm.script_time();
    const std::int32_t base = state.level_clock.time;
    for (int i = 1; i <= g.frames; ++i) {
        printed.push_back("frame " + std::to_string(i));
        state.level_clock.time = base + i * 50;
        for (const host::PendingNotify& n : std::exchange(state.script.pending_notifies, {})) {
            if (!state.table().alive(n.receiver.number, n.receiver.generation)) continue;
            level.vm.flush_notifies(gsc::Receiver::entity(n.receiver.ent_id()), level.vm.atoms().intern_exact(n.event),
                                    n.args);
        }
        (void)level.vm.run_frame(state, start + static_cast<std::uint32_t>(i) * 50);
        std::vector<std::uint64_t> movers;
        for (const auto& [key, record] : state.movers) movers.push_back(key);
        for (const std::uint64_t key : movers) {
            const entity::EntityHandle h = entity::EntityHandle::unpack(key);
            const entity::GameEntity* e = state.table().get(h.number, h.generation);
            if (e != nullptr && e->team_slave) continue;
            gsc::vm::ThrowawayCtx scratch(level.vm);
            const MoverRun run = run_mover(state, scratch.ctx, h);
            for (const auto& [event, who] : run.plan.notifies) {
                state.script.pending_notifies.push_back(host::PendingNotify{event, who, {}});
            }
        }
        printer.print(level, log, printed);
    }
    EXPECT_EQ(printed, g.expected);
    if (printed != g.expected) {
        std::string all;
        for (const std::string& line : printed) all += "// expect: " + line + "\n";
        ADD_FAILURE() << all;
    }
}

TEST(GoldenMoverScripts, EachFilePrintsWhatItsCommentsExpect) {
    const std::vector<stdfs::path> files =
        script::testing::golden_script_files(stdfs::path(BROV_SOURCE_DIR) / "game" / "mover" / "testdata");
    ASSERT_FALSE(files.empty());
    for (const stdfs::path& p : files) run_golden(script::testing::read_golden_script(p));
}

}  // namespace
}  // namespace brov::game::mover
