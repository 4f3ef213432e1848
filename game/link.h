#pragma once
// Links of one entity (the child) to another (the parent), optionally at a
// named tag of the parent's model, with a fixed offset in the tag's frame;
// why linking failed; and the small placement transforms that links and tag
// lookups share. Each transform names its precision: the CoD1 family sums in
// double and rounds once, CoD2 and CoD4 stay in single, and the two differ
// in the last bit, which the clients see.

#include <array>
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

// A link failure with what its text names: the tag and the parent's model
// text (`TagMissing` only).
struct LinkFailure {
    LinkError error = LinkError::Cycle;
    std::string tag;
    std::string model;
    std::string text() const { return link_error_text(error, tag, model); }
    friend bool operator==(const LinkFailure&, const LinkFailure&) = default;
};

// Rows in double precision, for the products that keep one side wide.
using AxisD = std::array<math::Vec3d, 3>;

AxisD widen_axis(const math::Axis& axis);

// The transpose of `axis`, each element rounded to single.
math::Axis transpose_axis(const AxisD& axis);

// Element (i, j) = (a[i][0]·b[0][j] + a[i][1]·b[1][j]) + a[i][2]·b[2][j]:
// in single precision throughout, or in double with each element rounded to
// single once.
math::Axis multiply_axis_f32(const math::Axis& a, const math::Axis& b);
math::Axis multiply_axis_f64(const math::Axis& a, const AxisD& b);

// `local` placed onto `parent`: the CoD2, CoD4 and protocol 1 form in
// single precision, the CoD1-family form with double sums rounded once.
Orientation local_to_world_f32(const Orientation& local, const Orientation& parent);
Orientation local_to_world_f64(const Orientation& local, const Orientation& parent);
// `world` taken into the frame of `parent` (the inverse of
// `local_to_world_f64`); the parent's negated rotated origin is rounded to
// single before the world origin's share is added.
Orientation world_to_local_f64(const Orientation& world, const Orientation& parent);
// The same in single precision, as CoD2 and CoD4 compute it: the difference
// of the origins first.
Orientation world_to_local_f32(const Orientation& world, const Orientation& parent);

// The placement of (origin, angles in degrees) through
// `math::angles_to_entity_axis`.
Orientation placement_of(const math::Vec3& origin, const math::Vec3& angles);

// A link or unlink of a player, queued by the script builtins and applied by
// the game frame in queue order: a player's movement state belongs to its
// think, so a script never changes it directly. `LINK` sets the player's link
// to `entity` with `offset` (the player's position relative to the parent in
// the parent's axes, forward, left, up); `UNLINK` clears it and leaves
// `offset` and `entity` zero.
struct ClientLinkOp {
    enum Kind : std::int32_t {
        LINK = 0,
        UNLINK = 1,
    };
    std::uint64_t client = 0;
    std::int32_t kind = LINK;
    math::Vec3 offset{};
    entity::EntityHandle entity{};
    friend bool operator==(const ClientLinkOp&, const ClientLinkOp&) = default;
};

}  // namespace brov::game
