/*
 * Runs one tick of team-wide bot planning over the views it is handed. deal_teams completes the
 * input and calls team_deal, which deals bomb zones, folds the bots' goals into rows, groups these
 * by team and objective, and writes exposure, spread goals, event points and posts back into the
 * views. What must last between ticks sits in TacticalMemory and the guard-post records;
 * guard_post_source supplies the post lists and records candidates in that memory. Order matters:
 * zones are dealt before goals are read, and candidates are collected before the route edges use
 * them.
 */
#include "bots/team_deal.h"

#include <algorithm>
#include <bit>

#include "bots/posts/posts_approach.h"
#include "bots/posts/posts_area.h"
#include "bots/roles.h"
#include "nav/tactics.h"
#include "world/collision/query.h"

namespace brov::bots {

namespace {

// Subtracts as unsigned, where wrapping is defined, then reads the result as signed, so a clock
// passing its largest value still gives small spans: from 2147483646 to -2147483646 is 4. A
// negative result means that `since` lies ahead of `now`, as with an expiry not yet reached.
std::int32_t deal_elapsed(std::int32_t now, std::int32_t since) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(since));
}

const BotView* deal_view_of(std::span<const BotViewRow> views, std::uint64_t slot) {
    for (const BotViewRow& row : views)
        if (row.slot == slot) return &row.view;
    return nullptr;
}

// The line test of posts and exposure: a point trace that reaches its end.
bool deal_trace_clear(const world::CollisionWorld& world, const math::Vec3& from, const math::Vec3& to) {
    return world::trace_point_world(world, from, to).fraction >= 1.0f;
}

// The key holds floats as raw words, so the bits are reinterpreted, not converted: 0x3F800000
// reads as 1.0.
float deal_key_float(const posts::ObjectiveKey& key, std::size_t i) {
    return std::bit_cast<float>(key.words.at(i));
}

math::Vec3 deal_key_point(const posts::ObjectiveKey& key, std::size_t first) {
    return {deal_key_float(key, first), deal_key_float(key, first + 1), deal_key_float(key, first + 2)};
}

// The approach cache's kind value of an area, as the capture-the-flag
// edges read the collected candidates.
float deal_area_kind_value(const posts::PostArea& area) { return static_cast<float>(area.index() + 1); }

// Keeps one entry per kind, point and tag. An entry already there is left as it is, so the new
// list does not replace its points; at the limit the oldest entry makes room.
void deal_record_collected(TacticalMemory& tactical, const posts::PostArea& area, std::uint32_t tag,
                           const posts::PostList& list) {
    const float kind = deal_area_kind_value(area);
    const math::Vec3& point = posts::area_centre(area);
    for (const PostCandidateEntry& entry : tactical.collected_candidates) {
        if (std::bit_cast<std::uint32_t>(entry.kind) == std::bit_cast<std::uint32_t>(kind) &&
            entry.point == point && entry.parameter_tag == tag)
            return;
    }
    auto points = std::make_shared<std::vector<math::Vec3>>();
    for (const posts::PostCandidate& candidate : list) points->push_back(candidate.pos);
    if (tactical.collected_candidates.size() >= posts::POST_CACHE_LIMIT)
        tactical.collected_candidates.erase(tactical.collected_candidates.begin());
    tactical.collected_candidates.push_back(PostCandidateEntry{kind, point, tag, std::move(points)});
}

}  // namespace

// Word 0 picks the shape, and any value but 0 and 1 is taken as a cylinder. A box gets its last
// point from `point`, not from the key. A cylinder's last vector takes x and y from words 6 and 7
// but z from word 3: with words 1 to 3 at (10, 20, 30) and words 6 and 7 at (12, 25) it is (12,
// 25, 30).
posts::PostArea post_area_of(const posts::ObjectiveKey& key, const math::Vec3& point) {
    switch (key.words[0]) {
        case 0:
            return posts::Ring{deal_key_point(key, 1), deal_key_float(key, 4), deal_key_float(key, 5)};
        case 1:
            return posts::Box{deal_key_point(key, 1), deal_key_point(key, 4), point};
        default:
            return posts::Cylinder{
                deal_key_point(key, 1), deal_key_float(key, 4), deal_key_float(key, 5),
                math::Vec3{deal_key_float(key, 6), deal_key_float(key, 7), deal_key_float(key, 3)}};
    }
}

