/*
 * Drives the touch search, the touch pass and the look-at check on small levels and compares the
 * queues, records and thinks they leave behind. The list tests work on a bare area tree instead
 * and hold the cached boxes against the tree's own walk, which is the reference answer. Most of
 * the pass tests put player 0, named "ann", at a trigger's origin, so what differs is the
 * trigger's kind, its wait or its flags. The last tests load whole maps, where the volumes come
 * from brush models.
 */
#include "game/script/touch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/area/area_tree.h"
#include "game/host/game_host.h"
#include "game/host/queries.h"
#include "game/script/context.h"
#include "game/script/load_testing.h"
#include "game/script/touch_testing.h"
#include "testing/log_capture.h"

namespace brov::game::script {
namespace {

using testing::TouchLevel;
using trigger::TriggerKind;
using V = std::vector<std::string>;

// Comparisons such as <= and >= are false for a NaN, so it has to fall outside every box.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Each limit is tried on the line and 0.01 past it. An offset of 36.01 still passes the wider test
// of 41 and is refused by the one of 36, while 53.01 above fails the first test on z. A fresh
// level per case leaves exactly one item to find, so the count is 1 or 0.
TEST(TouchCandidates, AnItemIsTouchedWithinItsReach) {
    struct Case {
        const char* what;
        math::Vec3 offset;
        bool touched;
    };
    const Case cases[] = {
        {"18 below", {0, 0, -18}, true},      {"18.01 below", {0, 0, -18.01f}, false},
        {"53 above", {0, 0, 53}, true},       {"53.01 above", {0, 0, 53.01f}, false},
        {"36 off on x", {36, 0, 0}, true},    {"36.01 off on x", {36.01f, 0, 0}, false},
        {"36 off on y", {0, -36, 0}, true},   {"36.01 off on y", {0, -36.01f, 0}, false},
        {"NaN on x", {NaN, 0, 0}, false},     {"NaN on z", {0, 0, NaN}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TouchLevel p;
        ASSERT_TRUE(p.level);
        const entity::EntityHandle item = p.item("medkit", {0, 0, 0});
        // The item's link stays around the origin so the area query finds it;
        // only its "origin" moves.
        p.set(item, "origin", gsc::Value::vector(c.offset));
        p.link(item, {-16, -16, -16}, {16, 16, 16}, testing::TRIGGER_CONTENTS);
        // The search reads "origin" through a script context; this one serves the call and is then
        // dropped.
        ThrowawayCtx scratch(p.level->vm);
        const std::vector<entity::EntityHandle> touched =
            collect_touched_entities(p.state(), scratch.ctx, 0, math::Vec3{0, 0, 0});
        EXPECT_EQ(touched.size(), c.touched ? 1u : 0u);
    }
}

// The search's box about a player's origin, as the touch search makes it.
struct SearchBox {
    math::Vec3 mins;
    math::Vec3 maxs;
};
// These numbers must stay equal to the query box in `collect_touched_entities_into`, or the list
// tests would check a box that the game never asks for.
SearchBox search_box(const math::Vec3& origin) {
    return {{origin[0] - 40, origin[1] - 40, origin[2] - 52}, {origin[0] + 40, origin[1] + 40, origin[2] + 52}};
}

// The answer of the full walk, with the same mask as the real search. The list may say "maybe"
// where this finds nothing, but not the other way round.
bool tree_finds(const area::AreaTree& tree, const SearchBox& b) {
    std::vector<std::uint32_t> found;
    area::area_entities_in_box(tree, 0, b.mins, b.maxs, TOUCH_MASK, found);
    return !found.empty();
}

// Linking a number again replaces its row. The tests below also pass contents of 0 when a row is
// to go.
void link_box(area::AreaTree& tree, std::uint32_t number, const math::Vec3& mins, const math::Vec3& maxs,
              std::uint32_t contents) {
    area::AreaLinkParams params;
    params.absmin = mins;
    params.absmax = maxs;
    params.contents = contents;
    area::area_link_entity(tree, number, params);
}

// Shares no bit with the mask: 0x2000000 & 0x405C0008 is 0. The 0x40000000 used for triggers does
// meet it.
constexpr std::uint32_t BODY = 0x2000000u;

// The first case draws the list and the rest reuse it, as the tree does not change between them.
// The edges are inclusive: from x = 60 the search box ends at 100, where the trigger begins, and
// from z = -52 its top lies at 0, the trigger's bottom.
TEST(TouchCandidateList, ABoxThatReachesNoFindableRowFindsNothing) {
    area::AreaTree tree = area::build_area_tree(-2048, -2048, 2048, 2048, 64);
    // A trigger, a body the mask does not take, and an unlinked trigger row.
    link_box(tree, 10, {100, 100, 0}, {164, 164, 64}, 0x40000000u);
    link_box(tree, 11, {-300, -300, 0}, {-200, -200, 64}, BODY);
    link_box(tree, 12, {-600, 600, 0}, {-500, 700, 64}, 0x40000000u);
    area::area_unlink_entity(tree, 12);
    struct Case {
        const char* what;
        math::Vec3 origin;
        bool may_find;
    };
    const Case cases[] = {
        {"inside the trigger", {130, 130, 10}, true},
        {"the box's edge on the trigger's on x", {60, 130, 10}, true},
        {"just short of it on x", {59.99f, 130, 10}, false},
        {"the box's top on the trigger's bottom", {130, 130, -52}, true},
        {"just below it", {130, 130, -52.01f}, false},
        {"over the body alone", {-250, -250, 10}, false},
        {"over the unlinked trigger", {-550, 650, 10}, false},
        {"a NaN origin", {NaN, 130, 10}, false},
    };
    TouchCandidates list;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SearchBox b = search_box(c.origin);
        EXPECT_EQ(list.may_find(tree, b.mins, b.maxs), c.may_find);
        EXPECT_EQ(tree_finds(tree, b), c.may_find);
    }
    // The body and the unlinked row were left out when the list was drawn, so only row 10 has a
    // box.
    EXPECT_EQ(list.size(), 1u);
}

// Goes through the three outcomes of `follow_link` on one list: renewed for a body, refused for
// contents that meet the mask, and refused because the list had already fallen behind.
TEST(TouchCandidateList, AFollowedLinkKeepsTheListOnlyForRowsTheSearchCannotFind) {
    area::AreaTree tree = area::build_area_tree(-2048, -2048, 2048, 2048, 64);
    link_box(tree, 10, {100, 100, 0}, {164, 164, 64}, 0x40000000u);
    TouchCandidates list;
    list.draw(tree);
    // A player moves: the list holds on.
    std::uint64_t before = tree.stamp;
    link_box(tree, 3, {-16, -16, 0}, {16, 16, 70}, BODY);
    list.follow_link(tree, before, BODY);
    // The stamp moved with the link and the list took the new one without being drawn again.
    EXPECT_TRUE(list.holds(tree));
    EXPECT_EQ(list.size(), 1u);
    // A row with contents the search takes comes: the list is drawn again.
    before = tree.stamp;
    link_box(tree, 4, {-500, -500, 0}, {-400, -400, 64}, 0x40000000u);
    list.follow_link(tree, before, 0x40000000u);
    // Row 4 is not in the list yet, so renewing the stamp here would hide it from the next search.
    EXPECT_FALSE(list.holds(tree));
    EXPECT_TRUE(list.may_find(tree, search_box({-450, -450, 10}).mins, search_box({-450, -450, 10}).maxs));
    // The call above drew the list again and picked up the second trigger.
    EXPECT_EQ(list.size(), 2u);
    // A link the list did not see before is not followed.
    const std::uint64_t missed = tree.stamp;
    // Row 4 loses the contents the search takes, and `follow_link` is left out on purpose.
    link_box(tree, 4, {-500, -500, 0}, {-400, -400, 64}, BODY);
    before = tree.stamp;
    link_box(tree, 3, {-20, -16, 0}, {12, 16, 70}, BODY);
    // The contents alone would allow the renewal, but the list's stamp is older than `before`.
    // Accepting it would keep a box for row 4 that no longer belongs there.
    list.follow_link(tree, before, BODY);
    EXPECT_NE(missed, before);
    EXPECT_FALSE(list.holds(tree));
    // The search draws the list again and the box of row 4 is gone.
    EXPECT_FALSE(list.may_find(tree, search_box({-450, -450, 10}).mins, search_box({-450, -450, 10}).maxs));
}

// The contents setter changes a row's contents without placing it again, so
// the unions of the nodes above it can lack them until another row's unlink
// runs the unions again; the list keeps such a row from the start.
TEST(TouchCandidateList, ARowGivenContentsInPlaceIsKeptBeforeTheUnionsShowIt) {
    area::AreaTree tree = area::build_area_tree(-2048, -2048, 2048, 2048, 64);
    // Both boxes straddle the root's plane, so both stay in the root's list.
    link_box(tree, 10, {100, -10, 0}, {164, 10, 64}, BODY);
    // Written straight into the row, so the node's union still holds only what the link gave it.
    tree.links[10].contents = 0x40000000u;
    area::area_tree_changed(tree);
    const SearchBox at = search_box({130, 0, 10});
    // The tree's walk relies on the union and passes the row by, while the list reads the row
    // itself. A "maybe" with nothing to find is allowed and costs only a walk.
    EXPECT_FALSE(tree_finds(tree, at));
    TouchCandidates list;
    EXPECT_TRUE(list.may_find(tree, at.mins, at.maxs));
    // A player comes and goes through the root: its unlink runs the unions.
    std::uint64_t before = tree.stamp;
    link_box(tree, 3, {-16, -16, 0}, {16, 16, 70}, BODY);
    list.follow_link(tree, before, BODY);
    before = tree.stamp;
    // The row had BODY and is given nothing, so the contents before and after together are BODY,
    // which is what the list is told.
    link_box(tree, 3, {-16, -16, 0}, {16, 16, 70}, 0);
    list.follow_link(tree, before, BODY);
    // The list has followed both links and was not drawn again. It gives the right answer below
    // only because it held row 10 from its first draw.
    EXPECT_TRUE(list.holds(tree));
    EXPECT_TRUE(tree_finds(tree, at));
    EXPECT_TRUE(list.may_find(tree, at.mins, at.maxs));
}

// Seeded walks of players through a tree with triggers that come and go:
// wherever the kept list says nothing can be found, the tree's own walk
// finds nothing.
TEST(TouchCandidateList, AKeptListNeverHidesWhatTheTreeFinds) {
    // A fixed seed makes the engine repeat its sequence, so the round and step in a failure
    // message can be reached again.
    std::mt19937 random(19);
    std::uniform_real_distribution<float> place(-1500.0f, 1500.0f);
    std::uniform_int_distribution<int> pick(0, 99);
    for (int round = 0; round < 8; ++round) {
        // With 128 entity numbers there is room for players at 0 to 31 and for triggers at 64 to
        // 79, so the two groups never overwrite each other's rows.
        area::AreaTree tree = area::build_area_tree(-2048, -2048, 2048, 2048, 128);
        TouchCandidates list;
        std::size_t found = 0;
        std::size_t skipped = 0;
        for (int step = 0; step < 400; ++step) {
            const int roll = pick(random);
            // Two rolls in a hundred change a row in place. The row may not be linked at that
            // moment, which the list has to cope with as well. No `follow_link` is made, so the
            // next search has to notice the change by the stamp.
            if (roll < 2) {
                // The contents setter turns a row into one the search takes,
                // or back, in place.
                const auto number = static_cast<std::uint32_t>(64 + pick(random) % 16);
                tree.links[number].contents = roll == 0 ? 0x40000000u : BODY;
                area::area_tree_changed(tree);
                continue;
            }
            if (roll < 8) {
                // A trigger comes, moves or goes.
                const auto number = static_cast<std::uint32_t>(64 + pick(random) % 16);
                const math::Vec3 at{place(random), place(random), 0};
                // Of the six rolls that get here, 2 to 5 link a trigger, 6 links a body and 7
                // gives the row no contents.
                link_box(tree, number, at, {at[0] + 64, at[1] + 64, 64}, roll < 6 ? 0x40000000u : roll < 7 ? BODY : 0u);
                continue;
            }
            // A player moves and is linked as the think links him, then
            // searches.
            const auto client = static_cast<std::uint32_t>(pick(random) % 32);
            // Players stay near the middle, with x between -150 and 430 and y between -150 and
            // 150, while triggers spread over 3000 units each way. Many searches therefore reach
            // no trigger, and the list gets to answer "nothing".
            const math::Vec3 at{place(random) * 0.1f + 40.0f * static_cast<float>(client % 8),
                                place(random) * 0.1f, 0};
            const std::uint64_t before = tree.stamp;
            // Read before the link, which overwrites it. Without it, a row that stops meeting the
            // mask would look harmless to the list and keep its old box there.
            const std::uint32_t contents_before = tree.links[client].contents;
            // Now and then the player's row takes contents the search finds,
            // as a script's contents setter can give it.
            const std::uint32_t contents = roll < 10 ? 0u : roll < 16 ? 0x40000000u : BODY;
            link_box(tree, client, {at[0] - 15, at[1] - 15, at[2]}, {at[0] + 15, at[1] + 15, at[2] + 70}, contents);
            list.follow_link(tree, before, contents_before | contents);
            const SearchBox b = search_box(at);
            const bool may_find = list.may_find(tree, b.mins, b.maxs);
            const bool finds = tree_finds(tree, b);
            // Checked in one direction only: a "maybe" that finds nothing is no error, but a
            // "nothing" must be true.
            if (!may_find) {
                ASSERT_FALSE(finds) << "round " << round << " step " << step;
                ++skipped;
            }
            found += finds ? 1 : 0;
        }
        // A list that answered "maybe" to everything would pass the loop without one assertion
        // being made, so at least one skipped walk is demanded per round.
        EXPECT_GT(skipped, 0u);
        (void)found;
    }
}

// Searches over one pair of lists, each at another place than the one
// before (more found, fewer, none, the same again), find what a search on
// fresh lists finds, in its order.
TEST(TouchCandidates, SearchesOverKeptListsFindWhatFreshOnesFind) {
    // At x = 0 both items lie within 36 units and the trigger meets the box, which makes three. At
    // x = 400 only the once trigger is found, and at x = 2000 nothing. The empty place follows a
    // full one, so entries left over from an earlier search would show up as a difference.
    TouchLevel p;
    ASSERT_TRUE(p.level);
    p.item("medkit", {0, 0, 0});
    p.item("ammo", {20, 0, 0});
    p.trigger(TriggerKind::Multiple, "m", {10, 0, 0});
    p.trigger(TriggerKind::Once, "o", {400, 0, 0});
    const math::Vec3 places[] = {{0, 0, 0}, {400, 0, 0}, {0, 0, 0}, {2000, 0, 0}, {10, 0, 0}, {10, 0, 0}};
    ThrowawayCtx scratch(p.level->vm);
    TouchLists lists;
    std::size_t most = 0;
    for (const math::Vec3& at : places) {
        SCOPED_TRACE(::testing::Message() << at[0]);
        collect_touched_entities_into(p.state(), scratch.ctx, 0, at, lists);
        const std::vector<entity::EntityHandle> fresh = collect_touched_entities(p.state(), scratch.ctx, 0, at);
        // Compared as vectors, so the order has to agree as well as the entities.
        EXPECT_EQ(lists.touched, fresh);
        most = std::max(most, fresh.size());
    }
    // The places reach every case: three found at once, and nothing.
    EXPECT_EQ(most, 3u);
    EXPECT_TRUE(collect_touched_entities(p.state(), scratch.ctx, 0, places[3]).empty());
}

// Shows the split between the two queues: "touch" goes to the pending notifies, the trigger's own
// first, and "trigger" becomes a touch record.
TEST(TouchPass, RaisesTouchBothWaysAndQueuesTheTrigger) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    const entity::EntityHandle t = p.trigger(TriggerKind::Multiple, "m", {100, 0, 0}, 500);
    // The trace line is written only while its target is enabled, so the capture turns on trace
    // for "touch_pass".
    brov::testing::LogCapture log("touch_trace.log", "touch_pass=trace");
    touch_entity_triggers(*p.level, 0, 0, {100, 0, 0});
    EXPECT_EQ(p.notifies(), (V{"touch m ann", "touch ann m"}));
    ASSERT_EQ(p.state().script.touches.size(), 1u);
    EXPECT_EQ(p.state().script.touches[0], (host::TouchRecord{t, p.handle(0)}));
    // The text is matched up to the generation, which the test leaves open.
    EXPECT_NE(log.text().find("slot 0 at [100, 0, 0]: [(" + std::to_string(t.number) + ", "), std::string::npos)
        << log.text();
}

// A pass that found nothing has drawn its list of what it can find; a
// trigger linked after it is found by the next pass.
TEST(TouchPass, ATriggerLinkedAfterAPassThatFoundNothingIsTouchedByTheNext) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    touch_entity_triggers(*p.level, 0, 0, {100, 0, 0});
    EXPECT_TRUE(p.notifies().empty());
    // This link is not reported through `follow_link`, so the list has to find itself out of date
    // by the stamp.
    const entity::EntityHandle t = p.trigger(TriggerKind::Multiple, "m", {100, 0, 0}, 500);
    touch_entity_triggers(*p.level, 0, 0, {100, 0, 0});
    EXPECT_EQ(p.notifies(), (V{"touch m ann", "touch ann m"}));
    ASSERT_EQ(p.state().script.touches.size(), 1u);
    EXPECT_EQ(p.state().script.touches[0], (host::TouchRecord{t, p.handle(0)}));
}

