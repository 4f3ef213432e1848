/*
 * Checks the deal from outside: the tests build sense rows, a team table and a gametype state, run
 * deal_objectives_cod4 and read the views it wrote. A few call the zone, site row and tick helpers
 * directly. Most run without a navigation graph, where a stand point is simply the centre of the
 * box's floor and can be worked out by hand. The host state holds the bot records and the stand
 * point memo, so a test that deals twice with one state also sees what is kept between ticks.
 */
#include "bots/cod4/objective_deal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "nav/graph_testing.h"

namespace brov::bots::cod4 {
namespace {

using game::cod4::BombObjectiveState;
using game::cod4::DefuseTarget;
using game::cod4::DomFlagState;
using game::cod4::ObjectiveBox;
using game::cod4::PlantTarget;

// Leaves the linked mark at its default, so a row made here does not count as standing at a plant
// site until a test sets that mark.
BotViewRow bot_at(std::uint64_t slot, math::Vec3 origin, bool in_play = true) {
    BotViewRow row;
    row.slot = slot;
    row.view.self.origin = origin;
    row.view.self.alive_playing = in_play;
    return row;
}

// A row whose objective blocks are not what the deal writes, so that a row
// the deal leaves alone shows it.
BotViewRow marked_bot(std::uint64_t slot) {
    BotViewRow row = bot_at(slot, {1, 2, 3});
    // The marks cover both paths: the flag deal replaces the gametype objective and the record
    // form, the bomb deal replaces the bomb block with its spread.
    row.view.sd_objective.spread = 77;
    row.view.gametype_objective = HqObjectiveView{};
    row.view.objective_act.record = OtherRecordForm{};
    return row;
}

// A fresh state has no bot records and an empty stand point memo; tests that need records add them
// by slot.
BotHostStateCod4 deal_host_state() { return new_bot_host_state_cod4(true); }

// The floor centres are (50, 50, 0) and (1050, 50, 0), which is where the stand points lie for the
// unraised boxes without a graph.
const ObjectiveBox DEAL_BOX_A{{0, 0, 0}, {100, 100, 100}};
const ObjectiveBox DEAL_BOX_B{{1000, 0, 0}, {1100, 100, 100}};

// std::get throws if the row holds another alternative, so a row the flag deal missed fails the
// test here instead of being misread.
const DomObjectiveView& dom_of(const BotViewRow& row) {
    return std::get<DomObjectiveView>(row.view.gametype_objective);
}
const ZoneListRecordForm& zone_list_of(const BotViewRow& row) {
    return std::get<ZoneListRecordForm>(row.view.objective_act.record);
}

TEST(Cod4ObjectiveDeal, WithoutAGametypeStateNoViewChanges) {
    BotHostStateCod4 state = deal_host_state();
    std::vector<BotViewRow> rows = {marked_bot(0), marked_bot(1)};
    const std::vector<BotViewRow> before = rows;
    // Both slots are on playing teams, so only the absent state can be the reason that nothing is
    // written.
    deal_objectives_cod4(state, std::nullopt, std::vector<std::int32_t>{1, 2}, 7, rows);
    ASSERT_EQ(rows.size(), before.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].view, before[i].view);
}

TEST(Cod4ObjectiveDeal, AnEmptyFlagListStillGivesPlayingBotsTheZoneListAndOthersKeepTheirs) {
    BotHostStateCod4 state = deal_host_state();
    // Slots 0 and 1 play; 2 has no team, 3 another team, 4 lies past the list.
    std::vector<BotViewRow> rows = {marked_bot(0), marked_bot(1), marked_bot(2), marked_bot(3),
                                    marked_bot(4)};
    const std::vector<BotViewRow> before = rows;
    // The table has four entries for five rows, so slot 4 reads as team 0. Slot 3 has a valid
    // entry that is still not a playing team.
    deal_objectives_cod4(state, Cod4FlagRows{}, std::vector<std::int32_t>{2, 2, 0, 3}, 7, rows);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(dom_of(rows[i]).flags.empty());
        // Both bots are on team 2, so the rank equals the slot: 0 for slot 0 and 1 for slot 1.
        EXPECT_EQ(dom_of(rows[i]).spread, i);
        EXPECT_TRUE(zone_list_of(rows[i]).zones.empty());
        EXPECT_EQ(zone_list_of(rows[i]).rank, i);
    }
    // Whole views are compared, so a write to a block that this test does not name would show too.
    for (std::size_t i = 2; i < rows.size(); ++i) EXPECT_EQ(rows[i].view, before[i].view) << "slot " << i;
}

