/*
 * Drives the entity pass with small hand-built or seeded levels and compares the order in which
 * entities run, as text logs, with the expected order. The pass is a resumable walk: each call
 * continues from the cursor, runs entities through a steps object, and returns when a step yields
 * a request, when a player must follow its vehicle, or when the walk is done. Recording steps
 * write down each run with the cursor's place, so a log shows which number caused a run as well as
 * which entity ran. Larger tests hold the pass to a plain one-number-at-a-time walk kept here as
 * the reference. The rest covers what feeds the walk: client link collection, the visited set and
 * the pruning of links to freed entities.
 */
#include "game/cod1/entity_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "game/cod1/entity_pass_testing.h"
#include "game/cod1/player_slot_testing.h"
#include "game/host/game_host_testing.h"
#include "game/host/world_record_hooks.h"
#include "game/rules_profile.h"

namespace brov::game::cod1 {
namespace {

using game::entity::EntityHandle;

// Gives the tests direct control of numbers and links: `at` places an entity at a chosen number,
// and `link` writes the link map itself, keyed by the child, so no other attach step takes part.
struct PassFixture : game::host::testing::HostFixture {
    PassFixture() : HostFixture(game::RULES_COD1_1_1) {}
    EntityHandle at(std::uint32_t number) { return table().init_entity(ctx, number); }
    void link(EntityHandle child, EntityHandle parent) {
        host->linking.links[child] = game::LinkRecord{std::nullopt, parent, {}};
    }
};

// Records the numbers run and the bodies settled; yields what `yields`
// names for an entity's first run.
struct RecordingPassSteps : testing::EntityPassStepsTesting {
    std::vector<std::string> log;
    // Keyed by entity number. An entry is removed when it is used, so an entity asks for at most
    // one request per entry.
    std::map<std::uint32_t, EntityPassRequest> yields;
    // When set, it must point at the same optional the pass was given as its fatal error, since
    // the pass sees the error only by reading that object again.
    std::optional<std::string>* fatal = nullptr;
    std::uint32_t fatal_at = 0;