// Tries a client whose state word is 2, the number of a live entity that is no client, and a
// number that does not fit in 32 bits. The trigger lies right at the position, so only the early
// returns keep the queues empty.
TEST(TouchPass, AClientNotInGameOrAnEntityWithoutClientTouchesNothing) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    const entity::EntityHandle t = p.trigger(TriggerKind::Multiple, "m", {0, 0, 0}, 500);
    p.state().clients.records[0].state = 2;
    touch_entity_triggers(*p.level, 0, 0, {0, 0, 0});
    touch_entity_triggers(*p.level, t.number, 0, {0, 0, 0});
    touch_entity_triggers(*p.level, std::uint64_t{1} << 32, 0, {0, 0, 0});
    EXPECT_TRUE(p.notifies().empty());
    EXPECT_TRUE(p.state().script.touches.empty());
}

// The second player still raises "touch" both ways, because those notifies are queued ahead of the
// gate. Only the "trigger" is withheld, so the single record names the first player.
TEST(TouchPass, AOnceTriggerFiresForTheFirstPassOnly) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    const entity::EntityHandle t = p.trigger(TriggerKind::Once, "o", {0, 0, 0}, -1000);
    p.state().level_clock.time = 1000;
    touch_entity_triggers(*p.level, 0, 1000, {0, 0, 0});
    touch_entity_triggers(*p.level, 1, 1000, {0, 0, 0});
    EXPECT_EQ(p.notifies(), (V{"touch o ann", "touch ann o", "touch o bob", "touch bob o"}));
    ASSERT_EQ(p.state().script.touches.size(), 1u);
    EXPECT_EQ(p.state().script.touches[0].activator, p.handle(0));
    const entity::GameEntity* e = p.state().table().get(t.number, t.generation);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->think.kind, 0u);
    // The level time of 1000 plus the 100 ms before the spent trigger is freed.
    EXPECT_EQ(e->next_think, 1100);
}

