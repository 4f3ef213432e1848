#pragma once
// A fingerprint of a world's changeable collision: for each thing that can
// change (the collision variant, each submodel, the placed copies together,
// each entity model) the words that describe its state and the box of space
// it can affect. The navigation memo compares two fingerprints key by key
// and treats the old and new box of every differing entry as changed space.
//
// The three lists of moving things are read under their read locks one after
// the other, so a fingerprint may straddle a change made between two steps.

#include <compare>
#include <cstdint>
#include <map>
#include <vector>

#include "world/collision/world.h"

namespace brov::world {

struct FingerprintKey {
    enum Kind : std::uint32_t { Variant = 0, Submodel = 1, PlacedCopies = 2, EntityModel = 3 };

    std::uint32_t kind = Variant;
    std::uint64_t number = 0;  // the submodel index or entity number; 0 otherwise

    auto operator<=>(const FingerprintKey&) const = default;
};

struct FingerprintEntry {
    std::vector<std::uint32_t> words;
    math::Vec3 mins{};
    math::Vec3 maxs{};

    bool operator==(const FingerprintEntry&) const = default;
};

using CollisionFingerprint = std::map<FingerprintKey, FingerprintEntry>;

// An index the world holds that lies outside its list is an internal error.
CollisionFingerprint collision_fingerprint(const CollisionWorld& world);

// The placement's origin and then its three axis rows, each float as its bit
// pattern: 12 words.
void append_placement_words(std::vector<std::uint32_t>& words, const ModelPlacement& placement);

}  // namespace brov::world