    std::optional<EntityPassRequest> run_entity_cod1(EntityPassCursor& cursor, EntityHandle h) override {
        // The cursor's place tells the two kinds of run apart. "run 200 at 100" is a run made on
        // behalf of number 100, while "run 100 at 101" is the entity's own turn, because the
        // cursor steps on before an own run.
        log.push_back("run " + std::to_string(h.number) + " at " + std::to_string(cursor.next));
        if (fatal != nullptr && h.number == fatal_at) *fatal = "fatal";
        if (auto it = yields.find(h.number); it != yields.end()) {
            // The request is moved out before the erase, which destroys the map's element.
            EntityPassRequest r = std::move(it->second);
            yields.erase(it);
            return r;
        }
        return std::nullopt;
    }
    void update_body_flags(std::uint32_t number) override { log.push_back("body " + std::to_string(number)); }
};

// Runs the whole pass, recording each request other than "done".
std::vector<std::string> run_pass(PassFixture& fx, EntityPassCursor& cursor, RecordingPassSteps& steps,
                                  const std::optional<std::string>& fatal = std::nullopt) {
    // Each call returns at most one request, and the next call resumes from the cursor. The cursor
    // and steps must therefore be the same objects for the whole pass; a new cursor would start
    // again and forget who was visited.
    for (;;) {
        EntityPassRequest r = run_entity_think(fx.table(), fx.host->linking.links, cursor, steps, fatal);
        if (std::holds_alternative<PassDone>(r)) break;
        if (const auto* link = std::get_if<ClientLinkRequest>(&r)) {
            steps.log.push_back("client link " + std::to_string(link->slot));
        } else if (const auto* e = std::get_if<ExplodeRequest>(&r)) {
            steps.log.push_back("explode " + std::to_string(e->record.weapon));
        } else {
            // Whatever request is left after the two named kinds is logged under this one word.
            steps.log.push_back("mover");
        }
    }
    return steps.log;
}

// Drops the body-queue lines, which a full walk logs for the body numbers even when no entity
// stands there. The tests that use this care only about runs and requests.
std::vector<std::string> runs_only(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const std::string& line : log) {
        if (line.rfind("body", 0) != 0) out.push_back(line);
    }
    return out;
}

// The child's number comes first, so its turn pulls the parent forward: 200 runs while the cursor
// is still at 100, then 100 runs. When the walk gets to 200 the visited set holds it, so it does
// not run again.
TEST(EntityPass, AChildBelowItsParentRunsTheParentFirstAndOnlyOnce) {
    PassFixture fx;
    const EntityHandle child = fx.at(100);
    const EntityHandle parent = fx.at(200);
    fx.link(child, parent);
    EntityPassCursor cursor;
    RecordingPassSteps steps;
    EXPECT_EQ(runs_only(run_pass(fx, cursor, steps)),
              (std::vector<std::string>{"run 200 at 100", "run 100 at 101"}));
}

// Only one step up the links is followed at each number. At 90 the parent 100 runs but 100's own
// parent does not, so 300 waits until the walk stands on 100, by which time 100 itself has already
// run.
TEST(EntityPass, AGrandchildChainRunsTheParentOnlyAtTheChildsNumber) {
    PassFixture fx;
    const EntityHandle child = fx.at(100);
    const EntityHandle grandchild = fx.at(90);
    const EntityHandle parent = fx.at(300);
    fx.link(child, parent);
    fx.link(grandchild, child);
    EntityPassCursor cursor;
    RecordingPassSteps steps;
    EXPECT_EQ(runs_only(run_pass(fx, cursor, steps)),
              (std::vector<std::string>{"run 100 at 90", "run 90 at 91", "run 300 at 100"}));
}

// Number 3 has an entity, yet no "run 3" is expected: for a client with a link, the vehicle's run
// and the follow request take the place of its own run. The vehicle is already visited when the
// walk reaches 500.
TEST(EntityPass, ALinkedPlayerRunsItsVehicleAtItsOwnNumberThenFollows) {
    PassFixture fx;
    fx.at(3);
    const EntityHandle jeep = fx.at(500);
    EntityPassCursor cursor;
    cursor.client_links = {{3, jeep}};
    RecordingPassSteps steps;
    EXPECT_EQ(runs_only(run_pass(fx, cursor, steps)),
              (std::vector<std::string>{"run 500 at 3", "client link 3"}));
}

// The vehicle's request leaves the cursor at 3. The next call comes to 3 again, finds 500 visited
// and goes on to the follow request, so the caller has dealt with the explosion by then. Nothing
// is placed at 3, which shows that the client link alone is enough.
TEST(EntityPass, AnExplosionOfTheVehicleIsHandledBeforeThePlayerFollows) {
    PassFixture fx;
    const EntityHandle jeep = fx.at(500);
    EntityPassCursor cursor;
    cursor.client_links = {{3, jeep}};
    RecordingPassSteps steps;
    ExplosionRecordCod1 record;
    record.weapon = 9;
    steps.yields.emplace(500, ExplodeRequest{record});
    EXPECT_EQ(runs_only(run_pass(fx, cursor, steps)),
              (std::vector<std::string>{"run 500 at 3", "explode 9", "client link 3"}));
}

// All twelve numbers hold live entities, yet 64 to 71 get only the body step. The log is compared
// unfiltered so that the order on both sides of that range is checked too.
TEST(EntityPass, BodyQueueNumbersSettleAndNeverRun) {
    PassFixture fx;
    for (std::uint32_t n = 62; n <= 73; ++n) fx.at(n);
    EntityPassCursor cursor;
    RecordingPassSteps steps;
    const std::vector<std::string> log = run_pass(fx, cursor, steps);
    std::vector<std::string> expected{"run 62 at 63", "run 63 at 64"};
    for (std::uint32_t n = 64; n <= 71; ++n) expected.push_back("body " + std::to_string(n));
    expected.insert(expected.end(), {"run 72 at 73", "run 73 at 74"});
    EXPECT_EQ(log, expected);
}

TEST(EntityPass, HudElementsRunAndFreeSlotsAreSkipped) {
    PassFixture fx;
    const EntityHandle hud = fx.place_hud();
    const EntityHandle gone = fx.at(80);
    // Releasing takes the generation as well as the number, which ties the call to this particular
    // occupant of the number.
    fx.table().release_entity_number(gone.number, gone.generation);
    EntityPassCursor cursor;
    RecordingPassSteps steps;
    EXPECT_EQ(runs_only(run_pass(fx, cursor, steps)),
              (std::vector<std::string>{"run " + std::to_string(hud.number) + " at " +
                                        std::to_string(hud.number + 1)}));
}

// The recording steps with a HUD element's step declared empty; it still
// records every call, so a walk that goes past the HUD numbers shows it.
struct HudQuietPassSteps : RecordingPassSteps {
    bool runs_hud_elements() const override { return false; }
};

// The log without the HUD elements' own runs, which the quiet steps leave
// out when nothing links through the HUD numbers.
std::vector<std::string> without_hud_runs(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const std::string& line : log) {
        // The number starts after the four characters of "run ", and stoul stops at the next
        // space, so "run 80 at 81" gives 80.
        if (line.rfind("run ", 0) == 0 && std::stoul(line.substr(4)) >= game::entity::FIRST_HUD) continue;
        out.push_back(line);
    }
    return out;
}

