/*
 * Checks the state that a CoD4 level keeps beside the common host state: what
 * new_cod4_host_state() builds, how cod4_host_state() finds it, and which entries vanish when an
 * entity is freed. The creation tests build their own state and compare it with literal values or
 * with zlib and the C library. The fixture tests put a fresh state into the host in SetUp, then
 * free entities through the world record hooks, so the cleanup runs by way of entity::free_entity
 * and is not called directly.
 */
#include "game/cod4/host_state.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <variant>

#include "base/internal_error.h"
#include "game/host/game_host_testing.h"
#include "game/host/level_state_testing.h"
#include "game/host/world_record_hooks.h"

namespace brov::game::cod4 {
namespace {

// Reads the first four bytes as a little-endian number whatever the byte order of the machine: 78
// 56 34 12 gives 0x12345678. Each byte is widened before its shift, so b[3] << 24 cannot run into
// the sign bit of an int.
std::uint32_t stored_crc(const StatsBlock& b) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

TEST(Cod4HostStateAtCreation, StatsBlocksAreCopiesOfTheZeroBlockWithItsPlainCrc) {
    const StatsBlock block = client_state_init_cod4();
    // The sum starts at byte 4 because bytes 0 to 3 hold the checksum itself.
    const auto crc = static_cast<std::uint32_t>(crc32(0L, block.data() + 4, static_cast<uInt>(block.size() - 4)));
    EXPECT_EQ(stored_crc(block), crc);
    for (std::size_t i = 4; i < block.size(); ++i) ASSERT_EQ(block[i], 0) << i;

    const std::unique_ptr<HostState> state = new_cod4_host_state();
    ASSERT_EQ(state->stats_blocks.size(), 64u);
    for (const StatsBlock& b : state->stats_blocks) EXPECT_EQ(b, block);
}

// Record 0 must exist from the start, and its ammo and clip indices of 0 must be valid. That is
// why both name lists hold one empty string instead of being empty.
TEST(Cod4HostStateAtCreation, TheWeaponTableHoldsOnlyTheDefaultRecordAndOneEmptyNameEach) {
    const std::unique_ptr<HostState> state = new_cod4_host_state();
    ASSERT_EQ(state->weapon_table.records.size(), 1u);
    const WeaponDefCod4& none = state->weapon_table.records[0];
    EXPECT_TRUE(none.name.empty());
    EXPECT_TRUE(none.ammo_name.empty());
    EXPECT_TRUE(none.clip_name.empty());
    EXPECT_FALSE(none.alt_weapon);
    EXPECT_EQ(none.alt_weapon_index, 0u);
    EXPECT_EQ(none.ammo_index, 0u);
    EXPECT_EQ(none.clip_index, 0u);
    EXPECT_EQ(state->weapon_table.ammo_names, std::vector<std::string>{""});
    EXPECT_EQ(state->weapon_table.clip_names, std::vector<std::string>{""});
    EXPECT_TRUE(state->weapon_names.empty());
    EXPECT_TRUE(state->weapon_defs.empty());
}

TEST(Cod4HostStateAtCreation, SixtyFourFreshClientRecordsAndEmptyTables) {
    const std::unique_ptr<HostState> state = new_cod4_host_state();
    ASSERT_EQ(state->client_records.size(), 64u);
    for (const ClientRecordCod4& c : state->client_records) {
        EXPECT_TRUE(c.name.empty());
        // Scale is the one field checked here whose fresh value is neither zero nor empty.
        EXPECT_EQ(c.scale, 1.0f);
        EXPECT_FALSE(c.link);
        EXPECT_FALSE(c.player);
    }
    for (const auto& table : state->client_words) {
        for (std::uint32_t w : table) EXPECT_EQ(w, 0u);
    }
    for (const auto& table : state->client_points) {
        for (const math::Vec3& p : table) EXPECT_EQ(p, math::Vec3{});
    }
    for (const auto& r : state->client_small_records) EXPECT_FALSE(r);
    ASSERT_EQ(state->client_large_records.size(), 64u);
    for (const auto& r : state->client_large_records) EXPECT_FALSE(r);
    for (const auto& l : state->client_lists) EXPECT_TRUE(l.empty());
    for (const auto& t : state->small_triples) EXPECT_FALSE(t);
    for (const auto& t : state->small_nines) EXPECT_FALSE(t);
    EXPECT_TRUE(state->missiles.empty());
    EXPECT_TRUE(state->vehicles.empty());
    EXPECT_TRUE(state->items.empty());
    EXPECT_TRUE(state->damage_effects.empty());
    EXPECT_EQ(state->counters, (std::array<std::uint16_t, 2>{0, 0}));
}

// The second round shows that a new level restarts the sequence and does not carry on from the
// level before. srandom() seeds the whole process, so it is called again in each round to bring
// random() back to the same start.
TEST(Cod4HostStateAtCreation, TheSpawnRandomStartsAsTheCLibraryAfterSrandom24301OnEveryFreshLevel) {
    for (int level = 0; level < 2; ++level) {
        SCOPED_TRACE(level);
        const std::unique_ptr<HostState> state = new_cod4_host_state();
        math::LaggedState ring = state->spawn_random;
        ::srandom(24301);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(math::random_next_lagged(ring), static_cast<std::uint32_t>(::random()));
        }
    }
}

TEST(Cod4HostStateAtCreation, AppendsCopiesOfAClientRecord) {
    std::vector<ClientRecordCod4> list(1);
    ClientRecordCod4 record;
    record.name = "x";
    // The count is the number of records to add, not the final size: one record plus three gives
    // four, and the record already there keeps its empty name.
    fill_cod4_client_records(list, 3, record);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_TRUE(list[0].name.empty());
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(list[i].name, "x");
}

TEST(Cod4HostStateAtCreation, ALevelOfTheCod4ProfileGetsItAndOtherGamesHaveNone) {
    level::testing::LevelFixture cod4(RULES_COD4);
    EXPECT_EQ(cod4_host_state(*cod4.level).client_records.size(), 64u);
    level::testing::LevelFixture cod1(RULES_COD1_1_1);
    try {
        (void)cod4_host_state(*cod1.level);
        // Reached only when the call above did not throw; without it a missing exception would let
        // the test pass.
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "CoD4 host state on a non-CoD4 host");
    }
}

