/*
 * Checks how a command is cut into move slices and what a collecting run returns, using a
 * recording move instead of a real player move. The tests run the loop and then compare the
 * recorded slices by count, time and input. Where a test needs something to happen during the
 * move, the on_slice hook adds touches or changes the client record, so that the result shows what
 * the collecting run keeps, drops and puts back.
 */
#include "game/cod1/move_slices.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "world/collision/scene_testing.h"

namespace brov::game::cod1 {
namespace {

using world::CollisionWorld;
using brov::cod1::LifeState;
using world::TouchList;
using world::TraceContext;
using brov::cod1::UserCmdCod1;

TraceContext context_of(const CollisionWorld* world) {
    TraceContext c;
    c.world = world;
    return c;
}

// A stand-in for the player move that records what each slice is given.
class RecordingMove : public PlayerMoveCod1 {
  public:
    struct Slice {
        std::int32_t time;
        std::int8_t up_move;
        float frame_time;
        std::uint8_t buttons;
    };

    // Records the slice before calling the hook, so the hook sees a count that starts at 1, the
    // same numbering jump_from uses.
    void pmove_cod1(const UserCmdCod1& command, float frame_time, TraceContext& context) override {
        slices.push_back({command.server_time, command.up_move, frame_time, command.buttons});
        if (on_slice) on_slice(slices.size(), context);
    }
    // The loop asks after each slice: with jump_from 2 the answer is false after the first slice
    // and true after the second. Zero means the jump is never held.
    bool jump_held() const override { return jump_from != 0 && slices.size() >= jump_from; }

    std::vector<Slice> slices;
    std::size_t jump_from = 0;  // the jump is held after this slice (1-based) and later
    std::function<void(std::size_t, TraceContext&)> on_slice;
};

UserCmdCod1 command_at(std::int32_t time) {
    UserCmdCod1 c;
    c.server_time = time;
    // Any value other than 20 would do, so that a slice whose up move was replaced can be told
    // from one that kept the command's own.
    c.up_move = -5;
    c.buttons = 0x11;
    return c;
}

TEST(MoveSlices, ACommandOneAndAHalfSecondsNewerRunsTheLastSecondInSlices) {
    const CollisionWorld world = world::room();
    RecordingMove move;
    const std::int32_t t = 50000;
    run_move_slices_cod1(t - 1500, command_at(t), move, context_of(&world));
    // The 1500 ms gap is cut to 1000, and 15 slices of 66 ms make 990, which leaves a sixteenth of
    // 10 ms.
    ASSERT_EQ(move.slices.size(), 16u);
    std::int32_t expected = t - 1000;
    for (std::size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const std::int32_t slice = i < 15 ? 66 : 10;
        expected += slice;
        EXPECT_EQ(move.slices[i].time, expected);
        // Multiplied in double and narrowed once, in the same order as the loop, because the
        // comparison is exact.
        EXPECT_EQ(move.slices[i].frame_time, static_cast<float>(slice * 0.0010000000474974513));
        EXPECT_EQ(move.slices[i].up_move, -5);
        EXPECT_EQ(move.slices[i].buttons, 0x11);
    }
    EXPECT_EQ(move.slices.back().time, t);
    EXPECT_EQ(move.slices[0].frame_time, 0.066000003f);
}

TEST(MoveSlices, AStartAtOrAfterTheCommandRunsNothing) {
    const CollisionWorld world = world::room();
    // Covers a start equal to the command's time and starts up to 2000000 ms ahead of it, where
    // the difference is negative.
    for (const std::int32_t offset : {0, 5, 1500, 2000000}) {
        SCOPED_TRACE(offset);
        RecordingMove move;
        run_move_slices_cod1(1000 + offset, command_at(1000), move, context_of(&world));
        EXPECT_TRUE(move.slices.empty());
    }
}

TEST(MoveSlices, AfterASliceWithJumpHeldLaterSlicesGetUpMove20) {
    const CollisionWorld world = world::room();
    RecordingMove move;
    // The flag is read only after a slice has run, so the second slice still gets -5 and the third
    // is the first to get 20.
    move.jump_from = 2;
    run_move_slices_cod1(1000, command_at(1300), move, context_of(&world));
    ASSERT_EQ(move.slices.size(), 5u);  // 66 × 4 + 36
    EXPECT_EQ(move.slices[0].up_move, -5);
    EXPECT_EQ(move.slices[1].up_move, -5);
    for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(move.slices[i].up_move, 20);
}

TEST(MoveCollectTouches, RunsTheLast100MsAndReturnsTouchesInOrder) {
    const CollisionWorld world = world::room();
    RecordingMove move;
    ClientRecordCod1 record;
    record.kept = {1, 2, 3};
    // Runs in both slices, so eight touches are added in all. The expected 9, 4, 7 shows that
    // repeats are dropped within a slice and across slices, and that the first addition sets the
    // order.
    move.on_slice = [&](std::size_t, TraceContext& context) {
        ASSERT_NE(context.touches, nullptr);
        world::add_touch(*context.touches, 9);
        world::add_touch(*context.touches, 4);
        world::add_touch(*context.touches, 9);
        world::add_touch(*context.touches, 7);
        record.kept = {7, 7, 7};
    };
    TouchList outer;
    TraceContext context = context_of(&world);
    // The caller's context has a list of its own. The collecting run must use a separate one, so
    // this list has to stay empty.
    context.touches = &outer;
    const auto touches = move_collect_touches_cod1(record, move, context, command_at(5000));
    EXPECT_EQ(touches, (std::vector<std::uint32_t>{9, 4, 7}));
    ASSERT_EQ(move.slices.size(), 2u);  // 66 + 34
    // The run starts at 4900, 100 ms before the command, so the first slice ends at 4966 and the
    // second covers the remaining 34 ms.
    EXPECT_EQ(move.slices[0].time, 4966);
    EXPECT_EQ(move.slices[1].time, 5000);
    EXPECT_EQ(record.kept, (std::array<float, 3>{1, 2, 3}));
    EXPECT_TRUE(outer.entities().empty());
}

TEST(MoveCollectTouches, ReturnsNothingWhenNoMoveRunsOrTheStateChanged) {
    const CollisionWorld world = world::room();
    struct Case {
        const char* name;
        LifeState state;
        bool no_move;
        LifeState state_after;
        bool runs;
    };
    // The first two cases must return before any slice runs. In the third the move runs and
    // touches 11, but the client is no longer playing afterwards, so the touch is thrown away.
    const Case cases[] = {
        {"state byte 2", LifeState::Intermission, false, LifeState::Intermission, false},
        {"no-move byte", LifeState::Playing, true, LifeState::Playing, false},
        {"state changed by the move", LifeState::Playing, false, LifeState::Spectating, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RecordingMove move;
        ClientRecordCod1 record{k.state, k.no_move, {4, 5, 6}};
        move.on_slice = [&](std::size_t, TraceContext& context) {
            world::add_touch(*context.touches, 11);
            record.state = k.state_after;
            record.kept = {0, 0, 0};
        };
        EXPECT_TRUE(move_collect_touches_cod1(record, move, context_of(&world), command_at(900)).empty());
        EXPECT_EQ(!move.slices.empty(), k.runs);
        // Holds for two reasons: in the first two cases the hook never runs, and in the third the
        // saved value is put back even though the touches are dropped.
        EXPECT_EQ(record.kept, (std::array<float, 3>{4, 5, 6}));
    }
}

}  // namespace
}  // namespace brov::game::cod1