// The first list owned by the slot decides; no list, or no nearest node, means the post is not
// refused. The binary search needs the list in ascending node order.
bool post_in_avoid_list(std::span<const std::pair<std::uint64_t, AvoidList>> avoid_lists,
                        const nav::NavGraph& graph, std::uint64_t slot, const math::Vec3& position) {
    for (const auto& [owner, list] : avoid_lists) {
        if (owner != slot) continue;
        const std::optional<std::uint32_t> nearest = nav::nearest_node(graph, position);
        return nearest && std::binary_search(list->begin(), list->end(), *nearest);
    }
    return false;
}

// Builds the callbacks through which team_deal asks for posts. They hold `state` and `tactical` by
// reference and `world` by pointer, so the source must not outlive these, while the graph is
// shared and kept alive. With no graph or world the source comes back empty, which team_deal
// allows for by checking each callback.
DealPostSource guard_post_source(posts::GuardPostState& state, TacticalMemory& tactical,
                                 std::shared_ptr<const nav::NavGraph> graph, std::uint64_t identity,
                                 const world::CollisionWorld* world) {
    DealPostSource source;
    if (!graph || world == nullptr) return source;
    posts::reset_post_cache(state, identity);
    // Collected entries carry no graph identity, so lists from another graph would pass for
    // current ones unless cleared here. The separate flag tells a memory never bound to a graph
    // from one bound to identity 0.
    if (!tactical.graph_identity_set || tactical.graph_identity != identity) {
        tactical.graph_identity_set = true;
        tactical.graph_identity = identity;
        tactical.ranked_candidates.clear();
        tactical.collected_candidates.clear();
    }
    const auto clear = [world](const math::Vec3& from, const math::Vec3& to) {
        return deal_trace_clear(*world, from, to);
    };
    const auto area_posts = [&state, graph, identity, clear](const posts::PostArea& area) {
        return posts::collect_area_posts(state, identity, *graph, posts::LineClear(clear), area);
    };
    source.sight_points = [area_posts](const ObjectiveGoalRow& row) {
        return area_posts(post_area_of(row.key, row.point))->approach_eyes;
    };
    source.area_posts = [area_posts](const PostGroup& group) {
        return area_posts(post_area_of(group.objective, group.anchor));
    };
    source.approach_points = [area_posts](const PostGroup& group) {
        return area_posts(post_area_of(group.objective, group.anchor))->approach_points;
    };
    source.candidates = [&state, &tactical, graph, identity, clear](
                            const PostGroup& group,
                            std::uint8_t mode) -> std::shared_ptr<const posts::PostList> {
        if (mode != 1 && mode != 3) return nullptr;
        const posts::ApproachParams& params = mode == 1 ? posts::STANDARD_APPROACH : posts::TIGHT_APPROACH;
        const posts::PostArea area = post_area_of(group.objective, group.anchor);
        std::shared_ptr<const posts::PostList> list =
            posts::collect_post_candidates(state, identity, *graph, posts::LineClear(clear), area, params);
        // The tag keeps the two modes' lists for one area apart, as long as the mode 3 ceiling is
        // not 0.0.
        const std::uint32_t tag = mode == 1 ? 0u : std::bit_cast<std::uint32_t>(params.ceiling);
        deal_record_collected(tactical, area, tag, *list);
        return list;
    };
    return source;
}

