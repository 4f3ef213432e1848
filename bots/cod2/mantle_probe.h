#pragma once
// The CoD2 mantle probe the navigation build asks where a player who
// mantles from a point ends up: a box sweep tells whether something
// mantle-able stands ahead, then a CoD2 player is walked into it with
// simulated moves until the mantle has carried it onto the top. It runs on
// the navigation job's threads and reads only the job's copy of the world
// and the shared movement settings handed to the job, never the level's
// live records, so the level may end while it runs.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "game/cod2/pmove.h"
#include "math/vec3.h"
#include "nav/phases.h"
#include "world/collision/world.h"

namespace brov::bots::cod2 {

// What of the CoD2 game the probe needs, shared with the job: the movement
// settings with the level's mantle animations (none: no mantle ever
// begins, so every answer is "no").
struct Cod2MantleWorld {
    game::cod2::Cod2PmoveSettings pmove;
};

// One question of the navigation build. Only kind 1 with its second flag
// set is a mantle question; any other answers "no".
struct Cod2MantleRequest {
    math::Vec3 start{};
    float yaw = 0.0f;  // degrees
    float half_width = 15.0f;
    std::uint32_t kind = 1;
    std::array<bool, 2> flags{false, true};
};

// The landing point on top, or none ("no"): the sweep of a box of half
// width max(`half_width`, 1), 70 high, 64 units ahead must hit mantle
// contents (0x6000000) without starting in solid; then at most 70 simulated
// moves 50 ms apart, forward and jumping while the mantle is offered, must
// begin a mantle within the first 20 and end it standing on something.
std::optional<math::Vec3> mantle_probe_cod2(const world::CollisionWorld& world, const Cod2MantleWorld& data,
                                            const Cod2MantleRequest& request);

// The simulated moves alone, from `start` along `yaw_units` (the yaw as a
// 16-bit angle) and `yaw` degrees.
std::optional<math::Vec3> simulate_mantle_cod2(const world::CollisionWorld& world,
                                               const Cod2MantleWorld& data, const math::Vec3& start,
                                               float yaw, std::int32_t yaw_units);

// The probe as the navigation build's mantle source: each question is a
// mantle question of the player's half width, in the job's world.
class Cod2MantleProbe final : public nav::MantleSource {
  public:
    explicit Cod2MantleProbe(std::shared_ptr<const Cod2MantleWorld> data) : data_(std::move(data)) {}
    std::optional<math::Vec3> mantle_end(const world::CollisionWorld& world, const math::Vec3& start,
                                         float yaw_degrees) const override;

  private:
    std::shared_ptr<const Cod2MantleWorld> data_;
};

}  // namespace brov::bots::cod2
