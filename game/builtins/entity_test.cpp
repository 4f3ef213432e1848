/*
 * Calls the entity builtins by their script names and checks the result, the error text and the
 * level state they leave. A typical test makes a fixture, spawns bare entities, writes their
 * fields without checks, calls a builtin on a receiver and then reads the entity table or the
 * trigger, link, mover or turret records. Some records are inserted by hand, so a builtin can be
 * tested without the spawn code that would normally make them. The rules profile given to the
 * fixture selects the game whose behaviour is expected, CoD1 by default.
 */
#include "game/builtins/entity.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "game/builtins/builtins_testing.h"
#include "game/fields/write.h"
#include "game/link.h"
#include "game/mover/mover_motion.h"
#include "testing/log_capture.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/entity_numbers.h"
#include "world/mapworld.h"
#include "game/trigger/trigger.h"
#include "game/area/area_tree.h"
#include "game/turret.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;
using testing::BuiltinFixture;
using testing::vec;

// Adds shortcuts that work on handles to the shared builtin fixture. The rules profile is fixed
// when the fixture is made, so a test of another game's behaviour needs its own fixture.
struct EntityFixture : BuiltinFixture {
    explicit EntityFixture(const RulesProfile& p = RULES_COD1_1_1) : BuiltinFixture(p) {}
    // Dereferences the spawn result without a test, so the table must still have a free slot.
    entity::EntityHandle spawn_one() { return *level->table().spawn_entity(ctx); }
    // The writer returns an error or nothing, hence ASSERT_FALSE. A failed assertion leaves only
    // this helper, and the calling test goes on.
    void set(entity::EntityHandle h, std::string_view field, const Value& v) {
        ASSERT_FALSE(fields::host_set_field_unchecked(*level, ctx, h.number, h.generation, atom(field), v));
    }
    // Turns a script array of entities into their numbers in array order. It walks the integer
    // keys from 0 and stops at the first undefined one, so an empty array gives an empty list.
    std::vector<std::uint32_t> numbers(const Value& array) {
        std::vector<std::uint32_t> out;
        for (std::int32_t i = 0;; ++i) {
            const Value v = ctx.array_get(array.as_array(), gsc::ArrayKey::int_key(i));
            if (v.is_undefined()) break;
            out.push_back(v.as_entity().number);
        }
        return out;
    }
    std::optional<Value> field(entity::EntityHandle h, std::string_view name) {
        return level->read_field(ctx, h.number, h.generation, atom(name));
    }
};

// The expected list also fixes the order: the client comes first, then the spawned entities in the
// order they were made. The HUD element made in between must not appear.
TEST(GetEntArray, ListsEveryLiveEntityButTheWorldAndHudElements) {
    EntityFixture f;
    const entity::EntityHandle c = f.client(0);
    const entity::EntityHandle a = f.spawn_one();
    const entity::EntityHandle b = f.spawn_one();
    (void)f.call("newhudelem", {});
    const std::vector<std::uint32_t> all = f.numbers(*f.call("getentarray", {}));
    EXPECT_EQ(all, (std::vector<std::uint32_t>{c.number, a.number, b.number}));
    // A value without a key is refused with the same text as a key that is no string. Only the
    // empty argument list means every entity.
    EXPECT_EQ(f.error_of("getentarray", {f.str("x")}), "getEntArray takes a value and a key");
    EXPECT_EQ(f.error_of("getentarray", {f.str("x"), Value::integer(1)}), "getEntArray takes a value and a key");
}

// The field name is compared without regard to case, the value byte for byte, and an integer never
// equals a float. The three entities are set up so that each search has exactly one right answer.
TEST(GetEntArray, KeysFoldValuesDoNotAndTagsMustAgree) {
    EntityFixture f;
    const entity::EntityHandle a = f.spawn_one();
    const entity::EntityHandle b = f.spawn_one();
    const entity::EntityHandle c = f.spawn_one();
    f.set(a, "targetname", f.str("x"));
    f.set(b, "targetname", f.str("X"));
    // 1 and 1.0 are equal as numbers but differ in kind, so the two searches below must each find
    // a different entity.
    f.set(a, "weight", Value::integer(1));
    f.set(b, "weight", Value::number(1.0f));
    EXPECT_EQ(f.numbers(*f.call("getentarray", {f.str("x"), f.str("TargetName")})), std::vector<std::uint32_t>{a.number});
    EXPECT_EQ(f.numbers(*f.call("getentarray", {f.str("X"), f.str("targetname")})), std::vector<std::uint32_t>{b.number});
    EXPECT_EQ(f.numbers(*f.call("getentarray", {Value::integer(1), f.str("weight")})), std::vector<std::uint32_t>{a.number});
    EXPECT_EQ(f.numbers(*f.call("getentarray", {Value::number(1.0f), f.str("weight")})),
              std::vector<std::uint32_t>{b.number});
    // An undefined value finds the entities that lack the field; c is the only one whose weight
    // was never written.
    EXPECT_EQ(f.numbers(*f.call("getentarray", {Value{}, f.str("weight")})), std::vector<std::uint32_t>{c.number});
}

// Two entities carry the same name, so the answer shows which one wins. No match is an undefined
// value, not an error.
TEST(GetEnt, TheLowestMatchOrUndefined) {
    EntityFixture f;
    const entity::EntityHandle a = f.spawn_one();
    const entity::EntityHandle b = f.spawn_one();
    f.set(a, "targetname", f.str("door"));
    f.set(b, "targetname", f.str("door"));
    EXPECT_EQ(f.call("getent", {f.str("door"), f.str("targetname")})->as_entity().number, a.number);
    EXPECT_TRUE(f.call("getent", {f.str("none"), f.str("targetname")})->is_undefined());
    EXPECT_EQ(f.error_of("getent", {f.str("door")}), "getEnt takes a value and a key");
}

// Runs the two-argument and the three-argument form. Spawnflags of 0 are not written, so both must
// leave the same fields.
TEST(Spawn, AScriptOriginHasOnlyItsClassnameAndOrigin) {
    EntityFixture f;
    for (const std::vector<Value>& args : {std::vector<Value>{f.str("script_origin"), vec(1, 2, 3)},
                                           std::vector<Value>{f.str("script_origin"), vec(1, 2, 3), Value::integer(0)}}) {
        const gsc::VmResult<Value> made = f.level->call_builtin(f.ctx, f.atom("spawn"), gsc::Receiver::none(), args);
        ASSERT_TRUE(made);
        const entity::EntityHandle h = entity::EntityHandle::of(made->as_entity());
        EXPECT_EQ(f.text_of(*f.field(h, "classname")), "script_origin");
        EXPECT_EQ(f.field(h, "origin")->as_vector(), (math::Vec3{1, 2, 3}));
        // An engine field reads 0 when never written.
        const std::optional<Value> flags = f.field(h, "spawnflags");
        // Accepts an absent field, an undefined value or an integer 0, since all three mean that
        // no flags were stored.
        EXPECT_TRUE(!flags || flags->is_undefined() || (flags->is_int() && flags->as_int() == 0));
    }
    // A localized string is a different value kind from a plain string and is not taken as a
    // classname, even when its text is a valid one.
    EXPECT_EQ(f.error_of("spawn", {Value::localized(f.atom("script_origin")), vec(0, 0, 0)}),
              "spawn takes a classname, an origin and optional spawnflags");
    // The five-argument form with radius and height is refused under the CoD1 rules of this
    // fixture; the CoD4 test that follows uses it.
    EXPECT_EQ(f.error_of("spawn", {f.str("trigger_radius"), vec(0, 0, 0), Value::integer(0), Value::integer(64),
                                   Value::integer(72)}),
              "spawn takes a classname, an origin and optional spawnflags");
}

// Covers the trigger classnames under the CoD4 rules, where `spawn` also takes a radius and a
// height.
TEST(Spawn, ScriptSpawnedTriggersTakeTheirContents) {
    EntityFixture f(RULES_COD4);
    // The height is passed as a float and the radius as an integer, so both number kinds are
    // exercised.
    const gsc::VmResult<Value> radius = f.call(
        "spawn", {f.str("trigger_radius"), vec(0, 0, 0), Value::integer(0), Value::integer(64), Value::number(72.0f)});
    ASSERT_TRUE(radius);
    const entity::EntityHandle r = entity::EntityHandle::of(radius->as_entity());
    const trigger::TriggerRecord& rec = f.level->triggers.at(r.packed());
    // A radius of 64 and a height of 72 give a box from -64 to 64 on x and y that stands on the
    // origin, from 0 to 72 on z, rather than being centred on it.
    EXPECT_EQ(rec.shape.mins, (math::Vec3{-64, -64, 0}));
    EXPECT_EQ(rec.shape.maxs, (math::Vec3{64, 64, 72}));
    EXPECT_EQ(f.level->table().get(r.number, r.generation)->contents, 0x40000000u);

    struct Case {
        std::int32_t spawnflags;
        std::uint32_t contents;
    };
    // The contents follow the spawnflags: 0 gives the plain value 0x40000000, 3 adds 0x000C0000 to
    // it, and 8 leaves no contents at all.
    for (const Case& c : {Case{8, 0u}, Case{3, 0x400C0000u}, Case{0, 0x40000000u}}) {
        SCOPED_TRACE(c.spawnflags);
        const gsc::VmResult<Value> made =
            f.call("spawn", {f.str("trigger_multiple"), vec(0, 0, 0), Value::integer(c.spawnflags)});
        ASSERT_TRUE(made);
        const gsc::EntId e = made->as_entity();
        EXPECT_EQ(f.level->table().get(e.number, e.generation)->contents, c.contents);
    }
    // The two-argument trigger_radius is a plain entity.
    const gsc::VmResult<Value> plain = f.call("spawn", {f.str("trigger_radius"), vec(0, 0, 0)});
    // The spawn succeeds, but without a radius and height there is no box to make, so no trigger
    // record is added.
    ASSERT_TRUE(plain);
    EXPECT_FALSE(f.level->triggers.contains(entity::EntityHandle::of(plain->as_entity()).packed()));
}