// The team's first defending view with no bomb planted supplies the zones; with no such view or
// fewer than two zones, the team's entry is cleared. The choice is kept per team and level, and
// written only to defenders with both preferred_zone_on and plan_flag_a.
void deal_preferred_zones(TeamDealMemory& memory, std::span<BotViewRow> views,
                          const std::map<std::uint64_t, BotRecord>& bots, std::span<const std::int32_t> team_table,
                          std::uint8_t level_serial, std::int32_t now) {
    if (memory.zones_serial != level_serial) {
        memory.zones_serial = level_serial;
        memory.preferred_zones = {};
    }
    for (std::int32_t team = 1; team <= 2; ++team) {
        PreferredZone& entry = memory.preferred_zones[static_cast<std::size_t>(team - 1)];
        const BotView* watcher = nullptr;
        for (const BotViewRow& row : views) {
            const SdObjectiveView& sd = row.view.sd_objective;
            if (slot_on_team(team_table, row.slot, team) && sd.tag != SD_ABSENT && sd.defender && !sd.planted) {
                watcher = &row.view;
                break;
            }
        }
        if (!watcher || watcher->sd_objective.bomb_zones.size() < 2) {
            entry = PreferredZone{};
        } else {
            std::vector<math::Vec3> points;
            for (const ObjectiveZone& zone : watcher->sd_objective.bomb_zones) points.push_back(zone.walk_point);
            const std::optional<NearestPoint> found = nearest_live_within_1000(views, points, team_table, team);
            if (found) {
                // Each find renews the entry; without one the last choice stays until it runs out.
                // Found at 5000, it is kept at 14999, where the elapsed value is -1, and dropped
                // at 15000, where it is 0.
                entry = PreferredZone{1, found->index, now + 10000};
            } else if (entry.present != 0 && deal_elapsed(now, entry.expires_at) >= 0) {
                entry = PreferredZone{};
            }
        }
        for (BotViewRow& row : views) {
            if (!slot_on_team(team_table, row.slot, team)) continue;
            const auto record = bots.find(row.slot);
            if (record == bots.end() || !record->second.preferred_zone_on || !record->second.plan_flag_a) continue;
            SdObjectiveView& sd = row.view.sd_objective;
            if (sd.tag == SD_ABSENT || !sd.defender) continue;
            // The tag is set both ways, so a view goes back to SD_INPUTS once the team's zone is
            // gone.
            sd.tag = entry.present != 0 ? SD_PREFERRED_ZONE : SD_INPUTS;
            sd.preferred_zone = entry.zone;
        }
    }
}

// Rows follow the order of the views, which later decides the order of the groups and whose mode a
// shared group takes. A slot with no record or no goal gets no row, and purge_post_memory then
// drops its assignments.
std::vector<ObjectiveGoalRow> build_goal_rows(std::span<const BotViewRow> views,
                                              const std::map<std::uint64_t, BotRecord>& bots) {
    std::vector<ObjectiveGoalRow> rows;
    for (const BotViewRow& row : views) {
        const auto record = bots.find(row.slot);
        if (record == bots.end()) continue;
        if (std::optional<ObjectiveGoalRow> goal = objective_goal_fold(row.slot, record->second, row.view))
            rows.push_back(*goal);
    }
    return rows;
}

std::vector<std::pair<std::uint64_t, AvoidList>> collect_avoid_lists(std::span<const ObjectiveGoalRow> rows,
                                                                     std::span<const BotViewRow> views,
                                                                     const ScriptBrushTracker& tracker) {
    std::vector<std::pair<std::uint64_t, AvoidList>> lists;
    for (const ObjectiveGoalRow& row : rows) {
        if (!row.wants_avoid_list) continue;
        const BotView* view = deal_view_of(views, row.slot);
        const std::optional<math::Vec3> position = view ? std::optional(view->self.origin) : std::nullopt;
        AvoidList list = brush_avoid_list(tracker, position);
        if (!list->empty()) lists.emplace_back(row.slot, std::move(list));
    }
    return lists;
}

// Each slot is due in one of every five steps of 50. At 1000 the step is 20, so slots 0 and 5 are
// due; slot 1 waits for step 24, at 1200. Every call within a due step returns true.
bool exposure_due(std::int32_t now, std::uint64_t slot) {
    return (static_cast<std::uint64_t>(static_cast<std::int64_t>(now / 50)) + slot) % 5 == 0;
}

// Gives the share of sight points with a clear line to the bot at eye height or at two thirds of
// it; the lower line is traced only when the upper is blocked. With a view height of 60 the ends
// are 60 and 40 up, and one point of four blocked on both gives 0.75. No points gives no value,
// which also avoids dividing by zero.
std::optional<float> measure_exposure(std::span<const math::Vec3> sight_points, const math::Vec3& origin,
                                      float view_height, const posts::LineClear& line_clear) {
    if (sight_points.empty()) return std::nullopt;
    const math::Vec3 eye = posts::raised(origin, view_height);
    const math::Vec3 low = posts::raised(origin, view_height * 2.0f / 3.0f);
    std::size_t blocked = 0;
    for (const math::Vec3& point : sight_points)
        if (!line_clear(eye, point) && !line_clear(low, point)) ++blocked;
    return 1.0f - static_cast<float>(blocked) / static_cast<float>(sight_points.size());
}

