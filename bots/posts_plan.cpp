/*
 * Turns signs of the enemy near a group's objective into guard posts, and gives members still far
 * away an approach point on their way in. plan_bot_posts works in a fixed order: look for a
 * trigger, refresh or open the post, record the first arrival, split members into holders and
 * free, then ask the chooser for places. What lasts between calls lives in the maps passed in. An
 * entry counts for as long as it is in its map: expires_at is written here but not tested. Draws
 * are hashes of slot, level serial and salt, so equal input gives equal draws.
 */
#include "bots/posts_plan.h"

#include <algorithm>
#include <compare>
#include <cmath>

#include "base/hash.h"
#include "bots/roles.h"

namespace brov::bots {

// PostKey's operator< relies on this for its map order, so it must stay a strict ordering over the
// three fields.
bool objective_key_less(const ObjectiveKey& a, const ObjectiveKey& b) {
    if (a.words != b.words) return a.words < b.words;
    if (a.extra != b.extra) return a.extra < b.extra;
    return a.flag < b.flag;
}

// The serial fills bits 8 to 15 and the slot starts at bit 40, so the two never overlap: slot 3
// with serial 2 gives (3 << 40) | 0x200 before the salt.
std::uint64_t post_plan_draw(std::uint64_t slot, std::uint8_t level_serial, std::uint64_t salt) {
    return splitmix64(((slot << 40) | (std::uint64_t{level_serial} << 8)) ^ salt);
}

namespace {

// "near" read as a big-endian word.
constexpr std::uint64_t LEADER_SALT = 0x6E656172u;
constexpr std::int32_t POST_LIFE_MS = 20000;

// Subtracting as unsigned keeps the result right when the clock wraps: from 0x7FFFFFFB to
// 0x80000005 is 10 ms. A negative result means `since` is still ahead, which is how ready_at is
// tested.
std::int32_t plan_elapsed(std::int32_t now, std::int32_t since) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(since));
}

// Equal distances fall back to the slot, since std::sort does not keep the order of ties.
// strong_order also gives NaN a fixed place, where a plain < would break the sort's requirements.
bool closer_pair(const std::pair<float, std::uint64_t>& a, const std::pair<float, std::uint64_t>& b) {
    if (a.first != b.first) return std::is_lt(std::strong_order(a.first, b.first));
    return a.second < b.second;
}

// The pointer refers into `views` and is null when the slot has no row.
const BotView* view_of(std::span<const BotViewRow> views, std::uint64_t slot) {
    for (const BotViewRow& row : views)
        if (row.slot == slot) return &row.view;
    return nullptr;
}

// An assignment for another objective counts as none. `found` is written only on success, so
// callers must test the result before reading through it.
bool assigned_for(const std::map<std::uint64_t, PostAssignment>& assignments, std::uint64_t slot,
                  const ObjectiveKey& key, const PostAssignment** found = nullptr) {
    const auto it = assignments.find(slot);
    if (it == assignments.end() || !(it->second.objective == key)) return false;
    if (found) *found = &it->second;
    return true;
}

bool any_member_within(std::span<const PostMember> members, const math::Vec3& point, float limit) {
    return std::any_of(members.begin(), members.end(),
                       [&](const PostMember& m) { return squared_distance(m.position, point) < limit * limit; });
}

}  // namespace

std::optional<std::uint64_t> post_leader(std::span<const PostMember> members, std::uint8_t level_serial) {
    // A lone bot gets no leader and so can volunteer itself; as leader it would be passed over.
    if (members.size() < 2) return std::nullopt;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> best;  // (draw, slot)
    for (const PostMember& member : members) {
        const std::pair<std::uint64_t, std::uint64_t> mine{post_plan_draw(member.slot, level_serial, LEADER_SALT),
                                                           member.slot};
        if (!best || mine < *best) best = mine;
    }
    return best->second;
}

