#include "game/cod1/entity_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "game/host/game_host_testing.h"
#include "game/host/world_record_hooks.h"
#include "game/rules_profile.h"

namespace brov::game::cod1 {
namespace {

using game::entity::EntityHandle;

struct PassFixture : game::host::testing::HostFixture {
    PassFixture() : HostFixture(game::RULES_COD1_1_1) {}
    EntityHandle at(std::uint32_t number) { return table().init_entity(ctx, number); }
    void link(EntityHandle child, EntityHandle parent) {
        host->linking.links[child] = game::LinkRecord{std::nullopt, parent, {}};
    }
};

// Records the numbers run and the bodies settled; yields what `yields`
// names for an entity's first run.
struct RecordingPassSteps : EntityPassSteps {
    std::vector<std::string> log;
    std::map<std::uint32_t, EntityPassRequest> yields;
    std::optional<std::string>* fatal = nullptr;
    std::uint32_t fatal_at = 0;

    std::optional<EntityPassRequest> run_entity_cod1(EntityPassCursor& cursor, EntityHandle h) override {
        log.push_back("run " + std::to_string(h.number) + " at " + std::to_string(cursor.next));
        if (fatal != nullptr && h.number == fatal_at) *fatal = "fatal";
        if (auto it = yields.find(h.number); it != yields.end()) {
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
    for (;;) {
        EntityPassRequest r = run_entity_think(fx.table(), fx.host->linking.links, cursor, steps, fatal);
        if (std::holds_alternative<PassDone>(r)) break;
        if (const auto* link = std::get_if<ClientLinkRequest>(&r)) {
            steps.log.push_back("client link " + std::to_string(link->slot));
        } else if (const auto* e = std::get_if<ExplodeRequest>(&r)) {
            steps.log.push_back("explode " + std::to_string(e->record.weapon));
        } else {
            steps.log.push_back("mover");
        }
    }
    return steps.log;
}

std::vector<std::string> runs_only(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const std::string& line : log) {
        if (line.rfind("body", 0) != 0) out.push_back(line);
    }
    return out;
}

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
        if (line.rfind("run ", 0) == 0 && std::stoul(line.substr(4)) >= game::entity::FIRST_HUD) continue;
        out.push_back(line);
    }
    return out;
}

TEST(EntityPass, PassingTheHudNumbersByRunsWhatTheWholeWalkRunsOverSeededTables) {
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
        EXPECT_EQ(quiet_cursor.next, plain_cursor.next) << "trial " << trial;
        for (const EntityHandle& h : handles) {
            if (h.number >= game::entity::FIRST_HUD) continue;
            EXPECT_EQ(quiet_cursor.visited.contains(h), plain_cursor.visited.contains(h))
                << "trial " << trial;
        }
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

TEST(EntityPass, ClientLinksComeFromTheLinkFlagThenALiveVehicle) {
    PassFixture fx;
    const EntityHandle jeep = fx.at(400);
    const EntityHandle gone = fx.at(401);
    fx.table().release_entity_number(gone.number, gone.generation);
    std::vector<std::optional<PlayerSlotCod1>> slots(5);
    for (std::size_t i = 0; i < 4; ++i) {
        slots[i].emplace();
        slots[i]->player.emplace();
    }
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
    const Case cases[] = {{1, 8, 1}, {2, 8, 3}, {3, ENTITY_PASS_END, 1}, {4, ENTITY_PASS_END + 40, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::mt19937 random(c.seed);
        VisitedHandles visited;
        std::set<std::uint64_t> reference;
        for (int step = 0; step < 3000; ++step) {
            const EntityHandle h{static_cast<std::uint32_t>(random() % c.numbers),
                                 static_cast<std::uint32_t>(random() % c.generations)};
            if (random() % 2 == 0) {
                ASSERT_EQ(visited.insert(h), reference.insert(h.packed()).second) << step;
            }
            ASSERT_EQ(visited.contains(h), reference.count(h.packed()) == 1) << step;
        }
    }
}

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
    prune_entity_links(*fx.host);
    EXPECT_EQ(fx.host->linking.links.size(), 1u);
}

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

}  // namespace
}  // namespace brov::game::cod1
