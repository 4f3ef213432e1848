/*
 * Checks how a tick's objectives are dealt into the bots' views, using flag, radio and bomb states
 * built by hand so that no level or script is needed. A test fills a state, gives the teams by
 * client slot, makes the rows with `bot_rows`, calls `deal_objectives_cod2` and reads the views
 * back out of the same rows. The `BotNavState` is left as constructed, so zones are expected to
 * walk to the middle of their floor, as `floor_zone` computes it. Two tests go one step further,
 * to the goal choice and the objective spots, which work from what the deal wrote.
 */
#include "bots/cod2/gametype.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "bots/cod2/gametype_testing.h"
#include "bots/objective.h"
#include "bots/objective_views.h"
#include "bots/sd_action.h"

namespace brov::bots::cod2 {
namespace {

using math::Vec3;
using testing::bot_rows;
using testing::floor_zone;

// One state must give three different views: row 0 carries the axis flag, row 2 is its team mate
// and row 1 plays for the side whose flag is gone.
TEST(Cod2ObjectiveDeal, TheFlagsBecomeEachBotsCaptureTheFlagViewFromItsSide) {
    Cod2CtfFlags flags;
    const Cod2ObjectiveBox allied_home{{84, -16, 0}, {116, 16, 48}};
    const Cod2ObjectiveBox axis_home{{-116, -16, 0}, {-84, 16, 48}};
    flags[0].team = 2;
    flags[0].at_home = true;
    flags[0].home = allied_home;
    flags[0].enemy_home = axis_home;
    // The axis flag is carried by client 0.
    flags[1].team = 1;
    flags[1].carried = true;
    flags[1].carrier = 0;
    // For the carried axis flag this is the allied home, the box that is expected below as the
    // carrier's goal zone.
    flags[1].enemy_home = allied_home;
    const std::vector<std::int32_t> teams = {2, 1, 2, 0};
    std::vector<bots::BotViewRow> rows =
        bot_rows({{0, {0, 0, 0}}, {1, {5, 0, 0}}, {2, {9, 0, 0}}, {3, {0, 9, 0}}});
    nav::BotNavState nav;
    // The position differs from row 0's own origin of {0, 0, 0}, so finding {1, 2, 3} in the
    // mate's view proves that it came through this callback and not from the row.
    const auto origin = [](std::uint64_t slot) -> std::optional<Vec3> {
        if (slot == 0) return Vec3{1, 2, 3};
        return std::nullopt;
    };
    deal_objectives_cod2(flags, teams, rows, nav, origin);

    const auto* carrier = std::get_if<bots::CtfViewBox>(&rows[0].view.gametype_objective);
    ASSERT_NE(carrier, nullptr);
    EXPECT_TRUE(carrier->view->own_home);
    EXPECT_EQ(carrier->view->own_home_zone, floor_zone(allied_home));
    EXPECT_TRUE(carrier->view->carrying);
    EXPECT_TRUE(carrier->view->enemy_carried_byte);
    // The carrier brings the flag home.
    EXPECT_EQ(carrier->view->enemy_goal_zone, floor_zone(allied_home));
    // The carrier has no other client to follow, so the mate position stays empty for the very bot
    // that holds the flag.
    EXPECT_FALSE(carrier->view->mate_carrier);
    EXPECT_EQ(carrier->view->spread, 0u);
    EXPECT_FALSE(carrier->view->alone);

    const auto* mate = std::get_if<bots::CtfViewBox>(&rows[2].view.gametype_objective);
    ASSERT_NE(mate, nullptr);
    EXPECT_FALSE(mate->view->carrying);
    EXPECT_EQ(mate->view->mate_carrier, std::optional<Vec3>(Vec3{1, 2, 3}));
    // Spread counts within a team: rows 0 and 2 are the team 2 bots, so row 2 gets 1 although it
    // is third in the list.
    EXPECT_EQ(mate->view->spread, 1u);

    const auto* axis = std::get_if<bots::CtfViewBox>(&rows[1].view.gametype_objective);
    ASSERT_NE(axis, nullptr);
    // Slot 0 is a real client, so the carrier number alone cannot tell "carried by client 0" from
    // "not carried"; the tag makes the difference.
    EXPECT_EQ(axis->view->own_flag_carried_tag, 1u);
    EXPECT_EQ(axis->view->own_flag_carrier, 0u);
    EXPECT_TRUE(axis->view->own_carried);
    EXPECT_TRUE(axis->view->enemy_home);
    EXPECT_EQ(axis->view->enemy_home_zone, floor_zone(allied_home));
    // Row 1 is the one bot on team 1, while row 0 has a mate and is expected not to be alone.
    EXPECT_TRUE(axis->view->alone);

    // A client on no playing team gets no view.
    EXPECT_EQ(rows[3].view.gametype_objective.index(), 0u);
}

// With both flags on team 2, neither side has an own flag and an enemy flag to pair up, so even
// the team 2 bot keeps the empty first alternative of the variant.
TEST(Cod2ObjectiveDeal, FlagsOfOneTeamGiveNoCaptureTheFlagView) {
    Cod2CtfFlags flags;
    flags[0].team = 2;
    flags[1].team = 2;
    const std::vector<std::int32_t> teams = {2, 1};
    std::vector<bots::BotViewRow> rows = bot_rows({{0, {0, 0, 0}}, {1, {0, 0, 0}}});
    nav::BotNavState nav;
    // No flag is carried, so an empty `client_origin` will do; calling an empty `std::function`
    // would throw.
    deal_objectives_cod2(flags, teams, rows, nav, {});
    EXPECT_EQ(rows[0].view.gametype_objective.index(), 0u);
    EXPECT_EQ(rows[1].view.gametype_objective.index(), 0u);
}

TEST(Cod2ObjectiveDeal, TheFirstRadioIsOursOrTheirs) {
    // The second radio belongs to team 2, yet the team 2 bot is expected to see a radio that is
    // not its own: later radios do not take part in the deal.
    Cod2HqRadios radios = {bots::Radio{{300, 0, 0}, 1, 120.0f}, bots::Radio{{0, 300, 0}, 2, 90.0f}};
    const std::vector<std::int32_t> teams = {1, 2};
    std::vector<bots::BotViewRow> rows = bot_rows({{0, {0, 0, 0}}, {1, {0, 0, 0}}});
    nav::BotNavState nav;
    deal_objectives_cod2(radios, teams, rows, nav, {});
    const auto* axis = std::get_if<bots::HqObjectiveView>(&rows[0].view.gametype_objective);
    const auto* allies = std::get_if<bots::HqObjectiveView>(&rows[1].view.gametype_objective);
    ASSERT_NE(axis, nullptr);
    ASSERT_NE(allies, nullptr);
    EXPECT_EQ(axis->radio_state, bots::RADIO_OURS);
    EXPECT_EQ(allies->radio_state, bots::RADIO_NOT_OURS);
    EXPECT_EQ(axis->radio, (Vec3{300, 0, 0}));
    EXPECT_EQ(axis->inner_radius, 120.0f);
}

TEST(Cod2ObjectiveDeal, TheBombStateGivesBothSidesTheirViewAndTheAttackersAZoneToEnter) {
    Cod2SdState sd;
    sd.attackers = "allies";
    sd.defenders = "axis";
    const Cod2ObjectiveBox a{{-208, -8, 0}, {-192, 8, 16}};
    const Cod2ObjectiveBox b{{192, -8, 0}, {208, 8, 16}};
    sd.bomb_zones = {a, b};
    // Two attackers, two defenders and a client on team 3, which matches neither side's name.
    const std::vector<std::int32_t> teams = {2, 2, 1, 1, 3};
    std::vector<bots::BotViewRow> rows =
        bot_rows({{0, {0, 0, 0}}, {1, {0, 0, 0}}, {2, {0, 0, 0}}, {3, {0, 0, 0}}, {4, {0, 0, 0}}});
    nav::BotNavState nav;
    deal_objectives_cod2(sd, teams, rows, nav, {});
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const bots::SdObjectiveView& view = rows[i].view.sd_objective;
        EXPECT_EQ(view.tag, bots::SD_INPUTS);
        EXPECT_EQ(view.defender, i >= 2);
        // Each side counts from 0 again, so rows 0 to 3 get 0, 1, 0, 1.
        EXPECT_EQ(view.spread, i % 2);
        EXPECT_EQ(view.bomb_zones, (std::vector<bots::ObjectiveZone>{floor_zone(a), floor_zone(b)}));
        EXPECT_FALSE(view.planted);
    }
    EXPECT_EQ(rows[4].view.sd_objective.tag, bots::SD_ABSENT);

