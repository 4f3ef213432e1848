/*
 * Checks relinking against each game's rule profile: a brush, model or client is set up by hand in
 * a host slot, relinked, and then read back from its area row, the tree's search or the collision
 * world's placed copies. Slot fields are written directly, so the area tree learns of them only
 * through a later relink or one of the contents setters. Expected bounds are compared exactly as
 * floats, which is why the expected values are computed with the same precision and rounding order
 * they are checked for. CoD4 models and clients take their radius from a test double.
 */
#include "game/area/relink.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/internal_error.h"
#include "game/area/entity_queries.h"
#include "game/host_hooks/cod4_link_hooks_testing.h"
#include "game/host_hooks/game_host_hooks_testing.h"
#include "math/x87.h"
#include "game/host/game_host_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::game::area {
namespace {

using entity::EntityShape;
using gsc::Value;
using host::testing::HostFixture;

// The area tree is built in the constructor, because every relink in these tests writes its result
// into that tree; it spans 8192 units a side around the zero point.
struct RelinkFixture : HostFixture {
    explicit RelinkFixture(const RulesProfile& rules) : HostFixture(rules) {
        host->geometry.area_tree = build_area_tree(-4096, -4096, 4096, 4096, AREA_ROW_COUNT);
    }
    // Returns a live brush that is not linked yet: shape, bounds and contents go straight into the
    // slot and the placement into the field cells, so a test decides when the first relink
    // happens. No collision model is set here.
    entity::EntityHandle brush(math::Vec3 origin, math::Vec3 angles, math::Vec3 mins, math::Vec3 maxs) {
        const entity::EntityHandle h = spawn();
        entity::GameEntity* e = table().entity_by_handle(h.number, h.generation);
        e->shape = EntityShape::BrushModel;
        e->mins = mins;
        e->maxs = maxs;
        e->contents = 1;
        e->cells[entity::CELL_ORIGIN] = Value::vector(origin);
        e->cells[entity::CELL_ANGLES] = Value::vector(angles);
        return h;
    }
    entity::GameEntity& at(entity::EntityHandle h) { return *table().entity_by_handle(h.number, h.generation); }
    // Rows are indexed by entity number alone, so the generation in the handle is not checked
    // here, unlike in `at`.
    const AreaLink& row(entity::EntityHandle h) { return host->geometry.area_tree.links[h.number]; }
};

const RulesProfile* const ALL_GAMES[] = {&RULES_COD1_1_1, &RULES_COD1_1_5, &RULES_UO, &RULES_COD2, &RULES_COD4};

// Worked values: 89.9995 + 0.5 truncates to 90, which is 0.0005 away, so it snaps. 10.5 would go
// to 11 and 0.01 to 0, but both are farther than 0.001 from there and stay as they are.
TEST(Relink, AnglesSnapToWholeDegrees) {
    for (const RulesProfile* rules : ALL_GAMES) {
        SCOPED_TRACE(static_cast<int>(rules->profile));
        EXPECT_EQ(snap_angles(*rules, {89.9995f, -0.0004f, 180.0f}), (math::Vec3{90.0f, 0.0f, 180.0f}));
        // Negative angles tell the two roundings apart. -89.9995 + 0.5 is -89.4995: truncation
        // gives -89, almost a degree away, so the angle stays, while floor gives -90, only 0.0005
        // away, so CoD4 snaps.
        const float expected = rules->profile == GameProfile::Cod4 ? -90.0f : -89.9995f;
        EXPECT_EQ(snap_angles(*rules, {-89.9995f, 0.0f, 0.0f})[0], expected);
        EXPECT_EQ(snap_angles(*rules, {10.5f, 0.01f, 0.0f}), (math::Vec3{10.5f, 0.01f, 0.0f}));
    }
}

TEST(Relink, SnappedAnglesAreWrittenBackAndTheGivenOnesKept) {
    for (const RulesProfile* rules : ALL_GAMES) {
        SCOPED_TRACE(static_cast<int>(rules->profile));
        RelinkFixture f(*rules);
        const entity::EntityHandle h = f.brush({0, 0, 0}, {0, 44.9999f, 0}, {-8, -8, 0}, {8, 8, 8});
        relink_entity(*f.host, f.ctx, h.number, h.generation);
        EXPECT_EQ(f.at(h).cells[entity::CELL_ANGLES].as_vector(), (math::Vec3{0, 45, 0}));
        // The angles as given (44.9999 here) survive beside the snapped field only where the
        // profile asks for them.
        EXPECT_EQ(f.at(h).unsnapped_angles.has_value(), rules->keep_unsnapped_angles);
    }
}

// An unrotated brush has its box moved to the origin and grown by 1 on each side: x from 100 - 8 -
// 1 = 91 to 109. A rotated one gets the distance to its farthest corner on all three axes, except
// on CoD4, where a pure yaw widens only x and y and leaves the height alone.
TEST(Relink, BrushBoundsFollowTheAngles) {
    struct Case {
        const RulesProfile* rules;
        math::Vec3 angles;
        math::Vec3 mins;
        math::Vec3 maxs;
        math::Vec3 absmin;
        math::Vec3 absmax;
    };
    // Corner distance of the 16 unit cube, the root of 192 or about 13.86; with the margin the box
    // reaches about 14.86 from the origin.
    const float r8 = std::sqrt(8.0f * 8.0f + 8.0f * 8.0f + 8.0f * 8.0f);
    // CoD4 measures in the horizontal plane only: 16² + 16² = 512, about 22.63. The height of 72
    // plays no part, so z runs from -1 to 73.
    const float r512 = static_cast<float>(std::sqrt(512.0));
    // The same box on CoD2 counts the height too: 16² + 16² + 72² = 5696, about 75.47, and that
    // radius also applies to z.
    const float r_tall = std::sqrt(16.0f * 16.0f + 16.0f * 16.0f + 72.0f * 72.0f);
    const Case cases[] = {
        {&RULES_COD1_1_1, {0, 0, 0}, {-8, -8, 0}, {8, 8, 8}, {91, -9, -1}, {109, 9, 9}},
        {&RULES_COD4, {0, 0, 0}, {-8, -8, 0}, {8, 8, 8}, {91, -9, -1}, {109, 9, 9}},
        {&RULES_COD1_1_1, {0, 45, 0}, {-8, -8, -8}, {8, 8, 8}, {100 - r8 - 1, -r8 - 1, -r8 - 1}, {100 + r8 + 1, r8 + 1, r8 + 1}},
        {&RULES_UO, {0, 45, 0}, {-8, -8, -8}, {8, 8, 8}, {100 - r8 - 1, -r8 - 1, -r8 - 1}, {100 + r8 + 1, r8 + 1, r8 + 1}},
        {&RULES_COD2, {0, 45, 0}, {-8, -8, -8}, {8, 8, 8}, {100 - r8 - 1, -r8 - 1, -r8 - 1}, {100 + r8 + 1, r8 + 1, r8 + 1}},
        {&RULES_COD4, {0, 45, 0}, {-8, -8, -8}, {8, 8, 8},
         {static_cast<float>(100.0 - std::sqrt(128.0)) - 1, static_cast<float>(-std::sqrt(128.0)) - 1, -9},
         {static_cast<float>(100.0 + std::sqrt(128.0)) + 1, static_cast<float>(std::sqrt(128.0)) + 1, 9}},
        {&RULES_COD4, {0, 90, 0}, {-16, -16, 0}, {16, 16, 72},
         {static_cast<float>(100.0 - std::sqrt(512.0)) - 1, -r512 - 1, -1},
         {static_cast<float>(100.0 + std::sqrt(512.0)) + 1, r512 + 1, 73}},
        {&RULES_COD2, {0, 90, 0}, {-16, -16, 0}, {16, 16, 72},
         {(100 - r_tall) - 1, -r_tall - 1, -r_tall - 1}, {(100 + r_tall) + 1, r_tall + 1, r_tall + 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rules->profile));
        SCOPED_TRACE(c.angles[1]);
        RelinkFixture f(*c.rules);
        const entity::EntityHandle h = f.brush({100, 0, 0}, c.angles, c.mins, c.maxs);
        relink_entity(*f.host, f.ctx, h.number, h.generation);
        ASSERT_TRUE(f.row(h).linked());
        // Exact equality makes the order of rounding matter: the CoD4 rows subtract the root in
        // double, narrow to float and only then take off the margin of 1.
        EXPECT_EQ(f.row(h).absmin, c.absmin);
        EXPECT_EQ(f.row(h).absmax, c.absmax);
    }
}

TEST(Relink, ABrushWithoutACollisionModelKeepsOnePlacedCopy) {
    RelinkFixture f(RULES_COD2);
    world::CollisionWorld world = world::build_collision_world(tools::scene_box_room().record, {});
    f.host->geometry.collision_world = &world;
    const entity::EntityHandle h = f.brush({10, 20, 30}, {0, 0, 0}, {-8, -8, 0}, {8, 8, 8});
    relink_entity(*f.host, f.ctx, h.number, h.generation);
    // The second relink passes a placement, which wins over the entity's own fields: the copy ends
    // at 1, 2, 3 and not at 10, 20, 30. It has to replace the first copy, since two copies of one
    // entity would both be hit by traces.
    relink_entity(*f.host, f.ctx, h.number, h.generation, EntityPlacement{{1, 2, 3}, {0, 90, 0}});
    std::vector<world::PlacedCopy> copies = world.placed_copies.snapshot();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].entity_num, h.number);
    EXPECT_EQ(copies[0].rotated, 1u);
    EXPECT_EQ(copies[0].origin, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(copies[0].contents, 1u);
    // The copy stores the second axis row negated, so its elements 3 to 5 are the opposite of what
    // `angles_to_axis` gives for the same angles.
    const math::Axis axis = math::angles_to_axis(0, 90, 0);
    EXPECT_EQ(copies[0].axis[3], -axis[1][0]);
    EXPECT_EQ(copies[0].axis[4], -axis[1][1]);
    EXPECT_EQ(world.has_placed_copies.load(), 1);

    // The contents change reaches the existing copy without a relink, so its origin and axis need
    // no new computation.
    set_entity_contents(*f.host, h.number, h.generation, 5);
    EXPECT_EQ(world.placed_copies.snapshot()[0].contents, 5u);

    // Removal concerns the collision world only: the last copy going away resets the world's flag,
    // while the entity's area row stays linked.
    remove_placed_model(*f.host, h.number, h.generation);
    EXPECT_TRUE(world.placed_copies.snapshot().empty());
    EXPECT_EQ(world.has_placed_copies.load(), 0);
    EXPECT_TRUE(f.row(h).linked());
}

