// Golden scripts of the mover methods: every .gsc under game/mover/testdata
// is loaded as the map script of a CoD 1.1 level and stepped in frames of
// 50 ms of level time: the notifies the last frame's mover steps raised,
// then the scripts, then the mover step of every entity with a mover record
// (the entity pass's share of the frame). Comments give the frames to run and
// the printed lines, "frame <i>" before each frame's:
//
//   // frames: <n>
//   // expect: <line>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/mover/mover_step.h"
#include "game/script/golden_testing.h"
#include "game/script/load_testing.h"
#include "gsc/vm/throwaway_ctx.h"
#include "testing/log_capture.h"

namespace brov::game::mover {
namespace {

namespace stdfs = std::filesystem;

void run_golden(const script::testing::GoldenScript& g) {
    SCOPED_TRACE(g.name);
    script::testing::LoadFixture f;
    f.scripts["maps/mp/t1.gsc"] = g.source;
    brov::testing::LogCapture log("golden_mover_" + g.name + ".log");
    script::LevelLoadOutcome r = f.load();
    ASSERT_TRUE(r) << r.error().error.joined();
    script::Level& level = *r;
    level::LevelState& state = *level.state;
    std::vector<std::string> printed = script::testing::script_lines(log.text());
    const std::uint32_t start = level.vm.script_time();
    const std::int32_t base = state.level_time;
    for (int i = 1; i <= g.frames; ++i) {
        const std::size_t before = script::testing::script_lines(log.text()).size();
        state.level_time = base + i * 50;
        for (const host::PendingNotify& n : std::exchange(state.pending_notifies, {})) {
            if (!state.table().alive(n.receiver.number, n.receiver.generation)) continue;
            level.vm.flush_notifies(gsc::Receiver::entity(n.receiver.ent_id()), level.vm.atoms().intern_exact(n.event),
                                    n.args);
        }
        (void)level.vm.run_frame(state, start + static_cast<std::uint32_t>(i) * 50);
        std::vector<std::uint64_t> movers;
        for (const auto& [key, record] : state.movers) movers.push_back(key);
        for (const std::uint64_t key : movers) {
            gsc::vm::ThrowawayCtx scratch(level.vm);
            const MoverRun run = run_mover(state, scratch.ctx, entity::EntityHandle::unpack(key));
            for (const auto& [event, who] : run.plan.notifies) {
                state.pending_notifies.push_back(host::PendingNotify{event, who, {}});
            }
        }
        std::vector<std::string> now = script::testing::script_lines(log.text());
        printed.push_back("frame " + std::to_string(i));
        printed.insert(printed.end(), now.begin() + static_cast<std::ptrdiff_t>(before), now.end());
    }
    EXPECT_EQ(printed, g.expected);
}

TEST(GoldenMoverScripts, EachFilePrintsWhatItsCommentsExpect) {
    const std::vector<stdfs::path> files =
        script::testing::golden_script_files(stdfs::path(BROV_SOURCE_DIR) / "game" / "mover" / "testdata");
    ASSERT_FALSE(files.empty());
    for (const stdfs::path& p : files) run_golden(script::testing::read_golden_script(p));
}

}  // namespace
}  // namespace brov::game::mover
