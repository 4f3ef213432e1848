/*
 * Drives real drops and grenade deaths on a loaded test level and checks the records they leave:
 * start, throw velocity, rounds, slots and queued grenades. Each test builds its own level
 * fixture, alters the inventory, body or cvars of client 0, calls the code, then reads the same
 * host state back. Expected random throws come from a copy of the level generator taken before the
 * call, so they hold only while the code draws in the order the tests replay. Fixtures cannot
 * assert while they are being built, so a test must check that the level loaded before it touches
 * anything else.
 */
#include "game/cod4/weapon_drop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cvars.h"
#include "game/cod4/bullet_testing.h"
#include "game/cod4/client_record.h"
#include "game/cod4/collision_world.h"
#include "game/cod4/inventory.h"
#include "game/cod4/script_load_testing.h"
#include "game/cod4/tags_testing.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/game_random.h"
#include "math/math.h"
#include "testing/log_capture.h"

namespace brov::game::cod4 {
namespace {

// Builds a table entry whose two indexes say which stock pool and which clip counter it uses.
// Entries given the same pool share stock but can still have separate clips, as the rifle (1, 1)
// and the pistol (1, 5) do. Fields not set here keep their defaults, and the fixture overrides a
// few afterwards.
WeaponDefCod4 drop_weapon_def(std::string name, std::uint64_t ammo, std::uint64_t clip,
                              std::uint32_t max_ammo) {
    WeaponDefCod4 d;
    d.name = std::move(name);
    d.ammo_index = ammo;
    d.clip_index = clip;
    d.max_ammo = max_ammo;
    d.clip_size = 30;
    return d;
}

// Ownership is one bit per weapon in 32-bit words: weapon 3 sets bit 3 of word 0, weapon 33 would
// set bit 1 of word 1. Setting a bit twice changes nothing, and no rounds are given.
void own(ClientInventoryCod4& inv, std::uint64_t w) { inv.weapons[w / 32] |= 1u << (w % 32); }

// A loaded level with client 0 playing, its body in use, and a weapon
// table: 1 rifle (pool 1, clip 1, alternate 2), 2 its launcher (pool 2,
// clip 2), 3 a pistol sharing pool 1, 4 a clip-only weapon (pool 3, clip
// 3), 5 a frag grenade, 6 a kept weapon (avoidDropCleanup).
struct DropLevel : testing::Cod4Level {
    // A failed load returns early and leaves `level` empty, with no player, table or body set up.
    DropLevel() {
        load();
        if (!level) return;
        player = connect(0, "ann");
        set_text(player, "sessionstate", "playing");
        place(player, {0, 0, 0});
        HostState& s = cod4();
        WeaponDefCod4 rifle = drop_weapon_def("m16_mp", 1, 1, 120);
        rifle.alt_weapon_index = 2;
        WeaponDefCod4 clip_only = drop_weapon_def("rpg_mp", 3, 3, 0);
        clip_only.clip_only = true;
        clip_only.clip_size = 1;
        WeaponDefCod4 kept = drop_weapon_def("c4_mp", 4, 4, 2);
        kept.avoid_drop_cleanup = true;
        // A weapon's number is its position in this list, so the order is fixed by the numbers
        // used in the tests. The blank entry at 0 stands for no weapon, and with seven entries the
        // valid numbers are 1 to 6.
        s.weapon_table.records = {WeaponDefCod4{},
                                  rifle,
                                  drop_weapon_def("gl_m16_mp", 2, 2, 3),
                                  drop_weapon_def("colt45_mp", 1, 5, 90),
                                  clip_only,
                                  drop_weapon_def("frag_grenade_mp", 6, 6, 4),
                                  kept};
        // The body's place differs on purpose from the player entity's origin at (0, 0, 0), so a
        // test can tell which of the two the code reads. With feet at z = 30 and a height of 60
        // the middle is at z = 60, where an untagged drop starts.
        ClientBodyCod4& body = s.motion.bodies[0];
        body.in_use = true;
        body.origin = {10, 20, 30};
        body.height = 60;
        body.yaw = 90;
    }
    // Drops for client 0 in a scratch script context that lasts for this call. The spared entity
    // comes before the tag here, the reverse of `cod4_drop_weapon`.
    gsc::VmResult<std::optional<entity::EntityHandle>> drop(std::uint32_t weapon,
                                                            std::optional<entity::EntityHandle> spared = {},
                                                            std::optional<std::string_view> tag = {}) {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        return cod4_drop_weapon(state(), scratch.ctx, 0, weapon, tag, spared);
    }
    ClientInventoryCod4& inv() { return cod4().motion.inventory[0]; }
    // Finds the record by its full handle and gives null when there is none, which is how the
    // recycling test sees that a weapon is gone. Look the record up again after another drop
    // instead of keeping the pointer, since a drop changes the list.
    const ItemRecordCod4* item(entity::EntityHandle h) {
        for (const ItemRecordCod4& i : cod4().items) {
            if (i.entity == h) return &i;
        }
        return nullptr;
    }
    // Sets the position from which recycling judges distance; the start of the flight in
    // `first_position` stays as it was.
    void move_item(entity::EntityHandle h, const math::Vec3& at) {
        for (ItemRecordCod4& i : cod4().items) {
            if (i.entity == h) i.second_position = at;
        }
    }
    entity::EntityHandle player{};
};

// Missing and empty both give the default of 16, but text that is no number does not: "abc" ends
// at the lower bound of 2, as "0" and "-3" do.
TEST(Cod4WeaponDrop, TheSlotLimitIsHeldToTwoToThirtyTwo) {
    struct Case {
        const char* value;
        std::uint32_t limit;
    };
    const Case cases[] = {{nullptr, 16}, {"", 16},   {"1", 2},   {"0", 2},
                          {"-3", 2},     {"40", 32}, {"abc", 2}, {"7", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        CvarStore cvars;
        // A null value leaves the cvar unset, which keeps the missing case apart from the empty
        // one.
        if (c.value) engine::set_cvar(cvars, "g_maxDroppedWeapons", c.value);
        EXPECT_EQ(dropped_weapon_limit_cod4(cvars), c.limit);
    }
}

TEST(Cod4WeaponDrop, AThrowFliesFromTheBodysMiddleWithThreeDraws) {
    DropLevel d;
    ASSERT_TRUE(d.level);
    own(d.inv(), 1);
    d.inv().ammo[1] = 200;
    d.inv().ammoclip[1] = 25;
    d.inv().ammoclip[2] = 1;
    d.inv().ammo[2] = 3;
    d.inv().weapon_models[1] = 4;
    // The state is copied, so drawing from it leaves the level's generator where the drop will
    // find it. The first draw goes to the upward speed, the second to x and the third to y;
    // another order in the code would fail the exact comparisons below.
    math::LaggedState ring = d.cod4().random_ring;
    const double u1 = lagged_unit_cod4(math::random_next_lagged(ring));
    const double u2 = lagged_unit_cod4(math::random_next_lagged(ring));
    const double u3 = lagged_unit_cod4(math::random_next_lagged(ring));

    const gsc::VmResult<std::optional<entity::EntityHandle>> made = d.drop(1);
    ASSERT_TRUE(made);
    ASSERT_TRUE(*made);
    const ItemRecordCod4* item = d.item(**made);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->first_position, (math::Vec3{10, 20, 60}));
    EXPECT_EQ(item->second_position, item->first_position);
    // At yaw 90 the cosine is about 0 and the sine about 1, so the forward speed of 10 goes almost
    // wholly into y. The comparisons are exact, so the float product, the sum in double and the
    // final narrowing must follow the same steps as the code.
    const float c = math::cosf(90.0f * 0.0174532924f), s = math::sinf(90.0f * 0.0174532924f);
    EXPECT_EQ(item->first_vector[0], static_cast<float>(static_cast<double>(c * 10.0f) + u2 * 100.0));
    EXPECT_EQ(item->first_vector[1], static_cast<float>(static_cast<double>(s * 10.0f) + u3 * 100.0));
    // The upward speed is a base of 10 plus up to 5 either way: a unit draw of -1 gives 5, a draw
    // of 0 gives 10.
    EXPECT_EQ(item->first_vector[2], static_cast<float>(10.0 + 5.0 * u1));
    EXPECT_EQ(item->trType, 5u);
    EXPECT_EQ(item->dropper, 0u);
    EXPECT_EQ(item->dropper_bar_end, d.state().level_clock.time + 1000);
    EXPECT_EQ(item->angles, (math::Vec3{0, 90, 0}));
    EXPECT_EQ(item->ground, 0u);
    EXPECT_EQ(item->clip, 25);
    // All 200 rounds leave with the rifle, because the player owns no other weapon on pool 1 that
    // would keep a share.
    EXPECT_EQ(item->stock, 200);
    EXPECT_EQ(item->alternate_weapon, 2u);
    EXPECT_EQ(item->alternate_clip, 1);
    // Nothing else the player owns draws on the launcher's pool.
    EXPECT_EQ(item->alternate_stock, 3);
    EXPECT_EQ(item->weapon_model, 4u);
    EXPECT_EQ(d.cod4().dropped_weapon_slots[0], **made);

    // The speeds come from their cvars.
    engine::set_cvar(d.state().cvars(), "g_dropHorzSpeedRand", "0");
    engine::set_cvar(d.state().cvars(), "g_dropUpSpeedRand", "0");
    engine::set_cvar(d.state().cvars(), "g_dropUpSpeedBase", "70");
    engine::set_cvar(d.state().cvars(), "g_dropForwardSpeed", "2");
    // With both random speeds at 0 the draws no longer affect the result, so the velocity is
    // exactly the base: 70 upward and 2 forward along the yaw.
    const gsc::VmResult<std::optional<entity::EntityHandle>> calm = d.drop(1);
    ASSERT_TRUE(calm && *calm);
    EXPECT_EQ(d.item(**calm)->first_vector[2], 70.0f);
    EXPECT_EQ(d.item(**calm)->first_vector[1], s * 2.0f);

    // Without a collision world a hand tag leaves the start at the body's
    // middle.
    const gsc::VmResult<std::optional<entity::EntityHandle>> tagged =
        d.drop(1, std::nullopt, "tag_weapon_right");
    ASSERT_TRUE(tagged && *tagged);
    EXPECT_EQ(d.item(**tagged)->first_position, (math::Vec3{10, 20, 60}));
}

// Client 0 posed with its right hand 40 units forward and 30 up of its
// feet, facing +y, in the box room (its wall at y = 256).
struct PosedDrop : DropLevel {
    // The session state and model are written after the connect events have run, so whatever those
    // scripts leave in the two fields does not matter here.
    PosedDrop() {
        if (!level) return;
        init_game_client_cod4(*level, 0, "ann", {});
        script::run_client_events(*level);
        set_text(player, "sessionstate", "playing");
        set_text(player, "model", testing::TAGGED_BODY_MODEL);
        // The offset is in the body's own frame. Yaw 90 turns 40 forward into +y, so feet at (10,
        // 20, 30) put the hand at (10, 60, 60).
        testing::pose_tagged_players(cod4(), {40, 0, 30});
        cod4().trace_world = std::make_shared<const TraceWorldCod4>(testing::bullet_room_cod4());
    }
};

TEST(Cod4WeaponDrop, AHandTagPullsTheStartInToTheFirstSolid) {
    struct Case {
        const char* name;
        math::Vec3 feet;
        float min_y, max_y;
    };
    // The hand reaches (x, y + 40, z + 30) from the body's middle (x, y,
    // z + 30); the wall stops the box one unit short of it.
    const Case cases[] = {
        {"open room", {10, 20, 30}, 59.99f, 60.01f},
        {"at the wall", {10, 240, 30}, 254.5f, 255.01f},
    };
    // In the open the hand's y is 20 + 40 = 60 and the start reaches it. At the wall it would be
    // 240 + 40 = 280, beyond the solid at 256, so the start stops near 255. Height cannot tell the
    // cases apart, since hand and middle are both 30 above the feet.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PosedDrop d;
        ASSERT_TRUE(d.level);
        d.cod4().motion.bodies[0].origin = c.feet;
        const gsc::VmResult<std::optional<entity::EntityHandle>> made = d.drop(1, std::nullopt, "TAG_WEAPON_RIGHT");
        ASSERT_TRUE(made && *made);
        const math::Vec3 start = d.item(**made)->first_position;
        EXPECT_NEAR(start[0], 10.0f, 1e-3f);
        EXPECT_GE(start[1], c.min_y);
        EXPECT_LE(start[1], c.max_y);
        EXPECT_EQ(start[2], 60.0f);
        // A tag the skeleton lacks leaves the body's middle.
        const gsc::VmResult<std::optional<entity::EntityHandle>> plain = d.drop(1, std::nullopt, "tag_knife");
        ASSERT_TRUE(plain && *plain);
        EXPECT_EQ(d.item(**plain)->first_position, (math::Vec3{c.feet[0], c.feet[1], 60.0f}));
    }
}

// The skeleton has no "tag_knife", so both drops start at the body's middle and differ only by the
// place used for the body.
TEST(Cod4WeaponDrop, DropItemDuringABulletEventStartsAtTheRewoundPlace) {
    PosedDrop d;
    ASSERT_TRUE(d.level);
    own(d.inv(), 1);
    d.inv().ammo[1] = 5;
    // Goes through the script builtin instead of the C++ function, so the weapon name, the tag and
    // the receiver are resolved as they are for a script. Anything but an entity result becomes
    // null, which the caller asserts on.
    const auto drop_item = [&d] {
        gsc::vm::ThrowawayCtx scratch(d.level->vm);
        const std::vector<gsc::Value> args{gsc::Value::string(scratch.ctx.intern_exact("m16_mp")),
                                           gsc::Value::string(scratch.ctx.intern_exact("tag_knife"))};
        const gsc::VmResult<gsc::Value> r = d.state().call_builtin(
            scratch.ctx, script::intern(scratch.ctx, "dropitem"), gsc::Receiver::entity(d.player.ent_id()), args);
        EXPECT_TRUE(r);
        return r && r->kind() == gsc::ValueKind::Entity ? d.item(entity::EntityHandle{r->as_entity().number, r->as_entity().generation})
                                                         : nullptr;
    };
    // The shot's damage runs the scripts while its table is installed.
    d.cod4().bullets.antilag = {{0u, math::Vec3{100, 50, 10}}};
    // While the table has an entry for client 0 its position replaces the body's origin: z = 10
    // plus half the height of 60 gives 40. Once the table is cleared the same call gives 30 + 30 =
    // 60.
    const ItemRecordCod4* rewound = drop_item();
    ASSERT_NE(rewound, nullptr);
    EXPECT_EQ(rewound->first_position, (math::Vec3{100, 50, 40}));
    d.cod4().bullets.antilag.clear();
    // The weapon and its rounds are given again so that the second call starts from the same
    // inventory as the first.
    own(d.inv(), 1);
    d.inv().ammo[1] = 5;
    const ItemRecordCod4* now = drop_item();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->first_position, (math::Vec3{10, 20, 60}));
}

