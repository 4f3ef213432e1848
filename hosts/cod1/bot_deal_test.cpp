/*
 * Checks the CoD1/UO objective deal, both in its small parts (rank, coin, runner pick, breach
 * model filter) and in the blocks it writes into the bots' views. A block test makes rows with
 * deal_rows, fills the inputs of one gametype, runs deal_all_blocks and reads the views back from
 * the rows. Expected draws come from a second copy of the mixing function kept here, or from
 * sd_side_coin once that has its own check.
 */
#include "hosts/cod1/bot_deal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace brov::hosts::cod1 {
namespace {

// The splitmix64 step, in unsigned arithmetic that wraps at 64 bits. The right shifts carry high
// bits down, which matters for the coin: it reads bit 0 alone, while team and seed enter the key
// at bit 32 and above.
std::uint64_t deal_oracle_draw(std::uint64_t s) {
    s += 0x9E3779B97F4A7C15ull;
    s = (s ^ (s >> 30)) * 0xBF58476D1CE4E5B9ull;
    s = (s ^ (s >> 27)) * 0x94D049BB133111EBull;
    return s ^ (s >> 31);
}

// A server without a map: the walk point is the middle of the two corners in x and y at the first
// corner's height, so {0, 0, 10} and {100, 40, 50} give {50, 20, 10}. Each slot counts as in use,
// at one fixed origin.
DealServer plain_server() {
    DealServer server;
    server.walk_point = [](const math::Vec3& a, const math::Vec3& b) {
        return math::Vec3{(a[0] + b[0]) / 2.0f, (a[1] + b[1]) / 2.0f, a[2]};
    };
    server.client_origin = [](std::uint64_t) { return std::optional<math::Vec3>(math::Vec3{7, 7, 7}); };
    return server;
}

// The blocks of the phase around the vehicles step.
void deal_all_blocks(const Cod1ObjectiveInputs& inputs, std::span<const std::int32_t> teams, std::uint8_t serial,
                     std::span<bots::BotViewRow> rows, std::vector<std::optional<std::uint64_t>>& picks) {
    // The team blocks take the runner picks and the gametype blocks take the server; the vehicles
    // step between them is not run here.
    deal_team_blocks(inputs, teams, serial, rows, picks);
    deal_gametype_blocks(inputs, teams, serial, rows, plain_server());
}

// Row index and slot are equal, so tests may index rows and teams alike. All bots are alive and
// stand 100 units apart along x, slot 2 at x 200, which makes the lower slot the nearer one to a
// point at zero.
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
    // The slot numbers have gaps, so a rank cannot pass by merely equalling its slot.
    const std::vector<std::uint64_t> team{1, 4, 6, 9};
    for (const std::uint32_t seed : {3u, 4u}) {
        SCOPED_TRACE(seed);
        // Team and seed lie above the low 32 bits that hold the slot: team 2 with seed 3 gives
        // 0x30200000000.
        const std::uint64_t k = (std::uint64_t{2} << 32) ^ (std::uint64_t{seed} << 40);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> draws;
        for (std::uint64_t s : team) draws.emplace_back(deal_oracle_draw(s ^ k), s);
        // Pairs sort by draw first and by slot on equal draws; the position after sorting is the
        // expected rank.
        std::sort(draws.begin(), draws.end());
        for (std::size_t r = 0; r < draws.size(); ++r) EXPECT_EQ(team_rank(draws[r].second, 2, seed, team), r);
        // The complement of the key is what a slot number of all ones would give, so the coin's
        // draw coincides with that of no slot in the team.
        EXPECT_EQ(sd_side_coin(2, seed), deal_oracle_draw(~k) & 1u);
    }
    const std::vector<std::uint64_t> alone{5};
    // A bot alone in its team has rank 0 whatever its draw.
    EXPECT_EQ(team_rank(5, 1, 77, alone), 0u);
}

