/*
 * Builds small groups of team members around an objective at the origin, runs the post planner on
 * them at chosen times, and compares what it leaves behind with values worked out by hand or by a
 * second copy of the draw. PlanScene holds the planner's inputs and the memory it updates, so a
 * test that plans twice on one scene depends on the order and times of its calls. The trigger,
 * leader, split, ranking and spread functions are also called directly with minimal inputs. The
 * spread tests carry their state in an assignment map instead.
 */
#include "bots/posts_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace brov::bots {
namespace {

// An independent SplitMix64 mix of slot, serial and salt, so the tests don't take their expected
// draws from the code they check. With 8-bit serials, the serial fills bits 8 to 15 and the slot
// starts at bit 40, so the two can't overlap before the salt is mixed in.
std::uint64_t plan_oracle_draw(std::uint64_t slot, std::uint64_t serial, std::uint64_t salt) {
    std::uint64_t s = ((slot << 40) | (serial << 8)) ^ salt;
    s += 0x9E3779B97F4A7C15ull;
    s = (s ^ (s >> 30)) * 0xBF58476D1CE4E5B9ull;
    s = (s ^ (s >> 27)) * 0x94D049BB133111EBull;
    return s ^ (s >> 31);
}

// Salts the leader's draw. The ready-time jitter uses the planning time as its salt instead.
constexpr std::uint64_t NEAR_SALT = 0x6E656172u;

// Team 1's group of `count` members along +x from the anchor at the origin,
// each with a team-play row, and a seen enemy at the anchor.
struct PlanScene {
    std::vector<BotViewRow> views;
    std::vector<ObjectiveGoalRow> rows;
    // Indexed by slot, with 0 for slots in no team. A slot used in a test must stay below 32.
    std::vector<std::int32_t> teams = std::vector<std::int32_t>(32, 0);
    std::vector<NoiseEvent> noises;
    std::vector<TeamMember> players;
    std::vector<KeyedPoint> events;
    PostGroup group;
    PostMemory memory;
    std::map<std::uint64_t, posts::GuardPostMemory> records;
    std::uint8_t serial = 5;

    // Built anew for each call, so changes a test makes to the lists or the serial between two
    // calls reach the planner.
    PostFrame frame(std::int32_t now) const { return PostFrame{teams, noises, players, events, now, serial}; }
};

// Slots start at 3 and index i gives slot 3 + i: three members are slots 3, 4 and 5 at x = 100,
// 200 and 300. `views`, `rows` and `members` share that index, which lets tests change row 0 to
// affect slot 3.
PlanScene plan_scene(std::size_t count, bool seen = true) {
    PlanScene s;
    s.group.team = 1;
    s.group.objective.words[0] = 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t slot = 3 + i;
        const math::Vec3 at{100.0f * static_cast<float>(i + 1), 0.0f, 0.0f};
        s.group.members.push_back({slot, at});
        BotViewRow row;
        row.slot = slot;
        row.view.self.alive_playing = true;
        row.view.self.origin = at;
        s.views.push_back(row);
        ObjectiveGoalRow goal;
        goal.slot = slot;
        goal.team_play = true;
        s.rows.push_back(goal);
        s.teams[slot] = 1;
    }
    // Only the first member sees the enemy, so a trigger by sight rests on slot 3 alone. Pass
    // false for `seen` when another cause is under test, or this one would hide it.
    if (seen) s.views[0].view.sight = Sighting{true, 20, {0.0f, 0.0f, 0.0f}, {}, 0};
    return s;
}

// Plans with no area or approach posts and drops the orders; what remains to check is the scene's
// memory. That memory carries over to the next call on the same scene.
void run_plan(PlanScene& s, std::int32_t now) {
    std::vector<PostOrder> orders;
    auto accept = [](std::uint64_t, const math::Vec3&) { return false; };
    plan_bot_posts(s.memory, s.records, s.frame(now), s.views, s.rows, s.group, {}, {}, accept, orders);
}

