#include "bots/cod1/deal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "bots/driver.h"
#include "bots/frame_testing.h"
#include "bots/sd_action.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/player_rules.h"
#include "game/host/game_host.h"
#include "game/item_registry.h"
#include "game/level/level_world.h"
#include "game/script/context.h"
#include "game/weapon/level_weapons.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod1/bots/host.h"
#include "hosts/cod1/bots/world.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/server_state_testing.h"
#include "hosts/cod1/slots.h"
#include "nav/graph_testing.h"

namespace brov::hosts::cod1 {
namespace {

std::uint64_t deal_oracle_draw(std::uint64_t s) {
    s += 0x9E3779B97F4A7C15ull;
    s = (s ^ (s >> 30)) * 0xBF58476D1CE4E5B9ull;
    s = (s ^ (s >> 27)) * 0x94D049BB133111EBull;
    return s ^ (s >> 31);
}

bots::cod1::DealServer plain_server() {
    bots::cod1::DealServer server;
    server.walk_point = [](const math::Vec3& a, const math::Vec3& b) {
        return math::Vec3{(a[0] + b[0]) / 2.0f, (a[1] + b[1]) / 2.0f, a[2]};
    };
    server.client_origin = [](std::uint64_t) { return std::optional<math::Vec3>(math::Vec3{7, 7, 7}); };
    return server;
}

// The blocks of the phase around the vehicles step.
void deal_all_blocks(const bots::cod1::Cod1ObjectiveInputs& inputs, std::span<const std::int32_t> teams, std::uint8_t serial,
                     std::span<bots::BotViewRow> rows, std::vector<std::optional<std::uint64_t>>& picks) {
    bots::cod1::deal_team_blocks(inputs, teams, serial, rows, picks);
    bots::cod1::deal_gametype_blocks(inputs, teams, serial, rows, plain_server());
}

std::vector<bots::BotViewRow> deal_rows(std::size_t count) {
    std::vector<bots::BotViewRow> rows(count);
    for (std::size_t i = 0; i < count; ++i) {
        rows[i].slot = i;
        rows[i].view.self.alive_playing = true;
        rows[i].view.self.origin = {100.0f * static_cast<float>(i), 0.0f, 0.0f};
    }
    return rows;
}

TEST(ObjectiveDealRanks, RanksFollowTheDrawAndTheSerial) {
    const std::vector<std::uint64_t> team{1, 4, 6, 9};
    for (const std::uint32_t seed : {3u, 4u}) {
        SCOPED_TRACE(seed);
        const std::uint64_t k = (std::uint64_t{2} << 32) ^ (std::uint64_t{seed} << 40);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> draws;
        for (std::uint64_t s : team) draws.emplace_back(deal_oracle_draw(s ^ k), s);
        std::sort(draws.begin(), draws.end());
        for (std::size_t r = 0; r < draws.size(); ++r) EXPECT_EQ(bots::cod1::team_rank(draws[r].second, 2, seed, team), r);
        EXPECT_EQ(bots::cod1::sd_side_coin(2, seed), deal_oracle_draw(~k) & 1u);
    }
    const std::vector<std::uint64_t> alone{5};
    EXPECT_EQ(bots::cod1::team_rank(5, 1, 77, alone), 0u);
}

TEST(ObjectiveDealRunner, PreviousPickStaysWithin512) {
    const std::vector<std::pair<std::uint64_t, math::Vec3>> candidates{{2, {600, 0, 0}}, {3, {1100, 0, 0}}};
    const math::Vec3 walk{0, 0, 0};
    EXPECT_EQ(bots::cod1::pick_runner(walk, candidates, std::nullopt), 2u);
    EXPECT_EQ(bots::cod1::pick_runner(walk, candidates, 3), 3u);  // 500 farther
    const std::vector<std::pair<std::uint64_t, math::Vec3>> farther{{2, {587, 0, 0}}, {3, {1100, 0, 0}}};
    EXPECT_EQ(bots::cod1::pick_runner(walk, farther, 3), 2u);  // 513 farther
    EXPECT_EQ(bots::cod1::pick_runner(walk, {}, 3), std::nullopt);
}

TEST(ObjectiveDealRetrieval, RunnerAndEscorts) {
    std::vector<bots::BotViewRow> rows = deal_rows(4);
    const std::vector<std::int32_t> teams{1, 1, 2, 2};
    bots::cod1::Cod1ObjectiveInputs inputs;
    bots::cod1::RetrievalInputs re;
    re.attackers = 1;
    re.defenders = 2;
    bots::cod1::RetrievalObjectiveInput objective;
    objective.carrier_tag = 1;
    objective.carrier_slot = 0;
    objective.carrier_valid = true;
    objective.held = 1;
    objective.walk_point = {0, 0, 0};
    re.objectives.push_back(objective);
    inputs.retrieval_inputs = re;
    std::vector<std::optional<std::uint64_t>> picks;
    deal_all_blocks(inputs, teams, 1, rows, picks);
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0], 2u);
    EXPECT_TRUE(rows[0].view.retrieval_objective->entries[0].held_by_me);
    EXPECT_FALSE(rows[0].view.retrieval_objective->escort);
    EXPECT_TRUE(rows[1].view.retrieval_objective->escort);
    EXPECT_TRUE(rows[2].view.retrieval_objective->runner);
    EXPECT_TRUE(rows[2].view.retrieval_objective->defender);
    EXPECT_FALSE(rows[3].view.retrieval_objective->escort);
}

