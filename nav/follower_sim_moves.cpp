/*
 * Tries out short movements on a copy of the bot's body and reports whether they would work,
 * leaving the caller's state as it was. Each trial is a `SimRun` fed one command per 50 ms frame,
 * and only the body carries over from frame to frame. On top of it stand a one-frame check for
 * losing the ground, a ladder jump followed to its first landing, and a search for a heading that
 * frees a stuck bot. Results come back as yaw angles in degrees, or empty when no trial meets the
 * rules.
 */
#include "nav/follower_sim_moves.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "math/math.h"
#include "nav/probe_params.h"

namespace brov::nav {
namespace {

constexpr float SIM_FRAME_MS = 50.0f;
constexpr float SIM_DEGREES = 57.295776f;
constexpr float SIM_ANGLE_UNITS = 182.04445f;
constexpr float SIM_LAND_ACROSS = 64.0f;
constexpr float SIM_LAND_HEIGHT = 18.0f;
// Four frames make 200 ms of walking, and the 40 of a jump allow two seconds to land.
constexpr int SIM_WALK_FRAMES = 4;
constexpr int SIM_JUMP_FRAMES = 40;

float sim_yaw_of(float dx, float dy) { return math::atan2f(dy, dx) * SIM_DEGREES; }

// Degrees to angle units, truncated and saturated; not a number gives 0.
std::int32_t sim_angle_units(float degrees) {
    const float units = degrees * SIM_ANGLE_UNITS;
    if (std::isnan(units)) return 0;
    // Converting an out-of-range float to an integer is undefined in C++, so both ends are cut off
    // first. The largest int32 has no exact float, hence the comparison with 2147483648. In range,
    // 90 degrees becomes 16384.
    if (units >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (units <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(units);
}

ProbeCmd sim_cmd(int frame, float yaw, std::int8_t forward, std::int8_t up) {
    ProbeCmd cmd;
    // The end of the frame, to match the start time `SimRun::frame` passes: frame 0 runs from 0 to
    // 50, frame 1 from 50 to 100.
    cmd.time = static_cast<std::int32_t>(SIM_FRAME_MS) * (frame + 1);
    cmd.angles = {0, sim_angle_units(yaw), 0};
    cmd.forward = forward;
    cmd.up = up;
    return cmd;
}

// One simulated frame of the copy: through the thread's movement hook, else
// the level's probe; the move record starts from the body alone.
class SimRun {
public:
    // Copies the body but keeps only a reference to the level, which must outlive the run.
    SimRun(const SimMoveWorld& level, const SimMoveState& state) : body(state.body), level_(level) {}

    // With neither a hook nor a probe the body stays as it is, so callers then judge an unmoved
    // bot: a candidate walk, for example, shows no progress.
    void frame(int k, const ProbeCmd& cmd) {
        std::array<std::int32_t, 3> delta{};
        ProbeStateCache scratch;
        const std::int32_t start = static_cast<std::int32_t>(SIM_FRAME_MS) * k;
        if (const std::shared_ptr<const MoveProbe>& hook = thread_move_hook()) {
            hook->probe_move(body, delta, scratch, start, cmd);
        } else if (level_.probe != nullptr) {
            const ProbeInputs inputs{level_.world, level_.weapons};
            level_.probe->probe_move_in(inputs, body, delta, scratch, start, cmd);
        }
    }

    ProbeBody body;

private:
    const SimMoveWorld& level_;
};

// Whether the player box at `origin` lies outside the volume: some plane
// has the whole box on its far side. A volume without planes holds every
// box.
bool sim_box_outside(const NoGoVolume& volume, const math::Vec3& o) {
    return std::any_of(volume.begin(), volume.end(), [&](const NavPlane& p) {
        // The box reaches 15 units to each side and 70 up from the origin, so its centre is 35
        // above it. For the plane (1, 0, 0) at 100, an origin at x = 116 has its near side at 101
        // and is outside, while one at x = 115 only touches and is not. A box clear of the volume
        // but not wholly beyond any single plane still counts as inside.
        const float reach = 15.0f * std::fabs(p[0]) + 15.0f * std::fabs(p[1]) + 35.0f * std::fabs(p[2]);
        return p[3] < p[0] * o[0] + p[1] * o[1] + p[2] * (o[2] + 35.0f) - reach;
    });
}

bool sim_stays_valid(const CandidateWalk& walk, const ProbeBody& body) {
    if (!body.has_ground) return false;
    const float z = body.origin[2];
    // Written as a negated range so that a height that is not a number is refused too.
    if (!(z >= walk.zmin && z <= walk.zmax)) return false;
    return std::all_of(walk.level.no_go_volumes.begin(), walk.level.no_go_volumes.end(),
                       [&](const NoGoVolume& v) { return sim_box_outside(v, body.origin); });
}

float sim_hdist(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

// Four frames at `yaw`; the final origin, or none when the walk leaves the
// rules.
std::optional<math::Vec3> sim_walk(const CandidateWalk& walk, float yaw) {
    // Every heading starts from a fresh copy of the state, so the order in which candidates are
    // tried cannot affect their results.
    SimRun run(walk.level, walk.state);
    for (int k = 0; k < SIM_WALK_FRAMES; ++k) {
        run.frame(k, sim_cmd(k, yaw, walk.forward, 0));
        // Checked after each frame and not only at the end, so a walk that briefly leaves the
        // ground or clips a volume is refused even if it finishes well.
        if (!sim_stays_valid(walk, run.body)) return std::nullopt;
    }
    return run.body.origin;
}

// Degrees from `c` to `t` folded into [0, 180].
float sim_angle_apart(float c, float t) {
    // For c = 350 and t = 10 the sum is 880, which leaves 160, and the distance from 180 is the 20
    // degrees wanted. `fmod` keeps the sign of its first argument, so a negative remainder is
    // lifted by a full turn.
    const float folded = std::fmod(c - t + 540.0f, 360.0f);
    const float wrapped = folded < 0.0f ? folded + 360.0f : folded;
    return std::fabs(wrapped - 180.0f);
}

// The float total order of two progress values.
bool sim_not_below(float a, float b) {
    const auto key = [](float x) {
        const std::int32_t bits = std::bit_cast<std::int32_t>(x);
        // Negative floats grow in their bit pattern as they move away from zero; flipping the bits
        // below the sign puts them in rising order, with -0 just under +0.
        return bits < 0 ? bits ^ std::numeric_limits<std::int32_t>::max() : bits;
    };
    return key(a) >= key(b);
}

}  // namespace

std::int8_t sim_forward_move(const SimMoveWorld& level, std::uint8_t weapon) {
    if (!level.move_speed_scale) return 127;
    const std::optional<float> scale = level.move_speed_scale(weapon);
    // A missing scale, one of 1 or less and one that is not a number all give the full 127. A
    // scale of 1.25 gives 127 / 1.25 = 101.6, rounded to 102.
    if (!scale || !(*scale > 1.0f)) return 127;
    const float f = std::round(127.0f / *scale);
    return static_cast<std::int8_t>(std::clamp(f, -128.0f, 127.0f));
}

bool step_leaves_ground(const SimMoveWorld& level, const SimMoveState& state, float x, float y) {
    const ProbeBody& b = state.body;
    const float yaw = sim_yaw_of(x - b.origin[0], y - b.origin[1]);
    SimRun run(level, state);
    run.frame(0, sim_cmd(0, yaw, sim_forward_move(level, state.weapon), 0));
    // A bot that ends the frame on a ladder has no ground under it but is still held, so it does
    // not count as leaving.
    return !run.body.has_ground && !run.body.on_ladder;
}

std::optional<float> ladder_jump_off_test(const SimMoveWorld& level, const SimMoveState& state,
                                          const math::Vec3& point) {
    const ProbeBody& b = state.body;
    if (!b.on_ladder) return std::nullopt;
    float nx = b.ladder[0];
    float ny = b.ladder[1];
    const float len2 = nx * nx + ny * ny;
    // Guards the division below: a ladder direction that is almost vertical has too little
    // horizontal length to give a heading.
    if (!(len2 >= 0.01f)) return std::nullopt;
    const float len = std::sqrt(len2);
    nx /= len;
    ny /= len;
    const float out = (point[0] - b.origin[0]) * nx + (point[1] - b.origin[1]) * ny;
    const float dz = point[2] - b.origin[2];
    // The point must lie at least 8 units out along the ladder's horizontal direction, no more
    // than 39 below the bot and no more than 18 above it. This cheap test spares hopeless jumps up
    // to 40 simulated frames.
    if (!(out >= 8.0f) || !(dz >= -39.0f && dz <= 18.0f)) return std::nullopt;
    const float yaw = sim_yaw_of(-nx, -ny);

    SimRun run(level, state);
    bool landed = false;
    for (int k = 0; k < SIM_JUMP_FRAMES && !landed; ++k) {
        // The jump is pressed in the first frame alone, then forward is held at the same yaw until
        // the body touches ground.
        run.frame(k, k == 0 ? sim_cmd(0, yaw, 0, 127) : sim_cmd(k, yaw, 127, 0));
        // Covers a jump that never got off the ladder as well as one that caught it again in
        // flight.
        if (run.body.on_ladder) return std::nullopt;
        landed = run.body.has_ground;
    }
    if (!landed) return std::nullopt;
    // The first ground touched decides; a bot that would walk on to the point from a landing too
    // far away is refused.
    if (!(std::fabs(run.body.origin[2] - point[2]) <= SIM_LAND_HEIGHT) ||
        !(sim_hdist(run.body.origin, point) < SIM_LAND_ACROSS))
        return std::nullopt;
    return yaw;
}

std::optional<std::pair<float, float>> pmove_candidate_cmd(float yaw, const CandidateWalk& walk) {
    const std::optional<math::Vec3> end = sim_walk(walk, yaw);
    if (!end) return std::nullopt;
    // Progress is the distance gained toward the target: from 100 units away to 70 gives 30, and a
    // walk that leads away gives a negative value.
    return std::pair<float, float>{walk.start_distance - sim_hdist(walk.target, *end), yaw};
}

std::optional<float> unstick_yaw(const SimMoveWorld& level, const SimMoveState& state, const math::Vec3& point) {
    const ProbeBody& b = state.body;
    if (!b.has_ground || b.on_ladder) return std::nullopt;
    if (!(std::sqrt(b.velocity[0] * b.velocity[0] + b.velocity[1] * b.velocity[1]) < 20.0f)) return std::nullopt;
    const float vx = point[0] - b.origin[0];
    const float vy = point[1] - b.origin[1];
    const float e = std::sqrt(vx * vx + vy * vy);
    // The height allowed grows with the distance: at 40 units across, up to 0.75 * 40 + 18 = 48 up
    // or down.
    if (e < 8.0f || std::fabs(point[2] - b.origin[2]) > 0.75f * e + 18.0f) return std::nullopt;
    const float oz = std::isnan(b.origin[2]) ? point[2] : b.origin[2];
    // The walk may range from 18 below the lower of the two heights to 18 above the higher: a bot
    // at 0 and a point at 30 give -18 to 48.
    const CandidateWalk walk{level,
                             state,
                             sim_forward_move(level, state.weapon),
                             std::min(point[2], oz) - 18.0f,
                             std::max(point[2], oz) + 18.0f,
                             e,
                             point};
    const float t = sim_yaw_of(vx, vy);

    const std::optional<std::pair<float, float>> straight = pmove_candidate_cmd(t, walk);
    // Two units or more straight ahead means the bot is not stuck. A straight walk that breaks the
    // rules also ends the search, so other headings are tried only where the direct one is allowed
    // but blocked.
    if (!straight || straight->first >= 2.0f) return std::nullopt;

    std::vector<float> candidates;
    for (int k = 1; k <= 9; ++k) {
        candidates.push_back(t + 10.0f * static_cast<float>(k));
        candidates.push_back(t - 10.0f * static_cast<float>(k));
    }
    for (const float c : {0.0f, 90.0f, 180.0f, 270.0f}) {
        // Adds the headings along the world's axes that still lead toward the point. For t = 30
        // these are 0 and 90, being 30 and 60 degrees away.
        if (sim_angle_apart(c, t) < 90.0f) candidates.push_back(c);
    }
    std::optional<std::pair<float, float>> best;
    for (const float c : candidates) {
        const std::optional<std::pair<float, float>> got = pmove_candidate_cmd(c, walk);
        if (!got || !(got->first >= 8.0f)) continue;
        // An equal result replaces the earlier one, so the order of the list settles ties: t - 10k
        // wins over t + 10k, a wider turn over a narrower one, and an axis heading over both.
        if (!best || sim_not_below(got->first, best->first)) best = got;
    }
    if (!best) return std::nullopt;
    return best->second;
}

}  // namespace brov::nav