TEST(Cod4ObjectiveDeal, FlagRanksHeldAndActiveBytesAndRaisedFloors) {
    BotHostStateCod4 state = deal_host_state();
    // Indexed by slot, not by row: the rows below hold slots 2, 3, 5 and 7, and the unused slots
    // stay on team 0.
    std::vector<std::int32_t> teams(8, 0);
    teams[2] = teams[5] = teams[7] = 2;
    teams[3] = 1;
    // Slot 5 is out of play: the flag ranks count it all the same.
    std::vector<BotViewRow> rows = {bot_at(2, {}), bot_at(3, {}), bot_at(5, {}, false), bot_at(7, {})};
    const Cod4FlagRows flags = {
        DomFlagState{DEAL_BOX_A, 2, true, false},  // the allies'
        DomFlagState{DEAL_BOX_B, 1, false, true},  // switched off, both teams on it
        DomFlagState{{{0, 500, -30}, {100, 600, 50}}, 0, true, true},
    };
    deal_objectives_cod4(state, flags, teams, 7, rows);

    // In row order. Slot 3 is alone on team 1 and gets 0; slots 2, 5 and 7 share team 2 and get 0,
    // 1 and 2, with slot 5 counted although it is out of play.
    const std::uint64_t ranks[] = {0, 0, 1, 2};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].slot);
        EXPECT_EQ(dom_of(rows[i]).spread, ranks[i]);
        EXPECT_EQ(zone_list_of(rows[i]).rank, ranks[i]);
    }

    const DomObjectiveView& allied = dom_of(rows[0]);
    const DomObjectiveView& axis = dom_of(rows[1]);
    ASSERT_EQ(allied.flags.size(), 3u);
    ASSERT_EQ(axis.flags.size(), 3u);
    EXPECT_TRUE(allied.flags[0].owned);
    EXPECT_FALSE(axis.flags[0].owned);
    for (const DomObjectiveView* view : {&allied, &axis}) {
        // The switched-off flag belongs to team 1, yet both views have it as owned, and its
        // contest does not make it active.
        EXPECT_TRUE(view->flags[1].owned);
        EXPECT_EQ(view->flags[1].spare, 0);
        // Flag 2 belongs to nobody, is switched on and is contested, so it is open to both teams
        // and active.
        EXPECT_FALSE(view->flags[2].owned);
        EXPECT_EQ(view->flags[2].spare, 1);
    }
    EXPECT_EQ(allied.flags[0].spare, 0);

    // The floor is raised by 70; without a graph the stand point is the
    // raised box's floor centre.
    EXPECT_EQ(allied.flags[2].zone.min, (math::Vec3{0, 500, 40}));
    EXPECT_EQ(allied.flags[2].zone.max, (math::Vec3{100, 600, 50}));
    EXPECT_EQ(allied.flags[2].zone.walk_point, (math::Vec3{50, 550, 40}));
    const ZoneListRecordForm& list = zone_list_of(rows[0]);
    ASSERT_EQ(list.zones.size(), 3u);
    // The record's list has to hold the same raised zone, in the same place, as the objective
    // choice got.
    EXPECT_EQ(list.zones[2], (ActionZone{{0, 500, 40}, {100, 600, 50}, {50, 550, 40}, 1}));
    EXPECT_EQ(list.zones[1].active, 0);
}

