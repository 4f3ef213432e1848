/*
 * Loads a small level whose callback script fills one `game` entry and one `pers` entry per
 * connecting client, then checks what is lifted out of it. The shared helper connects two clients
 * and spoils the second one's `pers` field with a number, so each test has one client that carries
 * and one that does not. The helper reports its own failure and returns none, which the tests must
 * assert before they use the level.
 */
#include "game/script/teardown.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "game/entity/table.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/script/load_testing.h"

namespace brov::game::script {
namespace {

// Each array gets exactly one entry, which is why the tests below expect one element in the root
// node of a lifted tree.
constexpr std::string_view CALLBACKS = R"(SetupCallbacks() {}
CodeCallback_StartGameType() { game["round"] = 3; }
CodeCallback_PlayerConnect() { self.pers["kept"] = "yes"; }
CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) {}
CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j) {}
)";

// The level of `CALLBACKS` over `f` after clients `first` and `second` connected and a
// frame ran, with `second`'s pers field overwritten by a number; none when
// the load fails.
std::optional<Level> level_with_clients(testing::LoadFixture& f, std::uint32_t first, std::uint32_t second) {
    f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(CALLBACKS);
    LevelLoadOutcome loaded = load_level_scripts_cod1(RULES_COD1_1_1, "t1", "dm", f.inputs(), {});
    if (!loaded) {
        ADD_FAILURE() << loaded.error().error.joined();
        return std::nullopt;
    }
    Level level = std::move(loaded).value();
    start_client_connect_scripts(level, ClientEvent{ClientEventKind::Connect, first, "one"});
    start_client_connect_scripts(level, ClientEvent{ClientEventKind::Connect, second, "two"});
    (void)level.vm.run_frame(*level.state, 50);
    entity::EntityTable& table = level.state->table();
    const std::optional<entity::EntityHandle> handle = table.entity_handle_at(second);
    // A missing handle gives a null record, so one check covers both an absent entity and one
    // without client fields.
    entity::GameEntity* record = handle ? table.get(handle->number, handle->generation) : nullptr;
    if (record == nullptr || !record->client_cells) {
        ADD_FAILURE() << "client " << second << " has no client fields";
        return std::nullopt;
    }
    (*record->client_cells)[entity::CLIENT_PERS] = gsc::Value::integer(7);
    return level;
}

TEST(ClearLevelState, CarriesEachClientsPersArrayAndTheGameArray) {
    // Client 2's pers field holds a number: it carries nothing.
    testing::LoadFixture f;
    std::optional<Level> made = level_with_clients(f, 1, 2);
    ASSERT_TRUE(made);
    Level& level = *made;

    const LevelCarry carry = clear_level_state(level);
    // One entry per client slot comes back, connected or not, so a client number indexes the
    // vector directly.
    ASSERT_EQ(carry.saved_pers.size(), entity::CLIENT_SLOT_COUNT);
    EXPECT_FALSE(carry.saved_pers[0]);
    ASSERT_TRUE(carry.saved_pers[1]);
    ASSERT_FALSE(carry.saved_pers[1]->nodes.empty());
    EXPECT_EQ(carry.saved_pers[1]->nodes[0].elements.size(), 1u);
    EXPECT_FALSE(carry.saved_pers[2]);
    ASSERT_TRUE(carry.game_roots);
    EXPECT_EQ(carry.game_roots->nodes[0].elements.size(), 1u);
    // The carry refers to the same compile cache as the level, so a restart can use what is
    // already compiled.
    EXPECT_EQ(carry.level_cache, level.compile_cache);
}

TEST(MarkEntityFieldArrays, GivesTheTreeOfEachPersArrayAndNoneOtherwise) {
    testing::LoadFixture f;
    std::optional<Level> made = level_with_clients(f, 3, 4);
    ASSERT_TRUE(made);
    const Level& level = *made;

    // Entries are indexed from `first`: the range 2 to 6 gives four of them, and client 3 sits at
    // index 3 - 2 = 1.
    const std::vector<std::optional<gsc::vm::LiftedTree>> marks = mark_entity_field_arrays(level, 2, 6);
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_FALSE(marks[0]);  // 2: no entity
    ASSERT_TRUE(marks[1]);   // 3: its pers array
    EXPECT_EQ(marks[1]->nodes[0].elements.size(), 1u);
    EXPECT_FALSE(marks[2]);  // 4: a number in the field
    EXPECT_FALSE(marks[3]);
    EXPECT_TRUE(mark_entity_field_arrays(level, 5, 5).empty());
    // The world and numbers past the table give none.
    for (const auto& mark : mark_entity_field_arrays(level, 1020, 1030)) EXPECT_FALSE(mark);
}

}  // namespace
}  // namespace brov::game::script
