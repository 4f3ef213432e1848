#pragma once
// The questions the navigation graph and the route follower ask about a map,
// answered by simulation or by a few traces: where a player dropped at a
// point comes to stand (the spot probe), whether a drop that hurts lies
// within a step of a point (the drop probe), whether a player left at a
// point gets stuck in the air (the stuck check), whether a surface hangs
// over a point, whether a jump has room; and the walk tests the build and
// the follower ask through the memo (memo_backends.h) with the right probe
// flags. Probes never fail: every outcome is an answer.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "math/vec3.h"
#include "nav/probe_params.h"
#include "nav/walk.h"
#include "world/collision/world.h"

namespace brov::nav {

// Where a spot probe's player came to stand.
struct SpotAnswer {
    bool found = false;
    math::Vec3 spot{};
    bool operator==(const SpotAnswer&) const = default;
};

// How a walk test between points came out: the walk that succeeded went
// without a jump or made one, or no walk succeeded.
enum class WalkJump : std::uint8_t { Walked = 0, Jumped = 1, None = 2 };

// The answer of a walk that arrived.
constexpr WalkJump walk_jump_of(bool jumped) { return jumped ? WalkJump::Jumped : WalkJump::Walked; }

// A walk test between lattice points: where the walk that succeeded ended
// and whether it jumped.
struct WalkBetween {
    math::Vec3 end{};
    WalkJump jumped = WalkJump::None;
};

// True when a player left at the probe player's position, with an all-zero
// intent, is still in the air after 40 commands and then stays within 1 unit
// of where it was for 10 more, never on ground or a ladder.
bool step_check_pmove(const world::CollisionWorld& world, ProbeState& state, MoveContext& context);

// A walk test at speed scale 1 plus the recheck of its trail: an arrived
// `Walk` or `Backpedal` walk without an initial motion fails when a player
// gets stuck at one of the points where it slid.
void walk_test_trail_check(WalkResult& result, const world::CollisionWorld& world, const WalkRequest& request);

// Where a probe player dropped 1 unit above `point` facing `yaw_degrees`
// stands after the first command that leaves it on ground, within 40.
void spot_probe(SpotAnswer& answer, const world::CollisionWorld& world, const math::Vec3& point, float yaw_degrees);

// Whether a drop deeper than the thread's `fall_min_height` lies 32 or 48
// units from `point` in one of 8 directions.
bool drop_probe(const world::CollisionWorld& world, const math::Vec3& point);

// True when the point lies under an upward-facing terrain triangle of the
// world: the first triangle above the point faces up, or one lies between
// the point and where the line up from it stopped.
bool probe_vertical_8192(const world::CollisionWorld& world, const math::Vec3& point);

// True when the probe player's box (its maxs z 50 with `crouch`) raised by
// 41 units can move 16 units toward (tx, ty); a target at the player's own
// x and y moves it nowhere.
bool probe_jump_clearance(const world::CollisionWorld& world, const ProbeState& state, float tx, float ty,
                          bool crouch);

// True when a player standing at `point` gets stuck under plain 50 ms
// frames or under one of the frame splits (16, 17, 17), (17, 16, 17),
// (17, 17, 16), tried in that order after the plain frames.
bool cached_step_check(const world::CollisionWorld& world, const math::Vec3& point);

// A box near whose start a walk that drops is tried a third time, creeping.
struct WalkBox {
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// Whether a player could stand at and around a spot: `buried` when the
// point lies in solid; `open` bit 0 for the centre, bit k + 1 for the ring
// direction k × 45 degrees from +x toward +y, 40 units out.
struct SpotOpenings {
    bool buried = false;
    std::uint16_t open = 0;
    bool operator==(const SpotOpenings&) const = default;
};
SpotOpenings probe_spot(const world::CollisionWorld& world, const math::Vec3& point);

// The first hit of a zero box from 32 units above `point` to 96 below it
// under `mask`; none when nothing lies there.
std::optional<math::Vec3> trace_from_32_above(const world::CollisionWorld& world, const math::Vec3& point,
                                              std::uint32_t mask);

// True when a standing probe player's box slides from 18 units above `from`
// to 18 units above `to` without touching anything solid.
bool walk_straight_check(const world::CollisionWorld& world, const math::Vec3& from, const math::Vec3& to);

// The 8-unit cell of a point: floor(v / 8) per axis, saturated to i32 (NaN
// gives 0).
struct StepCell {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    bool operator==(const StepCell&) const = default;
};
StepCell step_cell_of(const math::Vec3& point);

struct StepCellHash {
    std::size_t operator()(const StepCell& cell) const;
};

using StepCache = std::unordered_map<StepCell, bool, StepCellHash>;

// A step cache several workers read at once (`shared`, never written here)
// with one caller's own answers beside it, in the order they were asked.
struct SharedStepCache {
    const StepCache* shared = nullptr;
    std::vector<std::pair<StepCell, bool>> own;
};

// `cached_step_check` remembered per cell: every point of a cell gets the
// answer of the first point of it asked.
bool cached_step_check_cells_b(StepCache& cache, const world::CollisionWorld& world, const math::Vec3& point);
bool cached_step_check_cells(SharedStepCache& cache, const world::CollisionWorld& world, const math::Vec3& point);

// One client slot as the player boxes see it: the host decides which slots
// are passed over (free, not in game, or not moved by the client think);
// `small_box` is the player's small-box state and `maxs` its box's maxs by
// stance.
struct ClientSlotBody {
    bool passed_over = true;
    math::Vec3 origin{};
    bool small_box = false;
    math::Vec3 maxs{15.0f, 15.0f, 70.0f};
};

// The boxes of the players in `slots` but the one at `skip`, each grown by
// `margin`, in slot order.
std::vector<WalkBox> collect_client_slot_boxes(std::span<const ClientSlotBody> slots, std::size_t skip,
                                               const math::Vec3& margin);

// The build's walk test between two lattice points: a `Walk` with
// `probe_stall_jump` raised; a walk that drops is tried as `Backpedal`, and
// when it drops again and a box lies within 96 units of the start, as
// `BackpedalCreep`.
void memo_walk_between(WalkBetween& result, const world::CollisionWorld& world, std::span<const WalkBox> boxes,
                       const math::Vec3& start, float tx, float ty, std::int32_t arrival_mode, float tz);

// The route follower's walk tests toward the next node: `next` is its
// position, `aim` its edge's aim when the edge has one (x and y). Both probe
// flags are raised for the call; the walk starts with a zero initial motion
// and arrives in mode 1 at `tz`.
void follower_walk_test(WalkResult& result, const world::CollisionWorld& world, const math::Vec3& start,
                        const math::Vec3& next, const std::optional<std::array<float, 2>>& aim, float tz);
void follower_walk_test_point(WalkResult& result, const world::CollisionWorld& world, const math::Vec3& start,
                              const math::Vec3& next, const std::optional<std::array<float, 2>>& aim, float tz,
                              WalkStyle style);

// A memoised walk test with no probe flags and no initial motion.
void memo_walk_direct(WalkResult& result, const world::CollisionWorld& world, const math::Vec3& start, float tx,
                      float ty, std::int32_t arrival_mode, float tz, WalkStyle style);

}  // namespace brov::nav