TEST(Cod4ObjectiveDeal, ABotHoldingAFlagZoneGetsItsStandPointAsTheSpot) {
    BotHostStateCod4 state = deal_host_state();
    // The index operator creates a default record; the statement is there for that side effect
    // alone.
    state.admin.records[0];
    state.admin.records[1];
    const std::vector<std::int32_t> teams = {1, 2, 1};
    // Slot 2 has no record; slot 1 owns the only flag, so it has none to take.
    std::vector<BotViewRow> rows = {bot_at(0, {}), bot_at(1, {}), bot_at(2, {})};
    const Cod4FlagRows flags = {DomFlagState{{{0, 0, 0}, {200, 200, 100}}, 2, true, false}};
    deal_objectives_cod4(state, flags, teams, 7, rows);

    // Without a graph the stand point is the raised box's floor centre.
    ASSERT_TRUE(rows[0].view.objective_act.spot.has_value());
    // The box is 200 wide both ways, so its centre is (100, 100), and the floor 0 becomes 70.
    EXPECT_EQ(*rows[0].view.objective_act.spot, (math::Vec3{100, 100, 70}));
    ASSERT_TRUE(rows[0].view.spot_look.has_value());
    // The look point is 15 units above the spot: 70 + 15 = 85.
    EXPECT_EQ(rows[0].view.spot_look->look_point, (math::Vec3{100, 100, 85}));
    EXPECT_FALSE(rows[0].view.spot_look->crouch);
    for (const std::size_t i : {std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(rows[i].view.objective_act.spot.has_value());
        EXPECT_FALSE(rows[i].view.spot_look.has_value());
    }

    // A zone too narrow to stand well inside offers no spot.
    std::vector<BotViewRow> narrow = {bot_at(0, {})};
    // This box is 60 units wide along x instead of 200. Slot 0 still has its record and the flag
    // is still the enemy's, so the width is the only thing that can withhold the spot.
    deal_objectives_cod4(state, Cod4FlagRows{DomFlagState{{{0, 0, 0}, {60, 200, 100}}, 2, true, false}},
                         teams, 7, narrow);
    EXPECT_FALSE(narrow[0].view.objective_act.spot.has_value());
}

TEST(Cod4ObjectiveDeal, PlantAndDefuseTimesBecomeTicks) {
    struct Case {
        std::int32_t ms;
        std::uint32_t ticks;
    };
    // The cases sit on the edges of the rounding: 49 and 50 ms both take one tick and 51 ms takes
    // two. Zero and negative times leave the fixed 40, and the largest time shows that the sum
    // does not wrap.
    for (const Case c :
         {Case{5000, 140}, Case{0, 40}, Case{-5, 40}, Case{-5000, 40}, Case{49, 41}, Case{50, 41},
          Case{51, 42}, Case{std::numeric_limits<std::int32_t>::max(), (2147483647u + 49u) / 50u + 40u}}) {
        EXPECT_EQ(bomb_use_ticks_cod4(c.ms), c.ticks) << c.ms;
    }

    BotHostStateCod4 state = deal_host_state();
    BombObjectiveState bomb;
    bomb.plant_targets = {PlantTarget{2, DEAL_BOX_A}};
    // The one bot carries the bomb for the team that plants, so it attacks and gets both an action
    // target and a bomb block.
    bomb.carrier.carried = true;
    bomb.carrier.carrier = 0;
    bomb.plant_time_ms = 5000;
    bomb.defuse_time_ms = 49;
    std::vector<BotViewRow> rows = {bot_at(0, {})};
    deal_objectives_cod4(state, bomb, std::vector<std::int32_t>{2}, 7, rows);
    ASSERT_TRUE(rows[0].view.objective_act.target);
    // The two times differ on purpose: 5000 ms must arrive as the 140-tick use limit and 49 ms as
    // the 41 frames, so swapping them would be noticed.
    EXPECT_EQ(rows[0].view.objective_act.target->use_limit, 140u);
    EXPECT_EQ(rows[0].view.sd_objective.bomb_target.use_frames, 41u);
}

// A loose bomb at (500, 0, 0) that `team` may take, with a plant zone for
// each side so that every bot gets a block.
BombObjectiveState loose_bomb(std::uint32_t team) {
    BombObjectiveState bomb;
    // If the bomb is open to one side only, that side attacks its own zone and the other defends
    // against it, so no row is skipped.
    bomb.plant_targets = {PlantTarget{1, DEAL_BOX_A}, PlantTarget{2, DEAL_BOX_B}};
    bomb.carrier.position_known = true;
    bomb.carrier.position = {500, 0, 0};
    bomb.carrier.team = team;
    return bomb;
}

TEST(Cod4ObjectiveDeal, TheNearestInPlayBotOfATeamThatMayTakeTheLooseBombFetchesIt) {
    BotHostStateCod4 state = deal_host_state();
    // Axis 1, 3 at 100 units (a tie), 5 nearer but out of play; allies 2 at
    // 300, 4 at 200.
    const std::vector<std::int32_t> teams = {0, 1, 2, 1, 2, 1};
    const std::vector<BotViewRow> sense = {bot_at(1, {400, 0, 0}), bot_at(2, {800, 0, 0}),
                                           bot_at(3, {600, 0, 0}), bot_at(4, {500, 200, 0}),
                                           bot_at(5, {500, 10, 0}, false)};
    const auto fetchers = [&](std::uint32_t team) {
        // Each call deals into a fresh copy, so a fetch order from one team setting cannot linger
        // into the next.
        std::vector<BotViewRow> rows = sense;
        deal_objectives_cod4(state, loose_bomb(team), teams, 7, rows);
        std::set<std::uint64_t> out;
        for (const BotViewRow& row : rows) {
            const BombTarget& target = row.view.sd_objective.bomb_target;
            // A bot that does not fetch still has to carry a written tag, which is different from
            // a block that was not dealt.
            EXPECT_NE(target.tag, SD_ABSENT) << row.slot;
            if (target.tag == 1) {
                EXPECT_EQ(target.point, (math::Vec3{500, 0, 0}));
                out.insert(row.slot);
            }
        }
        return out;
    };
    // Slots 1 and 3 tie at 100 units and the lower slot wins; slot 4 at 200 beats slot 2 at 300.
    // Slot 5 is 10 units away but out of play, so it does not count.
    EXPECT_EQ(fetchers(0), (std::set<std::uint64_t>{1, 4}));
    EXPECT_EQ(fetchers(1), (std::set<std::uint64_t>{1}));
    EXPECT_EQ(fetchers(2), (std::set<std::uint64_t>{4}));
}

TEST(Cod4ObjectiveDeal, APlantedBombGivesEveryoneTheDefuseZoneAndThePlantersDoNotDefend) {
    BotHostStateCod4 state = deal_host_state();
    // Starts from a loose bomb on purpose: its known position is still set, and the check for tag
    // 0 below shows that a planted bomb stops the fetching.
    BombObjectiveState bomb = loose_bomb(0);
    // Planted by team 1 in a box from (10, 20, 30) to (50, 60, 90), with the bomb itself at (30,
    // 40, 31).
    bomb.defuse_target = DefuseTarget{{{10, 20, 30}, {50, 60, 90}}, 1, {30, 40, 31}};
    const std::vector<std::int32_t> teams = {1, 2, 2, 1};
    std::vector<BotViewRow> rows = {bot_at(0, {30, 40, 31}), bot_at(1, {400, 0, 0}), bot_at(2, {40, 40, 31}),
                                    bot_at(3, {500, 0, 0})};
    deal_objectives_cod4(state, bomb, teams, 7, rows);
    for (const BotViewRow& row : rows) {
        SCOPED_TRACE(row.slot);
        const SdObjectiveView& sd = row.view.sd_objective;
        EXPECT_EQ(sd.tag, SD_INPUTS);
        ASSERT_EQ(sd.bomb_zones.size(), 1u);
        // The stand point is on the box floor at height 30, not at the bomb's height of 31.
        EXPECT_EQ(sd.bomb_zones[0], (ObjectiveZone{{10, 20, 30}, {50, 60, 90}, {30, 40, 30}}));
        // The second point is the middle of the box, with height (30 + 90) / 2 = 60.
        EXPECT_EQ(sd.planted, (PlantedBomb{{30, 40, 31}, {30, 40, 60}}));
        EXPECT_EQ(sd.bomb_target.tag, 0u);
        EXPECT_EQ(sd.defender, teams[row.slot] == 2);
        EXPECT_EQ(sd.zone_pick, 0);
        // The defuse is live for both sides.
        ASSERT_TRUE(row.view.objective_act.zone);
        EXPECT_EQ(*row.view.objective_act.zone, (ActionZone{{10, 20, 30}, {50, 60, 90}, {30, 40, 30}, true}));
        ASSERT_TRUE(row.view.objective_act.target);
        EXPECT_TRUE(row.view.objective_act.target->active);
    }
    // Each team's in-play bot nearest the bomb.
    EXPECT_TRUE(rows[0].view.sd_objective.defuser);
    EXPECT_FALSE(rows[1].view.sd_objective.defuser);
    EXPECT_TRUE(rows[2].view.sd_objective.defuser);
    EXPECT_FALSE(rows[3].view.sd_objective.defuser);
}

TEST(Cod4ObjectiveDeal, InSearchAndDestroyAttackersGetTheirZonesOnlyWhileTheyMayHaveTheBomb) {
    // Allies (2) attack at two zones; the axis (1) has none of its own.
    const std::vector<std::int32_t> teams = {1, 2, 2};
    BombObjectiveState base;
    // Both targets belong to team 2, so team 1 can do nothing but defend, and team 2 has no enemy
    // zone to fall back on when it may not attack.
    base.plant_targets = {PlantTarget{2, DEAL_BOX_A}, PlantTarget{2, DEAL_BOX_B}};

    struct Case {
        const char* why;
        game::cod4::ObjectiveCarrierState carrier;
        bool attackers_have_a_block;
    };
    game::cod4::ObjectiveCarrierState loose_any;
    loose_any.position_known = true;
    loose_any.team = 0;
    game::cod4::ObjectiveCarrierState loose_allies = loose_any;
    loose_allies.team = 2;
    game::cod4::ObjectiveCarrierState loose_axis = loose_any;
    loose_axis.team = 1;
    game::cod4::ObjectiveCarrierState carried_by_ally;
    // The position stays unknown for a carried bomb here, so the attack choice rests on the
    // carrier's team alone: slot 2 is an ally, slot 0 below is on the axis.
    carried_by_ally.carried = true;
    carried_by_ally.carrier = 2;
    game::cod4::ObjectiveCarrierState carried_by_axis;
    carried_by_axis.carried = true;
    carried_by_axis.carrier = 0;
    const Case cases[] = {
        {"loose for anyone", loose_any, true},           {"loose for the allies", loose_allies, true},
        {"loose for the axis", loose_axis, false},       {"carried by an ally", carried_by_ally, true},
        {"carried by the axis", carried_by_axis, false}, {"nothing known", {}, false},
    };
    // In the three cases without a block, the allies have no claim on the bomb and the axis has no
    // zones, so the deal skips their rows. With the bomb loose for team 0 or 2, or carried by slot
    // 2, they attack.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        BotHostStateCod4 state = deal_host_state();
        BombObjectiveState bomb = base;
        bomb.carrier = c.carrier;
        std::vector<BotViewRow> rows = {bot_at(0, {}), bot_at(1, {}), bot_at(2, {})};
        deal_objectives_cod4(state, bomb, teams, 7, rows);
        const SdObjectiveView& defender = rows[0].view.sd_objective;
        EXPECT_EQ(defender.tag, SD_INPUTS);
        // Holds in all the cases, since the axis has no zone of its own whoever has the bomb.
        EXPECT_TRUE(defender.defender);
        EXPECT_EQ(defender.bomb_zones.size(), 2u);
        for (std::size_t i : {1u, 2u}) {
            const SdObjectiveView& attacker = rows[i].view.sd_objective;
            if (!c.attackers_have_a_block) {
                // The row was new, so its tag is still the default: the deal did not write to it.
                EXPECT_EQ(attacker.tag, SD_ABSENT);
                continue;
            }
            EXPECT_EQ(attacker.tag, SD_INPUTS);
            EXPECT_FALSE(attacker.defender);
            ASSERT_EQ(attacker.bomb_zones.size(), 2u);
            EXPECT_EQ(attacker.bomb_zones[1].min, DEAL_BOX_B.first);
            // Only the carrier is sent into its zone to plant, and only its
            // objective zone is live.
            const bool carries = c.carrier.carried && i == 2;
            EXPECT_EQ(attacker.zone_pick, carries ? 1 : 0);
            ASSERT_TRUE(rows[i].view.objective_act.zone);
            EXPECT_EQ(rows[i].view.objective_act.zone->active, carries);
            // The zone the choice spreads it to (no record: spread index 0).
            EXPECT_EQ(rows[i].view.objective_act.zone->point,
                      attacker.bomb_zones[attacker.spread % 2].walk_point);
        }
    }
}

