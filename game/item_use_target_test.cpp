#include "game/item_use_target.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "game/area/area_tree.h"
#include "game/host/game_host_testing.h"
#include "game/item.h"
#include "game/pickup_testing.h"
#include "game/spawn.h"
#include "game/turret.h"

namespace brov::game {
namespace {

using entity::EntityHandle;
using Kind = UseTarget::Kind;

struct UseWorld : SpawnServices {
    std::optional<world::TraceResult> trace_line(host::GameHost&, const math::Vec3&, const math::Vec3& end,
                                                 std::uint32_t) override {
        if (!traced) return std::nullopt;
        world::TraceResult r;
        for (const auto& [at, hit] : blockers) {
            if (at == end) {
                r.fraction = 0.5f;
                r.entity_num = hit;
            }
        }
        return r;
    }
    std::uint32_t trace_hit_entity(host::GameHost&, const world::TraceResult& r) override { return r.entity_num; }
    std::optional<std::pair<EntityHandle, float>> vehicle_use_target(host::GameHost&, gsc::vm::ScriptCtx&,
                                                                     std::uint32_t, const math::Vec3&,
                                                                     const math::Vec3&) override {
        return vehicle;
    }
    bool traced = false;
    // Centres whose sight line stops early, and what stops it.
    std::vector<std::pair<math::Vec3, std::uint32_t>> blockers;
    std::optional<std::pair<EntityHandle, float>> vehicle;
};

struct UseFixture : host::testing::HostFixture {
    UseFixture() : HostFixture(RULES_COD1_1_5) {
        host->weapon_list = wire::weapon_list_for(wire::cod1_wire_protocol(6));
        host->geometry.area_tree = area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
        host->spawning.services = &services;
        player.weapons = testing::player();
        player.weapons.health = 50;
    }
    // An item of `index` whose linked box is centred on `centre`.
    EntityHandle item(std::uint32_t index, const math::Vec3& centre) {
        const EntityHandle h = spawn();
        entity::KindState record;
        record.index_word = index << 8;
        table().entity_by_handle(h.number, h.generation)->kind_state = record;
        const bool weapon = item_kind(host->weapon_list, index) == ItemKind::Weapon;
        const math::Vec3 origin{centre[0], centre[1], weapon ? centre[2] : centre[2] - 1.0f};
        host->set_field_unchecked(ctx, h.number, h.generation, atom("origin"), gsc::Value::vector(origin));
        const ItemBounds b = item_bounds(weapon);
        set_entity_link_shape(*host, ctx, h, EntityLinkShape{0x407c0108u, b.mins, b.maxs, entity::EntityShape::Box});
        return h;
    }
    UseTarget use(const math::Vec3& angles = {0, 0, 0}) {
        return find_use_target(*host, ctx, 5, {0, 0, 0}, angles, player, defs);
    }
    static math::Vec3 at_angle(float degrees, float distance) {
        const double r = degrees * std::numbers::pi / 180.0;
        return {static_cast<float>(distance * std::cos(r)), static_cast<float>(distance * std::sin(r)), 0.0f};
    }
    UseWorld services;
    UseSearchPlayer player;
    std::vector<std::optional<weapon::WeaponDef>> defs = testing::weapon_defs();
};

constexpr std::uint32_t HEALTH = 67;

TEST(UseTarget, ReachAndConeDecide) {
    struct Case {
        math::Vec3 centre;
        bool offered;
    };
    const Case cases[] = {
        {{100, 0, 0}, true},
        {{130, 0, 0}, false},
        {UseFixture::at_angle(40, 60), true},
        {UseFixture::at_angle(41, 60), false},
        {{-50, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre[0] * 1000 + c.centre[1]);
        UseFixture f;
        const EntityHandle h = f.item(HEALTH, c.centre);
        const UseTarget t = f.use();
        EXPECT_EQ(t.kind, c.offered ? Kind::Item : Kind::None);
        if (c.offered) {
            EXPECT_EQ(t.entity, h);
        }
    }
}

TEST(UseTarget, ItemsThePlayerCannotTakeAreNotOffered) {
    UseFixture f;
    f.player.weapons.health = 100;
    f.item(HEALTH, {60, 0, 0});
    EXPECT_EQ(f.use().kind, Kind::None);

    UseFixture g;
    weapon_bit_set(g.player.weapons, g.defs, 1, 1);
    g.player.weapons.reserve[1] = 100;
    g.item(1, {60, 0, 0});
    EXPECT_EQ(g.use().kind, Kind::None);
    g.player.weapons.reserve[1] = 99;
    EXPECT_EQ(g.use().kind, Kind::Item);

    UseFixture own;
    const EntityHandle dropped = own.item(HEALTH, {60, 0, 0});
    own.table().entity_by_handle(dropped.number, dropped.generation)->kind_state->client = 5;
    EXPECT_EQ(own.use().kind, Kind::None);
    own.table().entity_by_handle(dropped.number, dropped.generation)->kind_state->not_networked = 1;
    own.table().entity_by_handle(dropped.number, dropped.generation)->kind_state->client.reset();
    EXPECT_EQ(own.use().kind, Kind::None);
}

TEST(UseTarget, TheWorldHidesButOtherEntitiesDoNot) {
    UseFixture f;
    f.services.traced = true;
    const EntityHandle near = f.item(HEALTH, {40, 0, 0});
    const EntityHandle far = f.item(HEALTH, {90, 0, 0});
    f.services.blockers = {{{40, 0, 0}, world::ENTITY_NUM_WORLD}};
    EXPECT_EQ(f.use().entity, far);
    f.services.blockers = {{{40, 0, 0}, 300}};
    EXPECT_EQ(f.use().entity, near);
}

TEST(UseTarget, AVehicleWinsWhenNearerThanTheChosenScore) {
    UseFixture f;
    const EntityHandle car{500, 0};
    f.services.vehicle = std::make_pair(car, 60.0f);
    const EntityHandle item = f.item(HEALTH, {80, 0, 0});
    EXPECT_EQ(f.use().kind, Kind::Vehicle);
    EXPECT_EQ(f.use().entity, car);
    UseFixture g;
    g.services.vehicle = std::make_pair(car, 60.0f);
    const EntityHandle close = g.item(HEALTH, {40, 0, 0});
    EXPECT_EQ(g.use().entity, close);
    UseFixture h;
    h.services.vehicle = std::make_pair(car, 60.0f);
    EXPECT_EQ(h.use().kind, Kind::Vehicle);
    (void)item;
}

TEST(UseTarget, UseTriggersAreOfferedOtherTriggersNot) {
    UseFixture f;
    const EntityHandle h = f.item(HEALTH, {60, 0, 0});
    f.table().entity_by_handle(h.number, h.generation)->kind_state.reset();
    trigger::TriggerRecord record;
    record.kind = trigger::TriggerKind::Multiple;
    f.host->triggers.insert_or_assign(h.packed(), record);
    EXPECT_EQ(f.use().kind, Kind::None);
    record.kind = trigger::TriggerKind::Use;
    f.host->triggers.insert_or_assign(h.packed(), record);
    EXPECT_EQ(f.use().kind, Kind::Trigger);
}

TEST(UseTarget, ScoresLessThanOneApartKeepTheQueryOrder) {
    for (const bool nearer_first : {false, true}) {
        UseFixture f;
        const EntityHandle a = f.item(HEALTH, {nearer_first ? 50.3f : 50.9f, 0, 0});
        const EntityHandle b = f.item(HEALTH, {nearer_first ? 50.9f : 50.3f, 0, 0});
        std::vector<std::uint32_t> order;
        area::area_entities_in_box(f.host->geometry.area_tree, 0, {-192, -192, -96}, {192, 192, 96}, 0x200000, order);
        ASSERT_EQ(order.size(), 2u);
        EXPECT_EQ(f.use().entity.number, order[0]);
        (void)a;
        (void)b;
    }
}

TEST(UseTarget, TurretsNeedPermissionAFreeGunAndTheirYawRange) {
    struct Case {
        bool allowed;
        TurretUse in_use;
        math::Vec3 player;
        bool offered;
    };
    // The turret at (60, 0, 0) faces +x with 45 degrees either way: a
    // player behind it (at the origin) stands in its range.
    const Case cases[] = {
        {true, TurretUse::Free, {0, 0, 0}, true},
        {false, TurretUse::Free, {0, 0, 0}, false},
        {true, TurretUse::InUse, {0, 0, 0}, false},
        {true, TurretUse::Free, {60, -50, 0}, false},
        {true, TurretUse::Free, {60, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.player[1]);
        UseFixture f;
        const EntityHandle me = *f.table().init_client_entity(f.ctx, 5, nullptr);
        f.host->set_field_unchecked(f.ctx, me.number, me.generation, f.atom("origin"), gsc::Value::vector(c.player));
        const EntityHandle gun = f.item(HEALTH, {60, 0, 0});
        f.table().entity_by_handle(gun.number, gun.generation)->kind_state.reset();
        TurretRecord record;
        record.yaw_limits = {-45, 45};
        record.in_use = c.in_use;
        f.host->linking.turrets.insert_or_assign(gun, record);
        f.player.turret_allowed = c.allowed;
        EXPECT_EQ(f.use().kind, c.offered ? Kind::Turret : Kind::None);
    }
}

TEST(UseTarget, RaySlabs) {
    EXPECT_EQ(ray_box_entry({0, 0, 0}, {1, 0, 0}, {60, -5, -5}, {70, 5, 5}), 60.0f);
    EXPECT_EQ(ray_box_entry({0, 0, 0}, {1, 0, 0}, {60, 6, -5}, {70, 9, 5}), std::nullopt);
    EXPECT_EQ(ray_box_entry({0, 0, 0}, {-1, 0, 0}, {60, -5, -5}, {70, 5, 5}), std::nullopt);
    EXPECT_EQ(ray_box_entry({65, 0, 0}, {1, 0, 0}, {60, -5, -5}, {70, 5, 5}), 0.0f);
}

TEST(UseTarget, VehiclesAreForTheirOwnTeam) {
    VehicleUseFacts jeep{true, 0x20, 0, 100, {}};
    EXPECT_TRUE(vehicle_usable_by(jeep, false, 0, "allies"));
    EXPECT_FALSE(vehicle_usable_by(jeep, true, 0, "allies"));
    EXPECT_FALSE(vehicle_usable_by(jeep, false, 1, "allies"));
    jeep.occupant_teams = {"allies"};
    EXPECT_TRUE(vehicle_usable_by(jeep, false, 0, "allies"));
    EXPECT_FALSE(vehicle_usable_by(jeep, false, 0, "axis"));
    jeep.occupant_teams = {"spectator"};
    EXPECT_FALSE(vehicle_usable_by(jeep, false, 0, "spectator"));
    VehicleUseFacts wreck{true, 0x20, 0, 0, {}};
    EXPECT_FALSE(vehicle_usable_by(wreck, false, 0, "axis"));
    VehicleUseFacts locked{true, 0, 0, 100, {}};
    EXPECT_FALSE(vehicle_usable_by(locked, false, 0, "axis"));
    VehicleUseFacts full{false, 0x20, 0, 100, {}};
    EXPECT_FALSE(vehicle_usable_by(full, false, 0, "axis"));
}

}  // namespace
}  // namespace brov::game
