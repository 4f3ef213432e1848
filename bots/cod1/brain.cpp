/*
 * Adapts the shared bot behaviours to the CoD1 brain interface: each override forwards to a
 * function in `bots` and converts the answer where the types differ. Only giving way keeps state
 * here, in a keeper that fetches its books through a callback on the world.
 */
#include "bots/cod1/brain.h"

#include "bots/cod1/driver_host.h"
#include "bots/cod1/world.h"
#include "bots/fight.h"
#include "bots/goal.h"
#include "bots/grenade.h"
#include "bots/objective_actions.h"

namespace brov::bots::cod1 {

// Copies field by field, so a field added to `BotUsercmd` does not reach the game until it is
// copied here; `buttons2` becomes `wbuttons`.
brov::cod1::UserCmdCod1 usercmd_cod1(const bots::BotUsercmd& cmd) {
    brov::cod1::UserCmdCod1 out;
    out.server_time = cmd.server_time;
    out.angles = cmd.angles;
    out.buttons = cmd.buttons;
    out.wbuttons = cmd.buttons2;
    out.weapon = cmd.weapon;
    out.flags = cmd.flags;
    out.forward_move = cmd.forwardmove;
    out.right_move = cmd.rightmove;
    out.up_move = cmd.upmove;
    out.last = cmd.last;
    return out;
}

// The lambda holds the world by reference and reads it when the keeper asks, not at construction.
BotBrainCod1::BotBrainCod1(BotWorld& world)
    : give_way_([&world](std::span<const bots::CurrentRoute> routes) { return give_way_books_cod1(world, routes); }) {}

bots::ReactionGoal BotBrainCod1::pick_reaction_goal(bots::BotRecord& record, bots::BotView& view) {
    return bots::reaction_goal_of(bots::pick_reaction_goal(record, view));
}

brov::cod1::UserCmdCod1 BotBrainCod1::bot_grenade_and_fight(bots::BotRecord& record, bots::BotView& view) {
    return usercmd_cod1(bots::bot_grenade_and_fight(record, view));
}

bots::HuntAnswer BotBrainCod1::hunt_vantage_search(const nav::NavGraph& graph, const math::Vec3& position,
                                                   const math::Vec3& target,
                                                   const bots::LineClear& line_clear) {
    const std::optional<math::Vec3> found = bots::hunt_vantage_search(graph, position, target, line_clear);
    // Kind 1 marks a found point; a default answer means no vantage.
    return found ? bots::HuntAnswer{1, *found} : bots::HuntAnswer{};
}

std::optional<bots::GiveWayAnswer> BotBrainCod1::give_way_plan(std::uint64_t slot,
                                                               const std::optional<bots::PlayerView>&,
                                                               const nav::NavGraph* graph,
                                                               const bots::BotRecord&,
                                                               std::span<const bots::CurrentRoute> routes) {
    // The player view and the record play no part in the plan, which rests on slot, graph, routes
    // and the books.
    return give_way_.plan(slot, graph, routes);
}

bool BotBrainCod1::objective_holds_bot(const bots::BotRecord& record, const bots::BotView& view) {
    // The `bots::` qualifier matters: the bare name would find this member and recurse without
    // end, and the same holds for `bot_look_point` below.
    return bots::objective_holds_bot(record, view);
}

std::optional<math::Vec3> BotBrainCod1::bot_look_point(const bots::BotRecord& record,
                                                       const bots::BotView& view) {
    return bots::bot_look_point(record, view);
}

}  // namespace brov::bots::cod1