// The item is given a roll of 90 degrees unless spawnflag 1 is set. The contents are the same in
// both cases, so the flag affects only how it lies.
TEST(Spawn, AWeaponItemLiesOnItsSideUnlessSuspended) {
    EntityFixture f(RULES_COD1_1_1);
    struct Case {
        std::vector<Value> extra;
        math::Vec3 angles;
    };
    for (const Case& c : {Case{{}, {0, 0, 90}}, Case{{Value::integer(1)}, {0, 0, 0}}}) {
        std::vector<Value> args{f.str("mpweapon_kar98k"), vec(0, 0, 0)};
        // The first case adds nothing, which leaves a two-argument spawn without any flags; the
        // second appends a spawnflags value of 1.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const gsc::VmResult<Value> made = f.level->call_builtin(f.ctx, f.atom("spawn"), gsc::Receiver::none(), args);
        ASSERT_TRUE(made) << made.error().text();
        const entity::EntityHandle h = entity::EntityHandle::of(made->as_entity());
        EXPECT_EQ(f.field(h, "angles")->as_vector(), c.angles);
        EXPECT_EQ(f.level->table().get(h.number, h.generation)->contents, 0x407C0108u);
    }
}

// Goes through the small queries on one entity, then the hidden flag, then receivers that must be
// refused.
TEST(EntityQueries, OriginNumberAliveAndVisibility) {
    EntityFixture f;
    const entity::EntityHandle h = f.spawn_one();
    const gsc::Receiver self = gsc::Receiver::entity(h.ent_id());
    f.set(h, "origin", vec(4, 5, 6));
    EXPECT_EQ(f.call("getorigin", {}, self)->as_vector(), (math::Vec3{4, 5, 6}));
    EXPECT_EQ(f.call("getentitynumber", {}, self)->as_int(), static_cast<std::int32_t>(h.number));
    // Without an argument the answer is 0 rather than an error.
    EXPECT_EQ(f.call("isalive", {}, gsc::Receiver::none())->as_int(), 0);
    // A health of 0.5 is above zero but still counts as dead, while the integer 1 further down
    // counts as alive.
    f.set(h, "health", Value::number(0.5f));
    EXPECT_EQ(f.call("isalive", {Value::entity(h.ent_id())})->as_int(), 0);
    f.set(h, "health", Value::integer(1));
    EXPECT_EQ(f.call("isalive", {Value::entity(h.ent_id())})->as_int(), 1);

    ASSERT_TRUE(f.call("hide", {}, self));
    EXPECT_EQ(f.level->table().get(h.number, h.generation)->hidden, 1);
    ASSERT_TRUE(f.call("show", {}, self));
    EXPECT_EQ(f.level->table().get(h.number, h.generation)->hidden, 0);
    // Same number but another generation, as a script would hold after the entity was freed and
    // its number used again. The live entity must not be hidden by it.
    const gsc::Receiver stale = gsc::Receiver::entity({h.number, h.generation + 1});
    EXPECT_EQ(f.call("hide", {}, stale).error().text(), "no such entity");
    // A HUD element is also an entity value, with a live handle of its own, so the builtin has to
    // tell it apart from a game entity and says so in its own error text.
    const gsc::VmResult<Value> hud = f.call("newhudelem", {});
    EXPECT_EQ(f.call("getentitynumber", {}, gsc::Receiver::entity(hud->as_entity())).error().text(),
              "getEntityNumber on a HUD element, not a gentity");
}

// Follows one entity through hide, showtoplayer, hide and show, then lets its viewer leave, and
// last tries arguments and receivers that must fail.
TEST(ShowToPlayer, OneClientSeesItUntilShowAndALeavingClientTakesItAlong) {
    EntityFixture f(RULES_COD2);
    const entity::EntityHandle viewer = f.client(3);
    const entity::EntityHandle h = f.spawn_one();
    const gsc::Receiver self = gsc::Receiver::entity(h.ent_id());
    // Looks the entity up again on each use, so the checks read the record as it stands after the
    // call before them.
    const auto record = [&] { return f.level->table().get(h.number, h.generation); };
    ASSERT_TRUE(f.call("hide", {}, self));
    // The entity is hidden at this point. Showing it to one player must clear the hidden flag as
    // well as store client number 3, or the player would still not see it.
    ASSERT_TRUE(f.call("showtoplayer", {Value::entity(viewer.ent_id())}, self));
    EXPECT_EQ(record()->hidden, 0);
    EXPECT_EQ(record()->shown_only_to, std::optional<std::uint32_t>(3));
    ASSERT_TRUE(f.call("hide", {}, self));
    // Hiding leaves the chosen viewer in place; only `show` removes it.
    EXPECT_EQ(record()->shown_only_to, std::optional<std::uint32_t>(3));
    ASSERT_TRUE(f.call("show", {}, self));
    EXPECT_EQ(record()->shown_only_to, std::nullopt);

    ASSERT_TRUE(f.call("showtoplayer", {Value::entity(viewer.ent_id())}, self));
    // Stands for client 3 leaving. The viewer becomes the "none" number instead of being cleared,
    // because an empty value is what `show` leaves and would open the entity to everyone.
    f.level->table().reset_references_to(3);
    EXPECT_EQ(record()->shown_only_to, std::optional<std::uint32_t>(world::ENTITY_NUM_NONE));

    const entity::EntityHandle other = f.spawn_one();
    const gsc::Receiver hud = gsc::Receiver::entity(f.call("newhudelem", {})->as_entity());
    // One row for each way the call can fail, with the receiver and the arguments varied
    // separately so that the error text shows which check refused it.
    struct Bad {
        const char* what;
        std::vector<Value> args;
        gsc::Receiver receiver;
        const char* error;
    };
    // A wrong argument gives the same text whether it is missing, doubled, no entity, no player or
    // stale. The last two rows pass a valid player and fail on the receiver alone.
    const std::vector<Bad> bad = {
        {"no argument", {}, self, "showToPlayer takes a player"},
        {"two arguments", {Value::entity(viewer.ent_id()), Value::entity(viewer.ent_id())}, self,
         "showToPlayer takes a player"},
        {"not an entity", {Value::integer(3)}, self, "showToPlayer takes a player"},
        {"not a player", {Value::entity(other.ent_id())}, self, "showToPlayer takes a player"},
        {"a stale player", {Value::entity({viewer.number, viewer.generation + 1})}, self,
         "showToPlayer takes a player"},
        {"no receiver", {Value::entity(viewer.ent_id())}, gsc::Receiver::none(), "needs an entity receiver"},
        {"a HUD element", {Value::entity(viewer.ent_id())}, hud, "no such entity"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        const gsc::VmResult<Value> r = f.level->call_builtin(f.ctx, f.atom("showtoplayer"), b.receiver, b.args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), b.error);
    }
    // The plain entity that was offered as a player must not have been marked by the refused call.
    EXPECT_EQ(f.level->table().get(other.number, other.generation)->shown_only_to, std::nullopt);
}

// The switch needs a trigger record, damage data in that record, and a state that is not Refused.
// The test adds these one at a time, and the same error text covers what is lacking.
TEST(GrenadeTouchDamage, OnlyDamageTriggersTakeIt) {
    EntityFixture f;
    const entity::EntityHandle h = f.spawn_one();
    const gsc::Receiver self = gsc::Receiver::entity(h.ent_id());
    EXPECT_EQ(f.call("enablegrenadetouchdamage", {}, self).error().text(), "Currently on supported on damage triggers");
    // The record has the Damage kind but no damage data yet, so the next call must still fail: the
    // kind alone is not enough.
    trigger::insert_trigger(f.level->triggers, h, {}, trigger::TriggerKind::Damage, 0, 0);
    EXPECT_EQ(f.call("disablegrenadetouchdamage", {}, self).error().text(), "Currently on supported on damage triggers");
    f.level->triggers.at(h.packed()).damage = trigger::DamageTriggerData{};
    ASSERT_TRUE(f.call("enablegrenadetouchdamage", {}, self));
    EXPECT_EQ(f.level->triggers.at(h.packed()).damage->grenade_touch_damage, trigger::GrenadeTouch::On);
    ASSERT_TRUE(f.call("disablegrenadetouchdamage", {}, self));
    EXPECT_EQ(f.level->triggers.at(h.packed()).damage->grenade_touch_damage, trigger::GrenadeTouch::Off);
    // Refused is a third state beside On and Off. The failed call must leave it as it is, not turn
    // it into On.
    f.level->triggers.at(h.packed()).damage->grenade_touch_damage = trigger::GrenadeTouch::Refused;
    EXPECT_EQ(f.call("enablegrenadetouchdamage", {}, self).error().text(), "Currently on supported on damage triggers");
    EXPECT_EQ(f.level->triggers.at(h.packed()).damage->grenade_touch_damage, trigger::GrenadeTouch::Refused);
}