// An event is a remembered player who is missing from the present list but still on the same team
// in the table, placed at the last known origin. One who changed sides gives none.
std::vector<KeyedPoint> team_events(const std::map<std::uint64_t, std::pair<std::int32_t, math::Vec3>>& last_players,
                                    std::span<const std::int32_t> team_table, std::span<const TeamMember> players) {
    std::vector<KeyedPoint> events;
    for (const auto& entry : last_players) {
        const std::uint64_t slot = entry.first;
        const auto& [team, origin] = entry.second;
        if (!slot_on_team(team_table, slot, team)) continue;
        const bool in_play =
            std::any_of(players.begin(), players.end(), [slot](const TeamMember& p) { return p.slot == slot; });
        if (!in_play) events.push_back(KeyedPoint{team, origin});
    }
    return events;
}

// An event from 1000 is still kept at 120999, at an age of 119999, and goes at 121000.
void update_recent_events(std::vector<RecentEvent>& recent, std::span<const KeyedPoint> events, std::int32_t now) {
    std::erase_if(recent, [&](const RecentEvent& e) { return deal_elapsed(now, e.time) > 119999; });
    for (const KeyedPoint& event : events) recent.push_back(RecentEvent{event.key, event.point, now});
}

// A team's input comes from its first view with enemy_home set. With no such view the earlier
// input stays.
void update_flag_inputs(std::array<FlagInput, 2>& flags, std::span<const BotViewRow> views,
                        std::span<const std::int32_t> team_table) {
    for (std::int32_t team = 1; team <= 2; ++team) {
        for (const BotViewRow& row : views) {
            if (!slot_on_team(team_table, row.slot, team)) continue;
            const auto* box = std::get_if<CtfViewBox>(&row.view.gametype_objective);
            if (!box || !box->view->enemy_home) continue;
            flags[static_cast<std::size_t>(team - 1)] = FlagInput{true, box->view->enemy_home_zone.walk_point};
            break;
        }
    }
}

// The lifetimes differ: an assignment ends on expiry or when its slot has no goal row, a post on
// expiry alone, and a spread assignment only with the row. An entry is already expired when `now`
// equals expires_at.
void purge_post_memory(PostMemory& memory, std::span<const ObjectiveGoalRow> rows, std::int32_t now) {
    const auto has_row = [&](std::uint64_t slot) { return find_goal_row(rows, slot) != nullptr; };
    std::erase_if(memory.post_assignments, [&](const auto& entry) {
        return deal_elapsed(now, entry.second.expires_at) >= 0 || !has_row(entry.first);
    });
    std::erase_if(memory.posts, [&](const auto& entry) { return deal_elapsed(now, entry.second.expires_at) >= 0; });
    std::erase_if(memory.spread_assignments, [&](const auto& entry) { return !has_row(entry.first); });
}

// Builds two group lists with side arrays matched by index: post_modes for posts, near_radius for
// approaches. Rows of one team and key share a group, whose mode or radius is that of the row that
// opened it. Mode 2 rows get no approach group.
DealGroups group_goal_rows(std::span<const ObjectiveGoalRow> rows, std::span<const BotViewRow> views,
                           std::span<const std::int32_t> team_table) {
    DealGroups groups;
    const auto push = [&](std::vector<PostGroup>& list, const ObjectiveGoalRow& row, std::int32_t team,
                          const math::Vec3& position) -> std::size_t {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].team == team && list[i].objective == row.key) {
                list[i].members.push_back({row.slot, position});
                return i;
            }
        }
        list.push_back(PostGroup{team, row.key, row.point, {{row.slot, position}}});
        return list.size() - 1;
    };
    for (const ObjectiveGoalRow& row : rows) {
        if (row.post_mode < 1 || row.post_mode > 3) continue;
        const BotView* view = deal_view_of(views, row.slot);
        if (!view || row.slot >= team_table.size()) continue;
        const std::int32_t team = team_table[row.slot];
        if (team != 1 && team != 2) continue;
        // push returns the group's index, which equals the side array's size only for a new group:
        // with two groups and two modes, a new group has index 2 and adds its mode, while a row
        // joining group 1 adds none.
        if (push(groups.posts, row, team, view->self.origin) == groups.post_modes.size())
            groups.post_modes.push_back(row.post_mode);
        if (row.post_mode != 2 &&
            push(groups.approaches, row, team, view->self.origin) == groups.near_radius.size())
            groups.near_radius.push_back(row.near_radius);
    }
    return groups;
}

