#include "game/cod2/entity_pass.h"
#include "game/cod2/entity_pass_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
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
struct RecordingPassSteps : Cod2EntityPassStepsTesting {
    PassFixture* fx = nullptr;
    std::vector<std::string> log;
    std::map<std::uint32_t, Cod2EntityPassRequest> yields;
    std::optional<std::uint32_t> spawn_at;
    std::vector<std::uint32_t> spawned;
    std::optional<std::uint32_t> error_at;
    bool error = false;

    std::optional<Cod2EntityPassRequest> run_entity(EntityHandle h, bool) override {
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

// The walk as it stood before it learned to pass over free numbers: every
// number from the cursor on, one at a time. The seeded test below holds the
// pass to it.
Cod2EntityPassRequest plain_entity_walk(const entity::EntityTable& table, const LinkMap& links,
                                        Cod2EntityPassCursor& cursor, Cod2EntityPassSteps& steps) {
    auto run_once = [&](EntityHandle h) -> std::optional<Cod2EntityPassRequest> {
        if (!cursor.mark_visited(h)) return std::nullopt;
        return steps.run_entity(h, false);
    };
    while (cursor.next < COD2_ENTITY_PASS_END && !steps.game_error_pending()) {
        const std::uint32_t e = cursor.next;
        if (e >= COD2_FIRST_BODY_NUMBER && e <= COD2_LAST_BODY_NUMBER) {
            steps.update_body(e);
            ++cursor.next;
            continue;
        }
        std::optional<EntityHandle> handle;
        if (e >= entity::FIRST_HUD) {
            const EntityHandle h{e, table.hud_generation(e - entity::FIRST_HUD)};
            if (table.hud_elem(h.number, h.generation) != nullptr) handle = h;
        } else {
            handle = table.entity_handle_at(e);
        }
        if (!handle) {
            ++cursor.next;
            continue;
        }
        if (auto it = links.find(*handle); it != links.end()) {
            if (std::optional<Cod2EntityPassRequest> r = run_once(it->second.parent)) return std::move(*r);
        }
        ++cursor.next;
        if (std::optional<Cod2EntityPassRequest> r = run_once(*handle)) return std::move(*r);
    }
    return Cod2PassDone{};
}

// Steps that change the table as they run, from a seeded draw: spawns
// (which take a freed number or the next fresh one), entities placed at
// client and ordinary numbers behind and ahead of the cursor, frees behind
// and ahead of it, HUD elements placed and freed, requests of every kind,
// and now and then the game error. A body-queue update churns too.
struct ChurningPassSteps : Cod2EntityPassStepsTesting {
    PassFixture& fx;
    const Cod2EntityPassCursor& cursor;
    std::mt19937 rng;
    bool may_fail = false;
    bool error = false;
    std::vector<std::string> log;

    ChurningPassSteps(PassFixture& f, const Cod2EntityPassCursor& c, std::uint32_t seed, bool fails)
        : fx(f), cursor(c), rng(seed), may_fail(fails) {}

    std::uint32_t draw(std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); }
    // Any number below the HUD slab but the world's and the body queue's;
    // some draws land on 1023.
    std::optional<std::uint32_t> placeable(std::uint32_t n) const {
        if (n >= entity::FIRST_HUD || n == world::ENTITY_NUM_WORLD) return std::nullopt;
        if (n >= COD2_FIRST_BODY_NUMBER && n <= COD2_LAST_BODY_NUMBER) return std::nullopt;
        return n;
    }
    std::uint32_t any_number() {
        return draw(4) == 0 ? draw(entity::CLIENT_SLOT_COUNT)
                            : entity::FIRST_ORDINARY + draw(entity::FIRST_HUD - entity::FIRST_ORDINARY);
    }

    std::optional<Cod2EntityPassRequest> churn(std::uint32_t who) {
        entity::EntityTable& table = fx.table();
        const std::uint32_t actions = draw(4);
        for (std::uint32_t k = 0; k < actions; ++k) {
            const std::uint32_t what = draw(100);
            if (what < 25) {
                if (Result<EntityHandle> spawned = table.spawn_entity(fx.ctx)) {
                    log.push_back("spawned " + std::to_string(spawned->number));
                }
            } else if (what < 45) {
                // Behind or ahead of the cursor, wherever the draw lands.
                const std::optional<std::uint32_t> n = placeable(any_number());
                if (n && !table.entity_handle_at(*n)) {
                    fx.at(*n);
                    log.push_back("placed " + std::to_string(*n));
                }
            } else if (what < 62) {
                // Just ahead of the cursor, where the walk is about to pass.
                const std::optional<std::uint32_t> n = placeable(cursor.next + draw(8));
                if (n && !table.entity_handle_at(*n)) {
                    fx.at(*n);
                    log.push_back("placed " + std::to_string(*n));
                }
            } else if (what < 82) {
                const std::optional<std::uint32_t> n =
                    placeable(draw(3) == 0 ? cursor.next + draw(8) : any_number());
                if (n) {
                    if (const std::optional<EntityHandle> live = table.entity_handle_at(*n)) {
                        table.release_entity_number(live->number, live->generation);
                        log.push_back("freed " + std::to_string(*n));
                    }
                }
            } else if (what < 87) {
                if (table.hud_slab().first_free_slot()) {
                    log.push_back("hud placed " + std::to_string(fx.place_hud().number));
                }
            } else if (what < 91) {
                const std::uint32_t n = entity::FIRST_HUD + draw(64);
                const std::uint32_t generation = table.hud_generation(n - entity::FIRST_HUD);
                if (table.hud_elem(n, generation) != nullptr) {
                    table.release_entity_number(n, generation);
                    log.push_back("hud freed " + std::to_string(n));
                }
            } else if (what < 92) {
                if (may_fail) error = true;
            } else if (what < 95) {
                return Cod2SpawnRequest{};
            } else if (what < 97) {
                return Cod2TurretCrushRequest{EntityHandle{who, 0}, {who, draw(1024)}};
            } else if (what < 99) {
                return Cod2TurretFrameRequest{EntityHandle{who, 0}};
            } else {
                return Cod2NoRequest{};
            }
        }
        return std::nullopt;
    }

    std::optional<Cod2EntityPassRequest> run_entity(EntityHandle h, bool) override {
        log.push_back("run " + std::to_string(h.number) + "/" + std::to_string(h.generation) + " at " +
                      std::to_string(cursor.next));
        return churn(h.number);
    }
    void update_body(std::uint32_t number) override {
        log.push_back("body " + std::to_string(number));
        if (draw(4) == 0) static_cast<void>(churn(number));
    }
    void spawn_level_entity_step() override {
        log.push_back("spawn step");
        if (Result<EntityHandle> spawned = fx.table().spawn_entity(fx.ctx)) {
            log.push_back("spawned " + std::to_string(spawned->number));
        }
    }
    bool game_error_pending() const override { return error; }
};

// One level's table and links drawn from `seed`: clients, ordinary
// entities thinned out so the freed numbers queue for reuse, HUD elements
// with gaps, links between any of them.
void draw_level(PassFixture& fx, std::uint32_t seed) {
    std::mt19937 rng(seed);
    const auto draw = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    if (draw(4) != 0) fx.table().spawn_worldspawn(fx.ctx);
    const std::uint32_t clients = draw(3);
    for (std::uint32_t n = 0; n < entity::CLIENT_SLOT_COUNT; ++n) {
        if (clients == 0 || (clients == 1 && draw(3) == 0)) fx.at(n);
    }
    const std::uint32_t spawned = draw(world::ENTITY_NUM_WORLD - entity::FIRST_ORDINARY);
    for (std::uint32_t k = 0; k < spawned; ++k) fx.spawn();
    const std::uint32_t kept = 5 + draw(90);
    for (std::uint32_t n = entity::FIRST_ORDINARY; n < world::ENTITY_NUM_WORLD; ++n) {
        const std::optional<EntityHandle> live = fx.table().entity_handle_at(n);
        if (live && draw(100) >= kept) fx.table().release_entity_number(live->number, live->generation);
    }
    std::vector<EntityHandle> live;
    fx.table().collect_live_entity_handles(entity::Slab::Entities, live);
    const std::uint32_t huds = draw(3) == 0 ? 0 : draw(40);
    for (std::uint32_t k = 0; k < huds; ++k) {
        const EntityHandle hud = fx.place_hud();
        if (draw(3) == 0) {
            fx.table().release_entity_number(hud.number, hud.generation);
        } else {
            live.push_back(hud);
        }
    }
    for (std::uint32_t k = 0; k < 12 && live.size() > 1; ++k) {
        const EntityHandle child = live[draw(static_cast<std::uint32_t>(live.size()))];
        const EntityHandle parent = live[draw(static_cast<std::uint32_t>(live.size()))];
        if (child != parent) fx.link(child, parent);
    }
}

// Runs one whole pass with `walk`, carrying out the spawn requests and
// logging the others (a crush as "no request" unless `log_crush`), then the
// cursor it ended at.
template <typename Steps, typename Walk>
void run_logged_pass(PassFixture& fx, Cod2EntityPassCursor& cursor, Steps& steps, Walk walk, bool log_crush) {
    for (;;) {
        Cod2EntityPassRequest r = walk(fx.table(), fx.host->linking.links, cursor, steps);
        if (std::holds_alternative<Cod2PassDone>(r)) break;
        const auto* crush = std::get_if<Cod2TurretCrushRequest>(&r);
        if (std::holds_alternative<Cod2SpawnRequest>(r)) {
            steps.spawn_level_entity_step();
        } else if (crush != nullptr && log_crush) {
            steps.log.push_back("crush " + std::to_string(crush->turret.number));
        } else if (const auto* frame = std::get_if<Cod2TurretFrameRequest>(&r)) {
            steps.log.push_back("turret frame " + std::to_string(frame->turret.number));
        } else {
            steps.log.push_back("no request");
        }
    }
    steps.log.push_back("ended at " + std::to_string(cursor.next) + (steps.error ? " in error" : ""));
}

// Runs one whole pass with `walk`, carrying out and logging each request,
// and logs the cursor and the table at the end.
template <typename Walk>
std::vector<std::string> churned_pass(std::uint32_t seed, Walk walk) {
    PassFixture fx;
    draw_level(fx, seed);
    Cod2EntityPassCursor cursor;
    ChurningPassSteps steps(fx, cursor, seed * 7919u + 1u, seed % 4 == 0);
    run_logged_pass(fx, cursor, steps, walk, true);
    std::vector<EntityHandle> live;
    fx.table().collect_live_entity_handles(entity::Slab::Entities, live);
    steps.log.push_back("live " + std::to_string(live.size()));
    fx.table().collect_live_entity_handles(entity::Slab::Hud, live);
    steps.log.push_back("hud " + std::to_string(live.size()));
    return steps.log;
}

TEST(Cod2EntityPassFreeNumbers, SeededPassesVisitWhatThePlainWalkVisits) {
    std::size_t runs = 0;
    std::size_t hud_runs = 0;
    for (std::uint32_t seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<std::string> walked = churned_pass(seed, run_entity_think_cod2);
        const std::vector<std::string> plain = churned_pass(seed, plain_entity_walk);
        ASSERT_EQ(walked, plain);
        for (const std::string& line : walked) {
            if (line.rfind("run ", 0) != 0) continue;
            ++runs;
            if (std::stoul(line.substr(4)) >= entity::FIRST_HUD) ++hud_runs;
        }
    }
    // The draws do reach the entities, the HUD elements among them.
    EXPECT_GT(runs, 1000u);
    EXPECT_GT(hud_runs, 100u);
}

TEST(Cod2EntityPassFreeNumbers, EntitiesPlacedAtFreeNumbersAheadOfTheCursorRunInTheSamePass) {
    PassFixture fx;
    fx.at(3);
    fx.at(100);
    struct PlacingSteps : Cod2EntityPassStepsTesting {
        PassFixture& fx;
        std::vector<std::uint32_t> runs;
        explicit PlacingSteps(PassFixture& f) : fx(f) {}
        std::optional<Cod2EntityPassRequest> run_entity(EntityHandle h, bool) override {
            runs.push_back(h.number);
            // Ahead of the cursor, each in the middle of a free stretch: a
            // client number, an ordinary one past the last used number, and
            // one behind the cursor that waits for the next pass.
            if (h.number == 3) fx.at(40);
            if (h.number == 100) fx.at(900);
            if (h.number == 900) {
                fx.at(101);
                fx.place_hud();
            }
            return std::nullopt;
        }
        void update_body(std::uint32_t number) override { runs.push_back(number); }
    } steps(fx);
    Cod2EntityPassCursor cursor;
    EXPECT_TRUE(std::holds_alternative<Cod2PassDone>(
        run_entity_think_cod2(fx.table(), fx.host->linking.links, cursor, steps)));
    EXPECT_EQ(steps.runs, (std::vector<std::uint32_t>{3, 40, 64, 65, 66, 67, 68, 69, 70, 71, 100, 900,
                                                      entity::FIRST_HUD}));
    EXPECT_EQ(cursor.next, COD2_ENTITY_PASS_END);
}

// Fills HUD slot `slot` as the HUD element code does.
EntityHandle place_hud_at(PassFixture& fx, std::uint32_t slot) {
    entity::HudElem e;
    e.script_struct = fx.heap.alloc_struct();
    e.cells.resize(entity::testing::fixture_field_name_maps().hud_cell_count());
    return EntityHandle::of(fx.table().hud_slab().place(slot, std::move(e)));
}

// Steps that place and free HUD elements anywhere in the slab as they run:
// just ahead of the cursor, just behind it, at the running element itself
// and at random slots, with ordinary entities linked to some of them and
// now and then a request or the game error.
struct HudChurningSteps : Cod2EntityPassStepsTesting {
    PassFixture& fx;
    const Cod2EntityPassCursor& cursor;
    std::mt19937 rng;
    bool may_fail = false;
    bool error = false;
    std::vector<std::string> log;