// Builds each random level twice, runs one copy with HUD steps on and the other with them declared
// empty, and expects the same log once HUD runs are removed. This is what permits the walk to stop
// at the first HUD number when nothing links through the HUD range.
TEST(EntityPass, PassingTheHudNumbersByRunsWhatTheWholeWalkRunsOverSeededTables) {
    // The generator's output is fixed by the standard, but the distributions and the shuffle are
    // left to the library, so another standard library may draw other levels from the same seed.
    std::mt19937 rng(124);
    int skipped = 0;
    int walked = 0;
    for (int trial = 0; trial < 150; ++trial) {
        PassFixture plain_fx;
        PassFixture quiet_fx;
        std::vector<EntityHandle> handles;
        std::set<std::uint32_t> used;
        const int entities = std::uniform_int_distribution<int>(0, 40)(rng);
        for (int i = 0; i < entities; ++i) {
            const auto n = std::uniform_int_distribution<std::uint32_t>(0, 1021)(rng);
            if (!used.insert(n).second) continue;
            // Only the handles of the first fixture are kept, and they are used on both. That
            // works as long as both fixtures receive the same calls in the same order, so that
            // numbers and generations agree.
            handles.push_back(plain_fx.at(n));
            quiet_fx.at(n);
        }
        const int huds = std::uniform_int_distribution<int>(0, 4)(rng);
        for (int i = 0; i < huds; ++i) {
            handles.push_back(plain_fx.place_hud());
            quiet_fx.place_hud();
        }
        // Links from later handles to earlier ones, so none makes a cycle;
        // a fifth of the trials link a HUD element too.
        std::shuffle(handles.begin(), handles.end(), rng);
        const bool hud_links = trial % 5 == 0;
        for (std::size_t i = 1; i < handles.size(); ++i) {
            if (std::uniform_int_distribution<int>(0, 3)(rng) != 0) continue;
            const EntityHandle parent = handles[std::uniform_int_distribution<std::size_t>(0, i - 1)(rng)];
            if (!hud_links &&
                (handles[i].number >= game::entity::FIRST_HUD || parent.number >= game::entity::FIRST_HUD))
                continue;
            plain_fx.link(handles[i], parent);
            quiet_fx.link(handles[i], parent);
        }
        EntityPassCursor plain_cursor;
        EntityPassCursor quiet_cursor;
        RecordingPassSteps plain;
        HudQuietPassSteps quiet;
        for (int i = 0; i < 3 && !handles.empty(); ++i) {
            // A HUD element's step yields nothing, as the quiet steps declare.
            const EntityHandle h =
                handles[std::uniform_int_distribution<std::size_t>(0, handles.size() - 1)(rng)];
            if (h.number >= game::entity::FIRST_HUD) continue;
            // The request serves only as a marker in the log. It makes the pass return in the
            // middle of the walk and so also tests resuming, for a run made as a parent as well as
            // for an own run.
            plain.yields[h.number] = ClientLinkRequest{h.number};
            quiet.yields[h.number] = ClientLinkRequest{h.number};
        }
        if (!handles.empty() && trial % 3 == 0) {
            const ClientLinkEntry entry{static_cast<std::uint64_t>(trial % 64), handles.front()};
            plain_cursor.client_links.push_back(entry);
            quiet_cursor.client_links.push_back(entry);
        }
        const std::vector<std::string> plain_log = run_pass(plain_fx, plain_cursor, plain);
        const std::vector<std::string> quiet_log = run_pass(quiet_fx, quiet_cursor, quiet);
        EXPECT_EQ(without_hud_runs(quiet_log), without_hud_runs(plain_log)) << "trial " << trial;
        // A walk that passes the HUD numbers by must still leave the cursor where a full walk
        // leaves it.
        EXPECT_EQ(quiet_cursor.next, plain_cursor.next) << "trial " << trial;
        // HUD handles are left out because the quiet walk may stop before it visits them.
        for (const EntityHandle& h : handles) {
            if (h.number >= game::entity::FIRST_HUD) continue;
            EXPECT_EQ(quiet_cursor.visited.contains(h), plain_cursor.visited.contains(h))
                << "trial " << trial;
        }
        // A HUD run left in the quiet log means that a link led the walk or a run into the HUD
        // numbers. Levels without HUD elements say nothing either way and are not counted.
        if (huds > 0) ++(without_hud_runs(quiet_log) == quiet_log ? skipped : walked);
    }
    // Both ways were taken: tables whose HUD numbers were passed by, and
    // tables whose links kept the walk going.
    EXPECT_GT(skipped, 20);
    EXPECT_GT(walked, 5);
}

