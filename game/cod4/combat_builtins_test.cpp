#include "game/cod4/combat_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/builtins/builtins_testing.h"
#include "game/cod4/entity_hits_testing.h"
#include "game/cod4/explosion_testing.h"
#include "game/cod4/level.h"
#include "game/cod4/model_bodies_testing.h"
#include "game/cod4/math_builtins.h"
#include "gsc/vm/throwaway_ctx.h"
#include "tools/fixtures/clipmap_fixture.h"

namespace brov::game::cod4 {
namespace {

using gsc::Value;

constexpr std::uint32_t WOOD_FLAGS = 21u << 20;

// A room of wood: a floor at z = 0 and a wall across x in [300, 316].
std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> wood_room_world() {
    tools::ClipMapBuilder b;
    const std::uint16_t wood = b.material(WOOD_FLAGS, 1);
    b.box_brush({-512, -512, -16}, {512, 512, 0}, 1, wood);
    b.box_brush({300, -512, 0}, {316, 512, 256}, 1, wood);
    auto w = std::make_shared<brov::cod4::collision::CollisionWorldCod4>();
    w->clip_map = std::make_shared<const world::SharedClipMap>(b.finish_grid(2, 2, {-512, -512, -16}, {512, 512, 256}));
    return w;
}

struct TraceRoom {
    explicit TraceRoom(Cod4LevelData data = testing::cod4_level_data()) {
        EXPECT_TRUE(room.enter_room(1000, std::move(data)));
    }

    gsc::VmResult<Value> call(std::string_view name, std::vector<Value> args,
                              gsc::Receiver self = gsc::Receiver::none()) {
        return room.state().call_builtin(scratch.ctx, scratch.ctx.intern_exact(name), self, args);
    }
    std::string error_of(std::string_view name, std::vector<Value> args,
                         gsc::Receiver self = gsc::Receiver::none()) {
        const gsc::VmResult<Value> r = call(name, std::move(args), self);
        return r ? std::string("succeeded") : std::string(r.error().text());
    }
    Value str(std::string_view text) { return Value::string(scratch.ctx.intern_exact(text)); }
    Value element(const Value& array, std::string_view key) {
        return scratch.ctx.array_get(array.as_array(), gsc::ArrayKey::str_key(scratch.ctx.intern_exact(key)));
    }
    std::vector<std::string> keys(const Value& array) {
        std::vector<std::string> out;
        for (const gsc::ArrayKey& k : scratch.ctx.array_keys(array.as_array())) {
            out.insert(out.begin(), room.level->vm.atoms().text(gsc::Atom{k.word}));
        }
        return out;
    }

