#pragma once
// The bots' frame's pool over a game's bot host: the calling thread's "bot
// plans" workers, the game's cover section and its plans section over a
// context made from the host when the section starts (the tick's
// navigation upkeep may have replaced the graph by then). The context holds
// the host's graph, collision world, bot records and hunt cache and, for a
// game whose bots give way to each other, the give-way books with every
// bot's kept route state.

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bots/cover.h"
#include "bots/frame.h"
#include "bots/give_way_books.h"
#include "bots/plan.h"
#include "bots/pool.h"

namespace brov::bots {

template <class Host>
class HostBotPool : public BotPool {
  public:
    using CoverSection = std::vector<CoverChoice> (*)(std::span<const CoverInput>, const nav::NavGraph&,
                                                      const world::CollisionWorld&);
    using PlansSection = std::vector<PlanResult> (*)(std::span<const PlanInput>, const BotPlanContext&);

    HostBotPool(Host& host, CoverSection cover, PlansSection plans, bool gives_way = false)
        : host_(host), cover_(cover), plans_(plans), gives_way_(gives_way) {}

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
        context.survey = host_.driver_memory().route_survey.get();
        context.step_cache = &host_.driver_memory().step_cache;
        std::optional<GiveWayBooks> books;
        if (gives_way_) {
            books = give_way_books(host_, std::span<const CurrentRoute>{});
            context.give_way = books->context(graph.get());
        }
        // The route step tries its move on a copy of each bot's own kept
        // state: a step reused from the plan must carry what the follower
        // kept (its blocks, its avoid-list step), not start afresh.
        context.give_way.routes = &host_.driver_memory().route_map;
        return plans_(inputs, context);
    }

  private:
    Host& host_;
    CoverSection cover_;
    PlansSection plans_;
    bool gives_way_;
};

}  // namespace brov::bots