TEST(PostPlan, HalfTheVolunteersTakeTheirTurnsASecondApart) {
    for (const std::size_t volunteers : {1u, 3u, 5u}) {
        SCOPED_TRACE(volunteers);
        // One more member than volunteers, because the leader holds and doesn't volunteer.
        PlanScene s = plan_scene(volunteers + 1);
        const std::optional<std::uint64_t> leader = post_leader(s.group.members, s.serial);
        ASSERT_TRUE(leader);
        const std::int32_t now = 70000;
        run_plan(s, now);
        std::vector<std::uint64_t> by_distance;  // members lie at growing distances
        for (const PostMember& m : s.group.members)
            if (m.slot != *leader) by_distance.push_back(m.slot);
        // Half, rounded up: 1, 3 and 5 volunteers give 1, 2 and 3 assignments, taken from the
        // nearest on.
        const std::size_t assigned = (volunteers + 1) / 2;
        EXPECT_EQ(s.memory.post_assignments.size(), assigned);
        for (std::size_t k = 0; k < assigned; ++k) {
            const PostAssignment& a = s.memory.post_assignments.at(by_distance[k]);
            // The jitter stays below 600 ms, so the turns keep their order: the second falls
            // between 71000 and 71599, the third not before 72000.
            const auto jitter = static_cast<std::int32_t>(plan_oracle_draw(by_distance[k], s.serial, now) % 600);
            EXPECT_EQ(a.ready_at, now + 1000 * static_cast<std::int32_t>(k) + jitter);
            EXPECT_EQ(a.expires_at, now + 20000);
        }
        // One trigger opens one post, however many members are assigned to it.
        EXPECT_EQ(s.memory.posts.size(), 1u);
        EXPECT_EQ(s.memory.post_stats[0].opened, 1u);
    }
}

// With nobody else to go, a single member must not be kept back as leader, or the trigger would
// get no answer.
TEST(PostPlan, LoneMemberHasNoLeaderAndVolunteers) {
    PlanScene s = plan_scene(1);
    EXPECT_FALSE(post_leader(s.group.members, s.serial));
    run_plan(s, 1000);
    EXPECT_EQ(s.memory.post_assignments.count(3), 1u);
}

TEST(PostPlan, ExistingPostIsRefreshedWithoutNewAssignments) {
    PlanScene s = plan_scene(3);
    run_plan(s, 1000);
    const std::size_t before = s.memory.post_assignments.size();
    // The newcomer is nearer to the anchor than the others, so it would be the first choice if the
    // second run handed out assignments again.
    s.group.members.push_back({30, {50.0f, 0.0f, 0.0f}});
    run_plan(s, 5000);
    EXPECT_EQ(s.memory.post_assignments.size(), before);
    EXPECT_EQ(s.memory.post_assignments.count(30), 0u);
    // The second run at 5000 moves the end to 5000 + 20000, for the assignments as well as for the
    // post.
    for (const auto& [slot, a] : s.memory.post_assignments) EXPECT_EQ(a.expires_at, 25000) << slot;
    EXPECT_EQ(s.memory.posts.begin()->second.expires_at, 25000);
    EXPECT_EQ(s.memory.post_stats[0].opened, 1u);
}

TEST(PostPlan, ReadyAssigneeNearTheAnchorReachesThePostOnce) {
    PlanScene s = plan_scene(2);
    run_plan(s, 1000);
    ASSERT_EQ(s.memory.post_assignments.size(), 1u);
    // Read from the first run because it holds a drawn jitter. Planning at exactly this time also
    // shows that the ready time itself counts as ready.
    const std::int32_t ready = s.memory.post_assignments.begin()->second.ready_at;
    run_plan(s, ready);
    EXPECT_TRUE(s.memory.posts.begin()->second.reached);
    EXPECT_EQ(s.memory.post_stats[0].reached, 1u);
    // The time is measured from the post's opening at 1000, not from the moment the member became
    // ready.
    EXPECT_EQ(s.memory.post_stats[0].reach_time_total_ms, static_cast<std::uint64_t>(ready - 1000));
    // A post already marked as reached must not add to the count again on later runs.
    run_plan(s, ready + 100);
    EXPECT_EQ(s.memory.post_stats[0].reached, 1u);
}

TEST(PostPlan, NoiseIsNotHeardByItsOwnSource) {
    PlanScene s = plan_scene(2, false);
    // Member 3 stands 20 units from the noise and member 4 stands 80, so once its own source is
    // ruled out nobody hears it.
    s.noises.push_back(NoiseEvent{3, {120.0f, 0.0f, 0.0f}, 50.0f});  // only member 3 is within reach
    EXPECT_FALSE(find_post_trigger(s.frame(0), s.views, s.rows, s.group));
    // A source of -1 belongs to no member, so member 3 now hears the same noise, and the trigger
    // is the noise's point.
    s.noises[0].source = -1;
    EXPECT_EQ(find_post_trigger(s.frame(0), s.views, s.rows, s.group), (math::Vec3{120.0f, 0.0f, 0.0f}));
    // The only member in reach no longer has team play, which leaves nobody whose hearing counts.
    s.rows[0].team_play = false;
    EXPECT_FALSE(find_post_trigger(s.frame(0), s.views, s.rows, s.group));
}

