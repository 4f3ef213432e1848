#pragma once
// CoD4 technique sets: a name and 34 technique slots, each technique with
// its passes, vertex declarations, shaders and shader arguments. A
// technique is held once per zone address, in the walker's technique list,
// and every set that names it holds its index there; the draw-surface build
// reads the techniques through those indices.
//
// Layouts (offsets in bytes):
//   TechSet   148: 0 name, 4 world vertex format byte, 12 34 technique
//                  tokens; 5..11 are not read.
//   Technique   8: 0 name, 4 u16 flags, 6 u16 pass count; the passes
//                  follow at once, and the name's text after all of them.
//   Pass       20: 0 vertex declaration (100 bytes), 4 vertex shader,
//                  8 pixel shader, 12..14 the three argument counts,
//                  15 sampler flags, 16 arguments (8 bytes each).
//   Shader     16: 0 name, 8 program (u16 word count at 12).
//   Argument    8: 0 u16 type, 2 u16 destination, 4 value: for types 1
//                  and 7 a token of a 16-byte literal, else a plain word.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cod4/zone.h"

namespace brov::cod4 {
class ZoneWalker;
struct AssetHandle;
}  // namespace brov::cod4

namespace brov::cod4::assets::material {

inline constexpr std::size_t TECHNIQUE_SLOTS = 34;

struct Shader {
    std::string name;
    // The program's words as stored; none when its token is `Null`.
    std::optional<std::vector<std::uint8_t>> program;
    bool operator==(const Shader&) const = default;
};

struct ShaderArg {
    // Types 1 and 7: the four floats of the literal, bit for bit.
    std::optional<std::array<float, 4>> literal;
    std::uint32_t value = 0;  // the stored value field, whatever the type
    std::uint16_t arg_type = 0;
    std::uint16_t dest = 0;
    bool operator==(const ShaderArg&) const = default;
};

struct TechniquePass {
    std::optional<std::vector<std::uint8_t>> vertex_decl;  // 100 bytes as stored
    std::optional<Shader> vertex_shader;
    std::optional<Shader> pixel_shader;
    std::vector<ShaderArg> args;
    std::uint8_t per_prim_arg_count = 0;
    std::uint8_t per_obj_arg_count = 0;
    std::uint8_t stable_arg_count = 0;
    std::uint8_t custom_sampler_flags = 0;
    bool operator==(const TechniquePass&) const = default;
};

struct Technique {
    std::string name;
    std::vector<TechniquePass> passes;
    std::uint16_t flags = 0;
    bool operator==(const Technique&) const = default;
};

struct TechSet {
    std::string name;
    // Indices into the walker's technique list; none for an empty slot.
    std::array<std::optional<std::uint32_t>, TECHNIQUE_SLOTS> techniques;
    std::uint8_t world_vert_format = 0;
};

// The technique set walker, as the type dispatch calls it.
Result<std::optional<AssetHandle>> walk_techset_srv(ZoneWalker& walker, PointerToken token,
                                                    std::uint32_t slot, std::uint32_t flags,
                                                    std::string_view short_name);

// One shader pointer; `kind` ("vertex shader" or "pixel shader") names its
// shared entries and its missing count.
Result<std::optional<Shader>> read_shader_srv(ZoneWalker& walker, PointerToken token, std::string_view kind);

}  // namespace brov::cod4::assets::material
