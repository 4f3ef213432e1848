/*
 * Checks the move's trace adapter against a fake world with a fixed answer and against a demo
 * room. The fake records each world trace that reaches it, so the length of that list shows
 * whether an answer was kept or asked for again. The last test runs a fresh and a keeping adapter
 * side by side over the same traces and compares their results.
 */
#include "game/cod4/pmove_trace.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <random>
#include <vector>

#include "game/cod4/pmove_room_testing.h"

namespace brov::game::cod4 {
namespace {

// The list is mutable because the trace interface is const. candidate_test leaves the result
// alone, so the hits on box shapes below do not come from it.
class PmtWorld final : public host::Cod4TraceWorld {
public:
    host::Cod4TraceResult answer;
    mutable std::vector<std::uint32_t> masks;
    host::Cod4TraceResult walkable_trace(const math::Vec3&, const math::Vec3&, const math::Vec3&, const math::Vec3&,
                                         std::uint32_t mask) const override {
        masks.push_back(mask);
        return answer;
    }
    void candidate_test(const host::Cod4EntityShape&, const math::Vec3&, const math::Vec3&, const math::Vec3&,
                        const math::Vec3&, host::Cod4TraceResult&) const override {}
    std::uint64_t model_count() const override { return 0; }
    void trace_brush_model(const host::Cod4BrushModelRef&, const math::Vec3&, const math::Vec3&, const math::Vec3&,
                           const math::Vec3&, std::uint32_t, host::Cod4TraceResult&) const override {}
};

TEST(PmoveWorldTraceCod4, TheWorldAnswerReachesTheMove) {
    PmtWorld w;
    w.answer.fraction = 0.5f;
    w.answer.normal = {0.0f, 0.6f, 0.8f};
    w.answer.surface_flags = 0x100;
    w.answer.contents = 1;
    w.answer.walkable = true;
    w.answer.start_solid = true;
    PmoveWorldTraceCod4 trace({w, {}, {}});
    // With no shapes in the context, the entity to skip, 3, plays no part; the hit is put down to
    // the world's own entity number.
    const MoveTraceCod4 t = trace.trace({0, 0, 0}, {100, 0, 0}, {-15, -15, 0}, {15, 15, 70}, 3, 0x2810011);
    EXPECT_EQ(w.masks, (std::vector<std::uint32_t>{0x2810011}));
    EXPECT_EQ(t.fraction, 0.5f);
    EXPECT_EQ(t.normal, (math::Vec3{0.0f, 0.6f, 0.8f}));
    EXPECT_EQ(t.surface_flags, 0x100u);
    EXPECT_EQ(t.contents, 1u);
    EXPECT_TRUE(t.walkable);
    EXPECT_TRUE(t.startsolid);
    EXPECT_FALSE(t.allsolid);
    EXPECT_EQ(t.entity, world::ENTITY_NUM_WORLD);
}

TEST(PmoveWorldTraceCod4, AnEntityBoxHitUnlessItIsTheOneSkipped) {
    PmtWorld w;
    const host::Cod4EntityShape box{std::nullopt, 70, {50, 0, 0}, {-5, -5, 0}, {5, 5, 50}, 0x2000000};
    const std::vector<host::Cod4EntityShape> shapes{box};
    PmoveWorldTraceCod4 trace({w, shapes, {}});
    // The box spans x 45 to 55 and the moving box reaches 1 unit ahead of its position, so they
    // touch near x 44, well before the end at 100.
    const MoveTraceCod4 hit = trace.trace({0, 0, 10}, {100, 0, 10}, {-1, -1, 0}, {1, 1, 1}, 3, 0x2810011);
    EXPECT_EQ(hit.entity, 70u);
    EXPECT_LT(hit.fraction, 1.0f);
    EXPECT_EQ(hit.contents, 0x2000000u);
    const MoveTraceCod4 skipped = trace.trace({0, 0, 10}, {100, 0, 10}, {-1, -1, 0}, {1, 1, 1}, 70, 0x2810011);
    EXPECT_EQ(skipped.entity, world::ENTITY_NUM_NONE);
    EXPECT_EQ(skipped.fraction, 1.0f);
    // The mask lacks bit 0x2000000, the shape's only content, so the adapter picks its context
    // without shapes.
    const MoveTraceCod4 masked = trace.trace({0, 0, 10}, {100, 0, 10}, {-1, -1, 0}, {1, 1, 1}, 3, 0x810011);
    EXPECT_EQ(masked.entity, world::ENTITY_NUM_NONE);
}

TEST(PmoveWorldTraceCod4, AShapeMetByTheMaskIsTracedWhicheverShapeItIs) {
    PmtWorld w;
    // The first shape's contents are not the second's: a mask that meets
    // only the second still walks the shapes.
    const std::vector<host::Cod4EntityShape> shapes{
        {std::nullopt, 70, {50, 0, 0}, {-5, -5, 0}, {5, 5, 50}, 0x2000000},
        {std::nullopt, 71, {30, 0, 0}, {-5, -5, 0}, {5, 5, 50}, 0x10000}};
    PmoveWorldTraceCod4 trace({w, shapes, {}});
    // The contents OR to 0x2010000, and 0x10000 meets that through entity 71 alone.
    EXPECT_EQ(trace.trace({0, 0, 10}, {100, 0, 10}, {-1, -1, 0}, {1, 1, 1}, 3, 0x10000).entity, 71u);
    // Entity 71 stands nearer, at x 25 to 35, yet 70 is hit: once the shapes are walked, the mask
    // still filters them one by one.
    EXPECT_EQ(trace.trace({0, 0, 10}, {100, 0, 10}, {-1, -1, 0}, {1, 1, 1}, 3, 0x2000000).entity, 70u);
    EXPECT_EQ(trace.trace({0, 0, 10}, {100, 0, 10}, {-1, -1, 0}, {1, 1, 1}, 3, 0x1).entity, world::ENTITY_NUM_NONE);
}

TEST(PmoveWorldTraceCod4, AKeptWorldAnswerServesTheSameTraceOfTheSameWorldOnly) {
    // Shared ownership is needed here because the kept record tells worlds apart by their owner.
    const auto w = std::make_shared<PmtWorld>();
    w->answer.fraction = 0.25f;
    const std::shared_ptr<const host::Cod4TraceWorld> world = w;
    KeptWorldTracesCod4 kept;
    {
        PmoveWorldTraceCod4 trace({*w, {}, {}}, kept, world);
        EXPECT_EQ(trace.trace({0, 0, 0}, {9, 0, 0}, {-1, -1, 0}, {1, 1, 1}, 3, 0x11).fraction, 0.25f);
        EXPECT_EQ(trace.trace({0, 0, 0}, {9, 0, 0}, {-1, -1, 0}, {1, 1, 1}, 3, 0x11).fraction, 0.25f);
        // The first trace missed and asked the world; the second was answered from the ring.
        EXPECT_EQ(w->masks.size(), 1u);
        // Another mask, and a start that differs only in the sign of a zero,
        // are other traces.
        (void)trace.trace({0, 0, 0}, {9, 0, 0}, {-1, -1, 0}, {1, 1, 1}, 3, 0x1);
        (void)trace.trace({-0.0f, 0, 0}, {9, 0, 0}, {-1, -1, 0}, {1, 1, 1}, 3, 0x11);
        EXPECT_EQ(w->masks.size(), 3u);
    }
    {
        // The next move of the client finds them.
        PmoveWorldTraceCod4 trace({*w, {}, {}}, kept, world);
        (void)trace.trace({0, 0, 0}, {9, 0, 0}, {-1, -1, 0}, {1, 1, 1}, 3, 0x11);
        // The count stays at 3 because the entries live in `kept`, which outlasts the adapter of
        // the block above.
        EXPECT_EQ(w->masks.size(), 3u);
    }
    // The first world is still alive here, so it is the change of owner, not expiry, that drops
    // its entries; a leftover one would give 0.25.
    const auto other = std::make_shared<PmtWorld>();
    other->answer.fraction = 0.75f;
    const std::shared_ptr<const host::Cod4TraceWorld> other_world = other;
    PmoveWorldTraceCod4 trace({*other, {}, {}}, kept, other_world);
    EXPECT_EQ(trace.trace({0, 0, 0}, {9, 0, 0}, {-1, -1, 0}, {1, 1, 1}, 3, 0x11).fraction, 0.75f);
    EXPECT_EQ(other->masks.size(), 1u);
}

// Seeded traces of a few boxes in the demo room, many of them repeated:
// with the kept answers each gives, field for field, what a fresh trace
// gives.
TEST(PmoveWorldTraceCod4, KeptAnswersInTheDemoRoomAreTheFreshTraces) {
    auto built = testing::demo_room_world_cod4();
    ASSERT_TRUE(built) << built.error().message();
    const std::shared_ptr<const host::Cod4TraceWorld> world =
        std::make_shared<TraceWorldCod4>(*built, testing::box_candidate_test_cod4);
    // Of the three masks below only 0x2810011 shares a bit with this shape's contents.
    const std::vector<host::Cod4EntityShape> shapes{
        {std::nullopt, 5, {120, 130, 0}, {-15, -15, 0}, {15, 15, 70}, 0x2000000}};
    std::mt19937 random(239);
    std::uniform_real_distribution<float> coordinate(-40.0f, 300.0f);
    std::vector<std::array<math::Vec3, 2>> pool;
    // 24 pairs, 3 masks and 2 box heights make up to 144 different traces for a ring of 8, so the
    // 600 rounds bring both repeats and replacements.
    for (int i = 0; i < 24; ++i) {
        pool.push_back({math::Vec3{coordinate(random), coordinate(random), coordinate(random) * 0.25f},
                        math::Vec3{coordinate(random), coordinate(random), coordinate(random) * 0.25f}});
    }
    // The last meets nothing of the room.
    constexpr std::array<std::uint32_t, 3> MASKS{0x2810011, 0x810011, 0x20000000};
    KeptWorldTracesCod4 kept;
    int hits_against_the_wall = 0;
    for (int i = 0; i < 600; ++i) {
        const auto& [start, end] = pool[random() % pool.size()];
        const std::uint32_t mask = MASKS[random() % MASKS.size()];
        const math::Vec3 mins{-15, -15, 0};
        const math::Vec3 maxs{15, 15, random() % 2 == 0 ? 70.0f : 40.0f};
        PmoveWorldTraceCod4 fresh({*world, shapes, {}});
        // A new adapter each round, as in one move after another, shows that `kept` alone carries
        // the answers over.
        PmoveWorldTraceCod4 keeping({*world, shapes, {}}, kept, world);
        const MoveTraceCod4 a = fresh.trace(start, end, mins, maxs, 0, mask);
        const MoveTraceCod4 b = keeping.trace(start, end, mins, maxs, 0, mask);
        SCOPED_TRACE(i);
        // Equal bits are a stricter test than ==, which takes 0.0 and -0.0 as the same.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.fraction), std::bit_cast<std::uint32_t>(b.fraction));
        EXPECT_EQ(a.normal, b.normal);
        EXPECT_EQ(a.contents, b.contents);
        EXPECT_EQ(a.startsolid, b.startsolid);
        EXPECT_EQ(a.allsolid, b.allsolid);
        EXPECT_EQ(a.walkable, b.walkable);
        EXPECT_EQ(a.surface_flags, b.surface_flags);
        EXPECT_EQ(a.entity, b.entity);
        // A stop short of the end counts whatever caused it, the entity shape included.
        if (a.fraction < 1.0f) ++hits_against_the_wall;
    }
    // The boxes meet the room's walls and floor, not only empty space.
    EXPECT_GT(hits_against_the_wall, 100);
}

}  // namespace
}  // namespace brov::game::cod4
