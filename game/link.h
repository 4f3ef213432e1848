#pragma once
// Links of one entity (the child) to another (the parent), optionally at a
// named tag of the parent's model, with a fixed offset in the tag's frame;
// why linking failed; and the small placement transforms that links and tag
// lookups share. Each transform names its precision: the CoD1 family sums in
// double and rounds once, CoD2 and CoD4 stay in single, and the two differ
// in the last bit, which the clients see.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "game/entity/table.h"
#include "math/vec3.h"
#include "math/x87.h"

namespace brov::game {

enum class LinkError : std::uint8_t {
    ParentHasNoModel,  // the parent has no model to find a tag in
    TagMissing,        // the parent's model has no tag of the asked name
    Cycle,             // the parent is the child or is linked, through its parents, to it
};

// The script error text of a link failure; `tag` and `model` are used by
// `TagMissing` only.
std::string link_error_text(LinkError error, std::string_view tag, std::string_view model);

// A placement: the rows forward, left and up (as `math::angles_to_entity_axis`
// builds them), then the origin. A plain value.
struct Orientation {
    math::Axis axis{};
    math::Vec3 origin{};
    friend bool operator==(const Orientation&, const Orientation&) = default;
};

// One linked child's link.
struct LinkRecord {
    // None when the link names no tag (an empty tag is no tag); otherwise its
    // bytes as given, not case-folded.
    std::optional<std::string> tag;
    entity::EntityHandle parent;
    // The child's placement in the frame of the tag, or of the parent when
    // there is no tag.
    Orientation offset;
};

// Handles by number, then by generation: the order the link map walks in.
struct HandleOrder {
    bool operator()(entity::EntityHandle a, entity::EntityHandle b) const {
        return a.number != b.number ? a.number < b.number : a.generation < b.generation;
    }
};

// Every linked child's link, by the child's handle. A child has at most one
// link, and the map never holds a cycle.
using LinkMap = std::map<entity::EntityHandle, LinkRecord, HandleOrder>;

}  // namespace brov::game
