#pragma once
// Fakes for the mantle tests and the mantle benchmark: synthetic mantle
// animations whose root tracks are straight lines of known length and
// duration, and the traces of a ledge scene that each game's scripted move
// host answers from (the hosts are in game/cod2/mantle_testing.h and
// game/cod4/mantle_testing.h).

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "game/movement/mantle_table.h"

namespace brov::game::movement::testing {

// Animation n runs `durations[n]` ms; its root is fraction × `ends[n]` (one
// single-precision product per component). Every sample is recorded.
class LinearMantleAnims final : public MantleAnimsCod2, public MantleAnimsCod4 {
public:
    std::array<std::int32_t, 11> durations{};
    std::array<math::Vec3, 11> ends{};
    mutable std::vector<std::pair<std::int32_t, float>> samples;

    // Climb-ups of `up` ms rising by their table height and moving 16
    // forward; climb-overs of `over` ms moving 31 forward and 18 down.
    LinearMantleAnims(std::int32_t up, std::int32_t over) {
        constexpr float HEIGHTS[7] = {57, 51, 45, 39, 33, 27, 21};
        for (std::size_t n = 1; n <= 7; ++n) {
            durations[n] = up;
            ends[n] = {16.0f, 0.0f, HEIGHTS[n - 1]};
        }
        for (std::size_t n = 8; n <= 10; ++n) {
            durations[n] = over;
            ends[n] = {31.0f, 0.0f, -18.0f};
        }
    }

    math::Vec3 root(std::int32_t number, float fraction) const {
        samples.emplace_back(number, fraction);
        const math::Vec3& e = ends.at(static_cast<std::size_t>(number));
        return {fraction * e[0], fraction * e[1], fraction * e[2]};
    }
    std::int32_t duration_ms(std::int32_t number) const override {
        return durations.at(static_cast<std::size_t>(number));
    }
    math::Vec3 mantle_anim_offset_at_cod2(std::int32_t number, float fraction) const override {
        return root(number, fraction);
    }
    math::Vec3 mantle_anim_lookup_cod4(std::int32_t number, float fraction) const override {
        return root(number, fraction);
    }
};

struct TraceRequest {
    math::Vec3 start{};
    math::Vec3 end{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::int32_t skip = -1;
    std::uint32_t mask = 0;
};

// The shape of a mantle trace: the wall probe (its own mask), a horizontal
// trace, a trace straight down, or a box tested where it stands.
enum class TraceKind { Probe, Ahead, Down, Point };

inline TraceKind kind_of(const TraceRequest& r) {
    if (r.mask == CONTENTS_MANTLE_PROBE) return TraceKind::Probe;
    if (r.start == r.end) return TraceKind::Point;
    if (r.start[0] == r.end[0] && r.start[1] == r.end[1]) return TraceKind::Down;
    return TraceKind::Ahead;
}

// A ledge scene: a wall ahead that the probe hits at half its length, open
// air above it, a floor under the first point past the wall at half the
// downward trace, and nothing else in the way. Fields change one outcome.
struct LedgeScene {
    std::uint32_t wall_contents = 0x2000000;
    math::Vec3 wall_normal{-1.0f, 0.0f, 0.0f};
    float ledge_normal_z = 1.0f;
    bool walkable = true;
    bool ledge_box_solid = false;    // the box standing on the ledge
    bool stand_box_solid = false;    // the stand test at the ledge (the tallest box)
    bool landing_blocked = false;    // something within 18 below the far side
    float stand_box_height = 70.0f;  // maxs z of the stand test
};

template <typename Answer>
Answer answer_scene(const LedgeScene& s, const TraceRequest& r) {
    Answer a;
    switch (kind_of(r)) {
        case TraceKind::Probe:
            a.fraction = 0.5f;
            a.normal = s.wall_normal;
            a.contents = s.wall_contents;
            break;
        case TraceKind::Ahead:
            break;
        case TraceKind::Down:
            // The over test starts on the ledge; the ledge search starts higher.
            if (r.end[2] + 18.0f == r.start[2]) {
                if (s.landing_blocked) a.fraction = 0.5f;
            } else {
                a.fraction = 0.5f;
                a.normal = {0.0f, 0.0f, s.ledge_normal_z};
                if constexpr (requires { a.walkable; }) a.walkable = s.walkable;
            }
            break;
        case TraceKind::Point:
            if (r.maxs[2] == 50.0f && s.ledge_box_solid) a.startsolid = 1;
            if (r.maxs[2] == s.stand_box_height && s.stand_box_solid) a.startsolid = 1;
            break;
    }
    return a;
}

}  // namespace brov::game::movement::testing
