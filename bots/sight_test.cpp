/*
 * Tests the generic choice among players first, then the per-game instances, the two line checks
 * and the event ring. Small builders make the bot, the players and a line test that goes by
 * coordinates, so the generic cases need no world; the tests that trace build a small room. Many
 * cases are table rows that differ in one or two values, so a failing row points at one rule. The
 * tests share only an empty team table and can run in any order.
 */
#include "bots/sight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::bots {
namespace {

// A bot at the origin with its eye 60 up, looking along +x.
SightInputs sight_bot(float cone = 360.0f) {
    SightInputs in;
    in.origin = {0, 0, 0};
    in.eye = {0, 0, 60};
    in.view_cone = cone;
    return in;
}

// The aim point lies at z = 40 and the eye at 60, so a line test can tell them apart; the velocity
// is just a mark to find again in the answer.
SightPlayer sight_at(std::uint64_t client, float x, float y = 0.0f) {
    return SightPlayer{client, {x, y, 0}, 60.0f, {x, y, 60}, {1, 2, 3}};
}

// Every point visible except those of the clients in `hidden` (by x).
SightLineTest visible_except(std::set<float> hidden_x) {
    // A player's aim point and eye share its x, so one entry hides both. The set is captured by
    // copy because the parameter is gone when the test runs.
    return [hidden_x](const math::Vec3& p) { return hidden_x.count(p[0]) == 0; };
}

// Each client then has team 0, which the CoD1 rule does not treat as a team, so nobody is skipped
// as a teammate.
const std::vector<std::int32_t> NO_TEAMS;

TEST(SightPass, RangeCandidates) {
    // The next float is about 1500.00012, and its square still rounds to a float above 2,250,000.
    // The two cases therefore pin the limit as inclusive even on squared distances.
    const float beyond = std::nextafter(1500.0f, 2000.0f);
    struct Case {
        const char* name;
        float x;
        bool seen;
    };
    for (const Case& c : {Case{"exactly 1500", 1500.0f, true}, Case{"a hair beyond", beyond, false}}) {
        SCOPED_TRACE(c.name);
        const std::vector<SightPlayer> players{sight_at(3, c.x)};
        const Sighting s =
            sight_pass(sight_bot(), players, 0, 0, NO_TEAMS, SameTeamRule::Cod1, visible_except({}));
        EXPECT_EQ(s.seen, c.seen);
    }
}

TEST(SightPass, CurrentEnemyHysteresis) {
    struct Case {
        const char* name;
        float stranger;
        bool enemy_visible;
        bool seen;
        std::uint64_t target;
    };
    // The enemy stands at 1000, so a stranger must be nearer than 0.6 of that: 601 is not enough,
    // 599 is.
    const Case cases[] = {
        {"stranger at 601 loses", 601.0f, true, true, 5},
        {"stranger at 599 wins", 599.0f, true, true, 6},
        {"invisible enemy, hidden stranger: nothing", 601.0f, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SightInputs in = sight_bot();
        in.track_current = true;
        in.current_enemy = 5;
        const std::vector<SightPlayer> players{sight_at(5, 1000.0f), sight_at(6, c.stranger)};
        std::set<float> hidden;
        // Hiding the enemy alone would let the stranger be answered, as the end of this test
        // shows, so the third row hides both to get an empty result.
        if (!c.enemy_visible) hidden = {1000.0f, c.stranger};
        const Sighting s =
            sight_pass(in, players, 0, 0, NO_TEAMS, SameTeamRule::Cod1, visible_except(hidden));
        EXPECT_EQ(s.seen, c.seen);
        if (c.seen) {
            EXPECT_EQ(s.slot, c.target);
        }
    }
    // An invisible current enemy gives no fallback: a visible stranger far
    // beyond the 0.6 threshold is answered.
    SightInputs in = sight_bot();
    in.track_current = true;
    in.current_enemy = 5;
    const std::vector<SightPlayer> players{sight_at(5, 100.0f), sight_at(6, 900.0f)};
    const Sighting s = sight_pass(in, players, 0, 0, NO_TEAMS, SameTeamRule::Cod1, visible_except({100.0f}));
    EXPECT_TRUE(s.seen);
    EXPECT_EQ(s.slot, 6u);
}

// A cone of 100 reaches 50 degrees to each side of +x, so client 7 at 0 degrees is inside and
// client 4 at 180 is outside. An answer of 4 needs a rule that ignores the cone, or no cone.
TEST(SightPass, AttackerAndCone) {
    struct Case {
        const char* name;
        float cone;
        bool track;
        bool react;
        std::set<float> hidden;
        bool seen;
        std::uint64_t target;
    };
    // Client 4 stands behind the bot at 500, client 7 ahead at 300.
    const Case cases[] = {
        {"visible attacker first", 100.0f, false, true, {}, true, 4},
        {"hidden attacker: nearest ahead", 100.0f, false, true, {-500.0f}, true, 7},
        {"cone cuts the one behind", 100.0f, false, false, {}, true, 7},
        {"cone cuts the one behind, ahead hidden", 100.0f, false, false, {300.0f}, false, 0},
        {"360 disables the cone", 360.0f, false, false, {300.0f}, true, 4},
        {"current enemy never cut", 100.0f, true, false, {300.0f}, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SightInputs in = sight_bot(c.cone);
        in.react_attacker = c.react;
        // Client 4 is filled in as attacker and as current enemy in every row, so the rows with
        // both flags off also check that an id without its flag is ignored.
        in.attacker = 4;
        in.track_current = c.track;
        in.current_enemy = 4;
        const std::vector<SightPlayer> players{sight_at(4, -500.0f), sight_at(7, 300.0f)};
        const Sighting s =
            sight_pass(in, players, 0, 0, NO_TEAMS, SameTeamRule::Cod1, visible_except(c.hidden));
        EXPECT_EQ(s.seen, c.seen);
        if (c.seen) {
            EXPECT_EQ(s.slot, c.target);
        }
    }
}

TEST(SightPass, TiesAndPoints) {
    // Equal distances: the lower client number, whatever the list order.
    const std::vector<SightPlayer> players{sight_at(9, 0.0f, 400.0f), sight_at(2, 0.0f, -400.0f)};
    // Both are exactly 400 away and the higher number is listed first, so a pass that kept the
    // first one found would answer 9.
    Sighting s = sight_pass(sight_bot(), players, 0, 0, NO_TEAMS, SameTeamRule::Cod1, visible_except({}));
    EXPECT_EQ(s.slot, 2u);
    EXPECT_EQ(s.point, (math::Vec3{0, -400, 40.0f}));
    EXPECT_EQ(s.velocity, (math::Vec3{1, 2, 3}));
    // Aim point hidden: the eye is answered.
    const std::vector<SightPlayer> one{sight_at(3, 200.0f)};
    // The aim point at z = 40 fails this test and the eye at 60 passes, which forces the fallback.
    const SightLineTest eye_only = [](const math::Vec3& p) { return p[2] == 60.0f; };
    s = sight_pass(sight_bot(), one, 0, 0, NO_TEAMS, SameTeamRule::Cod1, eye_only);
    EXPECT_TRUE(s.seen);
    EXPECT_EQ(s.point, (math::Vec3{200, 0, 60}));
    // The bot itself is never a candidate.
    s = sight_pass(sight_bot(), one, 3, 0, NO_TEAMS, SameTeamRule::Cod1, visible_except({}));
    EXPECT_FALSE(s.seen);
}

TEST(SightPass, Cod1Filters) {
    const std::vector<std::int32_t> teams{1, 1, 2, 0, 1};
    struct Case {
        const char* name;
        SightClientCod1 client;
        std::int32_t team;
        bool seen;
    };
    auto client = [](std::uint64_t n) {
        return SightClientCod1{n, true, true, false, false, {300, 0, 0}, 60.0f, {300, 0, 60}, {}};
    };
    // Works on a copy. The rows using it take client 2 against a bot of team 1, a pair that
    // another row shows as seen, so only the changed flag can explain a rejection.
    auto with = [&](std::uint64_t n, auto change) {
        SightClientCod1 c = client(n);
        change(c);
        return c;
    };
    const Case cases[] = {
        {"teammate 1 against 1", client(1), 1, false},
        {"other team", client(2), 1, true},
        {"teammate 2 against 2", client(2), 2, false},
        {"team 0 against 1 stays", client(3), 1, true},
        {"bot without a team sees a team 1 player", client(4), 0, true},
        {"beyond the table has team 0", client(9), 2, true},
        {"spectating", with(2, [](SightClientCod1& c) { c.playing = false; }), 1, false},
        {"dead", with(2, [](SightClientCod1& c) { c.dead = true; }), 1, false},
        {"connecting", with(2, [](SightClientCod1& c) { c.connected = false; }), 1, false},
        {"UO vehicle driver", with(2, [](SightClientCod1& c) { c.drives_vehicle = true; }), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SightClientCod1> clients{c.client};
        EXPECT_EQ(sight_pass_cod1(sight_bot(), clients, 0, c.team, teams, nullptr).seen, c.seen);
    }
}

TEST(SightPass, Cod1TracesTheWorld) {
    // A wall across the box room at x = 100..116 hides the player behind it.
    const world::CollisionWorld room = world::build_collision_world(
        tools::scene_room_with_brushes({{{100, -256, 0}, {116, 256, 256}, 1, {}}}).record, {});
    // Both stand 200 away, and client 1 would win as the attacker and also by its lower number. An
    // answer of 2 can thus come only from the trace: the line along x meets the wall at 100, the
    // one along y stays at x = 0.
    const std::vector<SightClientCod1> clients{
        {1, true, true, false, false, {200, 0, 0}, 60.0f, {200, 0, 60}, {}},
        {2, true, true, false, false, {0, 200, 0}, 60.0f, {0, 200, 60}, {}},
    };
    SightInputs in = sight_bot();
    in.react_attacker = true;
    in.attacker = 1;
    Sighting s = sight_pass_cod1(in, clients, 0, 0, NO_TEAMS, &room);
    EXPECT_EQ(s.slot, 2u);
    // Without a world the attacker is answered whenever he is a candidate.
    s = sight_pass_cod1(in, clients, 0, 0, NO_TEAMS, nullptr);
    EXPECT_EQ(s.slot, 1u);
}

TEST(SightPass, Cod2Cod4Filters) {
    const std::vector<std::int32_t> teams{1, 1, 2, 0};
    const world::CollisionWorld room = world::build_collision_world(tools::scene_box_room().record, {});
    auto client = [](std::uint64_t n) { return SightClient{n, 0, true, false, {200, 0, 0}, 60.0f, {}}; };
    struct Case {
        const char* name;
        SightClient client;
        bool deathmatch;
        bool seen2;
        bool seen4;
    };
    SightClient dead = client(2);
    dead.dead = true;
    SightClient spectator = client(2);
    spectator.pm_type = 2;
    SightClient absent = client(2);
    absent.in_game = false;
    SightClient type1 = client(2);
    type1.pm_type = 1;
    const Case cases[] = {
        {"teammate", client(1), false, false, false},
        {"teammate in dm", client(1), true, true, true},
        {"no team outside dm", client(3), false, false, false},
        {"no team entry outside dm", client(7), false, false, false},
        {"no team in dm", client(3), true, true, true},
        {"enemy", client(2), false, true, true},
        {"movement type 1", type1, false, true, true},
        {"movement type 2", spectator, false, false, false},
        {"not in the game", absent, false, false, false},
        {"dead: CoD4 only", dead, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SightClient> clients{c.client};
        EXPECT_EQ(sight_pass_cod2(sight_bot(), clients, 0, 1, teams, c.deathmatch, room, {}, 0).seen,
                  c.seen2);
        // Calling an empty std::function throws, so this line also relies on no trace being
        // requested while the blocker list is empty.
        EXPECT_EQ(sight_pass_cod4(sight_bot(), clients, 0, 1, teams, c.deathmatch, room, {}, {}).seen,
                  c.seen4);
    }
}

TEST(LosCheck, Cod2Smoke) {
    const world::CollisionWorld room = world::build_collision_world(tools::scene_box_room().record, {});
    // The segment runs along x at z = 60 and passes x = 0, where the clouds are placed, so a
    // cloud's distance from it is simply its y offset.
    const math::Vec3 eye{-200, 0, 60};
    const math::Vec3 point{200, 0, 60};
    struct Case {
        const char* name;
        std::int32_t age;
        float off;
        bool visible;
    };
    // Both ends of the age range count, 2000 and 35000 ms, while the distance limit is exclusive:
    // 149 hides the point, 150 does not.
    const Case cases[] = {
        {"1999 ms old", 1999, 149.0f, true},          {"exactly 2000 ms old, 149 off", 2000, 149.0f, false},
        {"2000 ms old, 150 off", 2000, 150.0f, true}, {"35000 ms old", 35'000, 149.0f, false},
        {"35001 ms old", 35'001, 149.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The centre is 48 above the position: level with the segment.
        const std::vector<SmokeCloud> smoke{{{0, c.off, 12}, 100'000 - c.age}};
        EXPECT_EQ(los_check_cod2(room, eye, smoke, 100'000, point), c.visible);
    }
    EXPECT_TRUE(los_check_cod2(room, eye, {}, 0, point));
    EXPECT_FALSE(los_check_cod2(room, eye, {}, 0, {300, 0, 60}));
}

TEST(LosCheck, Cod4Blockers) {
    const world::CollisionWorld room = world::build_collision_world(tools::scene_box_room().record, {});
    SightBlocker blocker;
    blocker.entity = 42;
    blocker.origin = {0, 0, 60};
    blocker.mins = {-10, -10, -10};
    blocker.maxs = {10, 10, 10};
    std::vector<std::string> traced;
    bool hit = true;
    const BlockerTrace trace = [&](const SightBlocker& b, const math::Vec3& from, const math::Vec3&) {
        traced.push_back(std::to_string(b.entity) + "@" + std::to_string(static_cast<int>(from[0])));
        return hit;
    };
    const std::vector<SightBlocker> blockers{blocker};
    // Entered after the start: traced, and its hit blocks.
    EXPECT_FALSE(los_check_cod4(blockers, trace, room, {-200, 0, 60}, {200, 0, 60}));
    hit = false;
    EXPECT_TRUE(los_check_cod4(blockers, trace, room, {-200, 0, 60}, {200, 0, 60}));
    // The box is entered at x = -10, parameter 190 / 400 = 0.475, yet the trace is handed the
    // segment from its start at -200.
    EXPECT_EQ(traced, (std::vector<std::string>{"42@-200", "42@-200"}));
    // A start inside the box, and a segment missing it, are not traced.
    hit = true;
    // With the hit switched on again, an unwanted trace would show in the verdict as well as in
    // the log.
    traced.clear();
    EXPECT_TRUE(los_check_cod4(blockers, trace, room, {0, 0, 60}, {200, 0, 60}));
    EXPECT_TRUE(los_check_cod4(blockers, trace, room, {-200, 50, 60}, {200, 50, 60}));
    EXPECT_TRUE(traced.empty());
    // A rotated frame: the box's local x runs along the world's y.
    SightBlocker turned = blocker;
    // Local y runs along the world's -x, so the box covers 5 to each side in x and 100 in y. The
    // segment at y = 50 enters at x = -5; with the axes ignored, the box would end at y = 5 and be
    // missed.
    turned.axis = {math::Vec3{0, 1, 0}, math::Vec3{-1, 0, 0}, math::Vec3{0, 0, 1}};
    turned.mins = {-100, -5, -10};
    turned.maxs = {100, 5, 10};
    const std::vector<SightBlocker> turned_list{turned};
    EXPECT_FALSE(los_check_cod4(turned_list, trace, room, {-200, 50, 60}, {200, 50, 60}));
}

TEST(RecentIdMatches, RingWindow) {
    std::unordered_map<std::uint64_t, std::int32_t> seen;
    // The low two bits of a sequence pick its entry, so entry 0 serves 100, 104 and 108.
    const std::array<std::int32_t, 4> ring{158, 1, 2, 3};
    const std::vector<std::int32_t> wanted{158, 160};
    // A first look examines nothing, though ring entry 0 is wanted.
    EXPECT_FALSE(recent_id_matches(seen, 7, 100, ring, wanted));
    EXPECT_EQ(seen.at(7), 100);
    // Advanced by 10: only sequences 106..109 (entries 2, 3, 0, 1).
    EXPECT_TRUE(recent_id_matches(seen, 7, 110, ring, wanted));
    // The wanted id now sits in entry 1, outside the next step's window, so a match there would
    // mean that entries already passed are read again.
    const std::array<std::int32_t, 4> late{5, 158, 6, 7};
    // Advanced by 2: sequences 110 and 111 (entries 2 and 3) only.
    EXPECT_FALSE(recent_id_matches(seen, 7, 112, late, wanted));
    // Sequence 112 (entry 0) ... 113 (entry 1) holds 158.
    EXPECT_TRUE(recent_id_matches(seen, 7, 114, late, wanted));
    // Repeating a sequence leaves an empty window, so an id still in the ring is not reported
    // twice.
    EXPECT_FALSE(recent_id_matches(seen, 7, 114, late, wanted));
}

}  // namespace
}  // namespace brov::bots