// An entity spawned below the walk's place after it went by, the parent of a
// HUD element's link, still runs at the HUD element's number.
TEST(EntityPass, AParentSpawnedBehindTheWalkRunsThroughAHudElementsLink) {
    struct SpawningSteps : HudQuietPassSteps {
        PassFixture* fx = nullptr;
        EntityHandle hud{};
        std::optional<EntityPassRequest> run_entity_cod1(EntityPassCursor& cursor, EntityHandle h) override {
            // The walk is at 201 when 150 appears, so 150 has no turn of its own left in this
            // pass. Only the new link can still bring it in, which means the check for HUD links
            // has to be made when the walk gets there and not at the start.
            if (h.number == 200) fx->link(hud, fx->at(150));
            return HudQuietPassSteps::run_entity_cod1(cursor, h);
        }
    };
    PassFixture fx;
    fx.at(200);
    SpawningSteps steps;
    steps.fx = &fx;
    steps.hud = fx.place_hud();
    EntityPassCursor cursor;
    const std::vector<std::string> log = runs_only(run_pass(fx, cursor, steps));
    EXPECT_EQ(
        log, (std::vector<std::string>{
                 "run 200 at 201", "run 150 at " + std::to_string(steps.hud.number),
                 "run " + std::to_string(steps.hud.number) + " at " + std::to_string(steps.hud.number + 1)}));
}

// Entity 100 sets the error during its run. The pass then ends without a request, 101 does not
// run, and the cursor stays at 101 instead of moving to the end.
TEST(EntityPass, AStoredFatalErrorEndsThePassAtOnce) {
    PassFixture fx;
    fx.at(100);
    fx.at(101);
    std::optional<std::string> fatal;
    EntityPassCursor cursor;
    RecordingPassSteps steps;
    steps.fatal = &fatal;
    steps.fatal_at = 100;
    EXPECT_TRUE(std::holds_alternative<PassDone>(
        run_entity_think(fx.table(), fx.host->linking.links, cursor, steps, fatal)));
    EXPECT_EQ(runs_only(steps.log), (std::vector<std::string>{"run 100 at 101"}));
    EXPECT_EQ(cursor.next, 101u);
}

// Slot 0 has both links and the flagged entity link wins. In slot 1 the flag is off, so the live
// vehicle 400 is used. Slot 2 names a freed vehicle and slot 3 has no link, so neither gives an
// entry, though both still count as live clients. Slot 4 is empty and does not count.
TEST(EntityPass, ClientLinksComeFromTheLinkFlagThenALiveVehicle) {
    PassFixture fx;
    const EntityHandle jeep = fx.at(400);
    const EntityHandle gone = fx.at(401);
    fx.table().release_entity_number(gone.number, gone.generation);
    std::vector<std::optional<testing::TestSlotCod1>> slots(5);
    for (std::size_t i = 0; i < 4; ++i) {
        slots[i].emplace();
        slots[i]->player.emplace();
    }
    // No entity is placed at 77, yet the expected entry is number 77 with generation 5: the
    // flagged link is taken as stored, without a look in the table.
    slots[0]->player->entity_link = EntityLinkCod1{77, true, 5, {}, {}};
    slots[0]->player->vehicle_link = VehicleLinkCod1{400};
    slots[1]->player->entity_link = EntityLinkCod1{77, false, 5, {}, {}};
    slots[1]->player->vehicle_link = VehicleLinkCod1{400};
    slots[2]->player->vehicle_link = VehicleLinkCod1{401};
    EXPECT_EQ(collect_client_links(slots, fx.table()),
              (std::vector<ClientLinkEntry>{{0, {77, 5}}, {1, jeep}}));
    EXPECT_EQ(collect_live_clients(slots).size(), 4u);
}

