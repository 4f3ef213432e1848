#include "game/teams.h"

#include <gtest/gtest.h>

#include "game/host/game_host_testing.h"

namespace brov::game {
namespace {

using host::testing::HostFixture;

struct TeamFixture : HostFixture {
    TeamFixture() : HostFixture(RULES_COD1_1_1) {}
    // Spawns entities up to `number` and gives that one the fields.
    entity::EntityHandle at(std::uint32_t number, std::string_view classname, std::string_view team,
                            std::int32_t spawnflags = 0) {
        entity::EntityHandle h = spawn();
        while (h.number < number) h = spawn();
        set(h, "classname", str(classname));
        if (!team.empty()) set(h, "teamname", str(team));
        set(h, "spawnflags", gsc::Value::integer(spawnflags));
        return h;
    }
    void set(entity::EntityHandle h, std::string_view field, const gsc::Value& v) {
        host->set_field_unchecked(ctx, h.number, h.generation, atom(field), v);
    }
    const entity::GameEntity& ent(std::uint32_t n) { return *table().get(n, table().generation(n)); }
};

TEST(FindTeams, ChainsMembersBehindTheLowestNumber) {
    TeamFixture f;
    f.at(80, "item_health", "red");
    f.at(85, "item_health", "red");
    f.at(90, "item_health", "red");
    EXPECT_EQ(find_teams(*f.host, f.ctx), (std::pair<std::uint32_t, std::uint32_t>{1, 3}));
    EXPECT_EQ(f.host->team_count, 1u);
    EXPECT_EQ(f.host->team_entity_count, 3u);
    EXPECT_EQ(f.ent(80).team_chain, 90u);
    EXPECT_EQ(f.ent(90).team_chain, 85u);
    EXPECT_EQ(f.ent(85).team_chain, std::nullopt);
    EXPECT_FALSE(f.ent(80).team_slave);
    EXPECT_TRUE(f.ent(85).team_slave);
    EXPECT_TRUE(f.ent(90).team_slave);
    for (std::uint32_t n : {80u, 85u, 90u}) EXPECT_EQ(f.ent(n).team_master, 80u) << n;
}

TEST(FindTeams, ATramcarLeadsOnlyWithFlagEight) {
    TeamFixture f;
    f.at(79, "func_tramcar", "line", 0);
    f.at(80, "func_tramcar", "line", 8);
    f.at(82, "func_tramcar", "line", 0);
    EXPECT_EQ(find_teams(*f.host, f.ctx), (std::pair<std::uint32_t, std::uint32_t>{1, 2}));
    EXPECT_EQ(f.ent(80).team_master, 80u);
    EXPECT_FALSE(f.ent(80).team_slave);
    EXPECT_EQ(f.ent(80).team_chain, 82u);
    EXPECT_TRUE(f.ent(82).team_slave);
    EXPECT_EQ(f.ent(82).team_master, 80u);
    // Lower than any master that may lead it, so in no team.
    EXPECT_FALSE(f.ent(79).team_slave);
    EXPECT_EQ(f.ent(79).team_master, std::nullopt);
}

TEST(FindTeams, AMapWithoutTeamsCountsNothing) {
    TeamFixture f;
    f.at(75, "item_health", "");
    EXPECT_EQ(find_teams(*f.host, f.ctx), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    EXPECT_EQ(f.ent(75).team_master, std::nullopt);
}

}  // namespace
}  // namespace brov::game
