#pragma once
// The bots' frame's pool over a game's bot host, for the games whose plans
// section reads only the host's graph, collision world, bot records and hunt
// cache: the calling thread's "bot plans" workers, the game's cover section
// and its plans section over a context made from the host when the section
// starts (the tick's navigation upkeep may have replaced the graph by then).

#include <memory>
#include <span>
#include <vector>

#include "bots/cover.h"
#include "bots/frame.h"
#include "bots/plan.h"
#include "bots/pool.h"

namespace brov::bots {

template <class Host>
class HostBotPool : public BotPool {
  public:
    using CoverSection = std::vector<CoverChoice> (*)(std::span<const CoverInput>, const nav::NavGraph&,
                                                      const world::CollisionWorld&);
    using PlansSection = std::vector<PlanResult> (*)(std::span<const PlanInput>, const BotPlanContext&);

    HostBotPool(Host& host, CoverSection cover, PlansSection plans)
        : host_(host), cover_(cover), plans_(plans) {}

    std::size_t thread_count() const override { return bots_thread_count(); }
    void wake() override { wake_bot_workers(); }
    void rest() override { rest_bot_workers(); }
    std::vector<CoverChoice> cover_section(std::span<const CoverInput> inputs, const nav::NavGraph& graph,
                                           const world::CollisionWorld& world) override {
        return cover_(inputs, graph, world);
    }
    std::vector<PlanResult> plans_section(std::span<const PlanInput> inputs) override {
        const std::shared_ptr<const nav::NavGraph> graph = host_.nav_graph();
        BotPlanContext context;
        context.graph = graph.get();
        context.world = host_.collision_world();
        context.records = &host_.bot_records();
        context.vantage_cache = &host_.driver_memory().hunt_cache;
        return plans_(inputs, context);
    }

  private:
    Host& host_;
    CoverSection cover_;
    PlansSection plans_;
};

}  // namespace brov::bots