TEST(ObjectiveDealBel, OwnEntryIsSlotPlusOne) {
    std::vector<bots::BotViewRow> rows = deal_rows(16);
    std::vector<std::int32_t> teams(16, 2);
    bots::cod1::Cod1ObjectiveInputs inputs;
    std::vector<bots::cod1::ObjectiveSlotSnapshot> slots;
    for (std::uint64_t n = 0; n < 16; ++n) slots.push_back({n, n % 2 == 0 ? 0u : 1u, {float(n), 0, 0}});
    inputs.bel_slots = slots;
    std::vector<std::optional<std::uint64_t>> picks;
    deal_all_blocks(inputs, teams, 1, rows, picks);
    EXPECT_EQ(rows[3].view.bel_objective->own_objective, (math::Vec3{4, 0, 0}));
    EXPECT_FALSE(rows[15].view.bel_objective->own_objective);
    EXPECT_EQ(rows[0].view.bel_objective->compass_points.size(), 8u);
    EXPECT_TRUE(rows[0].view.bel_objective->allies);
}

TEST(ObjectiveDealUo, OneSidedFlagsGiveEmptyDomination) {
    std::vector<bots::BotViewRow> rows = deal_rows(1);
    const std::vector<std::int32_t> teams{1};
    bots::cod1::Cod1ObjectiveInputs inputs;
    bots::CaptureFlags flags;
    flags.flags[0].team = 1;
    flags.flags[1].team = 1;
    inputs.gametype_objectives = flags;
    std::vector<std::optional<std::uint64_t>> picks;
    deal_all_blocks(inputs, teams, 1, rows, picks);
    const auto* dom = std::get_if<bots::DomObjectiveView>(&rows[0].view.gametype_objective);
    ASSERT_NE(dom, nullptr);
    EXPECT_TRUE(dom->flags.empty());
    EXPECT_EQ(dom->spread, 0u);
}

TEST(ObjectiveDealUo, CtfAloneAndCarrying) {
    std::vector<bots::BotViewRow> rows = deal_rows(2);
    const std::vector<std::int32_t> teams{1, 2};
    bots::cod1::Cod1ObjectiveInputs inputs;
    bots::CaptureFlags flags;
    flags.flags[0].team = 2;
    flags.flags[0].carrier = 0;
    flags.flags[1].team = 1;
    flags.flags[1].at_home = true;
    inputs.gametype_objectives = flags;
    std::vector<std::optional<std::uint64_t>> picks;
    deal_all_blocks(inputs, teams, 1, rows, picks);
    const bots::CtfObjectiveView& mine = *std::get<bots::CtfViewBox>(rows[0].view.gametype_objective).view;
    EXPECT_TRUE(mine.carrying);
    EXPECT_TRUE(mine.alone);
    EXPECT_TRUE(mine.own_home);
    EXPECT_EQ(mine.spread, 0u);
    const bots::CtfObjectiveView& theirs = *std::get<bots::CtfViewBox>(rows[1].view.gametype_objective).view;
    EXPECT_EQ(theirs.own_flag_carried_tag, 1u);
    EXPECT_EQ(theirs.own_flag_carrier, 0u);
    EXPECT_FALSE(theirs.mate_carrier);
}

