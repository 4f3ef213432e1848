#include "game/cod2/entity_pass.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "game/host/game_host_testing.h"
#include "game/rules_profile.h"

namespace brov::game::cod2 {
namespace {

using entity::EntityHandle;

struct PassFixture : host::testing::HostFixture {
    PassFixture() : HostFixture(RULES_COD2) {}
    EntityHandle at(std::uint32_t number) { return table().init_entity(ctx, number); }
    void link(EntityHandle child, EntityHandle parent) {
        host->linking.links[child] = LinkRecord{std::nullopt, parent, {}};
    }
};

// Records what the pass runs; an entity's first run yields what `yields`
// names, and the run of `spawn_at` spawns entity `spawned`.
struct RecordingPassSteps : Cod2EntityPassSteps {
    PassFixture* fx = nullptr;
    std::vector<std::string> log;
    std::map<std::uint32_t, Cod2EntityPassRequest> yields;
    std::optional<std::uint32_t> spawn_at;
    std::vector<std::uint32_t> spawned;
    std::optional<std::uint32_t> error_at;
    bool error = false;

    std::optional<Cod2EntityPassRequest> run_entity(EntityHandle h) override {
        log.push_back("run " + std::to_string(h.number));
        if (spawn_at == h.number)
            for (std::uint32_t n : spawned) fx->at(n);
        if (error_at == h.number) error = true;
        if (auto it = yields.find(h.number); it != yields.end()) {
            Cod2EntityPassRequest r = std::move(it->second);
            yields.erase(it);
            return r;
        }
        return std::nullopt;
    }
    void update_body(std::uint32_t number) override {
        if (number == COD2_FIRST_BODY_NUMBER || number == COD2_LAST_BODY_NUMBER)
            log.push_back("body " + std::to_string(number));
    }
    void spawn_level_entity_step() override { log.push_back("spawn step"); }
    bool game_error_pending() const override { return error; }
};

struct RecordingTurrets : Cod2TurretSteps {
    std::vector<std::string>* log = nullptr;
    void turret_crush_check(const Cod2TurretCrushRequest& crush) override {
        log->push_back("crush " + std::to_string(crush.turret.number) + " over " +
                       std::to_string(crush.touched.size()));
    }
    void run_turret_frame(const Cod2TurretFrameRequest& frame) override {
        log->push_back("turret frame " + std::to_string(frame.turret.number));
    }
};

std::vector<std::string> run_pass(PassFixture& fx, RecordingPassSteps& steps, bool with_shared) {
    steps.fx = &fx;
    std::shared_ptr<RecordingTurrets> turrets;
    if (with_shared) {
        turrets = std::make_shared<RecordingTurrets>();
        turrets->log = &steps.log;
    }
    run_entity_pass_cod2(fx.table(), fx.host->linking.links, steps, turrets);
    return steps.log;
}

TEST(Cod2EntityPass, ParentsRunFirstOnceAndTheBodyQueueSettlesInstead) {
    PassFixture fx;
    const EntityHandle child = fx.at(30);
    const EntityHandle parent = fx.at(200);
    fx.link(child, parent);
    fx.at(65);  // a body-queue number: settled, not run
    const EntityHandle hud = fx.place_hud();
    RecordingPassSteps steps;
    EXPECT_EQ(run_pass(fx, steps, false), (std::vector<std::string>{"run 200", "run 30", "body 64", "body 71",
                                                                    "run " + std::to_string(hud.number)}));
    EXPECT_GE(hud.number, entity::FIRST_HUD);
}

TEST(Cod2EntityPass, AnEntitySpawnedBeyondTheCursorRunsInTheSamePassOneBehindItWaits) {
    PassFixture fx;
    fx.at(10);
    RecordingPassSteps steps;
    steps.spawn_at = 10;
    steps.spawned = {5, 300};
    EXPECT_EQ(run_pass(fx, steps, false),
              (std::vector<std::string>{"run 10", "body 64", "body 71", "run 300"}));
}

TEST(Cod2EntityPass, TurretStepsRunOnlyWithTheSharedHandle) {
    for (const bool shared : {false, true}) {
        PassFixture fx;
        const EntityHandle spawner = fx.at(3);
        const EntityHandle turret = fx.at(4);
        fx.at(5);
        RecordingPassSteps steps;
        steps.yields.emplace(spawner.number, Cod2SpawnRequest{});
        steps.yields.emplace(turret.number, Cod2TurretCrushRequest{turret, {1, 2}});
        steps.yields.emplace(5u, Cod2TurretFrameRequest{turret});
        std::vector<std::string> expected{"run 3", "spawn step", "run 4"};
        if (shared) expected.push_back("crush 4 over 2");
        expected.push_back("run 5");
        if (shared) expected.push_back("turret frame 4");
        for (const char* rest : {"body 64", "body 71"}) expected.emplace_back(rest);
        EXPECT_EQ(run_pass(fx, steps, shared), expected) << "shared " << shared;
    }
}

TEST(Cod2EntityPass, APendingGameErrorEndsThePassAtOnce) {
    PassFixture fx;
    fx.at(7);
    fx.at(8);
    RecordingPassSteps steps;
    steps.error_at = 7;
    EXPECT_EQ(run_pass(fx, steps, true), (std::vector<std::string>{"run 7"}));
}

// The cursor marks handles as a set of handles would: a number seen under a
// second generation, a stale parent handle and a number past the slabs
// included, over seeded sequences.
TEST(Cod2EntityPass, TheCursorMarksHandlesAsASetOfHandlesWould) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 20; ++round) {
        Cod2EntityPassCursor cursor;
        std::unordered_set<EntityHandle, EntityHandleHash> set;
        for (int i = 0; i < 3000; ++i) {
            const std::uint32_t pick = rng() % 8;
            const std::uint32_t number =
                pick == 0 ? COD2_ENTITY_PASS_END + rng() % 4 : rng() % 40 + (pick == 1 ? 1020 : 0);
            const EntityHandle h{number, static_cast<std::uint32_t>(rng() % 3)};
            ASSERT_EQ(cursor.mark_visited(h), set.insert(h).second)
                << "round " << round << " step " << i << ": " << h.number << "/" << h.generation;
        }
    }
}

}  // namespace
}  // namespace brov::game::cod2