    testing::GrenadeRoomCod4 room;
    gsc::vm::ThrowawayCtx scratch{room.level->vm};
};

TEST(Cod4TraceBuiltins, SurfaceTypeNamesByTheirFlagBits) {
    const struct {
        std::uint32_t index;
        const char* name;
    } cases[] = {{0, "default"}, {1, "bark"}, {21, "wood"}, {28, "paintedmetal"}, {29, "default"}, {31, "default"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(surface_type_name_cod4((c.index << 20) | 0x7u), c.name);
    }
}

TEST(Cod4TraceBuiltins, TheSegmentTracesReadTheirArgumentsAlike) {
    TraceRoom t;
    const Value a = Value::vector({0, 0, 50});
    for (const char* name : {"bullettrace", "bullettracepassed", "sighttracepassed"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(t.error_of(name, {a, a}), "takes start, end, hitCharacters and ignoreEnt");
        EXPECT_EQ(t.error_of(name, {a, Value::integer(1), Value::integer(0)}),
                  "takes start, end, hitCharacters and ignoreEnt");
        EXPECT_EQ(t.error_of(name, {a, a, t.str("1")}), "cannot cast a string to bool");
        EXPECT_EQ(t.error_of(name, {a, a, Value()}), "cannot cast undefined to bool");
        EXPECT_EQ(t.error_of(name, {a, a, Value::vector({})}), "cannot cast a vector to bool");
        // A number where the ignored entity goes traces with none.
        EXPECT_EQ(t.error_of(name, {a, a, Value::number(1.5f), Value::integer(3)}), "succeeded");
    }
}

TEST(Cod4TraceBuiltins, BullettraceInOpenAirGivesTheFiveKeysInOrder) {
    TraceRoom t;
    const math::Vec3 start{10, 20, 50};
    const gsc::VmResult<Value> r = t.call("bullettrace", {Value::vector(start), Value::vector(start), Value::integer(0)});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(t.keys(*r), (std::vector<std::string>{"fraction", "position", "entity", "normal", "surfacetype"}));
    EXPECT_EQ(t.element(*r, "fraction"), Value::number(1.0f));
    EXPECT_EQ(t.element(*r, "position").as_vector(), start);
    EXPECT_TRUE(t.element(*r, "entity").is_undefined());
    EXPECT_EQ(t.element(*r, "normal").as_vector(), (math::Vec3{0, 0, 0}));
    EXPECT_EQ(t.room.level->vm.atoms().text(t.element(*r, "surfacetype").as_atom()), "none");

    const gsc::VmResult<Value> along =
        t.call("bullettrace", {Value::vector({0, 0, 50}), Value::vector({0, 200, 50}), Value::integer(1)});
    ASSERT_TRUE(along);
    EXPECT_EQ(t.element(*along, "normal").as_vector(), (math::Vec3{0, 1, 0}));
    EXPECT_EQ(t.element(*along, "position").as_vector(), (math::Vec3{0, 200, 50}));
}

TEST(Cod4TraceBuiltins, BullettraceStopsAtTheWallAndNamesItsSurface) {
    TraceRoom t;
    const std::vector<Value> across{Value::vector({200, 0, 50}), Value::vector({400, 0, 50}), Value::integer(0)};
    const gsc::VmResult<Value> stone = t.call("bullettrace", across);
    ASSERT_TRUE(stone);
    // The clip map stops a trace just short of the face.
    const float fraction = t.element(*stone, "fraction").as_float();
    EXPECT_GT(fraction, 0.49f);
    EXPECT_LT(fraction, 0.5f);
    EXPECT_EQ(t.element(*stone, "position").as_vector(), trace_point_at_cod4({200, 0, 50}, {400, 0, 50}, fraction));
    EXPECT_EQ(t.element(*stone, "normal").as_vector(), (math::Vec3{-1, 0, 0}));
    EXPECT_EQ(t.room.level->vm.atoms().text(t.element(*stone, "surfacetype").as_atom()), "default");
    EXPECT_TRUE(t.element(*stone, "entity").is_undefined()) << "the world is no entity";

    keep_collision_world_cod4(t.room.cod4(), wood_room_world());
    const gsc::VmResult<Value> wood = t.call("bullettrace", across);
    ASSERT_TRUE(wood);
    EXPECT_EQ(t.room.level->vm.atoms().text(t.element(*wood, "surfacetype").as_atom()), "wood");
}

TEST(Cod4TraceBuiltins, ThePassedTracesSeeWallsAndSegmentsStartingInSolid) {
    TraceRoom t;
    const struct {
        const char* what;
        math::Vec3 start;
        math::Vec3 end;
        std::int32_t clear;
    } cases[] = {
        {"open air", {0, -200, 50}, {200, -200, 50}, 1},
        {"through the wall", {200, 0, 50}, {400, 0, 50}, 0},
        {"out of the pillar", {105, 0, 50}, {105, 100, 50}, 0},
    };
    for (const auto& c : cases) {
        for (const char* name : {"bullettracepassed", "sighttracepassed"}) {
            SCOPED_TRACE(std::string(c.what) + " " + name);
            const gsc::VmResult<Value> r =
                t.call(name, {Value::vector(c.start), Value::vector(c.end), Value::integer(0)});
            ASSERT_TRUE(r);
            EXPECT_EQ(*r, Value::integer(c.clear));
        }
    }
}

TEST(Cod4TraceBuiltins, SighttracepassedIsBlockedByAnEntityUnlessItIsIgnored) {
    TraceRoom t;
    const entity::EntityHandle p = t.room.player(1, {0, -300, 0});
    const std::vector<Value> through{Value::vector({-100, -300, 30}), Value::vector({100, -300, 30})};
    const auto traced = [&](std::int32_t characters, const Value& ignored) {
        std::vector<Value> args = through;
        args.push_back(Value::integer(characters));
        args.push_back(ignored);
        return t.call("sighttracepassed", args)->as_int();
    };
    EXPECT_EQ(traced(0, Value()), 1) << "a player is no sight blocker without hitCharacters";
    EXPECT_EQ(traced(1, Value()), 0);
    EXPECT_EQ(traced(1, Value::entity(p.ent_id())), 1);
}

TEST(Cod4TraceBuiltins, ASolidEntityBlocksTheTracesUnlessItIsIgnored) {
    TraceRoom t;
    const entity::EntityHandle crate = t.room.spawn();
    area::AreaLinkParams link;
    link.absmin = {-10, -110, 0};
    link.absmax = {10, -90, 100};
    link.contents = 1;
    area::area_link_entity(t.room.state().geometry.area_tree, crate.number, link);
    const Value a = Value::vector({-100, -100, 50});
    const Value b = Value::vector({100, -100, 50});
    const Value none;
    const Value it = Value::entity(crate.ent_id());
    EXPECT_EQ(*t.call("bullettracepassed", {a, b, Value::integer(0), none}), Value::integer(0));
    EXPECT_EQ(*t.call("bullettracepassed", {a, b, Value::integer(0), it}), Value::integer(1));
    EXPECT_EQ(*t.call("sighttracepassed", {a, b, Value::integer(0), none}), Value::integer(0));
    EXPECT_EQ(*t.call("sighttracepassed", {a, b, Value::integer(0), it}), Value::integer(1));
    // The bullet trace hands the entity boxes to its world step only with
    // hitCharacters.
    const gsc::VmResult<Value> unseen = t.call("bullettrace", {a, b, Value::integer(0)});
    ASSERT_TRUE(unseen);
    EXPECT_EQ(t.element(*unseen, "fraction"), Value::number(1.0f));
    // A Float 1.5 is true.
    const gsc::VmResult<Value> hit = t.call("bullettrace", {a, b, Value::number(1.5f)});
    ASSERT_TRUE(hit);
    EXPECT_EQ(t.element(*hit, "entity"), it);
    EXPECT_LT(t.element(*hit, "fraction").as_float(), 0.5f);
    EXPECT_EQ(t.element(*hit, "normal").as_vector(), (math::Vec3{-1, 0, 0}));
    const gsc::VmResult<Value> passed = t.call("bullettrace", {a, b, Value::integer(1), it});
    ASSERT_TRUE(passed);
    EXPECT_TRUE(t.element(*passed, "entity").is_undefined());
    EXPECT_EQ(t.element(*passed, "fraction"), Value::number(1.0f));
}

TEST(Cod4TraceBuiltins, AStandingPlayersBodyStopsABulletTraceWithHitCharacters) {
    TraceRoom t;
    // The player's link in the area tree is taken away: only the body the
    // level frame keeps for its traces stands there.
    const entity::EntityHandle p = t.room.player(0, {0, -100, 0});
    area::area_unlink_entity(t.room.state().geometry.area_tree, p.number);
    TraceBody body;
    body.number = p.number;
    body.origin = {0, -100, 0};
    body.mins = {-15, -15, 0};
    body.maxs = {15, 15, 70};
    t.room.cod4().frame.trace_bodies = {body};
    const Value a = Value::vector({-100, -100, 40});
    const Value b = Value::vector({100, -100, 40});
    const Value it = Value::entity(p.ent_id());
    const gsc::VmResult<Value> hit = t.call("bullettrace", {a, b, Value::integer(1)});
    ASSERT_TRUE(hit) << hit.error().text();
    EXPECT_EQ(t.element(*hit, "entity"), it);
    EXPECT_NEAR(t.element(*hit, "fraction").as_float(), 0.425f, 1e-3f);
    EXPECT_EQ(t.element(*hit, "normal").as_vector(), (math::Vec3{-1, 0, 0}));
    struct Case {
        const char* what;
        std::vector<Value> args;
    };
    const Case passes[] = {
        {"without hitCharacters", {a, b, Value::integer(0)}},
        {"the player ignored", {a, b, Value::integer(1), it}},
    };
    for (const Case& c : passes) {
        SCOPED_TRACE(c.what);
        const gsc::VmResult<Value> r = t.call("bullettrace", c.args);
        ASSERT_TRUE(r);
        EXPECT_TRUE(t.element(*r, "entity").is_undefined());
        EXPECT_EQ(t.element(*r, "fraction"), Value::number(1.0f));
    }
    // A mantle block is no client.
    t.room.cod4().frame.trace_bodies[0].kind = TRACE_BODY_MANTLE;
    const gsc::VmResult<Value> block = t.call("bullettrace", {a, b, Value::integer(1)});
    ASSERT_TRUE(block);
    EXPECT_TRUE(t.element(*block, "entity").is_undefined());
}

TEST(Cod4TraceBuiltins, AWeaponLyingInTheWorldStopsTheBulletTraces) {
    TraceRoom t;
    const entity::EntityHandle rifle = t.room.spawn();
    area::AreaLinkParams link;
    link.absmin = {-10, -110, 0};
    link.absmax = {10, -90, 20};
    // A pickup's trigger contents, which no bullet mask holds.
    link.contents = 0x40000000;
    area::area_link_entity(t.room.state().geometry.area_tree, rifle.number, link);
    const Value a = Value::vector({-100, -100, 10});
    const Value b = Value::vector({100, -100, 10});
    const Value it = Value::entity(rifle.ent_id());
    // As a linked entity it is no solid; as a weapon in the world it is met.
    EXPECT_EQ(*t.call("bullettracepassed", {a, b, Value::integer(0)}), Value::integer(1));
    ItemRecordCod4 item;
    item.entity = rifle;
    t.room.cod4().items.push_back(item);
    const gsc::VmResult<Value> hit = t.call("bullettrace", {a, b, Value::integer(0)});
    ASSERT_TRUE(hit) << hit.error().text();
    EXPECT_EQ(t.element(*hit, "entity"), it);
    EXPECT_LT(t.element(*hit, "fraction").as_float(), 0.5f);
    EXPECT_EQ(*t.call("bullettracepassed", {a, b, Value::integer(0)}), Value::integer(0));
    EXPECT_EQ(*t.call("bullettracepassed", {a, b, Value::integer(0), it}), Value::integer(1));
    // A segment beside it passes.
    EXPECT_EQ(*t.call("bullettracepassed", {Value::vector({-100, -50, 10}), Value::vector({100, -50, 10}),
                                             Value::integer(0)}),
              Value::integer(1));
}

// The level's models: "vehicle_truck" with a plate 48 wide across x at its
// origin.
LevelModelsCod4 trace_truck_models() {
    auto collision = std::make_shared<ModelCollisionTableCod4>();
    collision->emplace("vehicle_truck", std::make_shared<const std::vector<brov::cod4::assets::model::XModelCollSurface>>(
                                            std::vector{plate_coll_surface(0.0f, -1, 48.0f)}));
    LevelModelsCod4 models;
    models.collision = collision;
    return models;
}

TEST(Cod4TraceBuiltins, TheBulletTracesMeetAVehiclesPartsUnlessItIsIgnored) {
    Cod4LevelData data = testing::cod4_level_data();
    data.models = trace_truck_models();
    TraceRoom t(std::move(data));
    const entity::EntityHandle truck = t.room.spawn();
    HelicopterCod4 v;
    v.entity = truck;
    v.model = "vehicle_truck";
    v.origin = {200, -100, 60};
    t.room.cod4().vehicles.push_back(v);
    const Value a = Value::vector({0, -100, 60});
    const Value b = Value::vector({250, -100, 60});
    const Value it = Value::entity(truck.ent_id());

    const gsc::VmResult<Value> hit = t.call("bullettrace", {a, b, Value::integer(0)});
    ASSERT_TRUE(hit) << hit.error().text();
    EXPECT_EQ(t.element(*hit, "entity"), it);
    EXPECT_NEAR(t.element(*hit, "fraction").as_float(), 0.8f, 1e-3f);
    EXPECT_EQ(t.element(*hit, "normal").as_vector(), (math::Vec3{-1, 0, 0}));
    EXPECT_EQ(*t.call("bullettracepassed", {a, b, Value::integer(0)}), Value::integer(0));

    const gsc::VmResult<Value> ignored = t.call("bullettrace", {a, b, Value::integer(0), it});
    ASSERT_TRUE(ignored);
    EXPECT_TRUE(t.element(*ignored, "entity").is_undefined());
    EXPECT_EQ(t.element(*ignored, "fraction"), Value::number(1.0f));
    EXPECT_EQ(*t.call("bullettracepassed", {a, b, Value::integer(0), it}), Value::integer(1));
    // The part lies beyond a segment that stops short of it.
    EXPECT_EQ(*t.call("bullettracepassed", {a, Value::vector({150, -100, 60}), Value::integer(0)}), Value::integer(1));
}

TEST(Cod4TraceBuiltins, AMissileIsHitOnItsModelUnlessItOrItsOwnerIsIgnored) {
    Cod4LevelData data = testing::cod4_level_data();
    data.models = testing::crate_and_lid_models_cod4();
    TraceRoom t(std::move(data));
    const entity::EntityHandle owner = t.room.player(1, {0, -300, 0});
    const entity::EntityHandle grenade = t.room.spawn();
    MissileRecordCod4 m;
    m.entity = grenade;
    m.collidable = true;
    m.model = "crate";
    m.origin = {150, -100, 20};
    m.owner_kind = 1;
    m.owner = owner.number;
    t.room.cod4().missiles.push_back(m);
    const Value a = Value::vector({160, -90, 100});
    const Value b = Value::vector({160, -90, 0});
    struct Case {
        const char* what;
        Value ignored;
        bool hit;
    };
    for (const Case& c : {Case{"nothing ignored", Value(), true}, Case{"the missile", Value::entity(grenade.ent_id()), false},
                          Case{"its owner", Value::entity(owner.ent_id()), false}}) {
        SCOPED_TRACE(c.what);
        const gsc::VmResult<Value> r = t.call("bullettrace", {a, b, Value::integer(0), c.ignored});
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(t.element(*r, "entity"), c.hit ? Value::entity(grenade.ent_id()) : Value());
        EXPECT_NEAR(t.element(*r, "position").as_vector()[2], c.hit ? 20.125f : 0.125f, 1e-3f);
    }
    // A removed missile is no candidate.
    t.room.cod4().missiles[0].removed = true;
    const gsc::VmResult<Value> gone = t.call("bullettrace", {a, b, Value::integer(0)});
    ASSERT_TRUE(gone);
    EXPECT_TRUE(t.element(*gone, "entity").is_undefined());
}

TEST(Cod4TraceBuiltins, BullettracePassesWhatTheIgnoredEntitysOwnerOwns) {
    TraceRoom t;
    const entity::EntityHandle rocket = t.room.spawn();
    MissileRecordCod4 m;
    m.entity = rocket;
    m.owner_kind = 1;
    m.owner = 4;
    t.room.cod4().missiles.push_back(m);
    EXPECT_EQ(trace_pass_owner_cod4(t.room.state(), t.room.cod4(), rocket.number), 4u);
    t.room.cod4().missiles[0].owner_override = 1;
    t.room.cod4().missiles[0].override_owner = 9;
    EXPECT_EQ(trace_pass_owner_cod4(t.room.state(), t.room.cod4(), rocket.number), 9u);
    t.room.cod4().missiles[0].owner_override = 0;
    t.room.cod4().missiles[0].owner_kind = 0;
    EXPECT_EQ(trace_pass_owner_cod4(t.room.state(), t.room.cod4(), rocket.number), std::nullopt);

    const entity::EntityHandle crate = t.room.spawn();
    t.room.state().owners[crate.packed()].owner = 7;
    EXPECT_EQ(trace_pass_owner_cod4(t.room.state(), t.room.cod4(), crate.number), 7u);
    EXPECT_EQ(trace_pass_owner_cod4(t.room.state(), t.room.cod4(), 1023), std::nullopt);
}

TEST(Cod4TraceBuiltins, WithoutACollisionWorldEverySegmentIsClear) {
    builtins::testing::BuiltinFixture f(RULES_COD4);
    const Value a = Value::vector({0, 0, 0});
    const Value b = Value::vector({500, 0, 0});
    EXPECT_EQ(*f.call("bullettracepassed", {a, b, Value::integer(1)}), Value::integer(1));
    EXPECT_EQ(*f.call("sighttracepassed", {a, b, Value::integer(1)}), Value::integer(1));
    const gsc::VmResult<Value> r = f.call("bullettrace", {a, b, Value::integer(1)});
    ASSERT_TRUE(r);
    const Value fraction = f.ctx.array_get(r->as_array(), gsc::ArrayKey::str_key(f.atom("fraction")));
    EXPECT_EQ(fraction, Value::number(1.0f));
}

TEST(Cod4ConeTrace, SamplesOfAPlayerAndTheirShare) {
    const math::Vec3 e{0, 0, 0};
    const math::Vec3 eye{0, 0, 60};
    const std::vector<math::Vec3> s = cone_samples_cod4(e, eye, {100, 0, 30});
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0], (math::Vec3{0, 0, 30}));
    EXPECT_EQ(s[1], (math::Vec3{0, 15, 60}));
    EXPECT_EQ(s[2], (math::Vec3{0, 15, 0}));
    EXPECT_EQ(s[3], (math::Vec3{0, -15, 60}));
    EXPECT_EQ(s[4], (math::Vec3{0, -15, 0}));
    // Straight above, the side samples stand over the middle one.
    for (const math::Vec3& p : cone_samples_cod4(e, eye, {0, 0, 500})) {
        EXPECT_EQ(p[0], 0.0f);
        EXPECT_EQ(p[1], 0.0f);
    }
    EXPECT_EQ(cone_samples_cod4(e, std::nullopt, {100, 0, 30}), std::vector<math::Vec3>{e});

    const float shares[] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 1.0f, 1.0f};
    for (std::uint32_t n = 0; n <= 5; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(cone_share_cod4(n, 5), shares[n]);
    }
    EXPECT_EQ(cone_share_cod4(1, 1), 1.0f);
    EXPECT_EQ(cone_share_cod4(0, 1), 0.0f);
}

TEST(Cod4ConeTrace, AWallHidesAPlayerAndTheChecksComeFirst) {
    TraceRoom t;
    const entity::EntityHandle p = t.room.player(1, {200, 0, 0});
    const gsc::Receiver self = gsc::Receiver::entity(p.ent_id());
    for (const char* name : {"sightconetrace", "damageconetrace"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(*t.call(name, {Value::vector({250, 0, 30})}, self), Value::number(1.0f));
        EXPECT_EQ(*t.call(name, {Value::vector({450, 0, 30})}, self), Value::number(0.0f));
        EXPECT_EQ(t.error_of(name, {Value::vector({250, 0, 30})}), "needs an entity receiver");
        EXPECT_EQ(t.error_of(name, {Value::integer(1)}, self), "takes an origin");
        EXPECT_EQ(t.error_of(name, {}, self), "takes an origin");
    }
    // Anything but a player is one sample at its origin.
    const entity::EntityHandle crate = t.room.spawn();
    t.room.place(crate, {200, 40, 30}, {});
    const gsc::Receiver box = gsc::Receiver::entity(crate.ent_id());
    EXPECT_EQ(*t.call("sightconetrace", {Value::vector({250, 40, 30})}, box), Value::number(1.0f));
    EXPECT_EQ(*t.call("sightconetrace", {Value::vector({450, 40, 30})}, box), Value::number(0.0f));
    // Behind the pillar's edge, two of the five samples are seen.
    const entity::EntityHandle q = t.room.player(2, {105, 40, 0});
    const Value share = *t.call("sightconetrace", {Value::vector({105, -200, 30})}, gsc::Receiver::entity(q.ent_id()));
    EXPECT_EQ(share, Value::number(2.0f / 3.0f));
}

struct RadiusRoom : TraceRoom {
    RadiusRoom() {
        WeaponDefCod4 def;
        def.name = "frag_grenade_mp";
        room.cod4().weapon_table.records.push_back(def);
        frag = static_cast<std::uint32_t>(room.cod4().weapon_table.records.size() - 1);
    }
    std::uint32_t frag = 0;
};

TEST(Cod4RadiusDamageBuiltin, ArgumentErrorsLeaveNoTrace) {
    RadiusRoom t;
    const Value o = Value::vector({0, 0, 10});
    const struct {
        const char* what;
        std::vector<Value> args;
        const char* text;
    } cases[] = {
        {"three arguments", {o, Value::integer(1), Value::integer(1)},
         "radiusDamage takes an origin, a range, a max damage and a min damage"},
        {"no origin", {Value::integer(0), Value::integer(1), Value::integer(1), Value::integer(1)},
         "radiusDamage takes an origin, a range, a max damage and a min damage"},
        {"an Int attacker", {o, Value::integer(1), Value::integer(1), Value::integer(1), Value::integer(0)},
         "not an entity"},
        {"a text max damage", {o, t.str("x"), t.str("100"), Value::integer(1)}, "expected a number"},
        {"a text range", {o, t.str("x"), Value::integer(100), Value::integer(1)}, "expected a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(t.error_of("radiusdamage", c.args), c.text);
        EXPECT_TRUE(t.room.cod4().end_frame.radius_points.empty());
        EXPECT_TRUE(t.room.cod4().radius_jobs.empty());
    }
}

TEST(Cod4RadiusDamageBuiltin, APlayerInRangeGetsTheDamageCallback) {
    RadiusRoom t;
    const entity::EntityHandle p0 = t.room.player(0, {0, -300, 0});
    const entity::EntityHandle p1 = t.room.player(1, {20, -300, 0});
    const Value o = Value::vector({10, -300, 30});
    const std::vector<Value> args{o, Value::integer(0), Value::integer(100), Value::integer(50)};
    // Range 0 becomes 1: nobody stands within a unit of the centre.
    ASSERT_TRUE(t.call("radiusdamage", args));
    ASSERT_EQ(t.room.cod4().end_frame.radius_points.size(), 1u);
    EXPECT_EQ(t.room.cod4().end_frame.radius_points[0].point, (math::Vec3{10, -300, 30}));
    EXPECT_EQ(t.room.cod4().end_frame.radius_points[0].extra, std::nullopt);
    EXPECT_TRUE(t.scratch.calls.empty());
    EXPECT_TRUE(t.room.cod4().radius_jobs.empty());
    EXPECT_TRUE(t.room.state().table().alive(1022, t.room.state().table().generation(1022)));

    // Called on player 1 with his name as the attacker and the weapon's
    // name in capitals: only player 0 is hurt.
    ASSERT_TRUE(t.call("radiusdamage",
                       {o, Value::integer(200), Value::integer(100), Value::integer(50), Value::entity(p1.ent_id()),
                        Value::localized(t.scratch.ctx.intern_exact("MOD_X")), t.str("FRAG_Grenade_MP")},
                       gsc::Receiver::entity(p1.ent_id())));
    ASSERT_EQ(t.scratch.calls.size(), 1u);
    EXPECT_EQ(t.scratch.calls[0].host_op, HOST_OP_COD4_RADIUS_DAMAGE);
    EXPECT_EQ(t.room.level->vm.atoms().text(t.scratch.calls[0].func.name), "CodeCallback_PlayerDamage");
    EXPECT_EQ(t.scratch.calls[0].receiver.entity_id().number, p0.number);
    ASSERT_GE(t.scratch.calls[0].args.size(), 9u);
    EXPECT_EQ(t.scratch.calls[0].args[1], Value::entity(p1.ent_id()));
    EXPECT_EQ(t.room.level->vm.atoms().text(t.scratch.calls[0].args[4].as_atom()), "MOD_EXPLOSIVE");
    ASSERT_EQ(t.room.cod4().radius_jobs.size(), 1u);
    const RadiusDamageJob& job = t.room.cod4().radius_jobs[0];
    EXPECT_TRUE(job.has_weapon);
    EXPECT_EQ(job.weapon, t.frag);
    EXPECT_TRUE(job.has_inflictor);
    EXPECT_EQ(job.cone_cos, -1.0f);
    EXPECT_EQ(job.range, 200.0f);
    for (const RadiusTarget& target : job.targets) EXPECT_NE(target.first, p1.number);
    EXPECT_EQ(t.room.cod4().end_frame.radius_points.back().extra, std::optional<std::uint8_t>(1));
}

TEST(Cod4RadiusDamageBuiltin, RangesBelowOneBecomeOneAndUnknownWeaponsAreNoError) {
    RadiusRoom t;
    t.room.player(0, {0, -300, 0});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        Value range;
        float want;
    } cases[] = {{Value::integer(-5), 1.0f}, {Value::number(nan), 1.0f}, {Value::number(1.5f), 1.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        t.room.cod4().radius_jobs.clear();
        // Right on the player's origin, so even a unit range reaches him.
        ASSERT_TRUE(t.call("radiusdamage", {Value::vector({0, -300, 0}), c.range, Value::integer(100),
                                            Value::integer(50), Value(), t.str("MOD_GRENADE"), t.str("nothing_mp")}));
        ASSERT_EQ(t.room.cod4().radius_jobs.size(), 1u);
        const RadiusDamageJob& job = t.room.cod4().radius_jobs[0];
        EXPECT_EQ(job.range, c.want);
        EXPECT_TRUE(job.has_weapon);
        EXPECT_EQ(job.weapon, 0u);
        EXPECT_EQ(job.means_of_death, "MOD_GRENADE");
        EXPECT_EQ(job.attacker.number, 1022u);
        EXPECT_FALSE(job.has_inflictor);
    }
}

TEST(Cod4RadiusDamageBuiltin, SparedPlayersTakeNothingForThisCallOnly) {
    RadiusRoom t;
    t.room.player(0, {0, -300, 0});
    const std::vector<Value> args{Value::vector({0, -300, 30}), Value::integer(200), Value::integer(100),
                                  Value::integer(50)};
    ASSERT_TRUE(t.call("setplayerignoreradiusdamage", {Value::integer(1)}));
    ASSERT_TRUE(t.call("radiusdamage", args));
    EXPECT_TRUE(t.scratch.calls.empty());
    EXPECT_TRUE(t.room.cod4().radius_jobs.empty());
    EXPECT_FALSE(t.room.cod4().players_ignore_radius_damage);
    ASSERT_TRUE(t.call("setplayerignoreradiusdamage", {Value::integer(0)}));
    ASSERT_TRUE(t.call("radiusdamage", args));
    EXPECT_EQ(t.scratch.calls.size(), 1u);
}

}  // namespace
}  // namespace brov::game::cod4
