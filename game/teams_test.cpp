/*
 * Spawns map entities at chosen numbers and checks how they are grouped, set down and brought
 * back. The team fixture fills the table up to a wanted number and sets the fields by name; the
 * item fixture adds an item record and floor traces answered from a list. Grouping leaves its
 * result in each entity's master, chain and slave fields, and the respawn draw walks that chain,
 * so the respawn tests run the grouping first.
 */
#include "game/teams.h"

#include <gtest/gtest.h>

#include "game/host/game_host_testing.h"
#include "game/spawn.h"
#include "game/spawn_testing.h"
#include "testing/log_capture.h"

namespace brov::game {
namespace {

using host::testing::HostFixture;

struct TeamFixture : HostFixture {
    TeamFixture() : HostFixture(RULES_COD1_1_1) {}
    // Spawns entities up to `number` and gives that one the fields.
    entity::EntityHandle at(std::uint32_t number, std::string_view classname, std::string_view team,
                            std::int32_t spawnflags = 0) {
        // Spawning goes on until the number is reached, so a test must ask for its entities in
        // rising order. The fillers spawned on the way stay live without a classname or a team.
        entity::EntityHandle h = spawn();
        while (h.number < number) h = spawn();
        set(h, "classname", str(classname));
        // With an empty `team` the field is left unset, which stands for an entity outside any
        // team.
        if (!team.empty()) set(h, "teamname", str(team));
        set(h, "spawnflags", gsc::Value::integer(spawnflags));
        return h;
    }
    void set(entity::EntityHandle h, std::string_view field, const gsc::Value& v) {
        host->set_field_unchecked(ctx, h.number, h.generation, atom(field), v);
    }
    // Looks the entity up under its current generation and dereferences the result unchecked, so
    // `n` must name a live entity.
    const entity::GameEntity& ent(std::uint32_t n) { return *table().get(n, table().generation(n)); }
};

TEST(FindTeams, ChainsMembersBehindTheLowestNumber) {
    TeamFixture f;
    f.at(80, "item_health", "red");
    f.at(85, "item_health", "red");
    f.at(90, "item_health", "red");
    EXPECT_EQ(find_teams(*f.host, f.ctx), (std::pair<std::uint32_t, std::uint32_t>{1, 3}));
    EXPECT_EQ(f.host->teams.count, 1u);
    EXPECT_EQ(f.host->teams.entity_count, 3u);
    // The chain runs 80, 90, 85: the order that results when each later member is put in directly
    // behind the master, not at the end.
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
    // 79 lacks the flag and cannot lead, 80 leads, and 82 joins it without needing the flag: one
    // team of two.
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

namespace brov::game {
namespace {

// Floor traces answered from a script: each call takes the next result.
struct ScriptedWorld : game::testing::SpawnServicesTesting {
    // Keeps the start and mask of each call for the test to check, then hands out the front result
    // and removes it. Once the list is empty it gives no result.
    std::optional<world::TraceResult> trace_box(host::GameHost&, const math::Vec3& start, const math::Vec3&,
                                                const math::Vec3&, const math::Vec3&, std::uint32_t mask) override {
        starts.push_back(start);
        masks.push_back(mask);
        if (results.empty()) return std::nullopt;
        world::TraceResult r = results.front();
        results.erase(results.begin());
        return r;
    }
    // The same entity is named for every trace, whatever the result passed in.
    std::uint32_t trace_hit_entity(host::GameHost&, const world::TraceResult&) override { return hit; }
    std::vector<world::TraceResult> results;
    std::vector<math::Vec3> starts;
    std::vector<std::uint32_t> masks;
    std::uint32_t hit = world::ENTITY_NUM_WORLD;
};

// A floor straight below the fixture's items: x and y repeat their origin (10, 20), so a drop
// changes only the height.
world::TraceResult floor_at(float z, bool startsolid = false) {
    world::TraceResult r;
    r.fraction = 0.5f;
    r.endpos = {10, 20, z};
    r.normal = {0, 0, 1};
    r.startsolid = startsolid ? 1 : 0;
    return r;
}

// A team fixture whose host can place items. The host is given the addresses of this object's own
// `world` and `services`, so the fixture must stay where it was built.
struct ItemFixture : TeamFixture {
    ItemFixture() {
        host->weapon_list = wire::weapon_list_for(wire::cod1_wire_protocol(1));
        host->geometry.collision_world = &world;
        host->spawning.services = &services;
    }
    // A map item of `index` at (10, 20, 100).
    entity::EntityHandle item(std::uint32_t number, std::uint32_t index, std::string_view team = "",
                              std::int32_t spawnflags = 0) {
        const entity::EntityHandle h = at(number, "item_health", team, spawnflags);
        set(h, "origin", gsc::Value::vector({10, 20, 100}));
        entity::KindState record;
        // The index sits above the low byte of the word: 67 is stored as 0x4300.
        record.index_word = index << 8;
        table().entity_by_handle(h.number, h.generation)->kind_state = record;
        return h;
    }
    // Gives null once the entity of that handle has been freed, which the stuck item below is
    // checked by.
    entity::GameEntity* live(entity::EntityHandle h) { return table().entity_by_handle(h.number, h.generation); }
    math::Vec3 origin(entity::EntityHandle h) {
        return host->read_field(ctx, h.number, h.generation, atom("origin"))->as_vector();
    }
    world::CollisionWorld world;
    ScriptedWorld services;
};

TEST(FinishSpawningItem, DropsTheItemOntoTheFloor) {
    ItemFixture f;
    const entity::EntityHandle h = f.item(80, 67);
    f.live(h)->pending_placement = true;
    f.services.results = {floor_at(30)};
    // A number other than the world's, so that the check on the record's `entity` shows it was
    // taken from the trace.
    f.services.hit = 500;
    finish_spawning_item(*f.host, f.ctx, h.number, h.generation);
    EXPECT_EQ(f.origin(h), (math::Vec3{10, 20, 30}));
    EXPECT_EQ(f.services.masks, std::vector<std::uint32_t>{0x411});
    const entity::GameEntity* e = f.live(h);
    EXPECT_FALSE(e->pending_placement);
    EXPECT_EQ(e->kind_state->entity, 500u);
    EXPECT_EQ(e->contents, 0x407c0108u);
    EXPECT_EQ(e->mins, (math::Vec3{-1, -1, 0}));
    EXPECT_EQ(e->maxs, (math::Vec3{1, 1, 2}));
}

TEST(FinishSpawningItem, ASuspendedItemStaysWithGroundZero) {
    ItemFixture f;
    // Spawnflags bit 0 suspends the item. No trace result is scripted, and the empty `starts`
    // proves that none was asked for.
    const entity::EntityHandle h = f.item(80, 13, "", 1);
    finish_spawning_item(*f.host, f.ctx, h.number, h.generation);
    EXPECT_TRUE(f.services.starts.empty());
    EXPECT_EQ(f.origin(h), (math::Vec3{10, 20, 100}));
    EXPECT_EQ(f.live(h)->kind_state->entity, 0u);
    // Index 13 gets a box reaching one unit below its origin, where index 67 above starts at 0.
    EXPECT_EQ(f.live(h)->mins, (math::Vec3{-1, -1, -1}));
}

TEST(FinishSpawningItem, RetriesFifteenUnitsLowerThenGivesUp) {
    ItemFixture f;
    const entity::EntityHandle placed = f.item(80, 67);
    f.services.results = {floor_at(0, true), floor_at(40)};
    finish_spawning_item(*f.host, f.ctx, placed.number, placed.generation);
    ASSERT_EQ(f.services.starts.size(), 2u);
    // The retry starts at 100 - 15 = 85, and the item then rests on the second trace's floor at
    // 40.
    EXPECT_EQ(f.services.starts[1], (math::Vec3{10, 20, 85}));
    EXPECT_EQ(f.origin(placed), (math::Vec3{10, 20, 40}));

    brov::testing::LogCapture logs("finish_spawning_item.log");
    const entity::EntityHandle stuck = f.item(81, 67);
    // Both tries start solid, so the item is freed and its handle no longer finds anything.
    f.services.results = {floor_at(0, true), floor_at(0, true)};
    finish_spawning_item(*f.host, f.ctx, stuck.number, stuck.generation);
    EXPECT_EQ(f.live(stuck), nullptr);
    EXPECT_NE(logs.text().find("FinishSpawningItem: item_health startsolid at (10 20 100)"), std::string::npos);
}

TEST(RespawnItem, TeamsBringBackOneMemberAndMastersNameThemselves) {
    ItemFixture f;
    const entity::EntityHandle a = f.item(80, 67, "red");
    f.item(85, 67, "red");
    f.item(90, 67, "red");
    find_teams(*f.host, f.ctx);
    EXPECT_EQ(f.live(a)->team_master, 80u);
    // Draws 0, 1, 2 walk 0, 1 and 2 steps from the master: 80, 90, 85.
    const std::uint32_t expected[] = {80, 90, 85};
    for (std::int32_t draw = 0; draw < 3; ++draw) {
        // Forces the next integer draw; one is queued for each pick.
        f.host->randoms.forced.integers.push_back(draw);
        const RespawnPick pick = pick_respawn_member(*f.host, f.ctx, a);
        EXPECT_EQ(pick.kind, RespawnPick::Kind::Member);
        EXPECT_EQ(pick.member.number, expected[draw]);
    }
    // Gives the item the state of a taken one with a think pending, so that the zeros checked
    // below can only come from the respawn.
    f.live(a)->kind_state->not_networked = 1;
    f.live(a)->next_think = 900;
    // With three members a draw of 3 comes round to the master again, so 80 itself is brought
    // back.
    f.host->randoms.forced.integers.push_back(3);
    respawn_item(*f.host, f.ctx, a.number, a.generation);
    EXPECT_EQ(f.host->level_end.game_error, std::nullopt);
    EXPECT_EQ(f.live(a)->kind_state->not_networked, 0);
    EXPECT_EQ(f.live(a)->next_think, 0);
    // The first event goes to slot 0 % 4 = 0, and the sequence then stands at 1.
    EXPECT_EQ(f.live(a)->events[0], 197);
    EXPECT_EQ(f.live(a)->event_sequence, 1);
    // Differs from the contents after placement, 0x407c0108, in bit 0x100 alone.
    EXPECT_EQ(f.live(a)->contents, 0x407c0008u);
}

TEST(RespawnItem, AnUngroupedTeamNameIsABadTeamMaster) {
    ItemFixture f;
    find_teams(*f.host, f.ctx);
    // Spawned after the grouping, so it carries a team name but has no master.
    const entity::EntityHandle late = f.item(80, 67, "blue");
    respawn_item(*f.host, f.ctx, late.number, late.generation);
    EXPECT_EQ(f.host->level_end.game_error, "RespawnItem: bad teammaster");
    // Without a team name no master is needed, and the pick is the item itself.
    const entity::EntityHandle alone = f.item(81, 67);
    EXPECT_EQ(pick_respawn_member(*f.host, f.ctx, alone).member, alone);
}

TEST(RespawnItem, ABrokenChainBringsNothingBack) {
    ItemFixture f;
    const entity::EntityHandle a = f.item(80, 67, "red");
    const entity::EntityHandle b = f.item(85, 67, "red");
    find_teams(*f.host, f.ctx);
    // Frees the only member behind the master. A draw of 1 then asks for a step the chain no
    // longer has, and the pick reports no member instead of falling back to the master.
    f.services.free_entity(*f.host, b);
    f.host->randoms.forced.integers.push_back(1);
    EXPECT_EQ(pick_respawn_member(*f.host, f.ctx, a).kind, RespawnPick::Kind::NoMember);
}

}  // namespace
}  // namespace brov::game