TEST(ObjectiveDealUo, HeadquartersWithoutRadio) {
    std::vector<bots::BotViewRow> rows = deal_rows(1);
    const std::vector<std::int32_t> teams{2};
    bots::cod1::Cod1ObjectiveInputs inputs;
    inputs.gametype_objectives = bots::Headquarters{};
    std::vector<std::optional<std::uint64_t>> picks;
    deal_all_blocks(inputs, teams, 1, rows, picks);
    EXPECT_EQ(std::get<bots::HqObjectiveView>(rows[0].view.gametype_objective).radio_state, bots::RADIO_NONE);
    inputs.gametype_objectives = bots::Headquarters{{bots::Radio{{1, 2, 3}, 2, 96.0f}}, std::nullopt};
    deal_all_blocks(inputs, teams, 1, rows, picks);
    const auto& hq = std::get<bots::HqObjectiveView>(rows[0].view.gametype_objective);
    EXPECT_EQ(hq.radio_state, bots::RADIO_OURS);
    EXPECT_EQ(hq.capture_radius, 50.0f);
    EXPECT_EQ(hq.inner_radius, 96.0f);
}

TEST(ObjectiveDealSd, SpreadsAndDefuserWithoutBomb) {
    std::vector<bots::BotViewRow> rows = deal_rows(6);
    const std::vector<std::int32_t> teams{1, 2, 1, 2, 1, 2};
    rows[0].view.self.alive_playing = false;
    bots::cod1::Cod1ObjectiveInputs inputs;
    inputs.sd_attackers = 1;
    inputs.sd_defenders = 2;
    inputs.sd.tag = bots::SD_INPUTS;
    std::vector<std::optional<std::uint64_t>> picks;
    deal_all_blocks(inputs, teams, 9, rows, picks);
    const std::uint64_t attack_coin = bots::cod1::sd_side_coin(1, 9);
    const std::uint64_t defend_coin = bots::cod1::sd_side_coin(2, 9);
    std::vector<std::uint64_t> defender_spreads;
    for (const bots::BotViewRow& row : rows) {
        if (teams[row.slot] == 1) {
            EXPECT_EQ(row.view.sd_objective.spread, attack_coin);
            EXPECT_FALSE(row.view.sd_objective.defender);
        } else {
            defender_spreads.push_back(row.view.sd_objective.spread);
        }
    }
    std::sort(defender_spreads.begin(), defender_spreads.end());
    EXPECT_EQ(defender_spreads, (std::vector<std::uint64_t>{defend_coin, defend_coin + 1, defend_coin + 2}));
    // Lowest in-play slot of each team.
    EXPECT_TRUE(rows[2].view.sd_objective.defuser);
    EXPECT_FALSE(rows[0].view.sd_objective.defuser);
    EXPECT_TRUE(rows[1].view.sd_objective.defuser);
    EXPECT_FALSE(rows[3].view.sd_objective.defuser);
}

