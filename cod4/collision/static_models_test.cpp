/*
 * Checks the conversion of records to shapes with hand-built models and 80-byte records. The
 * helpers write the same byte offsets the converter reads, so a changed record layout has to be
 * changed in both places. The tests cover sharing of surfaces and decoded fields, the lookup of
 * comma-named models in other zones, and the error text for bad records.
 */
#include "cod4/collision/static_models.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace brov::cod4::collision {
namespace {

using assets::model::XModel;
using assets::world::ClipMapStaticModel;

// The model gets one surface whose first triangle float is surface_mark, which lets a test tell
// whose surfaces a shape ended up with.
XModel model_named(std::string name, std::uint32_t contents, std::uint8_t flags, float surface_mark) {
    XModel m;
    m.name = std::move(name);
    m.contents = contents;
    m.flags = flags;
    assets::model::XModelCollSurface s;
    s.triangles.push_back({});
    s.triangles[0][0] = surface_mark;
    s.contents = contents;
    m.coll_surfaces.push_back(s);
    return m;
}

// Writes the float low byte first, whatever the host's byte order; at() throws if the write would
// pass the end.
void put_f32(std::vector<std::uint8_t>& bytes, std::size_t at, float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(bits >> (8 * i));
}

ClipMapStaticModel record(std::optional<std::uint32_t> model, float x) {
    ClipMapStaticModel r{model, std::vector<std::uint8_t>(80, 0)};
    put_f32(r.bytes, 8, x);
    // The step of 16 is one row of 12 bytes plus one float, so the ones land at 20, 36 and 52: the
    // diagonal of an identity matrix.
    for (std::size_t row = 0; row < 3; ++row) put_f32(r.bytes, 20 + 16 * row, 1);
    for (std::size_t a = 0; a < 3; ++a) {
        put_f32(r.bytes, 56 + 4 * a, -4);
        put_f32(r.bytes, 68 + 4 * a, 4);
    }
    // Replaces the x bounds the loop just wrote, so this must come after it. With x = 30 the box
    // runs from 26 to 34 in x and from -4 to 4 in y and z.
    put_f32(r.bytes, 56, x - 4);
    put_f32(r.bytes, 68, x + 4);
    return r;
}

TEST(StaticModelShapes, ShareOneCopyPerModel) {
    const std::vector<XModel> models = {model_named("crate", 1, 0, 1), model_named("barrel", 2, 0x80, 2)};
    const std::vector<ClipMapStaticModel> records = {record(0, 10), record(1, 20), record(0, 30)};
    auto shapes = convert_static_models(models, {}, records);
    ASSERT_TRUE(shapes) << shapes.error().joined();
    ASSERT_EQ(shapes->size(), 3u);
    EXPECT_EQ((*shapes)[0].surfaces.get(), (*shapes)[2].surfaces.get());
    EXPECT_NE((*shapes)[0].surfaces.get(), (*shapes)[1].surfaces.get());
    // Just shapes 0 and 2 still own the surfaces, because the converter's cache is gone once it
    // has returned.
    EXPECT_EQ((*shapes)[0].surfaces.use_count(), 2);
    EXPECT_EQ((*shapes)[2].origin, (math::Vec3{30, 0, 0}));
    EXPECT_EQ((*shapes)[2].axis[1], (math::Vec3{0, 1, 0}));
    EXPECT_EQ((*shapes)[2].abs_mins, (math::Vec3{26, -4, -4}));
    EXPECT_EQ((*shapes)[2].abs_maxs, (math::Vec3{34, 4, 4}));
    EXPECT_EQ((*shapes)[1].contents, 2u);
    EXPECT_TRUE((*shapes)[1].skip);
    EXPECT_FALSE((*shapes)[0].skip);
}

TEST(StaticModelShapes, PlaceholdersResolveThroughOtherZones) {
    const std::vector<XModel> map_models = {model_named(",rock", 4, 0, 7)};
    const std::vector<XModel> first = {model_named("tree", 8, 0, 1)};
    // Two models share the wanted name within one zone, so the first case also proves that the
    // earlier one wins: contents 16 and not 32.
    const std::vector<XModel> second = {model_named("rock", 16, 0x80, 2), model_named("rock", 32, 0, 3)};
    const std::vector<XModel> third = {model_named("rock", 64, 0, 4)};
    const std::vector<ClipMapStaticModel> records = {record(0, 0)};
    struct Case {
        const char* name;
        std::vector<const std::vector<XModel>*> zones;
        std::uint32_t contents;
        bool skip;
        float mark;
    };
    // When no zone has "rock", the placeholder's own values must come through: contents 4 and mark
    // 7.
    const std::vector<Case> cases = {
        {"first match in zone order", {&first, &second, &third}, 16, true, 2},
        {"later zone", {&first, &third}, 64, false, 4},
        {"found nowhere", {&first}, 4, false, 7},
        {"no other zones", {}, 4, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto shapes = convert_static_models(map_models, c.zones, records);
        ASSERT_TRUE(shapes) << shapes.error().joined();
        EXPECT_EQ((*shapes)[0].contents, c.contents);
        EXPECT_EQ((*shapes)[0].skip, c.skip);
        ASSERT_EQ((*shapes)[0].surfaces->size(), 1u);
        EXPECT_EQ((*shapes)[0].surfaces->at(0).triangles.at(0)[0], c.mark);
    }
}

TEST(StaticModelShapes, UnresolvedModelFails) {
    const std::vector<XModel> models = {model_named("crate", 1, 0, 1)};
    struct Case {
        std::vector<ClipMapStaticModel> records;
        std::string error;
    };
    // The first case puts a good record ahead of the bad one to show that the error gives the
    // record's position. The second uses index 1 with a single model, the smallest index out of
    // range, and the third is one byte short.
    const std::vector<Case> cases = {
        {{record(0, 0), record(std::nullopt, 0)}, "static model 1 has no xmodel"},
        {{record(1, 0)}, "static model 0 has no xmodel"},
        {{ClipMapStaticModel{0, std::vector<std::uint8_t>(79)}}, "static model 0: 79 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        auto shapes = convert_static_models(models, {}, c.records);
        ASSERT_FALSE(shapes);
        EXPECT_EQ(shapes.error().joined(), c.error);
    }
}

}  // namespace
}  // namespace brov::cod4::collision
