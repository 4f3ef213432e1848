#include "game/spawn.h"

#include <gtest/gtest.h>

#include "engine/cvars.h"
#include "game/commands/commands_testing.h"

namespace brov::game {
namespace {

using commands::testing::CommandFixture;

struct SpawnFixture : CommandFixture {
    explicit SpawnFixture(const RulesProfile& rules = RULES_COD1_1_1) : CommandFixture(rules) {}
    gsc::VmResult<void> spawn_lump(std::string_view lump) { return spawn_map_entities(*host, ctx, lump); }
    std::string gravity() { return cvar_find(cvars, "g_gravity") ? cvar_find(cvars, "g_gravity")->value : "<none>"; }
};

TEST(SpawnMapEntities, RefusesALumpWithoutAWorldspawnFirst) {
    struct Case {
        std::string_view lump;
        std::string_view error;
    };
    const Case cases[] = {
        {"", "empty entity lump"},
        {" \n\t \r\n", "empty entity lump"},
        {"\"classname\" \"worldspawn\"", "empty entity lump"},
        {"{\n\"Classname\" \"worldspawn\"\n}", "first entity block is not worldspawn"},
        {"{\n\"classname\" \"worldspawns\"\n}", "first entity block is not worldspawn"},
        {"{\n}\n{\n\"classname\" \"worldspawn\"\n}", "first entity block is not worldspawn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lump);
        SpawnFixture f;
        const gsc::VmResult<void> r = f.spawn_lump(c.lump);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), gsc::VmError::custom(std::string(c.error)));
    }
}

TEST(SpawnMapEntities, AcceptsWorldspawnInAnyLetterCase) {
    SpawnFixture f;
    EXPECT_TRUE(f.spawn_lump("{\n\"classname\" \"WorldSpawn\"\n}").has_value());
}

TEST(SpawnMapEntities, WorldspawnKeysSetTheLevelsTexts) {
    SpawnFixture f;
    f.host->level_time = 1250;
    f.cvar("g_motd", "welcome");
    ASSERT_TRUE(f.spawn_lump("{\n\"classname\" \"worldspawn\"\n\"ambienttrack\" \"song\"\n\"message\" \"Carentan\"\n"
                             "\"northyaw\" \"\"\n}")
                    .has_value());
    EXPECT_EQ(f.cs.table[3], "n\\song");
    EXPECT_EQ(f.cs.table[4], "Carentan");
    EXPECT_EQ(f.cs.table[11], "0");
    EXPECT_EQ(f.cs.table[13], "1250");
    EXPECT_EQ(f.cs.table[14], "welcome");
    EXPECT_EQ(f.cs.table[2], "");
    EXPECT_EQ(f.gravity(), "800");
}

TEST(SpawnMapEntities, GravityIsTheKeyEvenWhenEmpty) {
    SpawnFixture f;
    ASSERT_TRUE(f.spawn_lump("{\n\"classname\" \"worldspawn\"\n\"gravity\" \"\"\n}").has_value());
    EXPECT_EQ(f.gravity(), "");
    SpawnFixture g;
    ASSERT_TRUE(g.spawn_lump("{\n\"classname\" \"worldspawn\"\n\"gravity\" \"600\"\n\"northyaw\" \"90\"\n}").has_value());
    EXPECT_EQ(g.gravity(), "600");
    EXPECT_EQ(g.cs.table[11], "90");
}

TEST(SpawnMapEntities, LaterGamesNameThemselvesInConfigstringTwo) {
    for (const RulesProfile* rules : {&RULES_COD2, &RULES_COD4}) {
        SpawnFixture f(*rules);
        ASSERT_TRUE(f.spawn_lump("{\n\"classname\" \"worldspawn\"\n}").has_value());
        EXPECT_EQ(f.cs.table[2], "cod");
    }
}

}  // namespace
}  // namespace brov::game
