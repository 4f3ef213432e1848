/*
 * Connects the brain interface to the free functions that hold the shared bot behaviour. The
 * methods keep no logic of their own beyond converting results to the interface's answer types.
 * Only giving way uses state, held in the `give_way_` member.
 */
#include "bots/shared_brain.h"

#include "bots/fight.h"
#include "bots/goal.h"
#include "bots/grenade.h"
#include "bots/hunt.h"
#include "bots/objective_actions.h"

namespace brov::bots {

// The `bots::` qualifier is needed here and in the methods below: inside the class the bare name
// finds the member itself.
ReactionGoal SharedBotBrain::pick_reaction_goal(BotRecord& record, BotView& view) {
    return reaction_goal_of(bots::pick_reaction_goal(record, view));
}

BotUsercmd SharedBotBrain::bot_grenade_and_fight(BotRecord& record, BotView& view) {
    return bots::bot_grenade_and_fight(record, view);
}

HuntAnswer SharedBotBrain::hunt_vantage_search(const nav::NavGraph& graph, const math::Vec3& position,
                                               const math::Vec3& target, const LineClear& line_clear) {
    const std::optional<math::Vec3> found = bots::hunt_vantage_search(graph, position, target, line_clear);
    // A found point is tagged 1; no point gives the default answer.
    return found ? HuntAnswer{1, *found} : HuntAnswer{};
}

bool SharedBotBrain::objective_holds_bot(const BotRecord& record, const BotView& view) {
    return bots::objective_holds_bot(record, view);
}

std::optional<math::Vec3> SharedBotBrain::bot_look_point(const BotRecord& record, const BotView& view) {
    return bots::bot_look_point(record, view);
}

// The player view and the record are part of the interface but play no role in this plan.
std::optional<GiveWayAnswer> SharedBotBrain::give_way_plan(std::uint64_t slot,
                                                           const std::optional<PlayerView>&,
                                                           const nav::NavGraph* graph, const BotRecord&,
                                                           std::span<const CurrentRoute> routes) {
    return give_way_.plan(slot, graph, routes);
}

}  // namespace brov::bots