// The in-place set against a set of whole handles over seeded runs of
// inserts and lookups: numbers anywhere in both slabs and past them, and a
// few generations of one number in the same pass.
TEST(VisitedHandlesTest, AnswersAsASetOfWholeHandles) {
    struct Case {
        std::uint32_t seed;
        std::uint32_t numbers;
        std::uint32_t generations;
    };
    // The small ranges make repeats frequent, with one or several generations to a number. The
    // last case draws up to 39 numbers past the last number of the pass.
    const Case cases[] = {{1, 8, 1}, {2, 8, 3}, {3, ENTITY_PASS_END, 1}, {4, ENTITY_PASS_END + 40, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::mt19937 random(c.seed);
        VisitedHandles visited;
        std::set<std::uint64_t> reference;
        for (int step = 0; step < 3000; ++step) {
            // Braces evaluate their parts from left to right, so the number is drawn before the
            // generation on every compiler and a seed gives the same sequence.
            const EntityHandle h{static_cast<std::uint32_t>(random() % c.numbers),
                                 static_cast<std::uint32_t>(random() % c.generations)};
            if (random() % 2 == 0) {
                // The insert's answer is compared as well as the later lookups: it must be true
                // only the first time a whole handle goes in, since the walk runs an entity on
                // that answer.
                ASSERT_EQ(visited.insert(h), reference.insert(h.packed()).second) << step;
            }
            ASSERT_EQ(visited.contains(h), reference.count(h.packed()) == 1) << step;
        }
    }
}

// A new set starts on whatever its room held before: generations left there
// by an earlier pass (or any bytes) never answer as visited, and its inserts
// and lookups answer as on a set made in cleared room.
TEST(VisitedHandlesTest, ANewSetIgnoresWhatItsRoomHeld) {
    for (const unsigned char fill : {0x00, 0x01, 0x07, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(fill));
        // The raw bytes need the set's own alignment, because the set is built in place on top of
        // them.
        alignas(VisitedHandles) std::array<unsigned char, sizeof(VisitedHandles)> room;
        room.fill(fill);
        VisitedHandles* visited = std::construct_at(reinterpret_cast<VisitedHandles*>(room.data()));
        // Repeats the fill byte through a 32-bit value, so 0x07 gives 0x07070707, the generation a
        // leftover word would appear to hold. For 0xFF the later `stale + 1` wraps to 0, which is
        // well defined for unsigned numbers.
        const std::uint32_t stale = 0x01010101u * fill;
        for (const std::uint32_t number : {0u, 1u, 63u, 64u, 1023u, 1024u, ENTITY_PASS_END - 1}) {
            EXPECT_FALSE(visited->contains(EntityHandle{number, stale})) << number;
            EXPECT_FALSE(visited->contains(EntityHandle{number, 0})) << number;
        }
        EXPECT_TRUE(visited->insert(EntityHandle{5, stale + 1}));
        // The insert of another generation at number 5 must not make the leftover one count as
        // visited, nor bring the neighbouring number 6 to life.
        EXPECT_FALSE(visited->contains(EntityHandle{5, stale}));
        EXPECT_TRUE(visited->contains(EntityHandle{5, stale + 1}));
        EXPECT_FALSE(visited->contains(EntityHandle{6, stale}));
        // The set was built by hand in a byte array, whose end of scope would not run the set's
        // destructor.
        std::destroy_at(visited);
    }
}

// The gun is alive and only its parent is gone. The link is removed and the turret is told through
// `link_changed`, in contrast to the cases below where the turret's own entity was freed.
TEST(EntityLinkPruning, ATurretOnAFreedVehicleEndsDetached) {
    PassFixture fx;
    const EntityHandle jeep = fx.at(100);
    const EntityHandle gun = fx.at(101);
    fx.link(gun, jeep);
    fx.host->linking.turrets[gun] = game::TurretRecord{};
    fx.table().release_entity_number(jeep.number, jeep.generation);
    prune_entity_links(*fx.host);
    EXPECT_TRUE(fx.host->linking.links.empty());
    EXPECT_EQ(fx.host->linking.turrets.at(gun).link_changed, true);
}

TEST(EntityLinkPruning, AFreedChildLosesOnlyItsEntry) {
    PassFixture fx;
    const EntityHandle parent = fx.at(100);
    const EntityHandle child = fx.at(101);
    const EntityHandle other = fx.at(102);
    fx.link(child, parent);
    fx.link(other, parent);
    fx.host->linking.turrets[child] = game::TurretRecord{};
    fx.table().release_entity_number(child.number, child.generation);
    prune_entity_links(*fx.host);
    EXPECT_EQ(fx.host->linking.links.size(), 1u);
    EXPECT_TRUE(fx.host->linking.links.contains(other));
    EXPECT_EQ(fx.host->linking.turrets.at(child).link_changed, false);
    // A second prune with nothing newly freed must change nothing, so the surviving sibling keeps
    // its link.
    prune_entity_links(*fx.host);
    EXPECT_EQ(fx.host->linking.links.size(), 1u);
}

// With both ends freed, the child's own absence decides. If the parent were examined first, this
// dead turret would be marked as detached.
TEST(EntityLinkPruning, AFreedChildOfAFreedParentGoesInTheFirstStepWithoutTheDetachedFlag) {
    PassFixture fx;
    const EntityHandle jeep = fx.at(100);
    const EntityHandle gun = fx.at(101);
    fx.link(gun, jeep);
    fx.host->linking.turrets[gun] = game::TurretRecord{};
    fx.table().release_entity_number(gun.number, gun.generation);
    fx.table().release_entity_number(jeep.number, jeep.generation);
    prune_entity_links(*fx.host);
    EXPECT_TRUE(fx.host->linking.links.empty());
    EXPECT_EQ(fx.host->linking.turrets.at(gun).link_changed, false);
}

// The walk as it stood before it learned to pass over free numbers: every
// number from the cursor on, one at a time. The seeded test below holds the
// pass to it.
EntityPassRequest plain_entity_walk(const game::entity::EntityTable& table, const game::LinkMap& links,
                                    EntityPassCursor& cursor, EntityPassSteps& steps,
                                    const std::optional<std::string>& fatal) {
    auto run_once = [&](EntityHandle h) -> std::optional<EntityPassRequest> {
        // The handle is marked before its step runs, not after. A step that yields a request is
        // therefore not run again when the pass resumes at the same number.
        if (!cursor.visited.insert(h)) return std::nullopt;
        return steps.run_entity_cod1(cursor, h);
    };
    const auto reach_hud = [&] {
        // Links are ordered by child handle, so one lookup of the lowest possible HUD handle tells
        // whether a HUD child, or one beyond, has a link.
        if (links.lower_bound(EntityHandle{game::entity::FIRST_HUD, 0}) != links.end()) return true;
        return std::any_of(
            cursor.client_links.begin(), cursor.client_links.end(),
            [](const ClientLinkEntry& entry) { return entry.slot >= game::entity::FIRST_HUD; });
    };
    // The error is read again at each turn of the loop, so one stored by a step stops the walk
    // before the next number is taken.
    while (cursor.next < ENTITY_PASS_END && !fatal) {
        const std::uint32_t e = cursor.next;
        // Asked only on arrival at the first HUD number, so links made earlier in the same pass
        // count.
        if (e == game::entity::FIRST_HUD && !steps.runs_hud_elements() && !reach_hud()) {
            cursor.next = ENTITY_PASS_END;
            break;
        }
        const auto link = std::find_if(cursor.client_links.begin(), cursor.client_links.end(),
                                       [&](const ClientLinkEntry& entry) { return entry.slot == e; });
        // Comes before the body and table checks, so a client link is served even when its number
        // is free.
        if (link != cursor.client_links.end()) {
            // Returns without moving the cursor, so the next call comes back to this number and
            // still issues the follow request.
            if (std::optional<EntityPassRequest> r = run_once(link->entity)) return std::move(*r);
            // Must come before the return; otherwise each later call would hand out the same
            // follow request again.
            ++cursor.next;
            return ClientLinkRequest{e};
        }
        if (e >= FIRST_BODY_NUMBER && e <= LAST_BODY_NUMBER) {
            steps.update_body_flags(e);
            ++cursor.next;
            continue;
        }
        const std::optional<EntityHandle> handle = pass_handle_at(table, e);
        if (!handle) {
            ++cursor.next;
            continue;
        }
        if (auto it = links.find(*handle); it != links.end()) {
            // The parent's handle is passed by value, so the step may change the link map while it
            // runs. A request returned here also leaves the cursor in place, and the child gets
            // its turn on the next call.
            if (std::optional<EntityPassRequest> r = run_once(it->second.parent)) return std::move(*r);
        }
        // Moves on before the own run, so a request from that run resumes at the next number.
        ++cursor.next;
        if (std::optional<EntityPassRequest> r = run_once(*handle)) return std::move(*r);
    }
    return PassDone{};
}

// Steps that change the table as they run, from a seeded draw: spawns
// (which take the oldest freed number or the next fresh one), entities
// placed at numbers behind and ahead of the cursor, frees behind and ahead
// of it, requests, and now and then the fatal error.
struct ChurningPassSteps : EntityPassSteps {
    // The random stream is part of the comparison. Each run consumes draws, so if two walks differ
    // in a single run, all later draws shift and the logs part soon after.
    PassFixture& fx;
    std::mt19937 rng;
    std::optional<std::string>& fatal;
    bool hud = false;
    bool may_fail = false;
    std::vector<std::string> log;

    ChurningPassSteps(PassFixture& f, std::uint32_t seed, std::optional<std::string>& fatal_error,
                      bool runs_hud, bool fails)
        : fx(f), rng(seed), fatal(fatal_error), hud(runs_hud), may_fail(fails) {}

    // A plain remainder is used instead of a library distribution, so a seed gives the same draws
    // on every standard library.
    std::uint32_t draw(std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); }
    std::uint32_t ordinary_number() {
        // Some draws land on the world's number and 1023, past the ordinary
        // range.
        return game::entity::FIRST_ORDINARY + draw(game::entity::FIRST_HUD - game::entity::FIRST_ORDINARY);
    }

    std::optional<EntityPassRequest> run_entity_cod1(EntityPassCursor& cursor, EntityHandle h) override {
        log.push_back("run " + std::to_string(h.number) + " at " + std::to_string(cursor.next));
        game::entity::EntityTable& table = fx.table();
        const std::uint32_t actions = draw(4);
        for (std::uint32_t k = 0; k < actions; ++k) {
            // Out of 100 draws, 30 spawn, 25 place at a number anywhere, 20 place just ahead, 22
            // free, 1 may raise the fatal error and 2 end the step with a request.
            const std::uint32_t what = draw(100);
            if (what < 30) {
                if (Result<EntityHandle> spawned = table.spawn_entity(fx.ctx)) {
                    log.push_back("spawned " + std::to_string(spawned->number));
                }
            } else if (what < 55) {
                // Behind or ahead of the cursor, wherever the draw lands.
                const std::uint32_t n = ordinary_number();
                if (n != world::ENTITY_NUM_WORLD && !table.entity_handle_at(n)) {
                    table.init_entity(fx.ctx, n);
                    log.push_back("placed " + std::to_string(n));
                }
            } else if (what < 75) {
                // Just ahead of the cursor, where the walk is about to pass.
                const std::uint32_t n = cursor.next + draw(8);
                if (n >= game::entity::FIRST_ORDINARY && n < game::entity::FIRST_HUD &&
                    n != world::ENTITY_NUM_WORLD && !table.entity_handle_at(n)) {
                    table.init_entity(fx.ctx, n);
                    log.push_back("placed " + std::to_string(n));
                }
            } else if (what < 97) {
                // One free in three falls within eight numbers from the cursor, where a walk that
                // had looked ahead would hold a stale answer. The draw may also hit the entity
                // that is running.
                const std::uint32_t n = draw(3) == 0 ? cursor.next + draw(8) : ordinary_number();
                if (n < game::entity::FIRST_HUD && n != world::ENTITY_NUM_WORLD) {
                    if (const std::optional<EntityHandle> live = table.entity_handle_at(n)) {
                        table.release_entity_number(live->number, live->generation);
                        log.push_back("freed " + std::to_string(n));
                    }
                }
            } else if (what < 98) {
                if (may_fail) fatal = "fatal";
            } else {
                ExplosionRecordCod1 record;
                // The damage field carries the entity's number, so the logged "explode" line names
                // who asked.
                record.entity_damage = static_cast<std::int32_t>(h.number);
                return ExplodeRequest{record};
            }
        }
        return std::nullopt;
    }
    void update_body_flags(std::uint32_t number) override { log.push_back("body " + std::to_string(number)); }
    bool runs_hud_elements() const override { return hud; }
};

