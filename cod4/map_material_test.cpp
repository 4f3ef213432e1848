/*
 * Tests material and model conversion on small zones and models built in memory. material_zone and
 * lod_model make minimal valid inputs, which the tests then extend or spoil in one detail to reach
 * a particular branch. The decoders are also called directly with hand-packed words and bytes, so
 * that a failure there points at the bit layout and not at the code that assembles materials or
 * surfaces. Each table-driven loop names its current case through SCOPED_TRACE.
 */
#include "cod4/map_material.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

namespace brov::cod4 {
namespace {

using assets::material::Material;
using assets::material::MaterialTexture;
using assets::material::TechSet;
using assets::model::XModel;

// A zone of one material over one technique set of `techset_name`.
ZoneAssets material_zone(std::string techset_name) {
    // Both lists have one element, so handle 0 names the material and also its technique set. The
    // set's name is stored as given, leading comma included. No images are added, so a test that
    // gives a texture an image handle must fill the image list first.
    ZoneAssets zone;
    TechSet set;
    set.name = std::move(techset_name);
    zone.kept.tech_sets = {set};
    Material m;
    m.name = "wc/m";
    m.technique_set = 0;
    zone.kept.materials = {m};
    return zone;
}

TEST(MapMaterialCod4, TechsetNames) {
    // The last two cases pin the rule of a single comma: "," leaves a name that is present but
    // empty, and ",,x" keeps its second comma.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"mc_l_sm_r0c0", "mc_l_sm_r0c0"}, {",wc_unlit", "wc_unlit"}, {",", ""}, {",,x", ",x"}};
    for (const auto& [stored, kept] : cases) {
        SCOPED_TRACE(stored);
        const MapMaterial m = build_map_material(material_zone(stored), 0);
        ASSERT_TRUE(m.techset_name);
        EXPECT_EQ(*m.techset_name, kept);
        ASSERT_TRUE(m.techset_info);
        // The class must be that of the stripped name, so the expected value is computed from
        // `kept` and not from `stored`.
        EXPECT_EQ(*m.techset_info, classify_techset_name(kept));
    }
    ZoneAssets bare = material_zone("x");
    // With no technique set, the name and the class must both be absent, which differs from the
    // empty name that "," gives.
    bare.kept.materials[0].technique_set.reset();
    const MapMaterial m = build_map_material(bare, 0);
    EXPECT_FALSE(m.techset_name);
    EXPECT_FALSE(m.techset_info);
}

TEST(MapMaterialCod4, SeedsTexturesAndWater) {
    ZoneAssets zone = material_zone("mc_l_sm_r0c0");
    // Two images, because the textures below use handles 0 and 1. The first name has a comma to
    // strip and the second has none.
    zone.kept.images.resize(2);
    zone.kept.images[0].name = ",shared_c";
    zone.kept.images[1].name = "water_n";
    Material& m = zone.kept.materials[0];
    // 0x42 sets bits 1 and 6, the two game flags copied out; 0x08 in the state flags below sets
    // bit 3.
    m.game_flags = 0x42;
    m.sort_key = 9;
    m.state_flags = 0x08;
    // The four hashes that have slot names, then one that has none.
    const std::vector<std::uint32_t> hashes = {0xA0AB1041, 0xEB529B4D, 0x59D30D0F, 0x34ECCCB3, 0x12345678};
    for (const std::uint32_t hash : hashes) {
        MaterialTexture t;
        t.name_hash = hash;
        t.sampler_state = 0x13;
        t.image = 0;
        m.texture_table.push_back(t);
    }
    // The fifth texture loses its image but must stay in the list, so five textures are still
    // expected.
    m.texture_table[4].image.reset();
    // The first water record's pairs are one float short; the second's fit.
    assets::material::MaterialWater bad;
    bad.m = 1;
    bad.n = 2;
    bad.grid_pairs = std::vector<std::uint8_t>(12, 0);
    bad.grid_terms = std::vector<std::uint8_t>(8, 0);
    // Copied from the short record because the sizes and the 8 bytes of terms already suit a 1 x 2
    // grid; only the pairs have to grow, from 12 to 16 bytes.
    assets::material::MaterialWater good = bad;
    good.grid_pairs = std::vector<std::uint8_t>(16, 0);
    // Bytes 4 to 7 hold the second float of the first pair, low byte first. 0x3F and 0x80 at the
    // top make 0x3F800000, so that pair reads {0, 1}.
    good.grid_pairs->at(7) = 0x3F;
    good.grid_pairs->at(6) = 0x80;
    // Byte 4 is the low byte of the second term, giving the terms 0 and 7.
    good.grid_terms->at(4) = 7;
    // The misfit comes before the good record in texture order, so the test passes only if the
    // search carries on after a failed conversion.
    m.texture_table[1].water = bad;
    m.texture_table[3].water = good;
    m.texture_table[3].image = 1;
    m.constant_table = {{0xABCD, {}, {1, 2, 3, 4}}};

    const MapMaterial out = build_map_material(zone, 0);
    const std::vector<std::optional<std::string>> slots = {"colorMap", "detailMap", "normalMap", "specularMap",
                                                           std::nullopt};
    ASSERT_EQ(out.textures.size(), 5u);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out.textures[i].slot_name, slots[i]);
        EXPECT_EQ(out.textures[i].name_hash, hashes[i]);
        EXPECT_EQ(out.textures[i].sampler_state, 0x13);
    }
    EXPECT_EQ(out.textures[0].image_name, std::optional<std::string>("shared_c"));
    EXPECT_EQ(out.textures[3].image_name, std::optional<std::string>("water_n"));
    EXPECT_FALSE(out.textures[4].image_name);
    ASSERT_TRUE(out.water);
    EXPECT_EQ(out.water->water_m, 1u);
    EXPECT_EQ(out.water->water_n, 2u);
    EXPECT_EQ(out.water->water_pairs, (std::vector<std::array<float, 2>>{{0, 1}, {0, 0}}));
    EXPECT_EQ(out.water->water_terms, (std::vector<std::uint32_t>{0, 7}));
    EXPECT_EQ(out.constants, (std::vector<MapMaterialConstant>{{0xABCD, {1, 2, 3, 4}}}));
    EXPECT_EQ(out.draw.material_name, "wc/m");
    EXPECT_TRUE(out.draw.game_flag_1);
    EXPECT_TRUE(out.draw.game_flag_6);
    EXPECT_TRUE(out.draw.state_flag_3);
    EXPECT_EQ(out.draw.sort_key, 9u);
    EXPECT_EQ(out.draw.state_flags, 0x08u);
    EXPECT_EQ(out.draw.mode, 3u);
    // The sort key is expected in two places, the draw record and second_flags.
    EXPECT_EQ(out.second_flags, 9u);
    EXPECT_EQ(out.draw.material_consts.size(), 1u);
}