// Without a graph, posts, exposure and events are skipped, and last_players keeps the list from
// the last run that had one. A null `bots` counts as empty.
TeamDealOutput team_deal(const TeamDealInput& input, TacticalMemory& tactical,
                         std::map<std::uint64_t, posts::GuardPostMemory>& post_records, const DealPostSource& source) {
    static const std::map<std::uint64_t, BotRecord> no_bots;
    const std::map<std::uint64_t, BotRecord>& bots = input.bots ? *input.bots : no_bots;
    TeamDealMemory& memory = tactical.deal;
    TeamDealOutput output;
    assign_by_count(input.views, bots, input.team_table, input.level_serial);
    deal_preferred_zones(memory, input.views, bots, input.team_table, input.level_serial, input.now);
    if (input.graph) {
        const std::vector<ObjectiveGoalRow> rows = build_goal_rows(input.views, bots);
        if (input.brushes) output.avoid_lists = collect_avoid_lists(rows, input.views, *input.brushes);
        if (input.line_clear && source.sight_points) {
            for (const ObjectiveGoalRow& row : rows) {
                for (BotViewRow& view : input.views) {
                    // 640000 is 800 squared, which saves a root. A bot 800 or farther from its
                    // goal is passed over, its stored exposure left alone; the negated test passes
                    // over a NaN distance too.
                    if (view.slot != row.slot || !(squared_distance(view.view.self.origin, row.point) < 640000.0f))
                        continue;
                    if (exposure_due(input.now, view.slot)) {
                        const std::vector<math::Vec3> points = source.sight_points(row);
                        if (const auto seen = measure_exposure(points, view.view.self.origin,
                                                               view.view.self.view_height, *input.line_clear))
                            memory.exposure[view.slot] = *seen;
                        else
                            memory.exposure.erase(view.slot);
                    }
                    // Between due steps the last stored value is handed on. A measurement without
                    // a value has erased it, so exposure_known turns false and no old figure lives
                    // on.
                    const auto stored = memory.exposure.find(view.slot);
                    view.view.exposure_known = stored != memory.exposure.end();
                    view.view.exposure = view.view.exposure_known ? stored->second : 0.0f;
                }
            }
        }
        const DealGroups groups = group_goal_rows(rows, input.views, input.team_table);
        purge_post_memory(memory.posts, rows, input.now);
        for (std::size_t g = 0; g < groups.approaches.size(); ++g) {
            const PostGroup& group = groups.approaches[g];
            if (!source.approach_points) break;
            const std::vector<math::Vec3> points = source.approach_points(group);
            const float radius = groups.near_radius[g] ? 700.0f : 1200.0f;
            for (const auto& [slot, point] : pick_bot_spread_posts(points, group.objective, group.anchor, group.members,
                                                                   memory.posts.spread_assignments, input.now, radius)) {
                for (BotViewRow& row : input.views)
                    if (row.slot == slot) row.view.spread_goal = FoundPoint{true, point};
            }
        }
        // Compares the players remembered from the previous run with the present ones, so it must
        // come before last_players is overwritten below; afterwards nobody would be missing.
        const std::vector<KeyedPoint> events = team_events(memory.last_players, input.team_table, input.players);
        update_recent_events(memory.recent_events, events, input.now);
        std::vector<KeyedPoint> recent;
        for (const RecentEvent& e : memory.recent_events) recent.push_back(KeyedPoint{e.team, e.point});
        for (BotViewRow& row : input.views) {
            const std::optional<std::int32_t> team =
                row.slot < input.team_table.size() ? std::optional(input.team_table[row.slot]) : std::nullopt;
            row.view.team_event_points = collect_team_points(recent, team);
        }
        const PostFrame frame{input.team_table, input.noise_events, input.players, events, input.now,
                              input.level_serial};
        std::vector<PostOrder> orders;
        const nav::NavGraph& graph = *input.graph;
        const auto reject = [&](std::uint64_t slot, const math::Vec3& position) {
            return post_in_avoid_list(output.avoid_lists, graph, slot, position);
        };
        // Groups with approach posts go to plan_bot_posts, which is handed the order list; the
        // others choose among the area posts, and a group with neither gets no orders.
        for (std::size_t g = 0; g < groups.posts.size(); ++g) {
            const PostGroup& group = groups.posts[g];
            const std::uint8_t mode = groups.post_modes[g];
            const std::shared_ptr<const posts::AreaPosts> area =
                source.area_posts ? source.area_posts(group) : nullptr;
            const std::shared_ptr<const posts::PostList> approach =
                (mode == 1 || mode == 3) && source.candidates ? source.candidates(group, mode) : nullptr;
            if (approach && !approach->empty()) {
                // Without area posts the holders choose among the approach posts too.
                const posts::PostList& held = area ? area->posts : *approach;
                plan_bot_posts(memory.posts, post_records, frame, input.views, rows, group, held, *approach,
                               reject, orders);
                continue;
            }
            if (!area || area->posts.empty()) continue;
            std::vector<posts::PostBot> members;
            for (const PostMember& m : group.members) members.push_back({m.slot, m.position});
            for (const posts::PostAssignment& placed :
                 posts::choose_post(area->posts, posts::AREA_PICK, group.objective, members, post_records,
                                    input.now, input.level_serial, reject))
                orders.push_back(PostOrder{placed, placed.bot, std::nullopt});
        }
        // Posts are written only after all groups are planned. If a slot has several orders, the
        // last one stands.
        for (const PostOrder& order : orders) {
            for (BotViewRow& row : input.views)
                if (row.slot == order.slot)
                    row.view.post = DealtPost{order.post.pos, order.post.score, order.post.watch, order.post.route,
                                              order.post.covered, order.meeting_point};
        }
        chase_flag_carrier(memory.carriers, input.views, rows, input.team_table, input.now);
        memory.last_players = map_entries_by_id(input.players);
    }
    // Sightings and flag inputs are updated even without a graph. The route edges come last
    // because they read both, along with the candidates collected while the posts were dealt.
    recent_events_window(memory.team_sightings, input.views, input.team_table, input.now);
    update_flag_inputs(memory.flag_inputs, input.views, input.team_table);
    if (input.graph)
        output.route_edges =
            ctf_route_edges(*input.graph, memory.team_sightings, tactical.collected_candidates, memory.flag_inputs);
    return output;
}

