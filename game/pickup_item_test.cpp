#include "game/pickup_item.h"

#include <gtest/gtest.h>

#include "engine/cvars.h"
#include "game/commands/commands_testing.h"
#include "game/item.h"
#include "game/pickup_testing.h"
#include "game/spawn.h"
#include "game/spawn_testing.h"

namespace brov::game {
namespace {

using entity::EntityHandle;

struct Players : game::testing::SpawnServicesTesting {
    std::optional<WeaponState> client_weapons(host::GameHost&, std::uint32_t) override { return weapons; }
    void write_back_weapons(host::GameHost&, std::uint32_t, const WeaponState&, const WeaponState& after) override {
        weapons = after;
    }
    WeaponDefs weapon_defs(host::GameHost&) override { return defs; }
    void add_player_event(host::GameHost&, std::uint32_t client, std::uint32_t event, std::uint32_t parm) override {
        events.push_back({client, event, parm});
    }
    WeaponState weapons = testing::player();
    std::vector<std::optional<weapon::WeaponDef>> defs = testing::weapon_defs();
    std::vector<std::array<std::uint32_t, 3>> events;
};

struct PickupItemFixture : commands::testing::CommandFixture {
    explicit PickupItemFixture(const RulesProfile& rules = RULES_COD1_1_5) : CommandFixture(rules) {
        host->weapon_list = wire::weapon_list_for(wire::cod1_wire_protocol(rules.profile == GameProfile::Cod1_1_1 ? 1 : 6));
        host->spawning.services = &players;
        add_client(3, "Pl\x01" "ayer", "axis");
    }
    // A kar98k item (weapon 9 of the CoD1 list) with the fields given.
    EntityHandle kar98k(std::uint8_t dropped, float wait, std::int32_t spawnflags = 0) {
        const EntityHandle h = spawn();
        entity::KindState record;
        record.index_word = 9u << 8;
        record.dropped = dropped;
        table().entity_by_handle(h.number, h.generation)->kind_state = record;
        host->set_field_unchecked(ctx, h.number, h.generation, atom("classname"), str("mpweapon_kar98k"));
        host->set_field_unchecked(ctx, h.number, h.generation, atom("count"), gsc::Value::integer(10));
        host->set_field_unchecked(ctx, h.number, h.generation, atom("wait"), gsc::Value::number(wait));
        host->set_field_unchecked(ctx, h.number, h.generation, atom("spawnflags"), gsc::Value::integer(spawnflags));
        players.defs.resize(10);
        players.defs[9] = testing::weapon_def("primary", 30, 100, 9, "WEAPON_KAR98K");
        return h;
    }
    const entity::GameEntity& ent(EntityHandle h) { return *table().get(h.number, h.generation); }
    Players players;
};

TEST(PickupItem, ATakenDroppedWeaponIsFreedSoon) {
    PickupItemFixture f;
    f.host->level_clock.time = 1000;
    const EntityHandle h = f.kar98k(1, 0);
    pickup_item(*f.host, f.ctx, h, 3, false);
    EXPECT_TRUE(f.players.weapons.holds(9));
    EXPECT_EQ(f.ent(h).kind_state->not_networked, 1);
    EXPECT_EQ(f.ent(h).think, (entity::Think{0, 0}));
    EXPECT_EQ(f.ent(h).next_think, 1100);
    EXPECT_EQ(f.ent(h).contents, 0u);
    ASSERT_EQ(f.host->outgoing.commands.size(), 1u);
    EXPECT_EQ(f.host->outgoing.commands[0].text, "a 9");
    EXPECT_EQ(f.players.events, (std::vector<std::array<std::uint32_t, 3>>{{3, 146, 9}}));
    ASSERT_EQ(f.host->outgoing.game_log.size(), 1u);
    EXPECT_EQ(f.host->outgoing.game_log[0].text, "Weapon;0;3;Player;kar98k_mp\n");
    ASSERT_EQ(f.notifies.size(), 1u);
    EXPECT_EQ(f.atoms.text(f.notifies[0].event), "trigger");
    EXPECT_EQ(f.notifies[0].args.size(), 2u);
    // Taken: a second pickup does nothing.
    pickup_item(*f.host, f.ctx, h, 3, false);
    EXPECT_EQ(f.host->outgoing.commands.size(), 1u);
}

TEST(PickupItem, MapWeaponsRespawnByWaitAndSpawnflags) {
    struct Case {
        float wait;
        std::int32_t spawnflags;
        std::optional<std::int32_t> due;
    };
    const Case cases[] = {{-1, 8, std::nullopt}, {0, 8, 5000}, {0, 0, std::nullopt}, {3, 0, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        PickupItemFixture f;
        f.cvar("g_weaponrespawn", "5");
        const EntityHandle h = f.kar98k(0, c.wait, c.spawnflags);
        pickup_item(*f.host, f.ctx, h, 3, false);
        EXPECT_EQ(f.ent(h).kind_state->not_networked, 1);
        if (c.due) {
            EXPECT_EQ(f.ent(h).think, (entity::Think{2, 0}));
            EXPECT_EQ(f.ent(h).next_think, *c.due);
        } else {
            EXPECT_EQ(f.ent(h).think.kind, entity::THINK_NONE);
        }
    }
}

TEST(PickupItem, OldServersLogTheRawLine) {
    PickupItemFixture f(RULES_COD1_1_1);
    pickup_item(*f.host, f.ctx, f.kar98k(0, -1), 3, false);
    ASSERT_EQ(f.host->outgoing.game_log.size(), 1u);
    EXPECT_EQ(f.host->outgoing.game_log[0].text, "Weapon: 3 kar98k_mp\n");
}

TEST(PickupItem, AnUntakenItemKeepsItsPlaceButStoresItsCounts) {
    PickupItemFixture f;
    const EntityHandle h = f.kar98k(0, 0);
    pickup_item(*f.host, f.ctx, h, 3, true);
    EXPECT_EQ(f.ent(h).kind_state->not_networked, 0);
    EXPECT_TRUE(f.host->outgoing.commands.empty());
    EXPECT_TRUE(f.notifies.empty());
}

}  // namespace
}  // namespace brov::game