// A bot the game holds by a link in a bomb zone, or near the planted bomb,
// is in its objective action; one that only stands there, or is held
// elsewhere, is not.
TEST(ObjectiveDealSd, ABotHeldInAZoneOrAtTheBombRunsItsAction) {
    struct Case {
        const char* name;
        math::Vec3 origin;
        bool linked;
        bool planted;
        bool running;
    };
    const Case cases[] = {
        {"held in the zone", {192, -192, 0}, true, false, true},
        {"standing in the zone", {192, -192, 0}, false, false, false},
        {"held outside the zone", {0, 0, 0}, true, false, false},
        {"held at the bomb", {150, -192, 0}, true, true, true},
        {"standing at the bomb", {150, -192, 0}, false, true, false},
        {"held far from the bomb", {0, 200, 0}, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bots::BotViewRow> rows = deal_rows(2);
        const std::vector<std::int32_t> teams{1, 2};
        for (bots::BotViewRow& row : rows) {
            row.view.self.origin = c.origin;
            row.view.self.pm_normal_linked = c.linked;
        }
        bots::cod1::Cod1ObjectiveInputs inputs;
        inputs.sd_attackers = 1;
        inputs.sd_defenders = 2;
        inputs.sd.tag = bots::SD_INPUTS;
        inputs.sd.bomb_zones.push_back(bots::ObjectiveZone{{160, -224, 0}, {224, -160, 64}, {192, -192, 0}});
        if (c.planted) inputs.sd.planted = bots::PlantedBomb{{192, -192, 0}, {192, -192, 0}};
        std::vector<std::optional<std::uint64_t>> picks;
        deal_all_blocks(inputs, teams, 9, rows, picks);
        EXPECT_EQ(rows[0].view.objective_act.action_running, c.running);
        EXPECT_EQ(rows[1].view.objective_act.action_running, c.running);
    }
}

// The objective actions see the zone the choice spreads each bot to, live
// for every attacker and, once the bomb is planted, for both sides; a use
// there is held for the actions' own limit.
TEST(ObjectiveDealSd, EachBotsBombZoneIsItsObjectiveZoneLiveWhileItMayUseIt) {
    const bots::ObjectiveZone a{{160, -224, 0}, {224, -160, 64}, {192, -192, 0}};
    const bots::ObjectiveZone b{{-224, 160, 0}, {-160, 224, 64}, {-192, 192, 0}};
    for (const bool planted : {false, true}) {
        SCOPED_TRACE(planted);
        std::vector<bots::BotViewRow> rows = deal_rows(4);
        const std::vector<std::int32_t> teams{1, 2, 2, 3};
        bots::cod1::Cod1ObjectiveInputs inputs;
        inputs.sd_attackers = 1;
        inputs.sd_defenders = 2;
        inputs.sd.tag = bots::SD_INPUTS;
        inputs.sd.bomb_zones = {a, b};
        if (planted) inputs.sd.planted = bots::PlantedBomb{{192, -192, 0}, {192, -192, 0}};
        std::vector<std::optional<std::uint64_t>> picks;
        deal_all_blocks(inputs, teams, 9, rows, picks);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const bots::ObjectiveActionInputs& in = rows[i].view.objective_act;
            const bots::ObjectiveZone& zone = inputs.sd.bomb_zones[rows[i].view.sd_objective.spread % 2];
            const bool live = i == 0 || planted;
            ASSERT_TRUE(in.zone);
            EXPECT_EQ(*in.zone, (bots::ActionZone{zone.min, zone.max, zone.walk_point, live}));
            ASSERT_TRUE(in.target);
            EXPECT_EQ(*in.target, (bots::ActionTarget{bots::DEFAULT_USE_TICKS, live}));
        }
        // The two defenders are spread over both zones.
        EXPECT_NE(rows[1].view.objective_act.zone->point, rows[2].view.objective_act.zone->point);
        EXPECT_FALSE(rows[3].view.objective_act.zone);
        EXPECT_FALSE(rows[3].view.objective_act.target);
    }
}

// A hurt bot is offered the level's health, one with an empty clip a gun
// lying in it, as its pick-up spot.
TEST(ObjectiveDealPickups, EachBotIsOfferedTheItemItsNeedAsksFor) {
    std::vector<bots::BotViewRow> rows = deal_rows(2);
    for (bots::BotViewRow& row : rows) {
        row.view.self.max_health = 100;
        row.view.self.select_weapon = 2;
        row.view.self.owned_weapons = 1u << 2;
        row.view.self.clip_ammo = 5;
        row.view.self.health = 100;
    }
    rows[0].view.self.health = 20;
    rows[1].view.self.clip_ammo = 0;
    const std::vector<math::Vec3> health{{0, 64, 0}};
    bots::cod1::Cod1ObjectiveInputs inputs;
    inputs.gun_pickups = {{100, 64, 0}};
    bots::cod1::deal_pickup_offers(health, inputs, rows);
    EXPECT_EQ(rows[0].view.pickup.spot, std::optional(math::Vec3{0, 64, 0}));
    EXPECT_EQ(rows[0].view.pickup.visit_needed, 1u);
    EXPECT_EQ(rows[1].view.pickup.spot, std::optional(math::Vec3{100, 64, 0}));
    EXPECT_EQ(rows[1].view.pickup.look_point, std::optional(math::Vec3{100, 0, 0}));
    EXPECT_EQ(rows[1].view.pickup.visit_needed, 1u);
}