// The flag set by the first pass stops the second, which comes before the think is due. The due
// time is 200 + 100 = 300, counted from the level clock and not from the command times.
TEST(TouchPass, AMultipleTriggerWithWaitZeroFiresOnceAndIsFreedLater) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    const entity::EntityHandle t = p.trigger(TriggerKind::Multiple, "m", {0, 0, 0}, 0);
    p.state().level_clock.time = 200;
    touch_entity_triggers(*p.level, 0, 200, {0, 0, 0});
    touch_entity_triggers(*p.level, 0, 250, {0, 0, 0});
    EXPECT_EQ(p.state().script.touches.size(), 1u);
    const entity::GameEntity* e = p.state().table().get(t.number, t.generation);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->think.kind, 0u);
    EXPECT_EQ(e->next_think, 300);
}

TEST(TouchPass, AMultipleTriggerWithAWaitReArmsButQueuesEveryTouch) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    const entity::EntityHandle t = p.trigger(TriggerKind::Multiple, "m", {0, 0, 0}, 500);
    // A copy of the level's generator, moved on by one draw. Its next number agrees with the
    // level's only if the three touches drew exactly once between them.
    math::GameRandom expected = *p.state().randoms.game;
    (void)expected.next_int();
    touch_entity_triggers(*p.level, 0, 0, {0, 0, 0});
    touch_entity_triggers(*p.level, 0, 50, {0, 0, 0});
    touch_entity_triggers(*p.level, 1, 50, {0, 0, 0});
    EXPECT_EQ(p.state().script.touches.size(), 3u);
    // One discarded draw for the one re-arm scheduled.
    EXPECT_EQ(p.state().randoms.game->next_int(), expected.next_int());
    const entity::GameEntity* e = p.state().table().get(t.number, t.generation);
    ASSERT_NE(e, nullptr);
    // Kind 5 only clears the think, so the trigger stays in the level.
    EXPECT_EQ(e->think.kind, 5u);
    EXPECT_EQ(e->next_think, p.state().level_clock.time + 500);
}

