#pragma once
// Bases for test doubles of the bots' frame's seams: each answers every
// step with nothing, so that a double overrides only the steps its test
// watches. A brain stays and fights with the empty usercmd, a pool has one
// thread and answers every cover none and every plan empty, and tactics
// plan no retreat, find nowhere to flee, probe nothing and are never ready
// to stop for a fight.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bots/frame.h"

namespace brov::bots::testing {

// A profiler that never collects: a double that watches only the spans'
// opening overrides `span_opens`, and the clock is never read.
class BotProfilerTesting : public BotProfiler {
public:
    bool span_opens(std::string_view) override { return false; }
    platform::Instant now() override { return platform::Instant{}; }
    void span_closes(std::string_view, platform::Clock::duration) override {}
};

template <class UserCmd>
class BotBrainTesting : public BotBrain<UserCmd> {
public:
    ReactionGoal pick_reaction_goal(BotRecord&, BotView&) override { return ReactionGoal{}; }
    UserCmd bot_grenade_and_fight(BotRecord&, BotView&) override { return UserCmd{}; }
    HuntAnswer hunt_vantage_search(const nav::NavGraph&, const math::Vec3&, const math::Vec3&,
                                   const LineClear&) override {
        return HuntAnswer{};
    }
    std::optional<GiveWayAnswer> give_way_plan(std::uint64_t, const std::optional<PlayerView>&, const nav::NavGraph*,
                                               const BotRecord&, std::span<const CurrentRoute>) override {
        return std::nullopt;
    }
    bool objective_holds_bot(const BotRecord&, const BotView&) override { return false; }
    std::optional<math::Vec3> bot_look_point(const BotRecord&, const BotView&) override { return std::nullopt; }
};

class BotPoolTesting : public BotPool {
public:
    std::size_t thread_count() const override { return 1; }
    void wake() override {}
    void rest() override {}
    std::vector<CoverChoice> cover_section(std::span<const CoverInput> inputs, const nav::NavGraph&,
                                           const world::CollisionWorld&) override {
        return std::vector<CoverChoice>(inputs.size());
    }
    std::vector<PlanResult> plans_section(std::span<const PlanInput> inputs) override {
        return std::vector<PlanResult>(inputs.size());
    }
};

class BotTacticsTesting : public BotTactics {
public:
    FoundPoint plan_retreat(const BotView&, std::span<const math::Vec3>, const std::optional<math::Vec3>&,
                            const nav::NavGraph*) override {
        return FoundPoint{};
    }
    FoundPoint flee_search(const nav::NavGraph&, const world::CollisionWorld&, const math::Vec3&,
                           const RetreatPlan&) override {
        return FoundPoint{};
    }
    WallProbes probe_walls_around(const world::CollisionWorld&, const math::Vec3&, const BotView&) override {
        return WallProbes{};
    }
    bool check_engage_ready(const BotRecord&, const BotView&) override { return false; }
    std::array<std::uint8_t, 8> blocked_directions_8(const world::CollisionWorld&, const math::Vec3&) override {
        return {};
    }
};

}  // namespace brov::bots::testing
