/*
 * Gathers what the bots' route followers read of one another into one shared, read-only object.
 * Players give the bodies, while bots give the side, spread, route and give-way lists, with teams
 * looked up in the table converted first. The avoid-list step's own state is built alongside and
 * linked in last.
 */
#include "bots/route_survey.h"

#include "bots/path_step.h"
#include "nav/follower_queries.h"

namespace brov::bots {

std::shared_ptr<const FrameRouteSurvey> build_route_survey(
    std::span<const std::int32_t> team_table, std::span<const RouteSurveyPlayer> players,
    std::span<const RouteSurveyBot> bots, const std::map<std::uint64_t, nav::FollowerState>& routes,
    std::span<const std::pair<std::uint64_t, StuckCounter>> stuck) {
    auto built = std::make_shared<FrameRouteSurvey>();
    BotRouteSurvey& survey = built->survey;
    survey.team_of_client.reserve(team_table.size());
    for (const std::int32_t team : team_table) {
        survey.team_of_client.push_back(team < 0 ? 0u : static_cast<std::uint32_t>(team));
    }
    PathStepSurvey step;
    for (const RouteSurveyPlayer& player : players) {
        // The dead are left out as bodies only; the loop over the bots still keeps a dead bot's
        // view.
        if (!player.view.alive) continue;
        const nav::BotPeerMotion body{player.slot, player.view.origin, player.view.velocity};
        (player.view.on_ladder ? survey.bots_on_ladders : survey.bots_off_ladders).push_back(body);
    }
    for (const RouteSurveyBot& bot : bots) {
        // A slot past the end of the table gets team 0, so that bot counts as solo.
        const std::uint32_t team =
            bot.slot < survey.team_of_client.size() ? survey.team_of_client[bot.slot] : 0u;
        if (team != 1 && team != 2) survey.solo_clients.push_back(bot.slot);
        if (bot.spreads_team_routes) survey.spread_set.push_back(bot.slot);
        for (const RouteSurveyPlayer& player : players) {
            if (player.slot == bot.slot) step.views[bot.slot] = player.view;
        }
        const auto kept = routes.find(bot.slot);
        // A bot without a kept follower is already in the lists above and only lacks a route and
        // give-way points.
        if (kept == routes.end()) continue;
        const nav::FollowerState& follower = kept->second;
        if (follower.path.size() >= 2) {
            survey.bot_routes.push_back(nav::BotRoute{bot.slot, team, nav::collect_range_pairs(follower.path)});
        }
        for (const math::Vec3& point : follower.give_way_points) {
            built->give_way_points.push_back(GiveWayPoint{bot.slot, point});
        }
    }
    step.stuck.assign(stuck.begin(), stuck.end());
    built->step_state = std::move(step);
    // Points at the `std::any` inside the shared object, so it holds as long as `built` is owned.
    survey.step_state = &built->step_state;
    return built;
}

}  // namespace brov::bots
