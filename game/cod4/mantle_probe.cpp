/*
 * Finds where a mantle would end by playing it out. One box trace first looks for a mantle surface
 * ahead, so that open space and plain walls cost no simulation. After that a player at rest is
 * driven forward in 50 ms moves, jumping when allowed, until a mantle has run and ended on ground
 * or a limit is reached. The moves go through a small interface, which the drop probe fills with
 * the hooked player movement.
 */
#include "game/cod4/mantle_probe.h"

#include <algorithm>

#include "game/trace_ops.h"
#include "math/math.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {
namespace {

constexpr float PROBE_REACH = 64.0f;
constexpr float PROBE_HEIGHT = 70.0f;
constexpr float MANTLE_DEG_TO_RAD = 0.017453292f;
constexpr int MOVES_WITHOUT_MANTLE = 20;
constexpr int MOST_MOVES = 70;
constexpr std::int32_t MOVE_MS = 50;

// The probe's player: at rest, raised off the floor by 1/8.
PlayerStateCod4 probe_player(const math::Vec3& origin) {
    PlayerStateCod4 ps{};
    ps.origin = {origin[0], origin[1], origin[2] + 0.125f};
    ps.gravity = 800;
    ps.speed = 190;
    ps.groundEntityNum = world::ENTITY_NUM_NONE;
    return ps;
}

// The mantle probe's moves through the CoD4 player movement of the probe
// hooks.
class HookedMantleMoves final : public MantleMoveContext {
public:
    // Keeps references to the hooks, the flag reader and the parameters, so the object must not
    // outlive them; the drop probe makes one for each walk.
    HookedMantleMoves(const ProbeMoveHooks& hooks, const MantleJumpAllowed& jump_allowed,
                      const world::CollisionWorld& world, const nav::MoveParams& params)
        : hooks_(hooks), jump_allowed_(jump_allowed), context_{&world, {}}, params_(params) {}

    void move(PlayerStateCod4& state, const UsercmdCod4& cmd) override {
        (void)hooks_.pmove(state, cmd, previous_, context_, hooks_.trace, params_, math::Vec3{});
    }
    bool jump_allowed(const PlayerStateCod4& state) const override { return jump_allowed_(state); }

private:
    const ProbeMoveHooks& hooks_;
    const MantleJumpAllowed& jump_allowed_;
    ProbeTraceContext context_;
    const nav::MoveParams& params_;
    // Handed to the hook by reference and kept between moves, so the hook can leave the last
    // command here for the next.
    UsercmdCod4 previous_{};
};

}  // namespace

std::optional<math::Vec3> mantle_probe(const world::ClipWorld& clip, const math::Vec3& origin, float yaw,
                                       float half_width, std::int32_t yaw_units, MantleMoveContext& moves) {
    float s = 0.0f;
    float c = 0.0f;
    math::sincosf(yaw * MANTLE_DEG_TO_RAD, s, c);
    // The reach is level: a yaw of 90 from (10, 20, 30) aims at about (10, 84, 30).
    const math::Vec3 ahead{origin[0] + c * PROBE_REACH, origin[1] + s * PROBE_REACH, origin[2]};
    // A half width of 0 still gives a box 2 units wide.
    const float w = std::max(half_width, 1.0f);
    const world::ClipTraceResult hit =
        trace_set_walkable(clip, origin, ahead, {-w, -w, 0.0f}, {w, w, PROBE_HEIGHT}, MANTLE_PROBE_MASK);
    // Written as a negation so that a fraction that is not a number counts as no hit.
    if (!(hit.fraction < 1.0f) || hit.startsolid != 0 || (hit.surface_flags & MANTLE_SURFACE_FLAGS) == 0) {
        return std::nullopt;
    }
    PlayerStateCod4 ps = probe_player(origin);
    bool started = false;
    for (int move = 0; move < MOST_MOVES; ++move) {
        if (!started && move >= MOVES_WITHOUT_MANTLE) return std::nullopt;
        UsercmdCod4 cmd{};
        // The clock advances only if the move brings commandTime up to serverTime: 50, 100, 150
        // and so on.
        cmd.serverTime = ps.commandTime + MOVE_MS;
        cmd.angles[1] = static_cast<std::uint16_t>(yaw_units);
        cmd.forwardmove = started ? 0 : 127;
        const bool jump = !started && moves.jump_allowed(ps);
        if (jump) cmd.buttons |= MANTLE_JUMP_BUTTON;
        moves.move(ps, cmd);
        if ((ps.pm_flags & MANTLE_IN_PROGRESS) != 0) {
            started = true;
        } else {
            // Ground counts only once a mantle has started and its flag is off again; standing on
            // ground before or during it ends nothing.
            if (started && ps.groundEntityNum != world::ENTITY_NUM_NONE) return ps.origin;
            // A jump that leaves the mantle flag off ends the probe at once, so at most one
            // fruitless jump is made.
            if (jump) return std::nullopt;
        }
    }
    return std::nullopt;
}

DropProbe mantle_drop_probe(ProbeMoveHooks hooks, MantleJumpAllowed jump_allowed) {
    return [hooks = std::move(hooks), jump_allowed = std::move(jump_allowed)](
               const math::Vec3& start, float yaw, float half_width, const world::CollisionWorld& world,
               const nav::MoveParams& params, std::int32_t yaw_units) -> std::optional<math::Vec3> {
        // Tested on each call, because the world comes with the call.
        if (!world.clip_world || !hooks.pmove || !hooks.trace || !jump_allowed) return std::nullopt;
        HookedMantleMoves moves(hooks, jump_allowed, world, params);
        return mantle_probe(*world.clip_world, start, yaw, half_width, yaw_units, moves);
    };
}

}  // namespace brov::game::cod4