// One level's table, links and client links drawn from `seed`.
void draw_level(PassFixture& fx, std::uint32_t seed, EntityPassCursor& cursor) {
    std::mt19937 rng(seed);
    const auto draw = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    if (draw(4) != 0) fx.table().spawn_worldspawn(fx.ctx);
    for (std::uint32_t n = 0; n < game::entity::FIRST_ORDINARY; ++n) {
        if (draw(2) == 0) fx.at(n);
    }
    // Spawned as a level spawns them, then thinned out: the freed numbers
    // queue for reuse, so spawns in the pass land behind the cursor as well
    // as ahead of it.
    const std::uint32_t spawned = draw(world::ENTITY_NUM_WORLD - game::entity::FIRST_ORDINARY);
    for (std::uint32_t k = 0; k < spawned; ++k) fx.spawn();
    // The share of survivors is drawn per level, from 5 to 94 percent, so the free stretches vary
    // from short to very long.
    const std::uint32_t kept = 5 + draw(90);
    for (std::uint32_t n = game::entity::FIRST_ORDINARY; n < game::entity::FIRST_HUD; ++n) {
        const std::optional<EntityHandle> live = fx.table().entity_handle_at(n);
        if (live && n != world::ENTITY_NUM_WORLD && draw(100) >= kept) {
            fx.table().release_entity_number(live->number, live->generation);
        }
    }
    std::vector<EntityHandle> live;
    fx.table().collect_live_entity_handles(game::entity::Slab::Entities, live);
    for (std::uint32_t k = 0; k < 8 && live.size() > 1; ++k) {
        const EntityHandle child = live[draw(static_cast<std::uint32_t>(live.size()))];
        const EntityHandle parent = live[draw(static_cast<std::uint32_t>(live.size()))];
        // Two draws may link a pair both ways. The walk ends all the same, since it goes only one
        // link up from each number and runs each handle once.
        if (child != parent) fx.link(child, parent);
    }
    // Client links at client numbers and, though the frame never makes
    // them, at free ordinary numbers, where the walk must stop too.
    for (std::uint32_t k = 0; k < 3 && !live.empty(); ++k) {
        const std::uint64_t slot =
            draw(2) == 0 ? draw(game::entity::CLIENT_SLOT_COUNT) : game::entity::FIRST_ORDINARY + draw(900);
        cursor.client_links.push_back({slot, live[draw(static_cast<std::uint32_t>(live.size()))]});
    }
}