// What goes with the weapon is its stock less the kept reserve, held at 0. The owned pistol keeps
// 90 of pool 1, so 100 leaves 10 and 50 leaves 0. The clip-only weapon keeps its clip size of 1,
// so 3 leaves 2. The loaded clip goes along in full.
TEST(Cod4WeaponDrop, TheStockLeftWithTheOwnersOtherWeaponsStays) {
    struct Case {
        const char* name;
        std::uint32_t weapon;
        std::int32_t stock;
        std::int32_t clip;
        std::int32_t want_stock;
        std::int32_t want_clip;
    };
    const Case cases[] = {
        {"the pistol's 90 stay", 1, 100, 5, 10, 5},
        {"all of 50 stay", 1, 50, 5, 0, 5},
        {"a clip-only weapon keeps its clip", 4, 3, 1, 2, 1},
        {"no weapon", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DropLevel d;
        ASSERT_TRUE(d.level);
        own(d.inv(), 1);
        own(d.inv(), 3);
        own(d.inv(), 4);
        // Weapon 0 has no rounds to set up. Dropping it still makes an entity, with an empty clip
        // and no stock.
        if (c.weapon != 0) {
            const WeaponDefCod4& def = d.cod4().weapon_table.records[c.weapon];
            d.inv().ammo[def.ammo_index] = c.stock;
            d.inv().ammoclip[def.clip_index] = c.clip;
        }
        const gsc::VmResult<std::optional<entity::EntityHandle>> made = d.drop(c.weapon);
        ASSERT_TRUE(made && *made);
        const ItemRecordCod4* item = d.item(**made);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->stock, c.want_stock);
        EXPECT_EQ(item->clip, c.want_clip);
    }
}