    // The objective choice takes the deal's view: the second attacker
    // enters the second zone.
    const bots::ObjectiveGoal goal = bots::choose_objective_goal(bots::BotRecord{}, rows[1].view);
    const auto* enter = std::get_if<bots::EnterZone>(&goal);
    ASSERT_NE(enter, nullptr);
    EXPECT_EQ(enter->zone, floor_zone(b));
}

TEST(Cod2ObjectiveDeal, APlantedBombHasItsCentreAndEachSidesNearestLiveBotDefuses) {
    Cod2SdState sd;
    sd.attackers = "axis";
    sd.defenders = "allies";
    sd.planted = true;
    sd.bomb_origin = {100, 0, 0};
    // The box's middle is ((96 + 104) / 2, 0, (0 + 8) / 2) = {100, 0, 4}, so the centre lies 4
    // above `bomb_origin` and the two cannot be confused.
    sd.bomb_box = {{96, -4, 0}, {104, 4, 8}};
    const std::vector<std::int32_t> teams = {2, 2, 2, 1};
    // Distances to the bomb are 100, 10 and 1 for the defenders and 400 for the attacker. With row
    // 2 out of play, row 1 wins its side; row 3 wins its own side however far away it is, having
    // no rival there.
    std::vector<bots::BotViewRow> rows =
        bot_rows({{0, {0, 0, 0}}, {1, {90, 0, 0}}, {2, {99, 0, 0}}, {3, {500, 0, 0}}});
    // The nearest defender is out of play.
    rows[2].view.self.alive_playing = false;
    nav::BotNavState nav;
    deal_objectives_cod2(sd, teams, rows, nav, {});
    ASSERT_TRUE(rows[0].view.sd_objective.planted);
    EXPECT_EQ(rows[0].view.sd_objective.planted->bomb_origin, (Vec3{100, 0, 0}));
    EXPECT_EQ(rows[0].view.sd_objective.planted->bomb_centre, (Vec3{100, 0, 4}));
    EXPECT_FALSE(rows[0].view.sd_objective.defuser);
    EXPECT_TRUE(rows[1].view.sd_objective.defuser);
    EXPECT_FALSE(rows[2].view.sd_objective.defuser);
    EXPECT_TRUE(rows[3].view.sd_objective.defuser);
    EXPECT_FALSE(rows[3].view.sd_objective.defender);
    EXPECT_TRUE(rows[0].view.sd_objective.defender);
}

// A bot the game holds by a link in a bomb zone, or near the planted bomb,
// is in its objective action; one that only stands there, or is held
// elsewhere, is not.
TEST(Cod2ObjectiveDeal, ABotHeldInAZoneOrAtTheBombRunsItsAction) {
    struct Case {
        const char* name;
        Vec3 origin;
        bool linked;
        bool planted;
        bool running;
    };
    // The zone spans x 160 to 240 and the bomb lies at x 200. The bomb cases stand at x 150,
    // outside the zone but 50 from the bomb, so a hit there comes from nearness to the bomb alone.
    // The far case is about 360 from it.
    const Case cases[] = {
        {"held in the zone", {200, 0, 0}, true, false, true},
        {"standing in the zone", {200, 0, 0}, false, false, false},
        {"held outside the zone", {0, 0, 0}, true, false, false},
        {"held at the bomb", {150, 0, 0}, true, true, true},
        {"standing at the bomb", {150, 0, 0}, false, true, false},
        {"held far from the bomb", {0, 300, 0}, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cod2SdState sd;
        sd.attackers = "allies";
        sd.defenders = "axis";
        sd.bomb_zones = {Cod2ObjectiveBox{{160, -40, 0}, {240, 40, 64}}};
        sd.planted = c.planted;
        sd.bomb_origin = {200, 0, 0};
        sd.bomb_box = {{196, -4, 0}, {204, 4, 8}};
        const std::vector<std::int32_t> teams = {2, 1};
        std::vector<bots::BotViewRow> rows = bot_rows({{0, c.origin}, {1, c.origin}});
        // Both sides are linked alike, since the action must be recognised for attacker and
        // defender by the same rule.
        for (bots::BotViewRow& row : rows) row.view.self.pm_normal_linked = c.linked;
        nav::BotNavState nav;
        deal_objectives_cod2(sd, teams, rows, nav, {});
        EXPECT_EQ(rows[0].view.objective_act.action_running, c.running);
        EXPECT_EQ(rows[1].view.objective_act.action_running, c.running);
    }
}

// The objective actions see the zone the choice spreads each bot to, live
// for the attackers and, once the bomb is planted, for both sides; a use
// there is held for the actions' own limit.
TEST(Cod2ObjectiveDeal, EachBotsBombZoneIsItsObjectiveZoneLiveWhileItMayUseIt) {
    const Cod2ObjectiveBox a{{-208, -8, 0}, {-192, 8, 16}};
    const Cod2ObjectiveBox b{{192, -8, 0}, {208, 8, 16}};
    for (const bool planted : {false, true}) {
        SCOPED_TRACE(planted);
        Cod2SdState sd;
        sd.attackers = "allies";
        sd.defenders = "axis";
        sd.bomb_zones = {a, b};
        sd.planted = planted;
        sd.bomb_origin = {200, 0, 0};
        const std::vector<std::int32_t> teams = {2, 2, 1, 3};
        std::vector<bots::BotViewRow> rows = bot_rows({{0, {0, 0, 0}}, {1, {0, 0, 0}}, {2, {0, 0, 0}}, {3, {0, 0, 0}}});
        nav::BotNavState nav;
        deal_objectives_cod2(sd, teams, rows, nav, {});
        // Expected zones by row: attackers with spread 0 and 1 take a and b, and the lone
        // defender, with spread 0, takes a again.
        const bots::ObjectiveZone zones[] = {floor_zone(a), floor_zone(b), floor_zone(a)};
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const bots::ObjectiveActionInputs& in = rows[i].view.objective_act;
            // Defenders have nothing to use until the bomb is down, yet they still get their zone
            // and target, marked as not live.
            const bool live = i < 2 || planted;
            ASSERT_TRUE(in.zone);
            EXPECT_EQ(*in.zone, (bots::ActionZone{zones[i].min, zones[i].max, zones[i].walk_point, live}));
            ASSERT_TRUE(in.target);
            EXPECT_EQ(*in.target, (bots::ActionTarget{bots::DEFAULT_USE_TICKS, live}));
        }
        // Team 3 is on neither side, so nothing is filled in, whether or not the bomb is planted.
        EXPECT_FALSE(rows[3].view.objective_act.zone);
        EXPECT_FALSE(rows[3].view.objective_act.target);
    }
}

// A carrier whose record does not hold on to the flag holds its goal zone:
// the zone's walk point is its spot. A bot without a record gets none.
TEST(Cod2ObjectiveDeal, ACarrierHoldingItsGoalZoneStandsAtItsWalkPoint) {
    Cod2CtfFlags flags;
    const Cod2ObjectiveBox allied_home{{0, 0, 0}, {200, 200, 48}};
    flags[0].team = 2;
    flags[0].home = allied_home;
    flags[0].enemy_home = {{-116, -16, 0}, {-84, 16, 48}};
    flags[1].team = 1;
    flags[1].carried = true;
    flags[1].carrier = 0;
    flags[1].enemy_home = allied_home;
    const std::vector<std::int32_t> teams = {2, 2};
    std::vector<bots::BotViewRow> rows = bot_rows({{0, {0, 0, 0}}, {1, {5, 0, 0}}});
    nav::BotNavState nav;
    // The carrier's own slot must resolve here too, as it is the position of the flag for its mate
    // in row 1.
    const auto origin = [](std::uint64_t slot) -> std::optional<Vec3> {
        if (slot == 0) return Vec3{0, 0, 0};
        return std::nullopt;
    };
    deal_objectives_cod2(flags, teams, rows, nav, origin);
    std::map<std::uint64_t, bots::BotRecord> records;
    // Slot 0 gets a record and slot 1 does not, which sets up both outcomes of the spot pass with
    // one call.
    records[0].ctf_hold_on = false;
    bots::cod2::deal_objective_spots_cod2(rows, records);
    // The spot is on the zone's floor, {100, 100, 0}, while the look point is the box's middle, 24
    // higher.
    EXPECT_EQ(rows[0].view.objective_act.spot, std::optional(floor_zone(allied_home).walk_point));
    ASSERT_TRUE(rows[0].view.spot_look.has_value());
    EXPECT_EQ(rows[0].view.spot_look->look_point, (Vec3{100, 100, 24}));
    EXPECT_FALSE(rows[1].view.objective_act.spot.has_value());
}

TEST(Cod2ObjectiveDeal, NoObjectivesLeaveTheViewsAsTheyWere) {
    const std::vector<std::int32_t> teams = {1, 2};
    std::vector<bots::BotViewRow> rows = bot_rows({{0, {0, 0, 0}}, {1, {0, 0, 0}}});
    // A full copy is kept so that whole views are compared, which catches a write to a field this
    // test does not name.
    const std::vector<bots::BotViewRow> before = rows;
    nav::BotNavState nav;
    deal_objectives_cod2(std::monostate{}, teams, rows, nav, {});
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].view, before[i].view);
}

}  // namespace
}  // namespace brov::bots::cod2