// An item entity of item number `number` lying at `origin` on the level.
void spawn_item_cod1(ServerStateCod1& server, std::uint32_t number, const math::Vec3& origin) {
    game::host::GameHost& state = *server.level->state;
    gsc::vm::ThrowawayCtx scratch(server.level->vm);
    const game::entity::EntityHandle h = *state.table().spawn_entity(scratch.ctx);
    state.set_field_unchecked(scratch.ctx, h.number, h.generation, game::script::intern(scratch.ctx, "origin"),
                              gsc::Value::vector(origin));
    game::entity::KindState record;
    record.index_word = (number & 0xFFu) << 8;
    state.table().get(h.number, h.generation)->kind_state = record;
}

// The host's deal offers the health item and the gun lying on the level,
// as its frame's objective inputs read them, each to the bot whose need
// asks for it.
TEST(ObjectiveDealPickups, TheHostsDealOffersTheItemsLyingOnTheLevel) {
    testing::RecordedServer r = testing::recorded_server();
    r.server.level.emplace(std::move(*game::cod1::testing::level_cod1(22)));
    game::host::GameHost& state = *r.server.level->state;
    auto weapons = std::make_shared<game::weapon::LevelWeapons>();
    weapons->slots.resize(2);
    weapons->slots[1].emplace().weaponType = "bullet";
    state.assets.weapons = weapons;
    std::uint32_t health_item = 0;
    for (std::uint32_t n = state.weapon_list.weapon_count() + 1; health_item == 0; ++n) {
        const std::optional<std::string_view> name = game::item_classname_of_index(state.weapon_list, n);
        ASSERT_TRUE(name.has_value());
        if (name->starts_with("item_health")) health_item = n;
    }
    spawn_item_cod1(r.server, health_item, {0, 64, 0});
    // Nearer to the hurt bot than the health, so only its need picks.
    spawn_item_cod1(r.server, 1, {0, -32, 0});

    std::vector<bots::BotViewRow> rows = deal_rows(2);
    for (bots::BotViewRow& row : rows) {
        row.view.self.max_health = 100;
        row.view.self.health = 100;
        row.view.self.select_weapon = 2;
        row.view.self.owned_weapons = 1u << 2;
        row.view.self.clip_ammo = 5;
    }
    rows[0].view.self.health = 20;
    rows[1].view.self.clip_ammo = 0;
    BotHostCod1 host(r.server);
    const bots::BotObjectiveInputs objectives = host.objective_inputs();
    host.vehicle_deal(objectives, {0, 0}, 0, rows);
    EXPECT_EQ(rows[0].view.pickup.spot, std::optional(math::Vec3{0, 64, 0}));
    EXPECT_EQ(rows[0].view.pickup.visit_needed, 1u);
    EXPECT_EQ(rows[1].view.pickup.spot, std::optional(math::Vec3{0, -32, 0}));
    EXPECT_EQ(rows[1].view.pickup.visit_needed, 1u);
}

// A bot taking a domination flag is given the flag zone's walk point as
// its spot; a bot without a record, none.
TEST(ObjectiveDealSpots, ABotTakingAFlagStandsAtTheZonesWalkPoint) {
    std::vector<bots::BotViewRow> rows = deal_rows(2);
    const std::vector<std::int32_t> teams{1, 1};
    bots::cod1::Cod1ObjectiveInputs inputs;
    bots::Domination dom;
    bots::FlagPoint flag;
    flag.box = {{0, 0, 0}, {200, 200, 100}};
    flag.team = 2;
    dom.points.push_back(flag);
    inputs.gametype_objectives = dom;
    std::vector<std::optional<std::uint64_t>> picks;
    deal_all_blocks(inputs, teams, 1, rows, picks);
    testing::RecordedServer r = testing::recorded_server();
    r.server.bots.manager.records[0];
    BotWorldCod1 world(r.server);
    bots::cod1::deal_objective_spots(world, rows);
    EXPECT_EQ(rows[0].view.objective_act.spot, std::optional(math::Vec3{100, 100, 0}));
    ASSERT_TRUE(rows[0].view.spot_look.has_value());
    EXPECT_EQ(rows[0].view.spot_look->look_point, (math::Vec3{100, 100, 50}));
    EXPECT_FALSE(rows[1].view.objective_act.spot.has_value());
    EXPECT_FALSE(rows[1].view.spot_look.has_value());
}

}  // namespace
}  // namespace brov::hosts::cod1

