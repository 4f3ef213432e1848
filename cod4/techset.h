#pragma once
// The class of a CoD4 technique set read from its name alone: the map build
// keeps it per material to decide how the surface draws and blends.

#include <cstdint>
#include <string_view>

namespace brov::cod4 {

enum class TechsetCategory : std::uint8_t { Lit = 0, Unlit = 1, Sky = 2, Water = 3, Distortion = 4, Tools = 5, ReflexSight = 6, Other = 7 };

enum class TechsetBlend : std::uint8_t { Replace = 0, AlphaTest = 1, Blend = 2, Add = 3, Multiply = 4 };

// Fourteen one-byte fields: twelve flags, the blend and the category.
struct TechsetClass {
    bool wc_prefix = false;
    bool has_sm = false;
    bool has_n = false;
    bool has_s = false;
    bool has_d = false;
    bool has_distfalloff = false;
    bool has_falloff = false;
    bool has_eyeoffset = false;
    bool has_zfeather = false;
    bool has_nofog = false;
    bool has_flag = false;
    bool blend_flag = false;
    TechsetBlend blend = TechsetBlend::Replace;
    TechsetCategory category = TechsetCategory::Other;

    friend bool operator==(const TechsetClass&, const TechsetClass&) = default;
};
static_assert(sizeof(TechsetClass) == 14);

// Never fails: a name it cannot read ends as Other with the fields set before
// the parse stopped. Byte-exact, case-sensitive comparisons.
TechsetClass classify_techset_name(std::string_view name);

}  // namespace brov::cod4