TEST(PostPlan, TeamEventsAndCloseEnemiesTrigger) {
    PlanScene s = plan_scene(2, false);
    // The first event is keyed to team 2 and doesn't trigger team 1's group; the next one carries
    // team 1's key.
    s.events.push_back({2, {10.0f, 0.0f, 0.0f}});
    EXPECT_FALSE(find_post_trigger(s.frame(0), s.views, s.rows, s.group));
    s.events.push_back({1, {20.0f, 0.0f, 0.0f}});
    EXPECT_EQ(find_post_trigger(s.frame(0), s.views, s.rows, s.group), (math::Vec3{20.0f, 0.0f, 0.0f}));
    // Without the events, the player of team 2 standing 159 units from the anchor is the only
    // possible cause. No bot has to see it.
    s.events.clear();
    s.players.push_back({9, 2, {0.0f, 159.0f, 0.0f}});
    EXPECT_EQ(find_post_trigger(s.frame(0), s.views, s.rows, s.group), (math::Vec3{0.0f, 159.0f, 0.0f}));
}

TEST(PostPlan, LeaderIsTheSmallestNearDraw) {
    PlanScene s = plan_scene(6);
    for (const std::uint8_t serial : {std::uint8_t{1}, std::uint8_t{77}}) {
        SCOPED_TRACE(int{serial});
        std::uint64_t expected = 0;
        std::uint64_t best = ~0ull;
        for (const PostMember& m : s.group.members) {
            const std::uint64_t d = plan_oracle_draw(m.slot, serial, NEAR_SALT);
            if (d < best) {
                best = d;
                expected = m.slot;
            }
        }
        EXPECT_EQ(post_leader(s.group.members, serial), expected);
        // Asking again must give the same slot: the leader follows from the slots and the serial,
        // not from a running random state.
        EXPECT_EQ(post_leader(s.group.members, serial), expected);
    }
}

// At time 100, member 2 is ready exactly now and holds beside leader 1. Member 3 is ready 1 ms
// later and stays free, and member 4 is ready but for another objective. Both lists keep the
// members' order.
TEST(PostPlan, SplitKeepsTheLeaderAndReadyAssignees) {
    const std::vector<PostMember> members{{1, {}}, {2, {}}, {3, {}}, {4, {}}};
    ObjectiveKey key;
    key.words[0] = 7;
    ObjectiveKey other = key;
    // Differs in `extra` alone, so the test fails if key comparison leaves that field out.
    other.extra = 1;
    const std::map<std::uint64_t, PostAssignment> assignments{
        {2, {100, 900, key}}, {3, {101, 900, key}}, {4, {0, 900, other}}};
    const PostHolders split = split_post_holders(members, 1, key, 100, assignments);
    EXPECT_EQ(split.holders, (std::vector<PostMember>{{1, {}}, {2, {}}}));
    EXPECT_EQ(split.free, (std::vector<PostMember>{{3, {}}, {4, {}}}));
    // Members 2 and 3 already have an assignment for this key, ready or not, and the leader stays
    // out. An assignment for another objective doesn't bar member 4.
    const auto volunteers = rank_post_volunteers(members, 1, key, assignments, {});
    EXPECT_EQ(volunteers, (std::vector<std::pair<float, std::uint64_t>>{{0.0f, 4}}));
}

TEST(PostPlan, HoldersTakeAreaPostsAndFreeMembersApproachPosts) {
    // Two members and no trigger: the leader holds, the other is free.
    PlanScene s = plan_scene(2, false);
    const std::optional<std::uint64_t> leader = post_leader(s.group.members, s.serial);
    ASSERT_TRUE(leader);
    // The area post lies on the +y side and the approach post on the -y side, so an order's
    // position tells which list it came from.
    const posts::PostList area{posts::PostCandidate{{0, 300, 0}, 1.0f, {0, 600, 0}, posts::NO_ROUTE, true}};
    const posts::PostList approach{posts::PostCandidate{{0, -300, 0}, 1.0f, {0, -600, 0}, 0, true}};
    std::vector<PostOrder> orders;
    auto accept = [](std::uint64_t, const math::Vec3&) { return false; };
    plan_bot_posts(s.memory, s.records, s.frame(1000), s.views, s.rows, s.group, area, approach, accept,
                   orders);
    // Must hold before the orders are indexed. The holder's order comes first, then the free
    // member's.
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].slot, *leader);
    EXPECT_EQ(orders[0].post.pos, area[0].pos);
    EXPECT_NE(orders[1].slot, *leader);
    EXPECT_EQ(orders[1].post.pos, approach[0].pos);
    EXPECT_EQ(s.records.at(orders[1].slot).task.flag, 1u) << "the free members' task";
}

