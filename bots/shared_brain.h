#pragma once
// The brain of the games whose bots write the shared usercmd (CoD2 and
// CoD4): the shared movement goal, fight step, hunt search, objective hold
// and look point, and, when it is given a way to take the give-way books,
// giving way to teammates. One brain serves one tick.

#include <optional>
#include <utility>

#include "bots/engage.h"
#include "bots/frame.h"
#include "bots/give_way_books.h"

namespace brov::bots {

class SharedBotBrain final : public BotBrain<BotUsercmd> {
  public:
    // Gives no way to anybody.
    SharedBotBrain() : give_way_(nullptr) {}
    explicit SharedBotBrain(GiveWayKeeper::TakeBooks take_books) : give_way_(std::move(take_books)) {}

    ReactionGoal pick_reaction_goal(BotRecord& record, BotView& view) override;
    BotUsercmd bot_grenade_and_fight(BotRecord& record, BotView& view) override;
    HuntAnswer hunt_vantage_search(const nav::NavGraph& graph, const math::Vec3& position,
                                   const math::Vec3& target, const LineClear& line_clear) override;
    bool objective_holds_bot(const BotRecord& record, const BotView& view) override;
    std::optional<math::Vec3> bot_look_point(const BotRecord& record, const BotView& view) override;
    std::optional<GiveWayAnswer> give_way_plan(std::uint64_t slot, const std::optional<PlayerView>& player,
                                               const nav::NavGraph* graph, const BotRecord& record,
                                               std::span<const CurrentRoute> routes) override;

  private:
    GiveWayKeeper give_way_;
};

}  // namespace brov::bots
