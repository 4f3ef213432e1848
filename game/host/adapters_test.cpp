#include "game/host/adapters.h"

#include <gtest/gtest.h>

#include <vector>

#include "cod1/protocol.h"

namespace brov::game::host {
namespace {

// A world that is clear everywhere but remembers what was traced and which
// client shapes reached its candidate test; nothing it tests is hit.
struct ClearWorld final : Cod4TraceWorld {
    Cod4TraceResult walkable_trace(const math::Vec3&, const math::Vec3&, const math::Vec3&, const math::Vec3&,
                                   std::uint32_t mask) const override {
        ++traces;
        last_mask = mask;
        return result;
    }
    void candidate_test(const Cod4EntityShape& shape, const math::Vec3&, const math::Vec3&, const math::Vec3&,
                        const math::Vec3&, Cod4TraceResult&) const override {
        tested.push_back(shape.number);
    }
    std::uint64_t model_count() const override { return 0; }
    void trace_brush_model(const Cod4BrushModelRef&, const math::Vec3&, const math::Vec3&, const math::Vec3&,
                           const math::Vec3&, std::uint32_t, Cod4TraceResult&) const override {}

    Cod4TraceResult result;
    mutable int traces = 0;
    mutable std::uint32_t last_mask = 0;
    mutable std::vector<std::uint32_t> tested;
};

Cod4EntityShape box_entity(std::uint32_t number, const math::Vec3& origin) {
    Cod4EntityShape s;
    s.number = number;
    s.origin = origin;
    s.mins = {-8, -8, -8};
    s.maxs = {8, 8, 8};
    s.contents = 1;
    return s;
}

TEST(CollisionQueryCod4, AnEmptyEntityListTracesTheWorldAloneAndPassesItsResultOn) {
    ClearWorld world;
    world.result.fraction = 0.25f;
    world.result.normal = {0, 0, 1};
    world.result.surface_flags = 7;
    world.result.contents = 9;
    world.result.start_solid = true;
    world.result.all_solid = false;
    world.result.walkable = true;
    const CollisionQueryCod4 query{world, {}};
    const CollisionQueryTraceCod4 r = collision_query_trace_cod4(query, {0, 0, 0}, {100, 0, 0}, {}, {}, 0x11);
    EXPECT_EQ(world.traces, 1);
    EXPECT_EQ(world.last_mask, 0x11u);
    EXPECT_EQ(r.word, 0u);
    EXPECT_EQ(r.fraction, 0.25f);
    EXPECT_EQ(r.normal, (math::Vec3{0, 0, 1}));
    EXPECT_EQ(r.surface_flags, 7u);
    EXPECT_EQ(r.contents, 9u);
    // Second, first, third: all-solid, start-solid, walkable.
    EXPECT_EQ(r.flags, (std::array<std::uint8_t, 3>{0, 1, 1}));
}

TEST(CollisionQueryCod4, EntriesTouchingTheSweptBoxOnlyOnAFaceAreCandidates) {
    ClearWorld world;
    // The sweep covers x 0..100 grown by the box's 4 units; y and z -4..4.
    const math::Vec3 mins{-4, -4, -4};
    const math::Vec3 maxs{4, 4, 4};
    struct Case {
        const char* name;
        math::Vec3 origin;
        bool candidate;
    };
    const Case cases[] = {
        {"on the path", {50, 0, 0}, true},
        {"touching the far face", {112, 0, 0}, true},
        {"touching the side face", {50, 12, 0}, true},
        {"just past the side", {50, 12.5f, 0}, false},
        {"behind the start", {-12.5f, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.tested.clear();
        // Client numbers go to the world's candidate test.
        const std::vector<Cod4EntityShape> entities{box_entity(5, c.origin)};
        const CollisionQueryCod4 query{world, entities};
        (void)collision_query_trace_cod4(query, {0, 0, 0}, {100, 0, 0}, mins, maxs, 1);
        EXPECT_EQ(world.tested, c.candidate ? std::vector<std::uint32_t>{5} : std::vector<std::uint32_t>{});
    }
}

TEST(CollisionQueryCod4, TheContentMask) {
    ClearWorld world;
    EXPECT_EQ(collision_query_mask_cod4(CollisionQueryCod4{world, {}}), 0x2806831u);
}

TEST(AdapterSlots, TheCod1EventNumberIsItsOwn) {
    for (std::uint32_t n : {0u, 1u, 140u, 0x1000u, 0xFFFFFFFFu}) EXPECT_EQ(event_number_cod1(n), n);
}

TEST(AdapterSlots, TheUoBitConverters) {
    EXPECT_EQ(brov::cod1::insert_bit7(0x80), 0x100u);
    EXPECT_EQ(brov::cod1::insert_bit7(0x7F), 0x7Fu);
    EXPECT_EQ(brov::cod1::remove_bit7(0x100), 0x80u);
    EXPECT_EQ(brov::cod1::remove_bit7(0x80), 0u);
    // The shift is arithmetic: a negative value keeps its sign bits.
    EXPECT_EQ(brov::cod1::remove_bit7(0x80000000u), 0xC0000000u);
    EXPECT_EQ(brov::cod1::remove_bit7(0xFFFFFF05u), 0xFFFFFF85u);
}

TEST(AdapterSlots, TheUoIndexMapsUndoEachOtherFromTheNarrowSide) {
    // Narrowing is `unmap_event_uo`, widening `map_event_uo`.
    EXPECT_EQ(brov::cod1::unmap_event_uo(140), 0x108Cu);
    EXPECT_EQ(brov::cod1::map_event_uo(0x108C), 140u);
    EXPECT_EQ(brov::cod1::unmap_event_uo(209), 201u);
    EXPECT_EQ(brov::cod1::map_event_uo(201), 209u);
    EXPECT_EQ(brov::cod1::map_event_uo(173), 178u);
    EXPECT_EQ(brov::cod1::map_event_uo(174), 178u);
    for (std::uint32_t a = 0; a < 0x1000; ++a) ASSERT_EQ(brov::cod1::map_event_uo(brov::cod1::unmap_event_uo(a)), a) << a;
}

}  // namespace
}  // namespace brov::game::host