// The waits cover both branches of the gate, a single firing and a re-arm. Three touches give
// three records each time, and neither the think nor the fired flag is written, which shows that
// the link is asked before the wait.
TEST(TouchPass, ALinkedTriggerFiresOnEveryTouchAndNeverWaits) {
    for (const std::int32_t wait : {0, 500, -1000}) {
        SCOPED_TRACE(wait);
        TouchLevel p;
        ASSERT_TRUE(p.level);
        const entity::EntityHandle t = p.trigger(TriggerKind::Multiple, "m", {0, 0, 0}, wait);
        p.state().linking.linkto_enabled.insert(t.packed());
        for (int k = 0; k < 3; ++k) touch_entity_triggers(*p.level, 0, k * 10, {0, 0, 0});
        EXPECT_EQ(p.state().script.touches.size(), 3u);
        const entity::GameEntity* e = p.state().table().get(t.number, t.generation);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->next_think, 0);
        EXPECT_EQ(p.state().triggers.at(t.packed()).fired_or_off, 0);
    }
}

// Spawnflag 16 sets the wait to 1000, so a touch at 999 is skipped and one at 1000 hurts. With no
// flags the wait is 100, and the skipped touch at 50 does not delay the hit at 100. Flag 32 allows
// a single hit, 4 drops the sound, and 8 passes 16 as the damage flags.
TEST(TouchPass, HurtTriggersHurtByTheirSpawnflags) {
    struct Case {
        std::int32_t spawnflags;
        // Touch times, and whether each hurts.
        std::vector<std::pair<std::int32_t, bool>> touches;
        bool sound;
        const char* flags;
    };
    const Case cases[] = {
        {16, {{0, true}, {500, false}, {999, false}, {1000, true}}, true, "0"},
        {0, {{0, true}, {50, false}, {100, true}, {150, false}, {200, true}}, true, "0"},
        {32, {{0, true}, {100, false}, {5000, false}}, true, "0"},
        {4, {{0, true}}, false, "0"},
        {8, {{0, true}}, true, "16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spawnflags);
        TouchLevel p;
        ASSERT_TRUE(p.level);
        // The wait of 100 given here does not matter, since the pass overwrites it from the
        // spawnflags on each touch.
        const entity::EntityHandle t = p.trigger(TriggerKind::Hurt, "hurt", {0, 0, 0}, 100);
        // Has to be nonzero, as an index of 0 plays nothing; it comes back as the event's
        // parameter.
        p.state().triggers.at(t.packed()).sound_index = 7;
        p.set(t, "spawnflags", gsc::Value::integer(c.spawnflags));
        p.set(t, "dmg", gsc::Value::integer(15));
        brov::testing::LogCapture log("touch_hurt.log");
        std::vector<std::string> expected;
        std::size_t hurts = 0;
        for (const auto& [time, hurt] : c.touches) {
            touch_entity_triggers(*p.level, 0, time, {0, 0, 0});
            // A touch that does not hurt must add no script line, which the comparison of all
            // lines after the loop checks.
            if (!hurt) continue;
            ++hurts;
            // Inflictor and attacker are the trigger: a defined entity
            // without a script-visible "name" prints "Undefined" (a missing
            // one would print "undefined").
            expected.push_back(std::string("damage Undefined Undefined 15 ") + c.flags +
                               " MOD_TRIGGER_HURT none undefined undefined none");
        }
        EXPECT_EQ(testing::script_lines(log.text()), expected);
        // The gate comes before the notify, so a skipped touch leaves no "trigger" record either.
        EXPECT_EQ(p.state().script.touches.size(), hurts);
        EXPECT_EQ(p.state().temp_events.entities.size(), c.sound ? hurts : 0u);
        if (c.sound && !p.state().temp_events.entities.empty()) {
            EXPECT_EQ(p.state().temp_events.entities[0].event.event, 172);
            EXPECT_EQ(p.state().temp_events.entities[0].event.eventParm, 7);
        }
    }
}

TEST(TouchPass, WithTheTouchRecordsFullTheTriggerGoesToTheGameNotifies) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    const entity::EntityHandle t = p.trigger(TriggerKind::Multiple, "m", {0, 0, 0}, 500);
    // Filled with records naming another player, so a new record could not be taken for one of
    // these.
    p.state().script.touches.assign(host::TOUCH_LIST_CAP, host::TouchRecord{p.handle(1), p.handle(1)});
    touch_entity_triggers(*p.level, 0, 0, {0, 0, 0});
    // The overflowing "trigger" lands in the same queue as the two touches, and after them.
    EXPECT_EQ(p.notifies(), (V{"touch m ann", "touch ann m", "trigger m ann"}));
    // The full list neither grew nor lost a record.
    EXPECT_EQ(p.state().script.touches.size(), host::TOUCH_LIST_CAP);
    (void)t;
}