// The result is in member order; the caller sorts it.
std::vector<std::pair<float, std::uint64_t>> rank_post_volunteers(
    std::span<const PostMember> members, std::optional<std::uint64_t> leader, const ObjectiveKey& key,
    const std::map<std::uint64_t, PostAssignment>& assignments, const math::Vec3& trigger) {
    std::vector<std::pair<float, std::uint64_t>> out;
    for (const PostMember& member : members) {
        // An empty `leader` equals no slot, so then nobody is left out as leader.
        if (leader == member.slot || assigned_for(assignments, member.slot, key)) continue;
        out.emplace_back(squared_distance(member.position, trigger), member.slot);
    }
    return out;
}

// A member whose ready_at is still ahead counts as free, so it keeps its approach task until its
// turn comes.
PostHolders split_post_holders(std::span<const PostMember> members, std::optional<std::uint64_t> leader,
                               const ObjectiveKey& key, std::int32_t now,
                               const std::map<std::uint64_t, PostAssignment>& assignments) {
    PostHolders split;
    for (const PostMember& member : members) {
        const PostAssignment* assignment = nullptr;
        const bool ready = assigned_for(assignments, member.slot, key, &assignment) &&
                           plan_elapsed(now, assignment->ready_at) >= 0;
        (leader == member.slot || ready ? split.holders : split.free).push_back(member);
    }
    return split;
}

// The sources are tried in order and the first match wins, not the nearest one. The group must
// have a member, because front() is read unchecked.
std::optional<math::Vec3> find_post_trigger(const PostFrame& frame, std::span<const BotViewRow> views,
                                            std::span<const ObjectiveGoalRow> rows, const PostGroup& group) {
    const ObjectiveGoalRow* first = find_goal_row(rows, group.members.front().slot);
    if (!first || !first->team_play) return std::nullopt;
    const math::Vec3& anchor = group.anchor;
    // Any living teammate's sighting will do, whether or not that bot belongs to the group.
    for (const BotViewRow& row : views) {
        const BotView& v = row.view;
        if (slot_on_team(frame.team_table, row.slot, group.team) && v.self.alive_playing && !v.self.dead &&
            v.sight.seen && squared_distance(v.sight.point, anchor) < 900.0f * 900.0f)
            return v.sight.point;
    }
    for (const NoiseEvent& noise : frame.noise_events) {
        if (!(squared_distance(noise.point, anchor) < 600.0f * 600.0f)) continue;
        for (const PostMember& member : group.members) {
            // A bot does not react to its own noise, though another member may. The sign test
            // comes first because a negative source would turn into a huge slot number.
            if (noise.source >= 0 && static_cast<std::uint64_t>(noise.source) == member.slot) continue;
            const ObjectiveGoalRow* row = find_goal_row(rows, member.slot);
            // A radius of 800 with a hearing scale of 0.5 reaches 400 units.
            const float reach = noise.radius * (row ? row->hearing_scale : 1.0f);
            if (squared_distance(member.position, noise.point) < reach * reach) return noise.point;
        }
    }
    for (const KeyedPoint& event : frame.team_events) {
        if (event.key == group.team && squared_distance(event.point, anchor) < 700.0f * 700.0f &&
            any_member_within(group.members, event.point, 1500.0f))
            return event.point;
    }
    for (const TeamMember& player : frame.players) {
        if ((player.team == 1 || player.team == 2) && player.team != group.team &&
            squared_distance(player.origin, anchor) < 160.0f * 160.0f &&
            any_member_within(group.members, anchor, 1000.0f))
            return player.origin;
    }
    return std::nullopt;
}