// On a client the builtin answers 0 and leaves the contents at 7; on other entities it answers the
// contents held before the call, 1 for a fresh brush.
TEST(Relink, SetContentsOnAClientChangesNothing) {
    RelinkFixture f(RULES_COD1_1_1);
    const entity::EntityHandle client = *f.table().init_client_entity(f.ctx, 3, nullptr);
    f.at(client).contents = 7;
    const Value args[] = {Value::integer(1)};
    const gsc::VmResult<Value> r = builtin_setcontents(*f.host, f.ctx, gsc::Receiver::entity(client.ent_id()), args);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->as_int(), 0);
    EXPECT_EQ(f.at(client).contents, 7u);

    const entity::EntityHandle h = f.brush({0, 0, 0}, {0, 0, 0}, {-8, -8, 0}, {8, 8, 8});
    const gsc::VmResult<Value> prev = builtin_setcontents(*f.host, f.ctx, gsc::Receiver::entity(h.ent_id()), args);
    EXPECT_EQ(prev->as_int(), 1);
    // A float is refused even when it holds a whole number; there is no conversion to int.
    const Value bad[] = {Value::number(1.0f)};
    const gsc::VmResult<Value> err = builtin_setcontents(*f.host, f.ctx, gsc::Receiver::entity(h.ent_id()), bad);
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().text(), "setContents takes an int");
    EXPECT_EQ(builtin_setcontents(*f.host, f.ctx, gsc::Receiver::none(), args).error().text(),
              "needs an entity receiver");
}