// Each case leaves one reason to refuse. The locked door is closed, a state that would start it,
// so only the lock holds it. The other is unlocked, so only its opening state does.
TEST(TouchPass, ADoorTriggerOfALockedOrMovingDoorOnlyTouches) {
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked);
        TouchLevel p;
        ASSERT_TRUE(p.level);
        const entity::EntityHandle door = p.spawn("func_door", "door", {300, 0, 0}, {}, {}, 0);
        mover::MoverRecord mover;
        mover.locked = locked ? 1 : 0;
        mover.state = locked ? game::mover::DoorState::Closed : game::mover::DoorState::Opening;
        p.state().movers[door.packed()] = mover;
        const entity::EntityHandle t = p.trigger(TriggerKind::DoorOrPlatform, "dt", {0, 0, 0});
        // The trigger finds its door by entity number, and the mover is then found under the
        // door's packed handle.
        p.state().triggers.at(t.packed()).mover_number = door.number;
        touch_entity_triggers(*p.level, 0, 0, {0, 0, 0});
        EXPECT_EQ(p.notifies(), (V{"touch dt ann", "touch ann dt"}));
        EXPECT_TRUE(p.state().script.touches.empty());
    }
}

TEST(LookAt, AClientNotInGameHasItsFoundFlagCleared) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    // Set beforehand, so the check has something to clear.
    p.state().clients.records[0].lookat_found = true;
    p.state().clients.records[0].state = 2;
    lookat_trigger_check(*p.level, 0, 0);
    EXPECT_EQ(p.state().clients.records[0].lookat_found, false);
}