    HudChurningSteps(PassFixture& f, const Cod2EntityPassCursor& c, std::uint32_t seed, bool fails)
        : fx(f), cursor(c), rng(seed), may_fail(fails) {}

    std::uint32_t draw(std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); }
    bool live_hud(std::uint32_t slot) {
        return fx.table().hud_elem(entity::FIRST_HUD + slot, fx.table().hud_generation(slot)) != nullptr;
    }
    // A slot near the cursor (ahead or behind) or anywhere.
    std::uint32_t hud_slot_near(std::uint32_t who) {
        const std::uint32_t base = std::max(cursor.next, entity::FIRST_HUD) - entity::FIRST_HUD;
        switch (draw(4)) {
            case 0:
                return std::min(base + draw(70), entity::HUD_SLOT_COUNT - 1);
            case 1:
                return base >= 70 ? base - draw(70) : draw(70);
            case 2:
                return who >= entity::FIRST_HUD ? who - entity::FIRST_HUD : draw(entity::HUD_SLOT_COUNT);
            default:
                return draw(entity::HUD_SLOT_COUNT);
        }
    }

    std::optional<Cod2EntityPassRequest> churn(std::uint32_t who) {
        const std::uint32_t actions = draw(4);
        for (std::uint32_t k = 0; k < actions; ++k) {
            const std::uint32_t what = draw(100);
            if (what < 35) {
                const std::uint32_t slot = hud_slot_near(who);
                if (!live_hud(slot))
                    log.push_back("hud placed " + std::to_string(place_hud_at(fx, slot).number));
            } else if (what < 75) {
                const std::uint32_t slot = hud_slot_near(who);
                if (live_hud(slot)) {
                    fx.table().release_entity_number(entity::FIRST_HUD + slot,
                                                     fx.table().hud_generation(slot));
                    log.push_back("hud freed " + std::to_string(entity::FIRST_HUD + slot));
                }
            } else if (what < 85) {
                if (Result<EntityHandle> spawned = fx.table().spawn_entity(fx.ctx)) {
                    log.push_back("spawned " + std::to_string(spawned->number));
                }
            } else if (what < 87) {
                if (may_fail) error = true;
            } else if (what < 90) {
                return Cod2SpawnRequest{};
            } else if (what < 92) {
                return Cod2TurretFrameRequest{EntityHandle{who, 0}};
            } else if (what < 94) {
                return Cod2NoRequest{};
            }
        }
        return std::nullopt;
    }

