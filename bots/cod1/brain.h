#pragma once
// The CoD1/UO bots' brain: the movement goal, the hunt's vantage search,
// giving way to teammates, and the combat behaviours' fight step with its
// look point and objective hold, the fight step's usercmd carried over
// into the game's own usercmd, whose fields it fills one for one.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "bots/engage.h"
#include "bots/frame.h"
#include "bots/give_way_books.h"
#include "bots/hunt.h"
#include "cod1/net/usercmd.h"

namespace brov::bots::cod1 {

class BotWorld;

brov::cod1::UserCmdCod1 usercmd_cod1(const bots::BotUsercmd& cmd);

class BotBrainCod1 final : public bots::BotBrain<brov::cod1::UserCmdCod1> {
  public:
    // Without a world the brain never gives way.
    BotBrainCod1() : give_way_(nullptr) {}
    // The brain gives way from the world's books; the world outlives it.
    explicit BotBrainCod1(BotWorld& world);

    bots::ReactionGoal pick_reaction_goal(bots::BotRecord& record, bots::BotView& view) override;
    brov::cod1::UserCmdCod1 bot_grenade_and_fight(bots::BotRecord& record, bots::BotView& view) override;
    bots::HuntAnswer hunt_vantage_search(const nav::NavGraph& graph, const math::Vec3& position,
                                         const math::Vec3& target,
                                         const bots::LineClear& line_clear) override;
    // The books are taken at the first call of a frame, before any answer
    // of that frame is kept, so every bot reads the previous tick's
    // give-ways.
    std::optional<bots::GiveWayAnswer> give_way_plan(std::uint64_t slot,
                                                     const std::optional<bots::PlayerView>& player,
                                                     const nav::NavGraph* graph,
                                                     const bots::BotRecord& record,
                                                     std::span<const bots::CurrentRoute> routes) override;
    bool objective_holds_bot(const bots::BotRecord& record, const bots::BotView& view) override;
    std::optional<math::Vec3> bot_look_point(const bots::BotRecord& record,
                                             const bots::BotView& view) override;

  private:
    bots::GiveWayKeeper give_way_;
};

}  // namespace brov::bots::cod1
