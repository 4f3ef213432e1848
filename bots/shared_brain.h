#pragma once
// The brain of the games whose bots give no way to teammates and write the
// shared usercmd (CoD2 and CoD4): the shared movement goal, fight step,
// hunt search, objective hold and look point.

#include <optional>

#include "bots/engage.h"
#include "bots/frame.h"

namespace brov::bots {

class SharedBotBrain final : public BotBrain<BotUsercmd> {
  public:
    ReactionGoal pick_reaction_goal(BotRecord& record, BotView& view) override;
    BotUsercmd bot_grenade_and_fight(BotRecord& record, BotView& view) override;
    HuntAnswer hunt_vantage_search(const nav::NavGraph& graph, const math::Vec3& position,
                                   const math::Vec3& target, const LineClear& line_clear) override;
    bool objective_holds_bot(const BotRecord& record, const BotView& view) override;
    std::optional<math::Vec3> bot_look_point(const BotRecord& record, const BotView& view) override;
};

}  // namespace brov::bots