    std::optional<Cod2EntityPassRequest> run_entity(EntityHandle h, bool) override {
        log.push_back("run " + std::to_string(h.number) + "/" + std::to_string(h.generation) + " at " +
                      std::to_string(cursor.next));
        return churn(h.number);
    }
    void update_body(std::uint32_t number) override {
        log.push_back("body " + std::to_string(number));
        if (draw(8) == 0) static_cast<void>(churn(number));
    }
    void spawn_level_entity_step() override { log.push_back("spawn step"); }
    bool game_error_pending() const override { return error; }
};

// A level whose HUD slab is scattered from `seed`: any share of the slots
// live, in runs and gaps that cross the words of the live bitmap, with a few
// ordinary entities, some linked to HUD elements and some HUD elements to
// them.
void draw_hud_level(PassFixture& fx, std::uint32_t seed) {
    std::mt19937 rng(seed);
    const auto draw = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    const std::uint32_t ordinary = draw(30);
    for (std::uint32_t k = 0; k < ordinary; ++k) fx.spawn();
    const std::uint32_t share = draw(4) == 0 ? 2 : draw(100);
    std::vector<EntityHandle> live;
    for (std::uint32_t slot = 0; slot < entity::HUD_SLOT_COUNT; ++slot) {
        if (draw(100) < share) live.push_back(place_hud_at(fx, slot));
    }
    std::vector<EntityHandle> entities;
    fx.table().collect_live_entity_handles(entity::Slab::Entities, entities);
    live.insert(live.end(), entities.begin(), entities.end());
    for (std::uint32_t k = 0; k < 10 && live.size() > 1; ++k) {
        const EntityHandle child = live[draw(static_cast<std::uint32_t>(live.size()))];
        const EntityHandle parent = live[draw(static_cast<std::uint32_t>(live.size()))];
        if (child != parent) fx.link(child, parent);
    }
}

