/*
 * Checks what build_draw_surfaces_cod4 writes into a DrawSurf: the slots present, the shaders, the
 * mode, the constants taken from the pass arguments and the techset name. Small builders make a
 * list of techniques and a techset whose slots hold indices into that list. state_flags and
 * material_consts are inputs that live in the DrawSurf itself, so a test sets them before the call
 * and reads the other fields after it.
 */
#include "cod4/drawsurf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "base/internal_error.h"

namespace brov::cod4 {
namespace {

using assets::material::Shader;
using assets::material::ShaderArg;
using assets::material::Technique;
using assets::material::TechniquePass;
using assets::material::TechSet;
using Four = std::array<float, 4>;

Technique drawsurf_technique(std::string vs, std::string ps, std::uint16_t flags = 0) {
    Technique t;
    t.flags = flags;
    TechniquePass pass;
    pass.vertex_shader = Shader{vs, std::nullopt};
    pass.pixel_shader = Shader{ps, std::nullopt};
    t.passes.push_back(pass);
    return t;
}

TechSet drawsurf_set(std::initializer_list<std::pair<std::size_t, std::uint32_t>> slots, std::string name = "mc_l") {
    TechSet set;
    set.name = std::move(name);
    // Slots not named here keep the TechSet's own default, which the builder reports as absent.
    for (auto [slot, index] : slots) set.techniques[slot] = index;
    return set;
}

TEST(Cod4DrawSurf, Slot7DrawsBeforeSlot5) {
    const std::vector<Technique> techniques = {drawsurf_technique("vs5", "ps5"), drawsurf_technique("vs7", "ps7"),
                                               Technique{}};
    DrawSurf both;
    build_draw_surfaces_cod4(both, techniques, drawsurf_set({{5, 0}, {7, 1}}));
    EXPECT_TRUE(both.has_slot5);
    EXPECT_TRUE(both.has_slot7);
    EXPECT_FALSE(both.has_slot1);
    EXPECT_EQ(both.vertex_shader, "vs7");
    EXPECT_EQ(both.pixel_shader, "ps7");

    DrawSurf five;
    build_draw_surfaces_cod4(five, techniques, drawsurf_set({{5, 0}}));
    EXPECT_TRUE(five.has_slot5);
    EXPECT_FALSE(five.has_slot7);
    EXPECT_EQ(five.vertex_shader, "vs5");
    EXPECT_EQ(five.pixel_shader, "ps5");

    // Index 2 is the technique without passes: the slot still counts as present, but there is no
    // pass to take shader names from.
    DrawSurf passless;
    build_draw_surfaces_cod4(passless, techniques, drawsurf_set({{7, 2}}));
    EXPECT_TRUE(passless.has_slot7);
    EXPECT_EQ(passless.vertex_shader, "");
    EXPECT_EQ(passless.pixel_shader, "");
    DrawSurf passless5;
    build_draw_surfaces_cod4(passless5, techniques, drawsurf_set({{5, 2}}));
    EXPECT_TRUE(passless5.has_slot5);
    EXPECT_EQ(passless5.pixel_shader, "");
}

TEST(Cod4DrawSurf, ASlotPastTheZonesTechniqueListIsAnInternalError) {
    const std::vector<Technique> techniques = {drawsurf_technique("vs5", "ps5")};
    DrawSurf surf;
    EXPECT_THROW(build_draw_surfaces_cod4(surf, techniques, drawsurf_set({{5, 1}})), InternalError);
}

TEST(Cod4DrawSurf, ModeFromSlotsAndFlags) {
    // The flag words have bit 2 clear, bit 2 alone set, and every bit but bit 2 set (0xFFFB), so a
    // mode read from another bit would show.
    const std::vector<Technique> techniques = {drawsurf_technique("v", "p", 0), drawsurf_technique("v", "p", 4),
                                               drawsurf_technique("v", "p", 0xFFFB)};
    struct Case {
        const char* what;
        std::initializer_list<std::pair<std::size_t, std::uint32_t>> slots;
        std::uint8_t state_flags;
        std::uint8_t mode;
    };
    // With slot 0 filled, state bit 2 gives 3 whatever the technique's flags; when it is clear,
    // the technique's bit 2 gives 0 and its absence 1. So 0xFB with index 1 gives 0, though slot 1
    // is filled too.
    const Case cases[] = {
        {"slot 0, state bit 2, T(0) bit 2", {{0, 1}}, 4, 3},
        {"slot 0, state bit 2, T(0) clear", {{0, 0}}, 0xFF, 3},
        {"slot 0, T(0) bit 2", {{0, 1}, {1, 0}}, 0xFB, 0},
        {"slot 0, T(0) clear", {{0, 2}}, 0, 1},
        {"slot 1 only", {{1, 1}}, 4, 2},
        {"neither", {{5, 0}}, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawSurf surf;
        surf.state_flags = c.state_flags;
        build_draw_surfaces_cod4(surf, techniques, drawsurf_set(c.slots));
        EXPECT_EQ(surf.mode, c.mode);
    }
}

ShaderArg drawsurf_arg(std::uint16_t type, std::uint16_t dest, std::uint32_t value,
                       std::optional<Four> literal = std::nullopt) {
    ShaderArg a;
    a.arg_type = type;
    a.dest = dest;
    a.value = value;
    a.literal = literal;
    return a;
}

// Runs the builder over one pass whose first `before` arguments lie ahead of the window. `before`
// must not exceed the number of arguments, or the subtraction wraps; the size is read before args
// is moved from.
DrawSurf drawsurf_with_args(std::vector<ShaderArg> args, std::uint8_t before = 0) {
    Technique t = drawsurf_technique("v", "p");
    TechniquePass& pass = t.passes.front();
    pass.per_prim_arg_count = before;
    pass.per_obj_arg_count = 0;
    pass.stable_arg_count = static_cast<std::uint8_t>(args.size() - before);
    pass.args = std::move(args);
    const std::vector<Technique> techniques = {t};
    DrawSurf surf;
    // 0xAA stands twice with different values, which shows that the first match is used.
    surf.material_consts = {{0xAAu, Four{1, 2, 3, 4}}, {0xBBu, Four{5, 6, 7, 8}}, {0xAAu, Four{9, 9, 9, 9}}};
    build_draw_surfaces_cod4(surf, techniques, drawsurf_set({{7, 0}}));
    return surf;
}

TEST(Cod4DrawSurf, ArgumentWindowGivesCodeAndPixelConstants) {
    // The window skips 0x77. The type 2 argument ahead of the codes is passed over, 0x10012 keeps
    // its low 16 bits (0x12), and the pixel constants come out sorted by dest: 4, 6, 9.
    const DrawSurf full = drawsurf_with_args({drawsurf_arg(5, 0, 0x77), drawsurf_arg(2, 0, 0), drawsurf_arg(5, 0, 0x10012),
                                              drawsurf_arg(5, 0, 0x13), drawsurf_arg(6, 9, 0xAA), drawsurf_arg(6, 4, 0xBB),
                                              drawsurf_arg(7, 6, 0, Four{0.5f, -0.0f, 2, 3}), drawsurf_arg(3, 1, 0x99)},
                                             1);
    EXPECT_EQ(full.code_consts, (std::vector<std::uint16_t>{0x12, 0x13}));
    EXPECT_EQ(full.pixel_consts, (std::vector<DrawSurfConst>{
                                     {4, Four{5, 6, 7, 8}}, {6, Four{0.5f, -0.0f, 2, 3}}, {9, Four{1, 2, 3, 4}}}));
    // -0.0f equals 0.0f under ==, so the sign needs a check of its own.
    EXPECT_TRUE(std::signbit(full.pixel_consts[1].value[1]));

    // Once the codes have begun, an argument of another type ends them: code 2 is lost, while the
    // pixel constant further on is still found.
    const DrawSurf gap = drawsurf_with_args({drawsurf_arg(5, 0, 1), drawsurf_arg(3, 0, 0), drawsurf_arg(5, 0, 2),
                                             drawsurf_arg(6, 3, 0xBB)});
    EXPECT_EQ(gap.code_consts, (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(gap.pixel_consts, (std::vector<DrawSurfConst>{{3, Four{5, 6, 7, 8}}}));

    // Four arguments leave three entries: of the key that matches no constant and the type 7
    // argument without a literal, just one gives zeros. Equal dests are not merged.
    const DrawSurf unmatched = drawsurf_with_args({drawsurf_arg(6, 3, 0xCC), drawsurf_arg(7, 3, 0),
                                                   drawsurf_arg(7, 3, 0, Four{1, 1, 1, 1}), drawsurf_arg(7, 2, 0, Four{2, 2, 2, 2})});
    EXPECT_TRUE(unmatched.code_consts.empty());
    EXPECT_EQ(unmatched.pixel_consts,
              (std::vector<DrawSurfConst>{{2, Four{2, 2, 2, 2}}, {3, Four{0, 0, 0, 0}}, {3, Four{1, 1, 1, 1}}}));
}

// The window starts after the per-prim and per-object arguments: 1 + 1 skips codes 1 and 2, and a
// count of 2 takes 3 and 4.
TEST(Cod4DrawSurf, ArgumentWindowStopsAtTheStableCount) {
    Technique t = drawsurf_technique("v", "p");
    TechniquePass& pass = t.passes.front();
    pass.per_prim_arg_count = 1;
    pass.per_obj_arg_count = 1;
    pass.stable_arg_count = 2;
    pass.args = {drawsurf_arg(5, 0, 1), drawsurf_arg(5, 0, 2), drawsurf_arg(5, 0, 3), drawsurf_arg(5, 0, 4),
                 drawsurf_arg(5, 0, 5)};
    const std::vector<Technique> techniques = {t};
    DrawSurf surf;
    build_draw_surfaces_cod4(surf, techniques, drawsurf_set({{5, 0}}));
    EXPECT_EQ(surf.code_consts, (std::vector<std::uint16_t>{3, 4}));
    pass.stable_arg_count = 200;  // past the end of the list
    // `techniques` holds a copy made before the change, so a new list is needed. A window of 200
    // from index 2 is cut at the fifth argument.
    const std::vector<Technique> long_window = {t};
    DrawSurf tail;
    build_draw_surfaces_cod4(tail, long_window, drawsurf_set({{5, 0}}));
    EXPECT_EQ(tail.code_consts, (std::vector<std::uint16_t>{3, 4, 5}));
}

TEST(Cod4DrawSurf, TechsetNameLosesOneLeadingComma) {
    const std::vector<Technique> techniques = {drawsurf_technique("v", "p")};
    const std::pair<std::string, std::string> cases[] = {{",mc_l", "mc_l"}, {",,mc_l", ",mc_l"}, {"mc_l", "mc_l"}, {"", ""}};
    for (const auto& [name, expected] : cases) {
        DrawSurf surf;
        build_draw_surfaces_cod4(surf, techniques, drawsurf_set({{1, 0}}, name));
        EXPECT_EQ(surf.techset_name, expected) << name;
    }
}

}  // namespace
}  // namespace brov::cod4