TEST(Cod4ObjectiveDeal, BotsNotPlayingObjectivesRankBySlotAndTheOthersByTheLevelsHash) {
    // Six axis defenders against the allies' zone.
    const std::vector<std::int32_t> teams = {1, 1, 1, 1, 1, 1, 2};
    // The carrier is left at its defaults; defenders need no claim on the bomb to get their block.
    BombObjectiveState bomb;
    bomb.plant_targets = {PlantTarget{2, DEAL_BOX_A}};
    std::vector<BotViewRow> sense;
    for (std::uint64_t slot = 0; slot < 6; ++slot) sense.push_back(bot_at(slot, {}));

    const auto ranks = [&](BotHostStateCod4& state, std::uint32_t server_id) {
        std::vector<BotViewRow> rows = sense;
        deal_objectives_cod4(state, bomb, teams, server_id, rows);
        std::vector<std::uint64_t> out;
        for (const BotViewRow& row : rows) {
            EXPECT_TRUE(row.view.sd_objective.defender);
            out.push_back(row.view.sd_objective.spread);
        }
        return out;
    };

    BotHostStateCod4 by_slot = deal_host_state();
    // Clearing the flag in each record selects the ranking by slot, which uses neither the hash
    // nor the coin.
    for (std::uint64_t slot = 0; slot < 6; ++slot) by_slot.admin.records[slot].plan_flag_a = false;
    EXPECT_EQ(ranks(by_slot, 7), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));
    // Another server id must not matter here, unlike in the hashed half below.
    EXPECT_EQ(ranks(by_slot, 8), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));

    // Records playing objectives and bots without records rank alike: a
    // permutation over the team, shifted by the team's coin, the same for a
    // level and not the same for every level.
    BotHostStateCod4 hashed = deal_host_state();
    // Slots 0 to 2 get default records and slots 3 to 5 none, so a single permutation over all six
    // shows that the two kinds are ranked together.
    for (std::uint64_t slot = 0; slot < 3; ++slot) hashed.admin.records[slot];
    std::set<std::vector<std::uint64_t>> orders;
    for (std::uint32_t server_id = 1; server_id <= 8; ++server_id) {
        const std::vector<std::uint64_t> got = ranks(hashed, server_id);
        // Dealing again with the same server id must repeat the order; otherwise bots would change
        // zones from tick to tick.
        EXPECT_EQ(ranks(hashed, server_id), got);
        // One bot has no teammate with a smaller hash, so its rank is the bare coin and the
        // smallest value reveals it.
        const std::uint64_t coin = *std::min_element(got.begin(), got.end());
        EXPECT_LE(coin, 1u);
        const std::set<std::uint64_t> distinct(got.begin(), got.end());
        EXPECT_EQ(distinct.size(), 6u);
        // Six distinct values from the coin to the coin plus 5 leave no gaps: 0 to 5 or 1 to 6.
        EXPECT_EQ(*distinct.rbegin(), coin + 5);
        std::vector<std::uint64_t> order;
        // The coin is taken off first, so two levels that differ in the coin alone do not count as
        // two orders.
        for (const std::uint64_t r : got) order.push_back(r - coin);
        orders.insert(order);
    }
    EXPECT_GT(orders.size(), 1u);
}

