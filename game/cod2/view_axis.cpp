#include "game/cod2/view_axis.h"

#include <array>
#include <bit>
#include <cstdint>
#include <utility>

namespace brov::game::cod2 {

namespace {

struct KeptAxis {
    std::array<std::uint32_t, 3> angles{};
    bool held = false;
    math::Axis axis{};
};

// Two ways per set: a frame's 64 players spread over the sets, and a set
// two players share keeps both.
constexpr std::size_t SETS = 128;

struct KeptSet {
    std::array<KeptAxis, 2> ways;
};

}  // namespace

math::Axis view_axis_cod2(float pitch, float yaw, float roll) {
    thread_local std::array<KeptSet, SETS> kept{};
    const std::array<std::uint32_t, 3> angles{std::bit_cast<std::uint32_t>(pitch),
                                              std::bit_cast<std::uint32_t>(yaw),
                                              std::bit_cast<std::uint32_t>(roll)};
    const std::uint32_t mixed =
        (angles[0] * 0x9E3779B1u) ^ (angles[1] * 0x85EBCA77u) ^ (angles[2] * 0xC2B2AE3Du);
    KeptSet& set = kept[(mixed ^ (mixed >> 15)) % SETS];
    if (set.ways[0].held && set.ways[0].angles == angles) return set.ways[0].axis;
    if (set.ways[1].held && set.ways[1].angles == angles) {
        // The last found stays in front, the other behind it.
        std::swap(set.ways[0], set.ways[1]);
        return set.ways[0].axis;
    }
    set.ways[1] = set.ways[0];
    set.ways[0] = {angles, true, math::angles_to_axis(pitch, yaw, roll)};
    return set.ways[0].axis;
}

}  // namespace brov::game::cod2