TEST(Cod4WeaponDrop, AFullSetRecyclesTheWeaponFarthestFromThePlayers) {
    struct Case {
        const char* name;
        std::vector<math::Vec3> places;
        std::vector<std::uint32_t> weapons;
        bool spare_farthest;
        std::uint32_t recycled;
        bool warned;
    };
    // Distances run from the player entity at (0, 0, 0), not from its body at (10, 20, 30). The
    // tie case depends on this: both places are 300 from the entity, while from the body the
    // second would be farther and slot 1 would go. On equal distance the lower slot is given up.
    const Case cases[] = {
        {"the farthest", {{10, 0, 0}, {500, 0, 0}, {20, 0, 0}}, {1, 1, 1}, false, 1, false},
        {"ties to the lower slot", {{0, 300, 0}, {300, 0, 0}, {0, 0, 0}}, {1, 1, 1}, false, 0, false},
        {"never a kept weapon", {{10, 0, 0}, {500, 0, 0}, {20, 0, 0}}, {1, 6, 1}, false, 2, false},
        {"never the spared one", {{10, 0, 0}, {500, 0, 0}, {20, 0, 0}}, {1, 1, 1}, true, 2, false},
        {"all kept: slot zero", {{10, 0, 0}, {500, 0, 0}, {20, 0, 0}}, {6, 6, 6}, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brov::testing::LogCapture log("cod4_weapon_drop.log", "warn");
        DropLevel d;
        ASSERT_TRUE(d.level);
        // A limit of 3 equals the number of weapons dropped in the loop, so the set fills without
        // recycling and the next drop is the first that must free a slot.
        engine::set_cvar(d.state().cvars(), "g_maxDroppedWeapons", "3");
        std::vector<entity::EntityHandle> dropped;
        for (std::size_t i = 0; i < c.places.size(); ++i) {
            // No weapon was given to the client, yet the drop succeeds: `cod4_drop_weapon` does
            // not require ownership.
            const gsc::VmResult<std::optional<entity::EntityHandle>> made = d.drop(c.weapons[i]);
            ASSERT_TRUE(made && *made);
            dropped.push_back(**made);
            d.move_item(**made, c.places[i]);
        }
        const std::optional<entity::EntityHandle> spared =
            c.spare_farthest ? std::optional<entity::EntityHandle>(dropped[1]) : std::nullopt;
        const gsc::VmResult<std::optional<entity::EntityHandle>> made = d.drop(1, spared);
        ASSERT_TRUE(made && *made);
        // The new weapon takes over the very slot that was freed, and the old one must vanish from
        // both the record list and the entity table, which leaves the count at 3.
        EXPECT_EQ(d.cod4().dropped_weapon_slots[c.recycled], **made);
        EXPECT_EQ(d.item(dropped[c.recycled]), nullptr);
        // The generation is checked with the number because an entity number can be used again,
        // perhaps by the weapon just dropped.
        EXPECT_FALSE(d.state().table().alive(dropped[c.recycled].number, dropped[c.recycled].generation));
        EXPECT_EQ(d.cod4().items.size(), 3u);
        const bool warned = log.text().find(
                                "Could not find a suitable weapon entity to free out of 3 possible.  "
                                "Using index zero.") != std::string::npos;
        EXPECT_EQ(warned, c.warned);
    }
}

// A spectator does not count as playing, so there is no one to measure from and the weapons tie.
// Slot 0 is given up although the weapon in slot 1 lies 900 units out.
TEST(Cod4WeaponDrop, NobodyPlayingLeavesEveryWeaponEquallyFar) {
    DropLevel d;
    ASSERT_TRUE(d.level);
    d.set_text(d.player, "sessionstate", "spectator");
    engine::set_cvar(d.state().cvars(), "g_maxDroppedWeapons", "2");
    std::vector<entity::EntityHandle> dropped;
    for (int i = 0; i < 2; ++i) dropped.push_back(**d.drop(1));
    d.move_item(dropped[0], {0, 0, 0});
    d.move_item(dropped[1], {900, 0, 0});
    const entity::EntityHandle third = **d.drop(1);
    EXPECT_EQ(d.cod4().dropped_weapon_slots[0], third);
}

// The two refusals differ: a body not in use gives a successful but empty result, while a full
// entity table gives an error.
TEST(Cod4WeaponDrop, AFullEntityTableOrNoBodyChangesNothing) {
    DropLevel d;
    ASSERT_TRUE(d.level);
    d.cod4().motion.bodies[0].in_use = false;
    const gsc::VmResult<std::optional<entity::EntityHandle>> none = d.drop(1);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_TRUE(d.cod4().items.empty());

    d.cod4().motion.bodies[0].in_use = true;
    {
        gsc::vm::ThrowawayCtx scratch(d.level->vm);
        // The loop ends when a spawn fails, which is the full table the test needs; the count of
        // 1100 only keeps it from running on without end.
        for (int i = 0; i < 1100 && d.state().table().spawn_entity(scratch.ctx); ++i) {
        }
    }
    // The next draw is read from a copy and compared with the level's own after the failure. They
    // match only if the drop obtains its entity before it draws, so a refused drop does not shift
    // later random results.
    math::LaggedState untouched = d.cod4().random_ring;
    const std::uint32_t before = math::random_next_lagged(untouched);
    const gsc::VmResult<std::optional<entity::EntityHandle>> full = d.drop(1);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().text(), "G_Spawn: no free entities");
    EXPECT_TRUE(d.cod4().items.empty());
    EXPECT_FALSE(d.cod4().dropped_weapon_slots[0]);
    EXPECT_EQ(math::random_next_lagged(d.cod4().random_ring), before);
}

