/*
 * Checks the role draw against a second copy of the hash. The helpers build teams of attackers and
 * sort their slots by the draws computed here; the tests then compare the role at each rank with
 * the one `assign_by_count` wrote. Views start with a role value the code does not assign, so an
 * untouched view can be told from one that was given no role.
 */
#include "bots/roles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace brov::bots {
namespace {

// The generator written out again from its constants.
std::uint64_t roles_oracle_draw(std::uint64_t s) {
    // Sums and products wrap modulo 2^64, which unsigned arithmetic guarantees.
    s += 0x9E3779B97F4A7C15ull;
    s = (s ^ (s >> 30)) * 0xBF58476D1CE4E5B9ull;
    s = (s ^ (s >> 27)) * 0x94D049BB133111EBull;
    return s ^ (s >> 31);
}

struct RoleTeam {
    std::vector<BotViewRow> views;
    std::map<std::uint64_t, BotRecord> bots;
    // Sixteen entries of team 0, which gets no roles. `add_sd_attackers` indexes the table
    // unchecked, so slots must stay below 16.
    std::vector<std::int32_t> teams = std::vector<std::int32_t>(16, 0);
};

// Attackers of search and destroy on `team`, slots from `first`.
void add_sd_attackers(RoleTeam& t, std::int32_t team, std::uint64_t first, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        BotViewRow row;
        row.slot = first + i;
        row.view.sd_objective.tag = SD_INPUTS;
        // 7 marks a view whose role has not been written.
        row.view.team_role = static_cast<TeamRole>(7);
        t.views.push_back(row);
        // A default record has both plan switches set, so the bot counts until a test clears one.
        t.bots[row.slot] = BotRecord{};
        t.teams[row.slot] = team;
    }
}

std::vector<std::uint64_t> slots_by_draw(const std::vector<std::uint64_t>& slots, std::int32_t team,
                                         std::uint8_t serial) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> draws;
    // The key is laid out as in `assign_by_count`: serial from bit 40, team from bit 32, slot
    // below.
    for (std::uint64_t s : slots)
        draws.emplace_back(roles_oracle_draw((std::uint64_t{serial} << 40) ^ (std::uint64_t(team) << 32) ^ s), s);
    // Pairs sort by draw and then slot, the order the rank count uses, so index r of the result is
    // the slot of rank r.
    std::sort(draws.begin(), draws.end());
    std::vector<std::uint64_t> out;
    for (const auto& d : draws) out.push_back(d.second);
    return out;
}

std::uint8_t role_of(const RoleTeam& t, std::uint64_t slot) {
    for (const BotViewRow& row : t.views)
        if (row.slot == slot) return static_cast<std::uint8_t>(row.view.team_role);
    // 255 reports a slot without a view and equals none of the expected roles.
    return 255;
}

TEST(TeamRoles, RolesByCountFollowDrawRank) {
    struct Case {
        std::size_t count;
        std::vector<std::uint8_t> by_rank;
    };
    // The counts sit around the thresholds: 3 is the least with a first role, 4 the least with a
    // last role and 6 the least with two first roles.
    const std::vector<Case> cases{
        {1, {0}}, {2, {0, 0}}, {3, {1, 0, 0}}, {4, {1, 0, 0, 2}}, {5, {1, 0, 0, 0, 2}}, {6, {1, 1, 0, 0, 0, 2}},
        {8, {1, 1, 0, 0, 0, 0, 0, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        RoleTeam t;
        // Slots start at 2, so a mix-up of view index and slot number shows.
        add_sd_attackers(t, 1, 2, c.count);
        assign_by_count(t.views, t.bots, t.teams, 9);
        std::vector<std::uint64_t> slots;
        for (const BotViewRow& row : t.views) slots.push_back(row.slot);
        const std::vector<std::uint64_t> ranked = slots_by_draw(slots, 1, 9);
        for (std::size_t r = 0; r < ranked.size(); ++r) EXPECT_EQ(role_of(t, ranked[r]), c.by_rank[r]) << r;
    }
}

TEST(TeamRoles, RetrievalCarrierGetsNoRoleButCounts) {
    RoleTeam t;
    for (std::uint64_t slot = 0; slot < 4; ++slot) {
        BotViewRow row;
        row.slot = slot;
        // A default retrieval view is an attacker's, and the search-and-destroy view stays absent,
        // so the retrieval branch decides.
        row.view.retrieval_objective = RetrievalObjectiveView{};
        t.views.push_back(row);
        t.bots[slot] = BotRecord{};
        t.teams[slot] = 2;
    }
    const std::vector<std::uint64_t> ranked = slots_by_draw({0, 1, 2, 3}, 2, 3);
    // The first drawn carries an objective.
    for (BotViewRow& row : t.views)
        if (row.slot == ranked[0]) {
            RetrievalEntry carried;
            carried.held_by_me = true;
            row.view.retrieval_objective->entries.push_back(carried);
        }
    assign_by_count(t.views, t.bots, t.teams, 3);
    EXPECT_EQ(role_of(t, ranked[0]), 0);
    EXPECT_EQ(role_of(t, ranked[1]), 0);
    // The carrier keeps n at 4, so rank 3 is last; with it left out, n would be 3 and nobody would
    // be.
    EXPECT_EQ(role_of(t, ranked[3]), 2);
}

TEST(TeamRoles, UncountedViewsKeepTheirByte) {
    RoleTeam t;
    add_sd_attackers(t, 1, 0, 4);
    t.views[0].view.sd_objective.defender = true;                    // defender
    t.views[1].view.sd_objective.tag = SD_ABSENT;                    // another gametype
    t.bots[t.views[2].slot].plan_flag_b = false;                     // switched off
    BotViewRow other;
    other.slot = 10;
    other.view.sd_objective.tag = SD_INPUTS;
    other.view.team_role = static_cast<TeamRole>(5);
    t.views.push_back(other);  // no record
    t.teams[10] = 1;
    assign_by_count(t.views, t.bots, t.teams, 1);
    EXPECT_EQ(t.views[0].view.team_role, static_cast<TeamRole>(7));
    EXPECT_EQ(t.views[1].view.team_role, static_cast<TeamRole>(7));
    EXPECT_EQ(t.views[2].view.team_role, static_cast<TeamRole>(7));
    // With n = 1 neither role applies, yet the view is counted, so None replaces the 7.
    EXPECT_EQ(t.views[3].view.team_role, TeamRole::None);  // alone on the count
    EXPECT_EQ(t.views[4].view.team_role, static_cast<TeamRole>(5));
    EXPECT_EQ(collect_bot_counts(t.views, t.bots, t.teams, 1), std::vector<std::uint64_t>{3});
}

TEST(TeamRoles, SameBotsAndSerialGiveSameRoles) {
    RoleTeam a;
    add_sd_attackers(a, 1, 0, 7);
    add_sd_attackers(a, 2, 7, 7);
    RoleTeam b = a;
    assign_by_count(a.views, a.bots, a.teams, 42);
    assign_by_count(b.views, b.bots, b.teams, 42);
    for (std::size_t i = 0; i < a.views.size(); ++i) EXPECT_EQ(a.views[i].view.team_role, b.views[i].view.team_role);
    // Each team ranks on its own.
    std::size_t first = 0;
    for (const BotViewRow& row : a.views) first += row.view.team_role == TeamRole::FirstDrawn;
    // Seven attackers give two first roles per team, 2 + 2 = 4; ranking all 14 together would give
    // only 2.
    EXPECT_EQ(first, 4u);
}

}  // namespace
}  // namespace brov::bots
