/*
 * Runs drops against the command fixture's host and then reads back what they leave: the slot
 * table in `items.dropped_weapons` and the state of the dropped entities. The rules profile given
 * to the fixture picks both the game's behaviour and its weapon list, so the same cvar or draw can
 * lead to different results from case to case. State that a drop reads, such as cvars, clients,
 * clock and forced random draws, has to be set before the drop is made. An evicted weapon is
 * recognised by its changed think, not by its absence from the table.
 */
#include "game/item_drop.h"

#include <gtest/gtest.h>

#include "game/commands/commands_testing.h"
#include "game/item.h"
#include "game/spawn.h"

namespace brov::game {
namespace {

using commands::testing::CommandFixture;
using entity::EntityHandle;

// The weapon list is replaced to suit the rules, because item indexes such as 9 and 13 only have a
// meaning within one game's list.
struct DropFixture : CommandFixture {
    explicit DropFixture(const RulesProfile& rules) : CommandFixture(rules) {
        host->weapon_list = wire::weapon_list_for(wire::cod1_wire_protocol(protocol_of(rules)));
    }
    // United Offensive gives 22, 1.1.5 gives 6, and every other profile falls through to 1.
    static std::uint32_t protocol_of(const RulesProfile& rules) {
        return rules.profile == GameProfile::UnitedOffensive ? 22 : rules.profile == GameProfile::Cod1_1_5 ? 6 : 1;
    }
    // The client must have been added first, since its handle is dereferenced unchecked.
    void place(std::uint32_t c, const math::Vec3& at) {
        const EntityHandle h = *table().entity_handle_at(c);
        host->set_field_unchecked(ctx, h.number, h.generation, atom("origin"), gsc::Value::vector(at));
    }
    // Drops with no dropper and no velocity, so the position is all that tells one weapon from
    // another.
    EntityHandle drop_at(const math::Vec3& at) {
        return *spawn_dropped_weapon(*host, ctx, 9, at, {0, 0, 0}, std::nullopt);
    }
    math::Vec3 vec(EntityHandle h, std::string_view name) {
        return host->read_field(ctx, h.number, h.generation, atom(name))->as_vector();
    }
    // Needs a handle that is still live in the table, as the lookup result is dereferenced
    // directly. An evicted weapon still qualifies right after its eviction.
    const entity::GameEntity& ent(EntityHandle h) { return *table().get(h.number, h.generation); }
};

// With a cap of 2 the third drop finds both slots live. The weapon at x = 50 is 50 units from
// either client, the one at 900 is 800 from the nearer, so slot 1 is given up and taken by the
// third.
TEST(DroppedWeapons, CappedDropsEvictTheFarthestWeapon) {
    DropFixture f(RULES_UO);
    f.cvar("g_maxDroppedWeapons", "2");
    f.add_client(0, "a", "axis");
    f.add_client(1, "b", "allies");
    f.place(0, {0, 0, 0});
    f.place(1, {100, 0, 0});
    const EntityHandle near = f.drop_at({50, 0, 0});
    const EntityHandle far = f.drop_at({900, 0, 0});
    const EntityHandle third = f.drop_at({60, 0, 0});
    EXPECT_EQ(f.ent(far).think, (entity::Think{0, 0}));
    // The evicted entity is not freed on the spot: it stays readable, with a new think that is due
    // at time 1.
    EXPECT_EQ(f.ent(far).next_think, 1);
    EXPECT_EQ(f.ent(near).think, (entity::Think{1, 0}));
    EXPECT_EQ(f.host->items.dropped_weapons[1], third);
}

// These rules ignore the cvar's 2 and use all 32 slots. The first drop and the 31 of the loop fill
// the table without an eviction, and the 33rd takes slot 0.
TEST(DroppedWeapons, UncappedDropsGiveUpTheFirstSlot) {
    DropFixture f(RULES_COD1_1_1);
    f.cvar("g_maxDroppedWeapons", "2");
    const EntityHandle first = f.drop_at({0, 0, 0});
    for (int i = 1; i < 32; ++i) f.drop_at({0, 0, 0});
    EXPECT_EQ(f.ent(first).think, (entity::Think{1, 0}));
    const EntityHandle extra = f.drop_at({0, 0, 0});
    EXPECT_EQ(f.ent(first).think, (entity::Think{0, 0}));
    EXPECT_EQ(f.host->items.dropped_weapons[0], extra);
}

TEST(DroppedWeapons, CapReadsTheCvar) {
    struct Case {
        const RulesProfile* rules;
        std::optional<std::string_view> value;
        std::uint32_t cap;
    };
    // "0" and "-5" are raised to 1, "100" is lowered to 32, and both "x" and an absent cvar give
    // 1. The last case has uncapped rules, so its "2" does not count.
    const Case cases[] = {
        {&RULES_UO, "0", 1},        {&RULES_UO, "1", 1},   {&RULES_COD1_1_5, "-5", 1}, {&RULES_UO, "x", 1},
        {&RULES_UO, std::nullopt, 1}, {&RULES_UO, "100", 32}, {&RULES_COD1_1_5, "7", 7}, {&RULES_COD1_1_1, "2", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("<absent>"));
        DropFixture f(*c.rules);
        if (c.value) f.cvar("g_maxDroppedWeapons", *c.value);
        EXPECT_EQ(dropped_weapon_cap(*f.host), c.cap);
    }
}

// Two drops fill the cap of 2, but freeing the first makes slot 0 available again, so the next
// drop goes there and slot 1 keeps its weapon.
TEST(DroppedWeapons, AFreedSlotIsReused) {
    DropFixture f(RULES_UO);
    f.cvar("g_maxDroppedWeapons", "2");
    const EntityHandle a = f.drop_at({0, 0, 0});
    f.drop_at({0, 0, 0});
    free_spawned_entity(*f.host, a);
    const EntityHandle c = f.drop_at({0, 0, 0});
    EXPECT_EQ(f.host->items.dropped_weapons[0], c);
    // The second drop's handle was not kept; it is known by its number, which follows directly on
    // the first's.
    EXPECT_EQ(f.host->items.dropped_weapons[1]->number, a.number + 1);
}

TEST(DroppedWeapons, ADropIsAFallingProtectedItem) {
    DropFixture f(RULES_COD1_1_5);
    // The clock is set before the spawn because the drop is stamped with it: the trajectory starts
    // at 500 and the think falls due 1000 later, at 1500.
    f.host->level_clock.time = 500;
    const EntityHandle h = *spawn_dropped_weapon(*f.host, f.ctx, 13, {1, 2, 3}, {4, 5, 6}, 2);
    const entity::GameEntity& e = f.ent(h);
    EXPECT_EQ(f.atoms.text(f.host->read_field(f.ctx, h.number, h.generation, f.atom("classname"))->as_atom()),
              "mpweapon_m1garand");
    ASSERT_TRUE(e.kind_state && e.kind_state->pos);
    EXPECT_EQ(e.kind_state->pos->trType, net::TrajectoryType::Gravity);
    EXPECT_EQ(e.kind_state->pos->trTime, 500);
    EXPECT_EQ(e.kind_state->pos->trDelta, (std::array<float, 3>{4, 5, 6}));
    EXPECT_EQ(e.kind_state->client, 2);
    EXPECT_EQ(e.kind_state->dropped, 1);
    EXPECT_EQ(e.kind_state->clip_mask, 0x81u);
    EXPECT_EQ(item_index_of(*e.kind_state), 13u);
    EXPECT_EQ(e.contents, 0x407C0108u);
    EXPECT_EQ(e.next_think, 1500);
}

// The forced integer settles the random part of the upward speed. Draw 0x40000000 gives 100 on
// 1.1.1 but 200 on United Offensive, while the speed along x and the start height are the same in
// each case.
TEST(DroppedWeapons, LaunchSpeedUpwardsByGame) {
    struct Case {
        const RulesProfile* rules;
        std::int32_t draw;
        float up;
    };
    const Case cases[] = {
        {&RULES_COD1_1_1, 0, 150}, {&RULES_COD1_1_1, 0x40000000, 100}, {&RULES_COD1_1_5, 0, 150},
        {&RULES_UO, 0x40000000, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draw);
        DropFixture f(*c.rules);
        f.add_client(3, "p", "axis");
        f.host->randoms.forced.integers.push_back(c.draw);
        const EntityHandle h = *drop_weapon_from_player(*f.host, f.ctx, 3, 13);
        const auto& pos = *f.ent(h).kind_state->pos;
        EXPECT_EQ(pos.trDelta[2], c.up);
        EXPECT_EQ(pos.trDelta[0], 150.0f);
        EXPECT_EQ(pos.trBase[2], 35.0f);
    }
    // Client 5 was never added here, so the launch must fail with the error and give no entity.
    DropFixture f(RULES_COD1_1_1);
    const gsc::VmResult<EntityHandle> none = drop_weapon_from_player(*f.host, f.ctx, 5, 13);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), gsc::VmError::custom("no such player"));
}