// Runs one whole pass with `walk`, logging each request and the cursor at
// the end.
template <typename Walk>
std::vector<std::string> churned_pass(std::uint32_t seed, bool runs_hud, Walk walk) {
    PassFixture fx;
    EntityPassCursor cursor;
    draw_level(fx, seed, cursor);
    std::optional<std::string> fatal;
    // The steps get a seed of their own, derived from the level's, and both walks get the same
    // one. Only every fourth seed allows the fatal error, so the other passes run to the end.
    ChurningPassSteps steps(fx, seed * 7919u + 1u, fatal, runs_hud, seed % 4 == 0);
    for (;;) {
        EntityPassRequest r = walk(fx.table(), fx.host->linking.links, cursor, steps, fatal);
        if (std::holds_alternative<PassDone>(r)) break;
        if (const auto* link = std::get_if<ClientLinkRequest>(&r)) {
            steps.log.push_back("client link " + std::to_string(link->slot));
        } else if (const auto* e = std::get_if<ExplodeRequest>(&r)) {
            steps.log.push_back("explode " + std::to_string(e->record.entity_damage));
        }
    }
    // The final cursor and the live count go into the log too, so walks that run the same entities
    // but stop at different places still compare as different.
    steps.log.push_back("ended at " + std::to_string(cursor.next) + (fatal ? " fatal" : ""));
    std::vector<EntityHandle> live;
    fx.table().collect_live_entity_handles(game::entity::Slab::Entities, live);
    steps.log.push_back("live " + std::to_string(live.size()));
    return steps.log;
}

