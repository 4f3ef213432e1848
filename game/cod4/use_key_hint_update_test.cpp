/*
 * Checks which use hint lands in a CoD4 client's player state when dropped weapons, use triggers,
 * turrets and grenades lie around him. A test builds a `HintFixture`, places things relative to
 * the eye it computed, changes player state words or cvars, runs `update()`, and reads the hint
 * words back. The expected entity word tells two outcomes apart: 77 means the update left the word
 * alone, 1023 means it wrote "no entity". Two tests take other ways in: one reads the sorted
 * candidate list directly, another goes through the client end frame.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cod4/weapon_move_params.h"
#include "engine/cvars.h"
#include "game/area/area_tree.h"
#include "game/cod4/end_frame.h"
#include "game/cod4/end_frame_testing.h"
#include "game/cod4/level.h"
#include "game/cod4/pmove_room_testing.h"
#include "game/cod4/use_key_hints.h"
#include "game/cod4/view_geometry.h"
#include "game/cod4/weapon_registration.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/script/use_key.h"
#include "game/trigger/trigger_record.h"

namespace brov::game::cod4 {
namespace {

constexpr std::size_t HU_HINT = ps_slot_cod4("cursorHint");
constexpr std::size_t HU_HINT_STRING = ps_slot_cod4("cursorHintString");
constexpr std::size_t HU_HINT_ENTITY = ps_slot_cod4("cursorHintEntIndex");
constexpr std::size_t HU_THROWBACK_TIME = ps_slot_cod4("throwBackGrenadeTimeLeft");
constexpr std::size_t HU_THROWBACK_OWNER = ps_slot_cod4("throwBackGrenadeOwner");
constexpr std::size_t HU_PM_TYPE = ps_slot_cod4("pm_type");
constexpr std::size_t HU_E_FLAGS = ps_slot_cod4("eFlags");
constexpr std::size_t HU_ORIGIN0 = ps_slot_cod4("origin[0]");
constexpr std::size_t HU_ORIGIN1 = ps_slot_cod4("origin[1]");
// A number that no spawned entity or grenade of these tests is expected to have, so finding it
// after an update shows that nothing wrote the entity word. It must also differ from 1023, which
// the update writes for "no hint".
constexpr std::uint32_t HU_UNTOUCHED = 77;

// Builds a weapon definition with just a name; the other members keep their defaults, including
// the inventory type that decides whether the player has room for the weapon.
WeaponDefCod4 hint_weapon(std::string name) {
    WeaponDefCod4 d;
    d.name = std::move(name);
    return d;
}

// Client 0 playing at the origin, looking along +x, with weapons 1 to 3 of
// a plain list; `ahead(d)` is the point `d` units ahead of his eye.
struct HintFixture {
    // When the level fails to load, the constructor stops before touching any slot, so a test has
    // to assert `c.loaded()` before it uses the fixture. Otherwise `eye` stays zero and the weapon
    // list is not set up.
    HintFixture() {
        if (!c.loaded()) return;
        c.add(0);
        c.add(1);
        // Record 0 is a filler because weapon index 0 stands for no weapon; "a_mp" is therefore
        // weapon 1 and shows as hint 1 + 4 = 5.
        cod4().weapon_table.records = {WeaponDefCod4{}, hint_weapon("a_mp"), hint_weapon("b_mp"),
                                       hint_weapon("c_mp")};
        ps()[HU_HINT_ENTITY] = HU_UNTOUCHED;
        // 1023 is "no entity". With no owner recorded, the update resets the throwback time at its
        // start, which the grenade test relies on.
        ps()[HU_THROWBACK_OWNER] = 1023;
        // The eye is taken once, from the slots as they are now. A test that moves the player
        // afterwards has to compute its own eye, since this one and `ahead` would still refer to
        // the old place.
        eye = player_eye_point_cod4(view_fields_from_slots_cod4(ps()), c.now());
    }
    HostState& cod4() { return c.fixture.cod4(); }
    level::LevelState& state() { return c.fixture.state(); }
    brov::cod4::PlayerStateSlots& ps() { return c.slots(0); }
    // Adds along the x axis without reading the view angles, so the point is ahead just while
    // pitch and yaw are zero. `up` is relative to the eye, not to the floor: -30 is 30 units below
    // eye height.
    math::Vec3 ahead(float d, float up = 0.0f) const { return {eye[0] + d, eye[1], eye[2] + up}; }
    // Runs the update alone for client 0, without the rest of the end frame.
    void update() { update_use_hints_cod4(*c.fixture.level, 0); }

    // A weapon at rest at `at`, dropped by `dropper` (64 nobody).
    entity::EntityHandle drop(std::uint32_t weapon, const math::Vec3& at, std::uint32_t dropper = 64) {
        ItemRecordCod4 r;
        r.entity = c.fixture.spawn();
        r.weapon = weapon;
        r.first_position = at;
        r.second_position = at;
        r.dropper = dropper;
        // The dropper's bar ends a second after the current level time, so it is still running
        // when the test updates. It matters when `dropper` is client 0 himself.
        r.dropper_bar_end = c.now() + 1000;
        cod4().items.push_back(r);
        return r.entity;
    }
    // An entity linked around `at` with the candidate contents.
    entity::EntityHandle linked(const math::Vec3& at) {
        const entity::EntityHandle h = c.fixture.spawn();
        c.fixture.place(h, at);
        area::AreaLinkParams params;
        // The box is symmetric around `at` because the gathering measures distance to the middle
        // of the linked box, not to the entity's origin. With 4 units on each side the middle is
        // exactly `at`.
        params.absmin = {at[0] - 4, at[1] - 4, at[2] - 4};
        params.absmax = {at[0] + 4, at[1] + 4, at[2] + 4};
        // The same bit the gathering passes to its box search; an entity linked without it would
        // not be found.
        params.contents = 0x200000;
        area::area_link_entity(state().geometry.area_tree, h.number, params);
        return h;
    }
    entity::EntityHandle use_trigger(const math::Vec3& at, std::uint32_t hint, std::int32_t hint_string = -1) {
        const entity::EntityHandle h = linked(at);
        // The trigger is stored under the packed handle, so a test that changes its team or claim
        // has to look it up with `h.packed()` too.
        trigger::TriggerRecord& r = state().triggers[h.packed()];
        r.kind = trigger::TriggerKind::Use;
        r.cursor_hint = hint;
        r.hint_string = hint_string;
        return h;
    }
    // The missile gets a made-up handle of generation 1 and no spawned entity, as the grenade path
    // works from the missile record alone. Weapon 0x85 has a bit above the low seven: the hint
    // masks it to 5 and adds 4, giving 9. The explosion lies 1500 ms ahead, which is the throwback
    // time the update should write.
    void grenade(std::uint32_t number, const math::Vec3& at) {
        MissileRecordCod4 m;
        m.entity = {number, 1};
        m.grenade = true;
        m.origin = at;
        m.weapon = 0x85;
        m.explosion_time = c.now() + 1500;
        cod4().missiles.push_back(m);
    }
    // "m4_gl_mp" registered, with fire parameters, for a turret at `at`.
    entity::EntityHandle turret(const math::Vec3& at) {
        const gsc::VmResult<std::uint32_t> index = register_weapon(state(), "m4_gl_mp");
        EXPECT_TRUE(index);
        // On a failed registration the expectation has already reported the error, and `weapon`
        // becomes 0 so that the setup can go on.
        weapon = index ? *index : 0;
        // The cache is indexed by weapon number, so it has to reach that index before the entry is
        // written. It is grown and not shrunk, which keeps entries already there.
        if (cod4().weapon_cache.entries.size() <= weapon) cod4().weapon_cache.entries.resize(weapon + 1);
        brov::cod4::WeaponMoveParamsCod4 p;
        p.name = "m4_gl_mp";
        cod4().weapon_cache.entries[weapon].params = std::make_shared<const brov::cod4::WeaponMoveParamsCod4>(p);
        const entity::EntityHandle h = linked(at);
        TurretRecord& r = state().linking.turrets[h];
        r.weapon_name = "m4_gl_mp";
        r.yaw_limits = {-180.0f, 180.0f};
        return h;
    }
    // A string that is not registered gives -2 and not -1, because the update writes -1 for "no
    // string". A missing string thus cannot pass as a match.
    std::int32_t hint_slot(std::string_view text) {
        return script::find_hint_string(state().configstrings(), state().configstring_layout().hint_strings_first,
                                        text)
            .value_or(-2);
    }

    testing::Cod4FrameClients c;
    math::Vec3 eye{};
    std::uint32_t weapon = 0;
};

// Without nodes the gathering skips its box search, and the tests with triggers and turrets would
// find nothing for a reason unrelated to hints.
TEST(UseHintUpdateCod4, TheLevelHasAnAreaTreeToSearch) {
    HintFixture f;
    ASSERT_TRUE(f.c.loaded());
    EXPECT_FALSE(f.state().geometry.area_tree.nodes.empty());
}

// The grenade sits 30 units below the eye. At 60 ahead it is about 67 from the eye and passes both
// radii. At 120 it is about 124 from the eye, so it survives only as the current hint target,
// which is excused from the inner radius. At 170 it is about 173 away, which the outer radius
// refuses even for the target.
TEST(UseHintUpdateCod4, AThrownBackGrenadeStaysTheTargetWithinTheOuterRadius) {
    struct Case {
        const char* name;
        float along;
        std::uint32_t hint_entity;
        bool taken;
    };
    // 120 is beyond the inner radius from the origin, 170 beyond the outer
    // one from the eye.
    const Case cases[] = {{"near and new", 60.0f, HU_UNTOUCHED, true},
                          {"beyond 90, the hint target", 120.0f, 900, true},
                          {"beyond 90, not the target", 120.0f, HU_UNTOUCHED, false},
                          {"beyond 160 of the eye, the hint target", 170.0f, 900, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HintFixture f;
        ASSERT_TRUE(f.c.loaded());
        f.ps()[HU_HINT_ENTITY] = k.hint_entity;
        // Stale hint and time values go in first, so the zeros expected in the refused cases show
        // that the update cleared them.
        f.ps()[HU_HINT] = 3;
        f.ps()[HU_THROWBACK_TIME] = 99;
        f.grenade(900, f.ahead(k.along, -30.0f));
        f.update();
        if (k.taken) {
            EXPECT_EQ(f.ps()[HU_HINT], 0x05u + 4u);
            EXPECT_EQ(f.ps()[HU_HINT_ENTITY], 900u);
            EXPECT_EQ(f.ps()[HU_THROWBACK_TIME], 1500u);
        } else {
            EXPECT_EQ(f.ps()[HU_HINT], 0u);
            // A refused grenade leaves the candidate list empty, and then the entity word is not
            // written, so it still holds the value the case put there.
            EXPECT_EQ(f.ps()[HU_HINT_ENTITY], k.hint_entity);
            EXPECT_EQ(f.ps()[HU_THROWBACK_TIME], 0u);
        }
    }
}

// Four things have to agree for the gunner path: the turret names client 0 as its user, the turret
// is in use, the client record says he is on a turret, and the eFlags carry a turret bit. The hint
// then names the weapon but no entity, hence 1023.
TEST(UseHintUpdateCod4, AGunnerSeesHisTurretWeaponsDropHint) {
    HintFixture f;
    ASSERT_TRUE(f.c.loaded());
    const entity::EntityHandle t = f.turret(f.ahead(30.0f));
    TurretRecord& gun = f.state().linking.turrets[t];
    gun.in_use = TurretUse::InUse;
    gun.user = 0;
    f.cod4().client_records[0].turret = ClientTurretCod4::OnTurret;
    f.ps()[HU_E_FLAGS] |= 0x300;
    f.update();
    EXPECT_EQ(f.ps()[HU_HINT_ENTITY], 1023u);
    EXPECT_EQ(f.ps()[HU_HINT], f.weapon + 4);
    EXPECT_EQ(static_cast<std::int32_t>(f.ps()[HU_HINT_STRING]), f.hint_slot("WEAPON_DROP"));
}

TEST(UseHintUpdateCod4, ATurretAheadShowsItsWeaponsUseHint) {
    HintFixture f;
    ASSERT_TRUE(f.c.loaded());
    f.ps()[ps_slot_cod4("groundEntityNum")] = 1022;
    const entity::EntityHandle t = f.turret(f.ahead(60.0f));
    f.update();
    // Here the entity is the turret itself, unlike the 1023 a mounted gunner gets, and the string
    // comes from the weapon's use hint instead of its drop hint.
    EXPECT_EQ(f.ps()[HU_HINT_ENTITY], t.number);
    EXPECT_EQ(f.ps()[HU_HINT], f.weapon + 4);
    EXPECT_EQ(static_cast<std::int32_t>(f.ps()[HU_HINT_STRING]), f.hint_slot("WEAPON_PICKUP"));
}

// Last stand differs from the other early exits: it also writes 1023 to the entity word. The
// weapon 40 units ahead would give a hint if the player were standing.
TEST(UseHintUpdateCod4, LastStandGivesNoHint) {
    HintFixture f;
    ASSERT_TRUE(f.c.loaded());
    f.drop(1, f.ahead(40.0f));
    f.ps()[HU_PM_TYPE] = 6;
    f.ps()[HU_HINT] = 7;
    f.update();
    EXPECT_EQ(f.ps()[HU_HINT], 0u);
    EXPECT_EQ(f.ps()[HU_HINT_ENTITY], 1023u);
}

// Health is tested before candidates are gathered. The hint word is already zero by then, while
// the entity word keeps its old 77.
TEST(UseHintUpdateCod4, ADeadPlayerOnlyLosesHisHint) {
    HintFixture f;
    ASSERT_TRUE(f.c.loaded());
    f.drop(1, f.ahead(40.0f));
    f.state().clients.records[0].health = 0;
    f.ps()[HU_HINT] = 7;
    f.update();
    EXPECT_EQ(f.ps()[HU_HINT], 0u);
    EXPECT_EQ(f.ps()[HU_HINT_ENTITY], HU_UNTOUCHED);
}

// The nearer weapon scores 30 against 100, so it would win on distance. Being barred, it gets the
// penalty, sorts last and is cut from the list, which leaves weapon 2 with hint 6. When it lies
// there alone, the list ends up empty and the entity word stays untouched.
TEST(UseHintUpdateCod4, AWeaponTheClientDroppedHimselfGivesWayToAFartherOne) {
    HintFixture f;
    ASSERT_TRUE(f.c.loaded());
    f.drop(1, f.ahead(30.0f), 0);
    const entity::EntityHandle far = f.drop(2, f.ahead(100.0f));
    f.update();
    EXPECT_EQ(f.ps()[HU_HINT], 2u + 4u);
    EXPECT_EQ(f.ps()[HU_HINT_ENTITY], far.number);
    EXPECT_EQ(static_cast<std::int32_t>(f.ps()[HU_HINT_STRING]), -1);

    HintFixture alone;
    ASSERT_TRUE(alone.c.loaded());
    alone.drop(1, alone.ahead(30.0f), 0);
    alone.update();
    EXPECT_EQ(alone.ps()[HU_HINT], 0u);
    EXPECT_EQ(alone.ps()[HU_HINT_ENTITY], HU_UNTOUCHED);
}

TEST(UseHintUpdateCod4, UseEntitiesAndWeaponsStayWithin128WhateverTheTurretRadius) {
    struct Case {
        const char* name;
        bool weapon;
        float along;
        bool taken;
    };
    const Case cases[] = {{"trigger at 120", false, 120.0f, true},
                          {"trigger at 140", false, 140.0f, false},
                          {"weapon at 120", true, 120.0f, true},
                          {"weapon at 140", true, 140.0f, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HintFixture f;
        ASSERT_TRUE(f.c.loaded());
        // The wide radius applies to turrets alone. The points at 140 are still inside the
        // 192-unit search box, so it is the fixed reach of 128 that refuses them.
        engine::set_cvar(f.state().cvars(), "player_MGUseRadius", "400");
        const entity::EntityHandle h = k.weapon ? f.drop(3, f.ahead(k.along)) : f.use_trigger(f.ahead(k.along), 5, 2);
        f.update();
        EXPECT_EQ(f.ps()[HU_HINT_ENTITY], k.taken ? h.number : HU_UNTOUCHED);
        EXPECT_EQ(f.ps()[HU_HINT], k.taken ? (k.weapon ? 7u : 5u) : 0u);
    }
}

TEST(UseHintUpdateCod4, UseTriggersFollowTheirTeamAndClaim) {
    struct Case {
        const char* name;
        std::uint8_t team;
        std::optional<std::uint16_t> claimed_by;
        bool taken;
    };
    HintFixture probe;
    ASSERT_TRUE(probe.c.loaded());
    gsc::vm::ThrowawayCtx scratch(probe.c.fixture.level->vm);
    // The team is read from a separate level first, so that the cases can name the client's own
    // team and one that differs from it whatever value the level gives him.
    const std::uint8_t mine = host::read_client_session_team(probe.state(), scratch.ctx, 0);
    const Case cases[] = {{"any team", 0, std::nullopt, true},
                          {"my team", mine, std::nullopt, true},
                          {"another team", static_cast<std::uint8_t>(mine == 1 ? 2 : 1), std::nullopt, false},
                          {"claimed by me", 0, 0, true},
                          {"claimed by client 1", 0, 1, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HintFixture f;
        ASSERT_TRUE(f.c.loaded());
        const entity::EntityHandle h = f.use_trigger(f.ahead(50.0f), 6, 1);
        f.state().triggers[h.packed()].team = k.team;
        f.state().triggers[h.packed()].claimed_by = k.claimed_by;
        f.update();
        EXPECT_EQ(f.ps()[HU_HINT_ENTITY], k.taken ? h.number : HU_UNTOUCHED);
        EXPECT_EQ(f.ps()[HU_HINT], k.taken ? 6u : 0u);
        EXPECT_EQ(f.ps()[HU_HINT_STRING], k.taken ? 1u : 0u);
    }
}

// The trigger scores 40 - 256 = -216 and comes before the weapon at 60. Its zero cursor hint ends
// the search with "no entity" written; the weapon behind it is not tried.
TEST(UseHintUpdateCod4, AUseTriggerWithoutAHintIsStillTheChoice) {
    HintFixture f;
    ASSERT_TRUE(f.c.loaded());
    f.use_trigger(f.ahead(40.0f), 0, 3);
    f.drop(1, f.ahead(60.0f));
    f.update();
    EXPECT_EQ(f.ps()[HU_HINT], 0u);
    EXPECT_EQ(f.ps()[HU_HINT_ENTITY], 1023u);
}

TEST(UseHintUpdateCod4, TheCandidatesComeBestFirst) {
    HintFixture f;
    ASSERT_TRUE(f.c.loaded());
    const entity::EntityHandle weapon = f.drop(1, f.ahead(20.0f));
    const entity::EntityHandle trigger = f.use_trigger(f.ahead(100.0f), 4);
    // Directly behind, the direction part is the full 256, so this weapon scores 276 though it is
    // as near as the one ahead.
    const entity::EntityHandle behind = f.drop(2, {f.eye[0] - 20.0f, f.eye[1], f.eye[2]});
    f.grenade(900, f.ahead(60.0f, -30.0f));
    const std::vector<UseCandidateCod4> list = gather_use_candidates_cod4(*f.c.fixture.level, 0);
    ASSERT_EQ(list.size(), 4u);
    // The grenade's 512 and the trigger's 256 outweigh the distances.
    EXPECT_EQ(list[0].kind, UseCandidateKindCod4::Grenade);
    EXPECT_EQ(list[1].entity, trigger);
    EXPECT_EQ(list[2].entity, weapon);
    EXPECT_EQ(list[3].entity, behind);
    EXPECT_NEAR(list[2].score, 20.0f, 1e-3f);
    EXPECT_NEAR(list[3].score, 20.0f + 256.0f, 1e-3f);
}

TEST(UseHintUpdateCod4, AWeaponBehindTheFloorGetsNoHint) {
    Result<std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4>> world = testing::demo_room_world_cod4();
    ASSERT_TRUE(world) << world.error().joined();
    struct Case {
        const char* name;
        float z;
        bool taken;
    };
    // The room's floor lies at z = 0; the player stands on it.
    const Case cases[] = {{"on the floor", 10.0f, true}, {"under the floor", -30.0f, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HintFixture f;
        ASSERT_TRUE(f.c.loaded());
        // Gives the level a world to trace through; the sight test is skipped when there is none.
        keep_collision_world_cod4(f.cod4(), *world);
        testing::set_ps_float(f.ps(), HU_ORIGIN0, 100.0f);
        testing::set_ps_float(f.ps(), HU_ORIGIN1, 100.0f);
        // The player has just been moved to (100, 100), so the fixture's own `eye` is out of date
        // and a fresh one is needed.
        const math::Vec3 eye = player_eye_point_cod4(view_fields_from_slots_cod4(f.ps()), f.c.now());
        const entity::EntityHandle weapon = f.drop(1, {eye[0] + 30.0f, eye[1], k.z});
        f.update();
        EXPECT_EQ(f.ps()[HU_HINT_ENTITY], k.taken ? weapon.number : HU_UNTOUCHED);
    }
}

// Calls the client end frame instead of `update()`, to show that the hint is also written on that
// path.
TEST(UseHintUpdateCod4, TheEndFrameWritesTheHint) {
    HintFixture f;
    ASSERT_TRUE(f.c.loaded());
    const entity::EntityHandle weapon = f.drop(3, f.ahead(40.0f));
    cod4_client_end_frame(*f.c.fixture.level, 0);
    EXPECT_EQ(f.ps()[HU_HINT], 3u + 4u);
    EXPECT_EQ(f.ps()[HU_HINT_ENTITY], weapon.number);
}

}  // namespace
}  // namespace brov::game::cod4