// Erasing the slot from last_players also keeps team_events from reporting it as a missing player
// on the next run. Events already recorded stay until they age out.
void purge_team_deal_slot(TacticalMemory& tactical,
                          std::map<std::uint64_t, posts::GuardPostMemory>& post_records, std::uint64_t slot) {
    TeamDealMemory& memory = tactical.deal;
    memory.last_players.erase(slot);
    memory.exposure.erase(slot);
    memory.posts.post_assignments.erase(slot);
    memory.posts.spread_assignments.erase(slot);
    post_records.erase(slot);
}

// `input` is a copy, so filling in line_clear and brushes leaves the caller's struct alone, and
// brushes the caller set win over those in `parts`. Without tactical memory or guard posts nothing
// is dealt.
TeamDealOutput deal_teams(TeamDealInput input, const world::CollisionWorld* world, TeamDealParts& parts) {
    if (!parts.tactical || !parts.guard_posts) return TeamDealOutput{};
    // Declared outside the `if` so that it lives until team_deal returns, whatever LineClear keeps
    // of it. It dereferences `world`, so it is handed on only when there is one.
    const auto clear = [world](const math::Vec3& from, const math::Vec3& to) {
        return deal_trace_clear(*world, from, to);
    };
    if (world) input.line_clear = posts::LineClear(clear);
    if (!input.brushes) input.brushes = parts.brushes;
    return team_deal(input, *parts.tactical, parts.guard_posts->memory, parts.source);
}

}  // namespace brov::bots