// The ray starts at z = 32 with zero angles and runs along x into the trigger's box, which spans
// 192 to 208 at that height. A yaw of 180 then turns it away. The stored number and generation
// together form the handle that the touch record names.
TEST(LookAt, ThePickIsStoredAndTriggered) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    const entity::EntityHandle t = p.trigger(TriggerKind::LookAt, "look", {200, 0, 32}, 0, {-8, -8, -8}, {8, 8, 8});
    host::ClientGameState& c = p.state().clients.records[0];
    c.lookat_eye = {0, 0, 32};
    c.lookat_view_angles = {0, 0, 0};
    lookat_trigger_check(*p.level, 0, 0);
    EXPECT_EQ(c.lookat_found, true);
    EXPECT_EQ(c.lookat_number, t.number);
    EXPECT_EQ(c.lookat_generation, t.generation);
    ASSERT_EQ(p.state().script.touches.size(), 1u);
    EXPECT_EQ(p.state().script.touches[0], (host::TouchRecord{t, p.handle(0)}));
    // Looking away finds nothing and clears the flag.
    c.lookat_view_angles = {0, 180, 0};
    lookat_trigger_check(*p.level, 0, 0);
    EXPECT_EQ(c.lookat_found, 0u);
}

}  // namespace
}  // namespace brov::game::script

