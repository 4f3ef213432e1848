/*
 * Checks how triggers are built from map keys and how touching is decided, comparing records,
 * entity fields, answers and error texts. The spawn tests mostly go through
 * `TriggerFixture::spawn_as`, which makes an entity, spawns the trigger on it and remembers the
 * handle that the other helpers then read. The touch tests begin with plain geometry and go on to
 * script calls on a second host, whose hooks hand out bounds from a map and note the capsule
 * query. There the bounds have to be entered before the call, since the hooks report none for an
 * unknown entity number.
 */
#include "game/trigger/trigger.h"

#include <gtest/gtest.h>

#include "game/host/game_host_testing.h"
#include "game/host_hooks/game_host_hooks_testing.h"
#include "testing/log_capture.h"
#include "tools/fixtures/bsp59.h"
#include "game/level/level_world.h"

namespace brov::game::trigger {
namespace {

using gsc::Value;
using host::testing::HostFixture;

// Keeps the pairs in the order given and with their case as written, since several tests depend on
// how a key is spelled.
world::SpawnArgs spawn_args(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    world::SpawnArgs a;
    a.pairs.assign(pairs.begin(), pairs.end());
    return a;
}

// Five inline models; model 2 spans (-8, -8, 0) to (8, 8, 16).
const world::InlineModelBoxes MODELS[] = {
    {{-512, -512, 0}, {512, 512, 256}}, {{0, 0, 0}, {1, 1, 1}}, {{-8, -8, 0}, {8, 8, 16}},
    {{0, 0, 0}, {2, 2, 2}},             {{0, 0, 0}, {3, 3, 3}},
};

// Each `spawn_as` overwrites `handle`, so `record`, `ent` and `field` speak of the latest spawn
// alone. The rules profile goes on to the base fixture, which lets a test compare games by passing
// another one.
struct TriggerFixture : HostFixture {
    explicit TriggerFixture(const RulesProfile& rules = RULES_COD1_1_1) : HostFixture(rules) {}
    Status spawn_as(std::string_view classname, TriggerKind kind, const world::SpawnArgs& args) {
        handle = spawn();
        return spawn_trigger(*host, ctx, handle, kind, 0, classname, args, level);
    }
    // `at` throws when the handle has no record, so a test first asserts that the spawn succeeded.
    const TriggerRecord& record() { return host->triggers.at(handle.packed()); }
    entity::GameEntity& ent() { return *table().entity_by_handle(handle.number, handle.generation); }
    std::optional<Value> field(std::string_view name) {
        return host->read_field(ctx, handle.number, handle.generation, atom(name));
    }
    entity::EntityHandle handle;
    // The sound lookup answers 4 to whatever name it is asked for, so a 4 in a record shows that
    // the index came from here.
    TriggerSpawnLevel level{MODELS, [](std::string_view) { return 4u; }};
};

TEST(TriggerSpawn, WaitsComeFromTheKeys) {
    struct Case {
        std::string_view classname;
        TriggerKind kind;
        world::SpawnArgs args;
        std::int32_t wait;
    };
    // The key is read in seconds and kept in milliseconds: "0.25" becomes 250, and without a key a
    // trigger_multiple gets 500. That class misses the key in capitals and falls back to 500,
    // while trigger_radius does find "WAIT" and turns 2 into 2000. Once, use, damage and hurt
    // triggers keep a value of their own although a wait of 3 is given.
    const Case cases[] = {
        {"trigger_multiple", TriggerKind::Multiple, spawn_args({{"wait", "0.25"}}), 250},
        {"trigger_multiple", TriggerKind::Multiple, spawn_args({}), 500},
        {"trigger_multiple", TriggerKind::Multiple, spawn_args({{"WAIT", "0.25"}}), 500},
        {"trigger_once", TriggerKind::Once, spawn_args({{"wait", "3"}}), -1000},
        {"trigger_use", TriggerKind::Use, spawn_args({{"wait", "3"}}), 0},
        {"trigger_radius", TriggerKind::Multiple, spawn_args({{"WAIT", "2"}, {"radius", "8"}, {"height", "4"}}), 2000},
        {"trigger_damage", TriggerKind::Damage, spawn_args({{"wait", "3"}}), 0},
        {"trigger_hurt", TriggerKind::Hurt, spawn_args({{"wait", "3"}}), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classname);
        // A new fixture for each case keeps the records and entities of one case out of the next.
        TriggerFixture f;
        ASSERT_TRUE(f.spawn_as(c.classname, c.kind, c.args));
        EXPECT_EQ(f.record().wait, c.wait);
        EXPECT_EQ(f.record().kind, c.kind);
    }
}

TEST(TriggerSpawn, ShapesComeFromInlineModelsInRange) {
    struct Case {
        std::string model;
        std::uint32_t brush_model;
        math::Vec3 maxs;
    };
    // A plus sign is accepted, but a minus sign, trailing text and a number past the five models
    // are not. 4294967298 is 2 to the 32nd plus 2, so a parser that wrapped at 32 bits would
    // wrongly find model 2.
    const Case cases[] = {{"*2", 1, {8, 8, 16}}, {"*+2", 1, {8, 8, 16}}, {"*7", 0, {0, 0, 0}},
                          {"*-2", 0, {0, 0, 0}}, {"*2x", 0, {0, 0, 0}}, {"*4294967298", 0, {0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        TriggerFixture f;
        // The key is found although it is written "Model". A refused reference does not fail the
        // spawn: the trigger is still a brush entity, only with an empty box.
        ASSERT_TRUE(f.spawn_as("trigger_multiple", TriggerKind::Multiple, spawn_args({{"Model", c.model}})));
        EXPECT_EQ(f.record().shape.brush_model, c.brush_model);
        EXPECT_EQ(f.record().shape.maxs, c.maxs);
        EXPECT_EQ(f.ent().maxs, c.maxs);
        EXPECT_EQ(f.ent().shape, entity::EntityShape::BrushEntity);
    }
}

TEST(TriggerSpawn, ContentsFollowKindAndSpawnflags) {
    struct Case {
        TriggerKind kind;
        std::uint8_t flag;
        std::int32_t spawnflags;
        bool brush;
        std::uint32_t contents;
    };
    // Spawnflags 9 and 1 differ in the bit worth 8, and with that bit set 0x40000000 is gone from
    // the contents of a Multiple trigger. The sum in the Mount row works out to 0x40400000; it is
    // the one row that passes a flag and a brush.
    const Case cases[] = {
        {TriggerKind::Multiple, 0, 9, false, 0x00040000u}, {TriggerKind::Multiple, 0, 1, false, 0x40040000u},
        {TriggerKind::Once, 0, 7, false, 0x401c0000u},     {TriggerKind::Use, 0, 0, false, 0x200000u},
        {TriggerKind::LookAt, 0, 0, false, 0x20000000u},   {TriggerKind::Hurt, 0, 0, false, 0x405c0008u},
        {TriggerKind::Damage, 0, 0, false, 0x405c0008u},   {TriggerKind::Mount, 1, 0, true, 0x401c4008u + 0x3fc000u - 0x1c0008u},
        {TriggerKind::DoorOrPlatform, 0, 0, false, 0x40000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(trigger_link_contents(c.kind, c.flag, c.spawnflags, c.brush), c.contents);
    }
    // The table calls the function directly. This spawn shows that the text "9" is parsed and that
    // the result reaches the entity.
    TriggerFixture f;
    ASSERT_TRUE(f.spawn_as("trigger_multiple", TriggerKind::Multiple, spawn_args({{"spawnflags", "9"}})));
    EXPECT_EQ(f.ent().contents, 0x00040000u);
}

TEST(TriggerSpawn, HurtDamageDefaultsToFive) {
    TriggerFixture f;
    // The keys name no "dmg", so the 5 read below is the default.
    ASSERT_TRUE(f.spawn_as("trigger_hurt", TriggerKind::Hurt, spawn_args({{"spawnflags", "1"}, {"life", "2.5"}})));
    EXPECT_EQ(f.field("dmg")->as_int(), 5);
    EXPECT_EQ(f.record().sound_index, 4u);
    EXPECT_EQ(f.record().fired_or_off, 1);
    EXPECT_EQ(f.record().life, 2.5f);

    // An Int 0 counts as unset and is raised to 5 again.
    f.host->set_field_unchecked(f.ctx, f.handle.number, f.handle.generation, f.atom("dmg"), Value::integer(0));
    default_hurt_damage(*f.host, f.ctx, f.handle);
    EXPECT_EQ(f.field("dmg")->as_int(), 5);
    // Field writes truncate a Float to the Int the cell takes; a Float can
    // only stand in the cell when it was put there directly.
    const std::uint32_t dmg_cell =
        f.host->field_descriptor(f.atoms, f.atom("dmg"), entity::FieldLookupKind::Entity).index;
    f.host->table().get(f.handle.number, f.handle.generation)->cells.at(dmg_cell) = Value::number(0.0f);
    default_hurt_damage(*f.host, f.ctx, f.handle);
    // A Float zero is not taken for unset. Had the default been written through the field, an Int
    // would stand here.
    EXPECT_TRUE(f.field("dmg")->is_float());

    TriggerFixture cod2(RULES_COD2);
    // Under these rules the index stays 0, although the level's lookup would have answered 4.
    ASSERT_TRUE(cod2.spawn_as("trigger_hurt", TriggerKind::Hurt, spawn_args({})));
    EXPECT_EQ(cod2.record().sound_index, 0u);
}

TEST(TriggerSpawn, DamageTriggersGetTheirHealth) {
    TriggerFixture f;
    // No "health" key is given, so 32000 is the default. `damage` is an optional part of the
    // record and is asserted before it is read.
    ASSERT_TRUE(f.spawn_as("trigger_damage", TriggerKind::Damage, spawn_args({{"accumulate", "3"}})));
    EXPECT_EQ(f.field("health")->as_int(), 32000);
    ASSERT_TRUE(f.record().damage);
    EXPECT_EQ(f.record().damage->accumulate, 3);
}

TEST(TriggerSpawn, OnlyUoDamageTriggersHonourTheirTeam) {
    for (const RulesProfile* rules : {&RULES_COD1_1_1, &RULES_UO, &RULES_COD2, &RULES_COD4}) {
        SCOPED_TRACE(static_cast<int>(rules->profile));
        TriggerFixture f(*rules);
        // The same keys go to four profiles. The team name matches in capitals, but only United
        // Offensive stores it, as 1; the others keep 0.
        ASSERT_TRUE(f.spawn_as("trigger_damage", TriggerKind::Damage, spawn_args({{"teamname", "AXIS"}})));
        EXPECT_EQ(f.record().damage->team, rules->profile == GameProfile::UnitedOffensive ? 1u : 0u);
    }
}

TEST(TriggerSpawn, RadiusTriggersNeedTheirKeys) {
    TriggerFixture f(RULES_COD2);
    // The message quotes the text of the "origin" key, so without that key its parentheses stay
    // empty. It says trigger_radius even when the class was trigger_disk.
    const Status missing_height =
        f.spawn_as("trigger_radius", TriggerKind::Multiple, spawn_args({{"radius", "8"}, {"origin", "1 2 3"}}));
    ASSERT_FALSE(missing_height);
    EXPECT_EQ(missing_height.error().message(), "height not specified for trigger_radius at (1 2 3)");
    const Status missing_radius = f.spawn_as("trigger_disk", TriggerKind::Multiple, spawn_args({}));
    ASSERT_FALSE(missing_radius);
    EXPECT_EQ(missing_radius.error().message(), "radius not specified for trigger_radius at ()");

    // A disk needs no height. Its radius comes out 64 above the key, 8 + 64 = 72, and the same 72
    // gives the sides of its box, which reaches down to -100000.
    ASSERT_TRUE(f.spawn_as("trigger_disk", TriggerKind::Multiple, spawn_args({{"radius", "8"}})));
    EXPECT_EQ(f.record().radius, 72.0f);
    EXPECT_EQ(f.record().shape.mins, (math::Vec3{-72, -72, -100000}));
    // A trigger_radius takes its keys unchanged: 8 to each side and 40 up.
    ASSERT_TRUE(f.spawn_as("trigger_radius", TriggerKind::Multiple, spawn_args({{"radius", "8"}, {"height", "40"}})));
    EXPECT_EQ(f.record().shape.maxs, (math::Vec3{8, 8, 40}));
}

TEST(TriggerSpawn, InsertsReplaceAndDefault) {
    TriggerMap map;
    const entity::EntityHandle h{80, 1};
    insert_trigger(map, h, {}, TriggerKind::Use, 0, 0);
    EXPECT_EQ(map.at(h.packed()).cursor_hint, 2u);
    EXPECT_EQ(map.at(h.packed()).hint_string, -1);
    // The same handle gives the same packed key, so this replaces the whole record instead of
    // adding one: the size stays 1, and the cursor hint 2 of the use trigger is back to 0.
    insert_radius_trigger(map, h, {}, 10, 4.0f);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(h.packed()).cursor_hint, 0u);
    EXPECT_EQ(map.at(h.packed()).radius, 4.0f);
}

// Case matters, so "Trigger_once" is no class here. A trigger_disk has no kind of its own and
// counts as Multiple, and trigger_mount is unknown to this classifier.
TEST(TriggerClasses, Cod2ClassesAreExact) {
    EXPECT_EQ(classify_trigger_cod2("trigger_use_touch"), TriggerKind::Use);
    EXPECT_EQ(classify_trigger_cod2("trigger_disk"), TriggerKind::Multiple);
    EXPECT_EQ(classify_trigger_cod2("trigger_damage"), TriggerKind::Damage);
    EXPECT_EQ(classify_trigger_cod2("Trigger_once"), std::nullopt);
    EXPECT_EQ(classify_trigger_cod2("trigger_mount"), std::nullopt);
}

TEST(SoundAlias, AFullRangeGivesZeroAndAWarning) {
    const engine::ConfigStringLayout& layout = engine::cs_layout_cod11();
    engine::ConfigStrings cs(layout.table_length);
    engine::ConfigStringAllocator alloc = engine::ConfigStringAllocator::create(cs, layout);
    // Indexes count from 1 within the alias range, which leaves 0 free for failure. A name
    // registered again, even in another case, gets the index it already has, so the third call
    // gives 1 and not 3.
    EXPECT_EQ(register_sound_alias(alloc, cs, "world_hurt_me"), 1u);
    EXPECT_EQ(register_sound_alias(alloc, cs, "other"), 2u);
    EXPECT_EQ(register_sound_alias(alloc, cs, "WORLD_HURT_ME"), 1u);
    const auto& range = layout.range(engine::ConfigStringKind::SoundAlias);
    // Writes to the table directly, past the allocator. The last slot belongs to the range, hence
    // the `<=`.
    for (std::uint64_t i = range.first; i <= range.last; ++i) cs.table[i] = "x" + std::to_string(i);
    // The allocator is made anew from the table, so that it takes the entries just written into
    // account.
    alloc = engine::ConfigStringAllocator::create(cs, layout);
    // Capturing has to begin before the call whose warning is looked for.
    brov::testing::LogCapture log("sound_alias.log");
    EXPECT_EQ(register_sound_alias(alloc, cs, "new"), 0u);
    EXPECT_NE(log.text().find("gsc: sound alias new not indexed: configstring range exhausted"), std::string::npos);
    EXPECT_NE(log.text().find("brov_server::game::trigger"), std::string::npos);
}

TEST(TouchTests, BoxesAgainstBrushModels) {
    // One brush, a slab from x = -10 to x = 10: each plane keeps the points whose distance along
    // its normal is at most the number given.
    const std::vector<BrushPlanes> brushes = {{{{1, 0, 0}, 10}, {{-1, 0, 0}, 10}}};
    EXPECT_TRUE(box_touches_brush_model({0, 0, 0}, {1, 1, 1}, {0, 0, 0}, brushes));
    // The arguments are the box's centre and half size, then the model's origin. The centre lies
    // 11 from the origin, so with half size 1 the near face is at exactly 10 and still touches.
    // One unit further on it is at 11, past the plane.
    EXPECT_TRUE(box_touches_brush_model({111, 0, 0}, {1, 1, 1}, {100, 0, 0}, brushes));
    EXPECT_FALSE(box_touches_brush_model({112, 0, 0}, {1, 1, 1}, {100, 0, 0}, brushes));
    EXPECT_FALSE(box_touches_brush_model({0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {}));
    // The first brush ends at x = -50 and is missed. The second has no planes, so nothing can
    // separate the box from it and it counts as touched.
    const std::vector<BrushPlanes> with_empty = {{{{1, 0, 0}, -50}}, {}};
    EXPECT_TRUE(box_touches_brush_model({0, 0, 0}, {1, 1, 1}, {0, 0, 0}, with_empty));
}

TEST(TouchTests, PlayersTouchAsCapsules) {
    // The boxes overlap only at their corners; the capsules stay apart.
    EXPECT_FALSE(capsules_touch({-16, -16, 0}, {16, 16, 72}, {10, 10, 0}, {42, 42, 72}));
    // With 16 as the radius, two upright capsules can meet sideways when their axes are less than
    // 32 apart. Here they are 26 apart in x alone. In the pair above they are 26 apart in both x
    // and y, about 36.8 in all.
    EXPECT_TRUE(capsules_touch({-16, -16, 0}, {16, 16, 72}, {10, -16, 0}, {42, 16, 72}));
    // On a shared axis the height decides: 0 to 72 meets 60 to 132, but not 120 to 192 in the next
    // check.
    EXPECT_TRUE(capsules_touch({-16, -16, 0}, {16, 16, 72}, {-16, -16, 60}, {16, 16, 132}));
    EXPECT_FALSE(capsules_touch({-16, -16, 0}, {16, 16, 72}, {-16, -16, 120}, {16, 16, 192}));
}

// Absolute bounds by entity number, and a record of the capsule test.
struct TouchHooks : host::testing::GameHostHooksTesting {
    std::optional<std::pair<math::Vec3, math::Vec3>> entity_absolute_bounds(host::GameHost&, gsc::vm::ScriptCtx&,
                                                                             entity::EntityHandle h) override {
        const auto it = bounds.find(h.number);
        if (it == bounds.end()) return std::nullopt;
        return it->second;
    }
    bool client_capsule_touches_brushes(const math::Vec3& centre, const math::Vec3&, const math::Vec3& origin,
                                        std::span<const std::vector<world::CollisionPlane>>) override {
        // Notes the arguments and answers yes whatever the brushes are, so the result shows which
        // path was taken and not whether the geometry fits.
        capsule_centre = centre;
        capsule_origin = origin;
        return true;
    }
    std::map<std::uint32_t, std::pair<math::Vec3, math::Vec3>> bounds;
    // Stays empty until the capsule test is called, which is how a test knows that it was.
    std::optional<math::Vec3> capsule_centre;
    math::Vec3 capsule_origin{};
};

// Brings a second host with its own hooks and area tree. The tests have to spawn and link through
// `world_host`; entities of the base fixture's host would be unknown to it.
struct TouchFixture : HostFixture {
    TouchFixture() : HostFixture(RULES_COD1_1_1), world_host(RULES_COD1_1_1, entity::testing::fixture_field_name_maps(), builtins, touch) {
        world_host.geometry.area_tree = area::build_area_tree(-1024, -1024, 1024, 1024, area::AREA_ROW_COUNT);
    }
    // Declared before `world_host`, because members are built in this order and the host takes the
    // hooks in its constructor.
    TouchHooks touch;
    host::GameHost world_host;
};

TEST(TouchTests, IsTouchingUsesCapsulesForTwoPlayers) {
    TouchFixture f;
    // The clients take slots 0 and 1, the numbers under which their bounds are entered below.
    const entity::EntityHandle a = *f.world_host.table().init_client_entity(f.ctx, 0, nullptr);
    const entity::EntityHandle b = *f.world_host.table().init_client_entity(f.ctx, 1, nullptr);
    f.touch.bounds[0] = {{-16, -16, 0}, {16, 16, 72}};
    f.touch.bounds[1] = {{10, 10, 0}, {42, 42, 72}};
    area::AreaLinkParams p;
    p.contents = 0x2000000;
    // Only the other side is linked. The receiver is not, and the second call still answers 1.
    area::area_link_entity(f.world_host.geometry.area_tree, 1, p);
    const Value args[] = {Value::entity(b.ent_id())};
    const gsc::Receiver self = gsc::Receiver::entity(a.ent_id());
    EXPECT_EQ(builtin_istouching(f.world_host, f.ctx, self, args)->as_int(), 0);
    f.touch.bounds[1] = {{10, -16, 0}, {42, 16, 72}};
    EXPECT_EQ(builtin_istouching(f.world_host, f.ctx, self, args)->as_int(), 1);
    // An unlinked other side touches nothing.
    area::area_unlink_entity(f.world_host.geometry.area_tree, 1);
    EXPECT_EQ(builtin_istouching(f.world_host, f.ctx, self, args)->as_int(), 0);

    // Bad calls come back as errors with a text, not as the answer 0: first an argument that is no
    // entity, then a call without a receiver.
    const Value not_entity[] = {Value::integer(1)};
    EXPECT_EQ(builtin_istouching(f.world_host, f.ctx, self, not_entity).error().text(), "isTouching takes an entity");
    EXPECT_EQ(builtin_istouching(f.world_host, f.ctx, gsc::Receiver::none(), args).error().text(),
              "needs an entity receiver");
}

TEST(TouchTests, APlayerAgainstABrushTriggerUsesItsCapsule) {
    TouchFixture f;
    // The scene gives three plane lists. The asserts pin down the layout that the rest of the test
    // builds on, with a single brush in list 2.
    f.world_host.geometry.brush_plane_lists = level::collect_trigger_records(tools::scene_room_with_door_and_trigger().record);
    ASSERT_EQ(f.world_host.geometry.brush_plane_lists.size(), 3u);
    EXPECT_TRUE(f.world_host.geometry.brush_plane_lists[0].empty());
    ASSERT_EQ(f.world_host.geometry.brush_plane_lists[2].size(), 1u);

    const entity::EntityHandle player = *f.world_host.table().init_client_entity(f.ctx, 0, nullptr);
    const entity::EntityHandle trig = *f.world_host.table().spawn_entity(f.ctx);
    TriggerShape shape{1, 2, {-120, -32, 0}, {-100, 32, 64}};
    insert_trigger(f.world_host.triggers, trig, shape, TriggerKind::Multiple, 0, 500);
    f.world_host.table().entity_by_handle(trig.number, trig.generation)->cells[entity::CELL_ORIGIN] =
        Value::vector({5, 6, 7});
    // The player stands far outside the trigger's box, so the 1 below can only come from the hook
    // that answers yes. The centre handed to it is the middle of these bounds: (400 + 432) / 2 =
    // 416 and (0 + 72) / 2 = 36. The origin is the trigger's.
    f.touch.bounds[0] = {{400, 400, 0}, {432, 432, 72}};
    const Value args[] = {Value::entity(trig.ent_id())};
    EXPECT_EQ(builtin_istouching(f.world_host, f.ctx, gsc::Receiver::entity(player.ent_id()), args)->as_int(), 1);
    ASSERT_TRUE(f.touch.capsule_centre);
    EXPECT_EQ(*f.touch.capsule_centre, (math::Vec3{416, 416, 36}));
    EXPECT_EQ(f.touch.capsule_origin, (math::Vec3{5, 6, 7}));

    // A box entity takes the box test against the brushes instead.
    const entity::EntityHandle crate = *f.world_host.table().spawn_entity(f.ctx);
    f.touch.bounds[crate.number] = {{-115, -5, 10}, {-110, 5, 20}};
    // With the origin back at zero the brush lies where the scene has it, and the crate, at x from
    // -115 to -110, is within the trigger's -120 to -100. Moved to x from 0 to 5 it is 100 clear.
    f.world_host.table().entity_by_handle(trig.number, trig.generation)->cells[entity::CELL_ORIGIN] =
        Value::vector({0, 0, 0});
    EXPECT_TRUE(entities_touching(f.world_host, f.ctx, crate, trig));
    f.touch.bounds[crate.number] = {{0, -5, 10}, {5, 5, 20}};
    EXPECT_FALSE(entities_touching(f.world_host, f.ctx, crate, trig));
}

TEST(TouchTests, ShapesAgainstBoxes) {
    TouchFixture f;
    const entity::EntityHandle h = *f.world_host.table().spawn_entity(f.ctx);
    f.world_host.table().entity_by_handle(h.number, h.generation)->cells[entity::CELL_ORIGIN] = Value::vector({0, 0, 0});
    // The radius makes the shape a round column. The box from (5, 5) comes within about 7.1 of the
    // axis and touches. The one from (8, 8) stays about 11.3 away and does not, although it
    // overlaps the column's square bounds.
    ShapeQuery cylinder{std::nullopt, {-10, -10, 0}, {10, 10, 10}, 10.0f};
    EXPECT_TRUE(entity_shape_touches_box(f.world_host, f.ctx, h, cylinder, {5, 5, 0}, {6, 6, 1}, false));
    EXPECT_FALSE(entity_shape_touches_box(f.world_host, f.ctx, h, cylinder, {8, 8, 0}, {9, 9, 1}, false));
    // These bounds run backwards in x and y, from 9 to 5, and touch nothing. In the right order
    // the box would reach in to (5, 5) and touch.
    EXPECT_FALSE(entity_shape_touches_box(f.world_host, f.ctx, h, cylinder, {9, 9, 0}, {5, 5, 1}, false));
    // Without a radius the corners count as well, so the box that the column missed is touched.
    ShapeQuery box{std::nullopt, {-10, -10, 0}, {10, 10, 10}, std::nullopt};
    EXPECT_TRUE(entity_shape_touches_box(f.world_host, f.ctx, h, box, {8, 8, 0}, {9, 9, 1}, false));
    EXPECT_FALSE(entity_shape_touches_box(f.world_host, f.ctx, h, box, {11, 8, 0}, {19, 9, 1}, false));
    // No plane lists were loaded into this host, so model 3 has none and the bounds alone decide,
    // as for the plain box.
    ShapeQuery missing_model{3u, {-10, -10, 0}, {10, 10, 10}, std::nullopt};
    EXPECT_TRUE(entity_shape_touches_box(f.world_host, f.ctx, h, missing_model, {8, 8, 0}, {9, 9, 1}, false));
}

}  // namespace
}  // namespace brov::game::trigger