// The tree nodes hold contents as well as the rows, and a search depends on both. Changing only
// the row therefore leaves the entity unfound until a relink brings the nodes up to date.
TEST(Relink, SolidChangesTheRowWithoutARelink) {
    RelinkFixture f(RULES_COD1_1_1);
    const entity::EntityHandle h = f.brush({0, 0, 0}, {0, 0, 0}, {-8, -8, 0}, {8, 8, 8});
    f.at(h).contents = 0x10;
    relink_entity(*f.host, f.ctx, h.number, h.generation);
    ASSERT_TRUE(builtin_solid(*f.host, f.ctx, gsc::Receiver::entity(h.ent_id()), {}));
    EXPECT_TRUE(f.at(h).solid);
    EXPECT_EQ(f.row(h).contents, 1u);
    // The brush was linked with contents 0x10, so the root node has no bit 1 although the row
    // already does.
    EXPECT_EQ(f.host->geometry.area_tree.nodes[0].contents & 1u, 0u);
    std::vector<std::uint32_t> found;
    // The search box overlaps the brush and the mask matches its row, so the empty result comes
    // from the node contents.
    area_entities_in_box(f.host->geometry.area_tree, 0, {-1, -1, -1}, {1, 1, 1}, 1, found);
    EXPECT_TRUE(found.empty());
    relink_entity(*f.host, f.ctx, h.number, h.generation);
    area_entities_in_box(f.host->geometry.area_tree, 0, {-1, -1, -1}, {1, 1, 1}, 1, found);
    EXPECT_EQ(found, (std::vector<std::uint32_t>{h.number}));

    ASSERT_TRUE(builtin_notsolid(*f.host, f.ctx, gsc::Receiver::entity(h.ent_id()), {}));
    EXPECT_EQ(f.row(h).contents, 0u);
    // Same slot, next generation: the handle matches no live entity, and the builtin reports this
    // as an error where a plain relink would do nothing.
    const entity::EntityHandle gone{h.number, h.generation + 1};
    EXPECT_EQ(builtin_solid(*f.host, f.ctx, gsc::Receiver::entity(gone.ent_id()), {}).error().text(), "no such entity");
}

