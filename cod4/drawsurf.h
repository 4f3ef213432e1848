#pragma once
// The technique-dependent part of a CoD4 map material's draw-surface record:
// which slots its technique set fills, the mode byte, and the shaders and
// constants of the technique that draws it.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cod4/assets/techset.h"

namespace brov::cod4 {

struct DrawSurfConst {
    std::uint16_t dest = 0;
    std::array<float, 4> value{};
    bool operator==(const DrawSurfConst&) const = default;
};

struct DrawSurf {
    // Set by the map build from the material before the technique part.
    std::string material_name;
    std::vector<std::pair<std::uint32_t, std::array<float, 4>>> material_consts;
    std::uint8_t sort_key = 0;
    std::uint8_t state_flags = 0;
    bool game_flag_1 = false;
    bool game_flag_6 = false;
    bool state_flag_3 = false;
    std::uint8_t mode = 3;
    // Set from the technique set.
    bool has_slot1 = false;
    bool has_slot5 = false;
    bool has_slot7 = false;
    std::string pixel_shader;
    std::string vertex_shader;
    std::vector<std::uint16_t> code_consts;
    std::vector<DrawSurfConst> pixel_consts;  // ascending dest, equal dests in insertion order
    std::string techset_name;
};

// `techniques` is the walked zone's technique list the set's slots index; a
// slot outside it is a broken walk and aborts.
void build_draw_surfaces_cod4(DrawSurf& surf, std::span<const assets::material::Technique> techniques,
                              const assets::material::TechSet& set);

}  // namespace brov::cod4