TEST(MapMaterialCod4, StatesChosenByTheTechniqueBytes) {
    // Each entry leaves a different mark: entry 1 writes colour, entry 2 writes alpha and entry 0
    // neither. A main state with colour writing on can therefore only have come from entry 1.
    const std::vector<std::array<std::uint32_t, 2>> bits = {{0, 0}, {1u << 27, 0}, {1u << 28, 0}};
    struct Case {
        std::string name;
        std::vector<std::uint8_t> entry;
        std::optional<bool> main_rgb;  // none: no main state
        bool aux;
    };
    // Only three state entries exist, so a byte of 3 or 9 is out of range. In the first case bytes
    // 4 and 5 hold 2, which would show up as colour writing off if byte 7 were not preferred. In
    // the second, byte 7 holds 9 and the choice falls to byte 4, which holds 1. The four-byte case
    // has no main state, yet byte 3 still gives an auxiliary one.
    const std::vector<Case> cases = {
        {"entry 7", {0, 0, 0, 0, 2, 2, 0, 1}, true, true},
        {"entry 7 out of range, then 4", {0, 0, 0, 0, 1, 2, 0, 9}, true, true},
        {"six bytes: entry 4", {0, 0, 0, 0, 1, 0}, true, true},
        {"six bytes, entry 4 out of range: entry 5", {0, 0, 0, 0, 9, 2}, false, true},
        {"four bytes", {0, 0, 0, 0}, std::nullopt, true},
        {"three bytes", {0, 0, 0}, std::nullopt, false},
        {"entry 3 out of range", {0, 0, 0, 3}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [main, aux] = select_material_states(c.entry, bits);
        EXPECT_EQ(main.has_value(), c.main_rgb.has_value());
        // The presence check above does not stop the test, so both sides are tested again before
        // being dereferenced.
        if (main && c.main_rgb) {
            EXPECT_EQ(main->colour_write_rgb, *c.main_rgb);
        }
        EXPECT_EQ(aux.has_value(), c.aux);
    }
}

TEST(MapMaterialCod4, StateBitsDecode) {
    struct Case {
        std::string name;
        std::array<std::uint32_t, 2> bits;
        std::uint8_t blend_op;
        std::uint16_t blend_factors;  // read only with blending
    };
    // Ops 0, 6 and 7 lie outside the blending range. In 0x5B0, op 5 becomes 4, while source 0 and
    // destination 11 are both out of range and become 1, giving 0x0101. In 0x31A, source 10
    // becomes 9 and destination 1 becomes 0, giving 0x0009.
    const std::vector<Case> cases = {
        {"op 0", {0x000, 0}, 255, 0},     {"op 6", {0x600, 0}, 255, 0},         {"op 7", {0x7FF, 0}, 255, 0},
        {"op 1, factors 2 and 3", {0x132, 0}, 0, 0x0201}, {"op 5, factors 0 and 11", {0x5B0, 0}, 4, 0x0101},
        {"op 2, factors 12 and 15", {0x2FC, 0}, 1, 0x0101}, {"op 3, factors 10 and 1", {0x31A, 0}, 2, 0x0009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MaterialState s = decode_state_bits(c.bits);
        EXPECT_EQ(s.blend_op, c.blend_op);
        if (c.blend_op != 255) {
            EXPECT_EQ(s.blend_factors, c.blend_factors);
        }
    }
    // The low word sets bits 27 and 28 for the colour and alpha writes, 14 and 15 for cull 2, and
    // 12 for alpha test 0. The high word 0x31 sets bit 0 for depth writing and both polygon offset
    // bits; bits 1 to 3 are clear, so the depth test is 1.
    const MaterialState a = decode_state_bits({0x1800C000u | 0x1000u, 0x31u});
    EXPECT_TRUE(a.depth_write);
    EXPECT_TRUE(a.colour_write_rgb);
    EXPECT_TRUE(a.colour_write_alpha);
    EXPECT_EQ(a.cull, 2u);
    EXPECT_EQ(a.alpha_test, 0u);
    EXPECT_EQ(a.depth_test, 1u);
    EXPECT_EQ(a.polygon_offset, 3u);
    // Bit 15 without bit 14 gives cull 1, and 0x2800 has bit 11 set, so there is no alpha test. In
    // the high word, bit 1 forces depth test 0 although the field above it holds 2, which alone
    // would give 3.
    const MaterialState b = decode_state_bits({0x8000u | 0x2800u, 0x2u | 0x8u});
    EXPECT_EQ(b.cull, 1u);
    EXPECT_EQ(b.alpha_test, 255u);
    EXPECT_EQ(b.depth_test, 0u);
    EXPECT_EQ(decode_state_bits({0x4000u | 0x3000u, 0xCu}).cull, 0u);
    EXPECT_EQ(decode_state_bits({0x3000u, 0xCu}).alpha_test, 2u);
    // 0xC fills the two-bit field with 3 and leaves bit 1 clear, so this is the top of the range,
    // 1 + 3.
    EXPECT_EQ(decode_state_bits({0x3000u, 0xCu}).depth_test, 4u);
}

TEST(MapMaterialCod4, ModelVertexDecode) {
    EXPECT_EQ(decode_texture_half(0x0000), 0.0f);
    EXPECT_EQ(decode_texture_half(0x3C00), 1.0f);
    // 0xC000 carries the sign bit, checking that adding the exponent offset leaves the sign in
    // place.
    EXPECT_EQ(decode_texture_half(0xC000), -2.0f);
    EXPECT_EQ(decode_texture_half(0x3800), 0.5f);
    std::vector<std::uint8_t> v(32, 0);
    // Writes the float low byte first, the order in which the decoder reads it back.
    const auto put_f32 = [&](std::size_t at, float f) {
        const auto bits = std::bit_cast<std::uint32_t>(f);
        for (std::size_t i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    };
    put_f32(0, 1);
    put_f32(4, 2);
    put_f32(8, 3);
    put_f32(12, -1);
    // The four colour bytes all differ, so any mix-up of channels would show in the expected {30,
    // 20, 10, 40}.
    v[16] = 10;  // blue
    v[17] = 20;
    v[18] = 30;
    v[19] = 40;
    v[20] = 0x00;  // second coordinate: 0.5
    v[21] = 0x38;
    v[22] = 0x00;  // first: 1.0
    v[23] = 0x3C;
    // A fourth byte of 63 makes the scale 1/127: 127 gives 0, 254 gives 1 and, in the next array,
    // 0 gives -1.
    const std::array<std::uint8_t, 4> up = {127, 127, 254, 63};
    const std::array<std::uint8_t, 4> down = {127, 127, 0, 63};
    std::copy(up.begin(), up.end(), v.begin() + 24);
    std::copy(down.begin(), down.end(), v.begin() + 28);
    const ModelVertex decoded = decode_model_vertex(v);
    EXPECT_EQ(decoded.position, (MapVec3{1, 2, 3}));
    EXPECT_EQ(decoded.binormal_sign, -1.0f);
    EXPECT_EQ(decoded.colour, (std::array<std::uint8_t, 4>{30, 20, 10, 40}));
    EXPECT_EQ(decoded.texcoord, (std::array<float, 2>{1.0f, 0.5f}));
    EXPECT_EQ(decoded.normal, (MapVec3{0, 0, 1}));
    EXPECT_EQ(decoded.tangent, (MapVec3{0, 0, -1}));
}

// A model with level 0 over surfaces [0, surfaces), each of three vertices
// and `tris` triangles of `index_bytes`, all naming material 0.
XModel lod_model(std::size_t surfaces, std::uint16_t tris, std::vector<std::uint8_t> index_bytes) {
    XModel m;
    m.name = "crate";
    m.lod_count = 1;
    // The pair of counts is the number of surfaces, then the first surface, which is 0 here.
    m.lods[0] = {0, {static_cast<std::uint16_t>(surfaces), 0}, {}};
    for (std::size_t s = 0; s < surfaces; ++s) {
        assets::model::XModelSurface surface;
        surface.triangle_count = tris;
        // Three vertices of 32 zero bytes, so 2 is the highest index a surface may use.
        surface.verts0 = std::make_shared<const std::vector<std::uint8_t>>(3 * 32, 0);
        surface.tris = std::make_shared<const std::vector<std::uint8_t>>(index_bytes);
        m.surfaces.push_back(surface);
        m.materials.push_back(0);
    }
    return m;
}

TEST(MapMaterialCod4, ModelSurfaces) {
    const ZoneAssets zone = material_zone("mc_l_sm_r0c0");
    struct Case {
        std::string name;
        XModel model;
        std::string error;
        std::size_t surfaces;
    };
    // Low byte first, these are the indices 0, 1, 2, 2, 1, 0: two triangles over three vertices.
    const std::vector<std::uint8_t> six = {0, 0, 1, 0, 2, 0, 2, 0, 1, 0, 0, 0};
    std::vector<std::uint8_t> five_and_a_half = six;
    // Eleven bytes hold five whole indices and one spare byte, so the expected message counts 5.
    five_and_a_half.resize(11);
    XModel no_material = lod_model(2, 2, six);
    // Here surface 0 is the one spoiled and in the next model surface 1, so a skip is tried both
    // before and after a good surface. One surface remains either way.
    no_material.materials[0].reset();
    XModel no_vertices = lod_model(2, 2, six);
    no_vertices.surfaces[1].verts0.reset();
    XModel short_material_list = lod_model(2, 2, six);
    short_material_list.materials.resize(1);
    XModel past_the_surfaces = lod_model(1, 2, six);
    // Claims three surfaces where the model has one; the two past the end are passed over without
    // an error.
    past_the_surfaces.lods[0].counts = {3, 0};
    // The case with index 3 has one triangle and three indices, so it passes the count check and
    // fails on the range check.
    const std::vector<Case> cases = {
        {"six indices for two triangles", lod_model(1, 2, six), "", 1},
        {"five indices and a byte", lod_model(1, 2, five_and_a_half), "crate surface 0: 5 indices for 2 triangles", 0},
        {"no index bytes", lod_model(1, 2, {}), "crate surface 0: 0 indices for 2 triangles", 0},
        {"an index past the vertices", lod_model(1, 1, {0, 0, 1, 0, 3, 0}), "crate surface 0: index 3 of 3 vertices", 0},
        {"a surface without a material passed over", no_material, "", 1},
        {"a surface without vertices passed over", no_vertices, "", 1},
        {"a surface past the material list passed over", short_material_list, "", 1},
        {"a range past the surfaces", past_the_surfaces, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh registry and list for each case, so the single material expected at the end
        // comes from that case alone.
        MaterialRegistry registry;
        std::vector<MapMaterial> materials;
        Result<std::vector<ModelSurface>> surfaces = build_model_lod_surfaces(zone, c.model, 0, registry, materials);
        if (!c.error.empty()) {
            ASSERT_FALSE(surfaces);
            EXPECT_EQ(surfaces.error().joined(), c.error);
            continue;
        }
        ASSERT_TRUE(surfaces) << surfaces.error().joined();
        ASSERT_EQ(surfaces->size(), c.surfaces);
        EXPECT_EQ(surfaces->at(0).vertices.size(), 3u);
        EXPECT_EQ(surfaces->at(0).indices.size(), 6u);
        EXPECT_EQ(materials.size(), 1u);
    }
    MaterialRegistry registry;
    std::vector<MapMaterial> materials;
    const XModel m = lod_model(1, 2, six);
    // The model has one level, so level 1 must succeed with an empty list.
    Result<std::vector<ModelSurface>> past = build_model_lod_surfaces(zone, m, 1, registry, materials);
    ASSERT_TRUE(past);
    EXPECT_TRUE(past->empty());
}

TEST(MapMaterialCod4, AModelWithoutLevelZeroSurfaces) {
    const ZoneAssets zone = material_zone("mc_l_sm_r0c0");
    XModel m = lod_model(1, 2, {0, 0, 1, 0, 2, 0, 2, 0, 1, 0, 0, 0});
    m.lod_count = 2;
    // Level 1 is copied before level 0 is emptied; in the other order both levels would have no
    // surfaces and no material would be registered.
    m.lods[1] = m.lods[0];
    m.lods[0].counts = {0, 0};
    MaterialRegistry registry;
    std::vector<MapMaterial> materials;
    Result<std::optional<MapModel>> built = build_map_model(zone, m, registry, materials);
    ASSERT_TRUE(built) << built.error().joined();
    // The call succeeds but holds no model, because level 0 is empty even though level 1 has a
    // surface.
    EXPECT_FALSE(*built);
    // The later level registered its material all the same.
    EXPECT_EQ(materials.size(), 1u);
    // Asking for the same handle again must return its existing position, 0, and leave the list at
    // one material.
    EXPECT_EQ(register_map_material(registry, materials, zone, 0), 0u);
    EXPECT_EQ(materials.size(), 1u);
}

}  // namespace
}  // namespace brov::cod4
