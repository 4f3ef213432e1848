/*
 * Checks the boxes and leafs worked out from entity state words, first against numbers computed by
 * hand, then against a second reader that asks for the fields by name. The tests lay out words in
 * the row order of a netfield table, pass them through the reader with a stub world, and compare
 * the resulting `EntityCore`. The stub keeps the last box it was asked about, so a test can see
 * what reached the leaf query. A seeded random test at the end covers full tables, a partial one
 * and word lists that are cut short.
 */
#include "cod1/net/entity_bounds.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>

#include "net/entity_core_fields.h"

namespace brov::cod1 {
namespace {

class SmallWorld : public EntityWorldView {
public:
    // Model 1 reaches to (3, 4, 12), whose distance from the origin is exactly 13, so the rotated
    // cube can be compared without rounding.
    std::vector<InlineModelBounds> models{{{-100.0f, -100.0f, -100.0f}, {100.0f, 100.0f, 100.0f}},
                                          {{0.0f, 0.0f, 0.0f}, {3.0f, 4.0f, 12.0f}}};
    // Mutable because the query that records them is const and the tests hold the world as const.
    mutable math::Vec3 last_mins{}, last_maxs{};
    std::span<const InlineModelBounds> inline_models() const override { return models; }
    void collect_box_leafs_into(const math::Vec3& mins, const math::Vec3& maxs, BoxLeafs& out) const override {
        last_mins = mins;
        last_maxs = maxs;
        // Assigns the whole record, so nothing a caller left in the lists survives, as the
        // interface asks. The leafs do not depend on the box.
        out = {{7}, {1}, {0}};
    }
};

// Every word but the type and base position stays 0, so the entity is no brush model and has zero
// angles until a test sets more. The table must hold the four rows named here, since the lookups
// are dereferenced unchecked.
std::vector<std::uint32_t> entity(const net::Cod1NetfieldSet& set, std::int32_t etype, math::Vec3 origin) {
    std::vector<std::uint32_t> w(set.entity.size());
    w[*net::find_row(set.entity, "eType")] = static_cast<std::uint32_t>(etype);
    const char* names[] = {"pos.trBase[0]", "pos.trBase[1]", "pos.trBase[2]"};
    for (int i = 0; i < 3; ++i) w[*find_row(set.entity, names[i])] = net::float_to_word(origin[i]);
    return w;
}

TEST(EntityBounds, TypeBoxes) {
    struct Case { std::int32_t etype; InlineModelBounds box; };
    // Types 0 and 4 have no case of their own and stand for the default box.
    for (const Case& c : {Case{1, {{-15, -15, 0}, {15, 15, 70}}}, Case{2, {{-15, -15, 0}, {15, 15, 70}}},
                          Case{11, {{-32, -32, 0}, {32, 32, 56}}}, Case{8, {}}, Case{0, {{-1, -1, -1}, {1, 1, 1}}},
                          Case{4, {{-1, -1, -1}, {1, 1, 1}}}}) {
        SCOPED_TRACE(c.etype);
        const InlineModelBounds b = entity_type_box(c.etype);
        EXPECT_EQ(b.mins, c.box.mins);
        EXPECT_EQ(b.maxs, c.box.maxs);
    }
}

TEST(EntityBounds, AbsoluteBoxAndLeafs) {
    const SmallWorld world;
    const auto& set = net::COD1_NETFIELDS_1;
    EntityCore core;
    read_entity_core_fields(core, world, set, entity(set, 1, {10.0f, 20.0f, 30.0f}), 0);
    // The type box is moved by the origin and then grown by one: 10 - 15 - 1 = -6 on x, and 30 +
    // 70 + 1 = 101 for the top.
    EXPECT_EQ(core.absmin, (math::Vec3{-6.0f, 4.0f, 29.0f}));
    EXPECT_EQ(core.absmax, (math::Vec3{26.0f, 36.0f, 101.0f}));
    // The world must be asked about the grown box, not the bare type box.
    EXPECT_EQ(world.last_mins, core.absmin);
    EXPECT_EQ(core.leafs.leafs, std::vector<std::int32_t>{7});
}

TEST(EntityBounds, BrushModels) {
    const SmallWorld world;
    for (const net::Cod1NetfieldSet* set : {&net::COD1_NETFIELDS_1, &net::COD1_NETFIELDS_22}) {
        SCOPED_TRACE(set->protocol);
        auto w = entity(*set, 11, {0.0f, 0.0f, 0.0f});
        w[*net::find_row(set->entity, "solid")] = 0xFFFFFF;
        w[*find_row(set->entity, "index")] = 5;  // beyond the two inline models: the type box
        EntityCore core;
        read_entity_core_fields(core, world, *set, w, 0);
        // Type 11 gives -32 - 1 = -33 on x and y, and 0 - 1 = -1 on z.
        EXPECT_EQ(core.absmin, (math::Vec3{-33.0f, -33.0f, -1.0f}));
        w[*find_row(set->entity, "index")] = 1;
        read_entity_core_fields(core, world, *set, w, 0);
        // With a valid index the model's own bounds replace the type box: (3, 4, 12) grown by one.
        EXPECT_EQ(core.absmax, (math::Vec3{4.0f, 5.0f, 13.0f}));
        // Rotated: a cube of half-size sqrt(3^2 + 4^2 + 12^2) = 13 about the origin.
        w[*find_row(set->entity, "apos.trBase[1]")] = net::float_to_word(90.0f);
        read_entity_core_fields(core, world, *set, w, 0);
        EXPECT_EQ(core.absmin, (math::Vec3{-14.0f, -14.0f, -14.0f}));
        EXPECT_EQ(core.absmax, (math::Vec3{14.0f, 14.0f, 14.0f}));
    }
    EntityCore core;
    // Called directly to pass a NaN angle. NaN compares unequal to zero, so the model counts as
    // rotated and gives 13 + 1 = 14; unrotated, x would be 4.
    entity_bounds_from_core(core, world, {0, 0, 0}, {std::numeric_limits<float>::quiet_NaN(), 0, 0}, true, 1,
                            entity_type_box(0));
    EXPECT_EQ(core.absmax, (math::Vec3{14.0f, 14.0f, 14.0f}));
}

TEST(EntityBounds, MissingETypeRowGivesETypeZero) {
    const SmallWorld world;
    static constexpr net::NetField ROWS[] = {{"pos.trBase[0]", 0, 0}, {"pos.trBase[1]", 0, 4}, {"pos.trBase[2]", 0, 8}};
    net::Cod1NetfieldSet set = net::COD1_NETFIELDS_1;
    set.entity = ROWS;
    const std::vector<std::uint32_t> w{net::float_to_word(1.0f), net::float_to_word(2.0f), net::float_to_word(3.0f)};
    EntityCore core;
    read_entity_core_fields(core, world, set, w, 0);
    // Without the row the type reads as 0, whose box is one unit each way; with the growth, each
    // side lies two units from the origin (1, 2, 3).
    EXPECT_EQ(core.absmin, (math::Vec3{-1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(core.absmax, (math::Vec3{3.0f, 4.0f, 5.0f}));
}

TEST(EntityBounds, MovingTypesFollowTheirTrajectory) {
    const SmallWorld world;
    const auto& set = net::COD1_NETFIELDS_6;
    auto w = entity(set, 5, {0.0f, 0.0f, 0.0f});
    w[*net::find_row(set.entity, "pos.trType")] = 2;
    w[*find_row(set.entity, "pos.trDelta[0]")] = net::float_to_word(100.0f);
    EntityCore core;
    read_entity_core_fields(core, world, set, w, 1000);
    // From time 0 to 1000 a delta of 100 moves x to 100; the default box and the growth take one
    // unit each off the minimum.
    EXPECT_FLOAT_EQ(core.absmin[0], 100.0f - 2.0f);
}

// The box as the fields read one by one by name give it, which the reader
// must match bit for bit.
EntityCore core_by_name(const EntityWorldView& world, const net::Cod1NetfieldSet& set, net::Words w,
                        std::int32_t time) {
    const auto etype = static_cast<std::int32_t>(net::netfield_get_core(set, w, net::EntityCoreField::EType));
    math::Vec3 origin{};
    math::Vec3 angles{};
    // This choice of moving types has to stay in step with the one in `read_entity_core_fields`,
    // or the comparison fails.
    if (etype == 5 || etype == 8) {
        origin = net::evaluate_trajectory(net::read_trajectory_fields(set, w, "pos"), time);
        angles = net::evaluate_trajectory(net::read_trajectory_fields(set, w, "apos"), time);
    } else {
        const auto pos = net::netfield_get_pos_base(set, w);
        const auto apos = net::netfield_get_apos_base(set, w);
        for (int i = 0; i < 3; ++i) {
            origin[i] = net::word_to_float(pos[i]);
            angles[i] = net::word_to_float(apos[i]);
        }
    }
    EntityCore out;
    // The box arithmetic is shared with the reader under test, so the comparison covers only how
    // fields are found and read; the fixed numbers in the tests above cover the arithmetic.
    entity_bounds_from_core(
        out, world, origin, angles, net::netfield_get_core(set, w, net::EntityCoreField::Solid) == 0xFFFFFF,
        net::netfield_get_core(set, w, net::EntityCoreField::Index), entity_type_box(etype));
    return out;
}

std::array<std::uint32_t, 6> box_bits(const EntityCore& c) {
    return {std::bit_cast<std::uint32_t>(c.absmin[0]), std::bit_cast<std::uint32_t>(c.absmin[1]),
            std::bit_cast<std::uint32_t>(c.absmin[2]), std::bit_cast<std::uint32_t>(c.absmax[0]),
            std::bit_cast<std::uint32_t>(c.absmax[1]), std::bit_cast<std::uint32_t>(c.absmax[2])};
}

TEST(EntityBounds, ReaderMatchesTheFieldsReadByName) {
    const SmallWorld world;
    // Rows out of their usual order and with gaps, such as no `pos.trBase[0]`, so a reader that
    // assumed neighbouring rows or a full table would differ.
    static constexpr net::NetField PARTIAL[] = {
        {"pos.trBase[1]", 0, 0},  {"eType", 0, 0}, {"apos.trBase[2]", 0, 0}, {"pos.trType", 0, 0},
        {"pos.trDelta[0]", 0, 0}, {"solid", 0, 0}, {"index", 0, 0},          {"pos.trTime", 0, 0}};
    net::Cod1NetfieldSet partial = net::COD1_NETFIELDS_1;
    partial.entity = PARTIAL;
    const std::int32_t etypes[] = {0, 1, 2, 4, 5, 8, 11, 12};
    // A fixed seed, with plain remainders instead of library distributions, repeats the same cases
    // on each run.
    std::mt19937 rng(404);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    const auto small_float = [&] {
        // Multiples of 1/8 from -250 to 250, all exact as floats.
        return net::float_to_word(static_cast<float>(static_cast<std::int32_t>(pick(4001)) - 2000) / 8.0f);
    };
    const net::Cod1NetfieldSet* const sets[] = {&net::COD1_NETFIELDS_1, &net::COD1_NETFIELDS_6,
                                                &net::COD1_NETFIELDS_22, &partial};
    for (const net::Cod1NetfieldSet* set : sets) {
        for (int n = 0; n < 400; ++n) {
            SCOPED_TRACE(::testing::Message()
                         << "protocol " << set->protocol << " rows " << set->entity.size() << " case " << n);
            std::vector<std::uint32_t> w(set->entity.size());
            for (std::size_t r = 0; r < w.size(); ++r) {
                const std::string_view name = set->entity[r].name;
                if (name == "eType") {
                    // The 8 is the length of `etypes` and must change with it.
                    w[r] = static_cast<std::uint32_t>(etypes[pick(8)]);
                } else if (name == "solid") {
                    w[r] = pick(2) == 0 ? 0xFFFFFFu : pick(0x1000000);
                } else if (name == "index") {
                    // Indexes 0 and 1 name the stub's models; 2 and 3 fall back to the type box.
                    w[r] = pick(4);
                } else if (name.ends_with("trType")) {
                    w[r] = pick(11);
                } else if (name.ends_with("trTime") || name.ends_with("trDuration")) {
                    w[r] = pick(3000);
                } else {
                    // Angles are often exactly zero, which keeps a brush
                    // model's own box.
                    w[r] = pick(3) == 0 ? 0u : (pick(50) == 0 ? rng() : small_float());
                }
            }
            // Words that end before some rows read those rows as 0.
            if (pick(5) == 0) w.resize(pick(static_cast<std::uint32_t>(w.size()) + 1));
            // Times from 0 to 3999 can fall before a trajectory's start or after its end.
            const auto time = static_cast<std::int32_t>(pick(4000));
            const EntityCore want = core_by_name(world, *set, w, time);
            EntityCore got;
            // Stale leafs that the read must replace, not add to.
            got.leafs.leafs = {99, 98};
            read_entity_core_fields(got, world, *set, w, time);
            EXPECT_EQ(box_bits(got), box_bits(want));
            EXPECT_EQ(got.leafs.leafs, want.leafs.leafs);
        }
    }
}

}  // namespace
}  // namespace brov::cod1