template <typename Walk>
std::vector<std::string> hud_churned_pass(std::uint32_t seed, Walk walk) {
    PassFixture fx;
    draw_hud_level(fx, seed);
    Cod2EntityPassCursor cursor;
    HudChurningSteps steps(fx, cursor, seed * 104729u + 3u, seed % 5 == 0);
    run_logged_pass(fx, cursor, steps, walk, false);
    std::vector<EntityHandle> live;
    fx.table().collect_live_entity_handles(entity::Slab::Hud, live);
    steps.log.push_back("hud " + std::to_string(live.size()));
    return steps.log;
}

// The pass jumps over the free HUD slots; seeded passes over scattered HUD
// slabs, with elements placed and freed ahead of the cursor, behind it and
// under it as the elements run, visit what the plain walk visits, in the
// same order and at the same cursor.
TEST(Cod2EntityPassFreeNumbers, SeededPassesOverScatteredHudSlabsVisitWhatThePlainWalkVisits) {
    std::size_t hud_runs = 0;
    std::size_t placed_ahead_runs = 0;
    for (std::uint32_t seed = 1; seed <= 80; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<std::string> walked = hud_churned_pass(seed, run_entity_think_cod2);
        const std::vector<std::string> plain = hud_churned_pass(seed, plain_entity_walk);
        ASSERT_EQ(walked, plain);
        std::vector<std::uint32_t> placed;
        for (const std::string& line : walked) {
            if (line.rfind("hud placed ", 0) == 0)
                placed.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(11))));
            if (line.rfind("run ", 0) != 0) continue;
            const auto number = static_cast<std::uint32_t>(std::stoul(line.substr(4)));
            if (number < entity::FIRST_HUD) continue;
            ++hud_runs;
            if (std::find(placed.begin(), placed.end(), number) != placed.end()) ++placed_ahead_runs;
        }
    }
    // The draws reach many HUD elements, among them ones placed during the
    // pass ahead of the cursor.
    EXPECT_GT(hud_runs, 5000u);
    EXPECT_GT(placed_ahead_runs, 200u);
}

}  // namespace
}  // namespace brov::game::cod2