namespace brov::game::script {
namespace {

// The map's trigger_multiple is a brush model whose brushes have no
// collision contents: its volume is the model's bounds from the map, placed
// at its origin (-230 to -210 on x).
TEST(TouchPass, AMapBrushTriggerIsTouchedInsideItsModel) {
    testing::LoadFixture f(tools::scene_room_with_door_and_trigger());
    LevelLoadInputs in = f.inputs();
    // The world has to come from the same scene as the fixture's map, or the trigger's model and
    // the entity text would not match.
    in.world = testing::level_world_of(tools::scene_room_with_door_and_trigger());
    LevelLoadOutcome loaded = load_level_scripts_cod1(RULES_COD1_1_1, "t1", "dm", std::move(in), {});
    ASSERT_TRUE(loaded) << loaded.error().error.joined();
    Level level = std::move(*loaded);
    queue_client_event(level, ClientEvent{ClientEventKind::Connect, 0, "walker"});
    run_client_events(level);
    // A state of 2 or more would end the pass before it searched, so the client is put in the game
    // by hand.
    level.state->clients.records.at(0).state = 0;
    touch_entity_triggers(level, 0, 0, {0, 0, 8});
    EXPECT_TRUE(level.state->script.touches.empty());
    // The search box reaches from -220 to -140 and so meets the trigger, but the player's own box
    // spans only -195 to -165 and stops 15 units short of -210. The exact shape test is what
    // refuses it.
    touch_entity_triggers(level, 0, 0, {-180, 0, 8});
    EXPECT_TRUE(level.state->script.touches.empty());
    // Now the player's box spans -231 to -201 and covers the trigger's whole width.
    touch_entity_triggers(level, 0, 0, {-216, 0, 8});
    ASSERT_EQ(level.state->script.touches.size(), 1u);
    const host::TouchRecord& record = level.state->script.touches[0];
    const trigger::TriggerRecord* t = trigger_record(*level.state, record.trigger);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, TriggerKind::Multiple);
}

// The map's brush trigger "a" and the door's model made a second brush
// trigger "b": a script asks whether they touch once spawning has run.
constexpr std::string_view TOUCHING_GSC = R"(main()
{
    level thread compare();
}

compare()
{
    wait 0.05;
    a = getent("a", "targetname");
    b = getent("b", "targetname");
    level.touching = a istouching(b);
}
)";

