#pragma once
// Effects and impact-effect tables of the CoD4 zones. An effect is a 32-byte
// header and an array of 252-byte elements; each element may point to
// velocity and visual-state samples, its visuals, three names and a trail.
// An impact-effect table is an 8-byte header and twelve 132-byte entries of
// 33 effect references. Weapons and impact tables name effects by the
// handle the effect's walk registers, so effects go through the asset
// header walk like every kind.
//
// Layouts (offsets in bytes):
//   effect header 32: 0 name, 4 word, 12 word, 16/20/24 signed element
//                     counts (their sum is the element count), 28 elements.
//   element 252: 176 kind, 177 visual count, 178/179 sample interval
//                counts, 180/184 sample tokens, 188 visuals, 216/220/224
//                names, 244 trail. The whole record is kept raw.
//   trail 28: 0/4/8 words, 12 vertex count, 16 vertices (5 floats each),
//             20 index count, 24 indices (16-bit).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "cod4/zone.h"

namespace brov::cod4 {
class ZoneWalker;
struct AssetHandle;
}  // namespace brov::cod4

namespace brov::cod4::assets::fx {

// Handles are indexes among the kept assets of the named kind; absent where
// the token was `Null` or an `Offset` that resolved to nothing.
struct MaterialRef {
    std::optional<std::uint32_t> material;
    bool operator==(const MaterialRef&) const = default;
};
struct ModelRef {
    std::optional<std::uint32_t> model;
    bool operator==(const ModelRef&) const = default;
};
struct Named {
    std::optional<std::string> text;
    std::uint8_t kind = 0;  // 8 or 10
    bool operator==(const Named&) const = default;
};
struct MaterialPair {
    std::array<std::optional<std::uint32_t>, 2> materials;
    bool operator==(const MaterialPair&) const = default;
};
struct Empty {
    bool operator==(const Empty&) const = default;
};
using FxVisual = std::variant<MaterialRef, ModelRef, Named, MaterialPair, Empty>;

struct FxTrail {
    std::array<std::uint32_t, 3> words{};
    std::vector<std::array<float, 5>> vertices;
    std::vector<std::uint16_t> indices;
};

struct FxElement {
    std::vector<std::uint8_t> record;  // the 252 bytes
    std::uint8_t kind = 0;
    std::vector<FxVisual> visuals;
    // Kept only when the walk keeps bulk data.
    std::optional<std::vector<std::uint8_t>> velocity_samples;
    std::optional<std::vector<std::uint8_t>> visual_state_samples;
    std::array<std::optional<std::string>, 3> names;
    std::optional<FxTrail> trail;
};

struct Fx {
    std::string name;
    std::uint32_t header_word_4 = 0;
    std::uint32_t header_word_12 = 0;
    std::array<std::int32_t, 3> counts{};  // as read, negative ones included
    std::vector<FxElement> elements;
};

struct ImpactFxEntry {
    std::vector<std::optional<std::uint32_t>> effects;  // 29
    std::vector<std::optional<std::uint32_t>> extra;    // 4
};

struct ImpactFx {
    std::string name;
    std::vector<ImpactFxEntry> entries;  // 12, or none for a `Null` array
};

inline constexpr std::size_t FX_ELEMENT_BYTES = 252;
inline constexpr std::size_t IMPACT_ENTRY_BYTES = 132;
inline constexpr std::size_t IMPACT_ENTRIES = 12;

Result<std::optional<AssetHandle>> walk_fx_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                               std::uint32_t flags, std::string_view short_name);
Result<std::optional<AssetHandle>> walk_impactfx_srv(ZoneWalker& walker, PointerToken token,
                                                     std::uint32_t slot, std::uint32_t flags,
                                                     std::string_view short_name);

// One element from its 252 bytes (with their packed address): what it
// points to follows inline in the stream.
Result<FxElement> walk_fx_element_srv(ZoneWalker& walker, const ZoneBytes& element);
// The visual whose token is at `offset` of `buffer`, by element kind.
Result<FxVisual> walk_fx_visual_srv(ZoneWalker& walker, std::uint8_t kind, const ZoneBytes& buffer,
                                    std::size_t offset);
// `count` effect references from `first` on; the first failure ends it.
Result<std::vector<std::optional<std::uint32_t>>> walk_fx_refs_srv(ZoneWalker& walker,
                                                                   const ZoneBytes& buffer, std::size_t first,
                                                                   std::size_t count);

}  // namespace brov::cod4::assets::fx