TEST(ObjectiveDealRunner, PreviousPickStaysWithin512) {
    const std::vector<std::pair<std::uint64_t, math::Vec3>> candidates{{2, {600, 0, 0}}, {3, {1100, 0, 0}}};
    // With the walk point at zero, each candidate's x is its distance.
    const math::Vec3 walk{0, 0, 0};
    EXPECT_EQ(pick_runner(walk, candidates, std::nullopt), 2u);
    EXPECT_EQ(pick_runner(walk, candidates, 3), 3u);  // 500 farther
    const std::vector<std::pair<std::uint64_t, math::Vec3>> farther{{2, {587, 0, 0}}, {3, {1100, 0, 0}}};
    EXPECT_EQ(pick_runner(walk, farther, 3), 2u);  // 513 farther
    // A previous pick that is no longer a candidate is not kept, so an empty list gives no runner.
    EXPECT_EQ(pick_runner(walk, {}, 3), std::nullopt);
}

TEST(ObjectiveDealRetrieval, RunnerAndEscorts) {
    std::vector<bots::BotViewRow> rows = deal_rows(4);
    const std::vector<std::int32_t> teams{1, 1, 2, 2};
    Cod1ObjectiveInputs inputs;
    RetrievalInputs re;
    re.attackers = 1;
    re.defenders = 2;
    RetrievalObjectiveInput objective;
    objective.carrier_tag = 1;
    objective.carrier_slot = 0;
    objective.carrier_valid = true;
    objective.held = 1;
    objective.walk_point = {0, 0, 0};
    re.objectives.push_back(objective);
    inputs.retrieval_inputs = re;
    std::vector<std::optional<std::uint64_t>> picks;
    deal_all_blocks(inputs, teams, 1, rows, picks);
    // Picks start empty and the deal sizes them to one per objective. The assertion ends the test
    // before picks[0] could be read from an empty vector.
    ASSERT_EQ(picks.size(), 1u);
    // The runner comes from the defenders: slot 1 is nearer at x 100 but attacks, so slot 2 at x
    // 200 wins over slot 3 at x 300.
    EXPECT_EQ(picks[0], 2u);
    EXPECT_TRUE(rows[0].view.retrieval_objective->entries[0].held_by_me);
    // The carrier does not escort itself; its teammate in slot 1 does.
    EXPECT_FALSE(rows[0].view.retrieval_objective->escort);
    EXPECT_TRUE(rows[1].view.retrieval_objective->escort);
    EXPECT_TRUE(rows[2].view.retrieval_objective->runner);
    EXPECT_TRUE(rows[2].view.retrieval_objective->defender);
    EXPECT_FALSE(rows[3].view.retrieval_objective->escort);
}

TEST(ObjectiveDealBel, OwnEntryIsSlotPlusOne) {
    std::vector<bots::BotViewRow> rows = deal_rows(16);
    std::vector<std::int32_t> teams(16, 2);
    Cod1ObjectiveInputs inputs;
    std::vector<ObjectiveSlotSnapshot> slots;
    // Each entry's x is its own number, so a view shows which entry it was given. The second value
    // alternates between 0 and 1, which splits the sixteen entries into the two halves of eight
    // behind the compass count below.
    for (std::uint64_t n = 0; n < 16; ++n) slots.push_back({n, n % 2 == 0 ? 0u : 1u, {float(n), 0, 0}});
    inputs.bel_slots = slots;
    std::vector<std::optional<std::uint64_t>> picks;
    deal_all_blocks(inputs, teams, 1, rows, picks);
    EXPECT_EQ(rows[3].view.bel_objective->own_objective, (math::Vec3{4, 0, 0}));
    // Slot 15 would need entry 16, and the list ends at 15, so it gets no objective.
    EXPECT_FALSE(rows[15].view.bel_objective->own_objective);
    EXPECT_EQ(rows[0].view.bel_objective->compass_points.size(), 8u);
    EXPECT_TRUE(rows[0].view.bel_objective->allies);
}

TEST(ObjectiveDealUo, OneSidedFlagsGiveEmptyDomination) {
    std::vector<bots::BotViewRow> rows = deal_rows(1);
    const std::vector<std::int32_t> teams{1};
    Cod1ObjectiveInputs inputs;
    bots::cod1::CaptureFlags flags;
    // Both flags belong to team 1. The view must still be a domination view, only without flags,
    // which is why the type is checked before the contents.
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
    Cod1ObjectiveInputs inputs;
    bots::cod1::CaptureFlags flags;
    // Slot 0 of team 1 carries team 2's flag while its own flag is at home. It has no teammate,
    // hence alone and spread 0.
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
    // The tag is checked along with the carrier because the carrier is slot 0, which by itself
    // looks the same as a zeroed field.
    EXPECT_EQ(theirs.own_flag_carried_tag, 1u);
    EXPECT_EQ(theirs.own_flag_carrier, 0u);
    EXPECT_FALSE(theirs.mate_carrier);
}