// A map trigger's box is its model's bounds about its origin: "a" spans x
// -230..-210; "b", model x 100..120, spans -220..-200 about (-320, 0, 0)
// and -200..-180 about (-300, 0, 0). Their origins lie far apart either way.
TEST(MapTriggerBounds, TwoBrushTriggersTouchByTheirBoxes) {
    // With the origin at -320 the boxes share x from -220 to -210. At -300 they are 10 units
    // apart, so the same script gives 0.
    struct Case {
        const char* origin;
        std::int32_t touching;
    };
    for (const Case c : {Case{"-320 0 0", 1}, Case{"-300 0 0", 0}}) {
        SCOPED_TRACE(c.origin);
        // The door's entity text is swapped for that of a second trigger that uses the same model,
        // so no new brushes are needed.
        const tools::Bsp59Map map = testing::with_entity_text(
            testing::room_with_named_trigger("a"),
            "\"classname\" \"func_door\"\n\"model\" \"*1\"\n\"origin\" \"110 0 64\"",
            std::string("\"classname\" \"trigger_multiple\"\n\"targetname\" \"b\"\n\"model\" \"*1\"\n") +
                "\"origin\" \"" + c.origin + "\"");
        testing::LoadFixture f(map);
        f.scripts["maps/mp/t1.gsc"] = std::string(TOUCHING_GSC);
        std::optional<Level> level = testing::load_map_level(f, map);
        ASSERT_TRUE(level);
        {
            // The bounds of "a" are checked before a frame is run, so a wrong box shows up here
            // and not only as a wrong script result.
            ThrowawayCtx scratch(level->vm);
            const std::optional<entity::EntityHandle> a =
                host::first_entity_with_targetname(*level->state, scratch.ctx, "a");
            ASSERT_TRUE(a);
            EXPECT_EQ(level->state->hooks().entity_absolute_bounds(*level->state, scratch.ctx, *a),
                      (std::pair<math::Vec3, math::Vec3>{{-230, -32, 32}, {-210, 32, 96}}));
        }
        const std::uint32_t start = level->vm.script_time();
        // The script waits 0.05 seconds, which is one frame of 50 ms. Three frames leave it time
        // to start, wait and store its answer.
        for (std::uint32_t i = 1; i <= 3; ++i) (void)level->vm.run_frame(*level->state, start + i * 50);
        ThrowawayCtx scratch(level->vm);
        const gsc::Value touching =
            scratch.ctx.struct_get(level->vm.level(), intern(scratch.ctx, "touching"));
        // Asserted first, because a thread that never got to the comparison would leave no integer
        // to read.
        ASSERT_EQ(touching.kind(), gsc::ValueKind::Int);
        EXPECT_EQ(touching.as_int(), c.touching);
    }
}

}  // namespace
}  // namespace brov::game::script
