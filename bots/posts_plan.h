#pragma once
// Team posts: when a sign of the enemy turns up near an objective a group
// of bots pursues, the nearest half of the group's other members is sent to
// stand guard around it, one about every second, for as long as the signs
// keep coming (20 s after the last). Members still far from the objective
// are sent first to one of its approach points on their way in. Shared by
// every game's team deal; reads only the frame's lists and the tactical
// memory.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bots/goal_row.h"
#include "bots/posts/posts_assign.h"
#include "bots/posts/posts_common.h"
#include "bots/queries.h"
#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots {

using posts::ObjectiveKey;

// Keys order by the key's words, then number, then flag.
bool objective_key_less(const ObjectiveKey& a, const ObjectiveKey& b);

struct PostKey {
    std::uint64_t second_team = 0;
    ObjectiveKey objective;
    bool operator==(const PostKey&) const = default;
    bool operator<(const PostKey& other) const {
        if (second_team != other.second_team) return second_team < other.second_team;
        return objective_key_less(objective, other.objective);
    }
};

struct PostState {
    std::int32_t opened_at = 0;
    std::int32_t expires_at = 0;
    bool reached = false;
    bool operator==(const PostState&) const = default;
};

struct PostAssignment {
    std::int32_t ready_at = 0;
    std::int32_t expires_at = 0;
    ObjectiveKey objective;
    bool operator==(const PostAssignment&) const = default;
};

struct PostStats {
    std::uint64_t reach_time_total_ms = 0;
    std::uint32_t opened = 0;
    std::uint32_t reached = 0;
    bool operator==(const PostStats&) const = default;
};

struct SpreadAssignment {
    std::uint32_t active = 0;
    math::Vec3 point{};
    ObjectiveKey objective;
    std::int32_t assigned_at = 0;
    bool operator==(const SpreadAssignment&) const = default;
};

struct PostMemory {
    std::map<std::uint64_t, PostAssignment> post_assignments;
    std::map<PostKey, PostState> posts;
    // Index 0 team 1, index 1 team 2.
    std::array<PostStats, 2> post_stats{};
    std::map<std::uint64_t, SpreadAssignment> spread_assignments;
};

// A member of a post group: its slot and where it stands.
struct PostMember {
    std::uint64_t slot = 0;
    math::Vec3 position{};
    bool operator==(const PostMember&) const = default;
};

// The bots of one team pursuing one objective; `members` is never empty.
struct PostGroup {
    std::int32_t team = 1;
    ObjectiveKey objective;
    math::Vec3 anchor{};
    std::vector<PostMember> members;
};

// The frame's lists the post plan reads; team events are (team, point).
struct PostFrame {
    std::span<const std::int32_t> team_table;
    std::span<const NoiseEvent> noise_events;
    std::span<const TeamMember> players;
    std::span<const KeyedPoint> team_events;
    std::int32_t now = 0;
    std::uint8_t level_serial = 0;
};

// One bot's post: the chooser's answer and, for a ready holder, the anchor
// to meet at.
struct PostOrder {
    posts::PostAssignment post;
    std::uint64_t slot = 0;
    std::optional<math::Vec3> meeting_point;
    bool operator==(const PostOrder&) const = default;
};

// The draw of the post plan: SplitMix64 of ((slot << 40) | (serial << 8))
// xor `salt`.
std::uint64_t post_plan_draw(std::uint64_t slot, std::uint8_t level_serial, std::uint64_t salt);

// The member with the smallest "near" draw (smaller slot on equal draws);
// none for a group of one.
std::optional<std::uint64_t> post_leader(std::span<const PostMember> members, std::uint8_t level_serial);

// (squared distance to `trigger`, slot) of every member other than the
// leader without an assignment for `key`.
std::vector<std::pair<float, std::uint64_t>> rank_post_volunteers(
    std::span<const PostMember> members, std::optional<std::uint64_t> leader, const ObjectiveKey& key,
    const std::map<std::uint64_t, PostAssignment>& assignments, const math::Vec3& trigger);

struct PostHolders {
    std::vector<PostMember> holders;
    std::vector<PostMember> free;
};

// Holders (the leader and the members whose assignment for `key` is ready)
// and free members, each in member order.
PostHolders split_post_holders(std::span<const PostMember> members, std::optional<std::uint64_t> leader,
                               const ObjectiveKey& key, std::int32_t now,
                               const std::map<std::uint64_t, PostAssignment>& assignments);

// Where a sign of the enemy shows near the group's anchor: a teammate's
// sighting, a noise a member hears, a teammate's fall, an enemy close by.
// None when the first member has no team-play row.
std::optional<math::Vec3> find_post_trigger(const PostFrame& frame, std::span<const BotViewRow> views,
                                            std::span<const ObjectiveGoalRow> rows, const PostGroup& group);

// Opens, refreshes and reaches the group's post, restarts the post records
// of members under fire, and appends one order per member the chooser
// places, holders first: holders choose among `area_posts`, free members
// among `approach_posts`. `records` are the chooser's per-bot records;
// `reject` is handed to it.
void plan_bot_posts(PostMemory& memory, std::map<std::uint64_t, posts::GuardPostMemory>& records,
                    const PostFrame& frame, std::span<const BotViewRow> views,
                    std::span<const ObjectiveGoalRow> rows, const PostGroup& group,
                    std::span<const posts::PostCandidate> area_posts,
                    std::span<const posts::PostCandidate> approach_posts, posts::RejectPost reject,
                    std::vector<PostOrder>& out);

// The approach points within a detour ratio of 1.3, with the ratio, in the
// objective's order.
std::vector<std::pair<float, math::Vec3>> collect_spread_points(std::span<const math::Vec3> approach_points,
                                                                const math::Vec3& member, const math::Vec3& centre,
                                                                float d);

// (slot, approach point) for the members that must head for one, updating
// `assignments`. An assignment ends for good at 160 units from its point,
// nearer the centre than the point, or after 30 s.
std::vector<std::pair<std::uint64_t, math::Vec3>> pick_bot_spread_posts(
    std::span<const math::Vec3> approach_points, const ObjectiveKey& key, const math::Vec3& centre,
    std::span<const PostMember> members, std::map<std::uint64_t, SpreadAssignment>& assignments, std::int32_t now,
    float radius);

}  // namespace brov::bots