TEST(PostSpread, RadiusBoundIsInclusive) {
    const std::vector<math::Vec3> points{{600.0f, 50.0f, 0.0f}};
    const ObjectiveKey key;
    // A member exactly 1200 units out gets a point, while one at 1199.9 gets none and leaves no
    // assignment behind.
    for (const float x : {1200.0f, 1199.9f}) {
        SCOPED_TRACE(x);
        std::map<std::uint64_t, SpreadAssignment> assignments;
        const std::vector<PostMember> members{{1, {x, 0.0f, 0.0f}}};
        const auto picked = pick_bot_spread_posts(points, key, {}, members, assignments, 0, 1200.0f);
        EXPECT_EQ(picked.size(), x >= 1200.0f ? 1u : 0u);
        EXPECT_EQ(assignments.size(), x >= 1200.0f ? 1u : 0u);
    }
}

TEST(PostSpread, AssignmentEndsForGood) {
    const std::vector<math::Vec3> points{{600.0f, 0.0f, 0.0f}, {0.0f, 1300.0f, 0.0f}};
    const ObjectiveKey key;
    struct Case {
        const char* name;
        math::Vec3 second;
        std::int32_t second_time;
        bool active;
    };
    const std::vector<Case> cases{
        {"walking in", {900.0f, 0.0f, 0.0f}, 1000, true},
        {"at 160 units", {760.0f, 0.0f, 0.0f}, 1000, true},
        {"inside 160", {759.9f, 0.0f, 0.0f}, 1000, false},
        {"past the point", {500.0f, 0.0f, 0.0f}, 1000, false},
        {"after 30 s", {900.0f, 0.0f, 0.0f}, 30000, false},
        {"just before 30 s", {900.0f, 0.0f, 0.0f}, 29999, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One map serves all the calls of a case, since the assignment made by the first call is
        // what the later ones continue or end.
        std::map<std::uint64_t, SpreadAssignment> assignments;
        const std::vector<PostMember> start{{1, {1300.0f, 0.0f, 0.0f}}};
        const auto first = pick_bot_spread_posts(points, key, {}, start, assignments, 0, 1200.0f);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].second, points[0]);  // the far point's detour is too long
        // At x = 900 the member is inside the 1200 radius yet keeps its point: the radius decides
        // who starts, not who goes on.
        const std::vector<PostMember> later{{1, c.second}};
        const auto second = pick_bot_spread_posts(points, key, {}, later, assignments, c.second_time, 1200.0f);
        EXPECT_EQ(second.size(), c.active ? 1u : 0u);
        if (!c.active) {
            // Once ended, never again for this objective, even back far away.
            EXPECT_TRUE(pick_bot_spread_posts(points, key, {}, start, assignments, c.second_time, 1200.0f).empty());
        }
    }
}

TEST(PostSpread, MembersTakePointsByIndex) {
    // The first two points lie almost on the straight way in from x = 1500. The third is behind
    // the objective and costs 2500 + 1000 units against 1500, so it isn't offered.
    const std::vector<math::Vec3> points{{1000.0f, 10.0f, 0.0f}, {1000.0f, -10.0f, 0.0f}, {-1000.0f, 0.0f, 0.0f}};
    std::map<std::uint64_t, SpreadAssignment> assignments;
    const std::vector<PostMember> members{{1, {1500.0f, 0.0f, 0.0f}}, {2, {1500.0f, 0.0f, 0.0f}}};
    const auto picked = pick_bot_spread_posts(points, ObjectiveKey{}, {}, members, assignments, 0, 1200.0f);
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0].second, points[0]);
    EXPECT_EQ(picked[1].second, points[1]);
    EXPECT_EQ(collect_spread_points(points, members[0].position, {}, 1500.0f).size(), 2u);
}

}  // namespace
}  // namespace brov::bots
