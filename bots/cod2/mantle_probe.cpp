/*
 * Answers whether a player at a point can mantle what stands ahead, and where that leaves them. A
 * question is filtered by its kind and flag, then by one box sweep, and what passes both is played
 * out move by move on a local player state. An empty answer stands for every refusal, whichever
 * step gave it. The class at the end fills in a request for the navigation build and sends it down
 * the same path.
 */
#include "bots/cod2/mantle_probe.h"

#include <algorithm>
#include <cmath>

#include "cod2/net/usercmd.h"
#include "cod2/player_state.h"
#include "game/movement/mantle_table.h"
#include "math/math.h"
#include "world/collision/entities.h"
#include "world/collision/move_trace.h"
#include "world/entity_numbers.h"

namespace brov::bots::cod2 {

namespace {

constexpr float MANTLE_PROBE_REACH = 64.0f;
constexpr float MANTLE_PROBE_HEIGHT = 70.0f;
constexpr std::uint32_t MANTLE_PROBE_MASK = game::movement::CONTENTS_MANTLE_PROBE;
constexpr std::uint32_t MANTLE_PROBE_WALL = game::movement::CONTENTS_MANTLE_WALL;
constexpr int MANTLE_PROBE_MOVES = 70;
// Moves past this many go on only once the mantle has begun.
constexpr int MANTLE_PROBE_MOVES_TO_BEGIN = 20;
// At this step the 70 moves cover 3.5 simulated seconds, and the 20 allowed for beginning cover
// one.
constexpr std::int32_t MANTLE_PROBE_MOVE_MS = 50;

// yaw × 182.04445 in single precision, saturated to the 32-bit range (NaN
// 0), then its low 16 bits.
std::int32_t mantle_probe_yaw_units(float yaw) {
    const float units = yaw * 182.04445f;
    std::int64_t whole = 0;
    // The range is settled before the cast because converting a NaN or a float too large for the
    // integer type is undefined.
    if (std::isnan(units)) {
        whole = 0;
    } else if (units >= 2147483647.0f) {
        whole = 2147483647;
    } else if (units <= -2147483648.0f) {
        whole = -2147483648LL;
    } else {
        whole = static_cast<std::int64_t>(units);
    }
    // The mask folds negative yaws into 0..65535: -90 degrees gives -16384, which comes out as
    // 49152, the same as for 270.
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(whole) & 0xFFFFu);
}

// The point `distance` ahead of `start` along `yaw` degrees, at its height.
math::Vec3 mantle_probe_ahead(const math::Vec3& start, float yaw, float distance) {
    const double radians = static_cast<double>(yaw) * (3.14159265358979323846 / 180.0);
    return {static_cast<float>(start[0] + distance * math::cos(radians)),
            static_cast<float>(start[1] + distance * math::sin(radians)), start[2]};
}

// The player starts an eighth of a unit above the point with no ground entity, so the moves must
// find the floor themselves. The box is always 15 to each side, whatever half width the sweep
// used.
brov::cod2::Cod2PlayerState mantle_probe_player(const math::Vec3& start, float yaw) {
    brov::cod2::Cod2PlayerState ps;
    ps.pm_type = 0;
    ps.origin = {start[0], start[1], start[2] + 0.125f};
    ps.mins = {-15.0f, -15.0f, 0.0f};
    ps.maxs = {15.0f, 15.0f, MANTLE_PROBE_HEIGHT};
    ps.gravity = 800;
    ps.speed = 190;
    ps.viewangles = {0.0f, yaw, 0.0f};
    ps.groundEntityNum = static_cast<std::int32_t>(world::ENTITY_NUM_NONE);
    return ps;
}

}  // namespace

std::optional<math::Vec3> simulate_mantle_cod2(const world::CollisionWorld& world,
                                               const Cod2MantleWorld& data, const math::Vec3& start,
                                               float yaw, std::int32_t yaw_units) {
    world::TraceContext context;
    context.world = &world;
    brov::cod2::Cod2PlayerState ps = mantle_probe_player(start, yaw);
    brov::cod2::Cod2UserCmd old_cmd;
    old_cmd.server_time = ps.commandTime;
    old_cmd.angles[1] = yaw_units;
    bool begun = false;
    for (int move = 0; move < MANTLE_PROBE_MOVES; ++move) {
        // Tested before the move runs, so moves 0 to 19 are the ones that may begin the mantle.
        if (move >= MANTLE_PROBE_MOVES_TO_BEGIN && !begun) return std::nullopt;
        brov::cod2::Cod2UserCmd cmd;
        // Counted from the time the player state has reached, in unsigned arithmetic so that the
        // sum wraps instead of overflowing.
        cmd.server_time =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(ps.commandTime) + MANTLE_PROBE_MOVE_MS);
        cmd.angles[1] = yaw_units;
        bool jumped = false;
        if (!begun) {
            cmd.forward_move = 127;
            // The flags are as the previous move left them, so the button goes down on the move
            // after the offer appears.
            if ((static_cast<std::uint32_t>(ps.mantleState.flags) & game::movement::MANTLE_POSSIBLE) != 0) {
                cmd.buttons = game::movement::BUTTON_MANTLE;
                jumped = true;
            }
        }
        game::cod2::pmove_from_entity_cod2(ps, cmd, old_cmd, context, data.pmove, 0.0f);
        // While the mantle flag is set the loop just goes on. Once it clears, the player may still
        // be falling, so only a ground entity ends the run. A press that did not start the mantle
        // is final and is not tried again.
        if ((ps.pm_flags & game::movement::PMF_MANTLE) != 0) {
            begun = true;
        } else if (begun && ps.groundEntityNum != static_cast<std::int32_t>(world::ENTITY_NUM_NONE)) {
            return ps.origin;
        } else if (jumped) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<math::Vec3> mantle_probe_cod2(const world::CollisionWorld& world, const Cod2MantleWorld& data,
                                            const Cod2MantleRequest& request) {
    if (request.kind != 1 || !request.flags[1]) return std::nullopt;
    const std::int32_t yaw_units = mantle_probe_yaw_units(request.yaw);
    const float w = std::max(request.half_width, 1.0f);
    world::TraceContext context;
    context.world = &world;
    const math::Vec3 end = mantle_probe_ahead(request.start, request.yaw, MANTLE_PROBE_REACH);
    const world::TraceResult sweep = world::trace_box_with_entities(
        context, request.start, end, {-w, -w, 0.0f}, {w, w, MANTLE_PROBE_HEIGHT}, MANTLE_PROBE_MASK);
    // Written as a negated less-than, so a NaN fraction also counts as no hit.
    if (!(sweep.fraction < 1.0f) || sweep.startsolid != 0) return std::nullopt;
    if ((world::trace_hit_contents(world, sweep) & MANTLE_PROBE_WALL) == 0) return std::nullopt;
    return simulate_mantle_cod2(world, data, request.start, request.yaw, yaw_units);
}

std::optional<math::Vec3> Cod2MantleProbe::mantle_end(const world::CollisionWorld& world,
                                                      const math::Vec3& start, float yaw_degrees) const {
    Cod2MantleRequest request;
    request.start = start;
    request.yaw = yaw_degrees;
    return mantle_probe_cod2(world, *data_, request);
}

}  // namespace brov::bots::cod2
