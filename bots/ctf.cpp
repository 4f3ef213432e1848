/*
 * Turns what a team knows in capture the flag into two results: graph edges for its route plans,
 * and meeting marks for bots that should close in on a carrier. Edges come from the nodes around
 * sightings and cached posts, gathered as ordered pairs, then sorted and stripped of repeats. The
 * chase refreshes or drops a team's carrier sighting, ranks the idle bots by distance to the
 * sighted point and writes the mark into the views of the nearest two. The sightings belong to the
 * caller and must be passed in again on the next call, since the chase lives on them once nobody
 * sees the carrier.
 */
#include "bots/ctf.h"

#include <algorithm>
#include <compare>
#include <variant>

#include "base/internal_error.h"
#include "bots/roles.h"

namespace brov::bots {

// The point must match exactly, with no tolerance, so a flag that has moved slightly finds no
// posts. Entries without a candidate list are skipped, and a candidate found in two entries
// appears twice.
std::vector<math::Vec3> cached_post_points(std::span<const PostCandidateEntry> cache, const math::Vec3& q) {
    std::vector<math::Vec3> points;
    for (const PostCandidateEntry& entry : cache) {
        if (entry.kind != 1.0f || !(entry.point == q) || !entry.candidates) continue;
        points.insert(points.end(), entry.candidates->begin(), entry.candidates->end());
    }
    return points;
}

namespace {

// Putting the smaller node first makes 5 to 7 and 7 to 5 the same pair (5, 7). Overlapping areas
// still add repeats, which the caller has to remove.
void push_edges_around(const nav::NavGraph& graph, const math::Vec3& point, float half_width,
                       std::vector<EdgePair>& pairs) {
    for (std::uint32_t node : nav::nodes_within_radius(graph, point, half_width, 200.0f)) {
        for (const nav::NavEdge& edge : brov::at(graph.edges, node))
            pairs.emplace_back(std::min(node, edge.target), std::max(node, edge.target));
    }
}

// Orders by distance in the floats' total order, then by slot.
bool idle_before(const std::pair<float, std::uint64_t>& a, const std::pair<float, std::uint64_t>& b) {
    // The strong order also ranks a NaN, which a plain `<` cannot, and so keeps the sort's
    // comparison consistent. Equal distances, 0 and -0 included, fall through to the slot.
    if (a.first != b.first) return std::is_lt(std::strong_order(a.first, b.first));
    return a.second < b.second;
}

bool ctf_in_play(const BotView& view) { return view.self.alive_playing && !view.self.dead; }

// Null when the view belongs to another game type or its box is empty. The pointer leads into the
// row's own view and is good only as long as that is.
const CtfObjectiveView* ctf_view(const BotView& view) {
    const auto* box = std::get_if<CtfViewBox>(&view.gametype_objective);
    return box ? box->view.get() : nullptr;
}

}  // namespace

std::vector<TeamEdges> ctf_route_edges(const nav::NavGraph& graph, std::span<const TeamSighting> sightings,
                                       std::span<const PostCandidateEntry> cache,
                                       const std::array<FlagInput, 2>& flags) {
    std::vector<TeamEdges> result;
    for (std::uint32_t team = 1; team <= 2; ++team) {
        const FlagInput& flag = flags[team - 1];
        // Without a present flag its point means nothing, so no cached posts are looked up and
        // only sightings count.
        const std::vector<math::Vec3> extra = flag.present ? cached_post_points(cache, flag.point)
                                                           : std::vector<math::Vec3>{};
        std::vector<EdgePair> pairs;
        for (const TeamSighting& sighting : sightings)
            if (sighting.team == team) push_edges_around(graph, sighting.point, 600.0f, pairs);
        for (const math::Vec3& point : extra) push_edges_around(graph, point, 300.0f, pairs);
        // Sorting has to come first, because unique removes only neighbouring repeats.
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        if (!pairs.empty()) result.push_back(TeamEdges{team, std::move(pairs)});
    }
    return result;
}

std::vector<std::pair<float, std::uint64_t>> collect_idle_bots(std::span<const BotViewRow> views,
                                                               std::span<const ObjectiveGoalRow> rows,
                                                               std::span<const std::int32_t> team_table,
                                                               std::int32_t team, const math::Vec3& p) {
    std::vector<std::pair<float, std::uint64_t>> out;
    for (const BotViewRow& row : views) {
        if (!slot_on_team(team_table, row.slot, team) || !ctf_in_play(row.view)) continue;
        const ObjectiveGoalRow* goal = find_goal_row(rows, row.slot);
        if (!goal || !goal->team_play) continue;
        const CtfObjectiveView* ctf = ctf_view(row.view);
        // A flag carrier stays out of the chase unless it is alone.
        if (!ctf || (ctf->carrying && !ctf->alone)) continue;
        // The squared distance ranks the bots just as the distance would and needs no square root.
        out.emplace_back(squared_distance(row.view.self.origin, p), row.slot);
    }
    return out;
}

void chase_flag_carrier(std::array<CarrierSighting, 2>& sightings, std::span<BotViewRow> views,
                        std::span<const ObjectiveGoalRow> rows, std::span<const std::int32_t> team_table,
                        std::int32_t now) {
    for (std::int32_t team = 1; team <= 2; ++team) {
        CarrierSighting& sighting = sightings[static_cast<std::size_t>(team - 1)];
        // The first capture-the-flag view among the team's bots speaks for the whole team, even if
        // that bot is dead.
        const CtfObjectiveView* first = nullptr;
        for (const BotViewRow& row : views) {
            if (!slot_on_team(team_table, row.slot, team)) continue;
            if ((first = ctf_view(row.view))) break;
        }
        if (!first || first->own_flag_carried_tag != 1) {
            sighting.active = 0;
            continue;
        }
        const std::uint64_t carrier = first->own_flag_carrier;
        math::Vec3 p{};
        // A sighting counts only from a teammate in play who sees the carrier's own slot; seeing
        // another enemy does not renew it. The first such bot in view order wins.
        const auto seer = std::find_if(views.begin(), views.end(), [&](const BotViewRow& row) {
            return slot_on_team(team_table, row.slot, team) && ctf_in_play(row.view) && row.view.sight.seen &&
                   row.view.sight.slot == carrier;
        });
        if (seer != views.end()) {
            sighting = CarrierSighting{1, seer->view.sight.point, now};
            p = sighting.point;
        } else if (sighting.active != 0 &&
                   static_cast<std::int32_t>(static_cast<std::uint32_t>(now) -
                                             static_cast<std::uint32_t>(sighting.seen_at)) <= 4999) {
            // Seen at 1000, the point still serves at 5999 (age 4999) but not at 6000. The age is
            // subtracted unsigned, so a wrapping clock causes no signed overflow.
            p = sighting.point;
        } else {
            // Too old a sighting marks nobody but stays active; only a flag no longer carried, or
            // a team without a view, clears it.
            continue;
        }
        std::vector<std::pair<float, std::uint64_t>> idle = collect_idle_bots(views, rows, team_table, team, p);
        std::stable_sort(idle.begin(), idle.end(), idle_before);
        for (std::size_t i = 0; i < idle.size() && i < 2; ++i) {
            const auto view = std::find_if(views.begin(), views.end(),
                                           [&](const BotViewRow& row) { return row.slot == idle[i].second; });
            if (view == views.end()) continue;
            // Writes through the span into the caller's view. Marks set earlier on other bots are
            // not cleared here.
            if (auto* box = std::get_if<CtfViewBox>(&view->view.gametype_objective)) box->view->meet_mark = p;
        }
    }
}

}  // namespace brov::bots