TEST(Cod4ObjectiveDeal, ATeammateAtAPlantSiteWithin1500UnitsIsThePartner) {
    BombObjectiveState bomb;
    bomb.plant_targets = {PlantTarget{2, DEAL_BOX_A}};
    // A loose bomb makes the team attack, and partners are looked for on the attackers' side only.
    // It lies far from the zone, away from the bots under test.
    bomb.carrier.position_known = true;
    bomb.carrier.position = {5000, 5000, 0};
    const std::vector<std::int32_t> teams = {2, 2, 2};
    // Slot 0 stands in the zone, in play and linked.
    BotViewRow at_site = bot_at(0, {50, 50, 0});
    at_site.view.self.pm_normal_linked = true;
    struct Case {
        float y;
        bool partner;
    };
    // The partner stands at y = 50, so 1550 is exactly 1500 units away and too far, while 1549 is
    // 1499 away and near enough.
    for (const Case c : {Case{1550.0f, false}, Case{1549.0f, true}}) {
        SCOPED_TRACE(c.y);
        BotHostStateCod4 state = deal_host_state();
        std::vector<BotViewRow> rows = {at_site, bot_at(1, {50, c.y, 0}), bot_at(2, {50, 50, 0})};
        deal_objectives_cod4(state, bomb, teams, 7, rows);
        const SdObjectiveView& sd = rows[1].view.sd_objective;
        EXPECT_FALSE(sd.defender);
        if (c.partner) {
            EXPECT_EQ(sd.rally_point, (math::Vec3{50, 50, 0}));
        } else {
            EXPECT_EQ(sd.rally_point, std::nullopt);
        }
        // Slot 2 stands there too but is not linked, so it is no partner,
        // and a bot is never its own.
        EXPECT_EQ(rows[0].view.sd_objective.rally_point, std::nullopt);
    }
}