// Hint texts live in 32 shared configstring slots. The test fills them all, then shows that known
// texts still work and a new one does not.
TEST(SetHintString, SlotsAreSharedAndLimited) {
    EntityFixture f;
    const entity::EntityHandle plain = f.spawn_one();
    // A plain entity has no trigger record, so it is refused before a slot is looked for.
    EXPECT_EQ(f.call("sethintstring", {f.str("x")}, gsc::Receiver::entity(plain.ent_id())).error().text(),
              "The setHintString command only works on trigger_use entities.");
    // Slot i of the hints is configstring first + i, so "hint 5" is expected at first + 5.
    const std::uint64_t first = f.level->configstring_layout().hint_strings_first;
    std::vector<entity::EntityHandle> uses;
    // 34 triggers: 32 to fill the slots, number 32 to share an existing text and number 33 to ask
    // for one text too many.
    for (int i = 0; i < 34; ++i) {
        uses.push_back(f.spawn_one());
        trigger::insert_trigger(f.level->triggers, uses.back(), {}, trigger::TriggerKind::Use, 0, 0);
    }
    const auto hint_of = [&](entity::EntityHandle h) { return f.level->triggers.at(h.packed()).hint_string; };
    const std::size_t changes = f.level->configstrings().changes.size();
    // An empty text means no hint. It leaves the trigger at -1, takes no slot and sends no
    // configstring change, so the first real text below still gets slot 0.
    ASSERT_TRUE(f.call("sethintstring", {f.str("")}, gsc::Receiver::entity(uses[0].ent_id())));
    EXPECT_EQ(hint_of(uses[0]), -1);
    EXPECT_EQ(f.level->configstrings().changes.size(), changes);
    for (int i = 0; i < 32; ++i) {
        const std::string text = "hint " + std::to_string(i);
        ASSERT_TRUE(f.call("sethintstring", {f.str(text)}, gsc::Receiver::entity(uses[i].ent_id())));
        EXPECT_EQ(hint_of(uses[i]), i);
        EXPECT_EQ(f.level->configstrings().table.at(first + i), text);
    }
    // The same text on another trigger shares the slot.
    ASSERT_TRUE(f.call("sethintstring", {f.str("hint 5")}, gsc::Receiver::entity(uses[32].ent_id())));
    EXPECT_EQ(hint_of(uses[32]), 5);
    // The 33rd different text finds no free slot. The error comes before the trigger is written,
    // so its hint stays at -1.
    EXPECT_EQ(f.call("sethintstring", {f.str("hint 32")}, gsc::Receiver::entity(uses[33].ent_id())).error().text(),
              "Too many different hintstring values. Max allowed is 32 different strings");
    EXPECT_EQ(hint_of(uses[33]), -1);
    // Several values make one text.
    ASSERT_TRUE(f.call("sethintstring", {f.str("hint "), Value::integer(7)}, gsc::Receiver::entity(uses[33].ent_id())));
    // The two values join to "hint 7", which already holds slot 7, so the call succeeds although
    // all slots are taken.
    EXPECT_EQ(hint_of(uses[33]), 7);
}

// A model number that was never set, a number of 0 and a stale handle all read as no brush model,
// so callers need only one test.
TEST(EntityHelpers, BrushModelIndexAndLinkRemoval) {
    EntityFixture f;
    const entity::EntityHandle h = f.spawn_one();
    EXPECT_EQ(entity_brush_model_index(*f.level, h), std::nullopt);
    f.level->table().get(h.number, h.generation)->collision_model = 0;
    EXPECT_EQ(entity_brush_model_index(*f.level, h), std::nullopt);
    f.level->table().get(h.number, h.generation)->collision_model = 4;
    EXPECT_EQ(entity_brush_model_index(*f.level, h), std::optional<std::uint32_t>{4});
    EXPECT_EQ(entity_brush_model_index(*f.level, {h.number, h.generation + 1}), std::nullopt);
    const entity::EntityHandle child = f.spawn_one();
    f.level->linking.links[child] = LinkRecord{};
    remove_entity_link(*f.level, child);
    EXPECT_FALSE(f.level->linking.links.contains(child));
    // Removing a link that is already gone must do nothing.
    remove_entity_link(*f.level, child);
}

// Covers a stale receiver, a level without collision, a clean drop to the floor and a drop that
// ends inside a wall. The last case still moves the entity and only adds a warning.
TEST(PlaceSpawnPoint, DropsToTheFloorAndWarnsInSolid) {
    EntityFixture f;
    // An entity's origin always reads as a vector; a stale handle reads none.
    const entity::EntityHandle bare = f.spawn_one();
    // The generation is one too high, so the handle names no live entity.
    const gsc::VmResult<Value> stale =
        f.call("placespawnpoint", {}, gsc::Receiver::entity({bare.number, bare.generation + 1}));
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().text(), "no such entity");
    const entity::EntityHandle h = f.spawn_one();
    f.set(h, "origin", vec(0, 0, 50));
    // Without a collision world nothing moves.
    ASSERT_TRUE(f.call("placespawnpoint", {}, gsc::Receiver::entity(h.ent_id())));
    EXPECT_EQ(f.field(h, "origin")->as_vector(), (math::Vec3{0, 0, 50}));

    world::CollisionWorld room = world::build_collision_world(tools::scene_box_room().record, {});
    // From here on the drop has something to hit, so the same entity that stayed at height 50 now
    // falls.
    f.level->geometry.collision_world = &room;
    ASSERT_TRUE(f.call("placespawnpoint", {}, gsc::Receiver::entity(h.ent_id())));
    const math::Vec3 landed = f.field(h, "origin")->as_vector();
    EXPECT_EQ(landed[0], 0.0f);
    EXPECT_EQ(landed[1], 0.0f);
    // The trace may stop slightly above the floor, so the test allows a height from 0 up to 0.2
    // instead of an exact 0.
    EXPECT_GE(landed[2], 0.0f);
    EXPECT_LT(landed[2], 0.2f);

    // Created before the call, since it has to be in place when the warning is written.
    brov::testing::LogCapture log("place_spawn_point_in_solid.log", "warn");
    const entity::EntityHandle stuck = f.spawn_one();
    // x = -250 is close enough to the side wall for the player-sized box to reach into it, while
    // the point falls the same way as before.
    f.set(stuck, "origin", vec(-250, 0, 50));
    ASSERT_TRUE(f.call("placespawnpoint", {}, gsc::Receiver::entity(stuck.ent_id())));
    const math::Vec3 at = f.field(stuck, "origin")->as_vector();
    // Part of the box stays in the side wall; the floor stops it.
    EXPECT_EQ(at[0], -250.0f);
    EXPECT_LT(at[2], 0.2f);
    // The warning prints whole numbers, so the expected text is built from the landed position cut
    // to integers: a height of 0.1 is written as 0.
    const std::string expected = "gsc: spawn point entity " + std::to_string(stuck.number) + " is in solid at (" +
                                 std::to_string(static_cast<int>(at[0])) + ", " + std::to_string(static_cast<int>(at[1])) +
                                 ", " + std::to_string(static_cast<int>(at[2])) + ")";
    EXPECT_NE(log.text().find(expected), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("brov_server::game::builtins::entity"), std::string::npos);
    // The room is destroyed before the fixture, as it was declared later, so the level must let go
    // of it here.
    f.level->geometry.collision_world = nullptr;
}

// Uses the trigger twice without a delay, then once with one, and last uses an entity that has
// nothing to react.
TEST(UseBy, TogglesAHurtTriggerAndAlwaysNotifies) {
    EntityFixture f;
    const entity::EntityHandle user = f.spawn_one();
    const entity::EntityHandle hurt = f.spawn_one();
    const gsc::Receiver self = gsc::Receiver::entity(hurt.ent_id());
    // The trigger record does not exist yet, so this failure comes from the argument alone.
    EXPECT_EQ(f.call("useby", {Value::integer(1)}, self).error().text(), "not an entity");
    trigger::insert_hurt_trigger(f.level->triggers, hurt, {}, 0, 0, 0.0f);
    // Compared with its own earlier value, so the test checks the toggle without depending on
    // which state the trigger starts in.
    const std::uint8_t before = f.level->triggers.at(hurt.packed()).fired_or_off;
    ASSERT_TRUE(f.call("useby", {Value::entity(user.ent_id())}, self));
    EXPECT_NE(f.level->triggers.at(hurt.packed()).fired_or_off, before);
    // Without a delay no think is left behind that could switch the trigger back later.
    EXPECT_EQ(f.level->table().get(hurt.number, hurt.generation)->think.kind, entity::THINK_NONE);
    ASSERT_TRUE(f.call("useby", {Value::entity(user.ent_id())}, self));
    EXPECT_EQ(f.level->triggers.at(hurt.packed()).fired_or_off, before);

    // A delay ends the switch by a think.
    f.level->triggers.at(hurt.packed()).life = 2.0f;
    f.level->level_clock.time = 1000;
    // With a delay of 2 seconds at time 1000 the switch ends at 1000 + 2 * 1000 = 3000.
    ASSERT_TRUE(f.call("useby", {Value::entity(user.ent_id())}, self));
    const entity::GameEntity* e = f.level->table().get(hurt.number, hurt.generation);
    EXPECT_EQ(e->think.kind, 6u);
    // The end time is kept as the bit pattern of a float in an integer field, so the expected 3000
    // has to be cast in the same way.
    EXPECT_EQ(e->think.value, std::bit_cast<std::uint32_t>(3000.0f));
    // The think first runs 50 ms after the use, long before the end time of 3000, so the end time
    // has to be carried in the think's value.
    EXPECT_EQ(e->next_think, 1050);

    // An entity nothing takes is left as it is.
    const entity::EntityHandle plain = f.spawn_one();
    ASSERT_TRUE(f.call("useby", {Value::entity(user.ent_id())}, gsc::Receiver::entity(plain.ent_id())));
    // The use must not create a record for an entity that had none.
    EXPECT_FALSE(f.level->triggers.contains(plain.packed()));
}

