/*
 * Drives the post choice through a small wrapper that fixes the task and gives a default time and
 * salt. Most tests prepare a memory map, run the choice and compare both the returned assignments
 * and the rewritten entries, since a wrong counter or hold start shows in memory and not in the
 * output. Where a certain winner is expected, scores and distances are set so that the random
 * preference, at most 0.35, cannot change it. A recording rejecter stands in for the caller's
 * veto.
 */
#include "bots/posts/posts_assign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "base/internal_error.h"

namespace brov::bots::posts {
namespace {

const ObjectiveKey PICK_TASK{{1, 2, 3, 4, 5, 6, 7, 8}, 9, 1};
// Differs from PICK_TASK in its last number alone, which is enough to make a remembered post count
// as another task's.
const ObjectiveKey OTHER_PICK_TASK{{1, 2, 3, 4, 5, 6, 7, 8}, 9, 0};
constexpr std::int32_t PICK_NOW = 100000;
constexpr std::uint32_t PICK_SALT = 7;

PostCandidate pick_post(float x, float y, float score, std::uint8_t route = NO_ROUTE) {
    return PostCandidate{{x, y, 0}, score, {x, y + 500, 0}, route, false};
}

// Rejects the listed (bot, position) pairs and records every question.
struct PickRejects {
    std::set<std::pair<std::uint64_t, math::Vec3>> rejected;
    // Mutable because the call operator is const; tests read it to see whether any question was
    // asked.
    mutable std::size_t asked = 0;
    bool operator()(std::uint64_t bot, const math::Vec3& pos) const {
        ++asked;
        return rejected.count({bot, pos}) != 0;
    }
};

// A bot holding `post` for the task since `held_for` ms of a 9000 ms hold.
GuardPostMemory holding(const math::Vec3& post, std::int32_t held_for, std::uint32_t counter = 3,
                        float spacing = 128) {
    GuardPostMemory m;
    m.state = 1;
    m.post = post;
    // This score, watch point, route and covered flag match no listed candidate, so an output
    // carrying them must come from memory.
    m.score = 0.77f;
    m.watch = {9, 9, 9};
    m.route = 4;
    m.covered = true;
    m.task = PICK_TASK;
    m.hold_ms = 9000;
    m.held_since = PICK_NOW - held_for;
    // Assigned 1000 ms before the hold began, as if the bot had walked there first.
    m.assigned_at = m.held_since - 1000;
    m.counter = counter;
    m.spacing = spacing;
    return m;
}

std::vector<PostAssignment> pick(std::span<const PostCandidate> candidates, const PickParams& params,
                                 std::span<const PostBot> bots, std::map<std::uint64_t, GuardPostMemory>& memory,
                                 const PickRejects& rejects = {}, std::int32_t now = PICK_NOW,
                                 std::uint32_t salt = PICK_SALT) {
    return choose_post(candidates, params, PICK_TASK, bots, memory, now, salt, rejects);
}

std::int32_t expected_hold(const PickParams& params, std::uint64_t bot, std::uint32_t counter,
                           std::uint32_t salt = PICK_SALT) {
    // Repeats the sum used for a new assignment; for the area set it lies in 8000 to 15999, as the
    // remainder is at most 7999.
    return static_cast<std::int32_t>(params.hold_min_ms +
                                     post_draw(bot, salt, counter) % static_cast<std::uint64_t>(params.hold_span_ms));
}

TEST(PostPickDraw, SplitMix64FirstOutputs) {
    // The generator's first three outputs from seed 0 are the draws whose
    // seeds are 0, one increment and two increments.
    EXPECT_EQ(post_draw(0, 0, 0), 0xE220A8397B1DCDAFULL);
    // Key, salt and counter line up as 0x9E3779, 0xB97F4A7C and 0x15, giving the seed
    // 0x9E3779B97F4A7C15.
    EXPECT_EQ(post_draw(0x9E3779, 0xB97F4A7C, 0x15), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(post_draw(0x3C6EF3, 0x72FE94F8, 0x2A), 0x06C45D188009454FULL);
}

TEST(PostPickHold, HoldLengths) {
    struct Case {
        const char* name;
        const PickParams& params;
        std::int32_t low;
        std::int32_t high;
    };
    const Case cases[] = {{"area", AREA_PICK, 8000, 15999}, {"approach", APPROACH_PICK, 15000, 29999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PostCandidate posts[] = {pick_post(0, 0, 1)};
        // Each extreme starts at the opposite end of the range, so the holds seen can only pull it
        // inwards to a real value.
        std::int32_t shortest = c.high;
        std::int32_t longest = c.low;
        for (std::uint64_t bot = 1; bot <= 200; ++bot) {
            // A fresh memory per bot makes each one a first choice with counter 0.
            std::map<std::uint64_t, GuardPostMemory> memory;
            const PostBot bots[] = {{bot, {0, 0, 0}}};
            ASSERT_EQ(pick(posts, c.params, bots, memory).size(), 1U);
            const GuardPostMemory& m = memory.at(bot);
            EXPECT_EQ(m.hold_ms, expected_hold(c.params, bot, 0));
            EXPECT_GE(m.hold_ms, c.low);
            EXPECT_LE(m.hold_ms, c.high);
            shortest = std::min(shortest, m.hold_ms);
            longest = std::max(longest, m.hold_ms);
            EXPECT_EQ(m.state, 1U);  // standing on it
            EXPECT_EQ(m.held_since, PICK_NOW);
            EXPECT_EQ(m.counter, 0U);
            EXPECT_EQ(m.spacing, c.params.spacings[0]);
        }
        // The 200 holds must spread over more than half the range, 3999 ms for the area set, which
        // a constant or narrow draw would fail.
        EXPECT_GT(longest - shortest, (c.high - c.low) / 2);
    }
}

TEST(PostPickSpacing, ClaimsKeepLaterBotsAway) {
    const PostCandidate a = pick_post(0, 0, 1.0f);
    // Only 100 from a, inside the 128 spacing; c at 400 is outside it.
    const PostCandidate b = pick_post(100, 0, 0.5f);
    const PostCandidate c = pick_post(400, 0, 0.5f);
    struct Case {
        const char* name;
        std::vector<PostCandidate> posts;
        bool second_rejects_a;
        math::Vec3 second_post;
        float second_spacing;
    };
    // In the last case a, 100 from the second bot, is still worth at least 1.0 − 0.067, while b
    // reaches at most 0.85, so both bots share a.
    const Case cases[] = {
        {"the 128 pass finds the far post", {a, b, c}, true, c.pos, 128.0f},
        {"the 0 pass gives the near post", {a, b}, true, b.pos, 0.0f},
        {"the 0 pass shares a post", {a, b}, false, a.pos, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::map<std::uint64_t, GuardPostMemory> memory;
        PickRejects rejects;
        if (k.second_rejects_a) rejects.rejected.insert({2, a.pos});
        const PostBot bots[] = {{1, {0, 0, 0}}, {2, {100, 0, 0}}};
        const auto out = pick(k.posts, AREA_PICK, bots, memory, rejects);
        ASSERT_EQ(out.size(), 2U);
        EXPECT_EQ(out[0].pos, a.pos);
        EXPECT_EQ(memory.at(1).spacing, 128.0f);
        EXPECT_EQ(out[1].bot, 2U);
        EXPECT_EQ(out[1].pos, k.second_post);
        EXPECT_EQ(memory.at(2).spacing, k.second_spacing);
    }
}

TEST(PostPickKeep, HoldRunningOut) {
    const math::Vec3 old{0, 0, 0};
    const PostCandidate same = pick_post(0, 0, 0.9f);
    // Within 64 of the old post, so it is barred even with a high score.
    const PostCandidate close = pick_post(50, 0, 0.9f);
    const PostCandidate far = pick_post(300, 0, 0.1f);
    struct Case {
        const char* name;
        std::int32_t held_for;
        std::vector<PostCandidate> posts;
        bool chose_again;
        PostAssignment out;
    };
    // A hold of 9000 still stands at 8999 and ends at 9000. The third case falls back to the old
    // post and returns the remembered 0.77, not the 0.9 of the listing.
    const Case cases[] = {
        {"hold left", 8999, {same, close, far}, false, {3, old, 0.77f, {9, 9, 9}, 4, true}},
        {"hold out, a post farther than 64", 9000, {same, close, far}, true,
         {3, far.pos, far.score, far.watch, NO_ROUTE, false}},
        {"hold out, the old post again", 9000, {same, close}, true, {3, old, 0.77f, {9, 9, 9}, 4, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::uint64_t, GuardPostMemory> memory{{3, holding(old, c.held_for)}};
        const GuardPostMemory before = memory.at(3);
        const PostBot bots[] = {{3, {0, 0, 0}}};
        const auto out = pick(c.posts, AREA_PICK, bots, memory);
        ASSERT_EQ(out.size(), 1U);
        EXPECT_EQ(out[0], c.out);
        const GuardPostMemory& m = memory.at(3);
        if (!c.chose_again) {
            EXPECT_EQ(m, before);
            continue;
        }
        EXPECT_EQ(m.counter, 4U);
        EXPECT_EQ(m.hold_ms, expected_hold(AREA_PICK, 3, 4));
        EXPECT_EQ(m.held_since, PICK_NOW);
        EXPECT_EQ(m.assigned_at, PICK_NOW);
        const bool again = c.out.pos == old;
        // The fallback records spacing 0, while the far post was found in the 128 pass.
        EXPECT_EQ(m.spacing, again ? 0.0f : 128.0f);
        EXPECT_EQ(m.state, again ? 1U : 0U);  // the bot stands on the old post
    }
}

TEST(PostPickKeep, WalkingTooLong) {
    const math::Vec3 post{0, 0, 0};
    const PostCandidate posts[] = {pick_post(0, 0, 0.9f), pick_post(500, 0, 0.1f)};
    struct Case {
        const char* name;
        std::int32_t walked;
        math::Vec3 bot;
        std::uint32_t state;
        math::Vec3 got;
    };
    // The walk limit of the area set is 20000 ms, so 19999 is the last moment a walking bot keeps
    // its post.
    const Case cases[] = {
        {"still walking", 19999, {200, 0, 0}, 0, post},
        // 31 off horizontally and 95 below counts as there.
        {"arrived", 19999, {31, 0, -95}, 1, post},
        {"walked too long", 20000, {200, 0, 0}, 0, {500, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardPostMemory walking = holding(post, 0);
        // Switched to walking, with the start times moved back; the time limit then runs from
        // assigned_at.
        walking.state = 0;
        walking.assigned_at = PICK_NOW - c.walked;
        walking.held_since = walking.assigned_at;
        std::map<std::uint64_t, GuardPostMemory> memory{{3, walking}};
        const PostBot bots[] = {{3, c.bot}};
        const auto out = pick(posts, AREA_PICK, bots, memory);
        ASSERT_EQ(out.size(), 1U);
        EXPECT_EQ(out[0].pos, c.got);
        const GuardPostMemory& m = memory.at(3);
        EXPECT_EQ(m.state, c.state);
        EXPECT_EQ(m.counter, c.got == post ? 3U : 4U);
        // The hold starts now on arrival or on a new choice; a bot still walking keeps its old
        // value.
        EXPECT_EQ(m.held_since, c.state == 1 || c.got != post ? PICK_NOW : walking.held_since);
    }
}

TEST(PostPickKeep, CrowdedByAnEarlierClaim) {
    const PostCandidate x = pick_post(0, 0, 1.0f);
    const PostCandidate y = pick_post(100, 0, 0.5f);
    const PostCandidate z = pick_post(600, 0, 0.5f);
    const PostCandidate posts[] = {x, y, z};
    struct Case {
        float spacing;
        math::Vec3 got;
    };
    // Bot 1 claims x, 100 from y. A remembered spacing of 128 makes that too close and sends bot 2
    // to z; 64 and 0 let it stay.
    const Case cases[] = {{128.0f, z.pos}, {64.0f, y.pos}, {0.0f, y.pos}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spacing);
        std::map<std::uint64_t, GuardPostMemory> memory{{2, holding(y.pos, 10, 3, c.spacing)}};
        const PostBot bots[] = {{1, x.pos}, {2, y.pos}};
        const auto out = pick(posts, AREA_PICK, bots, memory);
        ASSERT_EQ(out.size(), 2U);
        EXPECT_EQ(out[0].pos, x.pos);
        EXPECT_EQ(out[1].pos, c.got);
        EXPECT_EQ(memory.at(2).counter, c.got == y.pos ? 3U : 4U);
    }
}

// Scores of 2^23 and more swallow the preference (at most 0.35) and the
// distance term (below 0.5) whole, so equal scores give equal values; an odd
// score of 2^23 + 1 less the 0.5 route penalty rounds to the even value
// below it.
constexpr float SWALLOWING_SCORE = 8388609.0f;

TEST(PostPickValue, RoutePenalty) {
    struct Case {
        const char* name;
        const PickParams& params;
        std::uint8_t second_route;
        math::Vec3 got;
    };
    // Bot 2 stands at (1000, 150), 150 from each of these two, so distance does not separate them.
    const math::Vec3 on_route_0{1000, 0, 0};
    const math::Vec3 on_route_1{1000, 300, 0};
    // With the penalty, 8388609 − 0.5 rounds to 8388608 and the post on route 0 loses; without it
    // the tie goes to that post because it is listed last.
    const Case cases[] = {
        {"a route already taken", APPROACH_PICK, 0, on_route_1},
        {"no route loses nothing", APPROACH_PICK, NO_ROUTE, on_route_0},
        {"no penalty with the area set", AREA_PICK, 0, on_route_0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bot 1 takes the first post (route 0); for bot 2 the other two are
        // equal but for the penalty, and the later one wins a tie.
        const PostCandidate posts[] = {
            {{0, 0, 0}, SWALLOWING_SCORE + 2, {}, 0, false},
            {on_route_1, SWALLOWING_SCORE, {}, 1, false},
            {on_route_0, SWALLOWING_SCORE, {}, c.second_route, false},
        };
        std::map<std::uint64_t, GuardPostMemory> memory;
        const PostBot bots[] = {{1, {0, 0, 0}}, {2, {1000, 150, 0}}};
        const auto out = pick(posts, c.params, bots, memory);
        ASSERT_EQ(out.size(), 2U);
        // The first post scores 2 higher, so bot 1 takes route 0 before bot 2 chooses.
        EXPECT_EQ(out[0].pos, (math::Vec3{0, 0, 0}));
        EXPECT_EQ(out[1].pos, c.got);
    }
}

TEST(PostPickValue, EqualValuesPickTheLaterCandidate) {
    const PostCandidate p{{100, 0, 0}, SWALLOWING_SCORE, {}, NO_ROUTE, false};
    const PostCandidate q{{0, 100, 0}, SWALLOWING_SCORE, {}, NO_ROUTE, false};
    // Swapping the two posts shows that the place in the list decides, not the post itself; both
    // lie 100 from the bot.
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        const PostCandidate posts[] = {swapped ? q : p, swapped ? p : q};
        std::map<std::uint64_t, GuardPostMemory> memory;
        const PostBot bots[] = {{1, {0, 0, 0}}};
        const auto out = pick(posts, APPROACH_PICK, bots, memory);
        ASSERT_EQ(out.size(), 1U);
        EXPECT_EQ(out[0].pos, posts[1].pos);
    }
}

TEST(PostPickSalt, ANewSaltChangesDrawsNotKeptPosts) {
    const PostCandidate posts[] = {pick_post(0, 0, 0.5f), pick_post(1000, 0, 0.5f), pick_post(0, 1000, 0.5f)};
    std::vector<PostBot> bots;
    // At about 707 from each post no bot has arrived, so all of them start out walking.
    for (std::uint64_t k = 1; k <= 8; ++k) bots.push_back({k, {500, 500, 0}});
    std::map<std::uint64_t, GuardPostMemory> first;
    const auto chosen = pick(posts, AREA_PICK, bots, first, {}, PICK_NOW, 1);
    ASSERT_EQ(chosen.size(), 8U);
    for (const PostBot& bot : bots) {
        EXPECT_NE(post_draw(bot.key, 1, 0), post_draw(bot.key, 2, 0));
        EXPECT_EQ(first.at(bot.key).hold_ms, expected_hold(AREA_PICK, bot.key, 0, 1));
    }
    // Still walking: every bot keeps its post under the new salt.
    std::map<std::uint64_t, GuardPostMemory> memory = first;
    // 1000 ms into a 20000 ms walk each post is kept; serving the bots in the same order repeats
    // the same claims, so nobody is crowded out.
    EXPECT_EQ(pick(posts, AREA_PICK, bots, memory, {}, PICK_NOW + 1000, 2), chosen);
    EXPECT_EQ(memory, first);
    // Out of walking time: every bot chooses again with the new salt.
    pick(posts, AREA_PICK, bots, memory, {}, PICK_NOW + 20000, 2);
    for (const PostBot& bot : bots) {
        EXPECT_EQ(memory.at(bot.key).counter, 1U);
        // The new hold has to match counter 1 and salt 2 together.
        EXPECT_EQ(memory.at(bot.key).hold_ms, expected_hold(AREA_PICK, bot.key, 1, 2));
    }
}

TEST(PostPickAvoid, AnAvoidPointInForce) {
    const PostCandidate near = pick_post(0, 0, 1.0f);
    // 200 from the avoid point, inside its 256, so only the post at 300 is allowed while it is in
    // force.
    const PostCandidate middle = pick_post(200, 0, 1.0f);
    const PostCandidate away = pick_post(300, 0, 0.1f);
    const PostCandidate posts[] = {near, middle, away};
    struct Case {
        const char* name;
        std::uint32_t state;
        ObjectiveKey task;
        std::int32_t held_for;
        std::int32_t until;
        math::Vec3 post;
        bool in_force_after;
        std::optional<math::Vec3> got;  // none: anything but `away`
    };
    // An avoid time one ms ahead is in force; one equal to now has lapsed. After that the two high
    // posts win a fresh choice: the middle one is worth at least 1.0 − 0.133, the far one at most
    // 0.45 − 0.2.
    const Case cases[] = {
        {"no post", 2, PICK_TASK, 0, PICK_NOW + 1, {0, 0, 0}, true, away.pos},
        {"another task", 1, OTHER_PICK_TASK, 10, PICK_NOW + 1, {0, 0, 0}, true, away.pos},
        {"sent away", 1, PICK_TASK, 9000, PICK_NOW + 1, {0, 0, 0}, true, away.pos},
        {"kept while in force", 1, PICK_TASK, 10, PICK_NOW + 1, away.pos, true, away.pos},
        {"lapsed", 2, PICK_TASK, 0, PICK_NOW, {0, 0, 0}, false, std::nullopt},
        {"lapsed, kept", 1, PICK_TASK, 10, PICK_NOW, away.pos, false, away.pos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardPostMemory m = holding(c.post, c.held_for);
        m.state = c.state;
        m.task = c.task;
        m.avoid_active = true;
        m.avoid_point = {0, 0, 0};
        m.avoid_until = c.until;
        std::map<std::uint64_t, GuardPostMemory> memory{{5, m}};
        const PostBot bots[] = {{5, {0, 0, 0}}};
        const auto out = pick(posts, AREA_PICK, bots, memory);
        ASSERT_EQ(out.size(), 1U);
        if (c.got) {
            EXPECT_EQ(out[0].pos, *c.got);
        } else {
            EXPECT_NE(out[0].pos, away.pos);
        }
        const GuardPostMemory& after = memory.at(5);
        // Only the flag is cleared on lapse; the point and the time stay in the entry.
        EXPECT_EQ(after.avoid_active, c.in_force_after);
        EXPECT_EQ(after.avoid_point, (math::Vec3{0, 0, 0}));
        EXPECT_EQ(after.avoid_until, c.until);
    }
}

TEST(PostPickReject, RejectedWithNothingElseLeavesTheMemory) {
    const math::Vec3 old{0, 0, 0};
    const PostCandidate other = pick_post(300, 0, 0.5f);
    struct Case {
        const char* name;
        std::vector<PostCandidate> posts;
    };
    // Keeping fails on the rejected old post, the choice finds nothing usable, and the fallback is
    // rejected too, so the entry stays, counter included.
    const Case cases[] = {{"only the old post", {pick_post(0, 0, 0.9f)}},
                          {"the other post rejected too", {pick_post(0, 0, 0.9f), other}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::uint64_t, GuardPostMemory> memory{{3, holding(old, 10)}};
        const auto before = memory;
        PickRejects rejects;
        rejects.rejected = {{3, old}, {3, other.pos}};
        const PostBot bots[] = {{3, {0, 0, 0}}};
        EXPECT_TRUE(pick(c.posts, AREA_PICK, bots, memory, rejects).empty());
        EXPECT_EQ(memory, before);
        // Shows that the veto was consulted and the empty result is not for want of candidates.
        EXPECT_GT(rejects.asked, 0U);
    }
}

TEST(PostPickReject, NoCandidatesChangeNothing) {
    std::map<std::uint64_t, GuardPostMemory> memory{{3, holding({0, 0, 0}, 10)}};
    const auto before = memory;
    // Bot 4 has no entry and must not gain one from an empty list.
    const PostBot bots[] = {{3, {0, 0, 0}}, {4, {0, 0, 0}}};
    const PickRejects rejects;
    EXPECT_TRUE(pick({}, AREA_PICK, bots, memory, rejects).empty());
    EXPECT_EQ(memory, before);
    EXPECT_EQ(rejects.asked, 0U);
}

TEST(PostPickReject, AHoldSpanOfZeroIsAnInternalError) {
    PickParams broken = AREA_PICK;
    // A remainder by 0 has no defined result, so the call has to stop before a draw is reduced to
    // a hold length.
    broken.hold_span_ms = 0;
    std::map<std::uint64_t, GuardPostMemory> memory;
    const PostCandidate posts[] = {pick_post(0, 0, 1)};
    const PostBot bots[] = {{1, {0, 0, 0}}};
    EXPECT_THROW(pick(posts, broken, bots, memory), InternalError);
}

}  // namespace
}  // namespace brov::bots::posts
