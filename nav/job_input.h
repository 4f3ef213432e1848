#pragma once
// The one value that says which navigation graph a job wants. Equal inputs
// stand for the same graph: the registry shares a graph between equal
// inputs, the cache key serialises the input, and the walk memo is keyed by
// a variant of it. Floats compare by their bits, so a NaN input equals
// itself and 0 and -0 stay apart.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "math/vec3.h"
#include "nav/level_source.h"
#include "nav/probe_params.h"
#include "world/collision/world.h"

namespace brov::nav {

struct NavJobInput {
    std::string name;
    std::uint8_t move_flavour = 0;
    std::optional<std::string> hook_identity;
    // The snapshot's brush, terrain partition and patch counts, then the
    // number of no-go volumes.
    std::array<std::uint64_t, 4> sizes{};
    std::vector<math::Vec3> seed_points;
    std::vector<math::Vec3> bound_points;
    // Each fill region as its minimum corner, then its maximum corner.
    std::vector<math::Vec3> fill_points;
    std::vector<std::uint8_t> entity_flags;
    std::vector<std::uint32_t> world_words;

    bool operator==(const NavJobInput& other) const;
};

// How the host's movement differs from the plain walk, for the label.
struct NavLabelOptions {
    bool mantles = false;
    bool lip = true;
};

// The host's label lower-cased (ASCII letters only), then " (falls {} {})"
// when the heights are not exactly 256 and 480, " (mantles)" and
// " (no lip)".
std::string nav_job_label(std::string_view label, const FallHeights& falls, const NavLabelOptions& options = {});

// The state of the world's moving parts as words: the movement flag byte,
// then each moved submodel, each placed copy (marked 0xFFFFFFFF) and each
// entity model (marked 0xFFFFFFFE), every list read under its own lock.
std::vector<std::uint32_t> world_state_words(const world::CollisionWorld& world);

// Run on the thread that spawns the job, whose fall heights and movement
// hook the input records; `snapshot` is the job's world copy, `source` the
// level record the lists come from.
NavJobInput build_nav_job_input(std::string_view label, const world::CollisionWorld& snapshot,
                                const LevelNavSource& source, std::uint8_t move_flavour,
                                const NavLabelOptions& options = {});

// The walk memo's key: `input` with " #{map_identity:016x}" on its name and
// no fill points or entity flags.
NavJobInput nav_memo_key(const NavJobInput& input, std::uint64_t map_identity);

}  // namespace brov::nav
