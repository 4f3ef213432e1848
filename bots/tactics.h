#pragma once
// The shared tactics the game hosts hand the bots' frame: the retreat
// planner, the flee search, the wall probes and the blocked directions
// over the frame's graph and collision world, and the fight gate. The step-check answers of
// the wall probes are kept for the frame's bots and, given the driver's map,
// for the plans of the frames after.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "bots/frame.h"
#include "nav/probe.h"

namespace brov::bots {

class SharedTactics final : public BotTactics {
public:
    // The walls probes keep their step-check answers in `step_cache`, the
    // driver's, which the plans read; without one, in a map of this tick's.
    explicit SharedTactics(nav::StepCache* step_cache = nullptr)
        : step_cache_(step_cache != nullptr ? step_cache : &own_step_cache_) {}
    FoundPoint plan_retreat(const BotView& view, std::span<const math::Vec3> pickups,
                            const std::optional<math::Vec3>& retreat_point, const nav::NavGraph* graph) override;
    // From the bot's position away from the point of `plan`.
    FoundPoint flee_search(const nav::NavGraph& graph, const world::CollisionWorld& world, const math::Vec3& position,
                           const RetreatPlan& plan) override;
    WallProbes probe_walls_around(const world::CollisionWorld& world, const math::Vec3& origin,
                                  const BotView& view) override;
    std::array<std::uint8_t, 8> blocked_directions_8(const world::CollisionWorld& world,
                                                     const math::Vec3& origin) override;
    // Ready with no enemy, at the marked spot, or while the objective holds
    // the bot.
    bool check_engage_ready(const BotRecord& record, const BotView& view) override;

private:
    nav::StepCache own_step_cache_;
    nav::StepCache* step_cache_;
};

}  // namespace brov::bots