TEST(Cod4ObjectiveDeal, SiteRowsTellWhoStandsAtTheirOwnTeamsSite) {
    // The graph's one node lies outside both boxes, so it is the allies'
    // zone's stand point.
    nav::BotNavState nav;
    // The node at y = 150 is past the box's top edge of y = 100, so a bot can be at the stand
    // point without being inside the box.
    nav.nav_graph = std::make_shared<const nav::NavGraph>(nav::testing::finished_graph_from({{50, 150, 0}}));
    // Team 1's zone comes first in the list, so a bot of team 2 is matched by the zone's team and
    // not by its place.
    const std::vector<PlantZone> zones = plant_zones_cod4(
        std::vector<PlantTarget>{PlantTarget{1, DEAL_BOX_B}, PlantTarget{2, DEAL_BOX_A}}, nav);
    ASSERT_EQ(zones[1].zone.walk_point, (math::Vec3{50, 150, 0}));
    const auto linked = [](std::uint64_t slot, math::Vec3 origin) {
        BotViewRow row = bot_at(slot, origin);
        row.view.self.pm_normal_linked = true;
        return row;
    };
    struct Case {
        BotViewRow row;
        std::int32_t team;
        bool at_site;
        const char* why;
    };
    // The cases go through the in-box test one limit at a time. For the stand point, (55, 160) is
    // 5 and 10 units off, about 11.2 across, and counts; (55, 166) is 5 and 16 off, about 16.8,
    // and does not.
    const Case cases[] = {
        {linked(0, {50, 50, 0}), 2, true, "inside its own zone"},
        {linked(1, {50, 50, 0}), 1, false, "inside the other team's zone"},
        {linked(2, {4, 50, 0}), 2, false, "inside the box but on its 8-unit rim"},
        {linked(3, {50, 50, -71}), 2, false, "more than 70 below the floor"},
        {linked(4, {50, 50, 101}), 2, false, "above the top"},
        {linked(5, {55, 160, 20}), 2, true, "at the stand point: within 16 across and 32 up"},
        {linked(6, {55, 166, 0}), 2, false, "16.8 across from the stand point"},
        {bot_at(7, {50, 50, 0}), 2, false, "not linked"},
    };
    std::vector<BotViewRow> rows;
    std::vector<std::int32_t> teams;
    for (const Case& c : cases) {
        rows.push_back(c.row);
        teams.push_back(c.team);
    }
    const std::vector<BotInBox> sites = site_rows_cod4(rows, zones, teams);
    // One row per bot, also for those not at a site, so the loop can match rows by index.
    ASSERT_EQ(sites.size(), rows.size());
    for (std::size_t i = 0; i < sites.size(); ++i) {
        SCOPED_TRACE(cases[i].why);
        EXPECT_EQ(sites[i].client, rows[i].slot);
        EXPECT_EQ(sites[i].position, rows[i].view.self.origin);
        EXPECT_EQ(sites[i].in_box, cases[i].at_site);
    }

    // Rows of team 2 keep their order, and the row of team 1 between them is dropped.
    EXPECT_EQ(slots_of_team(std::vector<BotNearArea>{{4, 2}, {1, 1}, {9, 2}}, 2),
              (std::vector<std::uint64_t>{4, 9}));
    EXPECT_EQ(plant_zones_of_team(zones, 1), (std::vector<ObjectiveZone>{zones[0].zone}));
}