// A spawner takes the use last: its drop comes due 100 ms later, and it is
// relinked.
TEST(UseBy, ASpawnerDropsItsItemAfterATenthOfASecond) {
    EntityFixture f;
    const entity::EntityHandle user = f.spawn_one();
    const entity::EntityHandle spawner = f.spawn_one();
    // Membership in this set is all that makes the entity a spawner here.
    f.level->items.spawners.insert(spawner.packed());
    f.level->level_clock.time = 2000;
    ASSERT_TRUE(f.call("useby", {Value::entity(user.ent_id())}, gsc::Receiver::entity(spawner.ent_id())));
    const entity::GameEntity* e = f.level->table().get(spawner.number, spawner.generation);
    EXPECT_EQ(e->think.kind, 7u);
    // 2000 + 100 ms.
    EXPECT_EQ(e->next_think, 2100);
    // No longer a spawner: nothing takes the use.
    f.level->items.spawners.clear();
    f.level->level_clock.time = 3000;
    ASSERT_TRUE(f.call("useby", {Value::entity(user.ent_id())}, gsc::Receiver::entity(spawner.ent_id())));
    // Had the use been taken again at time 3000, this would read 3100. The old 2100 shows that the
    // entity was left alone.
    EXPECT_EQ(f.level->table().get(spawner.number, spawner.generation)->next_think, 2100);
}

// Deleting happens in two steps: the entity is marked and notified at once, and its slot is freed
// by a think 100 ms later. Until then its handle stays valid.
TEST(Delete, NotifiesDeathAndFreesLater) {
    EntityFixture f;
    const entity::EntityHandle h = f.spawn_one();
    f.level->level_clock.time = 400;
    // Drops whatever the spawn may have notified, so that the count below is that of the delete.
    f.notifies.clear();
    ASSERT_TRUE(f.call("delete", {}, gsc::Receiver::entity(h.ent_id())));
    ASSERT_EQ(f.notifies.size(), 1u);
    EXPECT_EQ(f.atoms.text(f.notifies[0].event), "death");
    // The event carries the deleted entity itself as its only argument.
    EXPECT_EQ(f.notifies[0].args, std::vector<Value>{Value::entity(h.ent_id())});
    const entity::GameEntity* e = f.level->table().get(h.number, h.generation);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->deleted, 1);
    EXPECT_EQ(e->think.kind, 0u);
    // 400 + 100 ms.
    EXPECT_EQ(e->next_think, 500);
    // Still found while its teardown waits.
    EXPECT_EQ(f.numbers(*f.call("getentarray", {})), std::vector<std::uint32_t>{h.number});
}

// Under the CoD1 rules a client entity gets its notification but is neither marked nor given a
// think, so the player keeps its entity.
TEST(Delete, ACod1PlayerIsOnlyNotified) {
    EntityFixture f;
    const entity::EntityHandle c = f.client(0);
    f.notifies.clear();
    ASSERT_TRUE(f.call("delete", {}, gsc::Receiver::entity(c.ent_id())));
    ASSERT_EQ(f.notifies.size(), 1u);
    const entity::GameEntity* e = f.level->table().get(c.number, c.generation);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->deleted, 0);
    EXPECT_EQ(e->think.kind, entity::THINK_NONE);
}

