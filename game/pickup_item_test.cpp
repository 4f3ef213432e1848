/*
 * Calls `pickup_item` on a test host and checks what it leaves behind: the player's weapons, the
 * queued commands, log lines and notifies, and the item's think. One fixture swaps the spawn
 * services for a recorder that keeps the weapons in memory, the other runs each game's own
 * services over a client record. Each test builds an item entity, sets the clock or a cvar where
 * it matters, and then reads the queues. No frame is run, so a scheduled think is checked by its
 * kind and due time, not by its effect.
 */
#include "game/pickup_item.h"

#include <gtest/gtest.h>

#include "engine/cvars.h"
#include "game/commands/commands_testing.h"
#include "game/item.h"
#include "game/pickup_testing.h"
#include "game/spawn.h"
#include "game/spawn_testing.h"
#include "game/weapon/level_weapons.h"
#include "game/wire/wire_protocol.h"

namespace brov::game {
namespace {

using entity::EntityHandle;

// Stands in for a game's spawn services. It ignores the client number for weapons, so there is one
// player's worth of state, and it keeps events as client, event and parameter for comparison.
struct Players : game::testing::SpawnServicesTesting {
    std::optional<WeaponState> client_weapons(host::GameHost&, std::uint32_t) override { return weapons; }
    void write_back_weapons(host::GameHost&, std::uint32_t, const WeaponState&, const WeaponState& after) override {
        // Storing the result makes a later pickup in the same test start from the weapons the
        // earlier one left.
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
        // The item list must match the profile, because the pickup finds both the item's kind and
        // its logged name there.
        host->weapon_list = wire::weapon_list_for(wire::cod1_wire_protocol(rules.profile == GameProfile::Cod1_1_1 ? 1 : 6));
        host->spawning.services = &players;
        // The control byte checks that the log line cleans the name: the tests expect "Player".
        // The literal is split because "\x01a" would be read as one hex escape, 0x1A.
        add_client(3, "Pl\x01" "ayer", "axis");
    }
    // A kar98k item (weapon 9 of the CoD1 list) with the fields given.
    EntityHandle kar98k(std::uint8_t dropped, float wait, std::int32_t spawnflags = 0) {
        const EntityHandle h = spawn();
        entity::KindState record;
        // The item index sits above the low eight bits of the word: 9 << 8 is 2304, which
        // `item_index_of` turns back into 9.
        record.index_word = 9u << 8;
        record.dropped = dropped;
        table().entity_by_handle(h.number, h.generation)->kind_state = record;
        host->set_field_unchecked(ctx, h.number, h.generation, atom("classname"), str("mpweapon_kar98k"));
        // Has to be an integer value, since the pickup reads a `count` of another type as 0.
        host->set_field_unchecked(ctx, h.number, h.generation, atom("count"), gsc::Value::integer(10));
        host->set_field_unchecked(ctx, h.number, h.generation, atom("wait"), gsc::Value::number(wait));
        host->set_field_unchecked(ctx, h.number, h.generation, atom("spawnflags"), gsc::Value::integer(spawnflags));
        // Ten entries make 9 a valid index; the definition is then put there so the rules know the
        // kar98k's slot and limits.
        players.defs.resize(10);
        players.defs[9] = testing::weapon_def("primary", 30, 100, 9, "WEAPON_KAR98K");
        return h;
    }
    const entity::GameEntity& ent(EntityHandle h) { return *table().get(h.number, h.generation); }
    Players players;
};

// A player of each game in slot 3, with the test weapon table as the
// level's and his game's own spawn services.
struct GameRecordPickup : commands::testing::CommandFixture {
    explicit GameRecordPickup(const RulesProfile& rules) : CommandFixture(rules) {
        // CoD4 keeps no item list; the CoD2 one makes index 1 a weapon there.
        host->weapon_list = rules.game == GameKind::Cod1
                                ? wire::weapon_list_for(*wire::wire_protocol_of_profile(rules.profile))
                                : wire::weapon_list_for(wire::cod2_wire_protocol());
        // The real services are used here, so these tests cover the reading and storing of the
        // client record as well as the rules.
        host->spawning.services = &level_spawn_services(rules.game);
        host->assets.weapons = std::make_shared<const weapon::LevelWeapons>(weapon::LevelWeapons{testing::weapon_defs()});
        host::ClientGameState& r = add_client(3, "Player", "axis");
        r.max_health = 100;
    }
    // A map item of weapon 1 (a primary of clip 30) holding 10 rounds.
    EntityHandle weapon_item() {
        const EntityHandle h = spawn();
        entity::KindState record;
        // 1 << 8 is 256, item index 1. `dropped`, `wait` and `spawnflags` are left unset, as for a
        // plain map item.
        record.index_word = 1u << 8;
        table().entity_by_handle(h.number, h.generation)->kind_state = record;
        host->set_field_unchecked(ctx, h.number, h.generation, atom("count"), gsc::Value::integer(10));
        return h;
    }
    host::ClientGameState& record() { return host->clients.records[3]; }
};

// The served games' own services: the CoD1 family and CoD2 keep a player's
// weapons in his game record, so a pickup gives him the weapon and queues
// its event; CoD4's players pick up from its dropped-weapon list, and the
// item rules find none of them. A weapon in hand that the player no longer
// holds refuses the pickup; writing back clears it on CoD2 and keeps it on
// CoD1.
TEST(PickupItem, EachGamesServicesHandThePickupThePlayersOwnWeapons) {
    struct Case {
        const RulesProfile* rules;
        bool takes;
        bool clears_stale_weapon;
    };
    for (const Case& c : {Case{&RULES_COD1_1_5, true, false}, Case{&RULES_UO, true, false},
                          Case{&RULES_COD2, true, true}, Case{&RULES_COD4, false, false}}) {
        SCOPED_TRACE(static_cast<int>(c.rules->profile));
        {
            // A fresh fixture for each half, because the first pickup changes both the record and
            // the item.
            GameRecordPickup f(*c.rules);
            const EntityHandle item = f.weapon_item();
            pickup_item(*f.host, f.ctx, item, 3, false);
            // Bit 1 stands for weapon 1, and slot 1 must name the same weapon: the held bits and
            // the slots have to agree after a pickup.
            EXPECT_EQ((f.record().weapons >> 1) & 1u, c.takes ? 1u : 0u);
            EXPECT_EQ(f.record().weapon_slots[1], c.takes ? 1u : 0u);
            EXPECT_EQ(f.table().get(item.number, item.generation)->kind_state->not_networked, c.takes ? 1 : 0);
            // Exactly one queued operation is expected on success, and none for CoD4, whose
            // services give no weapon record and end the pickup at once.
            ASSERT_EQ(f.host->clients.ops.size(), c.takes ? 1u : 0u);
            if (c.takes) {
                EXPECT_EQ(f.host->clients.ops[0].kind, host::ClientOp::EVENT);
                EXPECT_EQ(f.host->clients.ops[0].event, 146);
                EXPECT_EQ(f.host->clients.ops[0].parameter, 1);
            }
        }
        {
            GameRecordPickup f(*c.rules);
            // Weapon 2 is in hand while no weapon bit is set, which makes it stale from the start.
            f.record().weapon = 2;
            const EntityHandle item = f.weapon_item();
            pickup_item(*f.host, f.ctx, item, 3, false);
            EXPECT_EQ(f.record().weapons, 0u);
            // CoD2 shows 0 although the item was refused, because the write-back runs before the
            // taken check. CoD4 keeps 2, since nothing is written back for it.
            EXPECT_EQ(f.record().weapon, c.clears_stale_weapon ? 0u : 2u);
            EXPECT_EQ(f.table().get(item.number, item.generation)->kind_state->not_networked, 0);
        }
    }
}

TEST(PickupItem, ATakenDroppedWeaponIsFreedSoon) {
    PickupItemFixture f;
    // A clock other than 0 shows that the due time is counted from now: 1000 + 100 gives 1100.
    f.host->level_clock.time = 1000;
    const EntityHandle h = f.kar98k(1, 0);
    pickup_item(*f.host, f.ctx, h, 3, false);
    EXPECT_TRUE(f.players.weapons.holds(9));
    EXPECT_EQ(f.ent(h).kind_state->not_networked, 1);
    EXPECT_EQ(f.ent(h).think, (entity::Think{0, 0}));
    EXPECT_EQ(f.ent(h).next_think, 1100);
    // The item was relinked with contents 0, so it can no longer be touched during the 100 ms
    // before it is freed.
    EXPECT_EQ(f.ent(h).contents, 0u);
    ASSERT_EQ(f.host->outgoing.commands.size(), 1u);
    EXPECT_EQ(f.host->outgoing.commands[0].text, "a 9");
    EXPECT_EQ(f.players.events, (std::vector<std::array<std::uint32_t, 3>>{{3, 146, 9}}));
    ASSERT_EQ(f.host->outgoing.game_log.size(), 1u);
    EXPECT_EQ(f.host->outgoing.game_log[0].text, "Weapon;0;3;Player;kar98k_mp\n");
    // The level's own queue, which outlives the throwaway context a pickup
    // runs on.
    EXPECT_TRUE(f.notifies.empty());
    ASSERT_EQ(f.host->script.pending_notifies.size(), 1u);
    EXPECT_EQ(f.host->script.pending_notifies[0].event, "trigger");
    EXPECT_EQ(f.host->script.pending_notifies[0].receiver, h);
    // The player and the swapped-out item; the second argument is passed for weapons whether or
    // not one was dropped.
    EXPECT_EQ(f.host->script.pending_notifies[0].args.size(), 2u);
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
    // A `wait` of -1 means no respawn even with spawnflags 8. With `wait` 0, spawnflags 8 takes
    // the cvar's 5 seconds as 5000 ms, and without the flag there is no respawn. A `wait` of 3
    // gives 3000 ms and leaves the cvar out.
    const Case cases[] = {{-1, 8, std::nullopt}, {0, 8, 5000}, {0, 0, std::nullopt}, {3, 0, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        // Made anew for each case, because a player who already holds the kar98k from the case
        // before would be judged by the ammunition rules.
        PickupItemFixture f;
        f.cvar("g_weaponrespawn", "5");
        const EntityHandle h = f.kar98k(0, c.wait, c.spawnflags);
        pickup_item(*f.host, f.ctx, h, 3, false);
        EXPECT_EQ(f.ent(h).kind_state->not_networked, 1);
        if (c.due) {
            EXPECT_EQ(f.ent(h).think, (entity::Think{2, 0}));
            EXPECT_EQ(f.ent(h).next_think, *c.due);
        } else {
            // The item was marked taken just above, so having no think means that it stays hidden.
            EXPECT_EQ(f.ent(h).think.kind, entity::THINK_NONE);
        }
    }
}

TEST(PickupItem, OldServersLogTheRawLine) {
    PickupItemFixture f(RULES_COD1_1_1);
    pickup_item(*f.host, f.ctx, f.kar98k(0, -1), 3, false);
    ASSERT_EQ(f.host->outgoing.game_log.size(), 1u);
    // The raw form has the client number but no player name; the later profile logs the same
    // pickup as "Weapon;0;3;Player;kar98k_mp".
    EXPECT_EQ(f.host->outgoing.game_log[0].text, "Weapon: 3 kar98k_mp\n");
}

TEST(PickupItem, AnUntakenItemKeepsItsPlaceButStoresItsCounts) {
    PickupItemFixture f;
    const EntityHandle h = f.kar98k(0, 0);
    // The last argument is `ammo_only`, under which the rules do not hand out this weapon.
    pickup_item(*f.host, f.ctx, h, 3, true);
    EXPECT_EQ(f.ent(h).kind_state->not_networked, 0);
    EXPECT_TRUE(f.host->outgoing.commands.empty());
    // Both queues are checked, the script context's own and the level's, so a notify sent to
    // either one would fail the test.
    EXPECT_TRUE(f.notifies.empty());
    EXPECT_TRUE(f.host->script.pending_notifies.empty());
}

}  // namespace
}  // namespace brov::game