TEST(Cod4ObjectiveDeal, StandPointsAreRememberedPerBoxUntilTheMapChanges) {
    BotHostStateCod4 state = deal_host_state();
    BombObjectiveState bomb;
    bomb.plant_targets = {PlantTarget{2, DEAL_BOX_A}};
    // The known position lets the bot attack; otherwise no zone would be dealt, as there is no
    // enemy zone to defend.
    bomb.carrier.position_known = true;
    const std::vector<std::int32_t> teams = {2};
    const auto stand_point = [&] {
        // The rows are new on each call, so whatever is remembered can only be in the nav state.
        std::vector<BotViewRow> rows = {bot_at(0, {})};
        deal_objectives_cod4(state, bomb, teams, 7, rows);
        return rows[0].view.sd_objective.bomb_zones.at(0).walk_point;
    };

    // Answered before there is a graph: the floor centre, kept once the
    // graph is in.
    EXPECT_EQ(stand_point(), (math::Vec3{50, 50, 0}));
    state.nav.nav_graph =
        std::make_shared<const nav::NavGraph>(nav::testing::finished_graph_from({{60, 60, 0}}));
    // The node at (60, 60, 0) lies inside the box and would be the answer of a new search, so the
    // unchanged centre shows that the memo replied.
    EXPECT_EQ(stand_point(), (math::Vec3{50, 50, 0}));
    // Two deals of the same box leave one entry, not two.
    EXPECT_EQ(state.nav.box_entry_cache.size(), 1u);

    // A new map empties the memo; the box is then searched on the graph once
    // and a later graph is not searched for it.
    nav::reset_bot_nav_state(state.nav);
    state.nav.nav_graph =
        std::make_shared<const nav::NavGraph>(nav::testing::finished_graph_from({{60, 60, 0}}));
    EXPECT_EQ(stand_point(), (math::Vec3{60, 60, 0}));
    state.nav.nav_graph =
        std::make_shared<const nav::NavGraph>(nav::testing::finished_graph_from({{30, 30, 0}}));
    // The second graph has its node at (30, 30, 0); the answer from the first one still stands,
    // because the memo was not emptied in between.
    EXPECT_EQ(stand_point(), (math::Vec3{60, 60, 0}));
    EXPECT_EQ(state.nav.box_entry_cache.size(), 1u);
}

}  // namespace
}  // namespace brov::bots::cod4