void plan_bot_posts(PostMemory& memory, std::map<std::uint64_t, posts::GuardPostMemory>& records,
                    const PostFrame& frame, std::span<const BotViewRow> views,
                    std::span<const ObjectiveGoalRow> rows, const PostGroup& group,
                    std::span<const posts::PostCandidate> area_posts,
                    std::span<const posts::PostCandidate> approach_posts, posts::RejectPost reject,
                    std::vector<PostOrder>& out) {
    const std::int32_t now = frame.now;
    const ObjectiveKey& key = group.objective;
    const std::size_t side = group.team == 2 ? 1 : 0;
    const std::optional<std::uint64_t> leader = post_leader(group.members, frame.level_serial);
    const PostKey post_key{group.team == 2 ? 1u : 0u, key};
    if (const std::optional<math::Vec3> trigger = find_post_trigger(frame, views, rows, group)) {
        // While the post exists a new sign only extends it and its assignments; no further
        // volunteers are drawn.
        const auto post = memory.posts.find(post_key);
        if (post != memory.posts.end()) {
            post->second.expires_at = now + POST_LIFE_MS;
            for (const PostMember& member : group.members) {
                const auto it = memory.post_assignments.find(member.slot);
                if (it != memory.post_assignments.end() && it->second.objective == key)
                    it->second.expires_at = now + POST_LIFE_MS;
            }
        } else {
            auto volunteers = rank_post_volunteers(group.members, leader, key, memory.post_assignments, *trigger);
            std::sort(volunteers.begin(), volunteers.end(), closer_pair);
            // Half, rounded up: a group of four has a leader and up to three volunteers, of whom
            // two go.
            const std::size_t n = (volunteers.size() + 1) / 2;
            // Going through 32 bits stops a negative time from spreading its sign into the upper
            // half of the salt.
            const auto now64 = static_cast<std::uint64_t>(static_cast<std::uint32_t>(now));
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint64_t slot = volunteers[k].second;
                // The jitter is 0 to 599 ms, less than the 1000 ms step, so the nearer volunteer
                // is always ready first: the first after 0 to 599 ms, the second after 1000 to
                // 1599 ms.
                const auto jitter = static_cast<std::int32_t>(post_plan_draw(slot, frame.level_serial, now64) % 600);
                memory.post_assignments[slot] =
                    PostAssignment{now + 1000 * static_cast<std::int32_t>(k) + jitter, now + POST_LIFE_MS, key};
            }
            // With everyone but the leader already assigned to this objective, no post is opened
            // or counted.
            if (!volunteers.empty()) {
                memory.posts[post_key] = PostState{now, now + POST_LIFE_MS, false};
                ++memory.post_stats[side].opened;
            }
        }
    }
    // Counts the first arrival once per opened post. Only a member with a ready assignment
    // qualifies, so a leader without one does not count however close it stands.
    if (const auto post = memory.posts.find(post_key); post != memory.posts.end() && !post->second.reached) {
        for (const PostMember& member : group.members) {
            const PostAssignment* assignment = nullptr;
            if (!assigned_for(memory.post_assignments, member.slot, key, &assignment) ||
                plan_elapsed(now, assignment->ready_at) < 0 ||
                !(squared_distance(member.position, group.anchor) < 300.0f * 300.0f))
                continue;
            post->second.reached = true;
            PostStats& stats = memory.post_stats[side];
            ++stats.reached;
            // The clamp keeps a negative time from becoming a huge unsigned addend.
            stats.reach_time_total_ms += static_cast<std::uint64_t>(std::max(0, plan_elapsed(now, post->second.opened_at)));
            break;
        }
    }
    // This must follow the opening step, so that a volunteer with zero delay already holds in this
    // same call.
    const PostHolders split = split_post_holders(group.members, leader, key, now, memory.post_assignments);
    // The changed flag tells approach tasks from area tasks in the shared records; the test on
    // record->second.task below depends on it.
    ObjectiveKey free_key = key;
    free_key.flag = 1;
    for (const PostMember& member : split.free) {
        const BotView* view = view_of(views, member.slot);
        if (!view || !(view->sight.seen || view->attacker_known)) continue;
        const auto record = records.find(member.slot);
        if (record == records.end() || !(record->second.task == free_key) || record->second.state == 2) continue;
        // Hold the post it has for the next 30 s.
        record->second.state = 1;
        // Repeated on each call while the member sees an enemy or knows its attacker, so the 30 s
        // run from the last such call.
        record->second.held_since = now;
        record->second.hold_ms = 30000;
    }
    const auto place = [&](std::span<const PostMember> members,
                           std::span<const posts::PostCandidate> candidates, const posts::PickParams& params,
                           const ObjectiveKey& task, bool holders) {
        std::vector<posts::PostBot> bots;
        for (const PostMember& m : members) bots.push_back({m.slot, m.position});
        for (const posts::PostAssignment& placed :
             posts::choose_post(candidates, params, task, bots, records, now, frame.level_serial, reject)) {
            PostOrder order{placed, placed.bot, std::nullopt};
            const PostAssignment* assignment = nullptr;
            // The leader is a holder even without an assignment, and then gets no meeting point.
            if (holders && assigned_for(memory.post_assignments, placed.bot, key, &assignment) &&
                plan_elapsed(now, assignment->ready_at) >= 0)
                order.meeting_point = group.anchor;
            out.push_back(order);
        }
    };
    place(split.holders, area_posts, posts::AREA_PICK, key, true);
    place(split.free, approach_posts, posts::APPROACH_PICK, free_key, false);
}