TEST(Cod4HostStateAtCreation, EveryClientRecordIsFreeAndEveryLevelListEmpty) {
    const std::unique_ptr<HostState> state = new_cod4_host_state();
    ASSERT_EQ(state->client_records.size(), 64u);
    for (const ClientRecordCod4& record : state->client_records) {
        EXPECT_FALSE(record.player);
        // Client numbers start at 0, so the free value has to be -1.
        EXPECT_EQ(record.follow_target, -1);
    }
    EXPECT_EQ(state->client_weapons.size(), 64u);
    EXPECT_TRUE(state->hidden_parts.empty());
    EXPECT_TRUE(state->entity_words.empty());
    EXPECT_TRUE(state->entity_sevens.empty());
    EXPECT_TRUE(state->brush_models.empty());
    EXPECT_TRUE(state->missiles.empty());
    EXPECT_TRUE(state->vehicles.empty());
    EXPECT_TRUE(state->timed_entities.empty());
    EXPECT_TRUE(state->items.empty());
    EXPECT_TRUE(state->damage_effects.empty());
    EXPECT_TRUE(state->radius_jobs.empty());
    EXPECT_EQ(state->fps, 20);
    // The two timing values must agree: 1000 ms / 20 frames = 50 ms.
    EXPECT_EQ(state->frame_msec, 50);
}

// A CoD4 host whose entities are freed through the world's record hooks.
class Cod4EntityRecords : public ::testing::Test {
  protected:
    // Has to run before cod4() is used, since that looks the state up in the host variant. The
    // variant takes ownership of the new state.
    void SetUp() override { f.host->host_variant = level::HostVariant{new_cod4_host_state()}; }
    HostState& cod4() { return cod4_host_state(*f.host); }
    void free_through_hooks(entity::EntityHandle e) {
        host::WorldRecordHooks hooks(*f.host);
        entity::free_entity(f.table(), hooks, e.number, e.generation);
    }
    host::testing::HostFixture f{RULES_COD4};
};

// Both entities get an entry in five tables, ten in all. After the free, the zero counts show that
// the entries of h are gone, and the total of 5 shows that those of the other entity stayed.
TEST_F(Cod4EntityRecords, FreeingACod4EntityDropsItsCod4Records) {
    HostState& cod4 = this->cod4();
    const entity::EntityHandle h = f.spawn();
    const entity::EntityHandle other = f.spawn();
    for (const entity::EntityHandle e : {h, other}) {
        cod4.physics[e.packed()] = PhysicsObjectCod4{};
        cod4.script_effects[e.packed()] = ScriptEffectEntity{};
        cod4.team_and_owner[e.packed()] = 1;
        cod4.entity_words[e.packed()] = 1;
        cod4.entity_sevens[e.packed()] = {};
    }
    free_through_hooks(h);
    EXPECT_EQ(cod4.physics.count(h.packed()), 0u);
    EXPECT_EQ(cod4.script_effects.count(h.packed()), 0u);
    EXPECT_EQ(cod4.team_and_owner.count(h.packed()), 0u);
    EXPECT_EQ(cod4.entity_words.count(h.packed()), 0u);
    EXPECT_EQ(cod4.entity_sevens.count(h.packed()), 0u);
    EXPECT_EQ(cod4.physics.size() + cod4.script_effects.size() + cod4.team_and_owner.size() +
                  cod4.entity_words.size() + cod4.entity_sevens.size(),
              5u);
}

TEST_F(Cod4EntityRecords, FreeingAClonedBodyDropsItsLegsAnimation) {
    const entity::EntityHandle body = f.spawn();
    const entity::EntityHandle other = f.spawn();
    // This table is keyed by the slot number alone, not by the packed handle with its generation.
    // An entry left behind would therefore be found again by the next entity in the same slot.
    cod4().body_legs_anims[body.number] = 0x123;
    cod4().body_legs_anims[other.number] = 0x77;
    free_through_hooks(body);
    EXPECT_EQ(cod4().body_legs_anims.count(body.number), 0u);
    EXPECT_EQ(cod4().body_legs_anims.at(other.number), 0x77u);
}

}  // namespace
}  // namespace brov::game::cod4