namespace brov::hosts::cod1 {
namespace {

TEST(ObjectiveDealBas, ModelsFarFromEveryBaseAreNoBreachModels) {
    std::vector<bots::Base> bases(2);
    bases[0].origin = {0, 0, 0};
    bases[1].origin = {5000, 0, 0};
    std::vector<bots::cod1::BreachModel> posed(3);
    posed[0].origin = {1563.9f, 0, 0};
    posed[1].origin = {1564.0f, 0, 0};
    posed[2].origin = {5000, 1000, 0};
    const std::vector<bots::cod1::BreachModel> kept = bots::cod1::breach_models_near_bases(posed, bases);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].origin, posed[0].origin);
    EXPECT_EQ(kept[1].origin, posed[2].origin);
    EXPECT_TRUE(bots::cod1::breach_models_near_bases(posed, {}).empty());
}

}  // namespace
}  // namespace brov::hosts::cod1

namespace brov::hosts::cod1 {
namespace {

TEST(ObjectiveDealBas, ModelsArePosedOnlyForALauncherOrATurret) {
    struct Case {
        const char* name;
        bool launcher;
        std::optional<bots::VehicleSeatState> seat;
        bool wanted;
    };
    bots::VehicleSeatState gunner;
    gunner.seat = 2;
    bots::VehicleSeatState tank = gunner;
    tank.seat = 1;
    tank.turret_tags = bots::TurretTags{};
    const Case cases[] = {
        {"nobody armed", false, std::nullopt, false},
        {"a seat without turret tags", false, gunner, false},
        {"a launcher", true, std::nullopt, true},
        {"a turret's tags", false, tank, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bots::BotViewRow> rows = deal_rows(2);
        rows[1].view.has_launcher = c.launcher;
        rows[1].view.vehicle_seat = c.seat;
        EXPECT_EQ(bots::cod1::breach_models_wanted(rows), c.wanted);
    }
    EXPECT_FALSE(bots::cod1::breach_models_wanted({}));
}

TEST(ObjectiveDealBas, OwnAndBreachedBasesGetNoTurretSolution) {
    testing::RecordedServer r = testing::recorded_server();
    std::vector<bots::Base> bases(3);
    bases[0].origin = {1000, 0, 0};
    bases[0].team = 1;
    bases[1].origin = {0, 1000, 0};
    bases[1].team = 2;
    bases[1].destroyed = true;
    bases[2].origin = {-1000, 0, 0};
    bases[2].team = 2;
    bots::BaseAssault bas;
    bas.bases = bases;
    bots::cod1::Cod1ObjectiveInputs inputs;
    inputs.launcher_pickups = {{1, 2, 3}};
    const std::vector<std::int32_t> teams{1, 1};
    std::vector<bots::BotViewRow> rows = deal_rows(2);
    std::vector<std::pair<std::uint64_t, math::Vec3>> asked;
    bots::cod1::TurretHooks hooks;
    hooks.context = [](std::uint64_t slot) { return slot == 0; };
    hooks.solve = [&](std::uint64_t slot, const bots::Base& base) {
        asked.emplace_back(slot, base.origin);
        return bots::cod1::TurretSolution{base.origin, true};
    };
    BotWorldCod1 world(r.server);
    bots::cod1::deal_base_assault(world, bas, inputs, teams, 9, rows, {}, hooks);
    // Only the tank's bot is asked, and only for the enemy base standing.
    EXPECT_EQ(asked, (std::vector<std::pair<std::uint64_t, math::Vec3>>{{0, {-1000, 0, 0}}}));
    for (const bots::BotViewRow& row : rows) {
        SCOPED_TRACE(row.slot);
        const auto* view = std::get_if<bots::BasObjectiveView>(&row.view.gametype_objective);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->bases.size(), 3u);
        EXPECT_FALSE(view->bases[0].aim_spot);
        EXPECT_FALSE(view->bases[1].aim_spot);
        EXPECT_EQ(view->bases[2].aim_spot.has_value(), row.slot == 0);
        EXPECT_FALSE(view->bases[0].turret_clear || view->bases[1].turret_clear);
        EXPECT_EQ(view->bases[2].turret_clear, row.slot == 0);
        EXPECT_EQ(view->launcher_pickups, inputs.launcher_pickups);
    }
}

}  // namespace
}  // namespace brov::hosts::cod1