std::vector<std::pair<float, math::Vec3>> collect_spread_points(std::span<const math::Vec3> approach_points,
                                                                const math::Vec3& member, const math::Vec3& centre,
                                                                float d) {
    std::vector<std::pair<float, math::Vec3>> out;
    for (const math::Vec3& p : approach_points) {
        // With d = 1000, legs of 600 and 500 give 1.1 and the point is kept; 800 and 600 give 1.4
        // and it is dropped. `d` must be above zero.
        const float ratio = (posts::distance_3d(member, p) + posts::distance_3d(p, centre)) / d;
        if (ratio <= 1.3f) out.emplace_back(ratio, p);
    }
    return out;
}

std::vector<std::pair<std::uint64_t, math::Vec3>> pick_bot_spread_posts(
    std::span<const math::Vec3> approach_points, const ObjectiveKey& key, const math::Vec3& centre,
    std::span<const PostMember> members, std::map<std::uint64_t, SpreadAssignment>& assignments, std::int32_t now,
    float radius) {
    std::vector<std::pair<std::uint64_t, math::Vec3>> result;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const PostMember& member = members[i];
        math::Vec3 point{};
        std::int32_t assigned_at = now;
        const auto held = assignments.find(member.slot);
        if (held != assignments.end() && held->second.objective == key) {
            // The inactive entry stays as a marker, so the member gets no second point for this
            // objective.
            if (held->second.active == 0) continue;
            point = held->second.point;
            assigned_at = held->second.assigned_at;
        } else {
            const float d = posts::distance_3d(member.position, centre);
            // Nothing is stored here, so a member that later stands outside the radius can still
            // be given a point.
            if (d < radius) continue;
            // The floor of 1 avoids dividing by zero for a member standing on the centre.
            auto points = collect_spread_points(approach_points, member.position, centre, std::max(d, 1.0f));
            std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
                return std::is_lt(std::strong_order(a.first, b.first));
            });
            if (points.empty()) {
                assignments[member.slot] = SpreadAssignment{0, {}, key, now};
                continue;
            }
            // The member index spreads the group over the points: with three points each, members
            // 0 to 4 take ranks 0, 1, 2, 0, 1. Each ranks its own list, so two may still share a
            // point.
            point = points[i % points.size()].second;
        }
        // A fresh assignment is tested too, so one whose point is under 160 units away is stored
        // as inactive at once.
        const bool active = posts::distance_3d(member.position, point) >= 160.0f &&
                            posts::distance_3d(point, centre) <= posts::distance_3d(member.position, centre) &&
                            plan_elapsed(now, assigned_at) <= 29999;
        // assigned_at is carried over, not renewed, so the time limit runs from the first
        // assignment.
        assignments[member.slot] = SpreadAssignment{active ? 1u : 0u, point, key, assigned_at};
        if (active) result.emplace_back(member.slot, point);
    }
    return result;
}

}  // namespace brov::bots