TEST(Relink, ParentLinkedEntitiesStayAndShapelessOnesUnlink) {
    for (const RulesProfile* rules : {&RULES_COD1_1_1, &RULES_UO, &RULES_COD2}) {
        RelinkFixture f(*rules);
        const entity::EntityHandle h = f.brush({0, 0, 0}, {0, 0, 0}, {-8, -8, 0}, {8, 8, 8});
        relink_entity(*f.host, f.ctx, h.number, h.generation);
        // While linked to a parent the entity ignores even an explicit placement: absmin x stays
        // at -8 - 1 = -9 instead of moving to 491.
        f.at(h).linked_to_parent = true;
        relink_entity(*f.host, f.ctx, h.number, h.generation, EntityPlacement{{500, 500, 0}, {0, 0, 0}});
        EXPECT_EQ(f.row(h).absmin, (math::Vec3{-9, -9, -1}));
        f.at(h).linked_to_parent = false;
        // Losing the shape makes the next relink take the entity out of the tree instead of
        // leaving the old row behind.
        f.at(h).shape = EntityShape::None;
        relink_entity(*f.host, f.ctx, h.number, h.generation);
        EXPECT_FALSE(f.row(h).linked());
    }
}

// Each condition is tried in turn: no mover record, then a record in the wrong state, then a
// matching one. A refused call returns false.
TEST(Relink, TheToggleActsOnlyOnARestingToggleMover) {
    RelinkFixture f(RULES_COD1_1_1);
    const entity::EntityHandle h = f.brush({0, 0, 0}, {0, 0, 0}, {-8, -8, 0}, {8, 8, 8});
    EXPECT_FALSE(toggle_entity_link(*f.host, f.ctx, h.number, h.generation));
    mover::MoverRecord record;
    record.toggle = 1;
    record.binary_mover = 0;
    record.state = game::mover::DoorState::Open;
    f.host->movers[h.packed()] = record;
    EXPECT_FALSE(toggle_entity_link(*f.host, f.ctx, h.number, h.generation));
    f.host->movers[h.packed()].state = game::mover::DoorState::NoDoor;
    // The brush was never linked, so the first accepted call links it and the second unlinks it.
    EXPECT_TRUE(toggle_entity_link(*f.host, f.ctx, h.number, h.generation));
    EXPECT_TRUE(f.row(h).linked());
    EXPECT_TRUE(toggle_entity_link(*f.host, f.ctx, h.number, h.generation));
    EXPECT_FALSE(f.row(h).linked());
}

