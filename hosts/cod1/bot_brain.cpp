/*
 * Connects the shared bot behaviours to the CoD1/UO host: the methods forward to functions in
 * bots:: and convert the result where the game's own type differs. Giving way is the one path that
 * keeps state. Its first plan collects books on the client slots from the server, and later plans
 * answer from those same books for as long as books_ stays filled.
 */
#include "hosts/cod1/bot_brain.h"

#include "bots/fight.h"
#include "bots/goal.h"
#include "bots/grenade.h"
#include "bots/objective_actions.h"
#include "hosts/cod1/bot_host.h"
#include "hosts/cod1/server_state.h"

namespace brov::hosts::cod1 {

world::UserCmdCod1 usercmd_cod1(const bots::BotUsercmd& cmd) {
    world::UserCmdCod1 out;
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

// The context holds the addresses of routes, yield_counts and previous inside these books, so the
// books must stay in place and unchanged in lifetime for as long as the context is used.
bots::GiveWayContext GiveWayBooksCod1::context(const nav::NavGraph* graph) const {
    bots::GiveWayContext out;
    out.graph = graph;
    out.entries = entries;
    out.routes = &routes;
    out.yield_counts = &yield_counts;
    out.previous = &previous;
    out.teams = teams;
    // The CoD1/UO graph marks no box where bots never give way.
    return out;
}

GiveWayBooksCod1 give_way_books_cod1(ServerStateCod1& server,
                                     std::optional<std::span<const bots::CurrentRoute>> routed) {
    BotHostCod1 host(server);
    const bots::BotDriverMemory& memory = server.bots.driver;
    GiveWayBooksCod1 books;
    // The index is the slot number, so a slot that is free or has no player view keeps its default
    // entry instead of being left out. With slot 0 free and slot 1 playing, the player is still
    // found at entries[1].
    books.entries.resize(host.client_slot_count());
    for (std::size_t slot = 0; slot < books.entries.size(); ++slot) {
        if (!host.slot_in_use(slot)) continue;
        const std::optional<bots::PlayerView> player = host.player_view(slot);
        if (!player) continue;
        books.entries[slot] = bots::PlanClientEntry{player->origin, player->alive, 1};
    }
    books.teams = host.team_table();
    // An empty list of current routes still goes through routes_of; only an absent one takes the
    // stored map as it is.
    books.routes = routed ? bots::routes_of(memory.route_map, *routed) : memory.route_map;
    books.yield_counts = bots::yield_counts_of(memory.stuck_counters);
    books.previous = bots::give_way_records_of(memory.give_way_memory);
    return books;
}

bots::ReactionGoal BotBrainCod1::pick_reaction_goal(bots::BotRecord& record, bots::BotView& view) {
    // The bots:: qualifier is needed here and in the other forwarding methods of the same name:
    // without it the name would find the member itself and call it again.
    return bots::reaction_goal_of(bots::pick_reaction_goal(record, view));
}

world::UserCmdCod1 BotBrainCod1::bot_grenade_and_fight(bots::BotRecord& record, bots::BotView& view) {
    return usercmd_cod1(bots::bot_grenade_and_fight(record, view));
}

bots::HuntAnswer BotBrainCod1::hunt_vantage_search(const nav::NavGraph& graph, const math::Vec3& position,
                                                   const math::Vec3& target,
                                                   const bots::LineClear& line_clear) {
    const std::optional<math::Vec3> found = bots::hunt_vantage_search(graph, position, target, line_clear);
    return found ? bots::HuntAnswer{1, *found} : bots::HuntAnswer{};
}

std::optional<bots::GiveWayAnswer> BotBrainCod1::give_way_plan(std::uint64_t slot,
                                                               const std::optional<bots::PlayerView>&,
                                                               const nav::NavGraph* graph,
                                                               const bots::BotRecord&,
                                                               std::span<const bots::CurrentRoute> routes) {
    if (server_ == nullptr) return std::nullopt;
    // The routes of the call that fills the books serve all later answers from them, whereas the
    // graph is taken anew on each call.
    if (!books_) books_ = give_way_books_cod1(*server_, routes);
    const std::optional<bots::GiveWayRecord> record = bots::give_way_plan(books_->context(graph), slot);
    if (!record) return std::nullopt;
    return bots::give_way_answer_of(*record);
}

bool BotBrainCod1::objective_holds_bot(const bots::BotRecord& record, const bots::BotView& view) {
    return bots::objective_holds_bot(record, view);
}

std::optional<math::Vec3> BotBrainCod1::bot_look_point(const bots::BotRecord& record,
                                                       const bots::BotView& view) {
    return bots::bot_look_point(record, view);
}

}  // namespace brov::hosts::cod1
