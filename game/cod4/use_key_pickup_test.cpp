/*
 * Lets client 0 press the use key on a weapon lying on the ground and checks what the pickup
 * leaves behind: script notifies, inventory, item list, entities to free, game log, client command
 * and event ring. The fixture builds the clients, the weapon list and the item. A test then sets
 * what the client holds and changes the item before it calls `use`, and reads the queues
 * afterwards. The last test asks the permission check directly, without a pickup.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "game/cod4/end_frame_testing.h"
#include "game/cod4/inventory.h"
#include "game/cod4/turret.h"
#include "game/cod4/use_key.h"
#include "game/host/game_host.h"

namespace brov::game::cod4 {
namespace {

constexpr std::size_t PK_WEAP_FLAGS = ps_slot_cod4("weapFlags");
constexpr std::size_t PK_PM_FLAGS = ps_slot_cod4("pm_flags");
constexpr std::size_t PK_OFFHAND = ps_slot_cod4("offhandSecondary");
constexpr std::size_t PK_HINT_ENTITY = ps_slot_cod4("cursorHintEntIndex");
// First word of the held-weapon bits in the player state; the words for higher weapon numbers
// follow it.
constexpr std::size_t PK_WEAPONS0 = ps_slot_cod4("weapons[0]");

// One number serves as both ammo and clip pool. As the fixture gives each weapon the pool of its
// own list index, ammo[3] and ammoclip[3] belong to weapon 3.
WeaponDefCod4 pickup_def(std::string name, std::uint64_t pool, std::uint32_t type, std::uint64_t alt = 0) {
    WeaponDefCod4 d;
    d.name = std::move(name);
    d.ammo_index = pool;
    d.clip_index = pool;
    d.inventory_type = type;
    d.alt_weapon_index = alt;
    d.max_ammo = 200;
    d.clip_size = 30;
    return d;
}

// Client 0 playing with its body in use at the origin, client 1 aiming at
// the item; the weapon list: 1 a rifle (pool 1) and 2 its launcher mode
// (pool 2, an alternate mode), 3 the rifle on the ground (pool 3), 4 a
// second primary (pool 4), 5 and 6 offhand weapons of classes 2 and 3.
// Weapon 3 lies at (50, 0, 0) turned 45 degrees, with 20 in the clip and
// 60 in stock.
struct PickupFixture {
    PickupFixture() {
        // Leaves the fixture without clients or item when the level did not load, so a test has to
        // assert `loaded()` before it touches anything else.
        if (!c.loaded()) return;
        c.add(0);
        c.add(1);
        HostState& s = cod4();
        WeaponDefCod4 frag = pickup_def("frag_grenade_mp", 5, 1);
        frag.offhand_class = 2;
        WeaponDefCod4 smoke = pickup_def("smoke_grenade_mp", 6, 1);
        smoke.offhand_class = 3;
        // The empty first entry keeps list positions equal to weapon numbers, with 0 meaning no
        // weapon. Six weapons follow, so 7 is the first number past the list. 1 and 2 name each
        // other as alternates.
        s.weapon_table.records = {WeaponDefCod4{},
                                  pickup_def("m16_mp", 1, 0, 2),
                                  pickup_def("gl_m16_mp", 2, 3, 1),
                                  pickup_def("ak47_mp", 3, 0),
                                  pickup_def("mp5_mp", 4, 0),
                                  frag,
                                  smoke};
        s.motion.bodies[0].in_use = true;
        s.motion.bodies[0].height = 60;
        s.client_weapons[0].log_identity = "abc123";
        // The colour code is there to be stripped: the log line is expected to say "Ann".
        c.fixture.state().clients.records[0].name = "^1Ann";
        item = c.fixture.spawn();
        ItemRecordCod4 r;
        r.entity = item;
        r.weapon = 3;
        r.clip = 20;
        r.stock = 60;
        r.second_position = {50, 0, 0};
        r.angles = {0, 45, 0};
        r.value = 7;
        r.weapon_model = 2;
        s.items.push_back(r);
        // Client 1's hint points at the item, so a pickup by client 0 has to reset it to 1023.
        c.slots(1)[PK_HINT_ENTITY] = item.number;
    }
    HostState& cod4() { return c.fixture.cod4(); }
    ClientInventoryCod4& inv() { return cod4().motion.inventory[0]; }
    // Sets the weapon's bit in the inventory and in the player state alike, so the two agree
    // whichever is read. Weapon 3 is bit 3 of word 0; weapon 40 would be bit 8 of word 1.
    void hold(std::uint64_t w) {
        inv().weapons[w / 32] |= 1u << (w % 32);
        c.slots(0)[PK_WEAPONS0 + w / 32] |= 1u << (w % 32);
    }
    // Empties the notifies and commands first, so that the counts a test checks belong to this key
    // press. The game log is not emptied, which is why its last line is the one compared.
    void use() {
        c.fixture.state().script.pending_notifies.clear();
        c.fixture.state().outgoing.commands.clear();
        use_key_cod4(*c.fixture.level, 0, item);
    }
    std::vector<host::PendingNotify> notifies(std::string_view event) {
        std::vector<host::PendingNotify> out;
        for (const host::PendingNotify& n : c.fixture.state().script.pending_notifies) {
            if (n.event == event) out.push_back(n);
        }
        return out;
    }
    // The pointer goes into the item list and is good until that list changes; null means the item
    // is gone.
    const ItemRecordCod4* item_record(entity::EntityHandle h) {
        for (const ItemRecordCod4& r : cod4().items) {
            if (r.entity == h) return &r;
        }
        return nullptr;
    }

    testing::Cod4FrameClients c;
    entity::EntityHandle item{};
};

TEST(UseKeyPickupCod4, TwoPrimariesGiveTheCurrentOneUpInExchange) {
    struct Case {
        const char* name;
        std::uint64_t current;
        std::uint32_t dropped_weapon;
    };
    // With the launcher mode in hand, the rifle it belongs to is dropped, not the mode: current
    // weapon 2 still leaves weapon 1 on the ground.
    const Case cases[] = {{"the rifle in hand", 1, 1}, {"its launcher mode in hand", 2, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PickupFixture f;
        ASSERT_TRUE(f.c.loaded());
        // 1 and 4 are the two primaries (type 0). 2 has type 3 and is held as the rifle's other
        // mode.
        f.hold(1);
        f.hold(2);
        f.hold(4);
        f.inv().weapon = k.current;
        f.use();

        ASSERT_EQ(f.notifies("touch").size(), 1u);
        const std::vector<host::PendingNotify> triggers = f.notifies("trigger");
        ASSERT_EQ(triggers.size(), 1u);
        EXPECT_EQ(triggers[0].receiver, f.item);
        ASSERT_EQ(triggers[0].args.size(), 2u);
        EXPECT_EQ(triggers[0].args[0].as_entity().number, 0u);
        // The notify carries the taker, then the dropped weapon's entity. Number and generation
        // together make the handle that finds the new item record.
        const gsc::EntId dropped_id = triggers[0].args[1].as_entity();
        const ItemRecordCod4* dropped = f.item_record(entity::EntityHandle{dropped_id.number, dropped_id.generation});
        ASSERT_NE(dropped, nullptr);
        EXPECT_EQ(dropped->weapon, k.dropped_weapon);
        // It rests where the picked weapon lay.
        EXPECT_EQ(dropped->first_position, (math::Vec3{50, 0, 0}));
        EXPECT_EQ(dropped->angles, (math::Vec3{0, 45, 0}));
        EXPECT_EQ(dropped->value, 7u);
        EXPECT_FALSE(owns_weapon_cod4(f.inv(), 1));

        // The record leaves the item list at once, while the entity itself is queued to be freed.
        EXPECT_EQ(f.item_record(f.item), nullptr);
        ASSERT_EQ(f.cod4().frame.entities_to_free.size(), 1u);
        EXPECT_EQ(f.cod4().frame.entities_to_free[0], f.item);
        EXPECT_TRUE(owns_weapon_cod4(f.inv(), 3));
        EXPECT_EQ(f.inv().ammoclip[3], 20);
        EXPECT_EQ(f.inv().ammo[3], 60);
        EXPECT_EQ(f.inv().weapon_models[3], 2u);
        EXPECT_EQ(f.c.slots(1)[PK_HINT_ENTITY], 1023u);

        const std::vector<engine::PendingLogLine>& log = f.c.fixture.state().outgoing.game_log;
        ASSERT_FALSE(log.empty());
        // Identity, client number, name and weapon name, in that order.
        EXPECT_EQ(log.back().text, "Weapon;abc123;0;Ann;ak47_mp\n");
        ASSERT_EQ(f.c.fixture.state().outgoing.commands.size(), 1u);
        EXPECT_EQ(f.c.fixture.state().outgoing.commands[0].text, "a 3");
        const EntityEventRingCod4& ring = entity_event_ring_entry(f.cod4(), f.c.fixture.handle(0));
        EXPECT_EQ(ring.events[0], 9u);
        // The event's parameter is the number of the weapon taken, as in the command above.
        EXPECT_EQ(ring.parms[0], 3u);
    }
}

TEST(UseKeyPickupCod4, OnePrimaryKeepsItAndAClipOfMinusOneGivesTheStockOnly) {
    PickupFixture f;
    ASSERT_TRUE(f.c.loaded());
    f.hold(1);
    f.inv().weapon = 1;
    // A clip of -1 brings no rounds for the clip, so the 4 already there must survive while the
    // stock of 60 still arrives.
    f.inv().ammoclip[3] = 4;
    f.cod4().items[0].clip = -1;
    f.use();
    const std::vector<host::PendingNotify> triggers = f.notifies("trigger");
    ASSERT_EQ(triggers.size(), 1u);
    // Nothing was given up, so the taker is the sole argument.
    EXPECT_EQ(triggers[0].args.size(), 1u);
    EXPECT_TRUE(owns_weapon_cod4(f.inv(), 1));
    EXPECT_TRUE(owns_weapon_cod4(f.inv(), 3));
    EXPECT_EQ(f.inv().ammoclip[3], 4);
    EXPECT_EQ(f.inv().ammo[3], 60);
    // The picked item is gone and no dropped one took its place.
    EXPECT_EQ(f.cod4().items.size(), 0u);
}

// A picked-up grenade is given without the command that takes a weapon in
// hand; a primary gets it.
TEST(UseKeyPickupCod4, AGrenadeIsGivenWithoutTheCommandToTakeItInHand) {
    for (const std::uint32_t weapon : {5u, 3u}) {
        SCOPED_TRACE(weapon);
        PickupFixture f;
        ASSERT_TRUE(f.c.loaded());
        f.cod4().items[0].weapon = weapon;
        f.use();
        EXPECT_TRUE(owns_weapon_cod4(f.inv(), weapon));
        const ServerCommandQueue& commands = f.c.fixture.state().outgoing.commands;
        if (weapon == 5) {
            EXPECT_TRUE(commands.empty());
        } else {
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_EQ(commands[0].text, "a 3");
        }
    }
}

TEST(UseKeyPickupCod4, ARefusedPickupIsOnlyTouched) {
    PickupFixture f;
    ASSERT_TRUE(f.c.loaded());
    // Weapon 3 has no alternate, so a client holding it has nothing to gain and is refused. The
    // touch is still sent, but the item, its entity and client 1's hint stay as they were.
    f.hold(3);
    f.use();
    EXPECT_EQ(f.notifies("touch").size(), 1u);
    EXPECT_TRUE(f.notifies("trigger").empty());
    EXPECT_EQ(f.cod4().items.size(), 1u);
    EXPECT_TRUE(f.cod4().frame.entities_to_free.empty());
    EXPECT_EQ(f.c.slots(1)[PK_HINT_ENTITY], f.item.number);
}

TEST(UseKeyPickupCod4, WhoMayTakeAWeapon) {
    struct Case {
        const char* name;
        std::uint32_t weapon;
        std::uint32_t weap_flags = 0;
        std::uint32_t pm_flags = 0;
        std::uint32_t offhand = 0;
        // 64 is neither of the two clients, so by default the dropper bars nobody here.
        std::uint32_t dropper = 64;
        std::vector<std::uint64_t> held;
        bool allowed = true;
    };
    // A held weapon is refused unless its alternate is missing: 1 may be taken again without 2,
    // but not with it. The offhand classes mirror each other: class 2 needs the secondary slot at
    // 0, class 3 needs it at 1. The dropper bars just the client it names, here 0.
    const Case cases[] = {
        {"a rifle", 3, 0, 0, 0, 64, {}, true},
        {"weapons disabled", 3, 0x80, 0, 0, 64, {}, false},
        {"mantling", 3, 0, 0x100000, 0, 64, {}, false},
        {"its barred dropper", 3, 0, 0, 0, 0, {}, false},
        {"another's drop", 3, 0, 0, 0, 1, {}, true},
        {"no weapon", 0, 0, 0, 0, 64, {}, false},
        {"past the list", 7, 0, 0, 0, 64, {}, false},
        {"held already", 3, 0, 0, 0, 64, {3}, false},
        {"held, its alternate not", 1, 0, 0, 0, 64, {1}, true},
        {"held with its alternate", 1, 0, 0, 0, 64, {1, 2}, false},
        {"class 2 without a secondary", 5, 0, 0, 0, 64, {}, true},
        {"class 2 with a secondary", 5, 0, 0, 1, 64, {}, false},
        {"class 3 with secondary 1", 6, 0, 0, 1, 64, {}, true},
        {"class 3 without it", 6, 0, 0, 0, 64, {}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PickupFixture f;
        ASSERT_TRUE(f.c.loaded());
        f.cod4().items[0].dropper = k.dropper;
        brov::cod4::PlayerStateSlots& ps = f.c.slots(0);
        ps[PK_WEAP_FLAGS] = k.weap_flags;
        ps[PK_PM_FLAGS] = k.pm_flags;
        ps[PK_OFFHAND] = k.offhand;
        for (const std::uint64_t w : k.held) f.hold(w);
        // The weapon asked about is the argument. The item's record still holds weapon 3 and
        // supplies the dropper.
        EXPECT_EQ(can_pick_up_weapon_cod4(GameKind::Cod4, f.cod4(), 0, ps, f.item, k.weapon), k.allowed);
    }
    PickupFixture f;
    ASSERT_TRUE(f.c.loaded());
    // The taker's hands are empty and weapon 3 is free to take, so the game kind alone causes the
    // throw.
    EXPECT_THROW((void)can_pick_up_weapon_cod4(GameKind::Cod2, f.cod4(), 0, f.c.slots(0), f.item, 3), InternalError);
}

}  // namespace
}  // namespace brov::game::cod4
