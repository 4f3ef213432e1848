/*
 * Checks classify_techset_name against a table of names and the classes expected for them. Both
 * classes go through techset_class_text and the texts are compared, so a failure shows the flags,
 * blend and category in readable form. The table mixes names that parse fully with names where
 * reading stops early or does not start.
 */
#include "cod4/techset.h"

#include <gtest/gtest.h>

#include <string>

namespace brov::cod4 {
namespace {

using B = TechsetBlend;
using K = TechsetCategory;

// Writes the twelve flags as digits in declaration order, then the blend and category as numbers:
// the class of "wc_l_b0c0" reads "100000000001 blend 2 category 0".
std::string techset_class_text(const TechsetClass& c) {
    std::string out;
    // A flag added to TechsetClass must be listed here too, or the comparison below passes
    // whatever its value is.
    const std::uint8_t flags[] = {c.wc_prefix,    c.has_sm,       c.has_n,     c.has_s,    c.has_d,    c.has_distfalloff,
                                  c.has_falloff,  c.has_eyeoffset, c.has_zfeather, c.has_nofog, c.has_flag, c.blend_flag};
    for (std::uint8_t f : flags) out += static_cast<char>('0' + f);
    out += " blend " + std::to_string(static_cast<int>(c.blend)) + " category " + std::to_string(static_cast<int>(c.category));
    return out;
}

TEST(Cod4TechsetClass, NamesGiveTheirClasses) {
    // Fields left out of expected keep the defaults of TechsetClass, so a row without a blend
    // expects Replace. The named fields must follow declaration order, as designated initializers
    // require.
    struct Case {
        std::string_view name;
        TechsetClass expected;
    };
    // A row that ends as Other still lists what was read before the stop: in "mc_l_sm_x0" the sm
    // option comes first, so has_sm is expected to be true.
    const Case cases[] = {
        {",,mc_l_sm_r0c0n0s0",
         {.has_sm = true, .has_n = true, .has_s = true, .blend = B::Replace, .category = K::Lit}},
        {"wc_l_b0c0", {.wc_prefix = true, .blend_flag = true, .blend = B::Blend, .category = K::Lit}},
        {"mc_l_hsm_a0d0", {.has_sm = true, .has_d = true, .blend = B::Add, .category = K::Lit}},
        {"mc_l_sm_x0", {.has_sm = true, .category = K::Other}},
        {"mc_l_sm_r", {.has_sm = true, .category = K::Other}},
        {"mc_l_t0_flag_skin", {.has_flag = true, .blend = B::AlphaTest, .category = K::Lit}},
        {"mc_l_b0a0",
         {.blend_flag = true, .blend = B::Add, .category = K::Lit}},  // later letters overwrite the blend
        {"mc_l_n0s", {.category = K::Other}},                         // odd length: no letter read
        {"mc_l_nx", {.category = K::Other}},  // a pair without its digit: no letter read
        {"mc_l_n0q0", {.has_n = true, .category = K::Other}},
        {"mc_l_", {.category = K::Lit}},  // an empty option is an empty letter option
        {"mc_unlit_blend_nofog", {.has_nofog = true, .blend = B::Replace, .category = K::Unlit}},
        {"mc_unlit_add", {.blend_flag = true, .blend = B::Add, .category = K::Unlit}},
        {"mc_unlit_glow", {.category = K::Other}},
        {"mc_unlit", {.category = K::Unlit}},
        {"mc_unlit_falloff_distfalloff",
         {.has_distfalloff = true, .has_falloff = true, .category = K::Unlit}},
        {"mc_unlit_multiply", {.blend = B::Multiply, .category = K::Unlit}},
        {"mc_unlit_alphatest", {.blend = B::AlphaTest, .category = K::Unlit}},
        {"effect", {.blend = B::Blend, .category = K::Unlit}},
        {"effect_zfeather_add_nofog",
         {.has_zfeather = true,
          .has_nofog = true,
          .blend_flag = true,
          .blend = B::Add,
          .category = K::Unlit}},
        {"effect_falloff_eyeoffset_glow",
         {.has_falloff = true, .has_eyeoffset = true, .blend = B::Blend, .category = K::Unlit}},
        {"effects", {.category = K::Other}},
        {"particle_cloud_add", {.blend_flag = true, .category = K::Other}},
        {"particle_cloud", {.category = K::Other}},
        {"distortion_scale", {.blend = B::Blend, .category = K::Distortion}},
        {"mc_distortion", {.blend = B::Blend, .category = K::Distortion}},
        {"distortion", {.category = K::Other}},
        {"sky", {.category = K::Other}},
        {"mc_sky", {.category = K::Sky}},
        {"mc_water", {.category = K::Water}},
        {"mc_tools", {.category = K::Tools}},
        {"wc_shadowcaster", {.wc_prefix = true, .category = K::Tools}},
        {"mc_reflexsight", {.blend_flag = true, .blend = B::Blend, .category = K::ReflexSight}},
        {"MC_SKY", {.category = K::Other}},
        {"mc_L", {.category = K::Other}},
        {"mc", {.category = K::Other}},
        {",,,mc", {.category = K::Other}},
        {"", {.category = K::Other}},
        {"wc_", {.wc_prefix = true, .category = K::Other}},
    };
    for (const Case& c : cases) {
        // Adds the name to a failure's output, as the compared texts do not contain it.
        SCOPED_TRACE(c.name);
        // EXPECT_EQ carries on after a mismatch, so one run reports each failing name.
        EXPECT_EQ(techset_class_text(classify_techset_name(c.name)), techset_class_text(c.expected));
    }
}

}  // namespace
}  // namespace brov::cod4
