#pragma once
// The class of a CoD4 technique set read from its name alone: the map build
// keeps it per material to decide how the surface draws and blends.

#include <cstdint>
#include <string_view>

namespace brov::cod4 {

enum class TechsetCategory : std::uint8_t { Lit = 0, Unlit = 1, Sky = 2, Water = 3, Distortion = 4, Tools = 5, ReflexSight = 6, Other = 7 };

enum class TechsetBlend : std::uint8_t { Replace = 0, AlphaTest = 1, Blend = 2, Add = 3, Multiply = 4 };

// Fourteen one-byte fields; flags are 0 or 1.
struct TechsetClass {
    std::uint8_t wc_prefix = 0;
    std::uint8_t has_sm = 0;
    std::uint8_t has_n = 0;
    std::uint8_t has_s = 0;
    std::uint8_t has_d = 0;
    std::uint8_t has_distfalloff = 0;
    std::uint8_t has_falloff = 0;
    std::uint8_t has_eyeoffset = 0;
    std::uint8_t has_zfeather = 0;
    std::uint8_t has_nofog = 0;
    std::uint8_t has_flag = 0;
    std::uint8_t blend_flag = 0;
    TechsetBlend blend = TechsetBlend::Replace;
    TechsetCategory category = TechsetCategory::Other;

    friend bool operator==(const TechsetClass&, const TechsetClass&) = default;
};
static_assert(sizeof(TechsetClass) == 14);

// Never fails: a name it cannot read ends as Other with the fields set before
// the parse stopped. Byte-exact, case-sensitive comparisons.
TechsetClass classify_techset_name(std::string_view name);

}  // namespace brov::cod4