TEST(ObjectiveDealUo, HeadquartersWithoutRadio) {
    std::vector<bots::BotViewRow> rows = deal_rows(1);
    const std::vector<std::int32_t> teams{2};
    Cod1ObjectiveInputs inputs;
    inputs.gametype_objectives = bots::cod1::Headquarters{};
    std::vector<std::optional<std::uint64_t>> picks;
    deal_all_blocks(inputs, teams, 1, rows, picks);
    EXPECT_EQ(std::get<bots::HqObjectiveView>(rows[0].view.gametype_objective).radio_state, bots::RADIO_NONE);
    inputs.gametype_objectives = bots::cod1::Headquarters{{bots::cod1::Radio{{1, 2, 3}, 2, 96.0f}}, std::nullopt};
    // Dealing into the same rows again must replace the view left by the first deal.
    deal_all_blocks(inputs, teams, 1, rows, picks);
    const auto& hq = std::get<bots::HqObjectiveView>(rows[0].view.gametype_objective);
    EXPECT_EQ(hq.radio_state, bots::RADIO_OURS);
    // The inner radius is the radio's 96, while the capture radius of 50 appears in no input and
    // comes from the deal.
    EXPECT_EQ(hq.capture_radius, 50.0f);
    EXPECT_EQ(hq.inner_radius, 96.0f);
}

TEST(ObjectiveDealSd, SpreadsAndDefuserWithoutBomb) {
    std::vector<bots::BotViewRow> rows = deal_rows(6);
    const std::vector<std::int32_t> teams{1, 2, 1, 2, 1, 2};
    // Slot 0 is out of play but still gets its spread; it is only passed over as defuser, which
    // leaves slot 2 as team 1's lowest.
    rows[0].view.self.alive_playing = false;
    Cod1ObjectiveInputs inputs;
    inputs.sd_attackers = 1;
    inputs.sd_defenders = 2;
    inputs.sd.tag = bots::SD_INPUTS;
    std::vector<std::optional<std::uint64_t>> picks;
    deal_all_blocks(inputs, teams, 9, rows, picks);
    const std::uint64_t attack_coin = sd_side_coin(1, 9);
    const std::uint64_t defend_coin = sd_side_coin(2, 9);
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
    // Defenders get the coin plus their rank, so a coin of 1 gives 1, 2 and 3. Which slot holds
    // which follows the draw, so the values are sorted before comparing, whereas all attackers
    // share the bare coin.
    EXPECT_EQ(defender_spreads, (std::vector<std::uint64_t>{defend_coin, defend_coin + 1, defend_coin + 2}));
    // Lowest in-play slot of each team.
    EXPECT_TRUE(rows[2].view.sd_objective.defuser);
    EXPECT_FALSE(rows[0].view.sd_objective.defuser);
    EXPECT_TRUE(rows[1].view.sd_objective.defuser);
    EXPECT_FALSE(rows[3].view.sd_objective.defuser);
}

}  // namespace
}  // namespace brov::hosts::cod1

namespace brov::hosts::cod1 {
namespace {

TEST(ObjectiveDealBas, ModelsFarFromEveryBaseAreNoBreachModels) {
    std::vector<bots::cod1::Base> bases(2);
    bases[0].origin = {0, 0, 0};
    bases[1].origin = {5000, 0, 0};
    std::vector<BreachModel> posed(3);
    // The first two models straddle the limit from the base at zero: 1563.9 is kept and 1564.0 is
    // already too far. The third is 5000 units away from that base along x but 1000 from the
    // second one, and being near a single base is enough.
    posed[0].origin = {1563.9f, 0, 0};
    posed[1].origin = {1564.0f, 0, 0};
    posed[2].origin = {5000, 1000, 0};
    const std::vector<BreachModel> kept = breach_models_near_bases(posed, bases);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].origin, posed[0].origin);
    EXPECT_EQ(kept[1].origin, posed[2].origin);
    // Without bases no model can be near one, so none is kept.
    EXPECT_TRUE(breach_models_near_bases(posed, {}).empty());
}

}  // namespace
}  // namespace brov::hosts::cod1