// Placing depends on the game: 1.1.5 places the weapon even if the taken item was not a dropped
// one, whereas United Offensive leaves it on its launch trajectory in that case.
TEST(DroppedWeapons, ASwappedWeaponLandsWhereTheTakenItemLay) {
    struct Case {
        const RulesProfile* rules;
        bool target_dropped;
        bool placed;
    };
    const Case cases[] = {
        {&RULES_COD1_1_5, false, true}, {&RULES_UO, true, true}, {&RULES_UO, false, false},
    };
    for (const Case& c : cases) {
        DropFixture f(*c.rules);
        f.add_client(3, "p", "axis");
        DropRequest request;
        request.mode = DropRequest::Mode::Place;
        request.target_was_dropped = c.target_dropped;
        request.target_origin = {300, 400, 10};
        request.target_angles = {0, 45, 90};
        // The counts are a reserve of 12, an empty clip (-1) and item index 13.
        const EntityHandle h = *drop_item_entity(*f.host, f.ctx, 3, DropCounts{12, -1, 13}, request);
        EXPECT_EQ(f.vec(h, "origin") == (math::Vec3{300, 400, 10}), c.placed);
        // A placed item rests, so its trajectory is gone; one that was not placed still has it.
        EXPECT_EQ(f.ent(h).kind_state->pos.has_value(), !c.placed);
        EXPECT_EQ(f.host->read_field(f.ctx, h.number, h.generation, f.atom("count"))->as_int(), 12);
        EXPECT_EQ(f.ent(h).kind_state->clip_count, -1);
    }
}

}  // namespace
}  // namespace brov::game
