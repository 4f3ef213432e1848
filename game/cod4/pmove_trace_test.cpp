#include "game/cod4/pmove_trace.h"

#include <gtest/gtest.h>

#include <vector>

namespace brov::game::cod4 {
namespace {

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
    const MoveTraceCod4 hit = trace.trace({0, 0, 10}, {100, 0, 10}, {-1, -1, 0}, {1, 1, 1}, 3, 0x2810011);
    EXPECT_EQ(hit.entity, 70u);
    EXPECT_LT(hit.fraction, 1.0f);
    EXPECT_EQ(hit.contents, 0x2000000u);
    const MoveTraceCod4 skipped = trace.trace({0, 0, 10}, {100, 0, 10}, {-1, -1, 0}, {1, 1, 1}, 70, 0x2810011);
    EXPECT_EQ(skipped.entity, world::ENTITY_NUM_NONE);
    EXPECT_EQ(skipped.fraction, 1.0f);
    const MoveTraceCod4 masked = trace.trace({0, 0, 10}, {100, 0, 10}, {-1, -1, 0}, {1, 1, 1}, 3, 0x810011);
    EXPECT_EQ(masked.entity, world::ENTITY_NUM_NONE);
}

}  // namespace
}  // namespace brov::game::cod4