// CoD4 differs from the CoD1 tests above in two ways: a client is an error instead of a bare
// notification, and a freed number joins the queue during the call instead of later.
TEST(Delete, Cod4RefusesAClientAndQueuesTheNumberAtOnce) {
    EntityFixture f(RULES_COD4);
    const entity::EntityHandle c = f.client(0);
    f.notifies.clear();
    const gsc::VmResult<Value> refused = f.call("delete", {}, gsc::Receiver::entity(c.ent_id()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Cannot delete a client entity");
    // The refusal comes before the notification, so scripts never hear of a death that did not
    // happen.
    EXPECT_TRUE(f.notifies.empty());
    const entity::EntityHandle h = f.spawn_one();
    // Counted after the spawn, which may itself take a number from this queue.
    const std::size_t queued = f.level->table().free_numbers().size();
    ASSERT_TRUE(f.call("delete", {}, gsc::Receiver::entity(h.ent_id())));
    ASSERT_EQ(f.level->table().free_numbers().size(), queued + 1);
    // The number goes to the back of the queue, behind those already waiting.
    EXPECT_EQ(f.level->table().free_numbers().back().number, h.number);
    // The old handle still finds the entity, now marked as deleted, although its number is already
    // queued.
    EXPECT_EQ(f.level->table().get(h.number, h.generation)->deleted, 1);
}

// A model can be registered only while the precache window is open. Afterwards a name must match a
// registered one, ignoring case, and the entity gets the registered spelling.
TEST(SetModel, TakesThePrecachedTextAndRegistersOnlyWhileOpen) {
    EntityFixture f;
    const entity::EntityHandle h = f.spawn_one();
    const gsc::Receiver self = gsc::Receiver::entity(h.ent_id());
    EXPECT_EQ(f.call("setmodel", {Value::integer(1)}, self).error().text(), "setModel takes a model name");
    // Opened by hand, so the first call both registers the model and sets it.
    f.level->level_start.precache_window_open = true;
    ASSERT_TRUE(f.call("setmodel", {f.str("xmodel/Crate")}, self));
    EXPECT_EQ(f.text_of(*f.field(h, "model")), "xmodel/Crate");
    f.level->level_start.precache_window_open = false;
    // The text as precached, whatever the case asked for.
    ASSERT_TRUE(f.call("setmodel", {f.str("xmodel/crate")}, self));
    EXPECT_EQ(f.text_of(*f.field(h, "model")), "xmodel/Crate");
    const gsc::VmResult<Value> missing = f.call("setmodel", {f.str("xmodel/barrel")}, self);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "model 'xmodel/barrel' not precached");
    // The refused call must leave the earlier model in place.
    EXPECT_EQ(f.text_of(*f.field(h, "model")), "xmodel/Crate");
}

// A client entity keeps the player's box: setmodel links it again with
// the box and contents its area row holds, so contents changed without a
// relink take effect.
TEST(SetModel, LinksAClientEntityAgainWithTheBoxItHolds) {
    EntityFixture f;
    const entity::EntityHandle c = f.client(0);
    area::AreaTree& tree = f.level->geometry.area_tree;
    // The row for the client is written by hand below, so a tree must exist; one is built only
    // when the fixture has none.
    if (tree.links.empty()) tree = area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
    area::AreaLinkParams params;
    params.absmin = {-16.0f, -16.0f, 0.0f};
    params.absmax = {16.0f, 16.0f, 72.0f};
    params.contents = 0x2000001u;
    area::area_link_entity(tree, c.number, params);
    // Changes the contents without linking again. The row now wants 0x2000000 while it is still
    // linked as 0x2000001, the mismatch that setmodel has to settle.
    tree.links[c.number].contents = 0x2000000u;
    f.level->level_start.precache_window_open = true;
    ASSERT_TRUE(f.call("setmodel", {f.str("xmodel/playerbody")}, gsc::Receiver::entity(c.ent_id())));
    const area::AreaLink& row = tree.links[c.number];
    EXPECT_TRUE(row.linked());
    // The contents used for linking now agree with the changed value, which proves that a relink
    // took place.
    EXPECT_EQ(row.link_contents, 0x2000000u);
    EXPECT_EQ(row.absmin, params.absmin);
    EXPECT_EQ(row.absmax, params.absmax);
    // The area rectangle is the x and y part of the unchanged box: minima -16, -16 and maxima 16,
    // 16.
    EXPECT_EQ(row.box, (area::AreaRect{-16.0f, -16.0f, 16.0f, 16.0f}));
}

// Checks the argument errors first, then which entities may be linked, then the separate way a
// player takes. The calls build on one another, so their order matters.
TEST(LinkTo, ArgumentsAndSupportedEntities) {
    EntityFixture f;
    const entity::EntityHandle parent = f.spawn_one();
    f.set(parent, "classname", f.str("script_origin"));
    const entity::EntityHandle child = f.spawn_one();
    f.set(child, "classname", f.str("script_origin"));
    const gsc::Receiver self = gsc::Receiver::entity(child.ent_id());
    const Value p = Value::entity(parent.ent_id());
    // Gives the error text, or "succeeded", so that good and bad calls can be compared in the same
    // form.
    const auto error = [&](gsc::Receiver r, std::initializer_list<Value> args) {
        const gsc::VmResult<Value> out = f.call("linkto", args, r);
        return out ? std::string("succeeded") : std::string(out.error().text());
    };
    EXPECT_EQ(error(self, {Value::integer(1)}), "linkTo needs an entity to link to");
    EXPECT_EQ(error(self, {p, Value::integer(1)}), "linkTo's tag must be a string");
    // An offset without angles is refused: the two vectors come together or not at all.
    EXPECT_EQ(error(self, {p, f.str(""), vec(1, 2, 3)}), "linkTo's offsets must be two vectors");
    EXPECT_EQ(error(self, {p, f.str(""), vec(1, 2, 3), Value::integer(0)}), "linkTo's offsets must be two vectors");
    // None of the four refused calls may have left a link behind.
    EXPECT_FALSE(f.level->linking.links.contains(child));

    // A trigger does not take links by itself, whatever its parent. Adding it to the enabled set,
    // as enablelinkto does, is enough to make the same call succeed.
    const entity::EntityHandle trigger = f.spawn_one();
    f.set(trigger, "classname", f.str("trigger_multiple"));
    EXPECT_EQ(error(gsc::Receiver::entity(trigger.ent_id()), {p}),
              "entity (classname: 'trigger_multiple') does not currently support linkTo");
    f.level->linking.linkto_enabled.insert(trigger.packed());
    EXPECT_EQ(error(gsc::Receiver::entity(trigger.ent_id()), {p}), "succeeded");

    EXPECT_EQ(error(self, {p}), "succeeded");
    ASSERT_TRUE(f.level->linking.links.contains(child));
    EXPECT_EQ(f.level->linking.links.at(child).parent, parent);
    // Without a tag argument the link stores no tag, which is not the same as an empty string.
    EXPECT_EQ(f.level->linking.links.at(child).tag, std::nullopt);
    EXPECT_EQ(error(self, {p, f.str(""), vec(1, 2, 3), vec(0, 90, 0)}), "succeeded");
    // A player is not linked here, whatever the other arguments: the game
    // frame links it from the queued operation.
    const entity::EntityHandle player = f.client(0);
    // The integer in the tag's place fails for an ordinary entity, as shown above. For a player it
    // goes unread and the call succeeds.
    EXPECT_EQ(error(gsc::Receiver::entity(player.ent_id()), {p, Value::integer(1)}), "succeeded");
    EXPECT_FALSE(f.level->linking.links.contains(player));
    // One operation is queued in place of a link record, and it names the parent to link to.
    ASSERT_EQ(f.level->clients.link_ops.size(), 1u);
    EXPECT_EQ(f.level->clients.link_ops[0].kind, ClientLinkOp::LINK);
    EXPECT_EQ(f.level->clients.link_ops[0].entity, parent);
    // The link's own failures pass through as their texts.
    EXPECT_EQ(error(gsc::Receiver::entity(parent.ent_id()), {Value::entity(child.ent_id())}),
              "failed to link entity since parent has no model");
}

// Covers how the "model" key selects a box, including a number past the end of the list and a key
// that is no number.
TEST(SpawnSetModel, AScriptBrushModelTakesItsInlineModelsBox) {
    EntityFixture f;
    world::MapWorld map;
    // Three boxes of different sizes, so the result shows which model was taken.
    map.model_bounds = {{{-1, -1, -1}, {1, 1, 1}}, {{-4, -4, -4}, {4, 4, 4}}, {{-8, -8, 0}, {8, 8, 16}}};
    f.level->geometry.map_world = &map;
    struct Case {
        const char* model;
        math::Vec3 mins;
        math::Vec3 maxs;
    };
    // "*3" lies past the last model and gives a zero box. "*+2" reads as 2. "*a" does not parse
    // and becomes 0, so it takes the box of model 0. "*1" is the plain form.
    for (const Case& c : {Case{"*3", {0, 0, 0}, {0, 0, 0}}, Case{"*+2", {-8, -8, 0}, {8, 8, 16}},
                          Case{"*a", {-1, -1, -1}, {1, 1, 1}}, Case{"*1", {-4, -4, -4}, {4, 4, 4}}}) {
        SCOPED_TRACE(c.model);
        const entity::EntityHandle h = f.spawn_one();
        world::SpawnArgs keys;
        keys.pairs = {{"model", c.model}};
        spawn_set_model(*f.level, f.ctx, keys, h, "script_brushmodel");
        const entity::GameEntity* e = f.level->table().get(h.number, h.generation);
        EXPECT_EQ(e->mins, c.mins);
        EXPECT_EQ(e->maxs, c.maxs);
        // The contents and the shape are the same in all four cases, even when the model has no
        // box.
        EXPECT_EQ(e->contents, 1u);
        EXPECT_EQ(e->shape, entity::EntityShape::BrushModel);
    }
    // Another classname is left alone.
    const entity::EntityHandle other = f.spawn_one();
    spawn_set_model(*f.level, f.ctx, {}, other, "script_origin");
    EXPECT_EQ(f.level->table().get(other.number, other.generation)->shape, entity::EntityShape::None);
    // The map goes out of scope before the fixture, so the pointer is cleared first.
    f.level->geometry.map_world = nullptr;
}

// A deleted brush entity must stop blocking at once, not when its slot is freed later, so the flag
// is checked right after the call.
TEST(Delete, ClearsTheSolidFlagOfItsBrushModel) {
    EntityFixture f;
    world::CollisionWorld room = world::build_collision_world(tools::scene_room_with_door_and_trigger().record, {});
    f.level->geometry.collision_world = &room;
    const entity::EntityHandle door = f.spawn_one();
    // Ties the entity to submodel 1 of the room, the one switched on in the next line.
    f.level->table().get(door.number, door.generation)->collision_model = 1;
    room.set_submodel_enabled(1, 1);
    const std::uint64_t changes = f.level->geometry.collision_changes;
    ASSERT_TRUE(f.call("delete", {}, gsc::Receiver::entity(door.ent_id())));
    EXPECT_EQ(room.submodel_enabled_at(1), 0);
    // The change is also counted, once for the one delete.
    EXPECT_EQ(f.level->geometry.collision_changes, changes + 1);
    f.level->geometry.collision_world = nullptr;
}

// The revision rises by one when a builtin acts on a brush model that the installed world holds,
// and stays put otherwise. The rows take away one condition at a time: the model, its presence in
// the room and the world itself.
TEST(BrushRevision, CountsEachDeleteSolidAndNotsolidOfABrushTheWorldHolds) {
    struct Case {
        const char* builtin;
        // The entity's brush model: 0 none (a point entity), 9 one the room
        // does not hold.
        std::uint32_t model;
        bool world;
        std::uint32_t added;
    };
    for (const Case& c : {Case{"notsolid", 1, true, 1}, Case{"solid", 1, true, 1}, Case{"delete", 1, true, 1},
                          Case{"notsolid", 0, true, 0}, Case{"solid", 0, true, 0}, Case{"delete", 0, true, 0},
                          Case{"notsolid", 9, true, 0}, Case{"delete", 9, true, 0}, Case{"notsolid", 1, false, 0},
                          Case{"delete", 1, false, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.builtin << " model " << c.model << " world " << c.world);
        EntityFixture f;
        world::CollisionWorld room = world::build_collision_world(tools::scene_room_with_door_and_trigger().record, {});
        // Without this the entity still has its model number, but there is no world to hold the
        // brush.
        if (c.world) f.level->geometry.collision_world = &room;
        const entity::EntityHandle h = f.spawn_one();
        // For 0 the field stays as the spawn left it, which is the state of a true point entity.
        if (c.model != 0) f.level->table().get(h.number, h.generation)->collision_model = c.model;
        const std::uint32_t before = f.level->geometry.brush_revision;
        ASSERT_TRUE(f.call(c.builtin, {}, gsc::Receiver::entity(h.ent_id())));
        // Compared with the value taken after the spawn, so only the builtin's own effect is
        // counted.
        EXPECT_EQ(f.level->geometry.brush_revision, before + c.added);
        f.level->geometry.collision_world = nullptr;
    }
}

// The second call finds the brush already off and changes nothing, yet it counts. The revision
// therefore counts calls, and an unchanged flag does not mean an unchanged revision.
TEST(BrushRevision, TwoNotsolidsInARowCountTwice) {
    EntityFixture f;
    world::CollisionWorld room = world::build_collision_world(tools::scene_room_with_door_and_trigger().record, {});
    f.level->geometry.collision_world = &room;
    const entity::EntityHandle door = f.spawn_one();
    f.level->table().get(door.number, door.generation)->collision_model = 1;
    const std::uint32_t before = f.level->geometry.brush_revision;
    ASSERT_TRUE(f.call("notsolid", {}, gsc::Receiver::entity(door.ent_id())));
    ASSERT_TRUE(f.call("notsolid", {}, gsc::Receiver::entity(door.ent_id())));
    EXPECT_EQ(f.level->geometry.brush_revision, before + 2);
    f.level->geometry.collision_world = nullptr;
}

// Valid forms are a star and digits with an optional plus. A missing star, a minus, a missing
// number and letters all give 0, which is also the number of the first model, so callers cannot
// tell an error from "*0".
TEST(InlineModelNumbers, StarForms) {
    struct Case {
        const char* key;
        std::uint32_t n;
    };
    // 99999999999 is above the 32-bit limit of 4294967295 and gives 0 instead of a wrapped number.
    for (const Case& c : {Case{"*3", 3}, Case{"*+2", 2}, Case{"*a", 0}, Case{"*", 0}, Case{"*+", 0}, Case{"*-1", 0},
                          Case{"3", 0}, Case{"*99999999999", 0}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(inline_model_number(c.key), c.n);
    }
}

// Places a capsule of horizontal size 4 against a box that reaches 10 units from the centre on
// every axis.
TEST(CapsuleInBrushes, PlanesOfEachBrushInOrder) {
    const std::vector<world::CollisionPlane> unit_box = {
        {{1, 0, 0}, 10}, {{-1, 0, 0}, 10}, {{0, 1, 0}, 10}, {{0, -1, 0}, 10}, {{0, 0, 1}, 10}, {{0, 0, -1}, 10},
    };
    const std::vector<std::vector<world::CollisionPlane>> brushes{unit_box};
    EXPECT_TRUE(capsule_in_brushes(brushes, {0, 0, 0}, {0, 0, 0}, {4, 4, 8}));
    // The point is 13 - 10 = 3 units outside the face, less than the 4 units the capsule adds, so
    // it still reaches the brush.
    EXPECT_TRUE(capsule_in_brushes(brushes, {13, 0, 0}, {0, 0, 0}, {4, 4, 8}));
    // Here the distance is 15 - 10 = 5, more than 4, so the capsule stays clear.
    EXPECT_FALSE(capsule_in_brushes(brushes, {15, 0, 0}, {0, 0, 0}, {4, 4, 8}));
    EXPECT_FALSE(capsule_in_brushes({}, {0, 0, 0}, {0, 0, 0}, {4, 4, 8}));
    const std::vector<std::vector<world::CollisionPlane>> empty_brush{{}};
    // No plane can rule the point out, so even one a million units away counts as inside. This is
    // the opposite of the empty brush list above it.
    EXPECT_TRUE(capsule_in_brushes(empty_brush, {1e6f, 0, 0}, {0, 0, 0}, {1, 1, 1}));
}

// The queued offset is the player's position as seen from the parent, measured along the parent's
// axes. The same world distance is used with two parent angles to show the rotation.
TEST(LinkTo, APlayerQueuesItsOffsetInTheParentsAxes) {
    EntityFixture f;
    const entity::EntityHandle player = f.client(0);
    f.set(player, "origin", vec(10, 25, 8));
    const entity::EntityHandle plain = f.spawn_one();
    f.set(plain, "origin", vec(10, 20, 0));
    f.set(plain, "angles", vec(0, 0, 0));
    ASSERT_TRUE(f.call("linkto", {Value::entity(plain.ent_id())}, gsc::Receiver::entity(player.ent_id())));
    ASSERT_EQ(f.level->clients.link_ops.size(), 1u);
    const ClientLinkOp& flat = f.level->clients.link_ops[0];
    EXPECT_EQ(flat.client, player.number);
    EXPECT_EQ(flat.kind, ClientLinkOp::LINK);
    // (10, 25, 8) minus (10, 20, 0) is (0, 5, 8), and with zero angles the parent's axes are those
    // of the world.
    EXPECT_EQ(flat.offset, (math::Vec3{0, 5, 8}));
    EXPECT_EQ(flat.entity, plain);

    // Turned a quarter to the left, the parent sees the player ahead of it.
    const entity::EntityHandle turned = f.spawn_one();
    f.set(turned, "origin", vec(10, 20, 0));
    f.set(turned, "angles", vec(0, 90, 0));
    // The tag and the lone vector would be an error for an ordinary entity. A player's link
    // ignores them and works out the offset from the two positions.
    ASSERT_TRUE(f.call("linkto", {Value::entity(turned.ent_id()), f.str("tag_x"), vec(1, 1, 1)},
                       gsc::Receiver::entity(player.ent_id())));
    ASSERT_EQ(f.level->clients.link_ops.size(), 2u);
    const math::Vec3 offset = f.level->clients.link_ops[1].offset;
    // At yaw 90 the parent's forward is world +y, so the 5 units on y become 5 units ahead and
    // nothing to the side. The rotation goes through sine and cosine, hence the tolerance on these
    // two axes.
    EXPECT_NEAR(offset[0], 5.0f, 1e-5f);
    EXPECT_NEAR(offset[1], 0.0f, 1e-5f);
    EXPECT_EQ(offset[2], 8.0f);
    EXPECT_FALSE(f.level->linking.links.contains(player));
}

// A player's unlink waits in the same queue as its link, so the two are carried out in order. For
// other entities the record goes during the call.
TEST(Unlink, APlayerIsQueuedAnotherEntityLosesItsLinkAtOnce) {
    EntityFixture f;
    EXPECT_EQ(f.call("unlink", {}, gsc::Receiver::none()).error().text(), "needs an entity receiver");
    const entity::EntityHandle player = f.client(3);
    ASSERT_TRUE(f.call("unlink", {}, gsc::Receiver::entity(player.ent_id())));
    ASSERT_EQ(f.level->clients.link_ops.size(), 1u);
    // The operation holds the client's number and kind; the offset and the entity stay empty,
    // since an unlink needs neither.
    EXPECT_EQ(f.level->clients.link_ops[0], (ClientLinkOp{3, ClientLinkOp::UNLINK, {}, {}}));

    const entity::EntityHandle gun = f.spawn_one();
    f.level->linking.links[gun] = LinkRecord{};
    // The entity is given a turret record too, because a turret has to be told that its link is
    // gone.
    f.level->linking.turrets.insert_or_assign(gun, TurretRecord{});
    ASSERT_TRUE(f.call("unlink", {}, gsc::Receiver::entity(gun.ent_id())));
    EXPECT_FALSE(f.level->linking.links.contains(gun));
    // The turret record itself stays, with the change marked in it.
    EXPECT_EQ(f.level->linking.turrets.at(gun).link_changed, true);
    // Unlinking what is not linked, or a stale handle, is no error.
    ASSERT_TRUE(f.call("unlink", {}, gsc::Receiver::entity(gun.ent_id())));
    ASSERT_TRUE(f.call("unlink", {}, gsc::Receiver::entity({gun.number, gun.generation + 1})));
    // Still just the player's operation: the calls on the gun queued nothing.
    EXPECT_EQ(f.level->clients.link_ops.size(), 1u);
}

// The builtin adds an entity to the enabled set. It refuses those already able to link, whether by
// an earlier call or by their kind, and those in a state that does not allow it.
TEST(EnableLinkTo, OnceForEntitiesThatDoNotTakeLinksAlready) {
    EntityFixture f;
    const auto error = [&](entity::EntityHandle h) {
        const gsc::VmResult<Value> out = f.call("enablelinkto", {}, gsc::Receiver::entity(h.ent_id()));
        return out ? std::string("succeeded") : std::string(out.error().text());
    };
    EXPECT_EQ(f.call("enablelinkto", {}, gsc::Receiver::none()).error().text(), "needs an entity receiver");
    const entity::EntityHandle trigger = f.spawn_one();
    f.set(trigger, "classname", f.str("trigger_use"));
    EXPECT_EQ(error(trigger), "succeeded");
    EXPECT_TRUE(f.level->linking.linkto_enabled.contains(trigger.packed()));
    EXPECT_EQ(error(trigger), "entity already has linkTo enabled");
    // A client and, below, an entity with a turret record take links without being enabled, so
    // they get the same answer as a second call.
    EXPECT_EQ(error(f.client(0)), "entity already has linkTo enabled");
    const entity::EntityHandle gun = f.spawn_one();
    f.level->linking.turrets.insert_or_assign(gun, TurretRecord{});
    EXPECT_EQ(error(gun), "entity already has linkTo enabled");

    // A pending timed action refuses all but a trigger_multiple.
    struct Case {
        const char* classname;
        const char* outcome;
    };
    for (const Case& c : {Case{"trigger_radius", "entity (classname: 'trigger_radius') does not currently support "
                                                 "enableLinkTo"},
                          Case{"Trigger_Multiple", "succeeded"}}) {
        SCOPED_TRACE(c.classname);
        const entity::EntityHandle h = f.spawn_one();
        f.set(h, "classname", f.str(c.classname));
        // A think time other than 0 means that an action is pending.
        f.level->table().get(h.number, h.generation)->next_think = 500;
        // "Trigger_Multiple" passes with the same pending think, which also shows that the
        // classname is compared without regard to case.
        EXPECT_EQ(error(h), c.outcome);
    }
    const entity::EntityHandle gone = f.spawn_one();
    ASSERT_TRUE(f.call("delete", {}, gsc::Receiver::entity(gone.ent_id())));
    // A deleted entity is still in the table, but its classname reads as empty in the message.
    EXPECT_EQ(error(gone), "entity (classname: '') does not currently support enableLinkTo");
    // A number that was never spawned gives the same text as the deleted entity, not the
    // stale-handle error of other builtins.
    EXPECT_EQ(error({trigger.number + 100, 0}), "entity (classname: '') does not currently support enableLinkTo");

    // Enabled, a trigger takes links.
    const entity::EntityHandle parent = f.spawn_one();
    f.set(parent, "model", f.str("xmodel/crate"));
    // Without the enablelinkto call above this would be refused because of the classname.
    ASSERT_TRUE(f.call("linkto", {Value::entity(parent.ent_id())}, gsc::Receiver::entity(trigger.ent_id())));
    EXPECT_TRUE(f.level->linking.links.contains(trigger));
}

// Counts real searches of the table through the cache's own counter. The results alone could not
// show whether an answer came from the cache.
TEST(GetEntArray, RepeatedSearchesAreAnsweredFromTheCacheUntilSomethingMoves) {
    EntityFixture f;
    const entity::EntityHandle a = f.spawn_one();
    const entity::EntityHandle b = f.spawn_one();
    f.set(a, "targetname", f.str("door"));
    f.set(b, "targetname", f.str("gate"));
    // A reference, so every check below reads the current count.
    std::uint64_t& scans = f.level->ent_array_cache.scans;
    const auto search = [&](std::string_view value, std::string_view key) {
        return f.numbers(*f.call("getentarray", {f.str(value), f.str(key)}));
    };
    EXPECT_EQ(search("door", "targetname"), std::vector<std::uint32_t>{a.number});
    EXPECT_EQ(scans, 1u);
    // The field name folds before the cache is asked, so this spelling shares the entry made by
    // the search before it.
    EXPECT_EQ(search("door", "TargetName"), std::vector<std::uint32_t>{a.number});
    EXPECT_EQ(search("door", "targetname"), std::vector<std::uint32_t>{a.number});
    EXPECT_EQ(scans, 1u);
    // Another value is another entry.
    EXPECT_EQ(search("gate", "targetname"), std::vector<std::uint32_t>{b.number});
    EXPECT_EQ(search("gate", "targetname"), std::vector<std::uint32_t>{b.number});
    // Two different values have been searched for so far, and repeats of either cost nothing.
    EXPECT_EQ(scans, 2u);

    // A write of the field moves its version: the entry is made again.
    f.set(b, "targetname", f.str("door"));
    EXPECT_EQ(search("door", "targetname"), (std::vector<std::uint32_t>{a.number, b.number}));
    // Only the changed field's entry is made again, and the repeat that follows is served from it.
    EXPECT_EQ(scans, 3u);
    EXPECT_EQ(search("door", "targetname"), (std::vector<std::uint32_t>{a.number, b.number}));
    EXPECT_EQ(scans, 3u);

    // A new entity moves the access count: everything is searched again.
    const entity::EntityHandle c = f.spawn_one();
    f.set(c, "targetname", f.str("door"));
    EXPECT_EQ(search("door", "targetname"), (std::vector<std::uint32_t>{a.number, b.number, c.number}));
    // The spawn and the write both make the entry outdated, but the search that follows costs only
    // one scan.
    EXPECT_EQ(scans, 4u);

    // Searches that are not string searches of plain cell fields are never
    // kept: another value kind, an engine-handled field, a script field.
    (void)f.call("getentarray", {Value::integer(1), f.str("targetname")});
    (void)f.call("getentarray", {Value::integer(1), f.str("targetname")});
    (void)search("x", "origin");
    (void)search("x", "origin");
    f.set(a, "weight", f.str("heavy"));
    EXPECT_EQ(search("heavy", "weight"), std::vector<std::uint32_t>{a.number});
    f.set(b, "weight", f.str("heavy"));
    // The list includes b straight after the write, since nothing was kept from the search before.
    EXPECT_EQ(search("heavy", "weight"), (std::vector<std::uint32_t>{a.number, b.number}));
    // Six more than the 4 before: two integer searches, two on origin and two on weight, all of
    // them scanned.
    EXPECT_EQ(scans, 10u);
    // The answer without arguments is no search.
    (void)f.call("getentarray", {});
    EXPECT_EQ(scans, 10u);
}

// For a player the health in the client record decides, so the test writes that record and not the
// entity's field.
TEST(IsAlive, APlayerByItsClientRecordsHealth) {
    EntityFixture f;
    const entity::EntityHandle player = f.client(1);
    // Index 1 is written below, so the test stops here if the list is too short.
    ASSERT_GT(f.level->clients.records.size(), 1u);
    const Value p = Value::entity(player.ent_id());
    f.level->clients.records[1].health = 0;
    EXPECT_EQ(f.call("isalive", {p})->as_int(), 0);
    f.level->clients.records[1].health = 100;
    // The additional argument is ignored; it is neither an error nor part of the answer.
    EXPECT_EQ(f.call("isalive", {p, Value::integer(0)})->as_int(), 1);
    f.level->clients.records[1].health = -5;
    // Negative health is dead, like 0.
    EXPECT_EQ(f.call("isalive", {p})->as_int(), 0);
    // The record still has its old health, but a stale handle and a value that is no entity both
    // answer 0 without an error.
    EXPECT_EQ(f.call("isalive", {Value::entity({player.number, player.generation + 1})})->as_int(), 0);
    EXPECT_EQ(f.call("isalive", {Value::integer(1)})->as_int(), 0);
}

// Tells apart an empty result, which means that the value is no player, from a player whose name
// cannot be shown.
TEST(PlayerNameForPrint, ANamedClientOrNothing) {
    EntityFixture f;
    const entity::EntityHandle player = f.client(0);
    entity::GameEntity* e = f.level->table().get(player.number, player.generation);
    // Checked first, because the name is written straight into the client's cells below.
    ASSERT_TRUE(e->is_client());
    ASSERT_FALSE(e->client_cells->empty());
    (*e->client_cells)[entity::CLIENT_NAME] = f.str("Pvt. Ryan");
    EXPECT_EQ(player_name_for_print(*f.level, f.ctx, Value::entity(player.ent_id())),
              std::optional<std::string>("Pvt. Ryan^7"));
    (*e->client_cells)[entity::CLIENT_NAME] = Value::integer(3);
    // The name cell now holds a number, so only the colour code remains. The value is still
    // recognised as a player.
    EXPECT_EQ(player_name_for_print(*f.level, f.ctx, Value::entity(player.ent_id())), std::optional<std::string>("^7"));
    const entity::EntityHandle plain = f.spawn_one();
    EXPECT_EQ(player_name_for_print(*f.level, f.ctx, Value::entity(plain.ent_id())), std::nullopt);
    EXPECT_EQ(player_name_for_print(*f.level, f.ctx, Value::entity({player.number, player.generation + 1})),
              std::nullopt);
    // A string that spells a player's name is still a string, so it gets no player form.
    EXPECT_EQ(player_name_for_print(*f.level, f.ctx, f.str("Pvt. Ryan")), std::nullopt);
}

// Changing a turret's model must also refresh its own record, which keeps a separate copy of the
// name.
TEST(SetModel, ATurretTakesTheNewModelsName) {
    EntityFixture f;
    const entity::EntityHandle gun = f.spawn_one();
    TurretRecord record;
    record.model_name = "mg42_bipod";
    // Filled in beforehand, so the test can see that the old model's tags are dropped and not kept
    // for the new model.
    record.tag_positions = TurretTagPositions{};
    f.level->linking.turrets.insert_or_assign(gun, std::move(record));
    f.level->level_start.precache_window_open = true;
    ASSERT_TRUE(f.call("setmodel", {f.str("xmodel/MG42_Turret")}, gsc::Receiver::entity(gun.ent_id())));
    const TurretRecord& now = f.level->linking.turrets.at(gun);
    // The stored name has lost its "xmodel/" prefix and is in lower case.
    EXPECT_EQ(now.model_name, "mg42_turret");
    // A level without models loads no tags for it.
    EXPECT_EQ(now.tag_positions, std::nullopt);
    EXPECT_EQ(now.skeleton, nullptr);
}

// A use brings back a hidden item and notifies it. An item in a team needs a master to choose
// from, and without one the use ends in a game error.
TEST(UseBy, AnItemRespawnsOrFailsOnABadTeamMaster) {
    EntityFixture f;
    const entity::EntityHandle user = f.spawn_one();
    const gsc::VmResult<Value> made = f.call("spawn", {f.str("mpweapon_kar98k"), vec(0, 0, 0)});
    ASSERT_TRUE(made);
    const entity::EntityHandle item = entity::EntityHandle::of(made->as_entity());
    // Puts the item into the state of one that was picked up and waits to return.
    f.level->table().get(item.number, item.generation)->hidden = 1;
    f.notifies.clear();
    ASSERT_TRUE(f.call("useby", {Value::entity(user.ent_id())}, gsc::Receiver::entity(item.ent_id())));
    EXPECT_EQ(f.level->table().get(item.number, item.generation)->hidden, 0);
    ASSERT_EQ(f.notifies.size(), 1u);
    EXPECT_EQ(f.atoms.text(f.notifies[0].event), "trigger");

    // A team without its master.
    f.set(item, "teamname", f.str("guns"));
    // An error text is already stored, so the check at the end can show that this failure did not
    // overwrite it.
    f.level->level_end.game_error = "earlier";
    const gsc::VmResult<Value> bad =
        f.call("useby", {Value::entity(user.ent_id())}, gsc::Receiver::entity(item.ent_id()));
    ASSERT_FALSE(bad);
    // The failure is returned to the caller with its own kind, which separates it from a plain
    // script error.
    EXPECT_EQ(bad.error().kind(), gsc::VmErrorKind::GameError);
    EXPECT_EQ(bad.error().text(), "RespawnItem: bad teammaster");
    EXPECT_EQ(f.level->level_end.game_error, std::optional<std::string>("earlier"));
}

// Each use of the toggle switches the entity between linked and unlinked, so two uses bring it
// back. The last part changes the state to one in which the use has no effect on the link.
TEST(UseBy, AToggleMoverAtRestLeavesAndReentersTheWorld) {
    EntityFixture f;
    const entity::EntityHandle user = f.spawn_one();
    const gsc::VmResult<Value> made = f.call("spawn", {f.str("script_model"), vec(0, 0, 0)});
    ASSERT_TRUE(made);
    const entity::EntityHandle h = entity::EntityHandle::of(made->as_entity());
    // Built by hand with only the toggle and the state set, in place of what a mover's spawn keys
    // would give.
    mover::MoverRecord record;
    record.toggle = 1;
    record.state = game::mover::DoorState::NoDoor;
    f.level->movers[h.packed()] = record;
    // The number is tested against the size first, since the tree may hold fewer rows than there
    // are entity numbers.
    const auto linked = [&] {
        return h.number < f.level->geometry.area_tree.links.size() && f.level->geometry.area_tree.links[h.number].linked();
    };
    // The spawn has already linked the model, so the first use can only take it out.
    ASSERT_TRUE(linked());
    ASSERT_TRUE(f.call("useby", {Value::entity(user.ent_id())}, gsc::Receiver::entity(h.ent_id())));
    EXPECT_FALSE(linked());
    ASSERT_TRUE(f.call("useby", {Value::entity(user.ent_id())}, gsc::Receiver::entity(h.ent_id())));
    EXPECT_TRUE(linked());
    // Moving away from its rest, the toggle does not take the use.
    f.level->movers[h.packed()].state = game::mover::DoorState::Closed;
    ASSERT_TRUE(f.call("useby", {Value::entity(user.ent_id())}, gsc::Receiver::entity(h.ent_id())));
    // Still linked: a taken use would have removed it, as the first one did.
    EXPECT_TRUE(linked());
}

// The trigger must be gone from the collision world when the delete returns, although its slot is
// freed only later. Otherwise traces could still hit it in between.
TEST(Delete, ATriggerLeavesTheCollisionWorld) {
    EntityFixture f;
    world::CollisionWorld room = world::build_collision_world(tools::scene_box_room().record, {});
    f.level->geometry.collision_world = &room;
    const gsc::VmResult<Value> made = f.call("spawn", {f.str("trigger_multiple"), vec(0, 0, 0)});
    ASSERT_TRUE(made);
    const entity::EntityHandle h = entity::EntityHandle::of(made->as_entity());
    // Shows that the spawn placed one copy, so the empty list below is the work of the delete.
    ASSERT_EQ(room.placed_copies.snapshot().size(), 1u);
    ASSERT_TRUE(f.call("delete", {}, gsc::Receiver::entity(h.ent_id())));
    EXPECT_TRUE(room.placed_copies.snapshot().empty());
    f.level->geometry.collision_world = nullptr;
}

// Looks an entity up by its number alone. Numbers that name nothing give undefined, while a
// missing argument or one that is no number is an error.
TEST(EntityQueries, TheEntityOfANumberAndTheWorldsNumber) {
    BuiltinFixture f(RULES_COD1_1_1);
    const entity::EntityHandle e = *f.level->table().spawn_entity(f.ctx);
    const gsc::VmResult<Value> found = f.call("getentbynum", {Value::integer(static_cast<std::int32_t>(e.number))});
    ASSERT_TRUE(found && found->kind() == gsc::ValueKind::Entity);
    EXPECT_EQ(found->as_entity(), e.ent_id());
    // A Float is truncated; a free slot, a negative number and a HUD number
    // give undefined.
    EXPECT_EQ(f.call("getentbynum", {Value::number(static_cast<float>(e.number) + 0.75f)})->as_entity(), e.ent_id());
    // The next number is a free slot, -1 is below the range, 1024 is the first number above it and
    // 2147483647 is the largest integer.
    for (const std::int32_t n : {static_cast<std::int32_t>(e.number) + 1, -1, 1024, 2147483647}) {
        EXPECT_TRUE(f.call("getentbynum", {Value::integer(n)})->is_undefined()) << n;
    }
    EXPECT_EQ(f.error_of("getentbynum", {}), "getEntByNum takes an entity number");
    EXPECT_EQ(f.error_of("getentbynum", {f.str("3")}), "getEntByNum takes an entity number");
    EXPECT_EQ(f.call("worldentnumber", {})->as_int(), 1022);
}

// The three lock builtins need an entity with a two-position mover record. The test checks their
// refusals first, then one round of locking and unlocking.
TEST(DoorLocks, LockAndUnlockATwoPositionMover) {
    BuiltinFixture f(RULES_COD1_1_1);
    const entity::EntityHandle door = *f.level->table().spawn_entity(f.ctx);
    const entity::EntityHandle plain = *f.level->table().spawn_entity(f.ctx);
    mover::MoverRecord record;
    record.door_class = game::mover::MoverKind::TwoPosition;
    record.trigger_state = game::mover::DoorTrigger::Pending;
    // Called once the fields are set and before the record is copied into the level, so the stored
    // copy is in step.
    mover::sync_mover_views(record);
    f.level->movers[door.packed()] = record;
    const gsc::Receiver on_door = gsc::Receiver::entity(door.ent_id());
    const gsc::Receiver on_plain = gsc::Receiver::entity(plain.ent_id());
    // Each name is tried on an entity without a mover record and without any receiver; the two
    // failures have different texts.
    for (const auto& [name, text] : std::vector<std::pair<const char*, const char*>>{
             {"lockdoor", "lockDoor only works on doors"},
             {"unlockdoor", "unlockDoor only works on doors"},
             {"isdoorlocked", "isDoorLocked only works on doors"}}) {
        const gsc::VmResult<Value> not_a_door = f.call(name, {}, on_plain);
        ASSERT_FALSE(not_a_door);
        EXPECT_EQ(not_a_door.error().text(), text);
        const gsc::VmResult<Value> no_entity = f.call(name, {}, gsc::Receiver::none());
        ASSERT_FALSE(no_entity);
        EXPECT_EQ(no_entity.error().text(), "needs an entity receiver");
    }
    EXPECT_EQ(f.call("isdoorlocked", {}, on_door)->as_int(), 0);
    ASSERT_TRUE(f.call("lockdoor", {}, on_door));
    // Read from the record as well as through isdoorlocked, so a fault in the query could not hide
    // one in the lock.
    EXPECT_EQ(f.level->movers[door.packed()].locked, 1);
    EXPECT_EQ(f.call("isdoorlocked", {}, on_door)->as_int(), 1);
    ASSERT_TRUE(f.call("unlockdoor", {}, on_door));
    EXPECT_EQ(f.level->movers[door.packed()].locked, 0);
    EXPECT_EQ(f.call("isdoorlocked", {}, on_door)->as_int(), 0);
}

// Checks two positions worked out in the world: the centre of a brush model's box and a point
// given in an entity's own frame.
TEST(EntityQueries, BrushModelCenterAndLocalPointsInTheWorld) {
    EntityFixture f;
    world::MapWorld map;
    map.model_bounds = {{{-512, -512, -64}, {512, 512, 320}}, {{0, 0, 0}, {20, 40, 60}}};
    f.level->geometry.map_world = &map;
    const entity::EntityHandle brush = f.spawn_one();
    const entity::EntityHandle plain = f.spawn_one();
    f.level->table().get(brush.number, brush.generation)->collision_model = 1;
    f.set(brush, "origin", vec(100, 0, -10));
    // The box of model 1 has its middle at (10, 20, 30); adding the origin (100, 0, -10) gives
    // (110, 20, 20).
    EXPECT_EQ(f.call("getbrushmodelcenter", {Value::entity(brush.ent_id())})->as_vector(), (math::Vec3{110, 20, 20}));
    // An entity without a brush model, an integer and an undefined value are all refused with one
    // text.
    for (const Value& bad : {Value::entity(plain.ent_id()), Value::integer(1), Value()}) {
        EXPECT_EQ(f.error_of("getbrushmodelcenter", {bad}), "getBrushModelCenter takes a brush model entity");
    }
    // The map has only models 0 and 1, so the entity now names a box that does not exist, and the
    // call fails instead of giving a made-up centre.
    f.level->table().get(brush.number, brush.generation)->collision_model = 2;
    EXPECT_EQ(f.error_of("getbrushmodelcenter", {Value::entity(brush.ent_id())}),
              "getBrushModelCenter takes a brush model entity");

    // Turned to yaw 90, the entity's forward is world +y and its left -x.
    f.set(plain, "origin", vec(10, 20, 30));
    f.set(plain, "angles", vec(0, 90, 0));
    const gsc::Receiver on_plain = gsc::Receiver::entity(plain.ent_id());
    // 5 forward is +5 on y, 2 to the left is -2 on x and 1 up is +1 on z, so (10, 20, 30) becomes
    // (8, 25, 31).
    const math::Vec3 p = f.call("localtoworldcoords", {vec(5, 2, 1)}, on_plain)->as_vector();
    EXPECT_NEAR(p[0], 8.0f, 1e-5f);
    EXPECT_NEAR(p[1], 25.0f, 1e-5f);
    EXPECT_NEAR(p[2], 31.0f, 1e-5f);
    const gsc::VmResult<Value> no_vector = f.call("localtoworldcoords", {Value::integer(1)}, on_plain);
    ASSERT_FALSE(no_vector);
    EXPECT_EQ(no_vector.error().text(), "localToWorldCoords takes a vector");
    const gsc::VmResult<Value> no_entity = f.call("localtoworldcoords", {vec(1, 0, 0)});
    ASSERT_FALSE(no_entity);
    EXPECT_EQ(no_entity.error().text(), "needs an entity receiver");
}

}  // namespace
}  // namespace brov::game::builtins