namespace brov::hosts::cod1 {
namespace {

// Keeps every bot's view as the brain is handed it, in the think loop's
// order (ascending slot).
class ViewRecordingBrain final : public bots::testing::BotBrainTesting<brov::cod1::UserCmdCod1> {
  public:
    std::vector<bots::BotView> views;
    bots::ReactionGoal pick_reaction_goal(bots::BotRecord&, bots::BotView& view) override {
        views.push_back(view);
        return bots::ReactionGoal{};
    }
};

// A United Offensive headquarters level on a 21 × 21 lattice (48 apart)
// with an empty collision world: one radio of the axis at (480, 480, 0),
// bots of both teams around it.
struct DealTickRig {
    testing::RecordedServer r = testing::recorded_server();

    DealTickRig() {
        ServerStateCod1& server = r.server;
        server.level.emplace(std::move(*game::cod1::testing::level_cod1(22)));
        server.level_starts.started_with = std::pair<std::string, std::string>{"hq", "20"};
        server.game_world.level_world = testing::empty_level_world();
        server.bots.nav.nav_graph =
            std::make_shared<const nav::NavGraph>(nav::testing::lattice_graph(21, 21));
        server.bots.nav.nav_generation = 7;
        gsc::vm::ThrowawayCtx scratch(server.level->vm);
        game::level::LevelState& state = *server.level->state;
        const game::entity::EntityHandle radio = *state.table().spawn_entity(scratch.ctx);
        const auto set = [&](game::entity::EntityHandle h, std::string_view name, const gsc::Value& v) {
            state.set_field_unchecked(scratch.ctx, h.number, h.generation,
                                      game::script::intern(scratch.ctx, name), v);
        };
        set(radio, "origin", gsc::Value::vector({480, 480, 0}));
        set(radio, "radius", gsc::Value::number(128.0f));
        set(radio, "team", gsc::Value::string(game::script::intern(scratch.ctx, "axis")));
        const gsc::ArrayId radios = scratch.ctx.new_array();
        scratch.ctx.array_set(radios, gsc::ArrayKey::int_key(0), gsc::Value::entity(radio.ent_id()));
        scratch.ctx.struct_set(server.level->vm.level(), game::script::intern(scratch.ctx, "radio"),
                               gsc::Value::array(radios));
    }

    void bot(std::size_t slot, std::string_view team, const math::Vec3& origin) {
        ServerStateCod1& server = r.server;
        server.slots.at(slot) = init_client_channel_cod1(server.engine.clients.at(slot),
                                                         test_client_address_cod1(slot), 0, 0, "\\name\\b");
        server.engine.clients[slot].state = CS_ACTIVE;
        server.engine.clients[slot].bot = true;
        game::cod1::PlayerCod1& p =
            server.slots[slot]->player.emplace(game::cod1::new_player_cod1(origin, 0.0f, {0, 0, 0}));
        p.move.life_state = brov::cod1::LifeState::Playing;
        p.move.dead = false;
        p.move.ps.view_height_current = 60.0f;
        server.bots.manager.records[slot];
        // Added by hand, so the upkeep keeps them.
        server.bots.manager.manual_count = server.bots.manager.records.size();
        gsc::vm::ThrowawayCtx scratch(server.level->vm);
        game::level::LevelState& state = *server.level->state;
        const game::entity::EntityHandle h =
            *state.table().init_client_entity(scratch.ctx, static_cast<std::uint32_t>(slot), nullptr);
        state.set_field_unchecked(scratch.ctx, h.number, h.generation,
                                  scratch.ctx.intern_exact("sessionteam"),
                                  gsc::Value::string(scratch.ctx.intern_exact(team)));
    }