TEST(Cod4WeaponDrop, DeathGrenadesFallFromTheBody) {
    struct Case {
        const char* name;
        bool holding;
        bool martyrdom;
        const char* means;
        const char* perk_grenade;
        std::vector<std::uint32_t> weapons;
        bool warned;
    };
    // The capitals in the martyrdom case show that grenade names match the table regardless of
    // case. The first two cases also leave the cvar at its default, which is no weapon here, and
    // expect no warning: without the perk the name is not reported.
    const Case cases[] = {
        {"nothing held, no perk", false, false, "MOD_RIFLE_BULLET", nullptr, {}, false},
        {"the held grenade", true, false, "MOD_RIFLE_BULLET", nullptr, {5}, false},
        {"martyrdom", true, true, "MOD_RIFLE_BULLET", "FRAG_GRENADE_MP", {5, 5}, false},
        {"martyrdom never on suicide", true, true, "MOD_SUICIDE", "frag_grenade_mp", {5}, false},
        {"martyrdom alone", false, true, "MOD_RIFLE_BULLET", "frag_grenade_mp", {5}, false},
        {"the default name is no weapon here", true, true, "MOD_RIFLE_BULLET", nullptr, {5}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brov::testing::LogCapture log("cod4_death_grenade.log", "warn");
        DropLevel d;
        ASSERT_TRUE(d.level);
        // The grenades start at the entity's origin raised by 40, so z = 3 + 40 = 43; the body's
        // own place plays no part.
        d.place(d.player, {1, 2, 3});
        // A grenade counts as in hand through the live flag, with its weapon number and remaining
        // fuse read from the inventory.
        if (c.holding) {
            d.inv().grenade_live = 1;
            d.inv().active_item = 5;
            d.inv().grenade_time_left = 1234;
        }
        if (c.martyrdom) d.cod4().client_records[0].perks |= 1u << 6;
        if (c.perk_grenade) engine::set_cvar(d.state().cvars(), "perk_grenadeDeath", c.perk_grenade);
        // Copied just before the call and then advanced across all queued grenades, three draws
        // each. This checks the order of x, y and z and also that the held grenade draws before
        // the Martyrdom one.
        math::LaggedState ring = d.cod4().random_ring;
        {
            gsc::vm::ThrowawayCtx scratch(d.level->vm);
            drop_death_grenade(d.state(), scratch.ctx, 0, gsc::Receiver::entity(d.player.ent_id()), c.means);
        }
        const std::vector<PendingGrenadeCod4>& queued = d.cod4().pending_grenades;
        // The size must stop the test on a mismatch, because the loop below indexes the expected
        // weapons by queue position.
        ASSERT_EQ(queued.size(), c.weapons.size());
        for (std::size_t i = 0; i < queued.size(); ++i) {
            EXPECT_EQ(queued[i].weapon, c.weapons[i]);
            EXPECT_EQ(queued[i].origin, (math::Vec3{1, 2, 43}));
            for (std::size_t k = 0; k < 3; ++k) {
                EXPECT_EQ(queued[i].velocity[k],
                          static_cast<float>(lagged_unit_cod4(math::random_next_lagged(ring)) * 160.0));
            }
        }
        // The held grenade is queued first and keeps the time it had left, so a grenade cooked
        // down to 1234 does not get a fresh fuse.
        if (c.holding && !queued.empty()) {
            EXPECT_EQ(queued[0].fuse_ms, 1234);
        }
        const bool warned = log.text().find("cod4: perk_grenadeDeath frag_grenade_short_mp is no weapon") !=
                            std::string::npos;
        EXPECT_EQ(warned, c.warned);
    }
}

// A live grenade in hand is not enough: with no entity as receiver there is no place to drop it
// from, and nothing is queued.
TEST(Cod4WeaponDrop, NoGrenadeWithoutAnOrigin) {
    DropLevel d;
    ASSERT_TRUE(d.level);
    d.inv().grenade_live = 1;
    gsc::vm::ThrowawayCtx scratch(d.level->vm);
    drop_death_grenade(d.state(), scratch.ctx, 0, gsc::Receiver::none(), "MOD_RIFLE_BULLET");
    EXPECT_TRUE(d.cod4().pending_grenades.empty());
}

TEST(Cod4WeaponDrop, AmmunitionTests) {
    DropLevel d;
    ASSERT_TRUE(d.level);
    HostState& s = d.cod4();
    // Unowned with rounds: only the modes test says yes.
    d.inv().ammoclip[1] = 3;
    // `weapon_has_ammo` asks for ownership as well as rounds, so three rounds in the clip do not
    // count until the rifle is owned.
    EXPECT_FALSE(weapon_has_ammo(s, 0, 1));
    EXPECT_TRUE(any_ammo_for_weapon_modes(s, 0, 1));
    own(d.inv(), 1);
    EXPECT_TRUE(weapon_has_ammo(s, 0, 1));
    d.inv().ammoclip[1] = 0;
    d.inv().ammo[1] = 4;
    EXPECT_TRUE(weapon_has_ammo(s, 0, 1));
    d.inv().ammo[1] = 0;
    EXPECT_FALSE(weapon_has_ammo(s, 0, 1));
    // The launcher's rounds count for the rifle's modes.
    d.inv().ammo[2] = 1;
    EXPECT_TRUE(any_ammo_for_weapon_modes(s, 0, 1));
    d.inv().ammo[2] = 0;
    // A launcher naming the rifle back stops at the rifle.
    s.weapon_table.records[2].alt_weapon_index = 1;
    EXPECT_FALSE(any_ammo_for_weapon_modes(s, 0, 1));
    // At most four weapons: a fifth's rounds are not seen.
    s.weapon_table.records[2].alt_weapon_index = 3;
    s.weapon_table.records[3].alt_weapon_index = 4;
    // Moves the pistol off pool 1 so that no two weapons in the chain 1, 2, 3, 4, 5 share stock.
    s.weapon_table.records[3].ammo_index = 7;
    s.weapon_table.records[4].alt_weapon_index = 5;
    d.inv().ammo[6] = 1;
    // From the rifle the four examined are 1, 2, 3 and 4, so the rounds of weapon 5 in pool 6 stay
    // unseen. Starting at 2 the four are 2, 3, 4 and 5, and they are found.
    EXPECT_FALSE(any_ammo_for_weapon_modes(s, 0, 1));
    EXPECT_TRUE(any_ammo_for_weapon_modes(s, 0, 2));
    // Number 0 and a number past the seven entries are both answered with false by the two
    // functions, so a caller may pass an unchecked weapon number.
    EXPECT_FALSE(any_ammo_for_weapon_modes(s, 0, 0));
    EXPECT_FALSE(any_ammo_for_weapon_modes(s, 0, 99));
    EXPECT_FALSE(weapon_has_ammo(s, 0, 0));
    EXPECT_FALSE(weapon_has_ammo(s, 0, 99));
}

}  // namespace
}  // namespace brov::game::cod4