TEST(EntityPassFreeNumbers, SeededPassesVisitWhatThePlainWalkVisits) {
    std::size_t runs = 0;
    for (std::uint32_t seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE(seed);
        const bool runs_hud = seed % 5 == 0;
        // The two calls share nothing but the seed: each builds its own level, because a pass
        // changes the table it walks.
        const std::vector<std::string> walked = churned_pass(seed, runs_hud, run_entity_think);
        const std::vector<std::string> plain = churned_pass(seed, runs_hud, plain_entity_walk);
        ASSERT_EQ(walked, plain);
        runs +=
            static_cast<std::size_t>(std::count_if(walked.begin(), walked.end(), [](const std::string& line) {
                return line.rfind("run ", 0) == 0;
            }));
    }
    // The draws do reach the entities: the passes ran thousands of steps.
    EXPECT_GT(runs, 1000u);
}

// Entity 100 places 900 far ahead during its own run, and the pass must still find it. A walk that
// chose its next number before running the step would miss it.
TEST(EntityPassFreeNumbers, AnEntityPlacedAtAFreeNumberAheadOfTheCursorRunsInTheSamePass) {
    PassFixture fx;
    fx.at(100);
    struct PlacingSteps : testing::EntityPassStepsTesting {
        PassFixture& fx;
        std::vector<std::uint32_t> runs;
        explicit PlacingSteps(PassFixture& f) : fx(f) {}
        std::optional<EntityPassRequest> run_entity_cod1(EntityPassCursor&, EntityHandle h) override {
            runs.push_back(h.number);
            // Past the last used number, in the middle of a free stretch.
            if (h.number == 100) fx.at(900);
            if (h.number == 900) fx.at(101);
            return std::nullopt;
        }
        bool runs_hud_elements() const override { return false; }
    } steps(fx);
    EntityPassCursor cursor;
    EXPECT_TRUE(std::holds_alternative<PassDone>(
        run_entity_think(fx.table(), fx.host->linking.links, cursor, steps, std::nullopt)));
    // 101, placed behind the cursor, waits for the next pass.
    EXPECT_EQ(steps.runs, (std::vector<std::uint32_t>{100, 900}));
    EXPECT_EQ(cursor.next, ENTITY_PASS_END);
}

}  // namespace
}  // namespace brov::game::cod1