    void tick(ViewRecordingBrain& brain) {
        BotHostCod1 host(r.server);
        bots::TickProfiler profiler;
        bots::testing::BotPoolTesting pool;
        bots::testing::BotTacticsTesting tactics;
        bots::bot_tick(host, bots::BotSeams<brov::cod1::UserCmdCod1>{profiler, brain, pool, tactics});
    }
};

TEST(ObjectiveDealTick, TheBotsTickDealsTheObjectivesAndTheTeams) {
    DealTickRig rig;
    rig.bot(0, "axis", {480, 384, 0});
    rig.bot(1, "allies", {480, 576, 0});
    rig.bot(2, "allies", {576, 480, 0});
    ViewRecordingBrain brain;
    rig.tick(brain);
    ASSERT_EQ(brain.views.size(), 3u);
    std::vector<std::uint64_t> allied_spreads;
    for (std::size_t slot = 0; slot < brain.views.size(); ++slot) {
        SCOPED_TRACE(slot);
        const bots::BotView& view = brain.views[slot];
        const auto* hq = std::get_if<bots::HqObjectiveView>(&view.gametype_objective);
        ASSERT_NE(hq, nullptr);
        EXPECT_EQ(hq->radio, (math::Vec3{480, 480, 0}));
        EXPECT_EQ(hq->inner_radius, 128.0f);
        EXPECT_EQ(hq->capture_radius, 50.0f);
        EXPECT_EQ(hq->radio_state, slot == 0 ? bots::RADIO_OURS : bots::RADIO_NOT_OURS);
        if (slot == 0) {
            EXPECT_EQ(hq->spread, 0u) << "alone on its team";
        } else {
            allied_spreads.push_back(hq->spread);
        }
    }
    std::sort(allied_spreads.begin(), allied_spreads.end());
    EXPECT_EQ(allied_spreads, (std::vector<std::uint64_t>{0, 1}));

    // The team deal ran over the graph: it remembers the players in play,
    // its guard posts are those of the installed graph, the axis bot going
    // to its own radio got a post from the radio's area and approach posts,
    // and on its exposure frame it measured how open it stands (the empty
    // world hides nothing).
    const ServerStateCod1& server = rig.r.server;
    const bots::posts::GuardPostState& guard = server.bots.level.deal.guard_posts;
    EXPECT_EQ(server.bots.tactical.deal.last_players.size(), 3u);
    EXPECT_EQ(guard.graph_identity, std::optional<std::uint64_t>(7));
    EXPECT_EQ(guard.area_cache.size(), 1u);
    EXPECT_EQ(guard.approach_cache.size(), 1u);
    EXPECT_EQ(server.bots.tactical.collected_candidates.size(), 1u);
    ASSERT_TRUE(brain.views[0].post.has_value());
    EXPECT_TRUE(guard.memory.contains(0));
    const math::Vec3 post = brain.views[0].post->point;
    EXPECT_EQ(std::fmod(post[0], 48.0f) + std::fmod(post[1], 48.0f), 0.0f) << "a post stands on a node";
    EXPECT_EQ(server.bots.tactical.deal.exposure, (std::map<std::uint64_t, float>{{0, 1.0f}}));

    // A new graph is another identity: the next frame's guard posts start
    // over from it.
    rig.r.server.bots.nav.nav_generation = 8;
    rig.r.server.bots.level.deal.guard_posts.memory[5] = bots::posts::GuardPostMemory{};
    rig.tick(brain);
    EXPECT_EQ(guard.graph_identity, std::optional<std::uint64_t>(8));
    EXPECT_FALSE(guard.memory.contains(5));
}

TEST(ObjectiveDealTick, ALeavingClientsDealEntriesGo) {
    DealTickRig rig;
    ServerStateCod1& server = rig.r.server;
    bots::TeamDealMemory& deal = server.bots.tactical.deal;
    for (const std::uint64_t slot : {1u, 2u}) {
        deal.last_players[slot] = {1, {0, 0, 0}};
        deal.exposure[slot] = 0.5f;
        deal.posts.post_assignments[slot] = bots::PostAssignment{};
        deal.posts.spread_assignments[slot] = bots::SpreadAssignment{};
        server.bots.level.deal.guard_posts.memory[slot] = bots::posts::GuardPostMemory{};
    }
    BotHostCod1(server).purge_client_records(1);
    EXPECT_EQ(deal.last_players.count(1) + deal.exposure.count(1) + deal.posts.post_assignments.count(1) +
                  deal.posts.spread_assignments.count(1) + server.bots.level.deal.guard_posts.memory.count(1),
              0u);
    EXPECT_EQ(deal.last_players.count(2) + deal.exposure.count(2) + deal.posts.post_assignments.count(2) +
                  deal.posts.spread_assignments.count(2) + server.bots.level.deal.guard_posts.memory.count(2),
              5u);
}

}  // namespace
}  // namespace brov::hosts::cod1
