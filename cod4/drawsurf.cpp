/*
 * Fills the technique-dependent fields of a draw surface from slots 0, 1, 5 and 7 of its technique
 * set. Slots 0 and 1 decide the mode, while slot 7, or else slot 5, supplies the shaders and
 * constants from its first pass. The caller must have set state_flags and material_consts
 * beforehand, because the mode and the constant lookup read them.
 */
#include "cod4/drawsurf.h"

#include <algorithm>

#include "base/internal_error.h"

namespace brov::cod4 {
namespace {

using assets::material::ShaderArg;
using assets::material::Technique;
using assets::material::TechniquePass;

// A null result means the set has no technique in that slot, either because its list is too short
// or because the entry is empty.
const Technique* drawsurf_slot(std::span<const Technique> techniques, const assets::material::TechSet& set,
                               std::size_t slot) {
    if (slot >= set.techniques.size() || !set.techniques[slot]) return nullptr;
    const std::uint32_t index = *set.techniques[slot];
    // The walker enters only indexes of its own list.
    if (index >= techniques.size()) internal_error("a technique set names a technique past the zone's list");
    return &techniques[index];
}

// Searching for the first greater dest puts a new entry behind those with an equal dest, which
// keeps them in insertion order.
void drawsurf_insert(std::vector<DrawSurfConst>& consts, DrawSurfConst entry) {
    const auto at = std::upper_bound(consts.begin(), consts.end(), entry.dest,
                                     [](std::uint16_t dest, const DrawSurfConst& c) { return dest < c.dest; });
    consts.insert(at, entry);
}

void drawsurf_read_args(DrawSurf& surf, const TechniquePass& pass) {
    // The stable arguments come after the per-primitive and per-object ones. Both the skip and the
    // length are clamped to the list, so subspan stays in range: with 5 arguments and counts 2, 1
    // and 4, the window is the last 2.
    const std::size_t skip = std::min<std::size_t>(pass.args.size(), pass.per_prim_arg_count + pass.per_obj_arg_count);
    const std::span<const ShaderArg> all(pass.args);
    const std::span<const ShaderArg> window =
        all.subspan(skip, std::min<std::size_t>(all.size() - skip, pass.stable_arg_count));
    // One index moves forward through the window for all types, so the arguments must be ascending
    // by arg_type; one that appears after its type's run is passed over.
    std::size_t i = 0;
    while (i < window.size() && window[i].arg_type <= 4) ++i;
    for (; i < window.size() && window[i].arg_type == 5; ++i)
        surf.code_consts.push_back(static_cast<std::uint16_t>(window[i].value & 0xFFFFu));
    while (i < window.size() && window[i].arg_type <= 5) ++i;
    for (; i < window.size() && window[i].arg_type == 6; ++i) {
        // The argument's value is the key into the material's constants. Without a match, no entry
        // is added for its dest.
        const auto found = std::find_if(surf.material_consts.begin(), surf.material_consts.end(),
                                        [&](const auto& c) { return c.first == window[i].value; });
        if (found != surf.material_consts.end()) drawsurf_insert(surf.pixel_consts, {window[i].dest, found->second});
    }
    // An argument without a literal still gets an entry, with four zeros.
    for (; i < window.size() && window[i].arg_type == 7; ++i)
        drawsurf_insert(surf.pixel_consts, {window[i].dest, window[i].literal.value_or(std::array<float, 4>{})});
}

}  // namespace

void build_draw_surfaces_cod4(DrawSurf& surf, std::span<const Technique> techniques,
                              const assets::material::TechSet& set) {
    const Technique* t0 = drawsurf_slot(techniques, set, 0);
    const Technique* t1 = drawsurf_slot(techniques, set, 1);
    const Technique* t5 = drawsurf_slot(techniques, set, 5);
    const Technique* t7 = drawsurf_slot(techniques, set, 7);
    surf.has_slot1 = t1 != nullptr;
    // With slot 0 filled, bit 4 of state_flags forces mode 3; otherwise the same bit of the
    // technique's flags picks 0 when set and 1 when clear. Without slot 0, a filled slot 1 gives 2
    // and an empty one 3.
    if (t0 != nullptr)
        surf.mode = (surf.state_flags & 4u) != 0 ? 3 : ((t0->flags & 4u) != 0 ? 0 : 1);
    else
        surf.mode = t1 != nullptr ? 2 : 3;
    surf.has_slot5 = t5 != nullptr;
    surf.has_slot7 = t7 != nullptr;
    const Technique* drawing = t7 != nullptr ? t7 : t5;
    // Clearing first lets a surface be rebuilt with another set: the constants are appended, and a
    // set without a drawing technique must leave these fields empty.
    surf.pixel_shader.clear();
    surf.vertex_shader.clear();
    surf.code_consts.clear();
    surf.pixel_consts.clear();
    if (drawing != nullptr && !drawing->passes.empty()) {
        const TechniquePass& pass = drawing->passes.front();
        if (pass.pixel_shader) surf.pixel_shader = pass.pixel_shader->name;
        if (pass.vertex_shader) surf.vertex_shader = pass.vertex_shader->name;
        drawsurf_read_args(surf, pass);
    }
    // A leading comma is dropped, so ",name" and "name" give the same techset_name.
    surf.techset_name = set.name.starts_with(',') ? set.name.substr(1) : set.name;
}

}  // namespace brov::cod4