// The CoD4 model map and client records as a test double.
struct Cod4Models : host::testing::Cod4LinkHooksTesting {
    // Names are folded before the comparison, so `XModel/Crate` and `XMODEL/HAT` match; an unknown
    // name has radius 0 and adds nothing to a sum.
    double cod4_model_radius(host::GameHost&, std::string_view name) override {
        const std::string folded = fold_name(name);
        if (folded == "xmodel/crate") return 10.0;
        if (folded == "xmodel/hat") return 0.5;
        if (folded == "weapon_rifle") return 3.0;
        return 0.0;
    }
    // Only client 2 has a record, so any other client number stands for a client that is not
    // present.
    std::optional<ClientLinkCod4> cod4_client_link(host::GameHost&, entity::EntityHandle h) override {
        if (h.number != 2) return std::nullopt;
        return ClientLinkCod4{true, "weapon_rifle"};
    }
};

TEST(Relink, Cod4ModelsAndClientsArePlacedByModelRadius) {
    Cod4Models models;
    host::testing::GameHostHooksTesting hooks;
    HostFixture f(RULES_COD4);
    // A second host is built so that it can use its own hooks; the fixture still supplies the
    // script context, the builtins and the atoms.
    host::GameHost host(RULES_COD4, entity::testing::fixture_field_name_maps(), f.builtins, hooks);
    host.cod4_links = &models;
    host.geometry.area_tree = build_level_area_tree({-4096, -4096, 0}, {4096, 4096, 0});
    const entity::EntityHandle h = *host.table().spawn_entity(f.ctx);
    entity::GameEntity* e = host.table().entity_by_handle(h.number, h.generation);
    e->shape = EntityShape::Model;
    e->contents = 0x2080;
    e->attachments = {{f.atom("XMODEL/HAT").id, 0}, {f.atom("missing").id, 0}};
    host.set_field_unchecked(f.ctx, h.number, h.generation, f.atom("model"), f.str("XModel/Crate"));
    e->cells[entity::CELL_ORIGIN] = Value::vector({100, 200, 0});
    // Crate 10 + hat 0.5 + unknown attachment 0 = 10.5.
    EXPECT_EQ(model_radius_cod4(host, f.ctx, h.number, h.generation, "XModel/Crate"), 10.5f);
    EXPECT_EQ(model_radius_cod4(host, f.ctx, h.number, h.generation, ""), std::nullopt);
    relink_entity(host, f.ctx, h.number, h.generation);
    const AreaLink& row = host.geometry.area_tree.links[h.number];
    ASSERT_TRUE(row.linked());
    // The placement box is the origin plus and minus that radius, with no margin: x from 100 -
    // 10.5 = 89.5 to 110.5.
    EXPECT_EQ(row.box, (AreaRect{89.5f, 189.5f, 110.5f, 210.5f}));

    const entity::EntityHandle client = *host.table().init_client_entity(f.ctx, 2, nullptr);
    relink_entity(host, f.ctx, client.number, client.generation, EntityPlacement{{0, 0, 0}, {0, 0, 0}});
    const AreaLink& crow = host.geometry.area_tree.links[2];
    ASSERT_TRUE(crow.linked());
    EXPECT_EQ(crow.contents, 0x2100u | (1u << 21));
    EXPECT_EQ(crow.absmin, (math::Vec3{-2, -2, -2}));
    // The box follows the weapon's radius of 3, while the absolute bounds above start at -2: the
    // two are separate values for a client.
    EXPECT_EQ(crow.box, (AreaRect{-3, -3, 3, 3}));
    const entity::EntityHandle other = *host.table().init_client_entity(f.ctx, 4, nullptr);
    relink_entity(host, f.ctx, other.number, other.generation);
    EXPECT_FALSE(host.geometry.area_tree.links[4].linked());
}

TEST(Relink, TheModelRadiusBelongsToCod4) {
    RelinkFixture f(RULES_COD2);
    EXPECT_THROW((void)model_radius_cod4(*f.host, f.ctx, 80, 0, "xmodel/crate"), InternalError);
}

}  // namespace
}  // namespace brov::game::area
